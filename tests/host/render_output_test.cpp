// Rendered-image files: PNG read back through libpng, the Targa header and pixel order, OpenEXR
// half and float read back through OpenEXR, the format by extension, unusable paths, and the
// numbered names of a multi-frame render.
#include <gtest/gtest.h>
#include <ImfInputFile.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfChannelList.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/scene/image_codec.h"
#include "host/render/render_output.h"

namespace {

// Each test gets its own temporary folder and a 3 x 2 RGBA image. Every path handed out is removed
// in TearDown.
class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vhost_output_XXXXXX";
        // mkdtemp fills in the XXXXXX in place, so the pattern holds the new folder's name
        // afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // A 3 x 2 image with values out of range, fractions and alpha.
        rgba = {0.0f, 0.5f, 1.0f, 1.0f,   1.5f, -0.2f, 0.25f, 0.5f, 0.1f, 0.2f, 0.3f, 0.0f,
                0.9f, 0.8f, 0.7f, 1.0f,   0.4f, 0.6f, 0.02f, 0.75f, 1.0f, 1.0f, 1.0f, 1.0f};
    }
    void TearDown() override {
        for (const std::string& file : made) std::remove(file.c_str());  // files and empty folders
        // The folder is removed last, once its contents are gone.
        rmdir(folder.c_str());
    }
    // Records every name for cleanup, even one that is never created; removing a missing file just
    // fails.
    std::string path(const std::string& name) {
        made.push_back(folder + "/" + name);
        return made.back();
    }
    // Reference 8-bit conversion: clamp to [0, 1], then round half up. 1.5 gives 255, -0.2 gives 0
    // and 0.5 gives 128.
    static uint8_t byte(float value) {
        const float clamped = value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
        return static_cast<uint8_t>(clamped * 255.0f + 0.5f);
    }

    std::string folder;
    std::vector<std::string> made;
    std::vector<float> rgba;
};

TEST_F(OutputTest, PngIsEightBitRgbaReadableByLibpngOpaqueUnlessAskedForTheAlpha) {
    for (const vhost::EightBitAlpha alpha : {vhost::EightBitAlpha::Opaque, vhost::EightBitAlpha::AsRendered}) {
        const bool opaque = alpha == vhost::EightBitAlpha::Opaque;
        SCOPED_TRACE(opaque ? "opaque" : "as rendered");
        const std::string file = path(opaque ? "opaque.png" : "alpha.png");
        std::string error;
        ASSERT_TRUE(vhost::writeRenderedImage(file, vhost::ImageFormat::Png, 3, 2, rgba, alpha, error)) << error;
        vhost::DecodedImage image;
        ASSERT_TRUE(vhost::readImageFile(file, image, error)) << error;
        EXPECT_EQ(image.width, 3);
        EXPECT_EQ(image.height, 2);
        ASSERT_EQ(image.channels, 4);
        // In opaque mode every fourth value (alpha) must be 255. Otherwise each channel matches
        // byte(): rgba[7] = 0.5 reads back as 128 as rendered.
        for (size_t at = 0; at < rgba.size(); ++at)
            EXPECT_EQ(image.pixels[at], at % 4 == 3 && opaque ? 255 : byte(rgba[at])) << at;
    }
}

TEST_F(OutputTest, TargaHasATopLeftThirtyTwoBitHeaderAndBgraPixels) {
    const std::string file = path("frame.tga");
    std::string error;
    ASSERT_TRUE(vhost::writeRenderedImage(file, vhost::ImageFormat::Tga, 3, 2, rgba, vhost::EightBitAlpha::AsRendered,
                                          error))
        << error;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An 18-byte header followed by 4 bytes per pixel, with nothing after the pixels.
    ASSERT_EQ(bytes.size(), 18u + 3 * 2 * 4);
    EXPECT_EQ(bytes[2], 2);   // uncompressed true colour
    // Width and height are little-endian 16-bit values.
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 3);
    EXPECT_EQ(bytes[14] | bytes[15] << 8, 2);
    EXPECT_EQ(bytes[16], 32);
    EXPECT_EQ(bytes[17], 0x28);  // top-left origin, 8 alpha bits
    // The second pixel of the top row: with a top-left origin row 0 comes first, so rgba[4..7]
    // sits right after the first 4 pixel bytes.
    const uint8_t* second = &bytes[18 + 4];
    EXPECT_EQ(second[0], byte(rgba[6]));  // blue first
    EXPECT_EQ(second[1], byte(rgba[5]));
    // Red 1.5 must clamp to 255 and green -0.2 to 0, so clamping is checked here too.
    EXPECT_EQ(second[2], byte(rgba[4]));
    EXPECT_EQ(second[3], byte(rgba[7]));

    const std::string opaque = path("opaque.tga");
    ASSERT_TRUE(vhost::writeRenderedImage(opaque, vhost::ImageFormat::Tga, 3, 2, rgba, vhost::EightBitAlpha::Opaque, error))
        << error;
    std::ifstream opaqueIn(opaque, std::ios::binary);
    const std::vector<uint8_t> opaqueBytes((std::istreambuf_iterator<char>(opaqueIn)), std::istreambuf_iterator<char>());
    ASSERT_EQ(opaqueBytes.size(), bytes.size());
    for (size_t pixel = 0; pixel < 6; ++pixel) {
        // The opaque file differs only in alpha; the first, blue, byte of each pixel matches the
        // as-rendered file.
        EXPECT_EQ(opaqueBytes[18 + pixel * 4 + 3], 255) << pixel;
        EXPECT_EQ(opaqueBytes[18 + pixel * 4], bytes[18 + pixel * 4]) << pixel;
    }
}

