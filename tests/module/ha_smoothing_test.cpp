// Tests of the H/A edge smoothing: the comparison, slope and blend helpers, the ramp blend of
// each of the four scans on one worked step, and whole-map behaviour (maps without sharp
// differences, strength 0 on short runs, untouched borders, staircases turned into ramps).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "zazodezive/fuz.h"

namespace {

struct Map {
    int w, h;
    std::vector<uint8_t> px;
    std::vector<uint8_t *> rows;
    Map(int width, int height, uint8_t fill = 255)
        : w(width), h(height), px((size_t)width * height, fill), rows(height)
    {
        for (int y = 0; y < height; ++y) rows[y] = px.data() + (size_t)y * width;
    }
    Map(const Map &o) : Map(o.w, o.h) { std::copy(o.px.begin(), o.px.end(), px.begin()); }
    uint8_t &at(int x, int y) { return rows[y][x]; }
    const uint8_t *const *src() const { return rows.data(); }
};

Map generate(int w, int h, const std::function<int(int, int)> &value)
{
    Map m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) m.at(x, y) = (uint8_t)value(x, y);
    return m;
}

Map smoothed(const Map &src, float strength)
{
    Map dst(src.w, src.h, 7);
    EXPECT_EQ(HAantiProcess(src.src(), dst.rows.data(), src.w, src.h, strength), 1);
    return dst;
}

// ---- helpers ------------------------------------------------------------------------------

TEST(HaHelpers, CompareIsStrictlyAboveTheThreshold)
{
    struct { int a, b, threshold, expected; } cases[] = {
        {0, 32, 32, 0}, {0, 33, 32, 1}, {33, 0, 32, 1}, {255, 223, 32, 0},
        {196, 100, 96, 0}, {197, 100, 96, 1}, {5, 5, 0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cmpdata_a(c.a, c.b, c.threshold), c.expected) << c.a << " " << c.b;
}

TEST(HaHelpers, MixBlendsThenAppliesStrength)
{
    struct { int a, g, c, b, expected; } cases[] = {
        {200, 256, 256, 0, 0},      // full weight, full strength: the target
        {200, 0, 256, 0, 200},      // strength 0 keeps a
        {200, 256, 0, 0, 200},      // weight 0 keeps a
        {200, 128, 128, 0, 150},    // t = 100, then halfway from 200
        {255, 256, 32, 0, 223},     // t = floor(57248 / 256)
        {0, 256, 96, 255, 96},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mix(c.a, c.g, c.c, c.b), c.expected) << c.a << " " << c.g << " " << c.c;
}

TEST(HaHelpers, SlopeSignFollowsTheDiagonalAndIgnoresTransposition)
{
    // Ink in the lower-left corner: the boundary runs along the "\" diagonal.
    const int patch[3][3] = {{255, 255, 255}, {0, 255, 255}, {0, 0, 255}};
    Map m(3, 3), mirrored(3, 3), transposed(3, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            m.at(x, y) = (uint8_t)patch[y][x];
            mirrored.at(2 - x, y) = (uint8_t)patch[y][x];
            transposed.at(y, x) = (uint8_t)patch[y][x];
        }
    EXPECT_EQ(katamuki_a(m.src(), 1, 1, 2, 2), 765);
    EXPECT_EQ(katamuki_a(mirrored.src(), 1, 1, 2, 2), -765);
    EXPECT_EQ(katamuki_a(transposed.src(), 1, 1, 2, 2), 765);
    // Outside the interior the measure is 0.
    Map big = generate(5, 5, [](int x, int y) { return (x * 37 + y * 91) & 0xFF; });
    for (auto p : {std::pair<int, int>{0, 2}, {2, 0}, {4, 2}, {2, 4}})
        EXPECT_EQ(katamuki_a(big.src(), p.first, p.second, 4, 4), 0);
    EXPECT_NE(katamuki_a(big.src(), 2, 2, 4, 4), 0);
}

// ---- the ramp blends on one worked step ----------------------------------------------------

// A run on line 1 of a 3 x 13 strip: paper (255) on the start side of the step at 6, ink (0) past
// it; the compared line (below, or right) is all ink and the opposite line all paper. Each scan
// sees the strip in its own orientation.
struct ScanCase {
    const char *name;
    void (*blend)(const uint8_t *const *, uint8_t **, int, int, int, int, float);
    bool columns;  // the strip runs down a column
    bool reversed; // the strip is walked from position 11 down to 1
    int g, f, end;
    float strength;
    int expected[13];
};

const ScanCase kScans[] = {
    {"scan1", smooth1_a, false, false, 1, 6, 11, 1.0f,
     {255, 255, 255, 223, 191, 159, 128, 96, 64, 32, 0, 0, 0}},
    {"scan1 half strength", smooth1_a, false, false, 1, 6, 11, 0.5f,
     {255, 255, 255, 255, 213, 171, 118, 64, 0, 0, 0, 0, 0}},
    {"scan1 short run", smooth1_a, false, false, 4, 6, 7, 0.5f,
     {255, 255, 255, 255, 255, 223, 192, 32, 0, 0, 0, 0, 0}},
    {"scan2", smooth2_a, false, true, 11, 6, 1, 1.0f,
     {0, 0, 0, 32, 64, 96, 128, 159, 191, 223, 255, 255, 255}},
    {"scan3", smooth3_a, true, false, 1, 6, 11, 1.0f,
     {255, 255, 255, 223, 191, 159, 123, 86, 44, 0, 0, 0, 0}},
    {"scan4", smooth4_a, true, true, 11, 6, 1, 1.0f,
     {0, 0, 0, 32, 64, 96, 134, 171, 213, 255, 255, 255, 255}},
};

TEST(HaBlend, EachScanRampsAcrossTheStep)
{
    for (const ScanCase &c : kScans) {
        // Position p along the strip, line l across it (0 opposite, 1 the run, 2 compared).
        auto value = [&](int l, int p) {
            if (l == 0) return 255;
            if (l == 2) return 0;
            return (c.reversed ? p >= 6 : p <= 6) ? 255 : 0;
        };
        Map src = c.columns ? generate(3, 13, [&](int x, int y) { return value(x, y); })
                            : generate(13, 3, [&](int x, int y) { return value(y, x); });
        Map dst(src);
        c.blend(src.src(), dst.rows.data(), c.g, c.f, c.end, 1, c.strength);
        for (int p = 0; p < 13; ++p) {
            const int got = c.columns ? dst.at(1, p) : dst.at(p, 1);
            EXPECT_EQ(got, c.expected[p]) << c.name << " position " << p;
        }
        for (int p = 0; p < 13; ++p)  // only the run's line changes
            for (int l : {0, 2})
                EXPECT_EQ(c.columns ? dst.at(l, p) : dst.at(p, l), value(l, p)) << c.name;
    }
}

// ---- the whole pass ------------------------------------------------------------------------

TEST(HaAntiProcess, MapsWithoutSharpDifferencesAreCopied)
{
    std::mt19937 rng(5);
    const Map maps[] = {
        Map(20, 15, 255),
        Map(20, 15, 0),
        generate(40, 30, [](int x, int y) { return x * 3 + y * 2; }),
        generate(30, 30, [&](int, int) { return 100 + (int)(rng() % 33); }),
        generate(30, 30, [](int x, int y) { return (x + y) % 2 ? 32 : 0; }),
    };
    for (const Map &m : maps) {
        Map out = smoothed(m, 1.0f);
        EXPECT_EQ(out.px, m.px);
    }
}

// A staircase of ink below paper whose boundary drops one row every `step` columns;
// transposed and / or mirrored so that every scan gets to lead.
Map staircase(int n, int step, bool transpose, bool mirror)
{
    return generate(n, n, [=](int x, int y) {
        int X = mirror ? n - 1 - x : x, Y = y;
        if (transpose) {
            const int t = X;
            X = Y;
            Y = t;
        }
        return Y >= 2 + X / step ? 0 : 255;
    });
}

TEST(HaAntiProcess, StrengthZeroLeavesShortRunsAlone)
{
    for (int step : {1, 2})
        for (bool transpose : {false, true})
            for (bool mirror : {false, true}) {
                Map m = staircase(40, step, transpose, mirror);
                EXPECT_EQ(smoothed(m, 0.0f).px, m.px) << step << transpose << mirror;
                EXPECT_NE(smoothed(m, 1.0f).px, m.px) << step << transpose << mirror;
            }
}

TEST(HaAntiProcess, OutermostRowsAndColumnsNeverChange)
{
    std::vector<Map> maps;
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 rng(seed);
        // Blobs of ink: random 4 x 4 cells, so runs and steps of every kind appear.
        std::vector<int> cells(100);
        for (int &c : cells) c = rng() % 3 ? 255 : (int)(rng() % 64);
        maps.push_back(generate(40, 40, [&](int x, int y) { return cells[(y / 4) * 10 + x / 4]; }));
    }
    maps.push_back(staircase(40, 8, false, false));
    maps.push_back(staircase(40, 5, true, true));
    for (const Map &m : maps) {
        Map out = smoothed(m, 1.0f);
        EXPECT_NE(out.px, m.px);
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(out.rows[0][i], m.rows[0][i]);
            ASSERT_EQ(out.rows[39][i], m.rows[39][i]);
            ASSERT_EQ(out.rows[i][0], m.rows[i][0]);
            ASSERT_EQ(out.rows[i][39], m.rows[i][39]);
        }
    }
}

