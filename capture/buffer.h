// The render buffer record kept in the host's render-time memory for one render (its layout is
// in module/render_buffer.h): creation, tiles, row pass counters, the light table, the line
// cache and the unshared-edge pass.
#pragma once
#include <stdint.h>
#include <string.h>

#include "hostapi/hostapi.h"
#include "module/render_buffer.h"
#include "module/matrix.h"

// Bytes per sub-pixel of the surface, normal, depth and cel layers.
extern const int bufferLegth[4];

// Finds or creates the record in render-time memory from the scene's settings, and publishes
// the capture view beside it.
void GetRenderBuffer();

// The four layer lock groups, created and destroyed with the image filter instance (which also
// creates the general group when no shader made it yet).
void createLayerLockGroups();
void destroyLayerLockGroups();

// Tiles of the special buffers: allocation at render start, clearing every frame (the real frame
// time is used for the light positions), freeing at render end, and dropping never-written
// tiles after the frame.
void specialBufferAlloc();
void specialBufferClear(double time, double frame);
void specialBufferFree();
void specialBufferOptimize();

// One tile's block: allocated for width x height entries of the layers in flags.
int getBufferTile(BufferTile *tile, int width, int height, int layerFlags);
void clearBufferTile(BufferTile *tile, int layerFlags, int count, int rayInfoMode);
void delBufferTile(BufferTile *tile);

// Render pass of each region row, counted by the pixel filter.
int getRenderPassCount(int create);
void clearRenderPassCount();
void deleteRenderPassCount();
int incRenderLine(int row);
int getCurrentRenderPass(int row);

// Light table: each light's screen position and depth (or a distant light's direction).
LightTableEntry *getLightPosPrm(int create);
void DeleteLightPosPrm();
void CalcLightUVW(double time, int flag);
// Light vectors and angles at buffer position (x, y): sub-pixels when capturing at a factor.
int getLightPrmVec(HostItemID light, int x, int y, float vector[3]);
double getLightPntAngle(HostItemID light, int x, int y);
double getLightCameraAngle(HostItemID light, int x, int y);

// Read accessors; each leaves its outputs untouched when there is no record.
void RBgetCamereRes(int *width, int *height);
void RBgetRenderRes(int *width, int *height);
void RBgetRenderResBoost(int *width, int *height);
void RBgetRenderReason(int *x0, int *y0, int *x1, int *y1);
void RBgetRenderReasonBoost(int *x0, int *y0, int *x1, int *y1);
int RBgetSamplingRate();
void RBgetLWSamplingRate(int *minSamples, int *maxSamples);
int RBgetBufferFlag();
int RBgetBufferEnable();

// The line cache through which the image filter walks the buffers: nine kinds of value, three
// lines of each, bufWidth entries per line. Beside them each line also keeps the raw surface
// record (as one word, PrimPack bits) and normal pair of every entry, which whole-line scans
// compare a word at a time and decode only where they need to.
struct BufferTemp {
    int width;
    int16_t *surface[3];
    int16_t *object[3];
    uint32_t *polygon[3];
    uint8_t *group[3];      // 255 = none
    float *normalX[3];
    float *normalY[3];
    float *normalZ[3];
    float *depth[3];
    uint8_t *cel[3];
    uint64_t *record[3];    // surface record bits; the empty record where nothing was read
    uint32_t *pair[3];      // normal pair bits; 0 where the normal layer gives nothing
    uint8_t *runs[3];       // per run of eight columns 8k ... 8k + 7 of the record line: 1 when
                            // they hold one record (set with the records of a whole line),
    uint64_t *runRecord[3]; // and then that record
};
BufferTemp *createBufferTemp();
void destroyBufferTemp(BufferTemp *cache);
// Fills the nine kinds of the given line from a buffer row (a row outside the buffer leaves the
// line as it was).
void getBufferTempLine(int row, BufferTemp *cache, int line);
// Parts of a line that getBufferTempParts fills.
enum {
    BUFFER_TEMP_KINDS = 1,    // the nine kinds, as getBufferTempLine
    BUFFER_TEMP_RECORDS = 2,  // record
    BUFFER_TEMP_DEPTH = 4,    // depth alone (part of the nine kinds)
    BUFFER_TEMP_PAIRS = 8     // pair
};
// Fills the given parts of columns [begin, end) of a line from a buffer row; nothing happens for
// a row outside the buffer.
void getBufferTempParts(int row, BufferTemp *cache, int line, int parts, int begin, int end);
void rollUpBufferTempLine(BufferTemp *cache);
// The packed form of a surface record as the record line holds it, and back.
inline uint64_t packBufferRecord(PrimPack record)
{
    uint64_t bits = 0;
    memcpy(&bits, &record, sizeof(record));
    return bits;
}
inline PrimPack unpackBufferRecord(uint64_t bits)
{
    PrimPack record;
    memcpy(&record, &bits, sizeof(record));
    return record;
}

// Marks, per object, the nearer side of every border between two of its polygons that share no
// vertex (bit 0x4000 of the object field).
void specialBufferAdditState();
