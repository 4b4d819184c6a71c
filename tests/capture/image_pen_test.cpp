// Image pens end to end: a square rendered by the real renderer with the module linked in, its
// outline drawn with an Image pen whose picture the host's texture samples. The strokes take
// the picture's shape, the host's pixel blending and antialiasing soften the stamps, and the
// pen textures are gone once the scene's last frame is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"
#include "host/textures/texture_service.h"
#include "zazodezive/layer.h"
#include "zazodezive/pen_tex.h"
#include "zazodezive/toon.h"

extern "C" HostModuleDescriptor _mod_descrip;

namespace {

// A white 16 x 16-pixel square in the middle of a white 64 x 48 frame: pixels 24-39 across,
// 16-31 down.
const char *const kSquare = R"({"format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "render": {"backdrop": [1, 1, 1]},
  "cameras": [{"name": "Camera", "zoom": 2.0, "width": 64, "height": 48}],
  "ambient": {"color": [1, 1, 1], "intensity": 1.0},
  "imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true}],
  "objects": [
    {"name": "Square", "position": [0, 0, 6],
     "geometry": {"points": [[-1, -1, 0], [1, -1, 0], [1, 1, 0], [-1, 1, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "Card"}]},
     "surfaces": [{"name": "Card", "color": [1, 1, 1], "shaders": [{"server": "Veltor::VozuZivuzu"}]}]}]})";

// Ink per pixel: how far the filter darkened the frame, as a share of what was there.
struct Inked {
    int width = 0, height = 0;
    std::vector<float> ink;
    float at(int x, int y) const { return ink[static_cast<size_t>(y) * width + x]; }
};

class ImagePenRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.addLinkedModule(&_mod_descrip, "veltor");
        load();
    }

    // The scene afresh, with a new filter instance and no images.
    void load()
    {
        std::string error;
        ASSERT_TRUE(vhost::loadSceneText(host, kSquare, ".", "image-pen-test", {}, error)) << error;
        filter()->haAntialias = 0;   // the stamps as drawn, without edge smoothing
    }

    TTInstance *filter()
    {
        return static_cast<TTInstance *>(host.instancesOf(vhost::HandlerKind::ImageFilter).at(0)->handle());
    }

    EdgeLayerData *edgeLayer() { return static_cast<EdgeLayerData *>(filter()->layerHead->data); }

    // A black-and-white picture, one byte per pixel (0 black, 255 white), as the layer's pen.
    void usePen(int width, int height, const std::vector<uint8_t> &grey, float sizePct = 100.0f)
    {
        vhost::Image image;
        image.name = "pen" + std::to_string(host.scene().images().size());
        image.width = width;
        image.height = height;
        image.channels = 3;
        for (uint8_t value : grey)
            image.pixels.insert(image.pixels.end(), 3, value);
        EdgeLayerData *layer = edgeLayer();
        layer->penType = TT_PEN_IMAGE;
        layer->penImage = &host.scene().addImage(std::move(image));
        layer->penSizePct = sizePct;
    }

    Inked render()
    {
        Inked out;
        vhost::RenderOptions options;
        options.frameDone = [&](const vhost::RenderedFrame &frame, std::string &) {
            out.width = frame.width;
            out.height = frame.height;
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) {
                    float ink = 0.0f;
                    for (int c = 0; c < 3; ++c) {
                        const float before = std::min(1.0f, frame.buffers->value(HOST_BUF_RED + c, x, y));
                        const float after = frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4 + c];
                        if (before > 0.5f)
                            ink = std::max(ink, (before - after) / before);
                    }
                    out.ink.push_back(ink);
                }
            return true;
        };
        const vhost::RenderReport report = vhost::renderScene(host, options);
        EXPECT_TRUE(report.ok) << report.error;
        return out;
    }

    static int inkedAlongRow(const Inked &inked, int y)
    {
        int count = 0;
        for (int x = 0; x < inked.width; ++x)
            count += inked.at(x, y) > 0.5f;
        return count;
    }

    static int inkedAlongColumn(const Inked &inked, int x)
    {
        int count = 0;
        for (int y = 0; y < inked.height; ++y)
            count += inked.at(x, y) > 0.5f;
        return count;
    }

    // Pixels with some ink but neither none nor all of it.
    static int partlyInked(const Inked &inked)
    {
        return static_cast<int>(std::count_if(inked.ink.begin(), inked.ink.end(),
                                              [](float ink) { return ink > 0.1f && ink < 0.9f; }));
    }

    vhost::Host host;
};

