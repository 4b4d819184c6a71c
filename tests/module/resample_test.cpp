// Tests of the toon-map resampling: block averages (exact means, every factor, the wide paths'
// leftover columns, in-place use) and Lanczos (the filter, its weight tables, the fast passes
// against a direct evaluation of the tables, constant maps and a single edge).
#include <gtest/gtest.h>
#include <math.h>

#include <ostream>
#include <random>
#include <vector>

#include "zazodezive/aa_block.h"
#include "zazodezive/aa_lancz.h"

namespace {

// Pixels are one contiguous block with a row pointer table into it, the form the resize functions
// take.
struct Map {
    int w, h;
    std::vector<uint8_t> px;
    std::vector<uint8_t *> rows;
    Map(int width, int height, uint8_t fill = 0)
        : w(width), h(height), px((size_t)width * height, fill), rows(height)
    {
        for (int y = 0; y < height; ++y) rows[y] = px.data() + (size_t)y * width;
    }
    uint8_t &at(int x, int y) { return rows[y][x]; }
};

Map randomMap(int w, int h, unsigned seed)
{
    Map m(w, h);
    // Seeded per case so a failure repeats; each pixel is the low byte of one draw.
    std::mt19937 rng(seed);
    for (auto &p : m.px) p = (uint8_t)(rng() & 0xFF);
    return m;
}

// ---- block average ------------------------------------------------------------------------

struct BlockCase {
    int s;
    std::vector<int> block;  // s * s values, row by row
    int expected;
};

TEST(ResizeBlock, MeanOfOneBlockRoundsDown)
{
    // These are integer means: 8 × 255 / 16 = 127.5 gives 127, 6 × 255 / 9 = 170, 10 / 4 gives 2,
    // and 1019 / 4 gives 254.
    const BlockCase cases[] = {
        {4, std::vector<int>(16, 0), 0},
        {4, {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255}, 127},
        {4, std::vector<int>(16, 255), 255},
        {3, {0, 0, 0, 255, 255, 255, 255, 255, 255}, 170},
        {2, {1, 2, 3, 4}, 2},
        {2, {255, 255, 255, 254}, 254},
        {1, {77}, 77},
    };
    for (const BlockCase &c : cases) {
        Map src(c.s, c.s), dst(1, 1);
        for (int i = 0; i < c.s * c.s; ++i) src.px[i] = (uint8_t)c.block[i];
        ASSERT_EQ(resizeBlock(src.rows.data(), dst.rows.data(), 1, 1, c.s), dst.rows.data());
        EXPECT_EQ(dst.px[0], c.expected) << "factor " << c.s;
    }
}

TEST(ResizeBlock, EveryFactorAndWidthMatchesThePlainMean)
{
    // Widths around the 16-column steps of the wide paths.
    for (int s = 1; s <= 5; ++s)
        for (int outW : {1, 15, 16, 17, 37, 64}) {
            const int outH = 3;
            // The source has 3 columns and 1 row beyond out × s, which must be ignored.
            Map src = randomMap(outW * s + 3, outH * s + 1, (unsigned)(s * 100 + outW));
            Map dst(outW, outH);
            ASSERT_TRUE(resizeBlock(src.rows.data(), dst.rows.data(), outW, outH, s));
            for (int y = 0; y < outH; ++y)
                for (int x = 0; x < outW; ++x) {
                    int sum = 0;
                    for (int r = 0; r < s; ++r)
                        for (int c = 0; c < s; ++c) sum += src.at(x * s + c, y * s + r);
                    // Integer division gives the mean rounded down.
                    ASSERT_EQ(dst.at(x, y), sum / (s * s))
                        << "factor " << s << " width " << outW << " at " << x << "," << y;
                }
        }
}

TEST(ResizeBlock, DestinationMaySharePixelsWithSource)
{
    for (int s : {2, 3, 4}) {
        const int outW = 21, outH = 5;
        Map src = randomMap(outW * s, outH * s, (unsigned)s);
        Map separate(outW, outH);
        resizeBlock(src.rows.data(), separate.rows.data(), outW, outH, s);
        // Writing into the source's own rows must give what a separate destination got, and the
        // call returns the destination rows.
        ASSERT_EQ(resizeBlock(src.rows.data(), src.rows.data(), outW, outH, s), src.rows.data());
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x) ASSERT_EQ(src.at(x, y), separate.at(x, y)) << s;
    }
}

TEST(ResizeBlock, RefusesBadArguments)
{
    Map src(8, 8), dst(2, 2);
    // A null map, a zero width or a zero factor each make the call return null.
    EXPECT_EQ(resizeBlock(nullptr, dst.rows.data(), 2, 2, 4), nullptr);
    EXPECT_EQ(resizeBlock(src.rows.data(), nullptr, 2, 2, 4), nullptr);
    EXPECT_EQ(resizeBlock(src.rows.data(), dst.rows.data(), 0, 2, 4), nullptr);
    EXPECT_EQ(resizeBlock(src.rows.data(), dst.rows.data(), 2, 2, 0), nullptr);
}

