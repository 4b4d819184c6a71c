// Tests of the shared utilities: colour conversions and the colour filter, bilinear blends, the
// image pop-up list and loader, item lookups, the error dialog, the image filter's presence,
// colour pickers, light vectors and normalisation, against small fake host services.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "module/common.h"
#include "module/global.h"

namespace {

// ---- a fake host offering services by name -------------------------------------------------

std::map<std::string, void *> offered;

// Returns whatever the test registered under the name, or null. A test simulates a missing host
// service simply by not offering it. The second argument is ignored.
void *fakeLookup(const char *name, int)
{
    auto it = offered.find(name);
    return it == offered.end() ? nullptr : it->second;
}

// Swaps the module's global service lookup for fakeLookup and restores the saved pointer
// afterwards. The offered map is cleared on both sides, so no service registered by one test is
// seen by the next.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = global_func;
        offered.clear();
        global_func = fakeLookup;
    }
    void TearDown() override
    {
        global_func = saved;
        offered.clear();
    }
    HostGlobalFunc saved = nullptr;
};

const double PI = 3.14159265358979323846;

// ---- colour models -------------------------------------------------------------------------

struct HsvCase {
    // Each row is one colour in both models, checked in both directions. Black and grey have no
    // defined hue and are listed with hue 0 and saturation 0.
    float rgb[3];
    float hsv[3];
};

// Known conversions of the hexcone model (hue in degrees).
const HsvCase hsvCases[] = {
    {{1, 0, 0}, {0, 1, 1}},
    {{0, 1, 0}, {120, 1, 1}},
    {{0, 0, 1}, {240, 1, 1}},
    {{1, 1, 0}, {60, 1, 1}},
    {{0, 1, 1}, {180, 1, 1}},
    {{1, 0, 1}, {300, 1, 1}},
    {{1, 0.5f, 0}, {30, 1, 1}},
    {{0.2f, 0.4f, 0.6f}, {210, 2.0f / 3.0f, 0.6f}},
    {{0.4f, 2.0f / 3.0f, 0.8f}, {200, 0.5f, 0.8f}},
    {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}},
    {{0, 0, 0}, {0, 0, 0}},
};

// Hue is in degrees, so its tolerance of 1e-3 is looser than the 1e-5 and 1e-6 used for saturation
// and value in 0..1.
TEST(ColourModel, RGBToHSVKnownColours)
{
    for (const HsvCase &c : hsvCases) {
        float hsv[3];
        vl_RGB2HSV(c.rgb, hsv);
        SCOPED_TRACE(testing::Message() << c.rgb[0] << "," << c.rgb[1] << "," << c.rgb[2]);
        EXPECT_NEAR(hsv[0], c.hsv[0], 1e-3);
        EXPECT_NEAR(hsv[1], c.hsv[1], 1e-5);
        EXPECT_NEAR(hsv[2], c.hsv[2], 1e-6);
    }
}

TEST(ColourModel, HSVToRGBKnownColours)
{
    for (const HsvCase &c : hsvCases) {
        float hsv[3] = {c.hsv[0], c.hsv[1], c.hsv[2]};
        float rgb[3];
        vl_HSV2RGB(rgb, hsv);
        SCOPED_TRACE(testing::Message() << c.hsv[0] << "," << c.hsv[1] << "," << c.hsv[2]);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(rgb[i], c.rgb[i], 1e-5);
    }
}

// vl_HSV2RGB takes a writable array. A hue of 360 is converted as red and written back into hsv[0]
// as 0.
TEST(ColourModel, HueOf360IsRedAndIsWrittenBackAsZero)
{
    float hsv[3] = {360, 1, 1};
    float rgb[3];
    vl_HSV2RGB(rgb, hsv);
    EXPECT_FLOAT_EQ(rgb[0], 1);
    EXPECT_FLOAT_EQ(rgb[1], 0);
    EXPECT_FLOAT_EQ(rgb[2], 0);
    EXPECT_EQ(hsv[0], 0.0f);
}

// An 11 × 11 × 11 grid gives 1331 colours. Each hue must come out in [0, 360) and the conversion
// back must reproduce the grid colour.
TEST(ColourModel, RoundTripOverAGrid)
{
    for (int r = 0; r <= 10; r++)
        for (int g = 0; g <= 10; g++)
            for (int b = 0; b <= 10; b++) {
                float rgb[3] = {r / 10.0f, g / 10.0f, b / 10.0f}, hsv[3], back[3];
                vl_RGB2HSV(rgb, hsv);
                ASSERT_GE(hsv[0], 0.0f);
                ASSERT_LT(hsv[0], 360.0f);
                vl_HSV2RGB(back, hsv);
                for (int i = 0; i < 3; i++)
                    ASSERT_NEAR(back[i], rgb[i], 1e-5) << r << " " << g << " " << b;
            }
}

TEST(ColourModel, MaxAndMinOfThree)
{
    // The maximum and minimum sit in each position in turn, and the last triple checks negatives.
    const float triples[][3] = {{1, 2, 3}, {3, 1, 2}, {2, 3, 1}, {-1, -5, -2}};
    const float maxima[] = {3, 3, 3, -1};
    const float minima[] = {1, 1, 1, -5};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(CSmax(triples[i][0], triples[i][1], triples[i][2]), maxima[i]);
        EXPECT_EQ(CSmin(triples[i][0], triples[i][1], triples[i][2]), minima[i]);
    }
}

// ---- colour filter -------------------------------------------------------------------------

