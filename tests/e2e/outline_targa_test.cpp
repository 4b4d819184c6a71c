// "TargaFile" output through `vhost render`: every Targa file the image filter leaves is a whole
// image (the header's size and every row), files no layer would fill (halftone layers draw no
// lines) are not written, and one message names them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/run_vhost.h"

namespace {

const int kWidth = 32, kHeight = 24;

// The filter's settings as a text block: "TargaFile" output into <base>, layered export on or
// off, and the given layers (type 0 outline, 1 halftone; names; enabled) with their defaults.
struct LayerLine {
    int type;
    const char *name;
};

std::string filterData(const std::string &base, bool layered, const std::vector<LayerLine> &layers)
{
    std::string lines = R"("{ Header1 'HED1'", "  I4 200 )" + std::to_string(2 + 2 * layers.size()) + R"(", "}",
      "{ OptionBlock1 'OPT1'",
      "  { Opt_GlobalSet1 'OGS1'", "    I4 0 0 2 )" + std::to_string(layered ? 1 : 0) + R"( 0 0", "    U1 0 0 0", "  }",
      "  { Opt_MapPath1 'OMP1'", "    Str \")" + base + R"(\"", "  }",
      "}")";
    for (const LayerLine &layer : layers)
        lines += R"(, "{ LayerHeader1 'LHD1'", "  I4 0 1 )" + std::to_string(layer.type) + R"(", "  U4 1",
      "  Str \")" + std::string(layer.name) + R"(\"", "}")";
    return lines;
}

std::string sceneText(const std::string &data)
{
    return R"({"format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "render": {"camera": "Camera"},
  "cameras": [{"name": "Camera", "zoom": 2.0, "width": )" + std::to_string(kWidth) + R"(, "height": )" +
           std::to_string(kHeight) + R"(}],
  "ambient": {"color": [1, 1, 1], "intensity": 1.0},
  "imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true, "data": [)" + data + R"(]}],
  "objects": [{"name": "Card", "position": [0, 0, 6],
     "geometry": {"points": [[-1, -1, 0], [1, -1, 0], [1, 1, 0], [-1, 1, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "Paper"}]},
     "surfaces": [{"name": "Paper", "color": [0.9, 0.9, 0.9], "shaders": [{"server": "Veltor::VozuZivuzu"}]}]}]})";
}

// The file's bytes; empty when there is no file.
std::vector<char> bytesOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class TargaOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vhost_targa_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    VhostRun render(bool layered, const std::vector<LayerLine> &layers)
    {
        const std::string scene = folder + "/scene.json";
        std::ofstream(scene) << sceneText(filterData(folder + "/line", layered, layers));
        return runVhost("render " + scene + " -o " + folder + "/out.png --frames 1-1");
    }

    // A whole 24-bit image of the camera's size: header, then every pixel.
    void expectWhole(const std::string &name)
    {
        const std::vector<char> bytes = bytesOf(folder + "/" + name);
        ASSERT_EQ(bytes.size(), 18u + 3u * kWidth * kHeight) << name;
        EXPECT_EQ(static_cast<unsigned char>(bytes[12]) | static_cast<unsigned char>(bytes[13]) << 8, kWidth);
        EXPECT_EQ(static_cast<unsigned char>(bytes[14]) | static_cast<unsigned char>(bytes[15]) << 8, kHeight);
    }

    bool exists(const std::string &name) { return access((folder + "/" + name).c_str(), F_OK) == 0; }

    std::string folder;
};

TEST_F(TargaOutput, OnlyAHalftoneLayerWritesNoFileAndSaysSo)
{
    const VhostRun run = render(false, {{1, "Tone"}});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(exists("line_0001.tga")) << "no empty main file";
    EXPECT_NE(run.output.find("Targa"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("line_0001.tga (halftone layers draw no lines)"), std::string::npos) << run.output;
}

TEST_F(TargaOutput, LayeredExportWritesWholeFilesForOutlinesAndNoneForHalftones)
{
    const VhostRun run = render(true, {{0, "Edge"}, {1, "Tone"}});
    ASSERT_EQ(run.status, 0) << run.output;
    expectWhole("line_0001.tga");
    expectWhole("line_0001_Edge.tga");
    EXPECT_FALSE(exists("line_0001_Tone.tga"));
    // One message, naming the halftone layer's file only.
    size_t messages = 0;
    for (size_t at = run.output.find("Targa"); at != std::string::npos; at = run.output.find("Targa", at + 1))
        ++messages;
    EXPECT_EQ(messages, 1u) << run.output;
    EXPECT_NE(run.output.find("line_0001_Tone.tga (halftone"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("line_0001_Edge.tga"), std::string::npos) << run.output;
}

TEST_F(TargaOutput, OneOutlineLayerFillsTheMainFile)
{
    const VhostRun run = render(false, {{0, "Edge"}});
    ASSERT_EQ(run.status, 0) << run.output;
    expectWhole("line_0001.tga");
    EXPECT_EQ(run.output.find("Targa"), std::string::npos) << run.output;
}

} // namespace
