// Surface piercing: its parameters, the record a target leaves in its render thread's slot, and
// the piercing step.
#pragma once
#include <stdint.h>

struct PiercingTargetRecord {
    uint32_t slotKey;          // owned by the slot store (the thread id)
    int32_t objectID;          // the object's local number
    int32_t surfaceID;         // the surface's local number
    uint32_t polygonID;        // polygon of the spot
    int32_t targetGroup;       // group of the target; -1 = nothing recorded
    double color[3];
    double unbumpedNormal[3];  // world normal before bump
    double geometricNormal[3];
    double worldNormal[3];
    double worldPosition[3];
};

#include "hostapi/io.h"

#define PIERCING_TARGETS 32

// Which groups a surface pierces through to, and what a pierced spot records.
struct SurfacePiercingParams {
    uint32_t targetMask;                 // bit i: targets of group i show through
    double opacity[PIERCING_TARGETS];    // weight of each target group's colour, 0-1
    int32_t renderMode[PIERCING_TARGETS];// 0 "SurfaceColor", 1 "RayTrace"
    uint32_t objectIDMask;               // bit i: record the target's object ID
    uint32_t surfaceIDMask;              // bit i: record the target's surface ID
    uint32_t depthMask;                  // bit i: record the target's depth
    int32_t drawSurface;                 // 1: this surface records itself as a target
};

// Fills the defaults: no targets, opacity 1, render mode 1, every mask bit set.
void SP_SetDefaults(SurfacePiercingParams *params);
// Writes the block's values (the caller opens and closes the block).
void SP_Save(const HostSaveState *state, const SurfacePiercingParams *params);
// Reads the block's values; returns 1 when all were read. Values read before a short block
// ended are kept, the rest keep what they had.
int SP_Load(const HostLoadState *state, SurfacePiercingParams *params);

#include "hostapi/shading.h"

// The piercing step for one spot. Returns 1 when the spot was pierced: out then describes the
// target and the spot shows the target's colour, unlit. A target surface (drawSurface 1) met by
// another surface's piercing ray records itself in the thread's slot and returns 0.
int SP_Pierce(uint32_t thread, int group, int surfaceIndex, int primary, HostShaderAccess *access,
              const SurfacePiercingParams *params, PiercingTargetRecord *out);
