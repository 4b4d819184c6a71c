/* "LW Light Info": kinds, colours and flags of light items, and the ambient light. */
#pragma once
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Light kinds given by type(). */
enum {
    HOST_LIGHT_DISTANT = 0,
    HOST_LIGHT_POINT = 1,
    HOST_LIGHT_SPOT = 2,
    HOST_LIGHT_LINEAR = 3,
    HOST_LIGHT_AREA = 4
};

/* Bits of flags(). */
enum {
    HOST_LFL_NO_DIFFUSE = 1 << 0,
    HOST_LFL_NO_SPECULAR = 1 << 1,
    HOST_LFL_NO_SHADOW = 1 << 2
};

typedef struct HostLightInfo {
    /* Ambient colour times intensity at time. */
    void (*ambient)(HostTime time, double color[3]);
    /* HOST_LIGHT_*, or -1 for an unknown item. */
    int (*type)(HostItemID light);
    /* Colour times intensity at time. */
    void (*color)(HostItemID light, HostTime time, double color[3]);
    /* 0: no shadows, 1: ray-traced shadows. */
    int (*shadowType)(HostItemID light);
    /* Spot cone: half angle and soft edge angle in radians at time. */
    void (*coneAngles)(HostItemID light, HostTime time, double *radius, double *edge);
    unsigned int (*flags)(HostItemID light);
    /* Intensity at time (the colour above already includes it). */
    double (*intensity)(HostItemID light, HostTime time);
    /* 1 when light does not light object (the object excludes it), else 0. */
    int (*excludes)(HostItemID light, HostItemID object);
    /* The ambient light's colour (without intensity) and its intensity at time. */
    void (*ambientColor)(HostTime time, double color[3]);
    double (*ambientIntensity)(HostTime time);
} HostLightInfo;

#ifdef __cplusplus
}
#endif