struct ExrCase {
    vhost::ImageFormat format;
    Imf::PixelType type;
    // Half stores values in [1, 2) with a rounding error of at most 2^-11 (about 0.0005), inside
    // 1e-3; float must read back exactly.
    double tolerance;
};

// The backdrop's alpha stays 0 in OpenEXR even where 8-bit files are made opaque.
TEST_F(OutputTest, OpenExrKeepsUnclampedValuesAndAlphaInHalfOrFloat) {
    for (const ExrCase& exr : {ExrCase{vhost::ImageFormat::ExrHalf, Imf::HALF, 1e-3},
                               ExrCase{vhost::ImageFormat::ExrFloat, Imf::FLOAT, 0.0}}) {
        const std::string file = path(exr.type == Imf::HALF ? "half.exr" : "float.exr");
        std::string error;
        // Both files are written in Opaque mode to show OpenEXR keeps the rendered alpha anyway.
        ASSERT_TRUE(vhost::writeRenderedImage(file, exr.format, 3, 2, rgba, vhost::EightBitAlpha::Opaque, error)) << error;
        Imf::InputFile input(file.c_str());
        const Imath::Box2i window = input.header().dataWindow();
        ASSERT_EQ(window.max.x - window.min.x + 1, 3);
        ASSERT_EQ(window.max.y - window.min.y + 1, 2);
        const char* names[4] = {"R", "G", "B", "A"};
        std::vector<float> read(rgba.size());
        Imf::FrameBuffer frame;
        for (size_t channel = 0; channel < 4; ++channel) {
            const Imf::Channel* stored = input.header().channels().findChannel(names[channel]);
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(stored->type, exr.type);
            // Strides of 16 bytes per pixel and 48 per row interleave the four channels into read,
            // so it lines up value by value with rgba.
            frame.insert(names[channel], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(read.data() + channel),
                                                    sizeof(float) * 4, sizeof(float) * 4 * 3));
        }
        input.setFrameBuffer(frame);
        // Reads every row of the data window.
        input.readPixels(window.min.y, window.max.y);
        for (size_t at = 0; at < rgba.size(); ++at) EXPECT_NEAR(read[at], rgba[at], exr.tolerance) << at;
    }
}

TEST_F(OutputTest, EveryFormatReplacesTheFrameWholeThroughATemporaryFile) {
    const struct {
        const char* name;
        vhost::ImageFormat format;
    } formats[] = {{"frame.png", vhost::ImageFormat::Png},
                   {"frame.tga", vhost::ImageFormat::Tga},
                   {"frame.exr", vhost::ImageFormat::ExrHalf},
                   {"float.exr", vhost::ImageFormat::ExrFloat}};
    const vhost::EightBitAlpha alpha = vhost::EightBitAlpha::Opaque;
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        const std::string file = path(f.name);
        const std::string temporary = path(std::string(f.name) + ".part");
        // An older file starting with 'a', so a leftover first byte shows the old content
        // survived.
        std::ofstream(file) << "an older frame";
        std::string error;
        ASSERT_TRUE(vhost::writeRenderedImage(file, f.format, 3, 2, rgba, alpha, error)) << error;
        EXPECT_NE(std::ifstream(file).peek(), 'a');  // the old bytes are gone
        // No temporary file remains after a successful write.
        EXPECT_NE(access(temporary.c_str(), F_OK), 0);

        // A rename that cannot happen (a folder holds the name) leaves no temporary behind
        // and names the frame, not the temporary.
        const std::string blocked = path(std::string("blocked_") + f.name);
        // A directory with the target's name makes the final rename fail.
        ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
        EXPECT_FALSE(vhost::writeRenderedImage(blocked, f.format, 3, 2, rgba, alpha, error));
        // The error names the frame path, not the temporary file.
        EXPECT_NE(error.find(blocked), std::string::npos) << error;
        EXPECT_EQ(error.find(".part"), std::string::npos) << error;
        EXPECT_NE(access((blocked + ".part").c_str(), F_OK), 0);
    }
}

