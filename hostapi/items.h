/* "LW Item Info 3": enumeration of the scene's items, their names, motion parameters and the
 * plug-in servers attached to them. */
#pragma once
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Motion parameters read with param(); vectors in world units, angles in radians. */
enum {
    HOST_PARAM_POSITION = 1,    /* position relative to the parent */
    HOST_PARAM_RIGHT = 2,       /* right (+x) axis in the parent's space */
    HOST_PARAM_UP = 3,          /* up (+y) axis in the parent's space */
    HOST_PARAM_FORWARD = 4,     /* forward (+z) axis in the parent's space */
    HOST_PARAM_ROTATION = 5,    /* heading, pitch, bank in radians */
    HOST_PARAM_SCALING = 6,     /* scale factors */
    HOST_PARAM_PIVOT = 7,       /* pivot point */
    HOST_PARAM_W_POSITION = 8,  /* world position */
    HOST_PARAM_W_RIGHT = 9,     /* world right axis */
    HOST_PARAM_W_UP = 10,       /* world up axis */
    HOST_PARAM_W_FORWARD = 11,  /* world forward axis */
    HOST_PARAM_PIVOT_ROT = 12   /* pivot rotation, heading, pitch, bank in radians */
};

/* Server flags: a server attached to an item or to a scene list is enabled when its flags are 0. */
#define HOST_SERVER_DISABLED 1u

typedef struct HostItemInfo {
    /* First item of type (HOST_ITEM_*) below parent (null: any parent), or null. */
    HostItemID (*first)(int type, HostItemID parent);
    /* Next item of the same type, or null. */
    HostItemID (*next)(HostItemID item);
    /* First direct child of item, or null. */
    HostItemID (*firstChild)(HostItemID item);
    /* Next child of parent after previous, or null. */
    HostItemID (*nextChild)(HostItemID parent, HostItemID previous);
    /* Parent of item, or null. */
    HostItemID (*parent)(HostItemID item);
    /* Type of item (HOST_ITEM_*), or -1 for an unknown item. */
    int (*type)(HostItemID item);
    /* Name of item, or null for an unknown item. */
    const char *(*name)(HostItemID item);
    /* Writes motion parameter which (HOST_PARAM_*) at time into vector. */
    void (*param)(HostItemID item, int which, HostTime time, double vector[3]);
    /* Name of the index-th (from 1) server of className on item (null item: the scene's
     * filter lists), or null past the end. */
    const char *(*server)(HostItemID item, const char *className, int index);
    /* Flags of that server: 0 when enabled, HOST_SERVER_DISABLED when switched off. */
    unsigned int (*serverFlags)(HostItemID item, const char *className, int index);
} HostItemInfo;

#ifdef __cplusplus
}
#endif
