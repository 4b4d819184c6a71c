// Filters and the render life cycle: a pixel filter per pixel and pass at sub-pixel positions
// with read / write access to the sample, adaptive passes only where neighbours differ, an
// image filter that writes the output and one whose monitor aborts, and init / newTime /
// cleanup around the frames with render memory gone afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "host/host.h"
#include "tests/host/render_test_module.h"
#include "tests/host/render_test_util.h"
#include "tests/host/test_module.h"

namespace {

using namespace rendertest;

// Grey floor colour shared by the tests. Its value only matters where a test reads the red channel
// back, as the image filter test does with 0.5.
const double kGrey[3] = {0.5, 0.5, 0.5};

// The pixel a filter's sample belongs to: pixel centres lie on whole numbers.
int pixelOf(double position) { return static_cast<int>(std::floor(position + 0.5)); }

// Each test gets its own Host. SetUp resets the render test module before the body runs, so hooks
// installed later in a test are the ones that are live during its render.
class FilterTest : public ::testing::Test {
protected:
    void SetUp() override { rendermodule::reset(); }
    // Links the render test module under the name "render" on each call, so a test calls it once.
    // DisabledFiltersDoNotRun reaches the same module again through host.modules().back() rather
    // than linking a second time.
    vhost::Module& module() { return host.addLinkedModule(rendermodule::descriptor(), "render"); }
    vhost::Host host;
};

// A 6 x 4 frame with exactly 4 passes. Every one of the 24 pixels must get one filter call per
// pass, at the same offsets in the same order. Its stored value must be the average of what the
// filter wrote.
TEST_F(FilterTest, APixelFilterRunsPerPixelAndPassAtTheSameSubPixelOffsetsAndWritesTheSample) {
    vhost::Scene scene = emptyScene();
    // Equal minimum and maximum fix the pass count at 4, so no pixel gets adaptive extra passes.
    scene.render.minSamples = scene.render.maxSamples = 4;
    addFloor(scene, "Floor", 100.0, kGrey);
    addTopCamera(scene, 5.0, 6, 4);
    host.setScene(std::move(scene));
    host.addPixelFilter(module(), rendermodule::kPixel);
    std::mutex mutex;
    std::map<std::pair<int, int>, std::vector<std::pair<double, double>>> offsets;
    std::map<std::pair<int, int>, std::vector<float>> seenRed;
    // Up to 3 render threads call this hook, so the shared maps are only touched under the mutex.
    // The sample reads and writes go through this call's own access object and happen before the
    // lock.
    rendermodule::hooks().pixel = [&](int, const HostPixelAccess& access) {
        // pixelOf rounds to the nearest centre: sx = 2.25 gives floor(2.75) = 2 with offset 0.25,
        // while sx = 2.5 already belongs to pixel 3 with offset -0.5. That is why offsets must lie
        // in [-0.5, 0.5).
        const int x = pixelOf(access.sx), y = pixelOf(access.sy);
        float red = 0.0f;
        // Red is read before the write below, so seenRed records the shaded value and not the
        // filter's own output from an earlier pass.
        access.getValues(HOST_BUF_RED, 1, &red);
        // Replace the sample by its own sub-pixel position.
        const float written[4] = {static_cast<float>(access.sx - x), static_cast<float>(access.sy - y), 0.25f, 1.0f};
        // The four values from HOST_BUF_RED onward land in the pixel's channels 0 to 3, which the
        // checks on pixel[0], pixel[1] and pixel[2] below depend on.
        access.setValues(HOST_BUF_RED, 4, written);
        std::lock_guard<std::mutex> lock(mutex);
        offsets[{x, y}].push_back({access.sx - x, access.sy - y});
        seenRed[{x, y}].push_back(red);
    };
    vhost::RenderOptions options;
    options.threads = 3;
    const Capture capture = renderCapture(host, options);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;

    // One key per pixel: exactly 24 keys shows every pixel was filtered and no sample rounded into
    // a pixel outside the frame.
    ASSERT_EQ(offsets.size(), 24u);
    // The sequence of the lowest key, pixel (0, 0), becomes the reference pattern that every other
    // pixel must reproduce.
    const std::vector<std::pair<double, double>>& pattern = offsets.begin()->second;
    ASSERT_EQ(pattern.size(), 4u);
    EXPECT_EQ(pattern[0], std::make_pair(0.0, 0.0));  // the first pass samples the centre
    const std::set<std::pair<double, double>> distinct(pattern.begin(), pattern.end());
    // Four distinct offsets means no pass samples a position another pass already used.
    EXPECT_EQ(distinct.size(), 4u);
    double meanX = 0.0, meanY = 0.0;
    for (const auto& offset : pattern) {
        EXPECT_GE(offset.first, -0.5);
        EXPECT_LT(offset.first, 0.5);
        EXPECT_GE(offset.second, -0.5);
        EXPECT_LT(offset.second, 0.5);
        // Dividing each offset by the pass count yields the mean the pixel should hold if it
        // averages its four samples. For example, x offsets 0, 0.25, -0.25 and 0.125 give 0.03125.
        meanX += offset.first / 4.0;
        meanY += offset.second / 4.0;
    }
    const FrameCopy& frame = capture.frames[0];
    for (const auto& entry : offsets) {
        // Same count and the same offset at each pass index for every pixel: the pattern depends
        // neither on the pixel nor on the thread that rendered it.
        ASSERT_EQ(entry.second.size(), pattern.size());
        for (size_t pass = 0; pass < pattern.size(); ++pass) {
            EXPECT_NEAR(entry.second[pass].first, pattern[pass].first, 1e-12);
            EXPECT_NEAR(entry.second[pass].second, pattern[pass].second, 1e-12);
        }
        // The filter read the lit floor (0.5 grey x diffuse 1, no light: 0) and its writes are
        // what the pixel averages.
        for (float red : seenRed[entry.first]) EXPECT_EQ(red, 0.0f);
        const float* pixel = frame.pixel(entry.first.first, entry.first.second);
        // Red received the x offset at every pass, so its final value is the mean of those
        // offsets. Green likewise holds the mean of the y offsets.
        EXPECT_NEAR(pixel[0], meanX, 1e-6);
        EXPECT_NEAR(pixel[1], meanY, 1e-6);
        // Blue was written as 0.25 at every pass, so its average is exactly 0.25.
        EXPECT_FLOAT_EQ(pixel[2], 0.25f);
    }
}

// 9 x 7 = 63 spots per pass and 2 passes. The shader counts spots and each filter call records the
// count it saw. A filter running while a pass was still shading would record a value below that
// pass's total.
TEST_F(FilterTest, PixelFiltersRunOnlyAfterEveryPixelOfThePassIsShaded) {
    vhost::Scene scene = emptyScene();
    scene.render.minSamples = scene.render.maxSamples = 2;
    addFloor(scene, "Floor", 100.0, kGrey);
    addTopCamera(scene, 5.0, 9, 7);
    host.setScene(std::move(scene));
    vhost::Module& linked = module();
    // The floor's surface is the only surface in the scene, so surfaces()[0] is the one the
    // counting shader is attached to.
    host.attachShader(linked, rendermodule::kShader, *host.scene().surfaces()[0]);
    host.addPixelFilter(linked, rendermodule::kPixel);
    // Atomic because shading runs on several threads and the pixel hook reads the count under a
    // mutex the shader never takes.
    std::atomic<int> shaded{0};
    std::mutex mutex;
    std::vector<int> shadedWhenFiltered;
    rendermodule::hooks().shade = [&](int, HostShaderAccess&) { ++shaded; };
    rendermodule::hooks().pixel = [&](int, const HostPixelAccess&) {
        std::lock_guard<std::mutex> lock(mutex);
        shadedWhenFiltered.push_back(shaded.load());
    };
    vhost::RenderOptions options;
    options.threads = 3;
    const Capture capture = renderCapture(host, options);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;
    // One filter call per pixel per pass: 2 x 63 = 126.
    ASSERT_EQ(shadedWhenFiltered.size(), 2u * 9 * 7);
    // The first 63 filter calls all see the 63 spots of pass 0; the next 63 see both passes.
    for (size_t call = 0; call < shadedWhenFiltered.size(); ++call)
        EXPECT_EQ(shadedWhenFiltered[call], call < 63 ? 63 : 126) << call;
}

TEST_F(FilterTest, AdaptivePassesSampleOnlyWhereNeighboursDiffer) {
    vhost::Scene scene = emptyScene();
    scene.render.minSamples = 1;
    scene.render.maxSamples = 4;
    scene.render.adaptiveThreshold = 0.1;
    vhost::ObjectItem& floor = addFloor(scene, "Floor", 100.0, kGrey);
    // Shifting the 100-wide floor by 50 puts one of its edges through the middle of the view. The
    // pixels on one side see the floor and the others see the backdrop.
    floor.motion.position = {50.0, 0.0, 0.0};  // covers the right half of the frame only
    // Luminosity gives the floor a value without any light, so floor and backdrop pixels differ by
    // far more than the 0.1 threshold.
    floor.surfaces[0]->luminosity = 1.0;
    addTopCamera(scene, 5.0, 16, 8);
    host.setScene(std::move(scene));
    host.addPixelFilter(module(), rendermodule::kPixel);
    std::mutex mutex;
    std::map<std::pair<int, int>, int> calls;
    rendermodule::hooks().pixel = [&](int, const HostPixelAccess& access) {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls[{pixelOf(access.sx), pixelOf(access.sy)}];
    };
    const Capture capture = renderCapture(host);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;
    // The frame reports the maximum of 4 passes because edge pixels needed them, even though most
    // pixels stopped after one.
    EXPECT_EQ(capture.frames[0].passes, 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // Only these two columns have a neighbour across the floor's edge. Every other pixel
            // matches its neighbours and takes just the single minimum pass.
            const bool atEdge = x == 7 || x == 8;  // the floor's edge runs between columns 7 and 8
            const std::pair<int, int> pixel(x, y);
            // Using operator[] inserts 0 for a pixel that was never filtered, so a missed pixel
            // fails with 0 instead of being skipped.
            EXPECT_EQ(calls[pixel], atEdge ? 4 : 1) << x << "," << y;
        }
}

TEST_F(FilterTest, AnImageFilterWritesTheOutputFromTheFinishedFrame) {
    vhost::Scene scene = emptyScene();
    vhost::ObjectItem& floor = addFloor(scene, "Floor", 100.0, kGrey);
    floor.surfaces[0]->luminosity = 1.0;
    addTopCamera(scene, 5.0, 5, 3);
    // Rendering only frame 4 lets the hook's frame number and start time be checked against a
    // known value.
    scene.render.frameStart = 4;
    scene.render.frameEnd = 4;
    host.setScene(std::move(scene));
    host.addImageFilter(module(), rendermodule::kImage);
    // Seen copies what the hook observed so it can be checked after the render. The -1 defaults
    // make the checks fail if the hook never ran.
    struct Seen {
        int width = 0, height = 0, frame = 0;
        double start = -1.0;
        float red = -1.0f;
        bool monitor = false;
    } seen;
    rendermodule::hooks().image = [&seen](int, const HostFilterAccess& access) {
        // getLine(HOST_BUF_RED, 1)[2] is the red of pixel (2, 1), read before the setRGB below
        // overwrites that same pixel.
        seen = {access.width, access.height, access.frame, access.start, access.getLine(HOST_BUF_RED, 1)[2],
                access.monitor != nullptr};
        // The inverted red is 1 - 0.5 = 0.5, so red keeps its value and only blue (0 to 1) and
        // green (0) show the write.
        const float inverted[3] = {1.0f - seen.red, 0.0f, 1.0f};
        access.setRGB(2, 1, inverted);
        access.setAlpha(0, 0, 0.5f);
        access.setRGB(99, 99, inverted);  // outside the frame: ignored
    };
    const Capture capture = renderCapture(host);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;
    EXPECT_EQ(seen.width, 5);
    EXPECT_EQ(seen.height, 3);
    EXPECT_EQ(seen.frame, 4);
    // The start time is the frame number over 30: frame 4 starts at 0.1333.
    EXPECT_DOUBLE_EQ(seen.start, 4.0 / 30.0);
    // The luminous grey floor gives red 0.5 x luminosity 1 = 0.5.
    EXPECT_FLOAT_EQ(seen.red, 0.5f);
    EXPECT_TRUE(seen.monitor);
    const FrameCopy& frame = capture.frames[0];
    EXPECT_FLOAT_EQ(frame.pixel(2, 1)[0], 0.5f);
    // Blue 1.0 at (2, 1) shows the filter's setRGB reached the output.
    EXPECT_FLOAT_EQ(frame.pixel(2, 1)[2], 1.0f);
    // The alpha of (0, 0) was 1 from the floor; 0.5 comes only from setAlpha.
    EXPECT_FLOAT_EQ(frame.pixel(0, 0)[3], 0.5f);
    EXPECT_FLOAT_EQ(frame.pixel(1, 1)[0], 0.5f);  // untouched
}

TEST_F(FilterTest, AnAbortFromTheMonitorStopsTheRenderAndIsReported) {
    vhost::Scene scene = emptyScene();
    addFloor(scene, "Floor", 100.0, kGrey);
    addTopCamera(scene, 5.0, 4, 4);
    // Several frames are requested. A total of exactly 3 steps together with no captured frames
    // shows the abort ended the render during the first filter run.
    scene.render.frameEnd = 3;
    host.setScene(std::move(scene));
    host.addImageFilter(module(), rendermodule::kImage);
    int stepsMade = 0;
    rendermodule::hooks().image = [&stepsMade](int, const HostFilterAccess& access) {
        // The monitor is used in order: init with the number of steps (one per row), step after
        // each row, then done. A true result from step asks the filter to stop.
        access.monitor->init(access.monitor->data, static_cast<unsigned>(access.height));
        for (int y = 0; y < access.height; ++y) {
            ++stepsMade;
            // The counter is incremented before step, so with step returning true on the third
            // call the loop leaves with stepsMade = 3, one row short of the height of 4.
            if (access.monitor->step(access.monitor->data, 1)) break;
        }
        access.monitor->done(access.monitor->data);
    };
    vhost::RenderOptions options;
    // The host's monitor answers the third step with a request to abort.
    options.abortFilterAfterSteps = 3;
    const Capture capture = renderCapture(host, options);
    EXPECT_FALSE(capture.report.ok);
    EXPECT_TRUE(capture.report.aborted);
    EXPECT_NE(capture.report.error.find("aborted"), std::string::npos) << capture.report.error;
    EXPECT_EQ(stepsMade, 3);
    // The aborted frame is not captured.
    EXPECT_TRUE(capture.frames.empty());
}

TEST_F(FilterTest, TheRenderInitsEveryInstanceCallsNewTimePerFrameAndEndsRenderMemory) {
    // The test module keeps a global record of calls, reset here so only this test's calls are in
    // it.
    testmodule::reset();
    vhost::Scene scene = emptyScene();
    addFloor(scene, "Floor", 100.0, kGrey);
    addTopCamera(scene, 5.0, 4, 4);
    scene.render.frameStart = 2;
    scene.render.frameEnd = 3;
    host.setScene(std::move(scene));
    // The recorder supplies both a shader and an image filter, so their life-cycle calls
    // interleave in one record in the order of attachment.
    vhost::Module& recorder = host.addLinkedModule(testmodule::descriptor(), "test");
    host.attachShader(recorder, testmodule::kShader, *host.scene().surfaces()[0]);
    host.addImageFilter(recorder, testmodule::kImage);
    // Calls recorded by linking and attaching come before this count and are left out of the
    // comparison.
    const size_t before = testmodule::record().calls.size();
    const Capture capture = renderCapture(host);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;
    // Frames 2 and 3 inclusive make 2 frames.
    EXPECT_EQ(capture.report.framesRendered, 2);
    ASSERT_EQ(capture.frames.size(), 2u);
    EXPECT_EQ(capture.frames[1].frame, 3);
    const std::vector<std::string> calls(testmodule::record().calls.begin() + static_cast<long>(before),
                                         testmodule::record().calls.end());
    // Every instance gets init before any frame, then newTime per frame in attachment order with
    // the frame and its start at frame / 30 (2 / 30 = 0.0667), then cleanup after the last frame.
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "init Test::Shader 1", "init Test::Image 1", "newTime Test::Shader 2 0.0667",
                         "newTime Test::Image 2 0.0667", "newTime Test::Shader 3 0.1000", "newTime Test::Image 3 0.1000",
                         "cleanup Test::Shader", "cleanup Test::Image"}));
    EXPECT_TRUE(testmodule::record().memorySeenAtNewTime);
    // Whatever render memory existed during the frames is gone once the render has finished.
    EXPECT_EQ(host.renderMemory().blockCount(), 0);
}

