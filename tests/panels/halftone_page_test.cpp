// The halftone page of the ZazoDezive editor with the real module: typed screen values are
// clamped to 0.1..100 and mirrored into their sliders, each colour mode keeps its own draw mode,
// the enable rules follow base, colour, type and input, and the tone preview shows the screen
// tile (or grey without one) under the layer's opacity.
#include <gtest/gtest.h>

#include "tests/panels/module_panel_session.h"

using namespace paneltest;

namespace {

// Settings that toneScene writes into the halftone layer's stored blocks. The defaults are mono
// colour, the first screen type, thickness and both spacings 4, full opacity, input off and no
// texture file.
struct Tone {
    int baseMode = 0;
    // Stored in Tone_ToneColor1 after the colour mode and its RGB.
    // EachColourModeKeepsItsOwnDrawMode expects 2 to show as "Mul" in the mono list and 5 as
    // "Screen" in the colour list.
    int colorMode = 0, drawMode = 2, colorDrawMode = 5;
    int type = 0;
    double thickness = 4, spaceX = 4, spaceY = 4, opacity = 100;
    int input = 0, source = 6;
    std::string image;   // texture file
};

// Builds the stored lines: the header, then one layer "Dots" whose five sub-blocks carry the Tone
// fields in stored order. The screen block gets two zero shifts after the spacings, then opacity
// and a fixed 1, which makes the eight numbers HalftoneValueTyped expects.
std::string toneScene(const Tone &t)
{
    // std::to_string prints six decimals, so 7.5 is written as "7.500000".
    const auto num = [](double v) { return std::to_string(v); };
    const std::vector<std::string> blocks = {
        "{ Tone_BaseColor1 'HBS1'", "  I4 " + std::to_string(t.baseMode), "  U1 250 240 200", "}",
        "{ Tone_ToneColor1 'HTN1'", "  I4 " + std::to_string(t.colorMode), "  U1 40 40 90",
        "  I4 " + std::to_string(t.drawMode), "  I4 " + std::to_string(t.colorDrawMode), "}",
        "{ Tone_ToneParam1 'HTP1'", "  I4 " + std::to_string(t.type), "  FP " + num(t.thickness),
        "  FP " + num(t.spaceX), "  FP " + num(t.spaceY), "  FP 0", "  FP 0",
        "  FP " + num(t.opacity), "  I4 1", "}",
        "{ Tone_Texture1 'HTX1'", "  Str \"" + t.image + "\"", "}",
        "{ Tone_Buffer1 'HBF1'", "  I4 " + std::to_string(t.input), "  I4 " + std::to_string(t.source),
        "}"};
    std::vector<std::string> data = header();
    const std::vector<std::string> layer = toneLayer("Dots", blocks);
    data.insert(data.end(), layer.begin(), layer.end());
    std::vector<std::pair<std::string, std::string>> images;
    // An image is registered, under the name "Texture", only when a file is set. Without one, the
    // texture screen has nothing to sample, and TextureWithoutImageIsUniformGrey relies on that.
    if (!t.image.empty())
        images.emplace_back(t.image, "Texture");
    return zazoScene(data, images);
}

// The 80 x 80 tone preview as greys, row by row.
std::vector<int> preview(vhost::Panel &panel)
{
    // Reads the area under control 103's hot rectangle. Picture::grey keeps only the low (blue)
    // byte of each pixel.
    const Picture picture = pictureOf(panel);
    const vhost::PanelRect area = ctl(panel, 103).hot();
    std::vector<int> greys;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            greys.push_back(picture.grey(area.x + x, area.y + y));
    return greys;
}

// One typed value: the slider slot, the number box it types into, the text, the value the box and
// the saved block should hold, and the slider position that should follow. For thickness and
// spacing the slider is ten times the value (7.5 gives 75, 0.1 gives 1). The shifts are mapped
// differently: 100 gives 401.
struct TypedScreenValue {
    const char *what;
    int slider, value;
    const char *typed;
    double stored;
    int sliderShows;
    int storedAt;   // in the stored screen block (type, thickness, space X, space Y, shifts)
};

class HalftoneValueTyped : public testing::TestWithParam<TypedScreenValue> {};

// The box and its slider are read inside the same step, after typing, so the mirroring is seen
// before the panel closes. edit succeeds only if exactly this one step ran.
TEST_P(HalftoneValueTyped, IsClampedStoredAndMirroredIntoItsSlider)
{
    const TypedScreenValue c = GetParam();
    ModulePanelSession session;
    ASSERT_TRUE(session.load(toneScene(Tone{}))) << session.error;
    double shown = -1;
    int slider = -1;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        type(panel, c.value, c.typed);
        shown = ctl(panel, c.value).floatValue();
        slider = ctl(panel, c.slider).intValue();
    }})) << session.error;
    EXPECT_NEAR(shown, c.stored, 1e-5);
    EXPECT_EQ(slider, c.sliderShows);
    const std::vector<double> screen = blockNumbers(session.saved(), "Tone_ToneParam1");
    // Eight numbers: type, thickness, space X, space Y, X shift, Y shift, opacity and the trailing
    // 1.
    ASSERT_EQ(screen.size(), 8u);
    EXPECT_NEAR(screen[c.storedAt], c.stored, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HalftoneValueTyped,
    testing::Values(TypedScreenValue{"thickness 0", 89, 90, "0", 0.1, 1, 1},
                    TypedScreenValue{"thickness 250", 89, 90, "250", 100.0, 1000, 1},
                    TypedScreenValue{"space X 7.5", 91, 92, "7.5", 7.5, 75, 2},
                    TypedScreenValue{"space Y negative", 93, 94, "-3", 0.1, 1, 3},
                    TypedScreenValue{"X shift 250", 95, 96, "250", 100.0, 401, 4},
                    TypedScreenValue{"Y shift 12.3", 97, 98, "12.3", 12.3, 123, 5}),
    CaseName());