struct FilterCase {
    // With strength s below 1 the result is (1 - s) × base + s × filtered. For mode 4 at strength
    // 0.5, channel 0 is 0.5 × 0.2 + 0.5 × (0.2 × 0.5) = 0.15. Mode 0 returns the base whatever the
    // strength.
    int mode;
    float strength;
    float base[3];
    float filter[3];
    float expected[3];
};

// Expected values worked out independently (Python's colorsys for the HSV modes).
const FilterCase filterCases[] = {
    {0, 0.5f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.2f, 0.6f, 0.9f}},
    {0, 1.5f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.2f, 0.6f, 0.9f}},
    {1, 1.0f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.5f, 0.3f, 0.1f}},
    {1, 0.5f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.35f, 0.45f, 0.5f}},
    {2, 1.0f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.7f, 0.9f, 1.0f}},
    {3, 1.0f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.0f, 0.3f, 0.8f}},
    {3, 1.0f, {0.2f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f}, {0, 0, 0}},
    {4, 1.0f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.1f, 0.18f, 0.09f}},
    {4, 0.5f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.15f, 0.39f, 0.495f}},
    {5, 1.0f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.3f, 0.3f, 0.8f}},
    {5, 1.0f, {0.2f, 0.2f, 0.2f}, {0.5f, 0.5f, 0.5f}, {0.3f, 0.3f, 0.3f}},
    {6, 1.0f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.6f, 0.72f, 0.91f}},
    {7, 1.0f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.2f, 0.504f, 0.828f}},
    {7, 0.5f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.2f, 0.552f, 0.864f}},
    {8, 1.0f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.9f, 0.55f, 0.2f}},
    {8, 0.5f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.55f, 0.575f, 0.55f}},
    {9, 1.0f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.18f, 0.591429f, 0.9f}},
    {10, 1.0f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.111111f, 0.333333f, 0.5f}},
    {10, 0.5f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.155556f, 0.466667f, 0.7f}},
    // Strength above 1: the base weight is 0, the result is strength x M.
    {1, 1.5f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.75f, 0.45f, 0.15f}},
    {6, 1.5f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.9f, 1.08f, 1.365f}},
    {9, 1.5f, {0.2f, 0.6f, 0.9f}, {0.5f, 0.3f, 0.1f}, {0.27f, 0.887143f, 1.35f}},
    // Out-of-range base: clamped for the HSV conversion, unclamped in the blend; negative
    // result channels become 0.
    {8, 1.0f, {1.4f, -0.2f, 0.5f}, {0.1f, 0.9f, 0.3f}, {0.0f, 1.0f, 0.25f}},
    {8, 0.5f, {1.4f, -0.2f, 0.5f}, {0.1f, 0.9f, 0.3f}, {0.7f, 0.4f, 0.375f}},
    {9, 0.5f, {1.4f, -0.2f, 0.5f}, {0.1f, 0.9f, 0.3f}, {1.2f, 0.0f, 0.527778f}},
    {10, 0.5f, {1.4f, -0.2f, 0.5f}, {0.1f, 0.9f, 0.3f}, {1.15f, 0.0f, 0.475f}},
    {1, 1.0f, {0.2f, 0.6f, 0.9f}, {-0.5f, 0.3f, -0.1f}, {0.0f, 0.3f, 0.0f}},
};

TEST(ColorFilter, ModesAndStrengths)
{
    for (const FilterCase &c : filterCases) {
        float result[3];
        vl_ColorFilter(result, c.base, c.filter, c.strength, c.mode);
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " strength " << c.strength);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(result[i], c.expected[i], 2e-5) << "channel " << i;
    }
}

TEST(ColorFilter, ResultMayBeTheBaseArray)
{
    float colour[3] = {0.2f, 0.6f, 0.9f};
    const float filter[3] = {0.5f, 0.3f, 0.1f};
    // The output array is also the base, so the filter must read all of the base before writing.
    // The expected values equal the mode 8 row of the table.
    vl_ColorFilter(colour, colour, filter, 1.0f, 8);
    EXPECT_NEAR(colour[0], 0.9f, 1e-5);
    EXPECT_NEAR(colour[1], 0.55f, 1e-5);
    EXPECT_NEAR(colour[2], 0.2f, 1e-5);
}

// ---- bilinear blends -----------------------------------------------------------------------

TEST(Bilinear, CornersAndCentreInEveryForm)
{
    // u weighs b against a and v weighs c against a. At (0.5, 0.5) the result is the mean of the
    // corners, (10 + 20 + 30 + 60) / 4 = 30.
    struct Case {
        double u, v, expected;
    };
    // Corners a = 10, b = 20, c = 30, d = 60.
    const Case cases[] = {
        {0, 0, 10}, {1, 0, 20}, {0, 1, 30}, {1, 1, 60}, {0.5, 0.5, 30}, {0.5, 0, 15},
        {0, 0.5, 20}, {0.25, 0.75, 10 * 0.75 * 0.25 + 20 * 0.25 * 0.25 + 30 * 0.75 * 0.75 + 60 * 0.25 * 0.75},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u << " v " << c.v);
        EXPECT_DOUBLE_EQ(vl_BilinerDouble(10, 20, 30, 60, c.u, c.v), c.expected);
        EXPECT_FLOAT_EQ(vl_BilinerFloat(10, 20, 30, 60, c.u, c.v), (float)c.expected);
        EXPECT_EQ(vl_BilinerShort(10, 20, 30, 60, c.u, c.v), (int16_t)c.expected);
        EXPECT_EQ(vl_BilinerChar(10, 20, 30, 60, c.u, c.v), (uint8_t)c.expected);
    }
}

