// The renderer works a row at a time: its camera rows must give exactly the camera's single rays,
// a row folded into the frame buffers must give exactly what folding its samples one by one
// gives, and the shading record, filled field by field instead of cleared, must start afresh at
// every spot.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "host/host.h"
#include "host/render/render_buffers.h"
#include "host/render/render_camera.h"
#include "host/render/render_sampling.h"
#include "tests/host/render_test_module.h"
#include "tests/host/render_test_util.h"

namespace {

using namespace rendertest;

// One parameter set: frame size, pixel aspect, zoom, the camera's rotation, the inclusive run of
// columns the rows cover, and the sampling pass whose sub-pixel offset moves every ray off the
// plain 0.5 start.
struct CameraCase {
    const char* name;
    int width, height;
    double pixelAspect, zoom;
    vhost::Vec3 rotation;  // heading, pitch, bank
    int firstColumn, lastColumn;
    int pass;  // its sub-pixel offset
};

// The cases run from a full 640-column row with no rotation, to a turned camera with non-square
// pixels and a run that starts and ends inside the frame, to a frame one column wide where first
// and last column coincide.
const CameraCase kCameraCases[] = {
    {"a 640 x 480 frame through pixel centres", 640, 480, 1.0, 3.2, {0.0, 0.0, 0.0}, 0, 639, 0},
    {"wide pixels, a turned camera, an odd run of columns", 33, 17, 1.3, 2.0, {0.4, -0.3, 0.2}, 5, 31, 3},
    {"a single column of a tall frame", 1, 9, 0.7, 0.5, {2.5, 1.1, -0.6}, 0, 0, 5},
};

class CameraRowsTest : public ::testing::TestWithParam<CameraCase> {};

// Directions are compared with ASSERT_EQ, not a tolerance, so the row path must reproduce
// rayDirection bit for bit; any change in the order of floating-point steps in CameraRows fails
// here.
TEST_P(CameraRowsTest, GiveExactlyTheCamerasRayOfEveryPixel) {
    const CameraCase& param = GetParam();
    vhost::Scene scene = emptyScene();
    vhost::CameraItem& item = addCamera(scene, {1.0, -2.0, 3.0}, param.width, param.height);
    item.motion.rotation = param.rotation;
    item.pixelAspect = param.pixelAspect;
    item.zoomFactor = param.zoom;
    vhost::CameraModel camera;
    ASSERT_TRUE(vhost::CameraModel::fromScene(scene, scene.time, camera));
    // The same offset pair feeds both the rows and the single-ray reference, so both aim at the
    // same sub-pixel point of each pixel.
    double offsetX = 0.5, offsetY = 0.5;
    vhost::passOffset(param.pass, offsetX, offsetY);

    // The x offset is fixed when the rows are built, while each row() call takes its own y offset.
    const vhost::CameraRows rows(camera, param.firstColumn, param.lastColumn, offsetX);
    // columns() counts both ends: first 5 and last 31 give 27.
    ASSERT_EQ(rows.columns(), param.lastColumn - param.firstColumn + 1);
    std::vector<vhost::Vec3> directions(static_cast<size_t>(rows.columns()));
    for (int y = 0; y < param.height; ++y) {
        rows.row(y, offsetY, directions.data());
        for (int column = 0; column < rows.columns(); ++column) {
            // Column indices are relative to firstColumn: column 0 of the second case is frame
            // column 5, aimed at x = 5 + offsetX.
            const vhost::Vec3 expected = camera.rayDirection(param.firstColumn + column + offsetX, y + offsetY);
            const vhost::Vec3& got = directions[static_cast<size_t>(column)];
            ASSERT_EQ(got.x, expected.x) << "column " << column << ", row " << y;
            ASSERT_EQ(got.y, expected.y) << "column " << column << ", row " << y;
            ASSERT_EQ(got.z, expected.z) << "column " << column << ", row " << y;
        }
    }
}

// Test names are built from the index because gtest accepts only letters, digits and underscores
// there, which the case descriptions do not keep to.
INSTANTIATE_TEST_SUITE_P(Cameras, CameraRowsTest, ::testing::ValuesIn(kCameraCases),
                         [](const ::testing::TestParamInfo<CameraCase>& info) { return "case" + std::to_string(info.index); });

// Values that differ from sample to sample and pass to pass, some of them negative.
float sampleValue(uint32_t& state) {
    // One linear congruential step; a fixed seed makes every run draw the same values, so a
    // failure repeats.
    state = state * 1664525u + 1013904223u;
    // The top 24 bits over 2^24 give [0, 1), scaled and shifted to [-1, 3).
    return static_cast<float>(state >> 8) / 16777216.0f * 4.0f - 1.0f;
}

TEST(FrameBuffersRows, FoldingARowGivesWhatFoldingItsSamplesOneByOneGives) {
    constexpr int kWidth = 7, kHeight = 3;
    // One bit per extra buffer type, so both frame buffers hold depth, diffuse and shadow besides
    // RGBA.
    const unsigned int extras = (1u << HOST_BUF_DEPTH) | (1u << HOST_BUF_DIFFUSE) | (1u << HOST_BUF_SHADOW);
    vhost::FrameBuffers byPixel(kWidth, kHeight, extras), byRow(kWidth, kHeight, extras);
    uint32_t state = 12345;
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = 0; y < kHeight; ++y) {
            // Pass 0 samples every pixel (no flags), later passes some of them.
            std::vector<char> taken(kWidth);
            // A pixel is skipped when x + y + pass is a multiple of 3: on pass 1, row 0, columns 2
            // and 5 are skipped, and the skipped set moves with each pass and row.
            for (int x = 0; x < kWidth; ++x) taken[x] = static_cast<char>((x + y + pass) % 3 != 0);
            std::vector<vhost::SampleValues> samples(kWidth);
            for (vhost::SampleValues& sample : samples) {
                for (float& value : sample.rgba) value = sampleValue(state);
                for (float& value : sample.extra) value = sampleValue(state);
            }
            for (int x = 0; x < kWidth; ++x)
                if (pass == 0 || taken[x]) byPixel.addSample(x, y, samples[x]);
            // The whole row goes in from column 0 with the flags; nullptr on pass 0 stands for
            // every pixel taken, matching the by-pixel loop above.
            byRow.addRow(0, y, kWidth, samples.data(), pass == 0 ? nullptr : taken.data());
        }
    }
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Equal sample counts show the flags skipped exactly the same pixels, before the
            // values are compared exactly.
            ASSERT_EQ(byRow.samples(x, y), byPixel.samples(x, y)) << x << "," << y;
            for (int type : {HOST_BUF_RED, HOST_BUF_GREEN, HOST_BUF_BLUE, HOST_BUF_ALPHA, HOST_BUF_DEPTH,
                             HOST_BUF_DIFFUSE, HOST_BUF_SHADOW})
                EXPECT_EQ(byRow.value(type, x, y), byPixel.value(type, x, y)) << "buffer " << type << " at " << x << "," << y;
        }
    // A run that starts inside the row touches nothing before it.
    vhost::FrameBuffers partial(kWidth, 1, 0);
    vhost::SampleValues one;
    one.rgba[0] = 0.25f;
    // A run of one sample starting at column 4.
    partial.addRow(4, 0, 1, &one, nullptr);
    EXPECT_EQ(partial.samples(3, 0), 0);
    EXPECT_EQ(partial.samples(4, 0), 1);
    // With a single sample the stored red value is exactly that sample.
    EXPECT_EQ(partial.value(HOST_BUF_RED, 4, 0), 0.25f);
}

