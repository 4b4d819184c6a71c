// The visual editor: the outline filter opens the editor on the frame it filters, the tools pick
// group IDs from the picture, the keys choose the tools, only the two smoothing settings stay
// editable, and the frame is drawn with what the user left.
#include "editor_session.h"

#include <cmath>
#include <cstdlib>

#include "host/panels/visual_editor_run.h"
#include "host/render/renderer.h"
#include "hostapi/services.h"

using editor::EditorTest;
using editor::StoredLayer;

namespace {

// The ball carries group 3; the frame's middle (32, 24) lies on it, its corner on nothing.
const char *const kBallGroup3 = R"(, "data": ["{ GroupID1 'GID1'", "  I4 3", "}"])";

// Inserts the group data just after the first shader entry with this server. sceneText has exactly
// one, on the ball's surface.
std::string ballScene(const std::string &filterExtra = "")
{
    std::string text = editor::sceneText(filterExtra);
    const std::string shader = R"({"server": "Veltor::VozuZivuzu")";
    text.insert(text.find(shader) + shader.size(), kBallGroup3);
    return text;
}

// One halftone layer instead of the outline layer.
const char *const kToneOnly = R"(, "data": ["{ Header1 'HED1'", "  I4 200", "  I4 2", "}",
    "{ LayerHeader1 'LHD1'", "  I4 0", "  I4 1", "  I4 1", "  U4 1", "  Str \"Tone\"", "}"])";

class VisualEditorTest : public EditorTest {
protected:
    // Renders the scene's frame with the visual editor on and script driving it; returns the
    // frame's RGBA bytes.
    // The panel's control of a visual-editor slot: the four are made last, after the pages.
    int viewControl(int slot)
    {
        // The editor is opened once with an empty script to count its controls, and the count is
        // cached in firstView. The visual-editor controls are the last four, so firstView is the
        // index of slot 104.
        if (firstView < 0)
            run("", [&](vhost::Panel &panel) { firstView = static_cast<int>(panel.controls().size()) - 4; });
        // Slots 104 to 107 map onto consecutive panel indexes starting at firstView.
        return firstView + slot - 104;
    }

    std::vector<float> renderWithEditor(std::string script, std::function<void(vhost::Panel &)> atClose = {})
    {
        // Rewrites each "@104" to "@107" in the script to the real control index. The search
        // resumes after the inserted text, so a replacement is never scanned again.
        for (int slot = 104; slot <= 107; ++slot) {
            const std::string from = "@" + std::to_string(slot), to = "@" + std::to_string(viewControl(slot));
            for (size_t at = script.find(from); at != std::string::npos; at = script.find(from, at + to.size()))
                script.replace(at, from.size(), to);
        }
        std::string error;
        EXPECT_TRUE(vhost::enableVisualEditor(host, error)) << error;
        // The runner is built before the render, because the filter opens the editor only while it
        // processes the frame during renderScene.
        vhost::PanelScriptRunner driver(host.panels(), &host.requesters(), vhost::PanelScript::parse(script));
        if (atClose)
            host.panels().setBeforeOutermostCloses(atClose);
        std::vector<float> rgba;
        vhost::RenderOptions options;
        // Keeps the frame's RGBA floats; returning true lets the render go on.
        options.frameDone = [&](const vhost::RenderedFrame &frame, std::string &) {
            rgba = frame.rgba;
            return true;
        };
        const vhost::RenderReport report = vhost::renderScene(host, options);
        // The close hook is cleared after the render, so a later run does not call a lambda whose
        // captures have gone out of scope.
        host.panels().setBeforeOutermostCloses(nullptr);
        EXPECT_TRUE(report.ok) << report.error;
        driver.finish();
        EXPECT_FALSE(driver.failed()) << driver.error();
        return rgba;
    }
    int firstView = -1;
};

struct ToolCase {
    const char *name;
    const char *scene;     // filter entry extra
    std::string script;
    unsigned groupMask, cutMask;
};

class VisualEditorTools : public VisualEditorTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(VisualEditorTools, PickGroupsFromThePicture)
{
    load(ballScene(GetParam().scene));
    renderWithEditor(GetParam().script);
    const std::vector<StoredLayer> stored = layers();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].groupMask, GetParam().groupMask);
    EXPECT_EQ(stored[0].cutMask, GetParam().cutMask);
}

