/* "LW Object Info 5": per-object facts and read access to an object's mesh. */
#pragma once
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Read access to one object's mesh, valid until destroy is called. */
typedef struct HostMeshInfo HostMeshInfo;
struct HostMeshInfo {
    void *priv; /* host-private */
    void (*destroy)(HostMeshInfo *mesh);
    int (*numPoints)(HostMeshInfo *mesh);
    int (*numPolygons)(HostMeshInfo *mesh);
    /* Number of vertices of polygon, 0 for an unknown polygon. */
    int (*polSize)(HostMeshInfo *mesh, HostPolygonID polygon);
    /* The index-th (from 0) vertex of polygon, HOST_NO_POINT when out of range. */
    HostPointID (*polVertex)(HostMeshInfo *mesh, HostPolygonID polygon, int index);
    /* Object-space rest position of point; 0 on success, -1 for an unknown point. */
    int (*pntBasePos)(HostMeshInfo *mesh, HostPointID point, float position[3]);
    /* Name of the surface of polygon, or null. */
    const char *(*polSurface)(HostMeshInfo *mesh, HostPolygonID polygon);
    /* The vertex map of type (HOST_VMAP_*) named name, or null when no mesh of the scene has
     * one. The ID is the same for every mesh; a mesh without that map gives no values. */
    HostVMapID (*vmapLookup)(HostMeshInfo *mesh, uint32_t type, const char *name);
    /* Values per point of the map (1 weight, 2 UV, 3 RGB, 4 RGBA), 0 for an unknown map. */
    int (*vmapDimension)(HostMeshInfo *mesh, HostVMapID vmap);
    /* The map's value at point: 1 and values filled when the point has one in this mesh, else
     * 0 (values untouched). */
    int (*pntVGet)(HostMeshInfo *mesh, HostVMapID vmap, HostPointID point, float *values);
    /* The map's value at point as polygon sees it: its own value for that polygon where the
     * map is discontinuous there, else the point's value. 1 when there is one, else 0. */
    int (*pntVPGet)(HostMeshInfo *mesh, HostVMapID vmap, HostPointID point, HostPolygonID polygon,
                    float *values);
};

/* Types of vertex maps (four characters, most significant first). */
#define HOST_VMAP_WGHT 0x57474854u /* "WGHT": weight */
#define HOST_VMAP_TXUV 0x54585556u /* "TXUV": texture UV */
#define HOST_VMAP_RGB 0x52474220u  /* "RGB ": colour */
#define HOST_VMAP_RGBA 0x52474241u /* "RGBA": colour with alpha */

/* Shadow options of an object (bits of shadowOpts). */
enum {
    HOST_OSHAD_SELF = 1 << 0,
    HOST_OSHAD_CAST = 1 << 1,
    HOST_OSHAD_RECEIVE = 1 << 2
};

typedef struct HostObjectInfo {
    /* Path of the mesh file the object was loaded from (its name for a primitive). */
    const char *(*filename)(HostItemID object);
    int (*numPoints)(HostItemID object);
    int (*numPolygons)(HostItemID object);
    unsigned int (*shadowOpts)(HostItemID object);
    /* Dissolve 0-1 at time. */
    double (*dissolve)(HostItemID object, HostTime time);
    /* The object's mesh (frozen: after deformation); null when unavailable. */
    HostMeshInfo *(*meshInfo)(HostItemID object, int frozen);
} HostObjectInfo;

#ifdef __cplusplus
}
#endif
