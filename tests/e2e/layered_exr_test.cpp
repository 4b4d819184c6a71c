// `vhost render -o OUT.exr --layers`: example scenes rendered once to a layered OpenEXR and once
// to a PNG with --dump-buffers; the EXR is read back through OpenEXR's own API and every
// documented channel is checked against the PNG, the dumped captures and the layers' pen colours.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/render/layered_exr.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"
#include "tests/e2e/example_scenes.h"

namespace {

using examples::Frame;

// One outline layer of a scene: the prefix its four channels carry in the EXR, and the pen colour
// every inked pixel must show.
struct LayerCase {
    const char *channelPrefix;
    std::array<int, 3> pen;  // the pen colour the scene file gives the layer
};

struct SceneCase {
    const char *example;
    // The layer listed first ends on top, which is why only layers.front() is compared with the
    // finished frame.
    std::vector<LayerCase> layers;  // in the filter's list order; the first ends on top
    bool normals, depth;            // what the scene's layers have captured
};

// gtest prints test parameters through PrintTo. Printing the example name keeps failure messages
// readable.
void PrintTo(const SceneCase &scene, std::ostream *out) { *out << scene.example; }

// The channels of an EXR, read as float.
struct ExrImage {
    int width = 0, height = 0;
    std::map<std::string, std::vector<float>> channels;
    // Channels are stored row-major with the width as stride, so at(name, 2, 1) on a width-10
    // image reads index 12. An unknown channel name throws std::out_of_range.
    float at(const std::string &name, int x, int y) const { return channels.at(name)[static_cast<size_t>(y) * width + x]; }
};

ExrImage readExr(const std::string &path)
{
    ExrImage image;
    Imf::InputFile file(path.c_str());
    const Imath::Box2i window = file.header().dataWindow();
    // The data window need not start at 0,0 and includes both ends, so min 0 and max 99 give 100
    // pixels.
    image.width = window.max.x - window.min.x + 1;
    image.height = window.max.y - window.min.y + 1;
    Imf::FrameBuffer buffer;
    for (auto channel = file.header().channels().begin(); channel != file.header().channels().end(); ++channel) {
        std::vector<float> &values = image.channels[channel.name()];
        values.assign(static_cast<size_t>(image.width) * image.height, 0.0f);
        // OpenEXR addresses a slice by absolute pixel coordinates, so the base pointer is moved
        // back by the window origin. Pixel (min.x, min.y) then lands at values[0].
        char *origin = reinterpret_cast<char *>(values.data()) -
                       (static_cast<ptrdiff_t>(window.min.y) * image.width + window.min.x) * sizeof(float);
        // Every channel is requested as FLOAT, whatever type it is stored as. The x stride is one
        // float and the y stride is one row.
        buffer.insert(channel.name(), Imf::Slice(Imf::FLOAT, origin, sizeof(float), sizeof(float) * image.width));
    }
    file.setFrameBuffer(buffer);
    file.readPixels(window.min.y, window.max.y);
    return image;
}

std::string commandOutput(const std::string &command)
{
    std::string output;
    // stderr is merged so a tool's complaint ends up in the returned text. If popen fails, the
    // result is empty.
    if (FILE *pipe = popen((command + " 2>&1").c_str(), "r")) {
        char chunk[4096];
        while (size_t n = fread(chunk, 1, sizeof(chunk), pipe))
            output.append(chunk, n);
        pclose(pipe);
    }
    return output;
}

int toByte(float value)
{
    // Clamps to [0,1], scales and rounds to nearest: 0.5 gives lround(127.5) = 128, -0.2 gives 0
    // and 1.3 gives 255.
    return static_cast<int>(std::lround(std::min(1.0f, std::max(0.0f, value)) * 255.0f));
}

// Every scene is rendered once for all the checks on it: the folder lives until the suite ends.
std::map<std::string, std::string> renderedFolders;

class LayeredExr : public ::testing::TestWithParam<SceneCase> {
protected:
    // Runs once after every parameter has finished. It deletes each folder made in SetUp and
    // empties the map.
    static void TearDownTestSuite()
    {
        for (const auto &rendered : renderedFolders)
            std::system(("rm -rf '" + rendered.second + "'").c_str());
        renderedFolders.clear();
    }

