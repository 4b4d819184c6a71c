// Targa writer: file naming, the header and pixel bytes, the row limit, unopenable files, and a
// written file read back by an independent reader (Pillow).
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/targaio.h"

namespace {

// Each test gets a fresh directory from mkdtemp, and TearDown deletes whatever files are left in
// it before removing the directory. This lets tests compare exact directory contents through
// files().
class TargaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp rewrites the six trailing X characters in place, so the pattern has to be a
        // writable array rather than a pointer to a literal.
        char pattern[] = "/tmp/veltor_targa_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }

    void TearDown() override
    {
        // Each entry is removed with unlink only, because the writer creates plain files; rmdir
        // then succeeds only if nothing else remains.
        for (const std::string &name : files())
            unlink((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }

    // Gives the entry names without the two dot entries, in readdir order. Tests compare the
    // result only with a one-element vector or with emptiness, so the order never matters.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        // If the directory cannot be opened, the list comes back empty, which the tests read the
        // same as having no files.
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *entry = readdir(d)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..")
                    names.push_back(name);
            }
            closedir(d);
        }
        return names;
    }

    std::vector<unsigned char> bytes(const std::string &path) const
    {
        std::ifstream in(path, std::ios::binary);
        // Reads the whole file as raw bytes. A missing file gives an empty vector, so size and
        // content checks fail instead of crashing.
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir;
};

// One naming case: three switches for the frame, layer and region parts, the values for those
// parts, and the file name the writer should produce.
struct NameCase {
    int withFrame, frame;
    int withLayer;
    const char *layer;
    int withRegion, a, b;
    const char *expected;
};

TEST_F(TargaTest, FileNameIsBuiltFromTheSwitchedOnParts)
{
    // Traced: frame 12 is padded to "0012", and region 3 and 7 appears as "3 - 7". With every part
    // off the name is just the base plus ".tga". A six-digit frame is printed in full, and a null
    // layer still leaves its underscore.
    const NameCase cases[] = {
        {1, 12, 1, "Edge", 0, 0, 0, "line_0012_Edge.tga"},
        {0, 12, 0, "Edge", 1, 3, 7, "line_3 - 7.tga"},
        {1, 5, 1, "L", 1, -1, 2, "line_0005_L_-1 - 2.tga"},
        {0, 0, 0, nullptr, 0, 0, 0, "line.tga"},
        {1, 123456, 1, nullptr, 0, 0, 0, "line_123456_.tga"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.expected);
        // Each case builds a new record on the same base name. The file is unlinked at the end of
        // the loop, so files() sees only this case's file.
        TargaFile *targa = createTargaFile((dir + "/line").c_str());
        ASSERT_NE(targa, nullptr);
        setTargaFileNameFlag(targa, c.withFrame, c.withLayer, c.withRegion);
        setFrameCount(targa, c.frame);
        setLayerName(targa, c.layer);
        setReason(targa, c.a, c.b);
        // All the name parts are set before the open, which is the call that creates the file.
        EXPECT_EQ(openTargaFile(targa, 1, 1), 1);
        closeTargaFile(targa);
        // Exactly one file must exist after the close, and it must carry the expected name.
        EXPECT_EQ(files(), std::vector<std::string>{c.expected});
        unlink((dir + "/" + c.expected).c_str());
    }
}

TEST_F(TargaTest, GreyRowIsHeaderThenThreeEqualBytesPerPixel)
{
    TargaFile *targa = createTargaFile((dir + "/grey").c_str());
    ASSERT_EQ(openTargaFile(targa, 2, 1), 1);
    const uint8_t row[2] = {10, 200};
    EXPECT_EQ(writeTargaFile(targa, row, 1), 1);
    closeTargaFile(targa);

    // An 18-byte TGA header: image type 2 (uncompressed true colour) at offset 2, width 2 and
    // height 1 as little-endian words at offsets 12 and 14, 24 bits per pixel, and descriptor 32
    // (top-left origin). After it, each grey byte is repeated as B, G and R.
    const std::vector<unsigned char> expected = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 2, 0, 1, 0, 24, 32,
                                                 10, 10, 10, 200, 200, 200};
    EXPECT_EQ(bytes(dir + "/grey.tga"), expected);
}