TEST(Bilinear, IntegerFormsTruncateAndWrap)
{
    // Half-way between 0 and 255 is 127.5, truncated.
    EXPECT_EQ(vl_BilinerChar(0, 255, 0, 255, 0.5, 0), 127);
    // 0 + 1.5 x 200 = 300, low 8 bits 44.
    EXPECT_EQ(vl_BilinerChar(0, 200, 0, 200, 1.5, 0), 44);
    // -1.5 truncates toward zero.
    EXPECT_EQ(vl_BilinerShort(0, -3, 0, -3, 0.5, 0), -1);
    // The positive side truncates toward zero too: 1.5 becomes 1.
    EXPECT_EQ(vl_BilinerShort(0, 3, 0, 3, 0.5, 0), 1);
    // 45000 does not fit in 16 bits: 45000 - 65536.
    EXPECT_EQ(vl_BilinerShort(0, 30000, 0, 30000, 1.5, 0), -20536);
}

TEST(Bilinear, IntegerFormsTruncateTheExtendedValueNotARoundedOne)
{
    // 10 x 0.7 is 6.99999999999999955591 in extended precision, which rounds to 7.0 as a
    // double; the truncation is still 6 (and -6 on the negative side). 30 x 0.1 lies just
    // above 3.
    EXPECT_EQ(vl_BilinerChar(0, 10, 0, 10, 0.7, 0), 6);
    EXPECT_EQ(vl_BilinerShort(0, 10, 0, 10, 0.7, 0), 6);
    EXPECT_EQ(vl_BilinerShort(0, -10, 0, -10, 0.7, 0), -6);
    EXPECT_EQ(vl_BilinerShort(0, 30, 0, 30, 0.1, 0), 3);
    EXPECT_EQ(vl_BilinerShort(0, -30, 0, -30, 0.1, 0), -3);

    // Random corners and weights, among them the thirds the sub-pixel blocks step through,
    // against the plain extended-precision formula truncated by the compiler.
    uint32_t seed = 12345;
    // A linear congruential generator with its own state keeps the sequence independent of the C
    // library's rand.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // The thirds are built by repeated addition, as a loop stepping through a block reaches them,
    // rather than as 2.0 / 3.0 and 1.0.
    const double steps[] = {0.0, 1.0 / 3.0, 1.0 / 3.0 + 1.0 / 3.0, 1.0 / 3.0 + 1.0 / 3.0 + 1.0 / 3.0,
                            0.1, 0.7, 1.0};
    for (int n = 0; n < 20000; ++n) {
        // The top 16 bits of each draw become a signed corner, so corners span the whole int16
        // range and blends can overflow.
        const int16_t a = (int16_t)(next() >> 16), b = (int16_t)(next() >> 16);
        const int16_t c = (int16_t)(next() >> 16), d = (int16_t)(next() >> 16);
        // Odd n takes u from the step list and even n takes a random 24-bit fraction in [0, 1). v
        // alternates on multiples of 3, so both kinds meet in every combination.
        const double u = n % 2 ? steps[next() % 7] : (next() >> 8) / 16777216.0;
        const double v = n % 3 ? steps[next() % 7] : (next() >> 8) / 16777216.0;
        const long double lu = u, lv = v;
        // The reference blend in long double keeps the term order the module is expected to use.
        // This matters because the truncation depends on the last bits.
        const long double r = a + lv * ((long double)c - a) + lu * lv * ((long double)a + d - b - c) +
                              lu * ((long double)b - a);
        SCOPED_TRACE(testing::Message() << a << " " << b << " " << c << " " << d << " u " << u
                                        << " v " << v);
        // Truncating through long long and keeping the low 16 bits reproduces the wrap that the
        // earlier test shows, for example 45000 becoming -20536.
        ASSERT_EQ(vl_BilinerShort(a, b, c, d, u, v), (int16_t)(uint16_t)((long long)r & 0xFFFF));
        const uint8_t ca = (uint8_t)a, cb = (uint8_t)b, cc = (uint8_t)c, cd = (uint8_t)d;
        const long double rc = ca + lv * ((long double)cc - ca) +
                               lu * lv * ((long double)ca + cd - cb - cc) + lu * ((long double)cb - ca);
        ASSERT_EQ(vl_BilinerChar(ca, cb, cc, cd, u, v), (uint8_t)((long long)rc & 0xFF));
    }
}

TEST(Bilinear, DoubleFormKeepsPrecisionOfLargeValues)
{
    // A blend of nearly equal large values must not lose the small difference.
    double big = 1e15;
    // The corners differ by 2 on a base of 1e15. A formula that lost the low bits would not land
    // exactly on big + 1.
    EXPECT_DOUBLE_EQ(vl_BilinerDouble(big, big + 2, big, big + 2, 0.5, 0.5), big + 1);
}

