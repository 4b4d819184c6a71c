// The SAS shadow dispatcher and receiver shader servers: the dispatcher records each spot's
// surface values and a plain lit colour, the receiver turns what the shaders between them did
// to the colour into a ratio for the cel shader and puts the recorded values back.
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"

struct SASInstance {
    char description[128];   // the server name
    HostSurfaceID surface;   // the surface the instance belongs to
    double ambient[3];       // the scene's ambient colour at the current time (dispatcher)
    int32_t sasMode;         // 1 while the surface has dispatcher, receiver and cel shader
    int32_t mode;            // render mode given to init
};

// 1 when the host gives item functions (the scene host that renders); else both servers keep
// out of the render buffer and leave every spot alone.
extern int SASBootMode;

int SASHandler(int version, HostGlobalFunc global, void *local, void *serverData);
int SAS2Handler(int version, HostGlobalFunc global, void *local, void *serverData);
