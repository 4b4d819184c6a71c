// Compositing a band: the frame into the composite map and back a row at a time give what the
// per-pixel frame and map access gives, and the outline layers' own composite loops give the
// bytes and frame values the general per-pixel loop gave (recorded as digests), over frames with
// values past 0 and 1, columns and rows outside the frame and pen colours outside 0-1. The toon maps' ink masks:
// H/A smoothing that copies and looks only where the masks have marks gives the map of the full
// smoothing, with a mask that covers every byte other than 255, the masked block resampling
// gives the full one's bytes, and the masked clear leaves 255 all over.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "zazodezive/aa_block.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/fuz.h"
#include "zazodezive/l_proc.h"
#include "tests/golden.h"

namespace {

// A frame of float planes read through row tables and written through setRGB / setAlpha into
// output planes that start as NaN (nothing written).
struct Frame {
    int w = 0, h = 0;
    std::vector<float> in[4], out[4];
};
Frame *current = nullptr;

void setRGB(int x, int y, const float rgb[3])
{
    ASSERT_TRUE(x >= 0 && y >= 0 && x < current->w && y < current->h) << x << ", " << y;
    for (int c = 0; c < 3; ++c)
        current->out[c][static_cast<size_t>(y) * current->w + x] = rgb[c];
}

void setAlpha(int x, int y, float a)
{
    ASSERT_TRUE(x >= 0 && y >= 0 && x < current->w && y < current->h) << x << ", " << y;
    current->out[3][static_cast<size_t>(y) * current->w + x] = a;
}

// Values that land on, between and beyond the byte steps, and NaN.
float sample(int i, int c)
{
    static const float values[] = {0.0f, -0.0f, 1.0f, 1.5f, -0.25f, 128 / 255.0f, 0.5f, 0.999f,
                                   1 / 255.0f, 254.9f / 255.0f, NAN, 0.2f, 37 / 255.0f, 3.0f,
                                   INFINITY, -INFINITY, 1e10f};
    const int n = sizeof(values) / sizeof(values[0]);
    return values[(i * 5 + c * 3) % n];
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

// A band record built by hand over a w x h frame: outW x outRows composite map (when several
// layers), the band's output origin at (x0 + outX0, y0 + outY0) of the frame. Columns and rows
// of the band past the frame's edge exist when the band is wider or the frame is cut short.
struct Band {
    Frame frame;
    HostFilterAccess access{};
    TTbuffer buf{};
    std::vector<const float *> rows[4];
    std::vector<uint8_t> compPlane[4];
    std::vector<uint8_t *> compRows[4];

    Band(int w, int h, int outW, int outRows, int x0, int y0, bool single)
    {
        frame.w = w;
        frame.h = h;
        for (int c = 0; c < 4; ++c) {
            frame.in[c].resize(static_cast<size_t>(w) * h);
            frame.out[c].assign(static_cast<size_t>(w) * h, NAN);
            for (int i = 0; i < w * h; ++i)
                frame.in[c][i] = sample(i, c);
            for (int y = 0; y < h; ++y)
                rows[c].push_back(&frame.in[c][static_cast<size_t>(y) * w]);
            compPlane[c].assign(static_cast<size_t>(outW) * outRows, 0);
            for (int y = 0; y < outRows; ++y)
                compRows[c].push_back(&compPlane[c][static_cast<size_t>(y) * outW]);
        }
        access.width = w;
        access.height = h;
        access.setRGB = setRGB;
        access.setAlpha = setAlpha;
        buf.access = &access;
        buf.cameraW = buf.renderW = w;
        buf.cameraH = buf.renderH = h;
        buf.outW = outW;
        buf.outRows = outRows;
        buf.samplingRate = 1;
        buf.reasonX0 = x0;
        buf.reasonY0 = y0;
        buf.reasonX1 = w - 1;
        buf.reasonY1 = h - 1;
        buf.frameH = h;
        buf.frameR = rows[0].data();
        buf.frameG = rows[1].data();
        buf.frameB = rows[2].data();
        buf.frameA = rows[3].data();
        buf.singleLayer = single ? 1 : 0;
        if (!single) {
            buf.compR = compRows[0].data();
            buf.compG = compRows[1].data();
            buf.compB = compRows[2].data();
            buf.compA = compRows[3].data();
        }
        current = &frame;
    }
};

// ---- frame to map and back -----------------------------------------------------------------------

struct CopyCase {
    const char *name;
    int w, h, outW, outRows, x0, y0, outY0;
    bool missingGreenRow;   // the host gives no green line for row 1
};

const CopyCase kCopyCases[] = {
    {"band inside the frame", 9, 4, 9, 4, 0, 0, 0, false},
    {"band wider than the frame", 6, 3, 9, 3, 0, 0, 0, false},
    {"region offset into the frame", 9, 5, 7, 3, 2, 1, 0, false},
    {"second band runs past the bottom", 7, 5, 7, 3, 0, 0, 3, false},
    {"a missing host row reads as 0", 8, 3, 8, 3, 0, 0, 0, true},
    {"rows wider than sixteen pixels", 37, 3, 35, 3, 1, 0, 0, false},
};

TEST(OutlineCompositeTest, FrameToMapAndBackMatchThePerPixelAccess)
{
    for (const CopyCase &k : kCopyCases) {
        SCOPED_TRACE(k.name);
        Band band(k.w, k.h, k.outW, k.outRows, k.x0, k.y0, false);
        band.buf.outY0 = k.outY0;
        if (k.missingGreenRow)
            band.rows[1][1] = nullptr;
        // Stale bytes in the map, so that a column the copy leaves out shows.
        for (auto &plane : band.compPlane)
            std::fill(plane.begin(), plane.end(), 77);

        copyFrameToCompRGBA(&band.buf);
        const int bandRows = std::min(k.outRows, k.h - k.y0 - k.outY0);
        for (int i = 0; i < k.outRows; ++i)
            for (int j = 0; j < k.outW; ++j) {
                const int fx = k.x0 + j, fy = k.y0 + k.outY0 + i;
                uint8_t expected[4] = {77, 77, 77, 77};
                if (i < bandRows) {
                    getFrameRGB(&band.buf, fx, fy, expected);
                    expected[3] = getFrameA(&band.buf, fx, fy);
                }
                uint8_t got[4];
                getCompRGBA(&band.buf, j, i, got);
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(got[c], expected[c]) << "column " << j << " row " << i << " plane " << c;
            }

        // Every byte value once, then back into the frame.
        for (int c = 0; c < 4; ++c)
            for (size_t i = 0; i < band.compPlane[c].size(); ++i)
                band.compPlane[c][i] = static_cast<uint8_t>(i * 37 + c * 101);
        copyCompToFrameRGBA(&band.buf);
        for (int y = 0; y < k.h; ++y)
            for (int x = 0; x < k.w; ++x) {
                const int j = x - k.x0, i = y - k.y0 - k.outY0;
                const bool written = j >= 0 && j < k.outW && i >= 0 && i < bandRows;
                for (int c = 0; c < 4; ++c) {
                    const float got = band.frame.out[c][static_cast<size_t>(y) * k.w + x];
                    if (!written) {
                        EXPECT_TRUE(isnan(got)) << "pixel " << x << ", " << y << " is not the band's";
                        continue;
                    }
                    const uint8_t byte = (c == 0 ? band.buf.compR : c == 1 ? band.buf.compG
                                          : c == 2 ? band.buf.compB : band.buf.compA)[i][j];
                    EXPECT_TRUE(sameBits(got, byte / 255.0f)) << "pixel " << x << ", " << y << " plane " << c;
                }
            }
    }
}

TEST(OutlineCompositeTest, SingleLayerBandsHaveNoMapToCopy)
{
    Band band(4, 2, 4, 2, 0, 0, true);
    copyFrameToCompRGBA(&band.buf);
    copyCompToFrameRGBA(&band.buf);
    for (int c = 0; c < 4; ++c)
        for (float v : band.frame.out[c])
            EXPECT_TRUE(isnan(v));
}

// ---- the outline layers' composite -----------------------------------------------------------

struct MixCase {
    const char *name;
    bool single;
    float pen[3];
    int w, outW, x0;
};

const MixCase kMixCases[] = {
    {"over the frame", true, {0.1f, 0.5f, 1.0f}, 16, 16, 0},
    {"over the frame, band wider than it", true, {0.3f, 0.0f, 0.7f}, 11, 14, 0},
    {"over the frame from a region offset", true, {0.3f, 0.0f, 0.7f}, 14, 11, 3},
    {"over the map", false, {0.1f, 0.5f, 1.0f}, 16, 16, 0},
    {"over the map, pen colour past 1 and below 0", false, {2.5f, -0.5f, 1.0f}, 16, 16, 0},
    {"over the map, pen colour not a number", false, {NAN, 0.5f, INFINITY}, 16, 16, 0},
    {"over the frame, pen colour not a number", true, {NAN, 0.5f, INFINITY}, 16, 16, 0},
    {"over the map, long stretches without ink", false, {0.1f, 0.5f, 1.0f}, 70, 70, 0},
    {"over the map, long stretches, pen colour not a number", false, {NAN, 0.5f, 0.5f}, 70, 70, 0},
    {"over the frame, long stretches without ink", true, {0.1f, 0.5f, 1.0f}, 70, 70, 0},
};

// Ink from none to full in short stretches; the middle row has ink at two places only, at the
// start of a run of sixteen and in its middle, with long stretches of none as a drawn map mostly
// has.
std::vector<uint8_t> toonRow(int width, int row)
{
    static const uint8_t values[] = {255, 255, 255, 0, 128, 255, 1, 254, 255, 255, 64, 200, 255};
    std::vector<uint8_t> toon(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i)
        toon[i] = row == 1 ? (i == 16 || i == 40 ? 100 : 255) : values[(i + row * 3) % (sizeof(values) / sizeof(values[0]))];
    return toon;
}

// The frame's output planes and the map's bytes after one outline layer's composite.
struct MixResult {
    std::vector<float> out[4];
    std::vector<uint8_t> comp[4];
};

MixResult composite(const MixCase &k)
{
    const int h = 3;
    Band band(k.w, h, k.outW, h, k.x0, 0, k.single);
    copyFrameToCompRGBA(&band.buf);
    std::vector<std::vector<uint8_t>> toon;
    std::vector<uint8_t *> toonRows;
    for (int y = 0; y < h; ++y)
        toon.push_back(toonRow(k.outW, y));
    for (auto &row : toon)
        toonRows.push_back(row.data());
    LayerComposite comp{};
    comp.toon = toonRows.data();
    comp.colorSource = comp.alphaSource = LC_SOURCE_COMPOSITE;
    comp.valueMode = 0;
    comp.colorMode = LC_COLOR_MIX;
    comp.alphaMode = LC_ALPHA_MAX;
    for (int c = 0; c < 3; ++c)
        comp.penColor[c] = k.pen[c];
    const int ok = layerComposite(&band.buf, &comp);
    EXPECT_EQ(ok, 1);
    MixResult result;
    for (int c = 0; c < 4; ++c) {
        result.out[c] = band.frame.out[c];
        result.comp[c] = band.compPlane[c];
    }
    return result;
}

// The bytes a composite leaves: every frame value and the map's planes. NaN (nothing written,
// or a sum of a NaN frame value and a pen colour that is not a number, whose sign follows the
// compiler's order of the operands) counts as one pattern.
std::vector<uint8_t> resultBytes(const MixResult &result)
{
    std::vector<uint8_t> bytes;
    for (int c = 0; c < 4; ++c) {
        for (float value : result.out[c]) {
            const float canonical = isnan(value) ? NAN : value;
            uint8_t raw[sizeof(float)];
            std::memcpy(raw, &canonical, sizeof(float));
            bytes.insert(bytes.end(), raw, raw + sizeof(float));
        }
        bytes.insert(bytes.end(), result.comp[c].begin(), result.comp[c].end());
    }
    return bytes;
}

// The outline layers' own loops give what the general per-pixel loop gave for each case, kept as
// digests recorded from the general loop (tests/data/golden/outline_composite_mix.txt).
TEST(OutlineCompositeTest, OutlineLayerLoopsEqualTheGeneralLoop)
{
    const std::string table = "outline_composite_mix.txt";
    std::map<std::string, std::string> expected = golden::readTable(table), drawn;
    for (const MixCase &k : kMixCases) {
        SCOPED_TRACE(k.name);
        const MixResult result = composite(k);
        const std::vector<uint8_t> bytes = resultBytes(result);
        drawn[k.name] = std::to_string(bytes.size()) + " " + golden::digest(bytes);
        if (!golden::updating()) {
            EXPECT_EQ(drawn[k.name], expected[k.name]) << "frame values and map (byte count and digest)";
        }
        int written = 0;
        for (int c = 0; c < 4; ++c)
            for (float value : result.out[c])
                written += isnan(value) ? 0 : 1;
        // The cases reach what they are meant to: the frame over one layer, the map over several.
        if (k.single) {
            EXPECT_GT(written, 0);
        } else {
            EXPECT_EQ(written, 0);
        }
    }
    if (golden::updating()) {
        EXPECT_TRUE(golden::writeTable(table, drawn));
    }
}

// ---- ink masks -----------------------------------------------------------------------------------

uint32_t mixBits(uint32_t h)
{
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    return h ^ (h >> 16);
}

// A w x h toon map of 255 with round blobs of ink (soft edges, some dark, some faint) at places
// drawn from seed, some of them on the map's edges and across block borders.
std::vector<uint8_t> inkedMap(int w, int h, uint32_t seed, int blobs)
{
    std::vector<uint8_t> map(static_cast<size_t>(w) * h, 255);
    for (int b = 0; b < blobs; ++b) {
        const uint32_t r = mixBits(seed * 977u + static_cast<uint32_t>(b));
        const int cx = static_cast<int>(r % static_cast<uint32_t>(w + 6)) - 3;
        const int cy = static_cast<int>((r >> 12) % static_cast<uint32_t>(h + 6)) - 3;
        const int radius = 1 + static_cast<int>((r >> 24) % 6);
        const int dark = static_cast<int>((r >> 8) % 256);
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x) {
                if (x < 0 || y < 0 || x >= w || y >= h)
                    continue;
                const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                if (d2 > radius * radius)
                    continue;
                const int v = dark + (255 - dark) * d2 / (radius * radius + 1);
                uint8_t &px = map[static_cast<size_t>(y) * w + x];
                px = static_cast<uint8_t>(v < px ? v : px);
            }
    }
    return map;
}

// Staircase edges, which the smoothing ramps along: a band of full ink between two slanted
// lines (slope from seed), crossing block borders on many rows.
void addStairs(std::vector<uint8_t> &map, int w, int h, uint32_t seed)
{
    const int run = 1 + static_cast<int>(seed % 5);   // columns per row step
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int along = x - run * y - 40 + static_cast<int>(seed) * 7;
            if ((along % 128 + 128) % 128 < 20)
                map[static_cast<size_t>(y) * w + x] = 0;
        }
}

