/* The pixel-filter and image-filter access records, the extra render buffers a filter can ask
 * for, and the progress monitor of an image filter. */
#pragma once
#include "hostapi/shading.h"
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Buffer (line) types. A filter asks for extra buffers 0-14 with the bit 1 << type in its
 * flags(); the frame's colour and alpha (32-35) are always there. */
enum {
    HOST_BUF_SPECIAL = 0,       /* a shader's special value */
    HOST_BUF_LUMINOUS = 1,
    HOST_BUF_DIFFUSE = 2,
    HOST_BUF_SPECULAR = 3,
    HOST_BUF_MIRROR = 4,
    HOST_BUF_TRANS = 5,
    HOST_BUF_RAW_RED = 6,       /* surface colour before lighting */
    HOST_BUF_RAW_GREEN = 7,
    HOST_BUF_RAW_BLUE = 8,
    HOST_BUF_SHADING = 9,       /* diffuse shading brightness */
    HOST_BUF_SHADOW = 10,       /* 1 where every light is blocked */
    HOST_BUF_GEOMETRY = 11,     /* cosine of the incidence angle */
    HOST_BUF_DEPTH = 12,        /* camera-space depth; 1e30 where nothing was hit */
    HOST_BUF_DIFFSHADE = 13,    /* diffuse light colour brightness */
    HOST_BUF_SPECSHADE = 14,    /* specular light brightness */
    HOST_BUF_EXTRA_COUNT = 15,
    HOST_BUF_RED = 32,
    HOST_BUF_GREEN = 33,
    HOST_BUF_BLUE = 34,
    HOST_BUF_ALPHA = 35
};

/* Bits a pixel filter's flags() may set besides buffer bits. */
#define HOST_PFF_BEFOREVOLUME (1u << 29) /* run before volumetrics */
#define HOST_PFF_EVERYPIXEL (1u << 30)   /* run for every pixel of every pass */
#define HOST_PFF_RAYTRACE (1u << 31)     /* the filter traces rays */

/* Access of a pixel filter to one sample of one pixel in one antialiasing pass. */
typedef struct HostPixelAccess {
    double sx, sy;  /* sample position in frame pixels (pixel x + sub-pixel offset) */
    /* Reads count values starting at buffer type (32: red, green, blue, alpha). */
    void (*getValues)(int type, int count, float *values);
    /* Writes count values starting at buffer type; only 32-35 (colour and alpha) are written. */
    void (*setValues)(int type, int count, const float *values);
    HostIlluminateFunc illuminate;
    HostRayTraceFunc rayTrace;
    HostRayCastFunc rayCast;
    HostRayShadeFunc rayShade;
} HostPixelAccess;

/* Progress of a long operation; step() returns 1 when the user asked to abort. */
typedef struct HostMonitor {
    void *data;
    void (*init)(void *data, unsigned int steps);
    int (*step)(void *data, unsigned int steps);
    void (*done)(void *data);
} HostMonitor;

/* Access of an image filter to the finished frame. */
typedef struct HostFilterAccess {
    int width, height;      /* frame size in pixels */
    HostFrame frame;
    HostTime start, end;    /* shutter open and close times */
    /* One row (width floats) of a buffer type, row 0 at the top; null for a buffer not asked
     * for or a row out of range. The rows stay valid during process. */
    const float *(*getLine)(int type, int y);
    /* Writes the output pixel (x, y); the input rows are not changed by this. */
    void (*setRGB)(int x, int y, const float rgb[3]);
    void (*setAlpha)(int x, int y, float alpha);
    HostMonitor *monitor;   /* null when the host shows no progress */
} HostFilterAccess;

#ifdef __cplusplus
}
#endif
