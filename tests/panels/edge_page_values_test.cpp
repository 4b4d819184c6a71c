// The edge page of the ZazoDezive editor with the real module: typed pen values are clamped,
// stored and mirrored into their sliders, the size slider follows the pen type, the ridge
// angles stop at pi, the stroke-variation buttons switch off under the modifier key, and the
// page's enable rules ghost and hide what the settings call for.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/panels/module_panel_session.h"

using namespace paneltest;

namespace {

// Stored order of the pen block: R, G, B, type, opacity, size, image size, softness, stretch,
// angle, space.
enum { PEN_TYPE = 3, PEN_SIZE = 5, PEN_IMAGE_SIZE = 6, PEN_SOFTNESS = 7, PEN_STRETCH = 8,
       PEN_ANGLE = 9, PEN_SPACE = 10 };

// Builds a pen block with the given type, size and image size. The fixed values are RGB 0, 0, 0,
// opacity 100, softness 100, stretch 100, angle 0 and space 10.
std::vector<std::string> penBlock(int type, double size, double imageSize)
{
    return {"{ Edge_PenPrm1 'EPN1'", "  U1 0 0 0", "  I4 " + std::to_string(type), "  FP 100",
            "  FP " + std::to_string(size), "  FP " + std::to_string(imageSize), "  FP 100",
            "  FP 100", "  FP 0", "  FP 10", "}"};
}

// The extra blocks go into the same "Pen" layer after the pen block. The defaults give a circle
// pen of size 1 with image size 100.
std::string onePenScene(int type = 0, double size = 1.0, double imageSize = 100.0,
                        const std::vector<std::string> &more = {})
{
    std::vector<std::string> blocks = penBlock(type, size, imageSize);
    blocks.insert(blocks.end(), more.begin(), more.end());
    std::vector<std::string> data = header();
    const std::vector<std::string> layer = edgeLayer("Pen", blocks);
    data.insert(data.end(), layer.begin(), layer.end());
    return zazoScene(data);
}

// Each pen value has a slider and a typed field of its own. The slider counts in tenths, so a
// stored 12.5 shows as 125.
struct TypedPenValue {
    const char *what;
    int slider, value;   // control slots
    const char *typed;
    double stored;       // the value kept, shown and stored
    int sliderShows;
    int storedAt;        // index in the pen block
};

class EdgePenValueTyped : public testing::TestWithParam<TypedPenValue> {};

// The value is typed into the field, then the field, its slider and the saved pen block are all
// read back. They must agree on the clamped value.
TEST_P(EdgePenValueTyped, IsClampedStoredAndMirroredIntoItsSlider)
{
    const TypedPenValue c = GetParam();
    ModulePanelSession session;
    ASSERT_TRUE(session.load(onePenScene())) << session.error;
    double shown = -1;
    int slider = -1;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        type(panel, c.value, c.typed);
        shown = ctl(panel, c.value).floatValue();
        slider = ctl(panel, c.slider).intValue();
    }})) << session.error;
    EXPECT_NEAR(shown, c.stored, 1e-5);
    EXPECT_EQ(slider, c.sliderShows);
    const std::vector<double> pen = blockNumbers(session.saved(), "Edge_PenPrm1");
    // Index PEN_SPACE, 10, is the highest index a case reads, so the block must have at least 11
    // numbers.
    ASSERT_GT(pen.size(), static_cast<size_t>(PEN_SPACE));
    EXPECT_NEAR(pen[c.storedAt], c.stored, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EdgePenValueTyped,
    testing::Values(TypedPenValue{"size above 32", 37, 38, "40", 32.0, 320, PEN_SIZE},
                    TypedPenValue{"size below 0.1", 37, 38, "0.05", 0.1, 1, PEN_SIZE},
                    TypedPenValue{"size inside", 37, 38, "12.5", 12.5, 125, PEN_SIZE},
                    TypedPenValue{"size 1.4 shows 14 tenths", 37, 38, "1.4", 1.4, 14, PEN_SIZE},
                    TypedPenValue{"softness above 100", 40, 41, "150", 100.0, 1000, PEN_SOFTNESS},
                    // The stretch slider starts at 1, so it shows its minimum for a stored 0.
                    TypedPenValue{"stretch below 0", 43, 44, "-5", 0.0, 1, PEN_STRETCH},
                    TypedPenValue{"angle above 359", 46, 47, "400", 359.0, 3590, PEN_ANGLE},
                    TypedPenValue{"space below 1", 49, 50, "0.5", 1.0, 10, PEN_SPACE},
                    TypedPenValue{"space above 500", 49, 50, "900", 500.0, 5000, PEN_SPACE}),
    CaseName());

