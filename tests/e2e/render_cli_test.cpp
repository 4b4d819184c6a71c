// `vhost render` as a user runs it: numbered frames written and readable, and a one-line error
// with a non-zero exit for a missing scene, an unknown output extension, an unwritable output
// or dump folder and a bad option value; opaque 8-bit files unless the backdrop is asked to
// stay transparent.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>

#include "host/scene/image_codec.h"
#include "host/scene/scene_json.h"
#include "tests/e2e/run_vhost.h"

namespace {

// Each test gets a fresh folder under /tmp holding two scenes. TearDown deletes the folder with rm
// -rf, so every file a test writes must go inside it.
class RenderCli : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so the pattern must be a writable char array.
        // ASSERT_NE stops the test when no folder can be made.
        char pattern[] = "/tmp/vhost_cli_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        scene = folder + "/scene.json";
        outlined = folder + "/outlined.json";
        // This second scene lists a Veltor::ZazoDezive image filter, which "scene" lacks. The
        // --dump-buffers cases that must get past the filter check and fail on the folder use it.
        std::ofstream(outlined) << R"({
  "cameras": [{"name": "Camera", "position": [0, 0, -4], "width": 24, "height": 16}],
  "imageFilters": [{"server": "Veltor::ZazoDezive"}],
  "objects": [{"name": "Ball", "primitive": {"type": "sphere"},
               "surfaces": [{"name": "Ball", "shaders": [{"server": "Veltor::VozuZivuzu"}]}]}]
})";
        std::ofstream file(scene);
        // The scene has two frames (1 to 2) at 24 x 16, with a sphere of radius 1 four units in
        // front of the camera. The tests rely on that size and on the ball covering the centre
        // pixel (12, 8).
        file << R"({
  "format": "vhost-scene", "version": 1, "name": "Cli",
  "frames": {"start": 1, "end": 2, "step": 1, "rate": 24},
  "render": {"camera": "Camera"},
  "cameras": [{"name": "Camera", "position": [0, 0, -4], "width": 24, "height": 16}],
  "lights": [{"name": "Sun", "type": "distant", "rotation": [0, 30, 0]}],
  "objects": [{"name": "Ball", "primitive": {"type": "sphere", "radius": 1, "segments": 16, "rings": 8, "surface": "Ball"},
               "surfaces": [{"name": "Ball", "color": [0.9, 0.3, 0.2]}]}]
})";
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    std::string folder, scene, outlined;
};

TEST_F(RenderCli, WritesOneNumberedReadableFilePerFrame) {
    // From "out.png", frames 1 and 2 become out_0001.png and out_0002.png. The frame number goes
    // before the extension, padded to four digits.
    const VhostRun run = runVhost("render " + scene + " -o " + folder + "/out.png --frames 1-2 --threads 2");
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* name : {"/out_0001.png", "/out_0002.png"}) {
        vhost::DecodedImage image;
        std::string error;
        ASSERT_TRUE(vhost::readImageFile(folder + name, image, error)) << error;
        EXPECT_EQ(image.width, 24);
        EXPECT_EQ(image.height, 16);
        EXPECT_EQ(image.channels, 4);
        // The ball fills the centre; the backdrop around it is opaque by default.
        EXPECT_EQ(image.pixels[(8 * 24 + 12) * 4 + 3], 255);
        // The centre pixel (x 12, y 8) has its alpha at (8 * 24 + 12) * 4 + 3 = 819. pixels[3] is
        // the top-left pixel's alpha, which lies in the backdrop.
        EXPECT_EQ(image.pixels[3], 255);
    }
    const VhostRun single = runVhost("render " + scene + " -o " + folder + "/one.exr --frames 2-2");
    ASSERT_EQ(single.status, 0) << single.output;
    // For EXR the test only checks that the file exists and opens; its contents are not decoded.
    EXPECT_TRUE(std::ifstream(folder + "/one.exr").good());
}

