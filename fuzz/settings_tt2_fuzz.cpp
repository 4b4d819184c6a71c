// Feeds .TT2 import (vhost import-settings): the stream check, then the all-or-nothing load into
// a fresh Veltor::ZazoDezive filter. A refused import must leave the filter's settings as they
// were, and an accepted one must export a stream that passes the same check.
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/scene/filter_settings_file.h"
#include "hostapi/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vhost::Host& host = fuzzing::host();
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    vhost::ServerInstance& filter =
        host.createInstance(fuzzing::module(), HOST_CLASS_IMAGEFILTER_HANDLER, vhost::kSettingsFileServer, nullptr);
    std::vector<uint8_t> before, after;
    if (!vhost::exportFilterSettings(filter, before, error)) fuzzing::fail("a fresh filter does not export: " + error);
    const bool imported = vhost::importFilterSettings(filter, bytes, error);
    if (!imported && error.empty()) fuzzing::fail("a refused import without a reason");
    if (!vhost::exportFilterSettings(filter, after, error)) fuzzing::fail("the filter does not export: " + error);
    if (!imported && after != before) fuzzing::fail("a refused import changed the filter's settings");
    if (imported && !vhost::checkSettingsStream(after, error))
        fuzzing::fail("settings imported from a file export as a stream the import refuses: " + error);
    fuzzing::saveBothWays(filter);
    host.destroyInstance(filter);
    return 0;
}