TEST(EdgePage, SliderMovesStoreATenthWithoutClamping)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(onePenScene())) << session.error;
    double shown = -1;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        vhost::Control &size = ctl(panel, 37);
        // Dragged to the far right end of the track: the range's maximum, 320.
        size.drag(0, 5, size.hot().w - 1, 5, 4);
        shown = ctl(panel, 38).floatValue();
    }})) << session.error;
    // A slider value of 320 tenths reaches the field and the store as 32.0.
    EXPECT_NEAR(shown, 32.0, 1e-5);
    EXPECT_NEAR(blockNumbers(session.saved(), "Edge_PenPrm1")[PEN_SIZE], 32.0, 1e-5);
}

TEST(EdgePage, ImagePenTypeSwitchesTheSizeSliderAndLeavesTheCircleSize)
{
    ModulePanelSession session;
    // The circle size is 3 and the image size is 250. The test checks that the two are kept apart.
    ASSERT_TRUE(session.load(onePenScene(0, 3.0, 250.0))) << session.error;
    int circleMax = 0, imageMax = 0, imageSlider = 0;
    double imageShown = 0, clampedImage = 0;
    int softnessState = -1, imagePopupState = -1;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        circleMax = ctl(panel, 37).sliderMax();
        // Once the type is "Image", slider 37 and field 38 work on the image size instead. The
        // range goes from 320 to 5000 tenths and the slider picks up the stored 250 as 2500.
        choose(panel, 34, "Image");
        imageMax = ctl(panel, 37).sliderMax();
        imageSlider = ctl(panel, 37).intValue();
        imageShown = ctl(panel, 38).floatValue();
        // States read as 0 hidden, 1 ghosted and 2 shown. An image pen ghosts softness and shows
        // the image popup, which is the opposite of the circle case in EdgePageRules.
        softnessState = state(panel, 40);
        imagePopupState = state(panel, 36);
        type(panel, 38, "600");   // image pens reach 500
        clampedImage = ctl(panel, 38).floatValue();
    }})) << session.error;
    EXPECT_EQ(circleMax, 320);
    EXPECT_EQ(imageMax, 5000);
    EXPECT_EQ(imageSlider, 2500);
    EXPECT_NEAR(imageShown, 250.0, 1e-5);
    EXPECT_NEAR(clampedImage, 500.0, 1e-5);
    EXPECT_EQ(softnessState, 1);
    EXPECT_EQ(imagePopupState, 2);
    const std::vector<double> pen = blockNumbers(session.saved(), "Edge_PenPrm1");
    // The pen type is stored as 2 for "Image". The circle size stays 3, and only the image-size
    // slot takes the clamped 500.
    EXPECT_EQ(pen[PEN_TYPE], 2);
    EXPECT_NEAR(pen[PEN_SIZE], 3.0, 1e-5);
    EXPECT_NEAR(pen[PEN_IMAGE_SIZE], 500.0, 1e-5);
}

