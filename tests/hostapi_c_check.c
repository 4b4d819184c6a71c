/* Compiles the whole plug-in interface as C so that it stays C. */
#include "hostapi/hostapi.h"
int hostapi_c_check(void) { return (int)sizeof(HostModuleDescriptor); }