// ---- Lanczos filter and tables -----------------------------------------------------------

TEST(Lanczos, FilterValues)
{
    const double pi = 3.14159265358979323846;
    EXPECT_DOUBLE_EQ(lanczosWeight(0.0), 1.0);
    // At 0.5 the weight is sinc(0.5) × sinc(0.5 / 3) = (2 / π) × (3 / π) = 6 / π².
    EXPECT_DOUBLE_EQ(lanczosWeight(0.5), 6.0 / (pi * pi));
    // The filter is zero at 3 and beyond, on either side.
    EXPECT_DOUBLE_EQ(lanczosWeight(3.0), 0.0);
    EXPECT_DOUBLE_EQ(lanczosWeight(-7.5), 0.0);
    EXPECT_NEAR(lanczosWeight(1.0), 0.0, 1e-12);
    EXPECT_LT(lanczosWeight(1.5), 0.0);  // the first negative lobe
    for (double x : {0.3, 1.25, 2.9}) EXPECT_DOUBLE_EQ(lanczosWeight(x), lanczosWeight(-x));
}

struct TableCase {
    // taps is the expected window length. The cases fit ceil(6 × src / dst), at least 6: 100 / 33
    // gives 18.18, so 19, and any enlargement or same size gives 6.
    int src, dst, taps;
};

void PrintTo(const TableCase &c, std::ostream *os) { *os << c.src << " -> " << c.dst; }

const TableCase kTables[] = {
    {64, 32, 12}, {128, 32, 24}, {90, 30, 18}, {100, 33, 19}, {7680, 1920, 24},
    {9, 3, 18},   {5, 1, 30},    {37, 37, 6},  {10, 25, 6},   {3, 17, 6},
};

class LanczosTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(LanczosTableTest, TapsIndicesAndUnitSum)
{
    const TableCase c = GetParam();
    LanczosTable t;
    ASSERT_EQ(lanczosTableMake(&t, c.src, c.dst), 1);
    EXPECT_EQ(t.taps, c.taps);
    for (int i = 0; i < t.dstLen; ++i) {
        int64_t sum = 0;
        for (int j = 0; j < t.taps; ++j) {
            // Indices stay inside the source and never decrease across a window, so edge clamping
            // repeats 0 or src − 1.
            const int k = t.index[i * t.taps + j];
            ASSERT_GE(k, 0);
            ASSERT_LT(k, c.src);
            if (j) {
                ASSERT_LE(t.index[i * t.taps + j - 1], k);
            }
            sum += t.weight[i * t.taps + j];
        }
        // Each weight is rounded down from a share of exactly 65536.
        EXPECT_LE(sum, 65536) << "destination " << i;
        EXPECT_GT(sum, 65536 - t.taps) << "destination " << i;
    }
    lanczosTableFree(&t);
}

TEST_P(LanczosTableTest, MirroredDestinationsHaveMirroredTaps)
{
    const TableCase c = GetParam();
    // Even whole shrink factors place the windows (and the edge clamping) mirror-symmetrically.
    if (c.src % c.dst != 0 || (c.src / c.dst) % 2 != 0) return;
    // Only 64 → 32, 128 → 32 and 7680 → 1920 get past the check above.
    LanczosTable t;
    ASSERT_EQ(lanczosTableMake(&t, c.src, c.dst), 1);
    const int n = t.dstLen, T = t.taps;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < T; ++j) {
            // Destination i mirrors destination n − 1 − i, tap j mirrors tap T − 1 − j, and source
            // index k mirrors src − 1 − k; weights may differ by 1 from rounding.
            EXPECT_EQ(t.index[i * T + j], c.src - 1 - t.index[(n - 1 - i) * T + (T - 1 - j)]);
            EXPECT_NEAR(t.weight[i * T + j], t.weight[(n - 1 - i) * T + (T - 1 - j)], 1);
        }
    lanczosTableFree(&t);
}

