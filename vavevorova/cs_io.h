// VavEvorova persistence: the blocks an instance writes into and reads from the host's
// block-structured save and load states, the older blocks still read, and the texture and
// image sub-blocks.
#pragma once
#include "hostapi/io.h"

struct VavEvorovaInstance;

// Writes the instance; 0 on success, -1 for a null argument.
int CSsave(const VavEvorovaInstance *inst, const HostSaveState *state);
// Reads blocks until none is left; unknown blocks are skipped, damaged ones keep what was read.
int CSload(VavEvorovaInstance *inst, const HostLoadState *state);