TEST(EdgePage, RidgeAnglesStopAtPi)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(onePenScene())) << session.error;
    double mountainShown = 0, valleyShown = 0;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        // Angles are typed in degrees and shown and stored in radians. 200 degrees goes past pi
        // and stops there, while 90 becomes pi / 2.
        type(panel, 64, "200");   // degrees
        type(panel, 65, "90");
        mountainShown = ctl(panel, 64).floatValue();
        valleyShown = ctl(panel, 65).floatValue();
    }})) << session.error;
    EXPECT_NEAR(mountainShown, 3.1415927, 1e-6);
    EXPECT_NEAR(valleyShown, M_PI / 2, 1e-6);
    // normalEdge, unit, parameter, mountain, valley
    const std::vector<double> geometry = blockNumbers(session.saved(), "Edge_GeometryFlag1");
    ASSERT_EQ(geometry.size(), 5u);
    // The mountain angle is compared at float precision, as pi rounded to a float.
    EXPECT_FLOAT_EQ(static_cast<float>(geometry[3]), 3.1415927f);
    EXPECT_NEAR(geometry[4], M_PI / 2, 1e-6);
}

// A PenSize gradient that is on, with one key.
const std::vector<std::string> kSizeGradientOn = {
    "{ Edge_StrokeFX1 'EPS1'", "  { SFX_ID1 'ESI1'", "    I4 0", "    I4 6", "  }",
    "  { SFX_Gradient1 'ESG1'", "    I4 1", "    I4 1", "    I4 0", "    I4 11", "    FP 0",
    "    FP 20", "  }", "  { SFX_GradKey1 'EGK1'", "    FP 5", "    FP 4", "    I4 0", "    I4 0",
    "  }", "}"};

// Holding CTRL while clicking the PenSize variation button turns the gradient off in place. Only
// the editor's title is recorded, so no StrokeFX panel opened.
TEST(EdgePage, VariationButtonWithModifierSwitchesOffWithoutAPanel)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(onePenScene(0, 1.0, 100.0, kSizeGradientOn))) << session.error;
    int before = -1, after = -1;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        before = ctl(panel, 39).intValue();
        panel.keyDown(HOST_KEY_CTRL);
        click(panel, 39);
        panel.keyUp(HOST_KEY_CTRL);
        after = ctl(panel, 39).intValue();
    }})) << session.error;
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(session.titles.size(), 1u);   // the editor only: no stroke FX panel
    // Key count, then enabled.
    const std::vector<double> gradient = blockNumbers(session.saved(), "SFX_Gradient1");
    ASSERT_GE(gradient.size(), 2u);
    // Index 1 of the gradient block must now be 0.
    EXPECT_EQ(gradient[1], 0);
}

TEST(EdgePage, VariationButtonOpensTheStrokeFXPanelAndShowsItsResult)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(onePenScene(0, 1.0, 100.0, kSizeGradientOn))) << session.error;
    int shown = -1;
    // One callback runs for each panel as it opens, in order: the editor, then the Angle StrokeFX
    // panel (left untouched), then the PenSize one.
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
                                  click(panel, 48);   // "F" of Angle: opens, switches nothing on
                                  click(panel, 39);   // "F" of PenSize
                                  // This read comes after the PenSize panel's callback has already
                                  // run inside the click. It therefore sees the Enable that the
                                  // panel switched off.
                                  shown = ctl(panel, 39).intValue();
                              },
                              [&](vhost::Panel &) {},
                              [&](vhost::Panel &fx) {
                                  ASSERT_EQ(ctl(fx, 1).intValue(), 1);   // gradient page first
                                  click(fx, 2);   // its Enable off
                              }}))
        << session.error;
    ASSERT_EQ(session.titles.size(), 3u);
    EXPECT_NE(session.titles[1].find("StrokeFX [Angle]"), std::string::npos) << session.titles[1];
    EXPECT_NE(session.titles[2].find("StrokeFX [PenSize]"), std::string::npos) << session.titles[2];
    EXPECT_EQ(shown, 0);
}

