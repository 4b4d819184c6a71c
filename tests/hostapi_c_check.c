/* Compiles the whole plug-in interface as C so that it stays C. */
#include "hostapi/hostapi.h"
#include "hostapi/texture.h"
int hostapi_c_check(void) { return (int)sizeof(HostModuleDescriptor); }