// The default layer's group mask is 0x1 (group 0), and picking the ball's group 3 sets bit 3,
// giving 0x9. Exclude moves that bit to the second mask as 0x8, and Add takes it back. On the
// halftone layer, Exclude leaves both masks alone. Choice 1 on @106 is Add and choice 2 is not, as
// the result 0x9 shows.
INSTANTIATE_TEST_SUITE_P(
    Tools, VisualEditorTools,
    ::testing::Values(ToolCase{"AddTakesTheGroupUnderThePixel", "", "key a\nclick @104 32 24\n", 0x9u, 0x0u},
                      ToolCase{"AddOffTheObjectDoesNothing", "", "key a\nclick @104 1 1\n", 0x1u, 0x0u},
                      ToolCase{"RemoveDropsIt", "", "key a\nclick @104 32 24\nkey r\nclick @104 32 24\n", 0x1u, 0x0u},
                      ToolCase{"ExcludeMovesItToTheSecondMask", "", "key a\nclick @104 32 24\nkey e\nclick @104 32 24\n",
                               0x1u, 0x8u},
                      ToolCase{"AddTakesItBackFromTheSecondMask", "", "key e\nclick @104 32 24\nkey a\nclick @104 32 24\n",
                               0x9u, 0x0u},
                      ToolCase{"MoveChangesNoGroup", "", "key t\nclick @104 32 24\n", 0x1u, 0x0u},
                      ToolCase{"ChoiceSelectsTheTool", "", "choose @106 2\nclick @104 32 24\nchoose @106 1\nclick @104 32 24\n",
                               0x9u, 0x0u},
                      ToolCase{"AddOnAHalftoneLayer", kToneOnly, "key a\nclick @104 32 24\n", 0x9u, 0x0u},
                      ToolCase{"ExcludeOnAHalftoneLayerDoesNothing", kToneOnly, "key e\nclick @104 32 24\n", 0x1u, 0x0u}),
    [](const ::testing::TestParamInfo<ToolCase> &info) { return std::string(info.param.name); });

// Scrolling with "Move T", seen through where "Add  A" then finds the ball (group 3): in a
// 640 x 360 frame the ball's middle lies at (320, 180), the view shows at most 480 columns.
struct ScrollCase {
    const char *name;
    int width, height;
    std::string script;
    unsigned groupMask;
};

class VisualEditorScroll : public VisualEditorTest, public ::testing::WithParamInterface<ScrollCase> {};

// The camera's 64 x 48 size is rewritten in the scene text before loading, so the frame can be
// wider than the view.
TEST_P(VisualEditorScroll, ClampsToTheFrame)
{
    std::string text = ballScene();
    const std::string size = "\"width\": 64, \"height\": 48";
    text.replace(text.find(size), size.size(),
                 "\"width\": " + std::to_string(GetParam().width) + ", \"height\": " + std::to_string(GetParam().height));
    load(text);
    renderWithEditor(GetParam().script);
    EXPECT_EQ(layers()[0].groupMask, GetParam().groupMask);
}

// The Move tool drags left by 470 columns three times. The 640-column frame shows 480 at once, so
// the scroll stops at 160 rather than 1410.
const std::string kFarLeft = "key t\ndrag @104 470 10 0 10\ndrag @104 470 10 0 10\ndrag @104 470 10 0 10\n";

// Unscrolled, view column 160 is frame column 160, which misses the ball. Scrolled to 160, it is
// frame column 320, which lies on the ball. Four drags back return the scroll to 0, so view column
// 320 hits the ball again. A 64-column frame fits the view and never scrolls.
INSTANTIATE_TEST_SUITE_P(
    Scroll, VisualEditorScroll,
    ::testing::Values(ScrollCase{"UnscrolledViewMissesTheBall", 640, 360, "key a\nclick @104 160 180\n", 0x1u},
                      ScrollCase{"DragPastTheEdgeStopsThere", 640, 360, kFarLeft + "key a\nclick @104 160 180\n", 0x9u},
                      ScrollCase{"DragBackStopsAtTheOrigin", 640, 360,
                                 kFarLeft + "drag @104 0 10 470 10\ndrag @104 0 10 470 10\ndrag @104 0 10 470 10\n"
                                            "drag @104 0 10 470 10\nkey a\nclick @104 320 180\n",
                                 0x9u},
                      ScrollCase{"SmallFrameNeverScrolls", 64, 48, "key t\ndrag @104 60 40 0 0\nkey a\nclick @104 32 24\n", 0x9u}),
    [](const ::testing::TestParamInfo<ScrollCase> &info) { return std::string(info.param.name); });

TEST_F(VisualEditorTest, KeysChooseTheTools)
{
    load(ballScene());
    std::vector<int> tools;
    // The hook fires once, at close. It therefore sees only the last key, "a", which chooses tool
    // 1.
    renderWithEditor("key e\nkey t\nkey r\nkey a\n", [&](vhost::Panel &panel) { tools.push_back(panel.control(viewControl(106))->intValue()); });
    EXPECT_EQ(tools, std::vector<int>{1});
}

