// The stroke FX panel with the real module, opened from the edge page's "F" buttons: range ends
// that would cross are refused, presses on the key editor select, delete and add keys, drags
// stop at the neighbouring keys, random ranges are clamped and put in order on close, typed
// values understand units, and the panel reports whether any input is on.
#include <gtest/gtest.h>

#include "tests/panels/module_panel_session.h"
#include "tests/panels/panel_fixture.h"

using namespace paneltest;

namespace {

enum { EDITOR = 13, MIN_NUMBER = 14, MIN_TEXT = 15, MAX_NUMBER = 16, MAX_TEXT = 17,
       KEY_VALUE = 18, KEY_POS = 19, RANDOM_MIN = 21, RANDOM_MAX = 22 };
enum { PENSIZE_F = 39, SOFTNESS_F = 42 };

struct Key {
    double pos, value;
    int step;   // 1: "Step", 0: "Linear"
};

// An outline layer whose pen value index has a gradient on over source, min..max with keys.
std::string fxScene(int index, int source, double min, double max, const std::vector<Key> &keys,
                    bool randomOn = false)
{
    std::vector<std::string> blocks = {
        "{ Edge_StrokeFX1 'EPS1'", "  { SFX_ID1 'ESI1'", "    I4 " + std::to_string(index),
        "    I4 6", "  }", "  { SFX_Gradient1 'ESG1'", "    I4 " + std::to_string(keys.size()),
        "    I4 1", "    I4 0", "    I4 " + std::to_string(source), "    FP " + std::to_string(min),
        "    FP " + std::to_string(max), "  }"};
    for (const Key &k : keys) {
        const std::vector<std::string> key = {"  { SFX_GradKey1 'EGK1'", "    FP " + std::to_string(k.pos),
                                              "    FP " + std::to_string(k.value),
                                              "    I4 " + std::to_string(k.step), "    I4 0", "  }"};
        blocks.insert(blocks.end(), key.begin(), key.end());
    }
    if (randomOn) {
        const std::vector<std::string> random = {"  { SFX_Random1 'ESR1'", "    I4 1", "    I4 1",
                                                 "    FP -1", "    FP 1", "  }"};
        blocks.insert(blocks.end(), random.begin(), random.end());
    }
    blocks.push_back("}");
    std::vector<std::string> data = header();
    const std::vector<std::string> layer = edgeLayer("Pen", blocks);
    data.insert(data.end(), layer.begin(), layer.end());
    return zazoScene(data);
}

// The stored keys (position, value) of the scene's only keyed gradient.
std::vector<std::pair<double, double>> storedKeys(const std::string &saved)
{
    std::vector<std::pair<double, double>> keys;
    for (int n = 1;; ++n) {
        const std::vector<double> key = blockNumbers(saved, "SFX_GradKey1", n);
        if (key.size() < 2)
            return keys;
        keys.emplace_back(key[0], key[1]);
    }
}

// Opens the PenSize stroke FX panel of the scene and runs step in it.
bool inPenSizeFX(ModulePanelSession &session, const std::function<void(vhost::Panel &)> &step,
                 int button = PENSIZE_F)
{
    return session.edit({[&](vhost::Panel &editor) { click(editor, button); }, step});
}

// Keys at 5.5, 8 and 14 over 0..20 m of depth: rows 81, 119 and 208 of the editor.
const std::vector<Key> kDepthKeys = {{5.5, 5, 0}, {8, 2, 0}, {14, 1, 0}};

struct PressCase {
    const char *what;
    int x, y;
    std::vector<std::pair<double, double>> keysAfter;
    double currentPos;   // position shown for the current key; -1: no current key
};

class KeyEditorPress : public testing::TestWithParam<PressCase> {};

TEST_P(KeyEditorPress, SelectsDeletesOrAddsAKey)
{
    const PressCase c = GetParam();
    ModulePanelSession session;
    ASSERT_TRUE(session.load(fxScene(0, 11, 0, 20, kDepthKeys))) << session.error;
    double shownPos = -2;
    int valueState = -1;
    ASSERT_TRUE(inPenSizeFX(session, [&](vhost::Panel &fx) {
        click(fx, EDITOR, c.x, c.y);
        shownPos = ctl(fx, KEY_POS).floatValue();
        valueState = state(fx, KEY_VALUE);
    })) << session.error;
    const auto keys = storedKeys(session.saved());
    ASSERT_EQ(keys.size(), c.keysAfter.size()) << c.what;
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_NEAR(keys[i].first, c.keysAfter[i].first, 1e-3) << c.what << " key " << i;
        EXPECT_NEAR(keys[i].second, c.keysAfter[i].second, 1e-3) << c.what << " key " << i;
    }
    if (c.currentPos >= 0) {
        EXPECT_NEAR(shownPos, c.currentPos, 1e-3) << c.what;
        EXPECT_EQ(valueState, 2) << c.what;
    } else {
        EXPECT_EQ(valueState, 1) << c.what;
    }
}