    void SetUp() override
    {
        const std::string example = GetParam().example;
        // Only the first test of each example renders. Later tests reuse its folder, so the two
        // renders happen once per scene.
        if (!renderedFolders.count(example)) {
            // mkdtemp overwrites the XXXXXX in place, so afterwards pattern holds the created
            // folder's name.
            char pattern[] = "/tmp/vhost_layered_exr_XXXXXX";
            ASSERT_NE(mkdtemp(pattern), nullptr);
            const std::string made = pattern;
            const std::string scene = examples::examplePath(example);
            const std::string module = std::string(" --module ") + VELTOR_MODULE_EN;
            const VhostRun layered = runVhost("render " + scene + " -o " + made + "/frame.exr --layers" + module);
            ASSERT_EQ(layered.status, 0) << layered.output;
            // The PNG gets a transparent backdrop so its alpha can be compared with the EXR's A
            // channel. --dump-buffers writes the captures that the ID, normal and depth tests
            // read.
            const VhostRun plain = runVhost("render " + scene + " -o " + made + "/frame.png --transparent-backdrop" +
                                            " --dump-buffers " + made + "/dump" + module);
            ASSERT_EQ(plain.status, 0) << plain.output;
            // The folder is recorded only after both renders succeed. A failed ASSERT returns from
            // SetUp before this line, so the next test of the same example renders again.
            renderedFolders[example] = made;
        }
        folder = renderedFolders[example];
        // Each test reads both files again from the shared folder.
        exr = readExr(folder + "/frame.exr");
        png = examples::readFrame(folder + "/frame.png");
        ASSERT_EQ(exr.width, png.width);
        ASSERT_EQ(exr.height, png.height);
    }

    // Dump files are named after the buffer and frame 0001, the only frame these renders produce.
    Frame dump(const char *layer) { return examples::readFrame(folder + "/dump/" + layer + "_0001.png"); }

    // The channel names the case documents, in no order.
    std::set<std::string> expectedChannels() const
    {
        // The beauty and the three ID channels are expected in every case. Layer, normal and depth
        // channels depend on the case.
        std::set<std::string> names = {"R", "G", "B", "A", "ID.object", "ID.surface", "ID.group"};
        for (const LayerCase &layer : GetParam().layers)
            for (const char *suffix : {".R", ".G", ".B", ".A"})
                names.insert(std::string(layer.channelPrefix) + suffix);
        if (GetParam().normals)
            names.insert({"N.X", "N.Y", "N.Z"});
        if (GetParam().depth)
            names.insert("Z");
        return names;
    }

