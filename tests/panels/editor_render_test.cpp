// The ZazoDezive editor's render settings and the panel as a whole: the enable rules, the output
// name, the disable colour swatch, the "S"/"L" settings files against export / import-settings,
// OK and Cancel, where the panel opens, and pictures of its pages.
#include "editor_session.h"

#include <cctype>

#include "host/services/requesters.h"
#include "hostapi/services.h"
#include "panel_golden.h"

using editor::Block;
using editor::EditorTest;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector, so a
// comparison against it fails instead of throwing.
std::vector<uint8_t> readBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the first filter instance that takes settings. The chosen index it reports is dropped. A
// null result records a test failure together with the host's error text.
const vhost::ServerInstance *filterOf(vhost::Host &host)
{
    int chosen = 0;
    std::string error;
    const vhost::ServerInstance *filter = vhost::settingsFilter(host, 0, chosen, error);
    EXPECT_NE(filter, nullptr) << error;
    return filter;
}

// Slots whose ghosting the render settings decide.
const int kRuledSlots[] = {8, 9, 10, 12, 13, 14, 15, 19, 21, 22};

struct RuleCase {
    const char *name;
    std::string script;              // after switching to the render page
    std::vector<int> enabledSlots;   // of kRuledSlots, the ones that take input
};

class EditorRenderRules : public EditorTest, public ::testing::WithParamInterface<RuleCase> {};

// The hook runs just before the editor closes. Slots are gathered in kRuledSlots order, so each
// case must list its enabled slots in ascending order.
TEST_P(EditorRenderRules, GhostWhatTheSettingsRuleOut)
{
    load();
    std::vector<int> enabled;
    // "choose @0 1" switches to the render page before the case's own lines run. Every case
    // therefore judges the render page's controls.
    run("choose @0 1\n" + GetParam().script, [&](vhost::Panel &panel) {
        for (int slot : kRuledSlots)
            if (panel.control(slot)->accepts())
                enabled.push_back(slot);
        // These slots stay visible whatever the settings say. Only the ruled slots change, and
        // they change by ghosting, not by hiding.
        for (int slot : {3, 4, 5, 6, 7, 11, 16, 17, 18, 20})
            EXPECT_TRUE(panel.control(slot)->visible()) << "slot " << slot;
        EXPECT_FALSE(panel.control(23)->visible()) << "the layer page is hidden";
    });
    EXPECT_EQ(enabled, GetParam().enabledSlots);
}

// Antialias x2 frees slots 8 to 15 except 11, and choosing OFF ghosts them again. TargaFile output
// frees 19, and Alpha output frees nothing. Slot 20 frees 21, which in turn frees 22. A forced
// click on 21 while 20 is off frees nothing, so 22 needs both 20 and 21.
INSTANTIATE_TEST_SUITE_P(
    Rules, EditorRenderRules,
    ::testing::Values(RuleCase{"Defaults", "", {}},
                      RuleCase{"AntialiasOn", "choose @7 x2\n", {8, 9, 10, 12, 13, 14, 15}},
                      RuleCase{"AntialiasBackOff", "choose @7 x2\nchoose @7 OFF\n", {}},
                      RuleCase{"TargaOutput", "choose @17 TargaFile\n", {19}},
                      RuleCase{"AlphaOutput", "choose @17 Alpha\n", {}},
                      RuleCase{"DisableVavEvorova", "click @20\n", {21}},
                      RuleCase{"DisableColorToo", "click @20\nclick @21\n", {21, 22}},
                      RuleCase{"DisableColorAlone", "force click @21\n", {}}),
    [](const ::testing::TestParamInfo<RuleCase> &info) { return std::string(info.param.name); });

TEST_F(EditorTest, OutputNameLosesTheTargaSuffix)
{
    load();
    std::string shown;
    // The ".tga_v2" ending is dropped twice: from the text the field shows at close, and from the
    // first OMP1 value in the saved scene.
    run("choose @0 1\nset @18 frames/out.tga_v2\n", [&](vhost::Panel &panel) { shown = panel.control(18)->text(); });
    EXPECT_EQ(shown, "frames/out");
    EXPECT_EQ(stored().find("OPT1")->find("OMP1")->values[0], "frames/out");
}

