/* "LW Scene Info 4": the scene's render settings. The host keeps the record current; a module
 * reads its fields and calls renderCamera. */
#pragma once
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of renderOpts. */
enum {
    HOST_ROPT_SHADOWTRACE = 1 << 0,
    HOST_ROPT_REFLECTTRACE = 1 << 1,
    HOST_ROPT_REFRACTTRACE = 1 << 2,
    HOST_ROPT_LIMITEDREGION = 1 << 7,
    HOST_ROPT_TRANSPARENCYTRACE = 1 << 14,
    HOST_ROPT_RADIOSITY = 1 << 15,
    HOST_ROPT_CAUSTICS = 1 << 16
};

typedef struct HostSceneInfo {
    const char *name;      /* the scene's name */
    const char *filename;  /* the scene file's path, "" when unsaved */
    int numPoints;         /* points of all objects */
    int numPolygons;       /* polygons of all objects */
    int renderOpts;        /* HOST_ROPT_* bits */
    HostFrame frameStart;  /* first frame rendered */
    HostFrame frameEnd;    /* last frame rendered */
    HostFrame frameStep;   /* frame increment */
    double framesPerSecond;
    int frameWidth;        /* pixels */
    int frameHeight;       /* pixels */
    double pixelAspect;    /* width / height of one pixel */
    int minSamplesPerPixel; /* antialiasing passes, at least 1 */
    int maxSamplesPerPixel;
    /* Rendered region x0, y0, x1, y1 in pixels, inclusive; the whole frame when the limited
     * region is off. */
    int limitedRegion[4];
    int recursionDepth;    /* ray recursion limit */
    /* The camera that renders at time. */
    HostItemID (*renderCamera)(HostTime time);
    int numThreads;        /* render threads */
} HostSceneInfo;

#ifdef __cplusplus
}
#endif