    std::string folder;
    ExrImage exr;
    Frame png;
};

TEST_P(LayeredExr, HoldsEveryDocumentedChannelAsOpenExrToolsSeeIt)
{
    std::set<std::string> read;
    for (const auto &channel : exr.channels)
        read.insert(channel.first);
    EXPECT_EQ(read, expectedChannels());
    // Reading the file with the separate exrheader tool checks that a program other than the
    // library used above also accepts it.
    const std::string header = commandOutput("exrheader '" + folder + "/frame.exr'");
    ASSERT_NE(header.find("channels"), std::string::npos) << "exrheader (Debian's openexr) did not read the file: "
                                                          << header;
    for (const std::string &name : expectedChannels())
        EXPECT_NE(header.find("\n    " + name + ","), std::string::npos) << name << " missing in\n" << header;
}

TEST_P(LayeredExr, BeautyMatchesThePng)
{
    // Tracks the largest byte difference over every pixel and all four channels. A limit of 1
    // allows for rounding floats to 8 bits.
    int worst = 0;
    for (int y = 0; y < exr.height; ++y)
        for (int x = 0; x < exr.width; ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(toByte(exr.at(std::string(1, "RGBA"[c]), x, y)) - png.at(x, y, c)));
    EXPECT_LE(worst, 1) << "the beauty differs from the PNG by more than 8-bit rounding";
}

// Each ID has one false colour in the dump and each colour one ID, nothing hit being black and
// -1; the dump's sub-pixel is the one that holds the pixel's centre.
TEST_P(LayeredExr, IdsMatchTheDumpAtThePixelsCentreSubPixel)
{
    for (const char *layer : {"object", "surface", "group"}) {
        const Frame image = dump(layer);
        // The dump may hold several sub-pixels per pixel side. The width ratio gives that factor,
        // and the height check confirms it applies vertically too.
        const int factor = image.width / exr.width;
        ASSERT_GE(factor, 1);
        ASSERT_EQ(image.height, exr.height * factor);
        std::map<int, int> colourOfId, idOfColour;
        std::set<int> ids;
        int mismatches = 0;
        for (int y = 0; y < exr.height; ++y)
            for (int x = 0; x < exr.width; ++x) {
                // Picks the centre sub-pixel: with factor 2, pixel x reads x*2+1; with factor 1, x
                // itself; with factor 3, x*3+1.
                const int sx = x * factor + factor / 2, sy = y * factor + factor / 2;
                // Packs the RGB bytes into one 24-bit integer so a colour can serve as a map key.
                const int colour = image.at(sx, sy, 0) << 16 | image.at(sx, sy, 1) << 8 | image.at(sx, sy, 2);
                const float value = exr.at(std::string("ID.") + layer, x, y);
                ASSERT_EQ(value, std::floor(value)) << layer << " IDs are whole numbers";
                const int id = static_cast<int>(value);
                if (std::string(layer) == "object" && colour == 0xffffff)
                    continue;  // the dump marks unshared polygon borders white
                ids.insert(id);
                const bool nothing = id == -1;
                // emplace keeps the first pairing it sees. A later pixel whose ID maps to another
                // colour, or whose colour maps to another ID, finds a different stored value and
                // counts as a mismatch. ID -1 must also be exactly black.
                if (nothing != (colour == 0) || colourOfId.emplace(id, colour).first->second != colour ||
                    idOfColour.emplace(colour, id).first->second != id)
                    ++mismatches;
            }
        EXPECT_EQ(mismatches, 0) << layer;
        // At least two distinct IDs: an object that was hit and -1 for the backdrop.
        EXPECT_GE(ids.size(), 2u) << layer << ": the scene shows something and its backdrop";
    }
}

TEST_P(LayeredExr, NormalAndDepthMatchTheDump)
{
    if (GetParam().normals) {
        const Frame image = dump("normal");
        const int factor = image.width / exr.width;
        int worst = 0;
        for (int y = 0; y < exr.height; ++y)
            for (int x = 0; x < exr.width; ++x) {
                const int sx = x * factor + factor / 2, sy = y * factor + factor / 2;
                const float n[3] = {exr.at("N.X", x, y), exr.at("N.Y", x, y), exr.at("N.Z", x, y)};
                // Where no object was hit, the normal must be all zeros, not any unit vector.
                if (exr.at("ID.object", x, y) < 0) {
                    EXPECT_EQ(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 0.0f) << "nothing hit has no normal";
                    continue;
                }
                EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0f, 1e-3f);
                // The dump encodes each component from [-1,1] into [0,255] as n*0.5+0.5, with Z
                // negated first. So (0,0,-1) encodes as blue 255.
                const int expected[3] = {toByte(n[0] * 0.5f + 0.5f), toByte(n[1] * 0.5f + 0.5f), toByte(-n[2] * 0.5f + 0.5f)};
                for (int c = 0; c < 3; ++c)
                    worst = std::max(worst, std::abs(expected[c] - image.at(sx, sy, c)));
            }
        EXPECT_LE(worst, 1);
    }
    if (GetParam().depth) {
        const Frame image = dump("depth");
        const int factor = image.width / exr.width;
        // The dump scales its grey between the nearest and farthest sub-pixel depths. These match
        // the pixel depths only when the factor is 1.
        ASSERT_EQ(factor, 1) << "the dump's grey scale spans its own sub-pixels' depths";
        // Only positive depths are hits. Zero marks no hit and is kept out of the range.
        float nearest = 1e30f, farthest = 0.0f;
        for (const float z : exr.channels.at("Z"))
            if (z > 0.0f) {
                nearest = std::min(nearest, z);
                farthest = std::max(farthest, z);
            }
        ASSERT_LT(nearest, farthest);
        int worst = 0;
        for (int y = 0; y < exr.height; ++y)
            for (int x = 0; x < exr.width; ++x) {
                const float z = exr.at("Z", x, y);
                EXPECT_EQ(z > 0.0f, exr.at("ID.object", x, y) >= 0) << "depth exactly where something was hit";
                // The nearest depth maps to 255, the farthest to 55, and no hit to 0. With nearest
                // 2 and farthest 6, z = 4 gives lround(255 - 200*0.5) = 155.
                const int expected = z > 0.0f ? static_cast<int>(std::lround(255.0 - 200.0 * (z - nearest) / (farthest - nearest))) : 0;
                worst = std::max(worst, std::abs(expected - image.at(x, y, 0)));
            }
        EXPECT_LE(worst, 1);
    }
}

