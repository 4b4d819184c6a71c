// Two outline layers that find the same borders, rendered through vhost with the real module: the
// layer drawn first (the later one in the list) marks the pixels it strokes, so with "Edge
// OverDraw" off the earlier layer draws nothing there; with it on, the earlier layer is drawn over
// them and, composited last, lies on top. The settings reference's "Layer order and marking"
// describes exactly this.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host/scene/image_codec.h"
#include "../e2e/run_vhost.h"

namespace {

struct Pen {
    const char *name;
    const char *rgb;   // U1 values
};
const Pen RED = {"Red", "255 0 0"};
const Pen BLUE = {"Blue", "0 0 255"};

std::string layer(const Pen &pen, int overDraw)
{
    return R"("{ LayerHeader1 'LHD1'", "  I4 22 1 0", "  U4 1", "  Str \")" + std::string(pen.name) +
           R"(\"", "}", "{ CelEdgeLayerBlock1 'ELB1'", "  { Edge_PenPrm1 'EPN1'", "    U1 )" + pen.rgb +
           R"(", "    I4 0", "    FP 100 3 100 0 100 0 10", "  }", "  { Edge_EtcFlag1 'EEF1'", "    U4 0",
           "    I4 )" + std::to_string(overDraw) + R"( 2", "  }", "}")";
}

// A white, unlit sphere on white, tagged as group 0, under two layers with the same borders.
std::string scene(const Pen &first, const Pen &second, int overDraw)
{
    return R"({"format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "render": {"camera": "Camera", "backdrop": [1, 1, 1]},
  "cameras": [{"name": "Camera", "position": [0, 0, -5], "zoom": 2.0, "width": 96, "height": 72}],
  "imageFilters": [{"server": "Veltor::ZazoDezive", "data": ["{ Header1 'HED1'", "  I4 200 6", "}", )" +
           layer(first, overDraw) + ", " + layer(second, overDraw) + R"(]}],
  "objects": [{"name": "Ball", "primitive": {"type": "sphere", "radius": 1, "surface": "Ball"},
    "surfaces": [{"name": "Ball", "color": [1, 1, 1], "luminosity": 1, "diffuse": 0,
                  "shaders": [{"server": "Veltor::VozuZivuzu"}]}]}]})";
}

struct Inked {
    int red = 0;    // pixels clearly red
    int blue = 0;   // pixels clearly blue
};

class LayerOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/veltor_layer_order_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    Inked render(const Pen &first, const Pen &second, int overDraw)
    {
        std::ofstream(folder + "/scene.json") << scene(first, second, overDraw);
        const VhostRun run = runVhost("render " + folder + "/scene.json -o " + folder + "/out.png --module " +
                                      VELTOR_MODULE_EN);
        EXPECT_EQ(run.status, 0) << run.output;
        vhost::DecodedImage image;
        std::string error;
        EXPECT_TRUE(vhost::readImageFile(folder + "/out.png", image, error)) << error;
        Inked inked;
        for (size_t i = 0; i + 2 < image.pixels.size(); i += image.channels) {
            const int r = image.pixels[i], g = image.pixels[i + 1], b = image.pixels[i + 2];
            inked.red += r > 150 && g < 100 && b < 100;
            inked.blue += b > 150 && r < 100 && g < 100;
        }
        return inked;
    }

    std::string folder;
};

TEST_F(LayerOrder, WithoutOverdrawTheLaterLayerInTheListKeepsTheSharedBorder)
{
    const Inked redFirst = render(RED, BLUE, 0);
    EXPECT_EQ(redFirst.red, 0) << "the first layer finds every border pixel marked";
    EXPECT_GT(redFirst.blue, 20);
    const Inked blueFirst = render(BLUE, RED, 0);
    EXPECT_EQ(blueFirst.blue, 0);
    EXPECT_GT(blueFirst.red, 20);
}

TEST_F(LayerOrder, WithOverdrawTheFirstLayerInTheListLiesOnTop)
{
    const Inked redFirst = render(RED, BLUE, 1);
    EXPECT_GT(redFirst.red, 20);
    EXPECT_EQ(redFirst.blue, 0) << "the blue layer is composited first, under the red one";
}

} // namespace