TEST_F(TargaTest, RowsBeyondTheHeightAreIgnored)
{
    TargaFile *targa = createTargaFile((dir + "/rows").c_str());
    ASSERT_EQ(openTargaFile(targa, 300, 3), 1);   // wider than the writer's chunk
    // Five rows are offered to a three-row image. Row r holds r + 1, so each byte shows which
    // source row it came from.
    std::vector<uint8_t> rows(300 * 5);
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i] = static_cast<uint8_t>(i / 300 + 1);   // row r holds r + 1
    // The write returns the number of rows actually taken, capped at the rows still missing: 5
    // offered, 3 taken. Once the image is full, a further write returns 0.
    EXPECT_EQ(writeTargaFile(targa, rows.data(), 5), 3);
    EXPECT_EQ(writeTargaFile(targa, rows.data(), 1), 0);
    closeTargaFile(targa);

    const std::vector<unsigned char> file = bytes(dir + "/rows.tga");
    // 18 header bytes plus 3 rows × 300 pixels × 3 bytes gives 2718 bytes.
    ASSERT_EQ(file.size(), 18u + 3u * 300u * 3u);
    // Row 0 starts at offset 18, row 1 starts 900 bytes later, and the last byte comes from row 2.
    // The rows are therefore stored in the order given, not flipped.
    EXPECT_EQ(file[18], 1);
    EXPECT_EQ(file[18 + 300 * 3], 2);
    EXPECT_EQ(file.back(), 3);
}

// kept is both the expected return of finishTargaFile and whether the file should still exist
// afterwards.
struct FinishCase {
    const char *what;
    int rows;        // grey rows written into a 4 x 3 file
    int pixels;      // single pixels written after them
    int kept;
};

