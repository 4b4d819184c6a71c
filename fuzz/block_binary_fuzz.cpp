// Feeds the binary block stream reader (exported settings files, presets): a scripted consumer
// reads values and enters and leaves blocks over the stream (see block_walker.h).
#include <vector>

#include "fuzz/block_walker.h"
#include "host/scene/block_io_binary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* script = nullptr;
    size_t scriptSize = 0;
    const size_t streamSize = fuzzing::splitScript(data, size, script, scriptSize);
    vhost::BinaryBlockReader reader(std::vector<uint8_t>(data, data + streamSize));
    fuzzing::walkBlocks(reader.state(), script, scriptSize);
    return 0;
}
