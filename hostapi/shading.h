/* The shading record the host hands to a surface shader for each shaded spot, and the ray
 * functions a shader or filter may call while the render runs. The ray functions act on the
 * calling render thread: nested shading stays on it. */
#pragma once
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of a shader's flags(): the values of the record it changes, and whether it traces. */
enum {
    HOST_SHF_NORMAL = 1 << 0,
    HOST_SHF_COLOR = 1 << 1,
    HOST_SHF_LUMINOUS = 1 << 2,
    HOST_SHF_DIFFUSE = 1 << 3,
    HOST_SHF_SPECULAR = 1 << 4,
    HOST_SHF_MIRROR = 1 << 5,
    HOST_SHF_TRANSP = 1 << 6,
    HOST_SHF_ETA = 1 << 7,
    HOST_SHF_ROUGH = 1 << 8,
    HOST_SHF_TRANSLUCENT = 1 << 9,
    HOST_SHF_RAYTRACE = 1 << 10
};

/* Pseudo-lights that illuminate() accepts besides the scene's light items: the indirect light
 * gathered by radiosity and the light focused by caustics. */
#define HOST_LIGHT_RADIOSITY ((HostItemID)(intptr_t)-2)
#define HOST_LIGHT_CAUSTICS ((HostItemID)(intptr_t)-3)

/* Largest polygon the record describes vertex by vertex. */
#define HOST_SHADE_MAX_VERTS 4

typedef struct HostShaderAccess HostShaderAccess;

/* Light arriving at position from light (a light item or HOST_LIGHT_*), shadows included.
 * Writes the unit direction from position towards the light and the arriving colour (colour
 * times intensity times falloff times shadow). Returns 0 when no light arrives. */
typedef int (*HostIlluminateFunc)(HostItemID light, const double position[3],
                                  double direction[3], double color[3]);
/* Traces a ray and shades what it hits. Writes the colour seen (the backdrop when nothing is
 * hit); returns the hit distance or -1.0 for a miss. */
typedef double (*HostRayTraceFunc)(const double position[3], const double direction[3],
                                   double color[3]);
/* Distance to the first hit along a ray, -1.0 for a miss. */
typedef double (*HostRayCastFunc)(const double position[3], const double direction[3]);
/* Traces a ray, runs the shaders of what it hits and fills result with the hit spot's shading
 * record (without lighting it). Returns the hit distance or -1.0 for a miss (result untouched). */
typedef double (*HostRayShadeFunc)(const double position[3], const double direction[3],
                                   HostShaderAccess *result);

struct HostShaderAccess {
    /* Where the spot lies. */
    int sx, sy;                 /* frame pixel of the spot (the pixel whose ray led here) */
    double oPos[3];             /* object-space position */
    double wPos[3];             /* world position */
    double gNorm[3];            /* geometric (flat) unit normal of the polygon, world space */
    double wNorm0[3];           /* smoothed unit normal before bump, world space */
    double wNorm[3];            /* smoothed and bumped unit normal, world space; shaders may set */
    double spotSize;            /* approximate diameter of the spot, world units */
    double cosine;              /* cosine between -rayDir and wNorm */
    /* How the spot was reached. */
    double raySource[3];        /* origin of the ray, world space */
    double rayDir[3];           /* unit direction of the ray */
    double rayLength;           /* distance from raySource to wPos */
    int bounces;                /* 0 for camera rays, +1 per reflection or refraction */
    HostItemID sourceID;        /* item the ray came from: the camera for primary rays */
    /* What the spot is on. */
    HostItemID objID;
    HostSurfaceID surfID;
    HostPolygonID polygon;
    int vertCount;              /* vertices of the polygon described below (at most 4) */
    HostPointID verts[HOST_SHADE_MAX_VERTS];
    float weights[HOST_SHADE_MAX_VERTS]; /* barycentric weight of each vertex at the spot */
    double vertsWPos[HOST_SHADE_MAX_VERTS][3];
    /* Surface values, filled from the surface and changed by shaders. */
    double color[3];            /* 0-1 */
    double luminous;            /* self illumination 0-1 */
    double diffuse;
    double specular;
    double mirror;              /* reflection */
    double transparency;
    double eta;                 /* refraction index */
    double roughness;           /* 0 sharp highlight .. 1 broad; glossiness = 1 - roughness */
    double translucency;
    double replacementPercentage; /* 0-1: how much of replacementColor replaces the result */
    double replacementColor[3];
    /* Host functions for the calling render thread. */
    HostIlluminateFunc illuminate;
    HostRayTraceFunc rayTrace;
    HostRayCastFunc rayCast;
    HostRayShadeFunc rayShade;
};

#ifdef __cplusplus
}
#endif
