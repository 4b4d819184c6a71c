// The frame's buffers: the depth buffer against analytic depths along the camera's forward
// axis, extra buffers computed only when a filter asks for them, and the same image and
// buffers from 1 and 4 threads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "host/host.h"
#include "tests/host/render_test_module.h"
#include "tests/host/render_test_util.h"

namespace {

using namespace rendertest;

struct DepthCase {
    const char* name;
    std::function<void(vhost::Scene&)> setUp;
    // Expected depth at a pixel's centre ray, or a negative value for a miss.
    std::function<double(const vhost::Scene&, const vhost::CameraItem&, int x, int y)> depth;
};

const double kGrey[3] = {0.5, 0.5, 0.5};

const DepthCase kDepthCases[] = {
    {"wall facing the camera",  // depth is the same everywhere, not the distance along the ray
     [](vhost::Scene& scene) {
         // The wall is far larger than the view, so every pixel hits it.
         vhost::ObjectItem& wall = addFloor(scene, "Wall", 1000.0, kGrey);
         wall.motion.position = {0.0, 0.0, 10.0};
         // The rotation turns the floor's +y normal to face the camera at the origin.
         wall.motion.rotation = {0.0, -90.0 * kDegree, 0.0};  // +y turned to -z
         addCamera(scene, {0.0, 0.0, 0.0}, 33, 25);
     },
     [](const vhost::Scene&, const vhost::CameraItem&, int, int) { return 10.0; }},
    {"ground seen by a tilted, turned camera with wide pixels",
     [](vhost::Scene& scene) {
         addFloor(scene, "Ground", 1e4, kGrey);
         // The camera is raised, shifted, turned and tilted, so forward is not along any world
         // axis.
         vhost::CameraItem& camera = addCamera(scene, {1.0, 3.0, -2.0}, 40, 30, 25.0 * kDegree, 12.0 * kDegree);
         // Wide pixels and zoom change the pinhole rays, which the expected depths must follow.
         camera.pixelAspect = 1.3;
         camera.zoomFactor = 2.0;
     },
     [](const vhost::Scene& scene, const vhost::CameraItem& camera, int x, int y) {
         const PinholeRay ray = pinholeRay(scene, camera, x + 0.5, y + 0.5);
         // A ray that is level or rising never reaches the ground at y = 0, so it counts as a
         // miss.
         if (ray.direction.y > -1e-3) return -1.0;
         // The ray meets y = 0 at t = -origin.y / direction.y; for example, origin.y = 3 and
         // direction.y = -0.5 give t = 6.
         const vhost::Vec3 hit = ray.origin + ray.direction * (-ray.origin.y / ray.direction.y);
         if (std::fabs(hit.x) > 4e3 || std::fabs(hit.z) > 4e3) return -2.0;  // near the far edge: skip
         const vhost::Vec3 forward = vhost::axesFromRotation(camera.motion.rotation).forward;
         // The expected depth is the hit's offset from the camera projected onto the forward axis.
         return vhost::dot(hit - ray.origin, forward);
     }},
};

class DepthBuffer : public ::testing::TestWithParam<DepthCase> {};

TEST_P(DepthBuffer, MatchesTheAnalyticDepthAlongTheForwardAxis) {
    vhost::Host host;
    vhost::Scene scene = emptyScene();
    GetParam().setUp(scene);
    host.setScene(std::move(scene));
    vhost::RenderOptions options;
    // Only the depth buffer is requested.
    options.extraBuffers = 1u << HOST_BUF_DEPTH;
    const Capture capture = renderCapture(host, options);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;
    const FrameCopy& frame = capture.frames[0];
    const vhost::CameraItem& camera = *host.scene().activeCamera();
    int misses = 0, hits = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const double expected = GetParam().depth(host.scene(), camera, x, y);
            const float depth = frame.buffer(HOST_BUF_DEPTH, x, y);
            // This check must come before the negative test, or skipped pixels would be counted as
            // misses.
            if (expected == -2.0) continue;
            if (expected < 0.0) {
                // A miss must read exactly kNoDepth.
                EXPECT_EQ(depth, vhost::kNoDepth) << x << "," << y;
                ++misses;
            } else {  // float geometry
                // The tolerance is relative: at a depth of 10 it allows 0.001.
                EXPECT_NEAR(depth, expected, expected * 1e-4) << x << "," << y;
                ++hits;
            }
        }
    // Requiring over 100 hits keeps a case from passing because every pixel was skipped.
    EXPECT_GT(hits, 100);
    if (std::string(GetParam().name).find("tilted") != std::string::npos) {
        // Only the tilted case sees sky above the horizon, so only it must have misses.
        EXPECT_GT(misses, 10);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DepthBuffer, ::testing::ValuesIn(kDepthCases),
                         [](const ::testing::TestParamInfo<DepthCase>& info) { return std::to_string(info.index); });

// A filter-free scene renders no extra buffer; each filter's flags add exactly their buffers,
// and an image filter gets rows only for what it asked.
TEST(RenderBuffers, ExtraBuffersAreComputedOnlyWhenAFilterAsks) {
    // The hooks set below go through rendermodule::hooks(), not through this host, so they are
    // reset first.
    rendermodule::reset();
    vhost::Host host;
    vhost::Scene scene = emptyScene();
    addFloor(scene, "Floor", 100.0, kGrey);
    addTopCamera(scene, 5.0, 8, 6);
    host.setScene(std::move(scene));
    const Capture plain = renderCapture(host);
    ASSERT_TRUE(plain.report.ok) << plain.report.error;
    // With no filter attached, no extra buffer is computed at all.
    EXPECT_EQ(plain.report.extraBuffers, 0u);
    EXPECT_TRUE(plain.frames[0].buffers.empty());

    vhost::Module& module = host.addLinkedModule(rendermodule::descriptor(), "render");
    host.addPixelFilter(module, rendermodule::kPixel);
    host.addImageFilter(module, rendermodule::kImage);
    // The HOST_PFF_EVERYPIXEL flag goes in with the diffuse bit but must not show up in the buffer
    // mask.
    rendermodule::hooks().pixelFlags = (1u << HOST_BUF_DIFFUSE) | HOST_PFF_EVERYPIXEL;
    rendermodule::hooks().imageFlags = (1u << HOST_BUF_DEPTH) | (1u << HOST_BUF_SHADING);
    std::vector<int> rowsGiven;
    rendermodule::hooks().image = [&rowsGiven](int, const HostFilterAccess& access) {
        // This probes the first 40 buffer types and records those that return a row 0.
        for (int type = 0; type < 40; ++type)
            if (access.getLine(type, 0)) rowsGiven.push_back(type);
        // Row index height is one past the last row, so it must return null.
        EXPECT_EQ(access.getLine(HOST_BUF_RED, access.height), nullptr);
    };
    const Capture asked = renderCapture(host);
    ASSERT_TRUE(asked.report.ok) << asked.report.error;
    // The mask is the union of the two filters' buffer bits.
    const unsigned int expectedMask = (1u << HOST_BUF_DIFFUSE) | (1u << HOST_BUF_DEPTH) | (1u << HOST_BUF_SHADING);
    EXPECT_EQ(asked.report.extraBuffers, expectedMask);
    std::vector<int> kept;
    for (const auto& entry : asked.frames[0].buffers) kept.push_back(entry.first);
    EXPECT_EQ(kept, (std::vector<int>{HOST_BUF_DIFFUSE, HOST_BUF_SHADING, HOST_BUF_DEPTH}));
    // The image filter sees its own buffers and the colour, not the pixel filter's diffuse.
    EXPECT_EQ(rowsGiven, (std::vector<int>{HOST_BUF_SHADING, HOST_BUF_DEPTH, HOST_BUF_RED, HOST_BUF_GREEN,
                                           HOST_BUF_BLUE, HOST_BUF_ALPHA}));
    // The camera sits 5 above the floor, so the centre pixel (4,3) of the 8×6 frame reads a depth
    // of about 5.
    EXPECT_NEAR(asked.frames[0].buffer(HOST_BUF_DEPTH, 4, 3), 5.0, 0.05);
    EXPECT_FLOAT_EQ(asked.frames[0].buffer(HOST_BUF_DIFFUSE, 4, 3), 1.0f);
}

// A scene that exercises every path: adaptive antialiasing, radiosity, shadows, reflection,
// refraction, a shader that traces, pixel and image filters.
void buildBusyScene(vhost::Host& host) {
    vhost::Scene scene = emptyScene();
    // Each pixel takes 2 to 5 samples, and more are added while samples differ by more than the
    // threshold.
    scene.render.minSamples = 2;
    scene.render.maxSamples = 5;
    scene.render.adaptiveThreshold = 0.02;
    scene.render.renderOptions = HOST_ROPT_SHADOWTRACE | HOST_ROPT_REFLECTTRACE | HOST_ROPT_REFRACTTRACE |
                                 HOST_ROPT_RADIOSITY | HOST_ROPT_CAUSTICS;
    scene.render.radiosityRays = 4;
    scene.render.backdropColor = {0.2, 0.3, 0.5};
    scene.ambientIntensity = 0.1;
    const double red[3] = {0.9, 0.2, 0.2}, blue[3] = {0.2, 0.3, 0.9};
    // The first surface of the floor is made 30% reflective.
    addFloor(scene, "Floor", 20.0, kGrey, 4).surfaces[0]->reflection = 0.3;
    vhost::Surface& ball = addSphere(scene, "Ball", {-0.8, 1.0, 0.0}, 1.0, red, 24, 12);
    ball.specular = 0.6;
    vhost::Surface& glass = addSphere(scene, "Glass", {1.2, 0.8, -0.5}, 0.8, blue, 24, 12);
    glass.transparency = 0.7;
    glass.refractionIndex = 1.4;
    addCamera(scene, {0.0, 2.0, -6.0}, 48, 36, 0.0, 15.0 * kDegree);
    addDistantLight(scene, "Sun", 30.0 * kDegree, 45.0 * kDegree);
    scene.addLight("Bulb", HOST_LIGHT_POINT).motion.position = {-3.0, 3.0, -2.0};
    host.setScene(std::move(scene));
    vhost::Module& module = host.addLinkedModule(rendermodule::descriptor(), "render");
    // The shader is attached to the scene's second surface.
    host.attachShader(module, rendermodule::kShader, *host.scene().surfaces()[1]);
    host.addPixelFilter(module, rendermodule::kPixel);
    host.addImageFilter(module, rendermodule::kImage);
    rendermodule::hooks().shade = [](int, HostShaderAccess& access) {
        const double up[3] = {0.0, 1.0, 0.0};
        double seen[3];
        // When the upward trace returns a negative value, the surface gains 0.1 luminosity, so the
        // result depends on the traced geometry.
        if (access.rayTrace(access.wPos, up, seen) < 0.0) access.luminous += 0.1;
    };
    rendermodule::hooks().pixelFlags = 1u << HOST_BUF_DEPTH;
    rendermodule::hooks().pixel = [](int, const HostPixelAccess& access) {
        float rgb[3];
        access.getValues(HOST_BUF_RED, 3, rgb);
        // This blends red with the fractional part of sx, so the image depends on the exact
        // sub-pixel sample positions.
        rgb[0] = rgb[0] * 0.9f + static_cast<float>(access.sx - std::floor(access.sx)) * 0.1f;
        access.setValues(HOST_BUF_RED, 1, rgb);
    };
    // The image filter asks for other buffers than the pixel filter, so both kinds of request are
    // exercised.
    rendermodule::hooks().imageFlags = (1u << HOST_BUF_SHADOW) | (1u << HOST_BUF_SPECSHADE);
}

TEST(RenderBuffers, OneAndFourThreadsGiveTheSameImageAndBuffers) {
    rendermodule::reset();
    vhost::Host host;
    buildBusyScene(host);
    vhost::RenderOptions one, four;
    one.threads = 1;
    four.threads = 4;
    const Capture single = renderCapture(host, one);
    // The same host and scene are rendered twice; only the thread count differs.
    const Capture parallel = renderCapture(host, four);
    ASSERT_TRUE(single.report.ok) << single.report.error;
    ASSERT_TRUE(parallel.report.ok) << parallel.report.error;
    const FrameCopy& a = single.frames[0];
    const FrameCopy& b = parallel.frames[0];
    ASSERT_EQ(a.rgba.size(), b.rgba.size());
    // The images are compared bit for bit, not within a tolerance.
    EXPECT_EQ(std::memcmp(a.rgba.data(), b.rgba.data(), a.rgba.size() * sizeof(float)), 0);
    EXPECT_EQ(a.buffers, b.buffers);
    // Adaptive sampling must also run the same number of passes.
    EXPECT_EQ(a.passes, b.passes);
    EXPECT_GT(a.passes, 2);  // adaptive passes ran
    // The image is not trivially uniform.
    float low = 1e9f, high = -1e9f;
    // The loop steps by 4 over RGBA and reads only the red channel.
    for (size_t at = 0; at < a.rgba.size(); at += 4) {
        low = std::min(low, a.rgba[at]);
        high = std::max(high, a.rgba[at]);
    }
    // A spread of red above 0.3 keeps a flat image from making the comparisons pass trivially.
    EXPECT_GT(high - low, 0.3f);
}

}  // namespace
