// The shared host of the fuzz targets and the load / save helpers every instance target uses.
#include "fuzz/fuzz_host.h"

#include <cstdio>
#include <cstdlib>

#include "host/scene/scene_file.h"
#include "hostapi/handler.h"

// The module's descriptor, linked into the fuzz binary, which SharedHost registers with
// addLinkedModule instead of loading a library.
extern "C" HostModuleDescriptor _mod_descrip;

namespace fuzzing {

namespace {

// One object with one surface and no plug-ins; instances are made per input.
const char* const kScene = R"({"format": "vhost-scene", "version": 1,
  "cameras": [{"name": "Camera", "width": 16, "height": 12}],
  "lights": [{"name": "Key", "type": "distant"}],
  "objects": [{"name": "Card", "geometry": {"points": [[-1, -1, 2], [1, -1, 2], [1, 1, 2], [-1, 1, 2]],
                                            "polygons": [{"vertices": [3, 2, 1, 0], "surface": "Main"}]},
               "vertexMaps": [{"name": "UV", "type": "uv", "values": [[0, 0], [1, 0], [1, 1], [0, 1]]},
                              {"name": "Gap", "type": "weight", "values": [0, 0.5, 1, 0.25]}]}]})";

// Holds the host with the module registered and the loaded scene. The constructor links the module
// first, then loads kScene, then takes its surface, and aborts if the scene does not load.
struct SharedHost {
    vhost::Host host;
    const vhost::Module* module = nullptr;
    vhost::Surface* surface = nullptr;

    SharedHost() {
        module = &host.addLinkedModule(&_mod_descrip, "veltor");
        std::string error;
        if (!vhost::loadSceneText(host, kScene, "/nonexistent-fuzz-dir", "fuzz-scene", {}, error))
            fail("the fuzz scene does not load: " + error);
        // kScene has one polygon, on surface "Main", so index 0 is that surface.
        surface = host.scene().surfaces().at(0);
    }
};

SharedHost& shared() {
    // The function-local static builds the host on the first call only, from whichever target asks
    // first.
    static SharedHost* kept = new SharedHost();  // never destroyed: the module outlives every input
    return *kept;
}

}  // namespace

vhost::Host& host() { return shared().host; }
const vhost::Module& module() { return *shared().module; }
vhost::Surface& surface() { return *shared().surface; }

// Aborting makes the fuzzer record the input as a crash, with the message on stderr.
void fail(const std::string& message) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", message.c_str());
    std::abort();
}

// Only the first byte decides; an empty input is not text, so it goes to the binary reader as an
// empty stream.
bool looksLikeText(const uint8_t* data, size_t size) {
    if (size == 0) return false;
    switch (data[0]) {
        case '{': case '#': case ' ': case '\t': case '\r': case '\n': return true;
        default: return false;
    }
}

InputStream::InputStream(const uint8_t* data, size_t size) {
    if (looksLikeText(data, size)) {
        std::string error;
        text_ = vhost::TextBlockReader::parse(std::string(reinterpret_cast<const char*>(data), size), error);
        // The refusal is remembered so that isText still reports text when no reader exists.
        textRefused_ = text_ == nullptr;
        if (!text_ && error.empty()) fail("the text reader refused a stream without saying why");
    } else {
        binary_ = std::make_unique<vhost::BinaryBlockReader>(std::vector<uint8_t>(data, data + size));
    }
}

// Null only when the text reader refused; a binary stream is always given a reader.
const HostLoadState* InputStream::state() const {
    if (text_) return &text_->state();
    if (binary_) return &binary_->state();
    return nullptr;
}

void saveBothWays(const vhost::ServerInstance& instance) {
    // Instances that cannot save are skipped without checks.
    if (!instance.canSave()) return;
    vhost::BinaryBlockWriter binary;
    instance.save(binary.state());
    if (binary.depth() != 0) fail(instance.serverName() + " left a block open in the binary save");
    vhost::TextBlockWriter text;
    instance.save(text.state());
    if (text.depth() != 0) fail(instance.serverName() + " left a block open in the text save");
    // What was saved reads back through the other encoding's parser.
    std::string error;
    // Only the text save is reparsed; the binary bytes are not read back here.
    if (!vhost::TextBlockReader::parse(text.text(), error))
        fail(instance.serverName() + " saved text the reader refuses: " + error);
}

void loadIntoFreshInstance(const std::string& className, const std::string& serverName, const uint8_t* data,
                           size_t size) {
    InputStream stream(data, size);
    // A refused text creates no instance.
    if (!stream.state()) return;
    vhost::Host& shared = host();
    // Only shader handlers take the surface as context; every other class gets null.
    void* context = className == HOST_CLASS_SHADER_HANDLER ? static_cast<void*>(&surface()) : nullptr;
    vhost::ServerInstance& instance = shared.createInstance(module(), className, serverName, context);
    instance.load(*stream.state());
    saveBothWays(instance);
    // What an instance saves, a fresh one loads to the same settings: saved again, the bytes match.
    vhost::BinaryBlockWriter first;
    instance.save(first.state());
    // The first goes before the fresh one comes: a scene takes one sub-pixel capture at a time.
    shared.destroyInstance(instance);
    vhost::ServerInstance& copy = shared.createInstance(module(), className, serverName, context);
    vhost::BinaryBlockReader reader(first.bytes());
    copy.load(reader.state());
    vhost::BinaryBlockWriter second;
    copy.save(second.state());
    if (second.bytes() != first.bytes()) {
        // Finds the first differing byte. If first has 40 bytes and second 38, sharing those 38,
        // at ends at 38.
        size_t at = 0;
        while (at < first.bytes().size() && at < second.bytes().size() && first.bytes()[at] == second.bytes()[at]) ++at;
        fail(serverName + " does not load its own save to the same settings: the saves differ at byte " +
             std::to_string(at) + " of " + std::to_string(first.bytes().size()));
    }
    // The copy goes too, and images loaded by references are removed, so the next input starts
    // from an empty image list.
    shared.destroyInstance(copy);
    forgetLoadedImages();
}

void forgetLoadedImages() {
    vhost::Scene& scene = host().scene();
    while (!scene.images().empty()) scene.removeImage(scene.images().back().get());
    // Messages the load logged are dropped as well, so they do not build up across inputs.
    host().messages().clear();
}

}  // namespace fuzzing
