// The ZazoDezive editor's layer page driven as a user drives it: the layer commands and when
// they are ghosted, the list's on/off column and modifier keys, the "Group" list's two
// exclusive columns, and renaming.
#include "editor_session.h"

using editor::EditorTest;
using editor::StoredLayer;

namespace {

// Slots of the layer page.
enum { LAYER_LIST = 23, LAYER_NAME = 24, UP = 25, DOWN = 26, ADD = 27, DEL = 28, CLONE = 29, GROUP = 30 };

// Script lines that make a list of three layers, Layer3 (current), Layer2, Layer1.
const char *const kThreeLayers = "choose @27 Cell-LookEdge\nchoose @27 Cell-LookEdge\n";

// A script of panel actions, and the layer names in stored order once it has run. In the scripts,
// "choose @27" adds a layer, "choose @23 n" selects row n, and "force click" delivers a click even
// to a ghosted control.
struct CommandCase {
    const char *name;
    std::string script;
    std::vector<std::string> names;  // stored order afterwards
};

class EditorLayerCommands : public EditorTest, public ::testing::WithParamInterface<CommandCase> {};

// Every case starts from a fresh load with the single layer Layer1.
TEST_P(EditorLayerCommands, LeaveTheListInOrder)
{
    load();
    run(GetParam().script);
    EXPECT_EQ(layerNames(), GetParam().names);
}

// For example, in DeleteOfTheLastSelectsTheNewLast, row 2 (Layer1) is deleted. That leaves Layer3
// and Layer2 with Layer2 current, so the second delete leaves only Layer3.
INSTANTIATE_TEST_SUITE_P(
    Commands, EditorLayerCommands,
    ::testing::Values(
        CommandCase{"AddGoesToTheHead", "choose @27 Cell-LookEdge\n", {"Layer2", "Layer1"}},
        CommandCase{"DeleteTakesTheCurrent", std::string(kThreeLayers) + "choose @23 1\nclick @28\n",
                    {"Layer3", "Layer1"}},
        CommandCase{"DeleteOfTheLastSelectsTheNewLast", std::string(kThreeLayers) + "choose @23 2\nclick @28\nclick @28\n",
                    {"Layer3"}},
        CommandCase{"DownMovesOnePlaceLater", std::string(kThreeLayers) + "click @26\n", {"Layer2", "Layer3", "Layer1"}},
        CommandCase{"DownTwiceReachesTheEnd", std::string(kThreeLayers) + "click @26\nclick @26\n",
                    {"Layer2", "Layer1", "Layer3"}},
        CommandCase{"UpMovesOnePlaceEarlier", std::string(kThreeLayers) + "choose @23 2\nclick @25\n",
                    {"Layer3", "Layer1", "Layer2"}},
        CommandCase{"CloneGoesBeforeTheCurrent", std::string(kThreeLayers) + "choose @23 1\nclick @29\n",
                    {"Layer3", "Layer4", "Layer2", "Layer1"}},
        CommandCase{"RenameTheCurrent", "set @24 Outline\n", {"Outline"}},
        CommandCase{"RenameCutsAt79Characters", "set @24 " + std::string(100, 'n') + "\n", {std::string(79, 'n')}},
        // Ghosted commands do nothing even when an event reaches them.
        CommandCase{"DeleteOfTheOnlyLayer", "force click @28\n", {"Layer1"}},
        CommandCase{"UpOfTheFirst", std::string(kThreeLayers) + "force click @25\n", {"Layer3", "Layer2", "Layer1"}},
        CommandCase{"DownOfTheLast", std::string(kThreeLayers) + "choose @23 2\nforce click @26\n",
                    {"Layer3", "Layer2", "Layer1"}}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

TEST_F(EditorLayerCommands, CloneCopiesSettingsAndGroups)
{
    load();
    // Layer1 gets group 3 and excludes group 4, then is cloned.
    run("click @30 5 62\nclick @30 20 74\nclick @29\n");
    // The clone goes to the head as Layer2, and every check runs on both layers.
    const std::vector<StoredLayer> stored = layers();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "Layer2");
    for (const StoredLayer &layer : stored) {
        EXPECT_EQ(layer.groupMask, 0x9u) << layer.name;
        EXPECT_EQ(layer.cutMask, 0x10u) << layer.name;
    }
}

// Ghosting as the panel shows it: (current row, expected up, down, del, clone enabled).
struct GhostCase {
    const char *name;
    std::string script;
    bool up, down, del, clone;
};

class EditorLayerGhosting : public EditorTest, public ::testing::WithParamInterface<GhostCase> {};

TEST_P(EditorLayerGhosting, FollowsTheCurrentLayer)
{
    load();
    bool seen = false;
    const GhostCase c = GetParam();
    // The callback gets the editor panel once the script has run. The flag shows that it actually
    // ran.
    run(c.script, [&](vhost::Panel &panel) {
        seen = true;
        EXPECT_EQ(panel.control(UP)->accepts(), c.up);
        EXPECT_EQ(panel.control(DOWN)->accepts(), c.down);
        EXPECT_EQ(panel.control(DEL)->accepts(), c.del);
        EXPECT_EQ(panel.control(CLONE)->accepts(), c.clone);
    });
    EXPECT_TRUE(seen);
}

// One layer can be cloned but not deleted. NoneSelected clicks at y 100, below the three rows, so
// nothing is current and all four commands are ghosted.
INSTANTIATE_TEST_SUITE_P(
    Ghosting, EditorLayerGhosting,
    ::testing::Values(GhostCase{"OneLayer", "", false, false, false, true},
                      GhostCase{"FirstOfThree", kThreeLayers, false, true, true, true},
                      GhostCase{"MiddleOfThree", std::string(kThreeLayers) + "choose @23 1\n", true, true, true, true},
                      GhostCase{"LastOfThree", std::string(kThreeLayers) + "choose @23 2\n", true, false, true, true},
                      GhostCase{"NoneSelected", std::string(kThreeLayers) + "click @23 50 100\n", false, false, false, false}),
    [](const ::testing::TestParamInfo<GhostCase> &info) { return std::string(info.param.name); });

// The on/off column of the layer list, and the modifier keys held while clicking it.
struct OnOffCase {
    const char *name;
    std::string script;
    std::vector<int> enabled;  // stored order
};

class EditorLayerOnOff : public EditorTest, public ::testing::WithParamInterface<OnOffCase> {};

// Each case starts from three layers, all on. Enabled flags are compared in stored order, Layer3
// first.
TEST_P(EditorLayerOnOff, SwitchesLayers)
{
    load();
    run(GetParam().script);
    std::vector<int> enabled;
    for (const StoredLayer &layer : layers())
        enabled.push_back(layer.enabled);
    EXPECT_EQ(enabled, GetParam().enabled);
}

// Rows are 12 pixels below a 20-pixel header: row r's middle lies at 26 + 12 r.
INSTANTIATE_TEST_SUITE_P(
    OnOff, EditorLayerOnOff,
    ::testing::Values(OnOffCase{"ColumnTogglesTheRow", std::string(kThreeLayers) + "click @23 5 38\n", {1, 0, 1}},
                      OnOffCase{"ColumnTwiceRestores", std::string(kThreeLayers) + "click @23 5 38\nclick @23 5 38\n", {1, 1, 1}},
                      OnOffCase{"NameColumnOnlySelects", std::string(kThreeLayers) + "click @23 40 38\n", {1, 1, 1}},
                      OnOffCase{"CtrlSwitchesAllOn", std::string(kThreeLayers) + "click @23 5 38\nclick @23 5 50\nkeydown ctrl\nclick @23 40 26\n", {1, 1, 1}},
                      OnOffCase{"AltSwitchesAllOff", std::string(kThreeLayers) + "keydown alt\nclick @23 40 26\n", {0, 0, 0}},
                      OnOffCase{"ShiftInvertsEach", std::string(kThreeLayers) + "click @23 5 38\nkeydown shift\nclick @23 40 26\n", {0, 1, 0}},
                      OnOffCase{"ReleasedKeyNoLongerCounts", std::string(kThreeLayers) + "keydown alt\nkeyup alt\nclick @23 40 26\n", {1, 1, 1}}),
    [](const ::testing::TestParamInfo<OnOffCase> &info) { return std::string(info.param.name); });

TEST_F(EditorLayerOnOff, ColumnClickAlsoSelectsTheRow)
{
    load();
    int nameShown = -1;
    std::string name;
    // The click at y 50 hits row 2, Layer1, in the on/off column. It selects that row as well as
    // switching it.
    run(std::string(kThreeLayers) + "click @23 5 50\n", [&](vhost::Panel &panel) {
        nameShown = panel.control(LAYER_LIST)->intValue();
        name = panel.control(LAYER_NAME)->text();
    });
    EXPECT_EQ(nameShown, 2);
    EXPECT_EQ(name, "Layer1");
}

// The "Group" list: columns x <= 15 (the layer's groups) and 16 < x <= 31 (excluded groups).
struct GroupCase {
    const char *name;
    std::string script;
    unsigned groupMask, cutMask;
};

class EditorGroupList : public EditorTest, public ::testing::WithParamInterface<GroupCase> {};

// Each case starts from one layer in group 0 only (masks 0x1 and 0x0). The Group list uses the
// same row layout as the layer list, rows at 26 + 12 r.
TEST_P(EditorGroupList, EditsTheTwoMasks)
{
    load();
    run(GetParam().script);
    const std::vector<StoredLayer> stored = layers();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].groupMask, GetParam().groupMask);
    EXPECT_EQ(stored[0].cutMask, GetParam().cutMask);
}