TEST_P(LanczosTableTest, WeightsAreSymmetricAboutEachCentre)
{
    const TableCase c = GetParam();
    if (c.src % c.dst != 0) return;  // whole factors: the centres fall on half samples
    const int factor = c.src / c.dst;
    LanczosTable t;
    ASSERT_EQ(lanczosTableMake(&t, c.src, c.dst), 1);
    const int T = t.taps;
    int checked = 0;
    for (int i = 0; i < t.dstLen; ++i) {
        const int *idx = t.index + i * T;
        const int32_t *wt = t.weight + i * T;
        if (idx[0] == 0 || idx[T - 1] == c.src - 1) continue;  // windows clamped at an edge
        // With factor 4 and i = 5, twiceCentre is 44, so sample 10 mirrors sample 33, the two ends
        // of that window.
        const int twiceCentre = factor * (2 * i + 1);  // sample k mirrors to 2c - 1 - k
        for (int j = 0; j < T; ++j) {
            const int mirror = twiceCentre - 1 - idx[j];
            int32_t other = 0;
            // A mirror that falls outside the window counts as weight 0.
            if (mirror >= idx[0] && mirror <= idx[T - 1]) other = wt[mirror - idx[0]];
            EXPECT_NEAR(wt[j], other, 1) << "destination " << i << " tap " << j;
        }
        ++checked;
    }
    // Tables with fewer than 8 destinations may have every window clamped, so only larger ones
    // must check at least one.
    if (t.dstLen >= 8) {
        EXPECT_GT(checked, 0);
    }
    lanczosTableFree(&t);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LanczosTableTest, ::testing::ValuesIn(kTables));

TEST(Lanczos, ShrinkByFourWindowPlacement)
{
    LanczosTable t;
    ASSERT_EQ(lanczosTableMake(&t, 128, 32), 1);
    // Destination 5 covers source 10 ... 33; its weights are symmetric about source 21.5.
    EXPECT_EQ(t.index[5 * 24], 10);
    EXPECT_EQ(t.index[5 * 24 + 23], 33);
    for (int j = 0; j < 12; ++j) EXPECT_EQ(t.weight[5 * 24 + j], t.weight[5 * 24 + 23 - j]);
    // Destination 0 reaches ten samples before the edge: all clamped to sample 0.
    for (int j = 0; j < 11; ++j) EXPECT_EQ(t.index[j], 0);
    // The window runs from −10 to 13, so taps 0 to 10 (samples −10 to 0) read sample 0 and tap 11
    // reads sample 1.
    EXPECT_EQ(t.index[11], 1);
    lanczosTableFree(&t);
}

TEST(Lanczos, TableRefusesEmptySizes)
{
    LanczosTable t;
    EXPECT_EQ(lanczosTableMake(&t, 0, 4), 0);
    EXPECT_EQ(lanczosTableMake(&t, 4, 0), 0);
    // A refused table has null arrays, so there is nothing to free.
    EXPECT_EQ(t.index, nullptr);
    EXPECT_EQ(t.weight, nullptr);
}

// ---- Lanczos resampling ------------------------------------------------------------------

uint8_t fixedToByte(int64_t acc)
{
    // Weights are 16-bit fixed point. Adding 0x8000 rounds to nearest, and the clamp catches the
    // overshoot of negative lobes.
    const int64_t v = (acc + 0x8000) >> 16;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The result written straight from the tables: horizontal pass, then vertical pass.
Map lanczosByTables(Map &src, int srcW, int srcH, int outW, int outH)
{
    LanczosTable tx, ty;
    lanczosTableMake(&tx, srcW, outW);
    lanczosTableMake(&ty, srcH, outH);
    // mid is outW x srcH, like the scratch map the fast path is given, and is rounded to bytes
    // between passes; exact agreement therefore also needs the same intermediate rounding.
    Map mid(outW, srcH), out(outW, outH);
    for (int y = 0; y < srcH; ++y)
        for (int x = 0; x < outW; ++x) {
            int64_t acc = 0;
            for (int j = 0; j < tx.taps; ++j)
                acc += (int64_t)tx.weight[x * tx.taps + j] * src.at(tx.index[x * tx.taps + j], y);
            mid.at(x, y) = fixedToByte(acc);
        }
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            int64_t acc = 0;
            for (int j = 0; j < ty.taps; ++j)
                acc += (int64_t)ty.weight[y * ty.taps + j] * mid.at(x, ty.index[y * ty.taps + j]);
            out.at(x, y) = fixedToByte(acc);
        }
    lanczosTableFree(&tx);
    lanczosTableFree(&ty);
    return out;
}

struct ResizeCase {
    int srcW, srcH, outW, outH;
};

void PrintTo(const ResizeCase &c, std::ostream *os)
{
    *os << c.srcW << "x" << c.srcH << " -> " << c.outW << "x" << c.outH;
}

// The cases cover shrinks, same size, enlargements, mixed directions, single-pixel outputs and
// one-row or one-column maps.
const ResizeCase kResizes[] = {
    {64, 48, 16, 12},  {200, 90, 50, 30}, {100, 77, 33, 20}, {130, 66, 65, 33},
    {37, 37, 37, 37},  {17, 9, 40, 23},   {70, 20, 30, 45},  {9, 6, 3, 2},
    {5, 5, 1, 1},      {200, 3, 50, 1},   {3, 200, 1, 50},   {1, 1, 4, 3},
};

class LanczosResizeTest : public ::testing::TestWithParam<ResizeCase> {};

