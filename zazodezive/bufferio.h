// The image filter's band record: the frame's rows, and the toon, composite, flag and paint maps
// of one horizontal band, with their sizing from the memory budget and their pixel access, and
// the toon maps' ink masks (where a map, mostly 255, may hold anything else).
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"

struct TTInstance;
struct BufferTemp;

// Render types of the band record.
enum {
    TT_RENDER_MODELER = 0,
    TT_RENDER_LAYOUT = 1,
    TT_RENDER_NODE = 2
};

// Smallest band, in buffer rows.
#define TT_MIN_SEG_ROWS 120
// Band height of the visual editor, in output rows.
#define TT_EDITOR_SEG_ROWS 480

// One process call's band record. Buffer coordinates are those of the special buffers (render
// resolution times the sampling rate); output coordinates are the frame's. Toon, flag and paint
// maps are addressed by band row and buffer column, the composite map by band row and column at
// output resolution.
struct TTbuffer {
    int renderType;                      // TT_RENDER_*
    const HostFilterAccess *access;
    int cameraW, cameraH;                // camera resolution
    int renderW, renderH;                // render (limited region) resolution
    int boostW, boostH;                  // special buffer resolution
    int mapW;                            // bytes of one toon map row = boostW
    int segRows;                         // rows of one band at buffer resolution
    int outW;                            // output row width = renderW
    int outRows;                         // segRows / samplingRate
    int reasonX0, reasonY0, reasonX1, reasonY1;  // limited region, render resolution, inclusive
    int reasonBoost[4];                  // the same at buffer resolution
    int samplingRate;                    // buffer pixels per output pixel along each axis
    int segIndex;                        // band being drawn
    int segCount;                        // ceil(boostH / segRows)
    int outX0, outY0;                    // band origin at output resolution
    int bufX0, bufY0;                    // band origin at buffer resolution
    int singleLayer;                     // 1: layers write straight into the frame
    int editorPass;                      // 1 during the visual editor's pass
    int toonMapOutput;                   // copy of the instance option
    int exportLayered;                   // copy of the instance option
    int frameH;                          // rows of the four frame tables
    const float **frameR, **frameG, **frameB, **frameA;  // host rows (types 32-35)
    uint8_t **toonRows, **toonRows2;     // segRows rows of mapW bytes
    int inkWords;                        // words per row of the ink masks: ceil(mapW / 4096)
    uint64_t *toonInk, *toonInk2;        // per row of toonRows / toonRows2 (inkWords words each):
                                         // bit k % 64 of word k / 64 set where the bytes of columns
                                         // 64k ... 64k + 63 may differ from 255; clear bits are a
                                         // promise that they do not
    uint8_t **compR, **compG, **compB, **compA;  // outRows rows of outW bytes; null if singleLayer
    int flagStride;                      // bytes of one flag or paint map row = ceil(mapW / 8)
    uint8_t *flagMap, *paintMap;         // segRows rows of flagStride bytes
    BufferTemp *bufferTemp;              // three-row window of the special buffers
};

// 0 Modeler, 1 Layout, 2 network render node. This host offers no system identity service, so
// the filter always runs as Layout.
int getRenderType();

// Band height from a memory budget of mb megabytes: sets mapW and segRows (a multiple of the
// sampling rate) from samplingRate, boostW and singleLayer. No clamping.
void calcSegSizeMem(TTbuffer *buf, int mb);
// Band height of rows output rows: sets mapW and segRows = rows x samplingRate.
void calcSegSizeHeight(TTbuffer *buf, int rows);

// The band record of one process call from the render buffer record, the instance's options and
// access; null when anything cannot be allocated (nothing is left allocated then).
TTbuffer *initTTbuffer(TTInstance *inst, const HostFilterAccess *access);
void destroyTTbuffer(TTbuffer *buf);

// ---- frame (frame coordinates) ------------------------------------------------------------
// Reads give 0 outside the frame or for a missing row; writes go through the host access.