// A group goes into one mask or the other, never both: excluding group 0 clears it from groupMask.
// With modifiers, a click beyond both columns rewrites the masks. Shift turns groupMask 0x1 into
// 0xFFFFFFFE, and since that now holds group 1, the excluded 0x2 is cleared.
INSTANTIATE_TEST_SUITE_P(
    Groups, EditorGroupList,
    ::testing::Values(GroupCase{"FirstColumnAddsAGroup", "click @30 5 38\n", 0x3u, 0x0u},
                      GroupCase{"FirstColumnRemovesAGroup", "click @30 5 26\n", 0x0u, 0x0u},
                      GroupCase{"SecondColumnExcludesAndDropsTheGroup", "click @30 20 26\n", 0x0u, 0x1u},
                      GroupCase{"FirstColumnTakesBackAnExcludedGroup", "click @30 20 26\nclick @30 5 26\n", 0x1u, 0x0u},
                      GroupCase{"OffsetSixteenDoesNothing", "click @30 16 38\nclick @30 16 26\n", 0x1u, 0x0u},
                      GroupCase{"HeaderDoesNothing", "click @30 5 10\n", 0x1u, 0x0u},
                      GroupCase{"CtrlSetsAllAndClearsExcluded", "click @30 20 38\nkeydown ctrl\nclick @30 50 26\n", 0xFFFFFFFFu, 0x0u},
                      GroupCase{"AltClearsAll", "click @30 20 38\nkeydown alt\nclick @30 50 26\n", 0x0u, 0x2u},
                      GroupCase{"ShiftInvertsAndKeepsThemApart", "click @30 20 38\nkeydown shift\nclick @30 50 26\n",
                                0xFFFFFFFEu, 0x0u}),
    [](const ::testing::TestParamInfo<GroupCase> &info) { return std::string(info.param.name); });

TEST_F(EditorGroupList, RowsShowBothColumns)
{
    load();
    std::vector<std::string> rows;
    // After group 1 is excluded, each row's text shows the group column, the excluded column and
    // the group number.
    run("click @30 20 38\n", [&](vhost::Panel &panel) {
        for (int r = 0; r < 3; ++r)
            rows.push_back(panel.control(GROUP)->itemText(r));
    });
    EXPECT_EQ(rows, (std::vector<std::string>{"o  -   0", "-  o   1", "-  -   2"}));
}

TEST_F(EditorGroupList, WithoutACurrentLayerNothingChanges)
{
    load();
    std::string row;
    // The click at y 100 leaves no current layer first. The group click that follows then changes
    // nothing, and row 1 shows the shorter text "-  1".
    run("click @23 50 100\nclick @30 5 38\n", [&](vhost::Panel &panel) { row = panel.control(GROUP)->itemText(1); });
    EXPECT_EQ(row, "-  1");
    EXPECT_EQ(layers()[0].groupMask, 0x1u);
}

}  // namespace
