// The render buffer record: the module's working memory for one render, kept in the host's
// render-time memory under RENDER_BUFFER_BLOCK_NAME. It holds the region and sub-pixel geometry,
// the tiles of per-pixel layers, the render matrix, the per-thread tables, the surface, object
// and light maps and the capture statistics. The capture creates and fills it; the module frame
// (matrix, per-thread tables) works on its parts. Hosts see it only through the capture view.
#pragma once
#include <stdint.h>

#include "hostapi/types.h"

#define RENDER_BUFFER_BLOCK_NAME "Qmx_Veltor_RenderBuffer"

// Layer bits of layerFlags.
enum {
    LAYER_SURFACE = 1, // 8 bytes per sub-pixel: a surface record, or ray info during capture
    LAYER_NORMAL = 2,  // 4 bytes: camera-space normal x and y, each times 32760
    LAYER_DEPTH = 4,   // 4 bytes: float camera-space depth, -1 = nothing
    LAYER_CEL = 8      // 1 byte: cel value
};

// Surface record of the surface layer.
struct PrimPack {
    int16_t surface;  // surface map index, -1 = none
    int16_t object;   // object map index, -1 = none; bit 0x4000 marks an unshared edge
    uint32_t polygon; // host polygon, 0 = none
};

// Normal pair of the normal layer: camera-space x and y times 32760; z faces the camera.
struct VectPack {
    int16_t x, y;
};

// One tile: one block holding its layers one after another.
struct BufferTile {
    int bytesPerPixel; // sum of the present layers' sizes
    int written;       // 1 once anything was written since the last clearing
    uint8_t *base;     // the block; null when not allocated (reads give empty values)
    void *surface;     // tileWidth x tileHeight entries of each present layer, else null
    void *normal;
    void *depth;
    void *cel;
};

// The camera projection and rotation of the current frame.
struct RenderMatrix {
    int created;               // 1 once the record has been claimed
    double view[4][4];         // projection for row vectors [x y z 1], row-major
    double rotation[4][4];     // rows (right_k, up_k, forward_k, 0) for k = x, y, z
    double negZoom;            // minus the camera's zoom factor
    double cameraAspect;       // the camera's pixel aspect
    double cameraPosition[3];  // world position of the camera
};

struct SurfaceObjectNode {
    HostItemID object;
    SurfaceObjectNode *next;
};

// One surface of the render; its position in the map is the surface index.
struct SurfaceMapEntry {
    HostSurfaceID surface;
    int32_t group;              // 0-31, -1 when no tagging shader is on the surface
    const char *name;
    SurfaceObjectNode *objects; // objects using the surface, the later-enumerated first
    int16_t sasMode;            // 1 dispatcher + 2 receiver + 4 cel shader
};

// One object of the render; its position in the map is the object index.
struct ObjectMapEntry {
    HostItemID object;
};

// One light of the light table.
struct LightTableEntry {
    HostItemID light;
    int type;          // 0 = distant light
    float position[3]; // screen x, y and depth, or the direction of a distant light
};

// What the pixel filter's capture did in the current frame: sub-pixel rays traced, and pixels
// that took each strategy (no tracing, four corners interpolated, every sub-pixel traced). Reset
// when the frame's buffers are cleared; complete once the frame is rendered.
struct CaptureStats {
    long raysTraced;
    long pixelsNone, pixelsAdaptive, pixelsFull;
};

// The per-thread tables (module/tls.h).
struct SASSlot;
struct PiercingSlot;
struct BoosterSlot;
struct SecondaryRaySlot;

struct RenderBuffer {
    int threadCount;
    int minSamples, maxSamples;
    int regionWidth, regionHeight;
    int frameWidth, frameHeight;
    int regionX0, regionY0, regionX1, regionY1; // inclusive pixels
    double pixelAspect;
    int factor;                                 // sub-pixels per pixel side, at least 1
    int bufWidth, bufHeight;
    int bufX0, bufY0, bufX1, bufY1;             // inclusive sub-pixel coordinates
    int tilesAcross, tilesDown;
    int tileWidth, tileHeight;
    int layerFlags;                             // LAYER_* bits
    BufferTile *tiles;                          // tilesAcross x tilesDown, row-major
    RenderMatrix renderMatrix;
    uint16_t *rowPixelCount;                    // per region row
    int8_t *rowPass;                            // per region row
    SASSlot *sasTable;                          // per-thread tables
    PiercingSlot *piercingTable;
    BoosterSlot *boosterTable;
    SecondaryRaySlot *secondaryRayTable;
    int surfaceCount;
    SurfaceMapEntry *surfaceMap;
    int objectCount;
    ObjectMapEntry *objectMap;
    LightTableEntry *lightTable;
    int lightCount;
    // The host's item info, looked up once per frame for the shaders' every spot.
    struct HostItemInfo *frameItemInfo;
    // The counts are written by every render thread; the padding keeps them off the cache
    // lines of the fields the threads read for every spot.
    char padBeforeStats[64];
    CaptureStats captureStats;                  // the pixel filter's counts for this frame
    char padAfterStats[64];
};

// The record of the current render; null until the first render creates it.
extern RenderBuffer *renderBuffer;