// Slot 83 picks the colour mode, 86 lists the draw modes for that mode, and 84 is the tone colour
// button, which is ghosted in mono. The same control 86 is reread after each switch, so its items
// must be rebuilt from the mode's own stored draw mode.
TEST(HalftonePage, EachColourModeKeepsItsOwnDrawMode)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(toneScene(Tone{}))) << session.error;
    std::string monoShown, colorShown, backToMono;
    int colorItems = 0, monoItems = 0, toneButtonMono = -1, toneButtonColor = -1;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        vhost::Control &drawMode = ctl(panel, 86);
        monoShown = drawMode.itemText(drawMode.intValue());
        monoItems = drawMode.itemCount();
        toneButtonMono = state(panel, 84);
        choose(panel, 83, "Color");
        colorShown = drawMode.itemText(drawMode.intValue());
        colorItems = drawMode.itemCount();
        toneButtonColor = state(panel, 84);
        // "Hue" is chosen while in colour mode, so only the colour draw mode should change.
        // Switching back to mono must still show Mul.
        choose(panel, 86, "Hue");
        choose(panel, 83, "Mono");
        backToMono = drawMode.itemText(drawMode.intValue());
    }})) << session.error;
    EXPECT_EQ(monoShown, "Mul");
    EXPECT_EQ(monoItems, 3);
    EXPECT_EQ(colorShown, "Screen");
    EXPECT_EQ(colorItems, 10);
    EXPECT_EQ(backToMono, "Mul");
    EXPECT_EQ(toneButtonMono, 1);
    EXPECT_EQ(toneButtonColor, 2);
    // colour mode, R, G, B, mono draw mode, colour draw mode
    const std::vector<double> colour = blockNumbers(session.saved(), "Tone_ToneColor1");
    ASSERT_EQ(colour.size(), 6u);
    EXPECT_EQ(colour[0], 0);
    EXPECT_EQ(colour[4], 2);
    // 7 is what choosing "Hue" stores. The mono draw mode keeps its 2, and the colour mode is
    // saved back as 0 (mono).
    EXPECT_EQ(colour[5], 7);
}

// Only the listed slots are checked; any other slot may be in any state.
struct ToneRuleCase {
    const char *what;
    Tone tone;
    std::vector<std::pair<int, int>> expected;   // slot, state
};

// Starts from the default Tone and applies one change, so each case states only how it differs.
Tone toneWith(std::function<void(Tone &)> change)
{
    Tone t;
    change(t);
    return t;
}