// A key added at row 125 sits at 20 * 125 / 298 with the value the gradient has there.
const double kAddedPos = 20.0 * 125 / 298;
const double kAddedValue = 2.0 + (kAddedPos - 8.0) / 6.0 * (1.0 - 2.0);

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyEditorPress,
    testing::Values(
        PressCase{"on the ramp selects", 50, 121, {{5.5, 5}, {8, 2}, {14, 1}}, 8},
        // The first key is current from the start and stays so.
        PressCase{"on the delete handle deletes", 90, 119, {{5.5, 5}, {14, 1}}, 5.5},
        PressCase{"marker column reaches seven rows", 5, 125, {{5.5, 5}, {8, 2}, {14, 1}}, 8},
        PressCase{"ramp reaches four rows only: adds", 50, 125,
                  {{5.5, 5}, {8, 2}, {kAddedPos, kAddedValue}, {14, 1}}, kAddedPos},
        PressCase{"delete handle off a key does nothing", 90, 160, {{5.5, 5}, {8, 2}, {14, 1}},
                  5.5},
        PressCase{"deleting the current key leaves none", 90, 81, {{8, 2}, {14, 1}}, -1}),
    CaseName());

struct DragCase {
    const char *what;
    std::vector<Key> keys;
    int fromY, toY;
    double movedTo;
};

class KeyEditorDrag : public testing::TestWithParam<DragCase> {};

TEST_P(KeyEditorDrag, StopsAtTheNeighbour)
{
    const DragCase c = GetParam();
    ModulePanelSession session;
    ASSERT_TRUE(session.load(fxScene(0, 11, 0, 20, c.keys))) << session.error;
    ASSERT_TRUE(inPenSizeFX(session, [&](vhost::Panel &fx) {
        // Nine rows a step: every step lands in a new 8-row band, so the drag runs throughout.
        const int steps = std::abs(c.toY - c.fromY) / 9;
        ctl(fx, EDITOR).drag(50, c.fromY, 50, c.fromY + (c.toY > c.fromY ? 9 : -9) * steps, steps);
    })) << session.error;
    const auto keys = storedKeys(session.saved());
    ASSERT_EQ(keys.size(), c.keys.size());
    EXPECT_NEAR(keys[1].first, c.movedTo, 1e-4) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyEditorDrag,
    testing::Values(
        // Each band moves the key by one row's worth: 20 / 298 per 8 rows of mouse travel.
        DragCase{"down within reach", {{5.5, 5, 0}, {8, 2, 0}, {14, 1, 0}}, 119, 191,
                 8 + 9 * 20.0 / 298},
        DragCase{"down past the next key", {{5.5, 5, 0}, {8, 2, 0}, {8.5, 1, 0}}, 119, 290, 8.5},
        DragCase{"up past the previous key", {{7.5, 5, 0}, {8, 2, 0}, {14, 1, 0}}, 119, 2, 7.5}),
    CaseName());

struct RangeCase {
    const char *what;
    int source;          // 11 depth (typed with units), 0 alpha (typed as a number)
    double min, max;
    int slot;
    const char *typed;
    double minAfter, maxAfter;
    const char *shown;   // the text field's text afterwards ("" for number fields)
};

class GradientRange : public testing::TestWithParam<RangeCase> {};

