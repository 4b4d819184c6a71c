// The layered OpenEXR writer on its own: layer names made into channel prefixes, and the
// published outline layers placed into the frame (region offset, premultiplied pen colour),
// taken only for the frame they were drawn in.
#include "host/render/layered_exr.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

TEST(LayeredExrNames, LayerNamesBecomeSafeUniquePrefixes)
{
    struct Case {
        std::vector<std::string> names, prefixes;
    } cases[] = {
        {{"Ball inside", "Line.1", "Line.1"}, {"Ball_inside", "Line_1", "Line_1_2"}},
        {{"", ""}, {"layer", "layer_2"}},
        {{"ID", "n", "Id"}, {"ID_2", "n_2", "Id_3"}},
        {{"Crate", "crate", "Crate_2"}, {"Crate", "crate_2", "Crate_2_2"}},
        {{"\xe7\xb7\x9a" "1", "a-b_c"}, {"_1", "a-b_c"}},  // one '_' per UTF-8 character
    };
    // The cases show the rules. Characters other than letters, digits, '-' and '_' become '_'. An
    // empty name becomes "layer". A repeat takes _2, _3 and so on, and clashes ignore case
    // ("crate" after "Crate" becomes crate_2). "ID" and "n" get a suffix even on first use, and
    // "Id" then clashes with both ID and ID_2, so it becomes Id_3.
    for (const Case& test : cases) EXPECT_EQ(vhost::layerChannelPrefixes(test.names), test.prefixes);
}

class LayeredExrWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vhost_layered_writer_XXXXXX";
        // mkdtemp rewrites the XXXXXX suffix in place, so pattern then names the created folder.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // A 6 x 4 frame whose filter drew a 3 x 2 region from pixel (2, 1): one layer with ink
        // 255 at region (0, 0) and 51 at region (2, 1).
        ASSERT_TRUE(vhost::requestOutlineLayers(memory));
        // Six bytes hold the 3 x 2 region row by row: index 0 is region (0, 0), and index 5 = 1 *
        // 3 + 2 is region (2, 1).
        ink = static_cast<uint8_t*>(memory.create("ink", 6));
        ink[0] = 255;
        ink[5] = 51;
        auto* view = static_cast<VeltorOutlineLayersView*>(
            memory.create(VELTOR_OUTLINE_LAYERS_VIEW_NAME, sizeof(VeltorOutlineLayersView)));
        view->version = VELTOR_OUTLINE_LAYERS_VERSION;
        view->size = sizeof(VeltorOutlineLayersView);
        // Compared with the frame number that written() stamps on the rendered frame. Frame 3
        // takes these layers; any other number leaves them out.
        view->frame = 3;
        view->frameWidth = 6;
        view->frameHeight = 4;
        view->regionX0 = 2;
        view->regionY0 = 1;
        view->width = 3;
        view->height = 2;
        view->filterCount = 1;
        view->layerCount = 1;
        // Becomes the channel prefix "Red_pen" by the naming rules above.
        std::strcpy(view->layers[0].name, "Red pen");
        view->layers[0].penColor[0] = 1.0f;
        view->layers[0].penColor[1] = 0.5f;
        view->layers[0].complete = 1;
        view->layers[0].ink = ink;
        frame.width = 6;
        frame.height = 4;
        frame.rgba.assign(6 * 4 * 4, 0.25f);
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    std::map<std::string, std::vector<float>> written(HostFrame number, std::vector<std::string>& warnings)
    {
        frame.frame = number;
        const std::string path = folder + "/frame.exr";
        std::string error;
        EXPECT_TRUE(vhost::writeLayeredExr(path, false, frame, memory, warnings, error)) << error;
        std::map<std::string, std::vector<float>> channels;
        Imf::InputFile file(path.c_str());
        Imf::FrameBuffer buffer;
        for (auto channel = file.header().channels().begin(); channel != file.header().channels().end(); ++channel) {
            // 24 = 6 x 4 pixels, filled with -9 so any pixel the read leaves untouched stands out.
            channels[channel.name()].assign(24, -9.0f);
            // The X stride is one float and the Y stride six floats, which is one row of the
            // 6-wide frame.
            buffer.insert(channel.name(), Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(channels[channel.name()].data()),
                                                     sizeof(float), sizeof(float) * 6));
        }
        file.setFrameBuffer(buffer);
        file.readPixels(0, 3);
        return channels;
    }

    std::string folder;
    vhost::RenderMemory memory;
    uint8_t* ink = nullptr;
    vhost::RenderedFrame frame;
};

TEST_F(LayeredExrWriter, LayerInkLandsAtItsRegionPremultiplied)
{
    std::vector<std::string> warnings;
    const auto channels = written(3, warnings);
    ASSERT_EQ(channels.count("Red_pen.A"), 1u);
    EXPECT_EQ(channels.count("ID.object"), 0u) << "no capture, no ID channels";
    std::vector<float> alpha(24, 0.0f), red(24, 0.0f), green(24, 0.0f);
    // Ink 255 at region (0, 0) lands at frame (2, 1), index 1 * 6 + 2 = 8, with alpha 1. The
    // premultiplied colour is the pen (1, 0.5) times 1.
    alpha[1 * 6 + 2] = red[1 * 6 + 2] = 1.0f;
    green[1 * 6 + 2] = 0.5f;
    // Ink 51 at region (2, 1) lands at frame (4, 2), index 16, with alpha 51 / 255 = 0.2. That
    // gives red 1 * 0.2 and green 0.5 * 0.2 = 0.1.
    alpha[2 * 6 + 4] = red[2 * 6 + 4] = 0.2f;
    green[2 * 6 + 4] = 0.1f;
    for (size_t at = 0; at < 24; ++at) {
        EXPECT_NEAR(channels.at("Red_pen.A")[at], alpha[at], 1e-3f) << at;
        EXPECT_NEAR(channels.at("Red_pen.R")[at], red[at], 1e-3f) << at;
        EXPECT_NEAR(channels.at("Red_pen.G")[at], green[at], 1e-3f) << at;
        EXPECT_EQ(channels.at("Red_pen.B")[at], 0.0f) << at;
        // The beauty channel keeps its 0.25 at every pixel, unchanged by the layer.
        EXPECT_EQ(channels.at("R")[at], 0.25f) << at;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("frame 3: nothing was captured"), std::string::npos) << warnings[0];
}

TEST_F(LayeredExrWriter, LayersOfAnotherFrameAreNotTaken)
{
    std::vector<std::string> warnings;
    const auto channels = written(4, warnings);
    // Only R, G, B and A of the beauty are written, with no Red_pen channels.
    EXPECT_EQ(channels.size(), 4u) << "beauty only";
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_NE(warnings[0].find("frame 4: no outline layer was drawn"), std::string::npos) << warnings[0];
}

}  // namespace
