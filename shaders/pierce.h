// Surface piercing: the defaults and stored block of its parameters, and the piercing step that
// lets a surface show a target surface behind it. The parameter record belongs to the buffer
// writer (capture/buf_vlr.h), which reads its masks; the record a target leaves behind lives in
// the per-thread tables (module/tls.h).
#pragma once
#include <stdint.h>

#include "capture/buf_vlr.h"
#include "hostapi/io.h"
#include "hostapi/shading.h"
#include "module/settings_layout.h"
#include "module/tls.h"

// Fills the defaults: no targets, opacity 1, render mode 1, every mask bit set.
void SP_SetDefaults(SurfacePiercingParams *params);
// Writes the block's values (the caller opens and closes the block).
void SP_Save(const HostSaveState *state, const SurfacePiercingParams *params);
// Reads the block's values; returns 1 when all were read. Values read before a short block
// ended are kept, the rest keep what they had.
int SP_Load(const HostLoadState *state, SurfacePiercingParams *params);
// The values SP_Save writes, in order, for the settings reference; *count gets their number.
const SettingsPart *SP_StoredParts(int *count);

// The piercing step for one spot. Returns 1 when the spot was pierced: out then describes the
// target and the spot shows the target's colour, unlit. A target surface (drawSurface 1) met by
// another surface's piercing ray records itself in the thread's slot and returns 0.
int SP_Pierce(uint32_t thread, int group, int surfaceIndex, int primary, HostShaderAccess *access,
              const SurfacePiercingParams *params, PiercingTargetRecord *out);
