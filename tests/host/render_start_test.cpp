// The render-start sequence over a linked-in module: the order of init, newTime and cleanup
// calls, the time handed over, the context of shader instances, render memory discarded at the
// end, and an init failure that stops the render and cleans up only what was initialised.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/scene/demo_scene.h"
#include "host/host.h"
#include "tests/host/test_module.h"

namespace {

// Keeps only calls recorded after index first, so calls made while the instances were being added
// are left out.
std::vector<std::string> callsAfter(size_t first) {
    const auto& calls = testmodule::record().calls;
    return std::vector<std::string>(calls.begin() + static_cast<long>(first), calls.end());
}

TEST(RenderStart, InitsAllThenNewTimePerFrameThenCleansUpAndDiscardsMemory) {
    testmodule::reset();
    vhost::Host host;
    host.setScene(vhost::makeDemoScene());
    // At 25 frames per second, frame 2 falls at 2 / 25 = 0.08 and frame 3 at 0.12, the times in
    // the expected calls.
    host.scene().render.framesPerSecond = 25.0;
    vhost::Module& module = host.addLinkedModule(testmodule::descriptor(), "test");
    vhost::Surface& ball = *host.scene().surfaces()[1];
    const vhost::ServerInstance& image = host.addImageFilter(module, testmodule::kImage);
    const vhost::ServerInstance& shader = host.attachShader(module, testmodule::kShader, ball);
    // A shader's context is the surface it is attached to; an image filter has none.
    EXPECT_EQ(shader.context(), &ball);
    EXPECT_EQ(image.context(), nullptr);
    EXPECT_STREQ(shader.describe(), testmodule::kShader);
    ASSERT_EQ(host.scene().imageFilters.size(), 1u);
    EXPECT_EQ(host.scene().imageFilters[0].name, testmodule::kImage);

    const size_t before = testmodule::record().calls.size();
    // The arguments 2 and 3 are the first and last frame: every instance is initialised in list
    // order, then each frame calls newTime on each instance in list order, then each is cleaned
    // up.
    const vhost::RenderStartReport report = host.runRenderStart({&image, &shader}, 2, 3);
    EXPECT_TRUE(report.initialised);
    EXPECT_EQ(report.framesRun, 2);
    EXPECT_TRUE(report.problems.empty());
    const std::vector<std::string> expected = {
        "init Test::Image 1",          "init Test::Shader 1",         "newTime Test::Image 2 0.0800",
        "newTime Test::Shader 2 0.0800", "newTime Test::Image 3 0.1200", "newTime Test::Shader 3 0.1200",
        "cleanup Test::Image",         "cleanup Test::Shader",
    };
    EXPECT_EQ(callsAfter(before), expected);
    // The module saw the memory it made at init while handling newTime.
    EXPECT_TRUE(testmodule::record().memorySeenAtNewTime);  // made at init, alive through the frames
    EXPECT_EQ(host.renderMemory().blockCount(), 0);          // gone after the render
    EXPECT_EQ(host.scene().frame, 3);
    EXPECT_DOUBLE_EQ(host.scene().time, 0.12);
}

TEST(RenderStart, AnInitErrorStopsTheRenderAndCleansUpOnlyWhatWasInitialised) {
    testmodule::reset();
    // The module's init fails for the pixel filter, the second instance in the list.
    testmodule::record().initError = "Pixel filter cannot start";
    vhost::Host host;
    vhost::Module& module = host.addLinkedModule(testmodule::descriptor(), "test");
    const vhost::ServerInstance& image = host.addImageFilter(module, testmodule::kImage);
    const vhost::ServerInstance& pixel = host.addPixelFilter(module, testmodule::kPixel);
    const vhost::ServerInstance& second = host.addImageFilter(module, testmodule::kImage);
    const size_t before = testmodule::record().calls.size();
    const vhost::RenderStartReport report = host.runRenderStart({&image, &pixel, &second}, 1, 5);
    EXPECT_FALSE(report.initialised);
    EXPECT_EQ(report.framesRun, 0);
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_EQ(report.problems[0].server, testmodule::kPixel);
    EXPECT_EQ(report.problems[0].phase, "init");
    EXPECT_EQ(report.problems[0].message, "Pixel filter cannot start");
    // The first image filter is initialised and cleaned up, the failing pixel filter gets no
    // cleanup, and the second image filter is never initialised.
    EXPECT_EQ(callsAfter(before),
              (std::vector<std::string>{"init Test::Image 1", "init Test::Pixel 1", "cleanup Test::Image"}));
    EXPECT_EQ(host.renderMemory().blockCount(), 0);
}

TEST(RenderStart, DestroyingAnInstanceCallsTheModule) {
    testmodule::reset();
    vhost::Host host;
    vhost::Module& module = host.addLinkedModule(testmodule::descriptor(), "test");
    const vhost::ServerInstance& pixel = host.addPixelFilter(module, testmodule::kPixel);
    host.destroyInstance(pixel);
    EXPECT_TRUE(host.instances().empty());
    // Destroying the instance removes it from the host and ends with a destroy call naming its
    // server.
    EXPECT_EQ(testmodule::record().calls.back(), std::string("destroy ") + testmodule::kPixel);
}

}  // namespace