TEST(RenderOutput, TheFormatFollowsTheExtension) {
    struct Case {
        const char* path;
        bool exrFloat, known;
        vhost::ImageFormat format;
    };
    // Matching ignores case ("OUT.PNG") and dots in folder names ("a/b.c"). exrFloat only changes
    // the result for .exr. "folder.png/out" has no extension and is unknown.
    const Case cases[] = {
        {"out.png", false, true, vhost::ImageFormat::Png},       {"a/b.c/OUT.PNG", false, true, vhost::ImageFormat::Png},
        {"out.tga", false, true, vhost::ImageFormat::Tga},       {"out.exr", false, true, vhost::ImageFormat::ExrHalf},
        {"out.exr", true, true, vhost::ImageFormat::ExrFloat},   {"out.jpg", false, false, vhost::ImageFormat::Png},
        {"folder.png/out", false, false, vhost::ImageFormat::Png}, {"out", false, false, vhost::ImageFormat::Png},
    };
    for (const Case& c : cases) {
        // Preset to Png; for unknown cases the format is not checked.
        vhost::ImageFormat format = vhost::ImageFormat::Png;
        std::string error;
        EXPECT_EQ(vhost::outputFormatOf(c.path, c.exrFloat, format, error), c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(format, c.format) << c.path;
        } else {
            EXPECT_NE(error.find("unknown output format"), std::string::npos) << error;
        }
    }
}

TEST(RenderOutput, UnusablePathsAreRefusedWithAMessage) {
    std::string error;
    EXPECT_FALSE(vhost::outputPathUsable("/no/such/folder/out.png", error));
    // The error names the missing folder.
    EXPECT_NE(error.find("/no/such/folder"), std::string::npos) << error;
    // An existing directory is not a usable output path.
    EXPECT_FALSE(vhost::outputPathUsable("/tmp", error));
    EXPECT_TRUE(vhost::outputPathUsable("/tmp/out.png", error)) << error;
    // A relative path with no folder part is accepted.
    EXPECT_TRUE(vhost::outputPathUsable("relative.png", error)) << error;
    // A folder that takes no new file even for root.
    EXPECT_FALSE(vhost::outputPathUsable("/proc/self/out.png", error));
    EXPECT_NE(error.find("is not writable"), std::string::npos) << error;
    // folderWritable checks the folder itself instead of a file path within it.
    EXPECT_FALSE(vhost::folderWritable("/proc/self", error));
    EXPECT_TRUE(vhost::folderWritable("/tmp", error)) << error;
    const std::vector<float> pixels(4, 0.5f);
    const vhost::EightBitAlpha alpha = vhost::EightBitAlpha::Opaque;
    EXPECT_FALSE(vhost::writeRenderedImage("/no/such/folder/out.exr", vhost::ImageFormat::ExrHalf, 1, 1, pixels, alpha, error));
    EXPECT_FALSE(error.empty());
    // pixels holds 4 floats, one RGBA pixel, but a 2 x 2 image needs 16, so the write is refused.
    EXPECT_FALSE(vhost::writeRenderedImage("/tmp/out.png", vhost::ImageFormat::Png, 2, 2, pixels, alpha, error));
}

// With numbering, "_" and the frame number padded to at least 4 digits go before the last
// extension of the file name, or at the end if it has none. Without numbering the path is returned
// unchanged.
TEST(RenderOutput, FramesOfAMultiFrameRenderAreNumbered) {
    EXPECT_EQ(vhost::frameFileName("out.png", 1, true), "out_0001.png");
    EXPECT_EQ(vhost::frameFileName("dir.v2/out", 12, true), "dir.v2/out_0012");
    EXPECT_EQ(vhost::frameFileName("a/render.frame.exr", 12345, true), "a/render.frame_12345.exr");
    EXPECT_EQ(vhost::frameFileName("out.png", 7, false), "out.png");
}

}  // namespace
