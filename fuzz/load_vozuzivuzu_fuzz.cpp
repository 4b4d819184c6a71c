// Feeds a fresh Veltor::VozuZivuzu instance's load through the host's load state, text or binary
// as the input's first byte shows: the tagging shader's settings (group ID, piercing). The instance is then saved both ways.
#include "fuzz/fuzz_host.h"
#include "hostapi/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::loadIntoFreshInstance(HOST_CLASS_SHADER_HANDLER, "Veltor::VozuZivuzu", data, size);
    return 0;
}
