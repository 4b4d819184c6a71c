// The preset commands with the real module: a cel shader stored as a preset lands on the shelf
// with its description and thumbnail and is listed; applied with every part to another surface's
// shader it carries the stored keys and group over, applied with the group part only it leaves
// the keys alone; unknown presets, surfaces and surfaces without a cel shader fail with one line
// and exit 1. The module works the shelf through its interface's command hook; while that hook
// does not answer, the test is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/run_vhost.h"

namespace {

using nlohmann::json;

const std::string kModule = std::string(" --module ") + VELTOR_MODULE_EN;

std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// "Skin" carries a cel shader with group 7 and two keys of its own, "Metal" one with defaults,
// "Plain" only the tagging shader.
std::string sceneText() {
    const json skinData = {"{ Header 'HEAD'", "  I4 0", "  I4 7", "  I4 1", "}",
                           "{ CelBase2 'CEL3'", "  I4 2",
                           "  FP 0", "  FP 0.3", "  FP 0.2", "  I4 0", "  FP 1", "  FP 0.5", "  FP 0.25", "  FP 1",
                           "  FP 0.5", "  FP 1", "  FP 0.9", "  I4 0", "  FP 1", "  FP 1", "  FP 1", "  FP 1", "}"};
    const json scene = {
        {"format", "vhost-scene"},
        {"version", 1},
        {"name", "Presets"},
        {"cameras", {{{"name", "Camera"}, {"position", {0, 1, -4}}, {"target", {0, 0, 0}}, {"width", 64}, {"height", 48}}}},
        {"lights", {{{"name", "Key"}, {"type", "distant"}, {"rotation", {30, 40, 0}}}}},
        {"objects",
         {{{"name", "Ball"},
           {"primitive", {{"type", "sphere"}, {"surface", "Skin"}}},
           {"surfaces", {{{"name", "Skin"}, {"shaders", {{{"server", "Veltor::VavEvorova"}, {"data", skinData}}}}}}}},
          {{"name", "Box"},
           {"primitive", {{"type", "box"}, {"surface", "Metal"}}},
           {"surfaces", {{{"name", "Metal"}, {"shaders", {{{"server", "Veltor::VavEvorova"}}}}}}}},
          {{"name", "Ground"},
           {"primitive", {{"type", "plane"}, {"surface", "Plain"}}},
           {"surfaces", {{{"name", "Plain"}, {"shaders", {{{"server", "Veltor::VozuZivuzu"}}}}}}}}}},
    };
    return scene.dump(2);
}

// The lines of one top-level block of a surface's first shader in a written scene.
std::vector<std::string> shaderBlock(const std::string& scenePath, const std::string& surface, const std::string& start) {
    const json scene = json::parse(readText(scenePath));
    for (const json& object : scene.at("objects"))
        for (const json& entry : object.at("surfaces"))
            if (entry.at("name") == surface) {
                std::vector<std::string> block;
                for (const json& line : entry.at("shaders").at(0).at("data")) {
                    const std::string text = line.get<std::string>();
                    if (block.empty() && text != start) continue;
                    block.push_back(text);
                    if (text == "}") return block;
                }
            }
    return {};
}

class PresetsCli : public testing::Test {
protected:
    void SetUp() override {
        // ctest runs tests side by side: each test works in a folder of its own.
        folder = testing::TempDir() + "presets_cli_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        scene = folder + "/scene.json";
        std::ofstream(scene) << sceneText();
        shelf = " --shelf " + folder + "/shelf";
    }

    std::string folder, scene, shelf;
};

TEST_F(PresetsCli, StoreListAndApplyACelShader) {
    const VhostRun servers = runVhost(std::string("servers ") + VELTOR_MODULE_EN);
    if (servers.output.find("Veltor::VavEvorova") == std::string::npos)
        GTEST_SKIP() << "the module has no Veltor::VavEvorova server yet";
    const VhostRun added =
        runVhost("presets add " + scene + " --surface Skin --name 'Warm skin' --comment 'two zones'" + shelf + kModule);
    if (added.output.find("takes no commands") != std::string::npos)
        GTEST_SKIP() << "waits for the cel shader's interface to answer AddPreset / LoadTarget / OpenShelf";
    ASSERT_EQ(added.status, 0) << added.output;

    // One client folder with the data, the description and the thumbnail.
    std::vector<std::filesystem::path> clients;
    for (const auto& entry : std::filesystem::directory_iterator(folder + "/shelf")) clients.push_back(entry.path());
    ASSERT_EQ(clients.size(), 1u);
    for (const char* extension : {".preset", ".json", ".png"})
        EXPECT_TRUE(std::filesystem::is_regular_file(clients[0] / (std::string("Warm skin") + extension))) << extension;
    const VhostRun listed = runVhost("presets list" + shelf);
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.output.find("Warm skin  two zones"), std::string::npos) << listed.output;

    // Every part: Metal's keys and group become Skin's.
    const std::string all = folder + "/all.json";
    const VhostRun applied =
        runVhost("presets apply " + scene + " --surface Metal --preset 'Warm skin' --mask 0x3FFF -o " + all + shelf + kModule);
    ASSERT_EQ(applied.status, 0) << applied.output;
    const std::vector<std::string> skinKeys = shaderBlock(all, "Skin", "{ CelBase2 'CEL3'");
    ASSERT_FALSE(skinKeys.empty());
    EXPECT_EQ(skinKeys[1], "  I4 2");
    EXPECT_EQ(shaderBlock(all, "Metal", "{ CelBase2 'CEL3'"), skinKeys);
    EXPECT_EQ(shaderBlock(all, "Metal", "{ Header 'HEAD'"), shaderBlock(all, "Skin", "{ Header 'HEAD'"));

    // Without --mask the whole preset is taken too.
    const std::string unmasked = folder + "/unmasked.json";
    ASSERT_EQ(runVhost("presets apply " + scene + " --surface Metal --preset 'Warm skin' -o " + unmasked + shelf + kModule)
                  .status,
              0);
    EXPECT_EQ(shaderBlock(unmasked, "Metal", "{ CelBase2 'CEL3'"), skinKeys);

    // The group part only: the group comes over, the keys stay the defaults.
    const std::string groupOnly = folder + "/group.json";
    ASSERT_EQ(runVhost("presets apply " + scene + " --surface Metal --preset 'Warm skin' --mask 1 -o " + groupOnly + shelf +
                       kModule).status,
              0);
    EXPECT_EQ(shaderBlock(groupOnly, "Metal", "{ Header 'HEAD'"), shaderBlock(all, "Skin", "{ Header 'HEAD'"));
    const std::vector<std::string> metalKeys = shaderBlock(groupOnly, "Metal", "{ CelBase2 'CEL3'");
    ASSERT_FALSE(metalKeys.empty());
    EXPECT_EQ(metalKeys[1], "  I4 4");
}

TEST_F(PresetsCli, BadRequestsFailWithOneLine) {
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"presets apply " + scene + " --surface Metal --preset Nope -o " + folder + "/x.json", "no preset \"Nope\""},
        {"presets add " + scene + " --surface Nowhere --name A", "the scene has no surface \"Nowhere\""},
        {"presets add " + scene + " --surface Plain --name A", "surface \"Plain\" has no Veltor::VavEvorova"},
    };
    for (const auto& c : cases) {
        const VhostRun run = runVhost(c.arguments + shelf + kModule);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/x.json"));
    EXPECT_EQ(runVhost("presets apply " + scene + " --surface Metal --preset A --mask 12z -o x.json").status, 2);
}

}  // namespace