class HalftoneRules : public testing::TestWithParam<ToneRuleCase> {};

TEST_P(HalftoneRules, ShowAndGhostAsTheSettingsSay)
{
    const ToneRuleCase c = GetParam();
    ModulePanelSession session;
    ASSERT_TRUE(session.load(toneScene(c.tone))) << session.error;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        for (const auto &[slot, want] : c.expected)
            EXPECT_EQ(state(panel, slot), want) << c.what << ": slot " << slot;
        // Checked in every case, whatever the tone settings.
        EXPECT_EQ(state(panel, 40), 0);   // the edge page stays hidden
    }})) << session.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HalftoneRules,
    testing::Values(
        ToneRuleCase{"dot mono raw colour input off", Tone{},
                     {{80, 2}, {81, 1}, {82, 1}, {84, 1}, {85, 1}, {88, 1}, {89, 2}, {91, 2},
                      {93, 2}, {100, 2}, {101, 1}, {102, 1}, {103, 2}}},
        ToneRuleCase{"specified base colour mode input on",
                     toneWith([](Tone &t) { t.baseMode = 1; t.colorMode = 1; t.input = 1; }),
                     {{81, 2}, {82, 2}, {84, 2}, {85, 2}, {101, 2}, {102, 2}}},
        ToneRuleCase{"horizontal lines", toneWith([](Tone &t) { t.type = 1; }),
                     {{88, 1}, {89, 2}, {90, 2}, {91, 1}, {92, 1}, {93, 2}, {94, 2}}},
        ToneRuleCase{"vertical lines", toneWith([](Tone &t) { t.type = 2; }),
                     {{89, 2}, {91, 2}, {92, 2}, {93, 1}, {94, 1}}},
        ToneRuleCase{"texture", toneWith([](Tone &t) { t.type = 3; }),
                     {{88, 2}, {89, 1}, {90, 1}, {91, 1}, {92, 1}, {93, 1}, {94, 1}, {95, 2}}}),
    CaseName());

// Clicking 100 turns the input on, which un-ghosts 101 so that choose, which needs an accepting
// control, can pick a source.
TEST(HalftonePage, InputSwitchAndSourceFollowTheUser)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(toneScene(Tone{}))) << session.error;
    int ghosted = -1, shown = -1;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        ghosted = state(panel, 101);
        click(panel, 100);
        shown = state(panel, 101);
        choose(panel, 101, "Normal X");   // its range is -1..1
    }})) << session.error;
    EXPECT_EQ(ghosted, 1);
    EXPECT_EQ(shown, 2);
    const std::string saved = session.saved();
    // Input on and source 22 are stored in Tone_Buffer1. The chosen source's range -1..1 is also
    // written into the SFX_Gradient1 block.
    EXPECT_EQ(blockNumbers(saved, "Tone_Buffer1"), (std::vector<double>{1, 22}));
    // key count, enabled, mode, source, min, max
    const std::vector<double> gradient = blockNumbers(saved, "SFX_Gradient1");
    ASSERT_EQ(gradient.size(), 6u);
    EXPECT_EQ(gradient[3], 22);
    EXPECT_EQ(gradient[4], -1);
    EXPECT_EQ(gradient[5], 1);
}

// With thickness 4 and space 4 a cell is 8 pixels, so the whole preview must repeat with period 8
// on both axes. Dark pixels at (1,1) and (5,5) with white at (5,1) and (1,5) show the second dot
// offset by half a cell.
TEST(HalftonePreview, DotScreenIsAStaggeredPatternOfTenByTenCells)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(toneScene(Tone{}))) << session.error;
    std::vector<int> grey;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) { grey = preview(panel); }}))
        << session.error;
    ASSERT_EQ(grey.size(), 6400u);
    const auto at = [&](int x, int y) { return grey[y * 80 + x]; };
    // Every 8 x 8 cell alike, across the whole preview.
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(at(x, y), at(x % 8, y % 8)) << x << ", " << y;
    // A dot at the cell's corner and one at its middle, nothing beside them.
    EXPECT_LT(at(1, 1), 64);
    EXPECT_LT(at(2, 2), 64);
    EXPECT_LT(at(5, 5), 64);
    EXPECT_LT(at(6, 6), 64);
    EXPECT_EQ(at(5, 1), 255);
    EXPECT_EQ(at(1, 5), 255);
}

