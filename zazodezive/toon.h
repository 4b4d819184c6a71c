// The ZazoDezive image filter server.
#pragma once
#include "hostapi/hostapi.h"

struct TTInstance {
    int valid;               // 1 while usable; 0 after a failed registration
    char description[128];
    int aaLevel;             // "Antialias": 0 off, 1-4
};

int TTHandler(int version, HostGlobalFunc global, void *local, void *serverData);
int TTInterface(int version, HostGlobalFunc global, void *local, void *serverData);
