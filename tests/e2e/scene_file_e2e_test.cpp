// Scene files with the real module: the bundled demo scene loads, frames the Wuson mesh on the
// ground and survives `vhost scene` twice byte for byte; VozuZivuzu and ZazoDezive settings
// written in a scene file reach the servers and come back; bad scene files fail with one line.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/host.h"
#include "tests/e2e/run_vhost.h"
#include "host/scene/scene_file.h"

namespace {

const std::string kDemo = std::string(VELTOR_SOURCE_DIR) + "/examples/demo.json";

std::string readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string folder(const std::string &name)
{
    const std::string path = testing::TempDir() + "scene_e2e_" + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

TEST(SceneFileE2E, DemoSceneFramesWusonStandingOnTheGround)
{
    vhost::Host host;
    vhost::SceneLoadOptions options;
    options.modulePath = VELTOR_MODULE_EN;
    std::string error;
    ASSERT_TRUE(vhost::loadSceneFile(host, kDemo, options, error)) << error;
    const vhost::Scene &scene = host.scene();
    const vhost::CameraItem *camera = scene.activeCamera();
    ASSERT_NE(camera, nullptr);
    const vhost::ObjectItem *wuson = nullptr;
    for (const auto &item : scene.items())
        if (item->name == "Wuson")
            wuson = static_cast<const vhost::ObjectItem *>(item.get());
    ASSERT_NE(wuson, nullptr);
    EXPECT_EQ(wuson->mesh.polygons.size(), 3732u);
    EXPECT_EQ(host.shadersOf(*wuson->surfaces.at(0)).size(), 1u);

    // Every point in front of the camera and inside the frame; the lowest one on the ground.
    const double aspect = camera->frameWidth * camera->pixelAspect / camera->frameHeight;
    double lowest = 1e9, widest = 0.0;
    for (const auto &p : wuson->mesh.points) {
        const vhost::Vec3 world = scene.worldPoint(wuson, {p[0], p[1], p[2]}, scene.time);
        lowest = std::min(lowest, world.y);
        const vhost::Vec3 seen = scene.localPoint(camera, world, scene.time);
        ASSERT_GT(seen.z, 0.0);
        const double x = seen.x / seen.z * camera->zoomFactor, y = seen.y / seen.z * camera->zoomFactor;
        EXPECT_LT(std::abs(x), 0.9 * aspect);
        EXPECT_LT(std::abs(y), 0.9);
        widest = std::max(widest, std::abs(x));
    }
    EXPECT_NEAR(lowest, 0.0, 0.01);
    EXPECT_GT(widest, 0.3 * aspect);  // framed, not a speck
}

TEST(SceneFileE2E, DemoSceneSurvivesVhostSceneTwiceByteForByte)
{
    const std::string dir = folder("demo");
    const std::string module = std::string(" --module ") + VELTOR_MODULE_EN;
    const VhostRun first = runVhost("scene " + kDemo + " -o " + dir + "/once.json" + module);
    ASSERT_EQ(first.status, 0) << first.output;
    const VhostRun second = runVhost("scene " + dir + "/once.json -o " + dir + "/twice.json" + module);
    ASSERT_EQ(second.status, 0) << second.output;
    const std::string once = readFile(dir + "/once.json");
    EXPECT_EQ(readFile(dir + "/twice.json"), once);
    EXPECT_NE(once.find("\"server\": \"Veltor::VavEvorova\""), std::string::npos);
    EXPECT_NE(once.find("\"data\": ["), std::string::npos);  // the shaders saved their settings
}

TEST(SceneFileE2E, ServerSettingsInTheFileReachTheServersAndComeBack)
{
    const std::string dir = folder("settings");
    std::string error, saved;
    {
        // Settings as the servers write them, with the shader's GroupID changed by hand.
        vhost::Host host;
        vhost::SceneLoadOptions options;
        options.modulePath = VELTOR_MODULE_EN;
        ASSERT_TRUE(vhost::loadSceneFile(host, kDemo, options, error)) << error;
        host.addImageFilter(*host.modules().front(), "Veltor::ZazoDezive");
        ASSERT_TRUE(vhost::sceneFileText(host, dir, saved, error)) << error;
    }
    // The cel shader's header: format word, group, tagging.
    const std::string groupDefault = "\"{ Header 'HEAD'\",\n                \"  I4 0\",\n                \"  I4 0\"";
    const size_t at = saved.find(groupDefault);
    ASSERT_NE(at, std::string::npos) << saved.substr(0, 4000);
    saved.replace(at, groupDefault.size(),
                  "\"{ Header 'HEAD'\",\n                \"  I4 0\",\n                \"  I4 7\"");
    ASSERT_NE(saved.find("\"server\": \"Veltor::ZazoDezive\""), std::string::npos);

    vhost::Host host;
    vhost::SceneLoadOptions options;
    options.modulePath = VELTOR_MODULE_EN;
    ASSERT_TRUE(vhost::loadSceneText(host, saved, VELTOR_SOURCE_DIR "/examples", "edited", options, error)) << error;
    // The module holds the edited GroupID for the first surface (the ground's).
    const auto column = host.surfaceColumn("GroupID");
    ASSERT_FALSE(column.empty());
    ASSERT_TRUE(column[0].value.has_value());
    EXPECT_EQ(vhost::sceneEditorValueText(*column[0].value), "7");
    std::string again;
    ASSERT_TRUE(vhost::sceneFileText(host, dir, again, error)) << error;
    EXPECT_EQ(again, saved);
}

TEST(SceneFileE2E, BadSceneFilesFailWithOneLineAndStatusOne)
{
    const std::string dir = folder("bad");
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"surfaces\": [{\"name\": \"A\", "
         "\"shaders\": [{\"server\": \"Veltor::Nope\"}]}]}]}",
         "objects[0].surfaces[0].shaders[0].server: unknown server \"Veltor::Nope\""},
        {"{\"imageFilters\": [{\"server\": \"Veltor::ZazoDezive\", \"data\": [\"{ Broken\"]}]}",
         "imageFilters[0].data: line 1: "},
        {"{\"objects\": [", "bad.json: line 1, column 14: "},
        // Two captures would write over each other's sub-pixels in the one set of buffers.
        {"{\"pixelFilters\": [{\"server\": \"Veltor::DARizorav\"}, {\"server\": \"Veltor::DARizorav\"}]}",
         "pixelFilters[1].server: creating PixelFilterHandler \"Veltor::DARizorav\" failed: a scene takes one "
         "Veltor::DARizorav"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(dir + "/bad.json") << c.text;
        const VhostRun outcome =
            runVhost("scene " + dir + "/bad.json -o " + dir + "/out.json --module " + VELTOR_MODULE_EN);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find('\n'), outcome.output.size() - 1) << outcome.output;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.json"));
    }
}