// Every layer holds ink of its own pen colour only, and where the top layer is (nearly) fully
// inked the finished frame shows that colour, as far as the ink lets what is under it through.
TEST_P(LayeredExr, LayersHoldOnlyTheirOwnPenColour)
{
    const std::vector<LayerCase> &layers = GetParam().layers;
    for (const LayerCase &layer : layers) {
        const std::string prefix = layer.channelPrefix;
        long inked = 0, wrongColour = 0;
        for (int y = 0; y < exr.height; ++y)
            for (int x = 0; x < exr.width; ++x) {
                const float alpha = exr.at(prefix + ".A", x, y);
                ASSERT_GE(alpha, 0.0f);
                ASSERT_LE(alpha, 1.0f);
                for (int c = 0; c < 3; ++c) {
                    const float premultiplied = exr.at(prefix + "." + "RGB"[c], x, y);
                    // Layer colours are premultiplied: each channel must equal pen/255 times alpha
                    // to within 0.004, about one 8-bit step. For pen 220 at alpha 0.5, R must be
                    // near 0.431.
                    if (std::fabs(premultiplied - layer.pen[c] / 255.0f * alpha) > 0.004f)
                        ++wrongColour;
                }
                inked += alpha > 0.0f;
            }
        // Requiring more than 50 inked pixels ensures the layer draws something, so the colour
        // check is not vacuous.
        EXPECT_GT(inked, 50) << prefix << " draws lines";
        EXPECT_EQ(wrongColour, 0) << prefix << " holds ink of another colour";
    }
    const std::string top = layers.front().channelPrefix;
    long solid = 0, unlike = 0;
    for (int y = 0; y < exr.height; ++y)
        for (int x = 0; x < exr.width; ++x) {
            const float ink = exr.at(top + ".A", x, y);
            if (ink < 0.8f)
                continue;
            ++solid;
            for (int c = 0; c < 3; ++c)
                unlike += std::abs(png.at(x, y, c) - layers.front().pen[c]) > (1.0f - ink) * 255.0f + 1.5f;
        }
    EXPECT_GT(solid, 0) << top << " has solid strokes";
    EXPECT_EQ(unlike, 0) << "the frame does not show " << top << " where it is drawn";
}

// Each instance is named after its example, so results read as group_outlines, depth_borders and
// capture_factor2.
INSTANTIATE_TEST_SUITE_P(
    Examples, LayeredExr,
    ::testing::Values(
        // Three outline layers over three groups; the crate's layer asks for normals.
        SceneCase{"group_outlines",
                  {{"Ball_inside", {220, 30, 30}}, {"Ring_outside", {30, 60, 220}}, {"Crate", {40, 40, 40}}},
                  true,
                  false},
        // Depth borders only: the capture keeps depth.
        SceneCase{"depth_borders", {{"Depth", {30, 30, 60}}}, false, true},
        // Two sub-pixels a side: one of four per pixel.
        SceneCase{"capture_factor2", {{"Lines", {20, 20, 20}}}, true, false}),
    [](const ::testing::TestParamInfo<SceneCase> &info) { return std::string(info.param.example); });

class LayeredExrCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own fresh temporary folder, which TearDown removes.
        char pattern[] = "/tmp/vhost_layered_cli_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }
    std::string folder;
};

TEST_F(LayeredExrCommand, OtherOutputFormatsAreRefusedBeforeRendering)
{
    for (const char *output : {"frame.png", "frame.tga"}) {
        const VhostRun run = runVhost("render " + examples::examplePath("group_outlines") + " -o " + folder + "/" +
                                      output + " --layers --module " + VELTOR_MODULE_EN);
        // Both formats must end with status 2 and a message naming --layers. The file must not
        // exist afterwards, so the refusal comes before anything is written.
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find("--layers"), std::string::npos) << run.output;
        EXPECT_NE(access((folder + "/" + output).c_str(), F_OK), 0) << output << " was written";
    }
}