TEST(Bilinear, BlendOfFixedCornersMatchesEveryFormBitForBit)
{
    // The capture blends a block of sub-pixels from one set of corners: the blend taken once must
    // give exactly what the per-call forms give, at the positions a factor-3 to -8 block uses.
    srand(7);
    for (int trial = 0; trial < 2000; ++trial) {
        const int16_t s[4] = {(int16_t)(rand() % 65536 - 32768), (int16_t)(rand() % 65536 - 32768),
                              (int16_t)(rand() % 65536 - 32768), (int16_t)(rand() % 65536 - 32768)};
        const uint8_t c[4] = {(uint8_t)rand(), (uint8_t)rand(), (uint8_t)rand(), (uint8_t)rand()};
        double d[4];
        for (double &corner : d)
            corner = (rand() % 2000000) / 997.0 - 50.0;
        const BilinearBlend shortBlend = vl_BilinearBlend(s[0], s[1], s[2], s[3]);
        const BilinearBlend charBlend = vl_BilinearBlend(c[0], c[1], c[2], c[3]);
        const BilinearBlend doubleBlend = vl_BilinearBlend(d[0], d[1], d[2], d[3]);
        // The factor cycles through 3 to 8. The step 1 / (factor - 1) makes u and v run from 0 to
        // about 1 in factor points, accumulated by addition as in a block loop.
        const int factor = 3 + trial % 6;
        const double step = 1.0 / (factor - 1);
        double v = 0.0;
        for (int j = 0; j < factor; ++j, v += step) {
            double u = 0.0;
            for (int i = 0; i < factor; ++i, u += step) {
                ASSERT_EQ(vl_BlendShort(vl_BlendAt(shortBlend, u, v)), vl_BilinerShort(s[0], s[1], s[2], s[3], u, v));
                ASSERT_EQ(vl_BlendChar(vl_BlendAt(charBlend, u, v)), vl_BilinerChar(c[0], c[1], c[2], c[3], u, v));
                const double blended = static_cast<double>(vl_BlendAt(doubleBlend, u, v));
                const double called = vl_BilinerDouble(d[0], d[1], d[2], d[3], u, v);
                // memcmp demands identical bits, so it also tells -0.0 from 0.0, which an equality
                // comparison would accept.
                ASSERT_EQ(memcmp(&blended, &called, sizeof(double)), 0) << blended << " " << called;
            }
        }
    }
}

// ---- image list ----------------------------------------------------------------------------

int imageTokens[8];
std::vector<HostImageID> hostImages;
std::vector<std::string> loadedFiles;

// The fake host's image list service is built from the four functions that follow, over hostImages
// and loadedFiles.
HostImageID imgFirst() { return hostImages.empty() ? nullptr : hostImages[0]; }
// A linear search. Null is returned after the last image and for an id not in the list.
HostImageID imgNext(HostImageID id)
{
    for (size_t i = 0; i + 1 < hostImages.size(); i++)
        if (hostImages[i] == id)
            return hostImages[i + 1];
    return nullptr;
}
// Names belong to slot addresses rather than list positions, so removing an image keeps the
// others' names.
const char *imgName(HostImageID id)
{
    static const char *const names[] = {"sky.png", "wood.tga", "paper.png", "new.png"};
    for (int i = 0; i < 4; i++)
        if (id == &imageTokens[i])
            return names[i];
    return nullptr;
}
// Records the requested path and appends slot 3 to the host's list, as a successful load would.
HostImageID imgLoad(const char *file)
{
    loadedFiles.push_back(file);
    hostImages.push_back(&imageTokens[3]);
    return &imageTokens[3];
}

HostImageList makeImageList()
{
    HostImageList list = {};
    list.first = imgFirst;
    list.next = imgNext;
    list.load = imgLoad;
    list.name = imgName;
    return list;
}

class ImageListTest : public HostTest {
protected:
    // Every test starts with sky, wood and paper in the host's list and the service offered under
    // its newer name.
    void SetUp() override
    {
        HostTest::SetUp();
        hostImages = {&imageTokens[0], &imageTokens[1], &imageTokens[2]};
        loadedFiles.clear();
        service = makeImageList();
        offered["LW Image List 4"] = &service;
    }
    void TearDown() override
    {
        // Releases whatever the test built, so each test starts from an empty ImageList.
        vl_ClearImageList(&list);
        HostTest::TearDown();
    }
    HostImageList service;
    ImageList list = {};
};

