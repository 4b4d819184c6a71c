// Golden outline images: small scenes rendered by the real renderer with the module linked in,
// each compared with the picture today's code drew (tests/data/golden/outline_*.png). The SSE2
// build and the plain build (VELTOR_NO_SIMD) must both draw them: scan, H/A smoothing, block
// and Lanczos resampling and the composite each run one of their two forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>

#include "host/host.h"
#include "host/scene/image_codec.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"
#include "tests/golden.h"
#include "zazodezive/layer.h"
#include "zazodezive/toon.h"

extern "C" HostModuleDescriptor _mod_descrip;

namespace {

// A near square (group 0) over a far one (group 1), and a card folded 60 degrees down its
// middle, in front of a light backdrop (so that dark pixels are ink); the DARizorav pixel filter captures at the filter's
// "Antialias" level.
const char *const kScene = R"({"format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "render": {"camera": "Camera", "backdrop": [0.6, 0.7, 0.8]},
  "cameras": [{"name": "Camera", "zoom": 2.0, "width": 64, "height": 48}],
  "lights": [{"name": "Sun", "type": "distant", "rotation": [20, 30, 0]}],
  "ambient": {"color": [1, 1, 1], "intensity": 0.4},
  "imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true}],
  "pixelFilters": [{"server": "Veltor::DARizorav", "enabled": true}],
  "objects": [
    {"name": "Near", "position": [-1.4, -0.4, 6],
     "geometry": {"points": [[-1, -1, 0], [1, -1, 0], [1, 1, 0], [-1, 1, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "NearSide"}]},
     "surfaces": [{"name": "NearSide", "color": [0.9, 0.9, 0.2], "shaders": [{"server": "Veltor::VozuZivuzu"}]}]},
    {"name": "Far", "position": [-0.6, 0.6, 9],
     "geometry": {"points": [[-2, -2, 0], [2, -2, 0], [2, 2, 0], [-2, 2, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "FarSide"}]},
     "surfaces": [{"name": "FarSide", "color": [0.2, 0.5, 0.9],
                   "shaders": [{"server": "Veltor::VozuZivuzu", "data": ["{ GroupID1 'GID1'", "  I4 1", "}"]}]}]},
    {"name": "Fold", "position": [2.2, -0.2, 7],
     "geometry": {"points": [[-1.2, -1.5, -0.7], [0, -1.5, 0], [0, 1.5, 0], [-1.2, 1.5, -0.7],
                             [1.2, -1.5, -0.7], [1.2, 1.5, -0.7]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "Card"}, {"vertices": [2, 5, 4, 1], "surface": "Card"}]},
     "surfaces": [{"name": "Card", "color": [0.9, 0.4, 0.4], "shaders": [{"server": "Veltor::VozuZivuzu"}]}]}]})";

// How far a render may stray from its golden image: no channel more than kMaxChannelDiff
// levels of 255 off, and at most kMaxDifferingPixels pixels differing at all. Both builds
// drew the images byte for byte when they were written; the slack allows for the renderer's
// floating point on another compiler.
const int kMaxChannelDiff = 2;
const int kMaxDifferingPixels = 8;

struct GoldenCase {
    const char *file;
    std::function<void(TTInstance *, EdgeLayerData *)> set;
};

class OutlineGolden : public ::testing::TestWithParam<GoldenCase> {
protected:
    void SetUp() override { host.addLinkedModule(&_mod_descrip, "veltor"); }

    // The filtered frame as 8-bit RGB.
    vhost::DecodedImage render()
    {
        vhost::DecodedImage image;
        vhost::RenderOptions options;
        options.frameDone = [&](const vhost::RenderedFrame &frame, std::string &) {
            image.width = frame.width;
            image.height = frame.height;
            image.channels = 3;
            for (int i = 0; i < frame.width * frame.height; ++i)
                for (int c = 0; c < 3; ++c) {
                    const float v = std::min(1.0f, std::max(0.0f, frame.rgba[static_cast<size_t>(i) * 4 + c]));
                    image.pixels.push_back(static_cast<uint8_t>(std::lround(v * 255.0f)));
                }
            return true;
        };
        const vhost::RenderReport report = vhost::renderScene(host, options);
        EXPECT_TRUE(report.ok) << report.error;
        return image;
    }

