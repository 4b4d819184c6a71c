// Writes the seed corpora of the fuzz targets into a folder (tests/data/fuzz): every plug-in
// instance of the given scene files, and a fresh instance of every server, saved in the binary
// and the text block encodings, filed under the targets that read them.
//   fuzz_seeds OUT_DIR SCENE.json...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_host.h"
#include "host/scene/block_io_binary.h"
#include "host/scene/block_io_text.h"
#include "host/scene/scene_file.h"
#include "hostapi/module.h"

namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The targets that read a server's saved settings.
std::vector<std::string> targetsOf(const std::string& server) {
    if (server == "Veltor::ZazoDezive") return {"load_zazodezive", "zazodezive_old"};
    if (server == "Veltor::VozuZivuzu") return {"load_vozuzivuzu", "load_piercing"};
    if (server == "Veltor::DARizorav") return {"load_darizorav"};
    if (server == "Veltor::VavEvorova" || server == "Veltor::VavEvorovaClassic")
        return {"load_vavevorova", "load_piercing"};
    return {};
}

// A binary stream without its leading "Header1" block: the body the old-layout target puts
// behind a header of its own.
std::string withoutHeader(const std::string& bytes) {
    if (bytes.size() < 8 || bytes.compare(0, 4, "HED1") != 0) return bytes;
    const size_t length = (uint32_t(uint8_t(bytes[4])) << 24) | (uint32_t(uint8_t(bytes[5])) << 16) |
                          (uint32_t(uint8_t(bytes[6])) << 8) | uint32_t(uint8_t(bytes[7]));
    return 8 + length <= bytes.size() ? bytes.substr(8 + length) : bytes;
}

void saveInstance(const fs::path& out, const vhost::ServerInstance& instance, const std::string& stem) {
    vhost::BinaryBlockWriter binary;
    instance.save(binary.state());
    const std::string bytes(binary.bytes().begin(), binary.bytes().end());
    vhost::TextBlockWriter text;
    instance.save(text.state());
    for (const std::string& target : targetsOf(instance.serverName())) {
        // The cel shader target picks the classic server by the last byte's low bit.
        const bool classic = instance.serverName() == "Veltor::VavEvorovaClassic";
        std::string binaryBytes = target == "zazodezive_old" ? withoutHeader(bytes) : bytes;
        std::string textBytes = text.text();
        if (target == "load_vavevorova" && classic) {
            binaryBytes.push_back('\x01');
            textBytes += "#\x01";
        }
        writeFile(out / target / (stem + ".bin"), binaryBytes);
        writeFile(out / target / (stem + ".txt"), textBytes);
    }
    if (instance.serverName() == "Veltor::ZazoDezive") writeFile(out / "settings_tt2" / (stem + ".TT2"), bytes);
    // The stream targets take a script length from the last byte: 0 walks the whole stream.
    writeFile(out / "block_binary" / (stem + ".bin"), bytes + '\0');
    writeFile(out / "block_text" / (stem + ".txt"), text.text() + '\0');
}

std::string stemOf(const std::string& scene, size_t index, const std::string& server) {
    std::string name = server.substr(server.rfind(':') + 1);
    return scene + "_" + std::to_string(index) + "_" + name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR SCENE.json...\n");
        return 2;
    }
    const fs::path out = argv[1];
    vhost::Host& host = fuzzing::host();
    const vhost::Module& module = fuzzing::module();
    // Fresh instances: every server's defaults.
    const std::pair<const char*, const char*> servers[] = {
        {HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive"}, {HOST_CLASS_SHADER_HANDLER, "Veltor::VozuZivuzu"},
        {HOST_CLASS_PIXELFILTER_HANDLER, "Veltor::DARizorav"},  {HOST_CLASS_SHADER_HANDLER, "Veltor::VavEvorova"},
        {HOST_CLASS_SHADER_HANDLER, "Veltor::VavEvorovaClassic"}};
    for (const auto& [className, server] : servers) {
        const bool shader = std::string(className) == HOST_CLASS_SHADER_HANDLER;
        vhost::ServerInstance& instance =
            host.createInstance(module, className, server, shader ? &fuzzing::surface() : nullptr);
        saveInstance(out, instance, stemOf("fresh", 0, server));
        host.destroyInstance(instance);
    }
    for (int at = 2; at < argc; ++at) {
        const fs::path scene = argv[at];
        std::string error;
        if (!vhost::loadSceneFile(host, scene.string(), {}, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        size_t index = 0;
        for (const auto& instance : host.instances())
            saveInstance(out, *instance, stemOf(scene.stem().string(), index++, instance->serverName()));
        std::ifstream file(scene, std::ios::binary);
        writeFile(out / "scene_file" / scene.filename(), std::string(std::istreambuf_iterator<char>(file), {}));
    }
    std::printf("seeds written to %s\n", out.string().c_str());
    return 0;
}