TEST_F(ImageListTest, EntriesForEachFlagCombination)
{
    struct Case {
        int flags;
        std::vector<std::string> names;
    };
    // Flag bit 0 adds a leading "(select Image)" entry and bit 1 a trailing "(Load Image)" entry.
    const Case cases[] = {
        {0, {"sky.png", "wood.tga", "paper.png"}},
        {1, {"(select Image)", "sky.png", "wood.tga", "paper.png"}},
        {2, {"sky.png", "wood.tga", "paper.png", "(Load Image)"}},
        {3, {"(select Image)", "sky.png", "wood.tga", "paper.png", "(Load Image)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        ASSERT_EQ(vl_MakeImageList(&list, c.flags), 0);
        ASSERT_EQ(vl_popCnt_TEX(&list), (int)c.names.size());
        for (size_t i = 0; i < c.names.size(); i++)
            EXPECT_STREQ(vl_popName_TEX(&list, (int)i), c.names[i].c_str());
        // With the leading entry present, host images move down one place. sky.png is index 1 and
        // paper.png index 3.
        int lead = c.flags & 1;
        EXPECT_EQ(vl_texIndex(&list, &imageTokens[0]), lead);
        EXPECT_EQ(vl_texIndex(&list, &imageTokens[2]), lead + 2);
        // An image the list does not hold and a null id both map to index 0, the same index as the
        // first entry.
        EXPECT_EQ(vl_texIndex(&list, &imageTokens[3]), 0);  // not in the host's list
        EXPECT_EQ(vl_texIndex(&list, nullptr), 0);
        // An index past the end, or negative, gives "(none)" rather than failing.
        EXPECT_STREQ(vl_popName_TEX(&list, (int)c.names.size()), "(none)");
        EXPECT_STREQ(vl_popName_TEX(&list, -1), "(none)");
    }
}

TEST_F(ImageListTest, RebuildFollowsTheHostsList)
{
    ASSERT_EQ(vl_MakeImageList(&list, 3), 0);
    // After the host drops sky.png a rebuild holds select, wood, paper and load, 4 entries.
    // sky.png is no longer found and maps to 0.
    hostImages.erase(hostImages.begin());
    ASSERT_EQ(vl_MakeImageList(&list, 3), 0);
    EXPECT_EQ(vl_popCnt_TEX(&list), 4);
    EXPECT_STREQ(vl_popName_TEX(&list, 1), "wood.tga");
    EXPECT_EQ(vl_texIndex(&list, &imageTokens[0]), 0);
}

TEST_F(ImageListTest, EmptyHostListWithSwitches)
{
    hostImages.clear();
    ASSERT_EQ(vl_MakeImageList(&list, 3), 0);
    EXPECT_EQ(vl_popCnt_TEX(&list), 2);
    EXPECT_STREQ(vl_popName_TEX(&list, 0), "(select Image)");
    EXPECT_STREQ(vl_popName_TEX(&list, 1), "(Load Image)");
}

TEST_F(ImageListTest, OlderImageListServiceIsUsed)
{
    offered.clear();
    // When only the older service name is offered, it is used instead.
    offered["LW Image List 3"] = &service;
    ASSERT_EQ(vl_MakeImageList(&list, 0), 0);
    EXPECT_EQ(vl_popCnt_TEX(&list), 3);
}

TEST_F(ImageListTest, WithoutTheServiceTheListIsEmpty)
{
    // A list built while the service was offered stops yielding names once the service is gone.
    // Rebuilding then fails with -1 and leaves the list empty.
    ASSERT_EQ(vl_MakeImageList(&list, 3), 0);
    offered.clear();
    EXPECT_STREQ(vl_popName_TEX(&list, 1), "(none)");
    EXPECT_EQ(vl_MakeImageList(&list, 3), -1);
    EXPECT_EQ(vl_popCnt_TEX(&list), 0);
    EXPECT_STREQ(vl_popName_TEX(&list, 0), "(none)");
}

TEST_F(ImageListTest, ClearAndNullList)
{
    ASSERT_EQ(vl_MakeImageList(&list, 1), 0);
    // After clearing, the image array is null and the count is 0. Each query also tolerates a null
    // list.
    vl_ClearImageList(&list);
    EXPECT_EQ(vl_popCnt_TEX(&list), 0);
    EXPECT_EQ(list.images, nullptr);
    EXPECT_EQ(vl_popCnt_TEX(nullptr), 0);
    EXPECT_STREQ(vl_popName_TEX(nullptr, 0), "(none)");
    EXPECT_EQ(vl_texIndex(nullptr, &imageTokens[0]), 0);
    vl_ClearImageList(nullptr);
}

// ---- image loader --------------------------------------------------------------------------

struct FileRequestLog {
    // Records what the module asked of the file requester. answer is the result the fake user
    // gives.
    int calls;
    int answer;  // result the fake user gives
    std::string title, fileType;
    int reqType, bufLen;
} freqLog;

int fakeFileRequest(HostFileRequest *request)
{
    freqLog.calls++;
    freqLog.title = request->title ? request->title : "";
    freqLog.fileType = request->fileType ? request->fileType : "";
    freqLog.reqType = request->reqType;
    freqLog.bufLen = request->bufLen;
    if (freqLog.answer == 1) {
        // A path filling the whole buffer the module claims to have.
        std::string picked = "/images/";
        // The picked path is exactly bufLen - 1 characters long. With bufLen 260 that is 8 + 247 +
        // 4 = 259, so the path plus its terminator fills the buffer the module reported.
        picked += std::string(request->bufLen - 1 - picked.size() - 4, 'x') + ".png";
        memcpy(request->fullName, picked.c_str(), picked.size() + 1);
        strcpy(request->baseName, "x.png");
        strcpy(request->path, "/images");
    }
    request->result = freqLog.answer;
    return request->result;
}

class ImageLoaderTest : public ImageListTest {
protected:
    void SetUp() override
    {
        ImageListTest::SetUp();
        // Resets the call count and answer, so each test sets its own answer.
        freqLog = FileRequestLog();
        freq.request = fakeFileRequest;
        offered["File Request"] = &freq;
    }
    HostFileRequestFuncs freq;
};

TEST_F(ImageLoaderTest, PickedFileIsLoadedIntoTheImageList)
{
    freqLog.answer = 1;
    HostImageID image = vl_ImageLoader();
    EXPECT_EQ(image, &imageTokens[3]);
    EXPECT_EQ(freqLog.title, "Load Image");
    EXPECT_EQ(freqLog.fileType, "Images");
    EXPECT_EQ(freqLog.reqType, HOST_FREQ_LOAD);
    // The buffer must hold at least a 258-character path. The next checks show the full path
    // reaching the image list's load uncut.
    EXPECT_GE(freqLog.bufLen, 259);
    ASSERT_EQ(loadedFiles.size(), 1u);
    EXPECT_EQ(loadedFiles[0].size(), (size_t)freqLog.bufLen - 1);
    EXPECT_EQ(loadedFiles[0].substr(0, 8), "/images/");
}

TEST_F(ImageLoaderTest, CancelOrMissingServicesLoadNothing)
{
    // Answer 0 (cancelled) and answer -1 (failed) both load nothing, and each still calls the
    // requester once.
    for (int answer : {0, -1}) {
        freqLog.answer = answer;
        EXPECT_EQ(vl_ImageLoader(), nullptr);
    }
    EXPECT_EQ(freqLog.calls, 2);

    freqLog.answer = 1;
    offered.erase("File Request");
    EXPECT_EQ(vl_ImageLoader(), nullptr);
    offered["File Request"] = &freq;
    // With the requester offered again but the image list withdrawn, the loader still returns
    // null, and no load is ever recorded.
    offered.erase("LW Image List 4");
    EXPECT_EQ(vl_ImageLoader(), nullptr);
    EXPECT_TRUE(loadedFiles.empty());
}

// ---- items ---------------------------------------------------------------------------------

struct FakeItem {
    int type;
    const char *name;
};
// "Ball" appears twice, to check that lookups return the first match. Lights and objects are
// interleaved, so walks must skip other types.
FakeItem sceneItems[] = {
    {HOST_ITEM_OBJECT, "Box"},    {HOST_ITEM_OBJECT, "Ball"}, {HOST_ITEM_LIGHT, "Key"},
    {HOST_ITEM_OBJECT, "Ball"},   {HOST_ITEM_LIGHT, "Fill"},  {HOST_ITEM_CAMERA, "Camera"},
};
const int sceneItemCount = sizeof sceneItems / sizeof sceneItems[0];
FakeItem strayItem = {HOST_ITEM_OBJECT, "Box"};  // not in the scene

// Scans from start for the next item of the given type, or returns null at the end of the scene.
HostItemID itemFrom(int start, int type)
{
    for (int i = start; i < sceneItemCount; i++)
        if (sceneItems[i].type == type)
            return &sceneItems[i];
    return nullptr;
}
HostItemID itemFirst(int type, HostItemID) { return itemFrom(0, type); }
// Continues after this item's position with the item's own type, as a host walk over one item type
// would.
HostItemID itemNext(HostItemID item)
{
    FakeItem *it = (FakeItem *)item;
    return itemFrom((int)(it - sceneItems) + 1, it->type);
}
const char *itemName(HostItemID item) { return ((FakeItem *)item)->name; }

// Image filters of the scene, with their enabled switch.
std::vector<std::pair<std::string, bool>> imageFilters;
// Answers only scene-wide queries (null item) for image filter servers. index is 1-based, as the
// range check shows.
const char *itemServer(HostItemID item, const char *className, int index)
{
    if (item || strcmp(className, "ImageFilterHandler") != 0)
        return nullptr;
    if (index < 1 || index > (int)imageFilters.size())
        return nullptr;
    return imageFilters[index - 1].first.c_str();
}
// A disabled filter is reported through the flags. A filter switched on reports no flags.
unsigned int itemServerFlags(HostItemID item, const char *className, int index)
{
    if (item || strcmp(className, "ImageFilterHandler") != 0 || index < 1 ||
        index > (int)imageFilters.size())
        return 0;
    return imageFilters[index - 1].second ? 0 : HOST_SERVER_DISABLED;
}

// Light parameters: heading/pitch/bank and positions.
double lightRotation[3];
double lightLocalPosition[3];
double lightWorldPosition[3];
// Parameters other than rotation, position and world position come back as zeros.
void itemParam(HostItemID, int which, HostTime, double vector[3])
{
    const double *src = nullptr;
    if (which == HOST_PARAM_ROTATION)
        src = lightRotation;
    else if (which == HOST_PARAM_POSITION)
        src = lightLocalPosition;
    else if (which == HOST_PARAM_W_POSITION)
        src = lightWorldPosition;
    for (int i = 0; i < 3; i++)
        vector[i] = src ? src[i] : 0.0;
}

HostItemInfo makeItemInfo()
{
    HostItemInfo info = {};
    info.first = itemFirst;
    info.next = itemNext;
    info.name = itemName;
    info.param = itemParam;
    info.server = itemServer;
    info.serverFlags = itemServerFlags;
    return info;
}

class ItemTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        items = makeItemInfo();
        // Offered under the name vl_itemIDtoName, vl_nametoItemID and GetTTstat look up.
        offered["LW Item Info 3"] = &items;
    }
    HostItemInfo items;
};

