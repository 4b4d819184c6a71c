/* "Surface Functions 3": the scene's surfaces, their names, owners and base values. */
#pragma once
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Channels of getFlt(): each returns a pointer to the named value(s). */
#define HOST_SURF_COLOR "BaseColor"   /* three doubles 0-1 */
#define HOST_SURF_LUMINOSITY "Luminosity"
#define HOST_SURF_DIFFUSE "Diffuse"
#define HOST_SURF_SPECULAR "Specularity"
#define HOST_SURF_GLOSSINESS "Glossiness"
#define HOST_SURF_REFLECTION "Reflectivity"
#define HOST_SURF_TRANSPARENCY "Transparency"
#define HOST_SURF_REFRACTION_INDEX "IOR"
#define HOST_SURF_TRANSLUCENCY "Translucency"
#define HOST_SURF_SMOOTHING "SmoothingAngle"

typedef struct HostSurfaceFuncs {
    /* First surface of the scene, or null. */
    HostSurfaceID (*first)(void);
    /* Next surface, or null. */
    HostSurfaceID (*next)(HostSurfaceID surface);
    /* Surfaces named name, of the object whose file name is objectName (null: any object),
     * as a null-terminated list owned by the host. */
    const HostSurfaceID *(*byName)(const char *name, const char *objectName);
    /* Surfaces of the object whose file name is objectName, null-terminated, owned by the host. */
    const HostSurfaceID *(*byObject)(const char *objectName);
    /* Name of surface, or null for an unknown surface. */
    const char *(*name)(HostSurfaceID surface);
    /* File name of the object that owns surface, or null. */
    const char *(*sceneObject)(HostSurfaceID surface);
    /* The value(s) of a HOST_SURF_* channel, or null. */
    const double *(*getFlt)(HostSurfaceID surface, const char *channel);
} HostSurfaceFuncs;

#ifdef __cplusplus
}
#endif
