// The per-frame timing line and the --stats JSON: every stage in the line, the file's figures
// and its frame sum, and a path that cannot be written.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/render/render_stats.h"
#include "host/scene/scene_json.h"

namespace {

vhost::FrameStats sampleStats(HostFrame frame, bool captured) {
    vhost::FrameStats stats;
    stats.frame = frame;
    stats.times.setup = 0.01;
    stats.times.passes = 0.2;
    stats.times.pixelFilters = 0.3;
    stats.times.pixelFilterRays = 1234;
    stats.times.imageFilters = 0.04;
    stats.output = 0.005;
    stats.passes = 4;
    stats.samples = 1000;
    if (captured) stats.capture = vhost::CaptureFigures{4, 1234, 10, 20, 30};
    return stats;
}

// The line gives the total first and then each stage to three decimals. The pixel filter ray count
// follows in parentheses.
TEST(RenderStats, TheLineNamesEveryStageAndTheirSum) {
    EXPECT_EQ(vhost::frameTimingLine(sampleStats(7, false)),
              "frame 7: 0.555 s: setup 0.010 s, passes 0.200 s, pixel filters 0.300 s (1234 rays), image filters "
              "0.040 s, output 0.005 s");
}

TEST(RenderStats, TheFileHoldsEveryFrameAndTheCaptureWhereThereWasOne) {
    const std::string path = testing::TempDir() + "render_stats.json";
    std::string error;
    ASSERT_TRUE(vhost::writeRenderStats(path, "scene.json", 2, {sampleStats(1, true), sampleStats(2, false)}, error))
        << error;
    const vhost::Json json = vhost::Json::parse(std::ifstream(path));
    EXPECT_EQ(json.at("scene"), "scene.json");
    EXPECT_EQ(json.at("threads"), 2);
    // The file's seconds is the sum over all frames: two frames of 0.555 s each give 1.11 s.
    EXPECT_NEAR(json.at("seconds").get<double>(), 2 * 0.555, 1e-12);
    ASSERT_EQ(json.at("frames").size(), 2u);
    const vhost::Json& first = json.at("frames")[0];
    EXPECT_EQ(first.at("frame"), 1);
    EXPECT_NEAR(first.at("pixelFilters").get<double>(), 0.3, 1e-12);
    EXPECT_EQ(first.at("pixelFilterRays"), 1234);
    EXPECT_EQ(first.at("passCount"), 4);
    EXPECT_EQ(first.at("capture").at("pixelsFull"), 30);
    // Frame 2 was built without capture, so its entry must leave out the key entirely rather than
    // write an empty one.
    EXPECT_FALSE(json.at("frames")[1].contains("capture"));
    std::remove(path.c_str());

    // With an empty frame list and a folder that does not exist, writing fails. The error text
    // must start with the path.
    EXPECT_FALSE(vhost::writeRenderStats("/no/such/folder/stats.json", "scene.json", 1, {}, error));
    EXPECT_NE(error.find("/no/such/folder/stats.json: cannot write"), std::string::npos) << error;
}

}  // namespace