TEST_F(ItemTest, NameOfItem)
{
    EXPECT_STREQ(vl_itemIDtoName(&sceneItems[2], HOST_ITEM_LIGHT), "Key");
    EXPECT_STREQ(vl_itemIDtoName(&sceneItems[3], HOST_ITEM_OBJECT), "Ball");
    EXPECT_EQ(vl_itemIDtoName(&sceneItems[2], HOST_ITEM_OBJECT), nullptr);  // wrong type
    EXPECT_EQ(vl_itemIDtoName(&strayItem, HOST_ITEM_OBJECT), nullptr);     // not in the scene
    EXPECT_EQ(vl_itemIDtoName(nullptr, HOST_ITEM_OBJECT), nullptr);
}

TEST_F(ItemTest, ItemOfName)
{
    EXPECT_EQ(vl_nametoItemID("Ball", HOST_ITEM_OBJECT), &sceneItems[1]);  // the first of two
    EXPECT_EQ(vl_nametoItemID("Fill", HOST_ITEM_LIGHT), &sceneItems[4]);
    EXPECT_EQ(vl_nametoItemID("Fill", HOST_ITEM_OBJECT), nullptr);
    EXPECT_EQ(vl_nametoItemID("Bal", HOST_ITEM_OBJECT), nullptr);
    EXPECT_EQ(vl_nametoItemID(nullptr, HOST_ITEM_OBJECT), nullptr);
}

TEST_F(ItemTest, WithoutItemInfoNothingIsFound)
{
    offered.clear();
    EXPECT_EQ(vl_itemIDtoName(&sceneItems[0], HOST_ITEM_OBJECT), nullptr);
    EXPECT_EQ(vl_nametoItemID("Box", HOST_ITEM_OBJECT), nullptr);
}