// Settings the outline filter cannot read keep its defaults, as stored scenes rely on, and the
// user is told on stderr what was ignored and why.
TEST(SceneFileE2E, OutlineSettingsItCannotReadAreIgnoredWithAWarning)
{
    const std::string dir = folder("unread");
    const struct {
        const char *name, *data, *message;
    } cases[] = {
        {"mistyped", "[\"{ Header1 'HDE1'\", \"  I4 200 2\", \"}\"]", "do not begin with a \"Header1\" block"},
        {"empty", "[]", "do not begin with a \"Header1\" block"},
        {"newer", "[\"{ Header1 'HED1'\", \"  I4 999 2\", \"}\"]", "settings version 999 cannot be read"},
    };
    const std::string module = std::string(" --module ") + VELTOR_MODULE_EN;
    const std::string plainScene = dir + "/plain.json";
    std::ofstream(plainScene) << "{\"imageFilters\": [{\"server\": \"Veltor::ZazoDezive\"}]}";
    ASSERT_EQ(runVhost("scene " + plainScene + " -o " + dir + "/plain_out.json" + module).status, 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scene = dir + "/" + c.name + ".json";
        std::ofstream(scene) << "{\"imageFilters\": [{\"server\": \"Veltor::ZazoDezive\", \"data\": " << c.data << "}]}";
        const std::string command = std::string(VHOST_EXE) + " scene " + scene + " -o " + dir + "/out.json" + module +
                                    " 2>" + dir + "/stderr.txt";
        ASSERT_EQ(std::system(command.c_str()), 0);
        const std::string errors = readFile(dir + "/stderr.txt");
        EXPECT_NE(errors.find(std::string("warning: Veltor::ZazoDezive: ")), std::string::npos) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_NE(errors.find("one default outline layer"), std::string::npos) << errors;
        // The filter went on with its defaults: the same scene as one without data.
        EXPECT_EQ(readFile(dir + "/out.json"), readFile(dir + "/plain_out.json"));
    }
    // A readable stream says nothing.
    const std::string command = std::string(VHOST_EXE) + " scene " + dir + "/plain_out.json -o " + dir + "/again.json" +
                                module + " 2>" + dir + "/stderr.txt";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readFile(dir + "/stderr.txt"), "");
}

}  // namespace