TEST_F(EditorTest, OutputNameWithoutTargaSuffixStaysWhole)
{
    load();
    // An upper-case ".TGA" is not stripped, so the suffix test is case-sensitive for this ending.
    run("choose @0 1\nset @18 frames/out.TGA\n");
    EXPECT_EQ(stored().find("OPT1")->find("OMP1")->values[0], "frames/out.TGA");
}

TEST_F(EditorTest, SwatchClickPicksTheDisableColor)
{
    load();
    // "color 10 20 30" queues the answer the colour requester will give. The click at (8, 8) on
    // swatch 22 then opens exactly one picker, titled "Disable Color".
    run("choose @0 1\nclick @20\nclick @21\ncolor 10 20 30\nclick @22 8 8\n");
    const Block saved = stored();
    const Block *global = saved.find("OPT1")->find("OGS1");
    ASSERT_NE(global, nullptr);
    // The disable colour sits in the last three values of OGS1, red, green and blue, and is stored
    // as whole numbers.
    EXPECT_EQ(std::vector<std::string>(global->values.end() - 3, global->values.end()),
              (std::vector<std::string>{"10", "20", "30"}));
    EXPECT_EQ(host.requesters().colorPickTitles(), std::vector<std::string>{"Disable Color"});
}

TEST_F(EditorTest, TypedDisableColorOpensNoPicker)
{
    load();
    // Typing three numbers into slot 22 stores them directly. No picker is opened, which the empty
    // title list confirms.
    run("choose @0 1\nclick @20\nclick @21\nset @22 1 2 3\n");
    const Block saved = stored();
    const Block *global = saved.find("OPT1")->find("OGS1");
    EXPECT_EQ(std::vector<std::string>(global->values.end() - 3, global->values.end()),
              (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(host.requesters().colorPickTitles().empty());
}

// ---- settings files ------------------------------------------------------------------------

struct SuffixCase {
    const char *name;
    const char *picked;
    const char *written;
};

class EditorSettingsSuffix : public EditorTest, public ::testing::WithParamInterface<SuffixCase> {};

TEST_P(EditorSettingsSuffix, AppendsTt2WithoutADot)
{
    load();
    // The "file" line queues the path the file requester will return, and "click @1" presses the
    // "S" button that writes the settings there.
    run("file " + (dir / GetParam().picked).string() + "\nclick @1\n");
    EXPECT_TRUE(std::filesystem::exists(dir / GetParam().written)) << GetParam().written;
    // Exactly one entry in the temporary directory proves the save writes no side files. Nothing
    // else in this test writes there.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "only the settings file is written";
}

// "tt2" is appended with no dot unless the picked name already holds ".tt2" or ".TT2". The match
// can be anywhere, as with "look.tt2.old", but "look.Tt2" has mixed case, does not match and still
// gets the suffix.
INSTANTIATE_TEST_SUITE_P(Suffix, EditorSettingsSuffix,
                         ::testing::Values(SuffixCase{"NoSuffix", "look", "looktt2"},
                                           SuffixCase{"OtherSuffix", "look.txt", "look.txttt2"},
                                           SuffixCase{"LowerCase", "look.tt2", "look.tt2"},
                                           SuffixCase{"UpperCase", "look.TT2", "look.TT2"},
                                           SuffixCase{"SuffixInside", "look.tt2.old", "look.tt2.old"},
                                           SuffixCase{"MixedCaseIsNotIt", "look.Tt2", "look.Tt2tt2"}),
                         [](const ::testing::TestParamInfo<SuffixCase> &info) { return std::string(info.param.name); });

TEST_F(EditorTest, SaveButtonWritesWhatExportSettingsWrites)
{
    load();
    // The edits touch both the layer page (@27, @24) and the render page (@0, @7), so the byte
    // comparison covers layer blocks and option blocks alike.
    run("choose @27 Cell-LookEdge\nset @24 Second\nchoose @0 1\nchoose @7 x3\nfile " + (dir / "a.TT2").string() +
        "\nclick @1\n");
    std::vector<uint8_t> exported;
    std::string error;
    ASSERT_TRUE(vhost::exportFilterSettings(*filterOf(host), exported, error)) << error;
    // The file written through "S" must equal, byte for byte, what the host's export of the same
    // instance produces after the panel has closed.
    EXPECT_EQ(readBytes(dir / "a.TT2"), exported);
    EXPECT_EQ(host.requesters().fileRequestTitles(), std::vector<std::string>{"Export"});
}

TEST_F(EditorTest, LoadButtonReadsWhatImportSettingsReads)
{
    // Settings made in one scene, exported.
    load();
    // The settings are made in the first scene, exported through the host, then written to b.TT2
    // so that later loads start from a known file.
    run("choose @27 Cell-LookEdge\nset @24 Imported\nclick @30 5 38\nchoose @0 1\nchoose @17 Alpha\n");
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(vhost::exportFilterSettings(*filterOf(host), bytes, error)) << error;
    const std::string file = (dir / "b.TT2").string();
    ASSERT_TRUE(vhost::writeSettingsFile(file, bytes, error)) << error;

    // A fresh scene loads them through "L"; another through import-settings.
    load();
    std::vector<std::string> names;
    // Slot 24 shows the current layer's name and slot 23 its index. Both are read as the editor
    // closes after "L" (@2) has loaded the file.
    run("file " + file + "\nclick @2\n", [&](vhost::Panel &panel) {
        names.push_back(panel.control(24)->text());
        names.push_back(std::to_string(panel.control(23)->intValue()));
    });
    const Block viaButton = stored();
    load();
    // The second fresh scene takes the same bytes through the host's import. Its top-level blocks
    // must match, value for value, those left by the "L" button.
    ASSERT_TRUE(vhost::importFilterSettings(*filterOf(host), bytes, error)) << error;
    const Block viaImport = stored();
    EXPECT_EQ(names, (std::vector<std::string>{"Imported", "0"})) << "the first layer becomes current";
    ASSERT_EQ(viaButton.blocks.size(), viaImport.blocks.size());
    for (size_t n = 0; n < viaButton.blocks.size(); ++n)
        EXPECT_EQ(viaButton.blocks[n].values, viaImport.blocks[n].values) << viaButton.blocks[n].id;
    EXPECT_EQ(layerNames(), (std::vector<std::string>{"Imported", "Layer1"}));
}

TEST_F(EditorTest, CancelledRequesterWritesNothing)
{
    load();
    // "file cancel" makes the requester return no path. The "S" click then writes nothing, and the
    // directory stays empty.
    run("file cancel\nclick @1\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 0);
}

// ---- OK, Cancel and the scene --------------------------------------------------------------

const char *const kEdits = "choose @27 Cell-LookEdge\nset @24 Edited\nclick @30 20 38\nclick @23 5 38\n"
                           "choose @0 1\nchoose @7 x4\nclick @16\nset @18 out/lines\n";

TEST_F(EditorTest, CancelPutsBackWhatThePanelChanged)
{
    load();
    const Block before = stored();
    // The edits touch every page: layer name, group and on/off cells, antialias, the visual editor
    // switch and the output name. "cancel" must put each stored value back.
    run(std::string(kEdits) + "cancel\n");
    const Block after = stored();
    ASSERT_EQ(after.blocks.size(), before.blocks.size());
    for (size_t n = 0; n < before.blocks.size(); ++n)
        EXPECT_EQ(after.blocks[n].values, before.blocks[n].values) << before.blocks[n].id;
    EXPECT_EQ(layerNames(), std::vector<std::string>{"Layer1"});
}

TEST_F(EditorTest, CancelUndoesALoadedSettingsFile)
{
    load();
    // The repeated choice on @27 is saved with the rest into c.TT2. That file is then loaded with
    // "L" in a fresh scene and cancelled, which must leave the lone Layer1.
    run("choose @27 Cell-LookEdge\nchoose @27 Cell-LookEdge\nfile " + (dir / "c.TT2").string() + "\nclick @1\n");
    load();
    run("file " + (dir / "c.TT2").string() + "\nclick @2\ncancel\n");
    EXPECT_EQ(layerNames(), std::vector<std::string>{"Layer1"});
}

TEST_F(EditorTest, OkKeepsTheEditsThroughSavingAndLoadingTheScene)
{
    load();
    // OK, then a save and a reload of the scene. This shows the edits reach the scene file and not
    // only the live instance.
    run(std::string(kEdits) + "ok\n");
    const std::string path = (dir / "edited.json").string();
    std::string error;
    ASSERT_TRUE(vhost::saveSceneFile(host, path, error)) << error;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    load(text.str());

    const std::vector<editor::StoredLayer> stored = layers();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].name, "Edited");
    EXPECT_EQ(stored[0].enabled, 1);
    // The edit "click @30 20 38" is borne out as bit 1 of the first layer's second mask, 0x2.
    EXPECT_EQ(stored[0].cutMask, 0x2u);
    EXPECT_EQ(stored[1].enabled, 0) << "the on/off column of row 1";
    const Block options = *this->stored().find("OPT1");
    // x4 is stored in OAA1 as 4. Click @16 stores 1 as the first OGS1 value.
    EXPECT_EQ(options.find("OAA1")->i(0), 4);
    EXPECT_EQ(options.find("OGS1")->i(0), 1) << "VisualEditor";
    EXPECT_EQ(options.find("OMP1")->values[0], "out/lines");
}

TEST_F(EditorTest, UnplacedPanelIsCentredAndReopensWhereItWasClosed)
{
    load();
    int x = -1, y = -1;
    // The first opening sets no position, so the panel arrives centred; the expected origin
    // centres a 438 by 556 area on the display. The hook then moves the panel to (17, 23) just
    // before it closes.
    run("", [&](vhost::Panel &panel) {
        x = panel.x();
        y = panel.y();
        HostPanelValue moved{};
        moved.type = HOST_PV_INT;
        moved.intv.value = 17;
        panel.set(HOST_PAN_X, moved);
        moved.intv.value = 23;
        panel.set(HOST_PAN_Y, moved);
    });
    EXPECT_EQ(x, (vhost::PanelMetrics::kDisplayWidth - 438) / 2);
    EXPECT_EQ(y, (vhost::PanelMetrics::kDisplayHeight - 556) / 2);
    // The host remembers where the panel was closed, so the second opening within the same host
    // starts at (17, 23).
    run("", [&](vhost::Panel &panel) {
        x = panel.x();
        y = panel.y();
    });
    EXPECT_EQ(x, 17);
    EXPECT_EQ(y, 23);
}

// ---- pictures ------------------------------------------------------------------------------

struct PictureCase {
    const char *name;
    const char *module;
    const char *script;
};

class EditorPictures : public EditorTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(EditorPictures, MatchTheGolden)
{
    // The scene is loaded with the English or Japanese module. The panel's shot is compared pixel
    // for pixel with the golden picture named "editor_" plus the case name.
    load(editor::sceneText(), GetParam().module);
    const std::string shot = (dir / "shot.png").string();
    run(std::string(GetParam().script) + "shot " + shot + "\n");
    std::string report;
    EXPECT_TRUE(panel_test::matchesGolden(shot, std::string("editor_") + GetParam().name + ".png", report)) << report;
}

INSTANTIATE_TEST_SUITE_P(Pages, EditorPictures,
                         ::testing::Values(PictureCase{"render_en", VELTOR_MODULE_EN, "choose @0 1\nchoose @7 x2\n"},
                                           PictureCase{"render_ja", VELTOR_MODULE_JA, "choose @0 1\nchoose @7 2\n"},
                                           PictureCase{"layer_en", VELTOR_MODULE_EN, "choose @27 1\n"},
                                           PictureCase{"layer_ja", VELTOR_MODULE_JA, "choose @27 1\n"}),
                         [](const ::testing::TestParamInfo<PictureCase> &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Estimated memory of slot 3 in MB, from the region, the antialias level and the layers' needs
// (the default outline layer asks for normals only: 12 bytes a sample):
// (N * 12 / 100000 + min((N + 2 W H) / 50000, 10 * "Map Segments(MB)")) * 0.1.
struct MemoryCase {
    const char *name;
    int width, height;
    std::string script;
    double megabytes;
};

class EditorMemory : public EditorTest, public ::testing::WithParamInterface<MemoryCase> {};

// The frame size comes from the scene's camera. Slot 3 is read as the editor closes, after the
// render page and the case's settings are chosen.
TEST_P(EditorMemory, FollowsRegionAntialiasAndBudget)
{
    load(editor::sceneText("", GetParam().width, GetParam().height));
    double shown = -1;
    run("choose @0 1\n" + GetParam().script, [&](vhost::Panel &panel) { shown = panel.control(3)->floatValue(); });
    EXPECT_NEAR(shown, GetParam().megabytes, 1e-9);
}

// The expected values fit the comment's formula with each quotient taken as a whole number, and
// with N as width times height times the antialias level squared. At 64 x 48 with OFF, N is 3072,
// and 36864/100000 and 9216/50000 both give 0. At x4, N is 49152, giving 5 plus 1, so 0.6. At 1024
// x 1024 with x4, 2013 plus min(377, 80) gives 209.3, and a budget of 16 on @6 gives 217.3. With
// OFF, 125 plus 62 gives 18.7.
INSTANTIATE_TEST_SUITE_P(
    Memory, EditorMemory,
    ::testing::Values(MemoryCase{"SmallFrameRoundsToNothing", 64, 48, "", 0.0},
                      MemoryCase{"AntialiasCountsSquared", 64, 48, "choose @7 x4\n", 0.6},
                      MemoryCase{"MapsCappedByTheBudget", 1024, 1024, "choose @7 x4\n", 209.3},
                      MemoryCase{"LargerBudgetRaisesTheCap", 1024, 1024, "choose @7 x4\nset @6 16\n", 217.3},
                      MemoryCase{"OffCountsAsOne", 1024, 1024, "", 18.7}),
    [](const ::testing::TestParamInfo<MemoryCase> &info) { return std::string(info.param.name); });

TEST_F(EditorTest, SurfaceListShowsTheSelectedGroupsSurfaces)
{
    std::string text = editor::sceneText();
    const std::string shader = R"({"server": "Veltor::VozuZivuzu")";
    // A GID1 block put into the shader's data gives the ball's surface group 3. Other groups own
    // no surface.
    text.insert(text.find(shader) + shader.size(), R"(, "data": ["{ GroupID1 'GID1'", "  I4 3", "}"])");
    load(text);
    std::vector<std::string> group0, group3;
    // Choosing group 3 on @30 lists the ball's surface as "unknown : Ball". The second run makes
    // no choice and sees group 0's empty list.
    run("choose @30 3\n", [&](vhost::Panel &panel) {
        for (int r = 0; r < panel.control(31)->itemCount(); ++r)
            group3.push_back(panel.control(31)->itemText(r));
    });
    run("", [&](vhost::Panel &panel) {
        for (int r = 0; r < panel.control(31)->itemCount(); ++r)
            group0.push_back(panel.control(31)->itemText(r));
    });
    EXPECT_TRUE(group0.empty());
    EXPECT_EQ(group3, std::vector<std::string>{"unknown : Ball"});
}

}  // namespace

namespace {

TEST_F(EditorTest, WithoutPanelServiceTheHostHearsWhy)
{
    load();
    // With the panels service removed, running the panel fails. The message in the result says
    // why.
    host.removeService(HOST_PANELFUNCS_NAME);
    vhost::PanelSessionOptions options;
    options.server = "Veltor::ZazoDezive";
    const vhost::PanelSessionResult result = vhost::runInstancePanel(host, options);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find("Could not access Panels global!"), std::string::npos) << result.error;
}

// The settings buttons need the file I/O, file request, directory and message services.
class EditorSettingsServices : public EditorTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(EditorSettingsServices, SaveDoesNothingWithoutOne)
{
    load();
    // Each case removes one of the four services. "S" must then neither open a file requester nor
    // create the file.
    host.removeService(GetParam());
    run("file " + (dir / "d.TT2").string() + "\nclick @1\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "d.TT2"));
    EXPECT_TRUE(host.requesters().fileRequestTitles().empty());
}

INSTANTIATE_TEST_SUITE_P(Services, EditorSettingsServices,
                         ::testing::Values(HOST_FILEIO_NAME, HOST_FILEREQUEST_NAME, HOST_DIRECTORY_NAME, HOST_MESSAGES_NAME),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // gtest names may hold only letters, digits and underscores, so every
                             // other character of the service name becomes '_'.
                             std::string name = info.param;
                             for (char &c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

}  // namespace