// GetTTstat gives 1 for an enabled filter of that exact name, 0 for a disabled one, and -1 when it
// is absent. A name with an extra suffix does not count, and without the item service the result
// is -1.
TEST_F(ItemTest, ImageFilterPresence)
{
    struct Case {
        std::vector<std::pair<std::string, bool>> filters;
        int expected;
    };
    const Case cases[] = {
        {{}, -1},
        {{{"Veltor::ZazoDezive", true}}, 1},
        {{{"Veltor::ZazoDezive", false}}, 0},
        {{{"Bloom", false}, {"Veltor::ZazoDezive", true}}, 1},
        {{{"Bloom", true}, {"Veltor::ZazoDezive", false}}, 0},
        {{{"Bloom", true}, {"Veltor::ZazoDeziveX", true}}, -1},
    };
    for (const Case &c : cases) {
        imageFilters = c.filters;
        EXPECT_EQ(GetTTstat(), c.expected) << c.filters.size() << " filters";
    }
    imageFilters = {{"Veltor::ZazoDezive", true}};
    offered.clear();
    EXPECT_EQ(GetTTstat(), -1);
    imageFilters.clear();
}

// ---- error dialog --------------------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> errorsShown;
// A null line is recorded as "<null>", so a test can see that the module passed null through.
void fakeError(const char *line1, const char *line2)
{
    errorsShown.push_back({line1 ? line1 : "<null>", line2 ? line2 : "<null>"});
}

TEST_F(HostTest, ErrorDialogShowsBothLines)
{
    HostMessageFuncs messages = {};
    messages.error = fakeError;
    offered["Info Messages 2"] = &messages;
    errorsShown.clear();
    vl_ErrorDlg("first", "second");
    vl_ErrorDlg("only", nullptr);
    ASSERT_EQ(errorsShown.size(), 2u);
    EXPECT_EQ(errorsShown[0], std::make_pair(std::string("first"), std::string("second")));
    EXPECT_EQ(errorsShown[1], std::make_pair(std::string("only"), std::string("<null>")));

    offered.clear();
    // With the message service withdrawn the call shows nothing and records nothing, and it does
    // not fail.
    vl_ErrorDlg("unseen", nullptr);
    EXPECT_EQ(errorsShown.size(), 2u);
}

// ---- colour pickers ------------------------------------------------------------------------

struct PickerLog {
    // keepColour makes an accepted pick leave the shown colour in place, as a user pressing OK
    // without changes would.
    int calls;
    int answer;
    bool keepColour;       // the user accepts what was shown
    float shown[3];
    float picked[3];
    std::string title;
    bool hasHotFunc;
} pickLog;

// Records what was shown and calls the live-update function with (0.1, 0.2, 0.3) when one is
// given. The picked colour is written back only when the answer is 1 and keepColour is false.
int fakePick(HostColorPick *pick)
{
    pickLog.calls++;
    pickLog.title = pick->title ? pick->title : "";
    pickLog.shown[0] = pick->red;
    pickLog.shown[1] = pick->green;
    pickLog.shown[2] = pick->blue;
    pickLog.hasHotFunc = pick->hotFunc != nullptr;
    if (pick->hotFunc)
        pick->hotFunc(pick->data, 0.1f, 0.2f, 0.3f);
    if (pickLog.answer == 1 && !pickLog.keepColour) {
        pick->red = pickLog.picked[0];
        pick->green = pickLog.picked[1];
        pick->blue = pickLog.picked[2];
    }
    pick->result = pickLog.answer;
    return pick->result;
}

class PickerTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        pickLog = PickerLog();
        picker.pick = fakePick;
        offered["Color Picker"] = &picker;
    }
    HostColorPickerFuncs picker;
};

TEST_F(PickerTest, FloatColourReplacedOnlyWhenAccepted)
{
    float rgb[3] = {0.25f, 0.5f, 0.75f};
    pickLog.picked[0] = 0.9f;
    pickLog.picked[1] = 0.8f;
    pickLog.picked[2] = 0.1f;
    pickLog.answer = 0;
    // The live update fires during the cancelled pick, yet rgb keeps 0.25, so live updates do not
    // change the caller's colour.
    EXPECT_EQ(ColPickMain("Zone", rgb), 0);
    EXPECT_EQ(rgb[0], 0.25f);
    EXPECT_EQ(pickLog.title, "Zone");
    EXPECT_EQ(pickLog.shown[1], 0.5f);
    EXPECT_TRUE(pickLog.hasHotFunc);

    pickLog.answer = 1;
    EXPECT_EQ(ColPickMain("Zone", rgb), 1);
    EXPECT_EQ(rgb[0], 0.9f);
    EXPECT_EQ(rgb[1], 0.8f);
    EXPECT_EQ(rgb[2], 0.1f);
}

// Bytes are shown divided by 255, so 51 becomes 0.2. Picked values are multiplied by 255 and
// truncated, not rounded.
TEST_F(PickerTest, ByteColourScaledAndTruncated)
{
    uint8_t rgb[3] = {0, 51, 255};
    pickLog.answer = 1;
    pickLog.picked[0] = 0.5f;    // 127.5 -> 127
    pickLog.picked[1] = 1.0f;    // 255
    pickLog.picked[2] = 0.999f;  // 254.7 -> 254
    EXPECT_EQ(ColPickMainChar("Line", rgb), 1);
    EXPECT_NEAR(pickLog.shown[1], 0.2f, 1e-6);
    EXPECT_EQ(pickLog.shown[2], 1.0f);
    EXPECT_EQ(rgb[0], 127);
    EXPECT_EQ(rgb[1], 255);
    EXPECT_EQ(rgb[2], 254);
}