TEST_F(VisualEditorTest, OnlyTheSmoothingSettingsStayEditable)
{
    load(ballScene());
    std::vector<int> editable;
    bool viewShown = false;
    renderWithEditor("choose @0 1\n", [&](vhost::Panel &panel) {
        for (int slot = 3; slot <= 22; ++slot)
            if (panel.control(slot)->accepts())
                editable.push_back(slot);
        viewShown = panel.control(viewControl(104))->accepts() && panel.control(viewControl(107))->accepts();
    });
    // Of slots 3 to 22 only 10 and 11 take input in the visual editor. The view (104) and the
    // update button (107) take input too.
    EXPECT_EQ(editable, (std::vector<int>{10, 11}));
    EXPECT_TRUE(viewShown);
}

// Pixels of two frames that differ by more than a rounding step in some channel.
int changedPixels(const std::vector<float> &a, const std::vector<float> &b)
{
    int changed = 0;
    // Compares red, green and blue but not alpha. The inner break counts a pixel once however many
    // channels changed, and the loop stops at the shorter frame.
    for (size_t p = 0; p + 3 < a.size() && p + 3 < b.size(); p += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(a[p + c] - b[p + c]) > 8.0f / 255.0f) {
                ++changed;
                break;
            }
    return changed;
}

TEST_F(VisualEditorTest, TheFrameIsDrawnWithTheGroupsPicked)
{
    // The layer draws group 0 only: nothing of the ball, until the editor adds its group.
    load(ballScene());
    // Each render starts from a freshly loaded scene, so no picked group carries over between the
    // three frames.
    const std::vector<float> untouched = renderWithEditor("");
    load(ballScene());
    const std::vector<float> again = renderWithEditor("key t\nclick @104 32 24\n");
    load(ballScene());
    const std::vector<float> picked = renderWithEditor("key a\nclick @104 32 24\nkey F5\n");
    ASSERT_EQ(untouched.size(), 64u * 48u * 4u);
    EXPECT_EQ(changedPixels(untouched, again), 0);
    EXPECT_GT(changedPixels(untouched, picked), 20);
}

TEST_F(VisualEditorTest, UpdateDrawsThePickedGroupIntoThePreview)
{
    load(ballScene());
    const std::string before = (dir / "before.png").string(), after = (dir / "after.png").string();
    // The group goes in first, so the two pictures differ only by what the update drew.
    renderWithEditor("key a\nclick @104 32 24\nshot " + before + "\nclick @107\nshot " + after + "\n");
    std::string why;
    EXPECT_FALSE(editor::samePicture(before, after, why)) << "the preview shows the new lines";
}

TEST_F(VisualEditorTest, CancelInTheEditorKeepsTheSettings)
{
    load(ballScene());
    // Cancelling the editor discards the picked group, so the stored mask keeps its default 0x1.
    renderWithEditor("key a\nclick @104 32 24\ncancel\n");
    EXPECT_EQ(layers()[0].groupMask, 0x1u);
}

TEST_F(VisualEditorTest, CommandLineRendersThroughTheEditor)
{
    load(ballScene());
    const std::string scene = (dir / "scene.json").string();
    std::string error;
    ASSERT_TRUE(vhost::saveSceneFile(host, scene, error)) << error;
    const std::string script = (dir / "editor.txt").string();
    // The script file is not rewritten like renderWithEditor's scripts, so it holds the real
    // control index found through viewControl.
    std::ofstream(script) << "key a\nclick @" << viewControl(104) << " 32 24\nshot " << (dir / "editor.png").string() << "\n";
    const std::string command = std::string(VHOST_EXE) + " render " + scene + " -o " + (dir / "out.png").string() +
                                " --module " + VELTOR_MODULE_EN + " --visual-editor --script " + script + " > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "editor.png"));
    EXPECT_TRUE(std::filesystem::exists(dir / "out.png"));
    // Without --visual-editor the same script is refused. The command must exit with a non-zero
    // status, and its error output is discarded.
    const std::string without = std::string(VHOST_EXE) + " render " + scene + " -o " + (dir / "x.png").string() +
                                " --script " + script + " > /dev/null 2>&1";
    EXPECT_NE(std::system(without.c_str()), 0) << "--script alone is refused";
}

}  // namespace

namespace {

TEST_F(VisualEditorTest, WithoutRasterServiceTheViewTakesNoInput)
{
    load(ballScene());
    // The control count is taken before the raster service goes, so the later rewrite of "@104"
    // uses the index counted with every service present.
    viewControl(104);  // counted while the host still has every service
    host.removeService(HOST_RASTERFUNCS_NAME);
    renderWithEditor("key a\nclick @104 32 24\nset @24 Still\n");
    const std::vector<StoredLayer> stored = layers();
    EXPECT_EQ(stored[0].groupMask, 0x1u) << "the view has no callback";
    EXPECT_EQ(stored[0].name, "Still") << "the rest of the editor works";
}

}  // namespace