TEST_P(GradientRange, EndsNeverCross)
{
    const RangeCase c = GetParam();
    ModulePanelSession session;
    ASSERT_TRUE(session.load(fxScene(0, c.source, c.min, c.max, {{c.min, 1, 0}}))) << session.error;
    std::string text;
    ASSERT_TRUE(inPenSizeFX(session, [&](vhost::Panel &fx) {
        type(fx, c.slot, c.typed);
        text = ctl(fx, c.slot).text();
    })) << session.error;
    const std::vector<double> gradient = blockNumbers(session.saved(), "SFX_Gradient1");
    ASSERT_EQ(gradient.size(), 6u);
    EXPECT_NEAR(gradient[4], c.minAfter, 1e-5) << c.what;
    EXPECT_NEAR(gradient[5], c.maxAfter, 1e-5) << c.what;
    if (*c.shown) {
        EXPECT_EQ(text, c.shown) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GradientRange,
    testing::Values(
        RangeCase{"max below min refused", 11, 0, 20, MAX_TEXT, "-1", 0, 20, "20.0000 m"},
        RangeCase{"max in centimetres taken", 11, 0, 20, MAX_TEXT, "3000 cm", 0, 30, "30.0000 m"},
        RangeCase{"min above max refused", 11, 0, 20, MIN_TEXT, "25", 0, 20, "0.0000 m"},
        RangeCase{"min taken", 11, 0, 20, MIN_TEXT, "5", 5, 20, "5.0000 m"},
        RangeCase{"garbage keeps the old max", 11, 0, 20, MAX_TEXT, "far", 0, 20, "20.0000 m"},
        RangeCase{"number max below min refused", 0, 0, 1, MAX_NUMBER, "-0.5", 0, 1, ""},
        RangeCase{"number max equal to min refused", 0, 0.5, 1, MAX_NUMBER, "0.5", 0.5, 1, ""}),
    CaseName());

TEST(StrokeFXPanel, RandomRangeIsClampedAndPutInOrderOnClose)
{
    struct Case {
        const char *min, *max;
        double storedMin, storedMax;
    } cases[] = {{"5", "2", 2, 5}, {"-5000", "2000", -1000, 1000}, {"1 px", "3px", 1, 3}};
    for (const Case &c : cases) {
        ModulePanelSession session;
        ASSERT_TRUE(session.load(fxScene(0, 11, 0, 20, kDepthKeys))) << session.error;
        ASSERT_TRUE(inPenSizeFX(session, [&](vhost::Panel &fx) {
            choose(fx, 1, "Random");
            type(fx, RANDOM_MIN, c.min);
            type(fx, RANDOM_MAX, c.max);
        })) << session.error;
        // enabled, mode, min, max
        const std::vector<double> random = blockNumbers(session.saved(), "SFX_Random1");
        ASSERT_EQ(random.size(), 4u);
        EXPECT_NEAR(random[2], c.storedMin, 1e-5) << c.min << " " << c.max;
        EXPECT_NEAR(random[3], c.storedMax, 1e-5) << c.min << " " << c.max;
    }
}

TEST(StrokeFXPanel, ScriptedUserTurnsRandomOnWithItsEndsSwapped)
{
    // The same path a user takes with `vhost panel --script`: the "F" button's nested panel
    // takes the lines up to its "ok".
    panel_test::PanelFixture fixture;
    std::string error;
    ASSERT_TRUE(fixture.loadSceneText(fxScene(0, 11, 0, 20, kDepthKeys), error)) << error;
    const panel_test::PanelRun run = fixture.open("Veltor::ZazoDezive", 1,
                                                  "click @39\n"
                                                  "choose @1 Random\n"
                                                  "click @2\n"
                                                  "set @21 5\n"
                                                  "set @22 2\n"
                                                  "ok\n");
    ASSERT_TRUE(run.ok) << run.error;
    EXPECT_EQ(blockNumbers(fixture.sceneText(), "SFX_Random1"), (std::vector<double>{1, 0, 2, 5}));
}

TEST(StrokeFXPanel, KeyValueIsTypedWithUnits)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(fxScene(0, 11, 0, 20, kDepthKeys))) << session.error;
    std::string shown, afterGarbage;
    ASSERT_TRUE(inPenSizeFX(session, [&](vhost::Panel &fx) {
        click(fx, EDITOR, 50, 119);   // the key at 8
        type(fx, KEY_VALUE, "3.5 px");
        shown = ctl(fx, KEY_VALUE).text();
        type(fx, KEY_VALUE, "thick");
        afterGarbage = ctl(fx, KEY_VALUE).text();
    })) << session.error;
    EXPECT_EQ(shown, "3.5000 px");
    EXPECT_EQ(afterGarbage, "3.5000 px");
    EXPECT_NEAR(storedKeys(session.saved())[1].second, 3.5, 1e-5);
}

