// The colour mixer's zone computation: the inverse colour filter against the forward filter,
// the unsolvable cases, and loading, solving and writing back a zone of an instance.
#include <random>

#include "module/common.h"
#include "module_fixture.h"
#include "vavevorova/cel.h"
#include "vavevorova/cs_ccpan.h"

namespace {

// Converts both colours to float, runs vl_ColorFilter at full strength 1.0 and widens the result
// back to double. The round-trip test below compares against this single-precision path, so its
// tolerance has to allow for float rounding.
void forward(const double base[3], const double filter[3], int mode, double out[3])
{
    float b[3], f[3], r[3];
    for (int c = 0; c < 3; ++c) {
        b[c] = (float)base[c];
        f[c] = (float)filter[c];
    }
    vl_ColorFilter(r, b, f, 1.0f, mode);
    for (int c = 0; c < 3; ++c)
        out[c] = r[c];
}

// Every case uses a grey base and output, the same value on all three channels, so checking
// channel 0 is enough. Status 1 cases have an exact filter. The status 2 cases have an exact
// filter outside 0..1 and expect it clamped. For example, Add below the base needs 0.2 - 0.3 =
// -0.1 and gets 0.0, and Multiply above 1 needs 0.5 / 0.2 = 2.5 and gets 1.0.
TEST(ColorMixer, DocumentedCases)
{
    struct Case {
        const char *what;
        int mode;
        double base, output, expected;
        int status;
    } cases[] = {
        {"Add below the base", VL_FILTER_ADD, 0.3, 0.2, 0.0, 2},
        {"Add", VL_FILTER_ADD, 0.3, 0.5, 0.2, 1},
        {"Screen at a white base", VL_FILTER_SCREEN, 1.0, 1.0, 1.0, 1},
        {"Screen at a white base, darker output", VL_FILTER_SCREEN, 1.0, 0.5, 1.0, 2},
        {"SurfaceColor keeps the base", VL_FILTER_SURFACECOLOR, 0.4, 0.9, 0.4, 1},
        {"Replace", VL_FILTER_REPLACE, 0.4, 0.9, 0.9, 1},
        {"Sub", VL_FILTER_SUB, 0.6, 0.2, 0.4, 1},
        {"Difference", VL_FILTER_DIFFERENCE, 0.6, 0.2, 0.4, 1},
        {"Overlay at a black base", VL_FILTER_OVERLAY, 0.0, 0.3, 0.0, 1},
        {"Overlay at a white base", VL_FILTER_OVERLAY, 1.0, 0.3, 1.0, 1},
        {"Multiply above 1", VL_FILTER_MULTIPLY, 0.2, 0.5, 1.0, 2},
    };
    for (const Case &c : cases) {
        const double base[3] = {c.base, c.base, c.base}, output[3] = {c.output, c.output, c.output};
        // Starts at -1, which no case expects, so a call that leaves the result unwritten fails
        // the check below.
        double result[3] = {-1, -1, -1};
        EXPECT_EQ(vl_GetFiltColor(result, base, output, c.mode), c.status) << c.what;
        EXPECT_NEAR(result[0], c.expected, 1e-12) << c.what;
    }
}

// The green channel of the base is 0, so no multiply filter can turn it into 0.2. The call reports
// status 2 and channel 0 keeps the 0.7 it held before.
TEST(ColorMixer, MultiplyOnABlackLightIsUnsolvableAndLeavesTheResult)
{
    const double base[3] = {0.5, 0.0, 0.5}, output[3] = {0.2, 0.2, 0.2};
    double result[3] = {0.7, 0.7, 0.7};
    EXPECT_EQ(vl_GetFiltColor(result, base, output, VL_FILTER_MULTIPLY), 2);
    EXPECT_DOUBLE_EQ(result[0], 0.7);
}

TEST(ColorMixer, InverseUndoesTheForwardFilter)
{
    // A fixed seed makes the 50 rounds per mode the same on every run.
    std::mt19937 random(7);
    // Colours are kept away from 0 and 1, so most rounds solve exactly rather than clamp.
    std::uniform_real_distribution<double> unit(0.05, 0.95);
    const int modes[] = {VL_FILTER_REPLACE, VL_FILTER_ADD, VL_FILTER_MULTIPLY, VL_FILTER_SCREEN,
                         VL_FILTER_OVERLAY, VL_FILTER_HUE, VL_FILTER_SATURATION, VL_FILTER_VALUE};
    for (int mode : modes) {
        for (int round = 0; round < 50; ++round) {
            double base[3], filter[3], output[3], solved[3], again[3];
            for (int c = 0; c < 3; ++c) {
                base[c] = unit(random);
                // For Add the filter is scaled by 1 - base, so base + filter stays below 1 and the
                // forward filter does not clamp.
                filter[c] = unit(random) * (mode == VL_FILTER_ADD ? 1.0 - base[c] : 1.0);
            }
            forward(base, filter, mode, output);
            if (vl_GetFiltColor(solved, base, output, mode) != 1)
                continue;  // clamped: no exact answer to compare
            // The re-filtered output is compared, not the solved filter. Any filter that
            // reproduces the output passes, even if it differs from the random one.
            forward(base, solved, mode, again);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(again[c], output[c], 2e-5) << "mode " << mode;
        }
    }
}

// ModuleTest supplies create, getZone and putZone and the host the instance is made against.
class ColorMixerZones : public ModuleTest {};

TEST_F(ColorMixerZones, LoadSolveAndWriteBack)
{
    int surface = 0;
    auto *inst = static_cast<VavEvorovaInstance *>(
        create(HOST_CLASS_SHADER_HANDLER, "Veltor::VavEvorova", &surface));
    // Key 2 is set to a multiply key colour of (0.5, 1.0, 0.25). The zone read below is derived
    // from it.
    CelKey *key = CSgetCelKey(inst->celKeys, 2);
    key->colorMode = VL_FILTER_MULTIPLY;
    key->color[0] = 0.5;
    key->color[1] = 1.0;
    key->color[2] = 0.25;
    const double light[3] = {1.0, 1.0, 1.0};
    MixerZone zone;
    // Under a white light each output channel is the key colour times the zone's brightness of 70
    // percent: 0.5 × 0.7 = 0.35 and 0.25 × 0.7 = 0.175.
    ASSERT_EQ(getZone(inst, 2, light, &zone), 0);
    EXPECT_DOUBLE_EQ(zone.brightness, 70.0);
    EXPECT_NEAR(zone.output[0], 0.35, 1e-6);
    EXPECT_NEAR(zone.output[2], 0.175, 1e-6);
    // Zone 9 is out of range, so getZone returns -1.
    EXPECT_EQ(getZone(inst, 9, light, &zone), -1);

    // Ask for a different output at a brighter zone, then write it back.
    ASSERT_EQ(getZone(inst, 2, light, &zone), 0);
    // Solving for output 0.4 at brightness 80 gives zone colour 0.4 / 0.8 = 0.5. putZone then
    // stores 0.8 as the key's value and 0.5 as its colour.
    zone.brightness = 80.0;
    zone.output[0] = zone.output[1] = zone.output[2] = 0.4;
    EXPECT_EQ(CAL_ZoneCalc(&zone), 1);
    EXPECT_NEAR(zone.zoneColor[0], 0.5, 1e-12);
    EXPECT_EQ(putZone(inst, 2, &zone), 0);
    EXPECT_DOUBLE_EQ(key->value, 0.8);
    EXPECT_NEAR(key->color[1], 0.5, 1e-12);

    // With the lock set, putZone returns -1 and leaves the key as it was, so the brightness of 10
    // never reaches it.
    zone.locked = 1;
    zone.brightness = 10.0;
    EXPECT_EQ(putZone(inst, 2, &zone), -1);
    EXPECT_DOUBLE_EQ(key->value, 0.8) << "a locked zone is not written back";

    // -1: the instance's single key as zone 0.
    ASSERT_EQ(getZone(inst, -1, light, &zone), 0);
    // Zone -1 reads the instance's single key, which reports a brightness of 40 rather than key
    // 2's 70.
    EXPECT_DOUBLE_EQ(zone.brightness, 40.0);
}

} // namespace
