// The VavEvorova and VavEvorovaClassic shader servers: one instance record and one code path.
#pragma once
#include "hostapi/hostapi.h"
#include "shaders/pierce.h"

struct VavEvorovaInstance {
    char desc[128];          // "%s : ID %d", or "%s : ID --" with tagging off
    int classic;             // 1 for VavEvorovaClassic
    HostSurfaceID surface;
    int mode;                // render mode given to init
    int taggingOn;           // 1: register the surface under groupID and tag spots
    int groupID;             // 0-31
    int normalType;
    SurfacePiercingParams piercing;
};

// 1 when the host gives item functions; else the shader keeps out of the scene database.
extern int CSBootMode;

int CSHandler(int version, HostGlobalFunc global, void *local, void *serverData);
int CSInterface(int version, HostGlobalFunc global, void *local, void *serverData);
int CSCHandler(int version, HostGlobalFunc global, void *local, void *serverData);
int CSCInterface(int version, HostGlobalFunc global, void *local, void *serverData);
