// Feeds the text block stream reader (the encoding of instance data inside scene files): the
// parser, then a scripted consumer that reads values and enters and leaves blocks (see
// block_walker.h). A refused text must say why.
#include <string>

#include "fuzz/block_walker.h"
#include "fuzz/fuzz_host.h"
#include "host/scene/block_io_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t* script = nullptr;
    size_t scriptSize = 0;
    const size_t streamSize = fuzzing::splitScript(data, size, script, scriptSize);
    std::string error;
    auto reader = vhost::TextBlockReader::parse(std::string(reinterpret_cast<const char*>(data), streamSize), error);
    if (!reader) {
        if (error.empty()) fuzzing::fail("the text reader refused a stream without saying why");
        return 0;
    }
    fuzzing::walkBlocks(reader->state(), script, scriptSize);
    return 0;
}
