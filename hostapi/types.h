/* Basic types shared by every part of the plug-in interface: handles, times, errors and the
 * global lookup function through which a module reaches every host service. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque server instance, created and owned by the module. */
typedef void *HostInstance;
/* An opaque scene item (object, light, camera, bone); null means "no item". */
typedef void *HostItemID;
/* An opaque surface of an object. */
typedef void *HostSurfaceID;
/* An opaque image of the host's image list. */
typedef void *HostImageID;
/* An opaque pixel map made by the image utility. */
typedef void *HostPixmapID;
/* A polygon of an object: 1 + its index in the object's polygon list; 0 means "no polygon".
 * The numbering is stable for the life of the object, so records may key by it. */
typedef uint32_t HostPolygonID;
/* A point of an object: 1 + its index in the object's point list; 0 means "no point". */
typedef uint32_t HostPointID;
/* An opaque vertex map (UV, weight, colour values per point) of the scene's meshes, found by
 * type and name; the same name and type give the same map in every mesh. */
typedef void *HostVMapID;
/* A time in seconds from the start of the scene. */
typedef double HostTime;
/* A frame number. */
typedef int HostFrame;
/* Null on success, otherwise a static message the host shows to the user. */
typedef const char *HostError;

#define HOST_NO_POLYGON 0u
#define HOST_NO_POINT 0u

/* Kinds of scene items. */
enum {
    HOST_ITEM_OBJECT = 0,
    HOST_ITEM_LIGHT = 1,
    HOST_ITEM_CAMERA = 2,
    HOST_ITEM_BONE = 3
};

/* How a service is asked for: transient (use now, do not keep), acquire or release. */
enum {
    HOST_GLOBAL_TRANSIENT = 0,
    HOST_GLOBAL_ACQUIRE = 1,
    HOST_GLOBAL_RELEASE = 2
};

/* Returns the service registered under name, or null when the host does not offer it. */
typedef void *(*HostGlobalFunc)(const char *name, int useMode);

#ifdef __cplusplus
}
#endif