TEST(HaAntiProcess, LongStepsBecomeRampsCentredOnTheStep)
{
    // Boundary drops a row every 8 columns; rows 2..4 each hold one whole step.
    for (bool mirror : {false, true}) {
        Map m = staircase(40, 8, false, mirror);
        Map out = smoothed(m, 1.0f);
        for (int y = 2; y <= 4; ++y) {
            int between = 0, crossing = -1;
            for (int i = 0; i < 40; ++i) {
                const int x = mirror ? 39 - i : i, prev = mirror ? x + 1 : x - 1;
                const int v = out.at(x, y);
                if (i) {
                    ASSERT_GE(v, out.at(prev, y)) << "row " << y << " column " << x;
                }
                if (v > 0 && v < 255) ++between;
                if (crossing < 0 && v >= 128) crossing = i;
            }
            EXPECT_GE(between, 8) << "row " << y;
            // Half way up the ramp at the step (the last inked column), give or take the
            // rounding that differs between the two walking directions.
            EXPECT_NEAR(crossing, 8 * (y - 1) - 1, 1) << "row " << y;
        }
    }
}

TEST(HaAntiProcess, RefusesMissingMaps)
{
    Map m(4, 4);
    EXPECT_EQ(HAantiProcess(nullptr, m.rows.data(), 4, 4, 1.0f), 0);
    EXPECT_EQ(HAantiProcess(m.src(), nullptr, 4, 4, 1.0f), 0);
    EXPECT_EQ(HAantiProcess(m.src(), m.rows.data(), 0, 4, 1.0f), 0);
}

}  // namespace