// The mask of a map: every block of 64 columns that holds a byte other than 255.
std::vector<uint64_t> exactMask(const std::vector<uint8_t> &map, int w, int h, int words)
{
    std::vector<uint64_t> mask(static_cast<size_t>(h) * words, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (map[static_cast<size_t>(y) * w + x] != 255)
                mask[static_cast<size_t>(y) * words + (x >> 12)] |= 1ull << ((x >> 6) & 63);
    return mask;
}

std::vector<uint8_t *> rowsOf(std::vector<uint8_t> &map, int w, int h)
{
    std::vector<uint8_t *> rows;
    for (int y = 0; y < h; ++y)
        rows.push_back(&map[static_cast<size_t>(y) * w]);
    return rows;
}

TEST(OutlineInkMaskTest, MaskedSmoothingGivesTheFullSmoothingAndCoversItsInk)
{
    struct Case {
        int w, h, blobs;
        float strength;
    } cases[] = {{300, 90, 60, 1.0f}, {300, 90, 400, 0.6f}, {64, 40, 30, 1.0f}, {4200, 12, 80, 0.8f},
                 {130, 7, 0, 1.0f}};
    for (const Case &k : cases) {
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            SCOPED_TRACE(std::to_string(k.w) + " x " + std::to_string(k.h) + ", seed " + std::to_string(seed));
            const int words = (k.w + 4095) / 4096;
            std::vector<uint8_t> src = inkedMap(k.w, k.h, seed, k.blobs);
            if (k.blobs > 0)
                addStairs(src, k.w, k.h, seed);
            std::vector<uint64_t> srcMask = exactMask(src, k.w, k.h, words);
            // The destination as the band before left it: other ink, marked in its mask.
            std::vector<uint8_t> dst = inkedMap(k.w, k.h, seed + 100, k.blobs / 2 + 5);
            std::vector<uint64_t> dstMask = exactMask(dst, k.w, k.h, words);
            std::vector<uint8_t> full(static_cast<size_t>(k.w) * k.h, 77);
            std::vector<uint8_t *> srcRows = rowsOf(src, k.w, k.h), dstRows = rowsOf(dst, k.w, k.h),
                                   fullRows = rowsOf(full, k.w, k.h);

            ASSERT_EQ(HAantiProcess(srcRows.data(), fullRows.data(), k.w, k.h, k.strength), 1);
            ASSERT_EQ(HAantiProcessInk(srcRows.data(), dstRows.data(), k.w, k.h, k.strength, srcMask.data(),
                                       dstMask.data(), words),
                      1);
            int changed = 0;
            for (int y = 0; y < k.h; ++y)
                for (int x = 0; x < k.w; ++x) {
                    const size_t i = static_cast<size_t>(y) * k.w + x;
                    ASSERT_EQ(dst[i], full[i]) << "at " << x << ", " << y;
                    changed += full[i] != src[i] ? 1 : 0;
                    if (dst[i] != 255) {
                        ASSERT_TRUE((dstMask[static_cast<size_t>(y) * words + (x >> 12)] >> ((x >> 6) & 63)) & 1)
                            << "unmarked ink at " << x << ", " << y;
                    }
                }
            if (k.blobs > 0) {
                EXPECT_GT(changed, 0) << "the smoothing had something to do";
            }
        }
    }
}

