// Every bundled example renders through the vhost command line with the real module, and its
// servers load and save the settings the file holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/scene/image_codec.h"
#include "tests/e2e/example_scenes.h"
#include "tests/e2e/run_vhost.h"

namespace {

TEST(Examples, EveryExampleRendersAndRoundTrips)
{
    const std::string out = testing::TempDir() + "vhost_examples";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(VELTOR_SOURCE_DIR "/examples")) {
        if (entry.path().extension() != ".json")
            continue;
        ++count;
        const std::string name = entry.path().stem().string();
        SCOPED_TRACE(name);
        const std::string module = std::string(" --module ") + VELTOR_MODULE_EN;
        // Run from the output folder: files a filter writes by relative name (Targa maps) land there.
        const VhostRun render = runVhostIn(
            out, "render " + entry.path().string() + " -o " + out + "/" + name + ".png --threads 2" + module);
        ASSERT_EQ(render.status, 0) << render.output;
        EXPECT_EQ(render.output.find("warning"), std::string::npos) << render.output;
        // A scene of several frames writes NAME_0001.png, ... from its first frame to its last.
        const examples::Json json = examples::readScene(entry.path().string());
        const int first = json["frames"]["start"], last = json["frames"]["end"];
        for (int frame : {first, last}) {
            char suffix[16];
            snprintf(suffix, sizeof(suffix), "_%04d", frame);
            const std::string file = out + "/" + name + (first == last ? "" : suffix) + ".png";
            vhost::DecodedImage image;
            std::string error;
            ASSERT_TRUE(vhost::readImageFile(file, image, error)) << error;
            EXPECT_EQ(image.width, json["cameras"][0]["width"].get<int>()) << file;
        }
        const VhostRun scene = runVhost("scene " + entry.path().string() + " -o " + out + "/" + name + ".json" + module);
        EXPECT_EQ(scene.status, 0) << scene.output;
    }
    EXPECT_GE(count, 10);
}

}  // namespace

namespace {

TEST(Examples, TexturesAndPaintGiveTheSameImageOnOneAndFourThreads)
{
    const std::string out = testing::TempDir() + "vhost_examples_threads";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const std::string scene = VELTOR_SOURCE_DIR "/examples/cel_tone_paint.json";
    const std::string module = std::string(" --module ") + VELTOR_MODULE_EN;
    for (const char *threads : {"1", "4"}) {
        const VhostRun run = runVhost("render " + scene + " -o " + out + "/t" + threads + ".png --threads " + threads + module);
        ASSERT_EQ(run.status, 0) << run.output;
    }
    vhost::DecodedImage one, four;
    std::string error;
    ASSERT_TRUE(vhost::readImageFile(out + "/t1.png", one, error)) << error;
    ASSERT_TRUE(vhost::readImageFile(out + "/t4.png", four, error)) << error;
    EXPECT_TRUE(one.pixels == four.pixels);
}

}  // namespace