TEST_F(FilterTest, DisabledFiltersDoNotRun) {
    vhost::Scene scene = emptyScene();
    addFloor(scene, "Floor", 100.0, kGrey);
    addTopCamera(scene, 5.0, 4, 4);
    host.setScene(std::move(scene));
    // The third argument false adds the filter disabled.
    host.addPixelFilter(module(), rendermodule::kPixel, false);
    host.addImageFilter(*host.modules().back(), rendermodule::kImage, false);
    int ran = 0;
    rendermodule::hooks().pixel = [&ran](int, const HostPixelAccess&) { ++ran; };
    rendermodule::hooks().image = [&ran](int, const HostFilterAccess&) { ++ran; };
    const Capture capture = renderCapture(host);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;
    // ran counts calls to both hooks, so 0 means neither the pixel nor the image filter ran.
    EXPECT_EQ(ran, 0);
}

}  // namespace

namespace {

TEST_F(FilterTest, ALimitedRegionRendersAndFiltersOnlyItsPixels) {
    vhost::Scene scene = emptyScene();
    addFloor(scene, "Floor", 100.0, kGrey).surfaces[0]->luminosity = 1.0;
    vhost::CameraItem& camera = addTopCamera(scene, 5.0, 8, 6);
    camera.limitedRegion = true;
    // Judging by the checks below, the region covers columns 2 to 4 and rows 1 to 2 inclusive: 3 x
    // 2 = 6 pixels.
    camera.region = {2, 1, 4, 2};
    host.setScene(std::move(scene));
    host.addPixelFilter(module(), rendermodule::kPixel);
    std::mutex mutex;
    std::set<std::pair<int, int>> filtered;
    rendermodule::hooks().pixel = [&](int, const HostPixelAccess& access) {
        std::lock_guard<std::mutex> lock(mutex);
        filtered.insert({pixelOf(access.sx), pixelOf(access.sy)});
    };
    const Capture capture = renderCapture(host);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;
    const FrameCopy& frame = capture.frames[0];
    // The frame keeps the camera's full width; only the pixels inside the region are rendered.
    ASSERT_EQ(frame.width, 8);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool inside = x >= 2 && x <= 4 && y >= 1 && y <= 2;
            // Alpha 1 inside comes from the luminous floor. Alpha 0 outside shows those pixels
            // were never rendered.
            EXPECT_EQ(frame.pixel(x, y)[3], inside ? 1.0f : 0.0f) << x << "," << y;
            // The set holds each pixel once whatever the pass count, so 1 means filtered and 0
            // means never filtered.
            EXPECT_EQ(filtered.count({x, y}), inside ? 1u : 0u) << x << "," << y;
        }
}

}  // namespace