// Rows without any ink, alone or a few together, between inked ones, crossed by staircases and
// by upright stripes whose edges run down the columns: the masked smoothing passes over the rows
// that have no ink next to them either, and still gives what the full smoothing gives.
TEST(OutlineInkMaskTest, MaskedSmoothingCrossesInkFreeRowsAsTheFullOne)
{
    const int w = 80, h = 60, words = 1;
    int differing = 0, changed = 0;
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        std::vector<uint8_t> src = inkedMap(w, h, seed, 25);
        addStairs(src, w, h, seed);
        // Upright stripes whose edges step one column over every few rows.
        const int every = 2 + static_cast<int>(seed % 7);
        for (int y = 0; y < h; ++y)
            for (int x = static_cast<int>(seed % 11) + y / every; x < w; x += 23)
                for (int s = x; s < std::min(x + 5, w); ++s)
                    src[static_cast<size_t>(y) * w + s] = 0;
        for (int y = 0; y < h;) {
            const uint32_t r = mixBits(seed * 131u + static_cast<uint32_t>(y));
            const int inked = 1 + static_cast<int>(r % 9), blank = 1 + static_cast<int>((r >> 8) % 4);
            for (int b = y + inked; b < std::min(y + inked + blank, h); ++b)
                std::fill(src.begin() + static_cast<ptrdiff_t>(b) * w, src.begin() + static_cast<ptrdiff_t>(b + 1) * w, 255);
            y += inked + blank;
        }
        std::vector<uint64_t> srcMask = exactMask(src, w, h, words), dstMask(static_cast<size_t>(h) * words, 0);
        std::vector<uint8_t> dst(src.size(), 255), full(src.size(), 77);
        std::vector<uint8_t *> srcRows = rowsOf(src, w, h), dstRows = rowsOf(dst, w, h), fullRows = rowsOf(full, w, h);
        ASSERT_EQ(HAantiProcess(srcRows.data(), fullRows.data(), w, h, 1.0f), 1);
        ASSERT_EQ(HAantiProcessInk(srcRows.data(), dstRows.data(), w, h, 1.0f, srcMask.data(), dstMask.data(), words), 1);
        for (size_t i = 0; i < src.size(); ++i) {
            differing += dst[i] != full[i] ? 1 : 0;
            changed += full[i] != src[i] ? 1 : 0;
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(changed, 0);
}

TEST(OutlineInkMaskTest, MaskedBlockResamplingGivesTheFullResampling)
{
    struct Case {
        int outW, outH, s;
        bool inPlace;
    } cases[] = {{75, 20, 4, true}, {75, 20, 4, false}, {130, 30, 2, true}, {40, 9, 8, false},
                 {50, 10, 3, true}, {1100, 3, 4, true}};
    for (const Case &k : cases) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(std::to_string(k.outW) + " x " + std::to_string(k.outH) + " by " + std::to_string(k.s) +
                         (k.inPlace ? " in place" : "") + ", seed " + std::to_string(seed));
            const int w = k.outW * k.s + 5, h = k.outH * k.s + 2, words = (w + 4095) / 4096;
            std::vector<uint8_t> map = inkedMap(w, h, seed, w * h / 400);
            if (seed % 2)
                addStairs(map, w, h, seed);
            const std::vector<uint64_t> mask = exactMask(map, w, h, words);
            std::vector<uint8_t> fullMap = map, maskedMap = map;
            std::vector<uint8_t *> fullRows = rowsOf(fullMap, w, h), maskedRows = rowsOf(maskedMap, w, h);
            std::vector<uint8_t> fullOut(static_cast<size_t>(k.outW) * k.outH, 1), maskedOut = fullOut;
            std::vector<uint8_t *> fullOutRows = rowsOf(fullOut, k.outW, k.outH),
                                   maskedOutRows = rowsOf(maskedOut, k.outW, k.outH);
            uint8_t **fullDst = k.inPlace ? fullRows.data() : fullOutRows.data();
            uint8_t **maskedDst = k.inPlace ? maskedRows.data() : maskedOutRows.data();
            ASSERT_EQ(resizeBlock(fullRows.data(), fullDst, k.outW, k.outH, k.s), fullDst);
            ASSERT_EQ(resizeBlockInk(maskedRows.data(), maskedDst, k.outW, k.outH, k.s, mask.data(), words), maskedDst);
            int inked = 0;
            for (int y = 0; y < k.outH; ++y)
                for (int x = 0; x < k.outW; ++x) {
                    ASSERT_EQ(maskedDst[y][x], fullDst[y][x]) << "at " << x << ", " << y;
                    inked += fullDst[y][x] != 255 ? 1 : 0;
                }
            EXPECT_GT(inked, 0);
        }
    }
}