TEST(EdgePage, DistanceButtonWithModifierSwitchesTheDistanceGradientOff)
{
    // A distance block holding a gradient. The test expects the button's value to start at 1 with
    // this block.
    const std::vector<std::string> distanceOn = {
        "{ Edge_DstPrm1 'EDS1'", "  { SFX_Gradient1 'ESG1'", "    I4 0", "    I4 1", "    I4 0",
        "    I4 0", "    FP 0", "    FP 100", "  }", "}"};
    ModulePanelSession session;
    ASSERT_TRUE(session.load(onePenScene(0, 1.0, 100.0, distanceOn))) << session.error;
    int before = -1, after = -1;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        // Button 54 is the distance variation button. With CTRL held, it switches off like the
        // stroke buttons do, without opening a panel.
        before = ctl(panel, 54).intValue();
        panel.keyDown(HOST_KEY_CTRL);
        click(panel, 54);
        panel.keyUp(HOST_KEY_CTRL);
        after = ctl(panel, 54).intValue();
    }})) << session.error;
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(session.titles.size(), 1u);
}

TEST(EdgePage, DistanceButtonOpensAGradientOnlyPanel)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(onePenScene())) << session.error;
    int tabState = -1, sourceState = -1, maxShown = -1, visibleLineState = -1;
    std::string maxText;
    // A plain click on button 54 opens the distance StrokeFX panel, which gets the second
    // callback.
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) { click(panel, 54); },
                              [&](vhost::Panel &fx) {
                                  tabState = state(fx, 1);
                                  visibleLineState = state(fx, 0);
                                  sourceState = state(fx, 11);
                                  maxShown = state(fx, 17);
                                  maxText = ctl(fx, 17).text();
                              }}))
        << session.error;
    ASSERT_EQ(session.titles.size(), 2u);
    EXPECT_NE(session.titles[1].find("StrokeFX [Distance]"), std::string::npos) << session.titles[1];
    // That panel hides its tab control, slot 0 and the source control, slot 11. The maximum field,
    // slot 17, stays shown.
    EXPECT_EQ(tabState, 0);
    EXPECT_EQ(visibleLineState, 0);   // the distance gradient has no visible-line switch
    EXPECT_EQ(sourceState, 0);
    EXPECT_EQ(maxShown, 2);
    EXPECT_EQ(maxText, "100.0000 m");
}

TEST(EdgePage, PenColourComesFromThePickerTitledPenColor)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(onePenScene())) << session.error;
    // The colour picker is given red 1, green 0.5, blue 0 ahead of time. On the 0 to 255 scale
    // these become 255, about 128 (0.5 * 255 = 127.5, hence the tolerance) and 0.
    session.host.requesters().queueColor(1.0f, 0.5f, 0.0f);
    const int *shown = nullptr;
    int rgb[3] = {-1, -1, -1};
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        click(panel, 32);
        // ivec points into the panel, so the three values are copied while the edit is still open.
        shown = ctl(panel, 33).ivec();
        for (int i = 0; i < 3; ++i)
            rgb[i] = shown[i];
    }})) << session.error;
    const std::vector<std::string> titles = session.host.requesters().colorPickTitles();
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(titles[0], "Pen Color");
    EXPECT_EQ(rgb[0], 255);
    EXPECT_NEAR(rgb[1], 128, 1);
    EXPECT_EQ(rgb[2], 0);
    const std::vector<double> pen = blockNumbers(session.saved(), "Edge_PenPrm1");
    EXPECT_EQ(pen[0], 255);
    EXPECT_NEAR(pen[1], 128, 1);
    EXPECT_EQ(pen[2], 0);
}

TEST(EdgePage, JapaneseBuildLabelsThePage)
{
    ModulePanelSession session;
    // VELTOR_MODULE_JA loads the Japanese build of the module instead of the default one.
    ASSERT_TRUE(session.load(onePenScene(), VELTOR_MODULE_JA)) << session.error;
    std::string objectBorder, penType;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        objectBorder = ctl(panel, 59).label();
        penType = ctl(panel, 34).itemText(0);
    }})) << session.error;
    EXPECT_EQ(objectBorder, "オブジェクト境界");
    EXPECT_EQ(penType, "円");
}

