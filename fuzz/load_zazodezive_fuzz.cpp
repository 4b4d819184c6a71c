// Feeds a fresh Veltor::ZazoDezive instance's load through the host's load state, text or binary
// as the input's first byte shows: the outline filter's settings. The instance is then saved both ways.
#include "fuzz/fuzz_host.h"
#include "hostapi/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::loadIntoFreshInstance(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive", data, size);
    return 0;
}
