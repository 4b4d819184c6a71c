/* "Envelope Functions" and "VParm Functions": named envelope groups, and variant parameters:
 * a number that may follow an envelope over time and carry a texture, evaluated per spot. */
#pragma once
#include "hostapi/io.h"
#include "hostapi/texture.h"
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque group of envelopes; groups nest under a parent (null: the scene's root). */
typedef void *HostEnvGroupID;
/* An opaque variant parameter. */
typedef void *HostVParmID;

typedef struct HostEnvelopeFuncs {
    /* A new group named name (copied) under parent; null on a bad argument. */
    HostEnvGroupID (*createGroup)(HostEnvGroupID parent, const char *name);
    /* Destroys a group; the parameters made in it stay usable but belong to no group. */
    void (*destroyGroup)(HostEnvGroupID group);
    /* The group's name, or null for an unknown group. */
    const char *(*groupName)(HostEnvGroupID group);
} HostEnvelopeFuncs;

/* Kinds of variant parameters. */
enum {
    HOST_VPARM_FLOAT = 0,   /* one number */
    HOST_VPARM_PERCENT = 1  /* one number shown as percent (stored 0-1) */
};

/* One key of a parameter's envelope: the value at a time; values between keys are linear,
 * before the first and after the last key they hold. */
typedef struct HostEnvKey {
    HostTime time;
    double value;
} HostEnvKey;

typedef struct HostVParmFuncs {
    /* A new parameter of kind HOST_VPARM_* named name (copied) in group (may be null), value 0,
     * no envelope, no texture; a texture it is given is made in context (may be null). */
    HostVParmID (*create)(int kind, const char *name, HostEnvGroupID group, HostTxtrContextID context);
    /* Destroys the parameter with its envelope and texture. Unknown: no-op. */
    void (*destroy)(HostVParmID parm);
    /* Copies value, envelope and texture (a new texture) of from into to. 0 on success, -1 for an
     * unknown parameter. */
    int (*copy)(HostVParmID to, HostVParmID from);
    /* Sets / reads the plain value (used while there is no envelope). 0 on success, -1. */
    int (*setValue)(HostVParmID parm, double value);
    int (*getValue)(HostVParmID parm, double *value);
    /* Replaces the envelope by count keys (count 0 removes it); keys are sorted by time. 0 on
     * success, -1. */
    int (*setEnvelope)(HostVParmID parm, const HostEnvKey *keys, int count);
    /* The parameter's texture, or null. */
    HostTextureID (*texture)(HostVParmID parm);
    /* Gives the parameter a scalar texture without layers (or returns the one it has); null
     * for an unknown parameter. */
    HostTextureID (*addTexture)(HostVParmID parm);
    /* Removes and destroys the parameter's texture. */
    void (*removeTexture)(HostVParmID parm);
    /* The value at time (envelope or plain value), then the texture evaluated over it with
     * access (may be null). Unknown parameter: 0. Safe from several threads at once. */
    double (*evaluate)(HostVParmID parm, HostTime time, const HostTextureAccess *access);
    /* Writes value, envelope and texture (not the pictures of its image layers) as blocks into
     * the block state has open. 0 on success, -1. */
    int (*save)(HostVParmID parm, const HostSaveState *state);
    /* Reads what save wrote; missing or damaged parts keep their defaults. 0 on success, -1
     * when nothing usable was read. */
    int (*load)(HostVParmID parm, const HostLoadState *state);
} HostVParmFuncs;

#ifdef __cplusplus
}
#endif