// A set of extra blocks, the tab to view, and the state each slot must have there.
struct RuleCase {
    const char *what;
    std::vector<std::string> blocks;
    int tab;                   // 0: EdgeSetting1, 1: EdgeSetting2
    std::vector<std::pair<int, int>> expected;   // slot, state
};

class EdgePageRules : public testing::TestWithParam<RuleCase> {};

TEST_P(EdgePageRules, ShowGhostAndHideAsTheSettingsSay)
{
    const RuleCase c = GetParam();
    ModulePanelSession session;
    // The scene is built the same way as onePenScene, but with a circle pen of size 2.
    std::vector<std::string> blocks = penBlock(0, 2.0, 100.0);
    blocks.insert(blocks.end(), c.blocks.begin(), c.blocks.end());
    std::vector<std::string> data = header();
    const std::vector<std::string> layer = edgeLayer("Pen", blocks);
    data.insert(data.end(), layer.begin(), layer.end());
    ASSERT_TRUE(session.load(zazoScene(data))) << session.error;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        // The rules for tab 2 apply only after popup 58 switches to it. Tab 1 needs no choice.
        if (c.tab == 1)
            choose(panel, 58, "EdgeSetting2");
        for (const auto &[slot, want] : c.expected)
            EXPECT_EQ(state(panel, slot), want) << c.what << ": slot " << slot;
    }})) << session.error;
}

// States read as 0 hidden, 1 ghosted and 2 shown. The same slot can read differently on each tab,
// for example slot 59 is 2 on tab 1 and 0 on tab 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdgePageRules,
    testing::Values(
        RuleCase{"circle pen", {}, 0, {{36, 1}, {40, 2}, {42, 2}, {55, 2}}},
        RuleCase{"tab 1 defaults",
                 {},
                 0,
                 {{59, 2}, {60, 2}, {62, 2}, {63, 2}, {64, 2}, {65, 2}, {66, 0}, {67, 2},
                  {68, 1}, {69, 0}, {70, 0}, {79, 0}}},
        RuleCase{"object border and normal edge off",
                 {"{ Edge_ObjectFlag1 'EFO1'", "  I4 0", "  I4 0", "}",
                  "{ Edge_GeometryFlag1 'EFG1'", "  I4 0", "  I4 0", "  FP 0", "  FP 2", "  FP 2",
                  "}"},
                 0,
                 {{60, 1}, {63, 1}, {64, 1}, {65, 1}, {66, 0}}},
        RuleCase{"tab 2 with buffer border off",
                 {},
                 1,
                 {{59, 0}, {69, 0}, {70, 2}, {71, 1}, {72, 1}, {73, 1}, {74, 1}, {75, 1},
                  {76, 0}, {77, 2}, {78, 1}, {79, 2}}},
        RuleCase{"tab 2 with buffer border and outline on",
                 {"{ Edge_BufferFlag1 'EFB1'", "  I4 1", "  I4 2", "  I4 0", "  I4 0", "  FP 0.5",
                  "  I4 0", "}",
                  "{ Edge_OutlineFlag1 'EFL1'", "  I4 1", "  I4 2", "}"},
                 1,
                 {{71, 2}, {72, 2}, {73, 2}, {74, 2}, {75, 2}, {76, 0}, {78, 2}}}),
    CaseName());

TEST(EdgePage, GhostedSoftnessOfAnImagePenIgnoresEvents)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(onePenScene(2, 1.0, 100.0))) << session.error;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        vhost::Control &softness = ctl(panel, 40);
        // The softness control is ghosted for an image pen, so it refuses input.
        ASSERT_FALSE(softness.accepts());
        softness.click(2, 5);   // delivered anyway, as a host may while redrawing
    }})) << session.error;
    // The stored softness keeps the 100 from penBlock, so the forced click changed nothing.
    EXPECT_NEAR(blockNumbers(session.saved(), "Edge_PenPrm1")[PEN_SOFTNESS], 100.0, 1e-5);
}

}  // namespace
