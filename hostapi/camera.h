/* "LW Camera Info 3": lens and frame settings of camera items. */
#pragma once
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostCameraInfo {
    /* Zoom factor at time: the distance to the image plane in units of half the frame height. */
    double (*zoomFactor)(HostItemID camera, HostTime time);
    /* Focal length in millimetres at time. */
    double (*focalLength)(HostItemID camera, HostTime time);
    /* Horizontal and vertical field of view in radians at time. */
    void (*fovAngles)(HostItemID camera, HostTime time, double *horizontal, double *vertical);
    /* Frame size in pixels. */
    void (*resolution)(HostItemID camera, int *width, int *height);
    /* Pixel aspect (width / height of one pixel) at time. */
    double (*pixelAspect)(HostItemID camera, HostTime time);
    /* Rendered region, inclusive pixel bounds; returns 1 when a limited region is on. */
    int (*regionLimits)(HostItemID camera, int *x0, int *y0, int *x1, int *y1);
} HostCameraInfo;

#ifdef __cplusplus
}
#endif