    vhost::Host host;
};

TEST_P(OutlineGolden, RenderMatchesItsGoldenImage)
{
    const GoldenCase &k = GetParam();
    std::string error;
    ASSERT_TRUE(vhost::loadSceneText(host, kScene, ".", "outline-golden", {}, error)) << error;
    TTInstance *filter = static_cast<TTInstance *>(host.instancesOf(vhost::HandlerKind::ImageFilter).at(0)->handle());
    k.set(filter, static_cast<EdgeLayerData *>(filter->layerHead->data));
    SetExtBufFlag(filter);
    const vhost::DecodedImage drawn = render();
    ASSERT_EQ(drawn.width, 64);
    const std::string path = golden::path(k.file);
    if (golden::updating()) {
        ASSERT_TRUE(vhost::writePng(path, drawn, error)) << error;
        return;
    }
    vhost::DecodedImage expected;
    ASSERT_TRUE(vhost::readImageFile(path, expected, error)) << error;
    ASSERT_EQ(expected.width, drawn.width);
    ASSERT_EQ(expected.height, drawn.height);
    ASSERT_EQ(expected.channels, 3);
    int worst = 0, differing = 0, inked = 0;
    for (size_t p = 0; p < drawn.pixels.size() / 3; ++p) {
        int diff = 0;
        for (int c = 0; c < 3; ++c)
            diff = std::max(diff, std::abs(drawn.pixels[p * 3 + c] - expected.pixels[p * 3 + c]));
        worst = std::max(worst, diff);
        differing += diff > 0;
        inked += expected.pixels[p * 3] < 40 && expected.pixels[p * 3 + 1] < 40 && expected.pixels[p * 3 + 2] < 40;
    }
    EXPECT_GT(inked, 40) << k.file << ": the golden image holds lines";
    EXPECT_LE(worst, kMaxChannelDiff) << k.file;
    EXPECT_LE(differing, kMaxDifferingPixels) << k.file;
}

const GoldenCase kCases[] = {
    // Default layer at capture factor 1: object, surface and normal borders, H/A smoothing.
    {"outline_default.png", [](TTInstance *, EdgeLayerData *) {}},
    // Both groups, outlines inside, a wider pen with the depth check, capture factor 2 shrunk by
    // block averages.
    {"outline_groups_block2.png",
     [](TTInstance *inst, EdgeLayerData *l) {
         inst->aaLevel = 2;
         inst->aaResampling = 0;
         inst->layerHead->groupMask = 0x3;
         l->outline = 1;
         l->outlineSide = 1;
         l->penSize = 2.0f;
         l->zCheck = 1;
         l->depthBorder = 1;
     }},
    // Per-pixel normals at capture factor 3, shrunk through the Lanczos window, no smoothing.
    {"outline_normals_lanczos3.png",
     [](TTInstance *inst, EdgeLayerData *l) {
         inst->aaLevel = 3;
         inst->aaResampling = 1;
         inst->haAntialias = 0;
         l->normalUnit = 1;
         l->mountain = l->valley = 2.6f;
     }},
    // Overdraw with a 3-pixel pen over both groups, capture factor 4 shrunk by block averages.
    {"outline_groups_block4.png",
     [](TTInstance *inst, EdgeLayerData *l) {
         inst->aaLevel = 4;
         inst->layerHead->groupMask = 0x3;
         l->penSize = 3.0f;
         l->overDraw = 1;
     }},
};

INSTANTIATE_TEST_SUITE_P(Scenes, OutlineGolden, ::testing::ValuesIn(kCases), [](const auto &info) {
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    name.erase(std::remove(name.begin(), name.end(), '_'), name.end());
    return name;
});

} // namespace