TEST(StrokeFXPanel, ReturnsWhetherAnyInputIsOn)
{
    struct Case {
        const char *what;
        bool gradientOn, randomOn;   // after the user's changes
    } cases[] = {{"all off", false, false}, {"random on", false, true}, {"gradient on", true, false}};
    for (const Case &c : cases) {
        ModulePanelSession session;
        ASSERT_TRUE(session.load(fxScene(0, 11, 0, 20, kDepthKeys))) << session.error;
        int button = -1;
        ASSERT_TRUE(session.edit({[&](vhost::Panel &editor) {
                                      click(editor, PENSIZE_F);
                                      button = ctl(editor, PENSIZE_F).intValue();
                                  },
                                  [&](vhost::Panel &fx) {
                                      if (!c.gradientOn)
                                          click(fx, 2);   // the gradient page's Enable off
                                      if (c.randomOn) {
                                          choose(fx, 1, "Random");
                                          click(fx, 2);
                                      }
                                  }}))
            << session.error;
        EXPECT_EQ(button, c.gradientOn || c.randomOn ? 1 : 0) << c.what;
    }
}

TEST(StrokeFXPanel, SourceBringsItsRangeUnitAndLightItem)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(fxScene(0, 0, 0, 1, {{0.5, 2, 0}}))) << session.error;
    int itemBefore = -1, itemAfter = -1, numberMax = -1, textMax = -1;
    std::string maxText;
    ASSERT_TRUE(inPenSizeFX(session, [&](vhost::Panel &fx) {
        itemBefore = state(fx, 12);
        choose(fx, 11, "Light Incidence");
        itemAfter = state(fx, 12);
        numberMax = state(fx, MAX_NUMBER);
        textMax = state(fx, MAX_TEXT);
        maxText = ctl(fx, MAX_TEXT).text();
        choose(fx, 12, "Key");
    })) << session.error;
    EXPECT_EQ(itemBefore, 1);
    EXPECT_EQ(itemAfter, 2);
    EXPECT_EQ(numberMax, 0);   // an angle range is typed as text with its unit
    EXPECT_EQ(textMax, 2);
    EXPECT_EQ(maxText, "180.0000\u00b0");
    const std::string saved = session.saved();
    const std::vector<double> gradient = blockNumbers(saved, "SFX_Gradient1");
    ASSERT_EQ(gradient.size(), 6u);
    EXPECT_EQ(gradient[3], 31);
    EXPECT_EQ(gradient[4], 0);
    EXPECT_EQ(gradient[5], 180);
    EXPECT_NE(saved.find("Str \\\"Key\\\""), std::string::npos);
}

TEST(StrokeFXPanel, TexturePageStoresWhatIsTyped)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(fxScene(0, 11, 0, 20, kDepthKeys))) << session.error;
    std::string strength;
    ASSERT_TRUE(inPenSizeFX(session, [&](vhost::Panel &fx) {
        choose(fx, 1, "Image");
        click(fx, 2);            // on
        choose(fx, 3, "Mul");
        type(fx, 5, "2.5");
        strength = ctl(fx, 5).text();
        click(fx, 6);            // invert
    })) << session.error;
    EXPECT_EQ(strength, "2.5000");
    // enabled, mode, strength, shift x, shift y, invert, screen
    const std::vector<double> texture = blockNumbers(session.saved(), "SFX_Texture1");
    ASSERT_EQ(texture.size(), 7u);
    EXPECT_EQ(texture[0], 1);
    EXPECT_EQ(texture[1], 2);
    EXPECT_NEAR(texture[2], 2.5, 1e-6);
    EXPECT_EQ(texture[5], 1);
}

TEST(StrokeFXPanel, GoldenGradientPageWithKeys)
{
    // Softness keys in percent over alpha: a bright linear ramp, a step down, a ramp back up.
    ModulePanelSession session;
    ASSERT_TRUE(session.load(fxScene(1, 0, 0, 1, {{0.1, 100, 0}, {0.45, 20, 1}, {0.8, 70, 0}})))
        << session.error;
    ASSERT_TRUE(inPenSizeFX(session,
                            [&](vhost::Panel &fx) {
                                click(fx, EDITOR, 50, static_cast<int>(0.45 * 298));
                                expectGolden(fx, "strokefx_gradient.png");
                            },
                            SOFTNESS_F))
        << session.error;
}

}  // namespace