// Black ink at 50 % over white gives about 255 * 0.5 = 127.5, hence the tolerance of 2. Paper
// between the dots stays pure white.
TEST(HalftonePreview, OpacityLightensTheInk)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(toneScene(toneWith([](Tone &t) { t.opacity = 50; })))) << session.error;
    std::vector<int> grey;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) { grey = preview(panel); }}))
        << session.error;
    ASSERT_EQ(grey.size(), 6400u);
    EXPECT_NEAR(grey[1 * 80 + 1], 127, 2);   // full ink at half opacity
    EXPECT_EQ(grey[1 * 80 + 5], 255);
}

TEST(HalftonePreview, TextureWithoutImageIsUniformGrey)
{
    ModulePanelSession session;
    // Type 3 with no image file gives a flat 128 everywhere, with no pattern.
    ASSERT_TRUE(session.load(toneScene(toneWith([](Tone &t) { t.type = 3; })))) << session.error;
    std::vector<int> grey;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) { grey = preview(panel); }}))
        << session.error;
    ASSERT_EQ(grey.size(), 6400u);
    for (int g : grey)
        ASSERT_EQ(g, 128);
}

TEST(HalftonePreview, TextureShowsItsImageUnderTheOpacity)
{
    // 160 wide, so image columns 0..79 are black. Through the 2x sampling, preview columns 0..39
    // read black and 40..79 read white.
    const std::string path = stripesImage("halftone_texture.png", 160, 40);
    ModulePanelSession session;
    ASSERT_TRUE(session.load(toneScene(toneWith([&](Tone &t) {
        t.type = 3;
        t.image = path;
        t.opacity = 40;
    })))) << session.error;
    std::vector<int> grey;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) { grey = preview(panel); }}))
        << session.error;
    ASSERT_EQ(grey.size(), 6400u);
    // Column x samples image column 2x: black below 40, white from there; black ink at 40 %
    // opacity reads (0.6) * 255.
    for (int y = 0; y < 80; y += 9) {
        EXPECT_NEAR(grey[y * 80 + 0], 153, 1) << y;
        EXPECT_NEAR(grey[y * 80 + 39], 153, 1) << y;
        EXPECT_EQ(grey[y * 80 + 40], 255) << y;
        EXPECT_EQ(grey[y * 80 + 79], 255) << y;
    }
}

TEST(HalftonePreview, WideCellsRepeatInsteadOfReadingPastTheTile)
{
    // Thickness 30 and spacing 20: cells of 50, two of them make a 100-pixel tile; with spacing
    // 45 a cell is 75 wide and one cell (75 < 80) is the whole tile.
    ModulePanelSession session;
    // A thickness of 30 plus spacing 45 makes a 75-pixel cell, so one cell is narrower than the
    // 80-pixel preview and must wrap.
    ASSERT_TRUE(session.load(toneScene(toneWith([](Tone &t) {
        t.thickness = 30;
        t.spaceX = 45;
        t.spaceY = 45;
    })))) << session.error;
    std::vector<int> grey;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) { grey = preview(panel); }}))
        << session.error;
    ASSERT_EQ(grey.size(), 6400u);
    // The tile is 75 x 75: the preview's last 5 columns and rows repeat its first ones.
    for (int y = 0; y < 80; ++y)
        for (int x = 75; x < 80; ++x)
            ASSERT_EQ(grey[y * 80 + x], grey[y * 80 + x - 75]) << x << ", " << y;
    // Pixel (15,15) lies within the first 30-pixel dot.
    EXPECT_LT(grey[15 * 80 + 15], 64);    // inside the first dot
}

TEST(HalftonePage, GoldenWithItsTonePreview)
{
    ModulePanelSession session;
    // Base mode 1 and 80 % opacity put both the base colour controls and a lightened preview into
    // the golden picture.
    ASSERT_TRUE(session.load(toneScene(toneWith([](Tone &t) {
        t.baseMode = 1;
        t.opacity = 80;
    })))) << session.error;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) { expectGolden(panel, "halftone_page.png"); }}))
        << session.error;
}

}  // namespace
