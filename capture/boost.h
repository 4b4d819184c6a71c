// The DARizorav pixel filter server.
#pragma once
#include "hostapi/hostapi.h"

struct TBInstance {
    char description[128];   // "Veltor::DARizorav"
    int registered;          // 1 after registration in the scene database
    int renderMode;          // mode given to init; 0 = no rendering
};

int TBHandler(int version, HostGlobalFunc global, void *local, void *serverData);