TEST(ShadingRecordFill, EverySpotStartsAfreshWhateverTheShaderLeftInTheRecordBefore) {
    // Clears the test module's hooks and state so nothing from an earlier test leaks in.
    rendermodule::reset();
    vhost::Host host;
    vhost::Scene scene = emptyScene();
    vhost::ObjectItem& drum = scene.addObject("Drum");
    drum.mesh = vhost::makeCylinderMesh(1.0, 1.0, 8, "Drum");  // caps of 8 vertices, quads around
    // The pitch tilts the drum so that both the 8-vertex caps, reported as hit triangles, and the
    // side quads get shaded.
    drum.motion.rotation = {0.0, 0.6, 0.0};                     // caps and sides both in view
    scene.addSurface(drum, "Drum");
    addCamera(scene, {0.0, 0.0, -5.0}, 24, 24);
    host.setScene(std::move(scene));
    vhost::Module& module = host.addLinkedModule(rendermodule::descriptor(), "render");
    host.attachShader(module, rendermodule::kShader, *host.scene().surfaces()[0]);

    int triangles = 0, quads = 0, dirty = 0;
    rendermodule::hooks().shade = [&](int, HostShaderAccess& access) {
        (access.vertCount == 3 ? triangles : quads) += 1;
        float weights = 0.0f;
        for (int k = 0; k < access.vertCount; ++k) weights += access.weights[k];
        // Used weights must sum to 1; leftover 0.5 weights from the spot before would break this.
        if (std::fabs(weights - 1.0f) > 1e-4f) ++dirty;
        // Slots past vertCount must read as zero.
        for (int k = access.vertCount; k < HOST_SHADE_MAX_VERTS; ++k)
            if (access.verts[k] != 0 || access.weights[k] != 0.0f || access.vertsWPos[k][0] != 0.0 ||
                access.vertsWPos[k][1] != 0.0 || access.vertsWPos[k][2] != 0.0)
                ++dirty;
        if (access.replacementPercentage != 0.0 || access.replacementColor[0] != 0.0 ||
            access.replacementColor[1] != 0.0 || access.replacementColor[2] != 0.0 || !access.illuminate ||
            !access.rayTrace || !access.rayCast || !access.rayShade)
            ++dirty;
        // Leave everything a shader may write, and the vertex slots, set for the next spot.
        access.replacementPercentage = 0.5;
        for (double& channel : access.replacementColor) channel = 0.75;
        // Every slot is overwritten, used ones included, so a record that is not refilled shows up
        // at the next spot.
        for (int k = 0; k < HOST_SHADE_MAX_VERTS; ++k) {
            access.verts[k] = 1234;
            access.weights[k] = 0.5f;
            for (double& coordinate : access.vertsWPos[k]) coordinate = 9.0;
        }
    };
    const Capture capture = renderCapture(host);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;
    // At least ten spots of each kind, so the dirty check covers both triangles and quads.
    EXPECT_GT(triangles, 10);
    EXPECT_GT(quads, 10);
    EXPECT_EQ(dirty, 0);
}

}  // namespace