// A file is kept only when it holds the whole image its header announces.
TEST_F(TargaTest, FinishKeepsWholeImagesAndRemovesTheRest)
{
    // A 4 × 3 image needs 12 pixels. Three rows or twelve single pixels complete it; two rows plus
    // one pixel gives only 9, so that file is removed.
    const FinishCase cases[] = {
        {"every row", 3, 0, 1},
        {"header only", 0, 0, 0},
        {"two rows of three", 2, 0, 0},
        {"every pixel one by one", 0, 12, 1},
        {"two rows and one pixel", 2, 1, 0},
    };
    const uint8_t rows[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint8_t pixel[3] = {9, 8, 7};
    for (const FinishCase &c : cases) {
        TargaFile *targa = createTargaFile((dir + "/part").c_str());
        ASSERT_EQ(openTargaFile(targa, 4, 3), 1) << c.what;
        EXPECT_EQ(writeTargaFile(targa, rows, c.rows), c.rows) << c.what;
        for (int p = 0; p < c.pixels; ++p)
            writeTargaFilePix(targa, pixel);
        // finishTargaFile is the last call made on the record here; no closeTargaFile follows it.
        EXPECT_EQ(finishTargaFile(targa), c.kept) << c.what;
        EXPECT_EQ(files().size(), c.kept ? 1u : 0u) << c.what;
        if (c.kept) {
            // 18 header bytes plus 4 × 3 pixels × 3 bytes gives 54 bytes.
            EXPECT_EQ(bytes(dir + "/part.tga").size(), 18u + 4u * 3u * 3u) << c.what;
        }
        unlink((dir + "/part.tga").c_str());
    }
    // A null record counts as finished (1). A record that was never opened returns 0 and leaves no
    // file behind.
    EXPECT_EQ(finishTargaFile(nullptr), 1);
    TargaFile *unopened = createTargaFile((dir + "/never").c_str());
    EXPECT_EQ(finishTargaFile(unopened), 0) << "a record whose file was never opened leaves none";
    EXPECT_TRUE(files().empty());
}

TEST_F(TargaTest, UnopenableFileFailsTheOpenAndLaterWritesDoNothing)
{
    // 2000 layer characters make the joined path too long, so the open fails even though the
    // folder exists.
    const std::string longLayer(2000, 'x');
    struct {
        std::string base;
        const char *layer;
    } cases[] = {
        {dir + "/missing/line", nullptr},       // no such folder
        {dir + "/line", longLayer.c_str()},     // the full name does not fit
    };
    for (const auto &c : cases) {
        TargaFile *targa = createTargaFile(c.base.c_str());
        ASSERT_NE(targa, nullptr);
        // The layer part is switched on only in the case that has a layer, so that name actually
        // contains the long text.
        setTargaFileNameFlag(targa, 0, c.layer != nullptr, 0);
        setLayerName(targa, c.layer);
        // After a failed open, the row write returns 0, and the pixel write and the close must
        // create nothing.
        EXPECT_EQ(openTargaFile(targa, 2, 2), 0);
        const uint8_t row[2] = {1, 2};
        EXPECT_EQ(writeTargaFile(targa, row, 1), 0);
        writeTargaFilePix(targa, row);
        closeTargaFile(targa);
    }
    EXPECT_TRUE(files().empty());
}

TEST_F(TargaTest, TooLongBaseNameIsRefusedAndNullRecordIsHarmless)
{
    // 259 characters is the longest base name createTargaFile accepts; 260 gives null.
    EXPECT_EQ(createTargaFile(std::string(260, 'a').c_str()), nullptr);
    TargaFile *longest = createTargaFile(std::string(259, 'a').c_str());
    EXPECT_NE(longest, nullptr);
    closeTargaFile(longest);
    // For a null record, the open reports 1, the row write reports 0 rows, and the pixel write and
    // close do nothing.
    EXPECT_EQ(openTargaFile(nullptr, 4, 4), 1);
    const uint8_t row[4] = {};
    EXPECT_EQ(writeTargaFile(nullptr, row, 1), 0);
    writeTargaFilePix(nullptr, row);
    closeTargaFile(nullptr);
}

// Runs a command and gives its standard output; exit status in *status.
std::string run(const std::string &command, int *status)
{
    std::string out;
    // Only standard output is captured; each command redirects its own stderr where needed.
    FILE *pipe = popen(command.c_str(), "r");
    // If popen fails, status is -1 and the output empty, so a caller's check for status 0 fails.
    if (!pipe) {
        *status = -1;
        return out;
    }
    char buffer[256];
    // Reads until fread returns 0. pclose then gives the wait status, which is 0 only for a normal
    // exit with code 0.
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        out.append(buffer, n);
    *status = pclose(pipe);
    return out;
}

TEST_F(TargaTest, IndependentReaderSeesTheWrittenPixels)
{
    // Debian's python3-pil belongs to the system interpreter, which another python3 found
    // first on the path (a version manager's) does not see.
    int status = -1;
    std::string python;
    // The system interpreter is tried before the one on the path, and the first that can import
    // PIL is used.
    for (const char *candidate : {"/usr/bin/python3", "python3"}) {
        run(std::string(candidate) + " -c 'import PIL' 2>/dev/null", &status);
        if (status == 0) {
            python = candidate;
            break;
        }
    }
    // On machines without Pillow the test is marked skipped rather than failed.
    if (python.empty())
        GTEST_SKIP() << "no python3 with Pillow";

    TargaFile *colour = createTargaFile((dir + "/colour").c_str());
    ASSERT_EQ(openTargaFile(colour, 2, 2), 1);
    // TGA stores B, G, R while Pillow reports R, G, B, so {1, 2, 3} reads back as (3, 2, 1), and
    // {0, 0, 255} reads back as red.
    const uint8_t pixels[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {1, 2, 3}};  // B, G, R
    for (const auto &pixel : pixels)
        writeTargaFilePix(colour, pixel);
    closeTargaFile(colour);

    TargaFile *grey = createTargaFile((dir + "/grey").c_str());
    ASSERT_EQ(openTargaFile(grey, 3, 2), 1);
    // Each grey byte becomes three equal bytes, so Pillow reports mode RGB with equal triples, not
    // a grey mode.
    const uint8_t rows[6] = {0, 50, 100, 150, 200, 250};
    ASSERT_EQ(writeTargaFile(grey, rows, 2), 2);
    closeTargaFile(grey);

    const std::string script =
        "from PIL import Image\n"
        "import sys\n"
        "for path in sys.argv[1:]:\n"
        "    im = Image.open(path)\n"
        "    print(im.format, im.mode, im.size, list(im.getdata()))\n";
    // The script sits in double quotes and contains none itself, and each path sits in single
    // quotes. One line is printed per file, in argument order.
    const std::string out = run(python + " -c \"" + script + "\" '" + dir + "/colour.tga' '" +
                                    dir + "/grey.tga'",
                                &status);
    ASSERT_EQ(status, 0) << out;
    // The pixel lists begin with the top row, which agrees with the top-left origin set in the
    // header.
    EXPECT_EQ(out,
              "TGA RGB (2, 2) [(255, 0, 0), (0, 255, 0), (0, 0, 255), (3, 2, 1)]\n"
              "TGA RGB (3, 2) [(0, 0, 0), (50, 50, 50), (100, 100, 100), (150, 150, 150), "
              "(200, 200, 200), (250, 250, 250)]\n");
}

} // namespace
