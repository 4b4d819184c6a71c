// ZazoDezive settings in the host's block-structured storage.
#pragma once
#include "hostapi/io.h"
#include "zazodezive/toon.h"

// Version written into "Header1".
#define TT_SAVE_VERSION 200

void TT_SaveMain(const TTInstance *inst, const HostSaveState *state);
// Returns 1 when a header was found, 0 for an empty or foreign stream (settings unchanged).
int TT_LoadMain(TTInstance *inst, const HostLoadState *state);
