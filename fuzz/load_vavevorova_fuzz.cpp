// Feeds the cel shader's load (vavevorova/cs_io) through the host's load state, text or binary as
// the input's first byte shows: cel and specular keys, light rules, key textures, paint map, tone
// texture and image references. The last byte's low bit picks Veltor::VavEvorovaClassic (no key
// textures) over Veltor::VavEvorova. The instance is then saved both ways.
#include "fuzz/fuzz_host.h"
#include "hostapi/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool classic = size > 0 && (data[size - 1] & 1);
    fuzzing::loadIntoFreshInstance(HOST_CLASS_SHADER_HANDLER, classic ? "Veltor::VavEvorovaClassic" : "Veltor::VavEvorova",
                                   data, size);
    return 0;
}
