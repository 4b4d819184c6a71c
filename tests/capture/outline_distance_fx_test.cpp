// The distance stroke FX end to end: the pen size follows the distance of the object a stroke
// is drawn on, also where the depth check moves the stroke off the pixel whose border it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "capture/buffer.h"
#include "capture/vlbuf.h"
#include "host/host.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"
#include "zazodezive/layer.h"
#include "zazodezive/pan_flo.h"
#include "zazodezive/toon.h"

extern "C" HostModuleDescriptor _mod_descrip;

namespace {

// A far wall (9 m) whose lower edge hides behind the top of a near box (5 m) filling the lower
// half of the frame: along the box's top edge the far wall lies just above it. Both in group 0.
const char *const kFarAboveNear = R"({"format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "cameras": [{"name": "Camera", "zoom": 2.0, "width": 48, "height": 40}],
  "ambient": {"color": [1, 1, 1], "intensity": 1.0},
  "imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true}],
  "objects": [
    {"name": "Near", "position": [0, -1.5, 5],
     "geometry": {"points": [[-1.5, -1.5, 0], [1.5, -1.5, 0], [1.5, 1.5, 0], [-1.5, 1.5, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "NearSide"}]},
     "surfaces": [{"name": "NearSide", "color": [0.9, 0.9, 0.9], "shaders": [{"server": "Veltor::VozuZivuzu"}]}]},
    {"name": "Far", "position": [0, 3, 9],
     "geometry": {"points": [[-3, -3.5, 0], [3, -3.5, 0], [3, 3.5, 0], [-3, 3.5, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "FarSide"}]},
     "surfaces": [{"name": "FarSide", "color": [0.9, 0.9, 0.9], "shaders": [{"server": "Veltor::VozuZivuzu"}]}]}]})";

struct Drawn {
    int width = 0, height = 0;
    std::vector<float> ink;      // darkening of the brightest channel
    std::vector<int> object;     // captured object per pixel, -1 for none
};

class DistanceFX : public ::testing::Test {
protected:
    void SetUp() override { host.addLinkedModule(&_mod_descrip, "veltor"); }

    Drawn render()
    {
        Drawn out;
        vhost::RenderOptions options;
        options.frameDone = [&](const vhost::RenderedFrame &frame, std::string &) {
            out.width = frame.width;
            out.height = frame.height;
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) {
                    float darkening = 0.0f;
                    for (int c = 0; c < 3; ++c) {
                        const float before = std::min(1.0f, frame.buffers->value(HOST_BUF_RED + c, x, y));
                        const float after = frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4 + c];
                        darkening = std::max(darkening, before - after);
                    }
                    out.ink.push_back(darkening);
                    PrimPack record = emptyPrimPack;
                    readPrimPack(x, y, &record);
                    out.object.push_back(record.polygon ? record.object & ~0x4000 : -1);
                }
            return true;
        };
        const vhost::RenderReport report = vhost::renderScene(host, options);
        EXPECT_TRUE(report.ok) << report.error;
        return out;
    }

    vhost::Host host;
};

TEST_F(DistanceFX, StrokeMovedOntoTheNearObjectTakesTheNearObjectsDistance)
{
    std::string error;
    ASSERT_TRUE(vhost::loadSceneText(host, kFarAboveNear, ".", "distance-fx", {}, error)) << error;
    TTInstance *filter = static_cast<TTInstance *>(host.instancesOf(vhost::HandlerKind::ImageFilter).at(0)->handle());
    EdgeLayerData *layer = static_cast<EdgeLayerData *>(filter->layerHead->data);
    filter->haAntialias = 0;
    layer->zCheck = 1;
    layer->depthBorder = 1;   // asks for the depth the check reads
    layer->penSize = 1.0f;
    layer->sfxDummy = 1;
    // 3 px (300 % of the 1-pixel pen) up to 6 m, nothing beyond.
    layer->distFX.floEnabled = 1;
    flo_addKey(&layer->distFX, 6.0f, 300.0f, 0, 0);
    flo_addKey(&layer->distFX, 6.5f, 0.0f, 1, 0);
    SetExtBufFlag(filter);
    const Drawn drawn = render();
    ASSERT_EQ(drawn.width, 48);

    // The near box's top row: near pixels with the far wall straight above them.
    int topEdge = 0, inkedTopEdge = 0, inkedFar = 0;
    for (int y = 1; y < drawn.height; ++y)
        for (int x = 0; x < drawn.width; ++x) {
            const size_t i = static_cast<size_t>(y) * drawn.width + x;
            if (drawn.object[i] == 0 && drawn.object[i - drawn.width] == 1) {
                ++topEdge;
                inkedTopEdge += drawn.ink[i] > 0.3f;
            }
            // Far pixels clear of the near box's 3-pixel strokes (two pixels away at least).
            bool clear = true;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < drawn.width && ny < drawn.height)
                        clear = clear && drawn.object[static_cast<size_t>(ny) * drawn.width + nx] != 0;
                }
            inkedFar += clear && drawn.object[i] == 1 && drawn.ink[i] > 0.05f;
        }
    ASSERT_GT(topEdge, 10) << "the scene puts the far wall above the near box";
    EXPECT_GE(inkedTopEdge, topEdge - 2) << "the near box's top edge is stroked";
    EXPECT_EQ(inkedFar, 0) << "the far wall's own edges, beyond 6 m, get no stroke";
}

} // namespace
