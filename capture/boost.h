// The DARizorav pixel filter server: re-traces each pixel's block of sub-pixels during the first
// render pass and writes a complete record per sub-pixel into the special buffers.
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"
#include "module/render_buffer.h"

struct TBInstance {
    char description[128];        // "Veltor::DARizorav"
    int registered;               // 1 after registration in the scene database
    int renderMode;               // mode given to init; 0 = no rendering
    double scaledFrameWidth;      // frame width x factor
    double scaledFrameHeight;     // frame height x factor
    double halfWidth, halfHeight; // half of the two above
    double doubleWidth, doubleHeight;
    double scaledAspect;          // scaledFrameWidth / scaledFrameHeight
    double cameraDistance;        // negZoom of the current frame's render matrix
    int regionWidth, regionHeight;
    int minSamples, maxSamples;
    double inverseFactor;         // 1 / factor
    int factor;                   // captureFactor at render start
    int adaptiveCheck;
    float depthTolerance;
    RenderMatrix *renderMatrix;   // the current frame's render matrix
    PrimPack emptyRecord;         // (-1, -1, 0)
    VectPack emptyNormal;         // (0, 0)
    // The current frame's capture bookkeeping (kept for one render, never saved).
    int regionX0, regionY0;       // first pixel of the render region
    float *centreDepth;           // first-pass ray info of each region pixel, row-major
    uint32_t *centrePolygon;
    int rayInfoTaken;             // 1 once this frame's ray info has been copied
};

int TBHandler(int version, HostGlobalFunc global, void *local, void *serverData);
