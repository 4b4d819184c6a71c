// Feeds the outline filter's reader of the old settings layout (version 120): the input follows
// a "Header1" block announcing that version, in the input's encoding, and goes to a fresh
// Veltor::ZazoDezive instance's load; the instance is then saved.
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "hostapi/module.h"
#include "zazodezive/io.h"

namespace {

std::vector<uint8_t> withOldHeader(const uint8_t* data, size_t size) {
    std::vector<uint8_t> stream;
    if (fuzzing::looksLikeText(data, size)) {
        const std::string header = "{ Header1 'HED1'\n  I4 " + std::to_string(TT_SAVE_VERSION_OLD) + " 0\n}\n";
        stream.assign(header.begin(), header.end());
    } else {
        stream = {'H', 'E', 'D', '1', 0, 0, 0, 8, 0, 0, 0, TT_SAVE_VERSION_OLD, 0, 0, 0, 0};
    }
    stream.insert(stream.end(), data, data + size);
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> stream = withOldHeader(data, size);
    fuzzing::loadIntoFreshInstance(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive", stream.data(), stream.size());
    return 0;
}
