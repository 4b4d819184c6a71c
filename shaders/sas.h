// The SAS shadow dispatcher and receiver shader servers.
#pragma once
#include "hostapi/hostapi.h"

int SASHandler(int version, HostGlobalFunc global, void *local, void *serverData);
int SAS2Handler(int version, HostGlobalFunc global, void *local, void *serverData);