// Every frame's file holds that frame's layers only: none left over from the frame before, and
// the lines move with the objects.
TEST_F(LayeredExrCommand, EachFrameHoldsItsOwnLayers)
{
    // With --frames 1-2 a four-digit frame number is added to the output name, giving
    // motion_0001.exr and motion_0002.exr.
    const VhostRun run = runVhost("render " + examples::examplePath("motion") + " --frames 1-2 -o " + folder +
                                  "/motion.exr --layers --module " + VELTOR_MODULE_EN);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::set<std::string> documented = {"R", "G", "B", "A", "Lines.R", "Lines.G", "Lines.B", "Lines.A",
                                              "ID.object", "ID.surface", "ID.group", "N.X", "N.Y", "N.Z"};
    std::vector<std::vector<float>> ink;
    for (const char *file : {"/motion_0001.exr", "/motion_0002.exr"}) {
        const ExrImage image = readExr(folder + file);
        std::set<std::string> read;
        for (const auto &channel : image.channels)
            read.insert(channel.first);
        EXPECT_EQ(read, documented) << file;
        // If Lines.A is missing, an empty vector is stored so that both frames still get an entry
        // and ink[1] exists.
        ink.push_back(image.channels.count("Lines.A") ? image.channels.at("Lines.A") : std::vector<float>());
    }
    // Identical alpha in both frames would mean the second file repeated the first frame's lines.
    EXPECT_NE(ink[0], ink[1]) << "frame 2 shows frame 1's lines";
}

// The outline filter keeps its layers only for a render that asked: without the request render
// memory holds no view and no ink; with it, the frame's enabled outline layers in list order.
TEST(LayeredExrRequest, LayersArePublishedOnlyWhenAsked)
{
    // The same scene is rendered without and then with the request, each time on a fresh Host so
    // nothing carries over between the two.
    for (const bool asked : {false, true}) {
        vhost::Host host;
        vhost::SceneLoadOptions load;
        load.modulePath = VELTOR_MODULE_EN;
        std::string error;
        ASSERT_TRUE(vhost::loadSceneFile(host, examples::examplePath("group_outlines"), load, error)) << error;
        if (asked) {
            // The request is placed in render memory before the render starts.
            ASSERT_TRUE(vhost::requestOutlineLayers(host.renderMemory()));
        }
        std::vector<std::string> published;
        int inkBlocks = 0;
        vhost::RenderOptions options;
        // Inspects render memory after each frame. It counts chunks whose id contains
        // OutlineLayerInk and records layer names from the layers view when one exists.
        options.frameDone = [&](const vhost::RenderedFrame &frame, std::string &) {
            vhost::RenderMemory &memory = host.renderMemory();
            for (HostMemChunk chunk = memory.first(); chunk; chunk = memory.next(chunk))
                inkBlocks += std::string(memory.id(chunk)).find("OutlineLayerInk") != std::string::npos;
            if (const VeltorOutlineLayersView *view = vhost::findOutlineLayersView(memory)) {
                EXPECT_EQ(view->frame, frame.frame);
                EXPECT_EQ(view->width, frame.width);
                EXPECT_EQ(view->height, frame.height);
                for (int index = 0; index < view->layerCount; ++index) {
                    published.push_back(view->layers[index].name);
                    EXPECT_EQ(view->layers[index].complete, 1);
                }
            }
            // Returning true lets the render go on.
            return true;
        };
        ASSERT_TRUE(vhost::renderScene(host, options).ok);
        if (asked) {
            EXPECT_EQ(published, (std::vector<std::string>{"Ball inside", "Ring outside", "Crate"}));
            // One ink block per enabled outline layer, which makes three in this scene.
            EXPECT_EQ(inkBlocks, 3);
        } else {
            EXPECT_TRUE(published.empty());
            EXPECT_EQ(inkBlocks, 0);
        }
    }
}

// Without an outline filter the file holds the beauty only, and vhost says why before it renders.
TEST_F(LayeredExrCommand, SceneWithoutOutlineFilterGivesBeautyWithAWarning)
{
    examples::Json scene = examples::readScene(examples::examplePath("group_outlines"));
    // The scene is edited in memory and written to the test folder, so the example file is left
    // untouched.
    examples::disableOutlines(scene);
    examples::writeScene(scene, folder + "/plain.json");
    const VhostRun run = runVhost("render " + folder + "/plain.json -o " + folder + "/plain.exr --layers --module " +
                                  VELTOR_MODULE_EN);
    ASSERT_EQ(run.status, 0) << run.output;
    // The render still succeeds. The warning names the filter server, and the file then holds only
    // the four beauty channels.
    EXPECT_NE(run.output.find("warning: --layers: the scene has no enabled Veltor::ZazoDezive"), std::string::npos)
        << run.output;
    std::set<std::string> read;
    for (const auto &channel : readExr(folder + "/plain.exr").channels)
        read.insert(channel.first);
    EXPECT_EQ(read, (std::set<std::string>{"R", "G", "B", "A"}));
}

}  // namespace
