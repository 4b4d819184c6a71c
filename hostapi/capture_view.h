/* A read-only view of what the Veltor module captured for the current render, published in
 * render-time memory under VELTOR_CAPTURE_VIEW_NAME once the module sets up its capture. A host
 * checks the version and size, reads the geometry, and asks the read functions for the values of
 * single sub-pixels. The block and everything it reaches belong to the module: a host never
 * writes to them, and reads them only while the render that made them lasts. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELTOR_CAPTURE_VIEW_NAME "Qmx_Veltor_CaptureView"
#define VELTOR_CAPTURE_VIEW_VERSION 1

/* Bits of VeltorCaptureView.layers. */
enum {
    VELTOR_CAPTURE_LAYER_SURFACE = 1, /* surface, object and polygon of each sub-pixel */
    VELTOR_CAPTURE_LAYER_NORMAL = 2,  /* camera-space normal */
    VELTOR_CAPTURE_LAYER_DEPTH = 4,   /* camera-space depth */
    VELTOR_CAPTURE_LAYER_CEL = 8      /* cel value of the cel shaders */
};

/* What the surface layer holds for one sub-pixel. */
typedef struct VeltorCaptureSurface {
    int surface;          /* surface index of the render, -1 = none */
    int object;           /* object index of the render, -1 = none */
    int unsharedEdge;     /* 1 on the nearer side of a border between two polygons of the object
                             that share no vertex */
    uint32_t polygon;     /* host polygon, 0 = nothing was hit */
} VeltorCaptureSurface;

/* What the pixel filter's capture did in the current frame: sub-pixel rays traced, and pixels
 * that took each strategy (no tracing, four corners interpolated, every sub-pixel traced). */
typedef struct VeltorCaptureStats {
    long raysTraced;
    long pixelsNone, pixelsAdaptive, pixelsFull;
} VeltorCaptureStats;

typedef struct VeltorCaptureView VeltorCaptureView;

/* Sub-pixel coordinates x and y run from 0 to bufferWidth - 1 and bufferHeight - 1. Each read
 * returns 1 when the sub-pixel lies in captured memory and 0 otherwise (outside the buffer, no
 * capture yet, or the layer is not captured), and then gives the empty value: no surface,
 * object or polygon; the normal (0, 0, -1) facing the camera; depth -1; cel 0. */
struct VeltorCaptureView {
    int version;         /* VELTOR_CAPTURE_VIEW_VERSION */
    int size;            /* sizeof(VeltorCaptureView) of the module that wrote it */
    int frameWidth, frameHeight;   /* the camera's frame in pixels */
    int regionX0, regionY0;        /* first pixel of the rendered region */
    int regionX1, regionY1;        /* last pixel of the rendered region (inclusive) */
    int factor;                    /* sub-pixels per pixel side, at least 1 */
    int bufferWidth, bufferHeight; /* sub-pixels of the region */
    int bufferX0, bufferY0;        /* frame sub-pixel of buffer position (0, 0) */
    int layers;                    /* VELTOR_CAPTURE_LAYER_* bits of the captured layers */
    int tileCount;                 /* blocks the layers are kept in (see tileBlock) */
    const void *moduleRecord;      /* the module's own working record; never read by a host */

    /* 1 while the layers have memory for the current frame, else 0. */
    int (*captured)(const VeltorCaptureView *view);
    int (*surface)(const VeltorCaptureView *view, int x, int y, VeltorCaptureSurface *out);
    /* Unit camera-space normal: x right, y up, z negative towards the camera. */
    int (*normal)(const VeltorCaptureView *view, int x, int y, double out[3]);
    int (*depth)(const VeltorCaptureView *view, int x, int y, float *out);
    int (*cel)(const VeltorCaptureView *view, int x, int y, uint8_t *out);
    /* The tagging group (0-31) of a surface index, -1 when it has none or there is no such
     * surface. */
    int (*surfaceGroup)(const VeltorCaptureView *view, int surface);
    /* The capture statistics of the current frame, complete once the frame is rendered. */
    void (*stats)(const VeltorCaptureView *view, VeltorCaptureStats *out);
    /* The raw memory of block `tile` (0 to tileCount - 1) and its length in bytes, for a host
     * that copies or checksums the capture as a whole; null (and 0) for a block that holds
     * nothing this frame. */
    const void *(*tileBlock)(const VeltorCaptureView *view, int tile, size_t *bytes);
};

#ifdef __cplusplus
}
#endif
