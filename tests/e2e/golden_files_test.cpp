// Golden files with the real module: every scene file under tests/data/golden loads and saves
// again to the same bytes (the plug-in instances' text block streams included), and every
// outline-filter settings file (.TT2) there imports into a filter and exports to the same bytes.
// The files were written by earlier builds, so a change in how any stored value is written or
// read shows up here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/scene/filter_settings_file.h"
#include "host/host.h"
#include "host/scene/scene_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kGolden = std::string(VELTOR_SOURCE_DIR) + "/tests/data/golden";

std::vector<std::string> goldenFiles(const std::string &extension)
{
    std::vector<std::string> paths;
    for (const fs::directory_entry &entry : fs::directory_iterator(kGolden))
        if (entry.path().extension() == extension)
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::string readText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Image references store the image's file as an absolute path: the golden files hold
// @GOLDEN_DIR@ where this checkout's golden folder stands (the images are found by name).
std::string withPlaceholder(std::string text)
{
    const std::string folder = fs::absolute(kGolden).lexically_normal().string();
    for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
        text.replace(at, folder.size(), "@GOLDEN_DIR@");
    return text;
}

bool loadScene(vhost::Host &host, const std::string &path)
{
    vhost::SceneLoadOptions options;
    options.modulePath = VELTOR_MODULE_EN;
    std::string error;
    const bool loaded = vhost::loadSceneFile(host, path, options, error);
    EXPECT_TRUE(loaded) << error;
    return loaded;
}

TEST(GoldenFiles, SceneFilesSaveAgainToTheSameBytes)
{
    const std::vector<std::string> scenes = goldenFiles(".json");
    ASSERT_GE(scenes.size(), 4u);
    for (const std::string &path : scenes) {
        SCOPED_TRACE(path);
        vhost::Host host;
        if (!loadScene(host, path))
            continue;
        std::string text, error;
        ASSERT_TRUE(vhost::sceneFileText(host, kGolden, text, error)) << error;
        EXPECT_EQ(withPlaceholder(text), readText(path));
    }
}

TEST(GoldenFiles, SettingsFilesImportAndExportToTheSameBytes)
{
    const std::vector<std::string> settings = goldenFiles(".TT2");
    ASSERT_GE(settings.size(), 4u);
    // The scene lies in the golden folder, so image names relative to the content folder find
    // the image beside it.
    vhost::Host host;
    ASSERT_TRUE(loadScene(host, kGolden + "/outline_layers.json"));
    const std::vector<const vhost::ServerInstance *> filters = host.instancesOf(vhost::HandlerKind::ImageFilter);
    ASSERT_EQ(filters.size(), 2u);
    for (const std::string &path : settings) {
        SCOPED_TRACE(path);
        Bytes bytes, again;
        std::string error;
        ASSERT_TRUE(vhost::readSettingsFile(path, bytes, error)) << error;
        ASSERT_TRUE(vhost::checkSettingsStream(bytes, error)) << error;
        ASSERT_TRUE(vhost::importFilterSettings(*filters[1], bytes, error)) << error;
        ASSERT_TRUE(vhost::exportFilterSettings(*filters[1], again, error)) << error;
        EXPECT_TRUE(again == bytes) << "exported " << again.size() << " bytes, the file holds " << bytes.size();
    }
    EXPECT_TRUE(host.messages().hostNotices().empty()) << "every image a settings file names was found";
}

}  // namespace