TEST(OutlineInkMaskTest, MaskedClearLeavesNoInk)
{
    Band band(4, 2, 4, 2, 0, 0, true);
    TTbuffer &buf = band.buf;
    buf.mapW = 200;
    buf.segRows = 5;
    buf.inkWords = 1;
    std::vector<uint8_t> map(static_cast<size_t>(buf.mapW) * buf.segRows, 255);
    std::vector<uint8_t *> rows = rowsOf(map, buf.mapW, buf.segRows);
    std::vector<uint64_t> mask(static_cast<size_t>(buf.segRows), 0);
    buf.toonRows = rows.data();
    buf.toonInk = mask.data();
    // Ink through the map's own writer and through a mark of what was written directly, at the
    // last partial block and across a block border.
    setToonMap(&buf, 199, 4, 0);
    setToonMap(&buf, 3, 0, 17);
    for (int x = 60; x < 70; ++x)
        rows[2][x] = 5;
    markToonInk(&buf, buf.toonInk, 2, 3, 60, 70);
    EXPECT_EQ(mask[0], 1ull);
    EXPECT_EQ(mask[2], 3ull);
    EXPECT_EQ(mask[4], 8ull);
    clearToonInk(&buf);
    for (size_t i = 0; i < map.size(); ++i)
        ASSERT_EQ(map[i], 255) << "byte " << i;
    for (uint64_t m : mask)
        EXPECT_EQ(m, 0u);
}

} // namespace