TEST_F(PickerTest, AcceptingTheShownByteColourKeepsIt)
{
    pickLog.answer = 1;
    pickLog.keepColour = true;
    // For every byte value, c / 255 × 255 truncated must come back as c. A rounding error just
    // below c would otherwise lower it by one.
    for (int c = 0; c < 256; c++) {
        uint8_t rgb[3] = {(uint8_t)c, (uint8_t)(255 - c), (uint8_t)(c / 2)};
        ASSERT_EQ(ColPickMainChar("Line", rgb), 1);
        ASSERT_EQ(rgb[0], c);
        ASSERT_EQ(rgb[1], 255 - c);
        ASSERT_EQ(rgb[2], c / 2);
    }
}

TEST_F(PickerTest, WithoutThePickerNothingChanges)
{
    // With no picker offered, both forms return 0, leave their colour as it was and never reach
    // the picker.
    offered.clear();
    float rgb[3] = {0.25f, 0.5f, 0.75f};
    uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(ColPickMain("Zone", rgb), 0);
    EXPECT_EQ(ColPickMainChar("Zone", bytes), 0);
    EXPECT_EQ(rgb[2], 0.75f);
    EXPECT_EQ(bytes[2], 3);
    EXPECT_EQ(pickLog.calls, 0);
}

// ---- light vector --------------------------------------------------------------------------

int fakeLightType;
// Every light reports fakeLightType, whichever item is asked about.
int lightType(HostItemID) { return fakeLightType; }

// Heading turns the direction about the vertical axis and positive pitch points it down. out[3] =
// 1 marks the result as a direction, and the return value is the light's type.
TEST(LightVector, DistantLightPointsAlongItsForwardAxis)
{
    HostItemInfo items = makeItemInfo();
    HostLightInfo lights = {};
    lights.type = lightType;
    fakeLightType = HOST_LIGHT_DISTANT;
    struct Case {
        double headingDeg, pitchDeg;
        double dir[3];
    };
    const double s = sqrt(0.5);
    const Case cases[] = {
        {0, 0, {0, 0, 1}},          // looking along +z
        {90, 0, {1, 0, 0}},         // turned right
        {-90, 0, {-1, 0, 0}},
        {180, 0, {0, 0, -1}},
        {0, 90, {0, -1, 0}},        // pitched straight down
        {0, -45, {0, s, s}},        // pitched up
        {90, 45, {s, -s, 0}},
    };
    for (const Case &c : cases) {
        lightRotation[0] = c.headingDeg * PI / 180;
        lightRotation[1] = c.pitchDeg * PI / 180;
        // Bank gets a nonzero value so that any influence on the direction would show up.
        lightRotation[2] = 0.7;  // bank does not turn the direction
        double out[4];
        EXPECT_EQ(CSgetLightVector(&items, &lights, &sceneItems[2], 0.0, out), 0);
        SCOPED_TRACE(testing::Message() << "H " << c.headingDeg << " P " << c.pitchDeg);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(out[i], c.dir[i], 1e-12);
        EXPECT_EQ(out[3], 1.0);
    }
}

TEST(LightVector, OtherLightsGiveTheirWorldPosition)
{
    HostItemInfo items = makeItemInfo();
    HostLightInfo lights = {};
    lights.type = lightType;
    const double local[3] = {1, 2, 3}, world[3] = {10, -20, 30};
    memcpy(lightLocalPosition, local, sizeof local);
    memcpy(lightWorldPosition, world, sizeof world);
    // Point, spot and area lights all return their world position rather than the local one, with
    // out[3] = 0 marking a position. The return value is the type passed in.
    for (int type : {HOST_LIGHT_POINT, HOST_LIGHT_SPOT, HOST_LIGHT_AREA}) {
        fakeLightType = type;
        double out[4];
        EXPECT_EQ(CSgetLightVector(&items, &lights, &sceneItems[2], 1.0, out), type);
        EXPECT_EQ(out[0], 10);
        EXPECT_EQ(out[1], -20);
        EXPECT_EQ(out[2], 30);
        EXPECT_EQ(out[3], 0.0);
    }
}

TEST(LightVector, MissingServiceGivesOnes)
{
    HostItemInfo items = makeItemInfo();
    HostLightInfo lights = {};
    lights.type = lightType;
    // Missing the item service or the light service gives -1 and fills all four outputs with 1.0.
    for (int missing = 0; missing < 2; missing++) {
        double out[4] = {0, 0, 0, 0};
        int type = CSgetLightVector(missing == 0 ? nullptr : &items,
                                    missing == 1 ? nullptr : &lights, &sceneItems[2], 0.0, out);
        EXPECT_EQ(type, -1);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(out[i], 1.0);
    }
}

// ---- normalisation -------------------------------------------------------------------------

TEST(Normalize, UnitLengthAndZeroVector)
{
    // Includes a very short vector, 1e-5, which must still come out at unit length in both
    // precisions.
    const double cases[][3] = {{3, 4, 0}, {0, 0, -2}, {1, 1, 1}, {1e-5, 0, 0}, {-5, 12, 0}};
    for (const auto &c : cases) {
        double d[3] = {c[0], c[1], c[2]};
        float f[3] = {(float)c[0], (float)c[1], (float)c[2]};
        double length = sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        CSNormalize_d(d);
        CSNormalize_f(f);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(d[i], c[i] / length, 1e-15);
            EXPECT_NEAR(f[i], c[i] / length, 1e-6);
        }
    }
    // A zero-length vector stays all zeros instead of being divided by zero.
    double zd[3] = {0, 0, 0};
    float zf[3] = {0, 0, 0};
    CSNormalize_d(zd);
    CSNormalize_f(zf);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(zd[i], 0.0);
        EXPECT_EQ(zf[i], 0.0f);
    }
}

}  // namespace