TEST_P(LanczosResizeTest, MatchesTheTablesExactly)
{
    const ResizeCase c = GetParam();
    // The source map is as large as either size, because resizeLanczos writes its result back into
    // the source rows.
    const int w = c.srcW > c.outW ? c.srcW : c.outW, h = c.srcH > c.outH ? c.srcH : c.outH;
    Map src = randomMap(w, h, (unsigned)(c.srcW * 7 + c.outH));
    Map expected = lanczosByTables(src, c.srcW, c.srcH, c.outW, c.outH);
    Map scratch(c.outW, c.srcH);
    // The returned rows are the source's, and they now hold the result.
    ASSERT_EQ(resizeLanczos(src.rows.data(), scratch.rows.data(), c.srcW, c.srcH, c.outW, c.outH),
              src.rows.data());
    for (int y = 0; y < c.outH; ++y)
        for (int x = 0; x < c.outW; ++x)
            ASSERT_EQ(src.at(x, y), expected.at(x, y)) << "at " << x << "," << y;
}

TEST_P(LanczosResizeTest, ConstantMapsStayConstant)
{
    const ResizeCase c = GetParam();
    const int w = c.srcW > c.outW ? c.srcW : c.outW, h = c.srcH > c.outH ? c.srcH : c.outH;
    // Weight sums lie at most taps below 65536; with 30 taps, 255 × 30 / 65536 ≈ 0.12 stays under
    // the 0.5 rounding margin, so each value survives.
    for (int value : {0, 1, 128, 254, 255}) {
        Map src(w, h, (uint8_t)value), scratch(c.outW, c.srcH);
        ASSERT_TRUE(resizeLanczos(src.rows.data(), scratch.rows.data(), c.srcW, c.srcH, c.outW,
                                  c.outH));
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x) ASSERT_EQ(src.at(x, y), value);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LanczosResizeTest, ::testing::ValuesIn(kResizes));

TEST(Lanczos, SingleEdgeShrunkByFour)
{
    // Ink (0) left of source column 64, paper (255) right of it; 128 x 8 -> 32 x 2.
    const int srcW = 128, srcH = 8, outW = 32, outH = 2;
    Map src(srcW, srcH), scratch(outW, srcH);
    for (int y = 0; y < srcH; ++y)
        for (int x = 0; x < srcW; ++x) src.at(x, y) = x < 64 ? 0 : 255;
    ASSERT_TRUE(resizeLanczos(src.rows.data(), scratch.rows.data(), srcW, srcH, outW, outH));
    for (int x = 0; x < outW; ++x) {
        // The exact filter response to the step (weights normalised, no rounding).
        double sum = 0, ink = 0;
        // Destination x's 24 taps start at 4x − 10, as in the shrink-by-four table, and indices
        // below 0 are clamped to 0.
        for (int k = 4 * x - 10; k < 4 * x + 14; ++k) {
            const double w = lanczosWeight((k + 0.5) / 4.0 - (x + 0.5));
            sum += w;
            if ((k < 0 ? 0 : k) >= 64) ink += w;
        }
        const double exact = fmin(255.0, fmax(0.0, 255.0 * ink / sum));
        EXPECT_NEAR(src.at(x, 0), exact, 1.0) << "column " << x;
        EXPECT_EQ(src.at(x, 1), src.at(x, 0));
        // Three output pixels away from the edge the filter no longer sees it.
        if (x <= 12) {
            // For x ≤ 12 the window ends at 4 × 12 + 13 = 61, left of column 64; for x ≥ 19 it
            // starts at 4 × 19 − 10 = 66, right of it.
            EXPECT_EQ(src.at(x, 0), 0);
        }
        if (x >= 19) {
            EXPECT_EQ(src.at(x, 0), 255);
        }
    }
    // The step sits between outputs 15 and 16: the response is antisymmetric about it.
    for (int d = 0; d < 16; ++d) EXPECT_NEAR(src.at(15 - d, 0) + src.at(16 + d, 0), 255, 1);
    EXPECT_LT(src.at(15, 0), src.at(16, 0));
}

TEST(Lanczos, RefusesBadArguments)
{
    Map src(8, 8, 9), scratch(4, 8);
    EXPECT_EQ(resizeLanczos(nullptr, scratch.rows.data(), 8, 8, 4, 4), nullptr);
    EXPECT_EQ(resizeLanczos(src.rows.data(), nullptr, 8, 8, 4, 4), nullptr);
    EXPECT_EQ(resizeLanczos(src.rows.data(), scratch.rows.data(), 8, 0, 4, 4), nullptr);
    EXPECT_EQ(resizeLanczos(src.rows.data(), scratch.rows.data(), 8, 8, 4, -1), nullptr);
    // A refused call leaves the source untouched.
    for (uint8_t p : src.px) ASSERT_EQ(p, 9);
}

}  // namespace