// Bytes: value x 255 truncated, 255 from 1.0 on.
void getFrameRGB(const TTbuffer *buf, int x, int y, uint8_t rgb[3]);
uint8_t getFrameA(const TTbuffer *buf, int x, int y);
// Floats clamped to at most 1.
void getFrameRGB_f(const TTbuffer *buf, int x, int y, float rgb[3]);
float getFrameA_f(const TTbuffer *buf, int x, int y);
void setFrameRGB_f(const TTbuffer *buf, int x, int y, const float rgb[3]);
void setFrameA_f(const TTbuffer *buf, int x, int y, float a);
// Bytes / 255.
void setFrameRGB(const TTbuffer *buf, int x, int y, const uint8_t rgb[3]);
void setFrameA(const TTbuffer *buf, int x, int y, uint8_t a);

// ---- toon map (band row, buffer column; 255 = no ink) ---------------------------------------

void setToonMap(TTbuffer *buf, int x, int y, uint8_t v);
// Marks rows [y0, y1) x columns [x0, x1) (clipped to the map) in the ink mask `ink` (toonInk or
// toonInk2) as possibly differing from 255. Whoever writes a toon map other than through the
// functions here marks what it wrote.
void markToonInk(const TTbuffer *buf, uint64_t *ink, int y0, int y1, int x0, int x1);
// Sets toonRows back to 255 where its ink mask has marks, and clears the mask: the same map as
// clearToonMap(buf, 255) gives.
void clearToonInk(TTbuffer *buf);
uint8_t getToonMap(const TTbuffer *buf, int x, int y);
// The byte at sampling rate 1, else the integer mean of the s x s block starting at (x, y)
// (cells outside the band or the row are left out of the mean).
uint8_t getToonMapAA(const TTbuffer *buf, int x, int y);

// ---- composite map (band row, output column) -------------------------------------------------
// Nothing happens (reads give 0) in single-layer mode, where there is no composite map.

void setCompRGB(TTbuffer *buf, int x, int y, const uint8_t rgb[3]);
void setCompA(TTbuffer *buf, int x, int y, uint8_t a);
void getCompRGB(const TTbuffer *buf, int x, int y, uint8_t rgb[3]);
void getCompRGBA(const TTbuffer *buf, int x, int y, uint8_t rgba[4]);
uint8_t getCompA(const TTbuffer *buf, int x, int y);
// Float variants: / 255 on reading, x 255 truncated (255 from 1.0 on, 0 below 0) on writing.
void setCompRGB_f(TTbuffer *buf, int x, int y, const float rgb[3]);
void setCompA_f(TTbuffer *buf, int x, int y, float a);
void getCompRGB_f(const TTbuffer *buf, int x, int y, float rgb[3]);
float getCompA_f(const TTbuffer *buf, int x, int y);

// ---- flag and paint maps (band row, buffer column; bit 7 - x % 8 of byte x / 8) --------------

int readFlagMap(const TTbuffer *buf, int x, int y);
void writeFlagMap(TTbuffer *buf, int x, int y, int on);
int readPaintMap(const TTbuffer *buf, int x, int y);
void writePaintMap(TTbuffer *buf, int x, int y, int on);

// ---- whole-band operations ---------------------------------------------------------------

// The frame's bytes into the composite map for the current band (not in single-layer mode).
void copyFrameToCompRGBA(TTbuffer *buf);
// The composite map of the current band back into the frame (not in single-layer mode).
void copyCompToFrameRGBA(TTbuffer *buf);
// Writes the saved frame rows back over the whole limited region.
void resetFrameRGBA(TTbuffer *buf);
void clearCompRGBA(TTbuffer *buf, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
void clearCompA(TTbuffer *buf, uint8_t v);
// Fills toonRows; its ink mask is cleared for 255, else set all over.
void clearToonMap(TTbuffer *buf, uint8_t v);
void clearFlagMap(TTbuffer *buf);
void clearPaintMap(TTbuffer *buf);