// A lying bar widens the square's left and right edges to its length and leaves the top and
// bottom edges one pixel thin; a standing bar does the opposite.
TEST_F(ImagePenRender, StrokesTakeThePensShape)
{
    struct Case {
        int width, height;
        bool lying;
    } cases[] = {{9, 1, true}, {1, 9, false}};
    for (const Case &c : cases) {
        load();
        usePen(c.width, c.height, std::vector<uint8_t>(static_cast<size_t>(c.width * c.height), 0));
        const Inked inked = render();
        ASSERT_EQ(inked.width, 64);
        const int across = inkedAlongRow(inked, 24), down = inkedAlongColumn(inked, 32);
        // Two edges crossed, each inked over the bar's length (9) or its thickness (1).
        EXPECT_GE(c.lying ? across : down, 14) << c.width << " x " << c.height;
        EXPECT_LE(c.lying ? down : across, 4) << c.width << " x " << c.height;
        ASSERT_NE(vhost::TextureService::current(), nullptr);
        EXPECT_EQ(vhost::TextureService::current()->liveTextures(), 0) << "gone after the last frame";
    }
}

// Half black, half white, stamped four times its size: the nearest pixel gives only full ink or
// none; pixel blending and antialiasing grade the ink between the halves.
TEST_F(ImagePenRender, PixelBlendingAndAntialiasingSoftenTheStamp)
{
    struct Case {
        int blend, antialias;
        bool graded;
    } cases[] = {{0, 0, false}, {1, 0, true}, {0, 1, true}, {1, 1, true}};
    int plainInked = 0;
    for (const Case &c : cases) {
        load();
        usePen(2, 1, {0, 255}, 400.0f);
        edgeLayer()->pixelBlending = c.blend;
        edgeLayer()->texAntialias = c.antialias;
        edgeLayer()->texAAStrength = 4.0f;
        const Inked inked = render();
        int fully = 0;
        for (float ink : inked.ink)
            fully += ink >= 0.9f;
        EXPECT_GT(fully, 20) << "blend " << c.blend << " antialias " << c.antialias;
        if (!c.blend && !c.antialias)
            plainInked = fully;
        EXPECT_EQ(partlyInked(inked) > 0, c.graded) << "blend " << c.blend << " antialias " << c.antialias;
        EXPECT_LE(fully, plainInked) << "softening takes ink away, it adds none";
    }
}

// Without the texture service, or with the pen's image gone from the list, the layer draws
// nothing and the frame comes through.
TEST_F(ImagePenRender, NoTextureServiceOrNoImageDrawsNothing)
{
    for (int missing = 0; missing < 2; ++missing) {
        load();
        usePen(3, 3, std::vector<uint8_t>(9, 0));
        if (missing == 0) {
            host.removeService(HOST_TEXTUREFUNCS_NAME);
            host.removeService(HOST_TEXTUREFUNCS_NAME_1);
        } else {
            ASSERT_TRUE(host.scene().removeImage(edgeLayer()->penImage));
        }
        const Inked inked = render();
        ASSERT_EQ(inked.width, 64);
        EXPECT_EQ(std::count_if(inked.ink.begin(), inked.ink.end(), [](float ink) { return ink > 0.05f; }), 0)
            << "case " << missing;
        host.restoreService(HOST_TEXTUREFUNCS_NAME);
        host.restoreService(HOST_TEXTUREFUNCS_NAME_1);
    }
}

} // namespace