// Each frame ends with one line on where its time went, and --stats writes the same as JSON; the
// rays the host counts for the pixel filters are the capture's own count.
TEST_F(RenderCli, EveryFrameReportsWhereItsTimeWentAndStatsHoldTheSame) {
    const std::string stats = folder + "/stats.json";
    const VhostRun run = runVhost("render " + scene + " -o " + folder + "/out.png --frames 1-2 --stats " + stats);
    ASSERT_EQ(run.status, 0) << run.output;
    for (const char* frame : {"frame 1: ", "frame 2: "}) {
        const size_t at = run.output.find(frame);
        ASSERT_NE(at, std::string::npos) << run.output;
        // The line runs from "frame N: " to the next newline. If there is none, find gives npos
        // and substr takes the rest of the output.
        const std::string line = run.output.substr(at, run.output.find('\n', at) - at);
        // Each part is searched on its own, so only their presence is checked, not their order.
        for (const char* part : {" s: setup ", " s, passes ", " s, pixel filters ", " rays), image filters ", " s, output "})
            EXPECT_NE(line.find(part), std::string::npos) << line;
    }
    const vhost::Json json = vhost::Json::parse(std::ifstream(stats));
    ASSERT_EQ(json.at("frames").size(), 2u);
    EXPECT_EQ(json.at("frames")[1].at("frame"), 2);
    // The plain scene has no capture, so frame 1 reports zero pixel filter rays.
    EXPECT_EQ(json.at("frames")[0].at("pixelFilterRays"), 0);
    double sum = 0.0;
    for (const auto& frame : json.at("frames")) {
        EXPECT_GE(frame.at("passes").get<double>(), 0.0);
        // One sample per pixel of the 24 x 16 frame gives 384.
        EXPECT_EQ(frame.at("samples"), 24 * 16);
        sum += frame.at("seconds").get<double>();
    }
    // The top-level seconds must match the sum of the frames' seconds to 1e-9.
    EXPECT_NEAR(json.at("seconds").get<double>(), sum, 1e-9);

    const std::string captured = folder + "/captured.json";
    // VELTOR_SOURCE_DIR is a string macro placed beside the literal, so the two join into one path
    // at compile time.
    const VhostRun capture = runVhost("render " VELTOR_SOURCE_DIR "/examples/capture_factor2.json -o " + folder +
                                      "/capture.png --stats " + captured);
    ASSERT_EQ(capture.status, 0) << capture.output;
    const vhost::Json frame = vhost::Json::parse(std::ifstream(captured)).at("frames").at(0);
    ASSERT_TRUE(frame.contains("capture")) << frame.dump();
    EXPECT_EQ(frame.at("capture").at("factor"), 2);
    EXPECT_GT(frame.at("pixelFilterRays").get<long>(), 0);
    // The host's pixel filter ray count must equal raysTraced in the frame's capture block
    // exactly.
    EXPECT_EQ(frame.at("pixelFilterRays"), frame.at("capture").at("raysTraced"));
}

TEST_F(RenderCli, TransparentBackdropKeepsTheRenderedAlphaInEightBitFiles) {
    const VhostRun png = runVhost("render " + scene + " -o " + folder + "/clear.png --frames 1-1 --transparent-backdrop");
    ASSERT_EQ(png.status, 0) << png.output;
    vhost::DecodedImage image;
    std::string error;
    ASSERT_TRUE(vhost::readImageFile(folder + "/clear.png", image, error)) << error;
    EXPECT_EQ(image.pixels[(8 * 24 + 12) * 4 + 3], 255);
    // With --transparent-backdrop, the ball's pixel stays opaque while the corner backdrop alpha
    // is 0.
    EXPECT_EQ(image.pixels[3], 0);
    // Targa: 18 header bytes, then BGRA from the top-left pixel.
    for (const bool transparent : {true, false}) {
        const std::string file = folder + (transparent ? "/clear.tga" : "/opaque.tga");
        const VhostRun tga =
            runVhost("render " + scene + " -o " + file + " --frames 1-1" + (transparent ? " --transparent-backdrop" : ""));
        ASSERT_EQ(tga.status, 0) << tga.output;
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // 24 * 16 pixels at 4 bytes each is 1536 bytes. With the 18 header bytes that makes 1554,
        // so nothing else sits between header and pixels.
        ASSERT_EQ(bytes.size(), 18u + 24 * 16 * 4);
        // The first pixel after the header is the top-left one, so rows are stored top-down. Its
        // alpha follows the backdrop option.
        EXPECT_EQ(static_cast<uint8_t>(bytes[18 + 3]), transparent ? 0 : 255);
        EXPECT_EQ(static_cast<uint8_t>(bytes[18 + (8 * 24 + 12) * 4 + 3]), 255);
    }
}

TEST_F(RenderCli, BadInputGivesOneLineAndANonZeroExit) {
    struct Case {
        std::string arguments;
        std::string mentions;
    };
    // Each case must exit non-zero, mention its text, print exactly one newline and leave no x.png
    // behind.
    const Case cases[] = {
        {"render " + folder + "/missing.json -o " + folder + "/x.png", "missing.json"},
        {"render " + scene + " -o " + folder + "/x.jpg", "unknown output format"},
        {"render " + scene + " -o /no/such/folder/x.png", "/no/such/folder"},
        {"render " + scene + " -o " + folder + "/x.png --threads 0", "--threads"},
        {"render " + scene, "-o"},
        // Checked before anything is rendered: no frame is written.
        {"render " + scene + " -o " + folder + "/x.png --dump-buffers " + folder + "/dump", "no enabled Veltor::ZazoDezive"},
        {"render " + outlined + " -o " + folder + "/x.png --dump-buffers /proc/self", "is not writable"},
        {"render " + outlined + " -o " + folder + "/x.png --dump-buffers " + scene + "/dump", "--dump-buffers"},
        {"render " + scene + " -o " + folder + "/x.png --stats /no/such/folder/stats.json", "--stats: "},
    };
    for (const Case& c : cases) {
        const VhostRun run = runVhost(c.arguments);
        EXPECT_NE(run.status, 0) << c.arguments;
        EXPECT_NE(run.output.find(c.mentions), std::string::npos) << run.output;
        // Exactly one newline means the whole captured output is a single line.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        // Every case points at the same x.png. A case that wrote the file would also make every
        // later case fail here.
        EXPECT_FALSE(std::ifstream(folder + "/x.png").good()) << c.arguments;
    }
}

}  // namespace
