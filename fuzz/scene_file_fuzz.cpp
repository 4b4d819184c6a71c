// Feeds the scene file reader: JSON text to scene records and plug-in instances (the module is
// linked in, so entries with "data" reach the instances' loads), without rendering. Relative
// mesh and image paths are taken from the examples folder, as the example scenes expect. A
// refused scene must leave an error naming the file.
#include <string>

#include "fuzz/fuzz_host.h"
#include "host/scene/scene_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vhost::Host& host = fuzzing::host();
    fuzzing::module();
    std::string error;
    vhost::SceneLoadOptions options;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (!vhost::loadSceneText(host, text, VELTOR_FUZZ_SCENE_DIR, "fuzz.json", options, error)) {
        if (error.rfind("fuzz.json", 0) != 0) fuzzing::fail("a scene error that does not name the file: " + error);
        return 0;
    }
    // What was read is written again, as `vhost scene` does.
    std::string written;
    if (!vhost::sceneFileText(host, VELTOR_FUZZ_SCENE_DIR, written, error))
        fuzzing::fail("a scene that loaded cannot be written: " + error);
    return 0;
}
