// The pen options panel, opened from the edge page's "Setting" button: what each control edits,
// the clamp of "H/A Strength" when it closes, and the visual editor's ghosting of the texture
// settings.
#include "editor_session.h"

#include "host/panels/visual_editor_run.h"
#include "host/render/renderer.h"

using editor::Block;
using editor::EditorTest;

namespace {

// The first layer's pen sampling block: penAntialias, texAntialias, texAAStrength, pixelBlending,
// haStrength.
struct PenSampling {
    int penAntialias, texAntialias;
    double strength;
    int pixelBlending;
    double haStrength;
};

class PenOptionsTest : public EditorTest {
protected:
    PenSampling sampling()
    {
        const Block root = stored();
        const Block *layer = root.find("ELB1");
        const Block *anti = layer ? layer->find("EPA1") : nullptr;
        EXPECT_NE(anti, nullptr);
        if (!anti)
            return {};
        return {anti->i(0), anti->i(1), std::stod(anti->values[2]), anti->i(3), std::stod(anti->values[4])};
    }
};

struct PenCase {
    const char *name;
    bool visualEditor;
    std::string script;  // lines for the pen options panel
    PenSampling expected;
};

class PenOptionsCases : public PenOptionsTest, public ::testing::WithParamInterface<PenCase> {};

TEST_P(PenOptionsCases, EditTheCurrentPen)
{
    load();
    const std::string script = "click Setting\n" + GetParam().script + "ok\nok\n";
    if (GetParam().visualEditor) {
        std::string error;
        ASSERT_TRUE(vhost::enableVisualEditor(host, error)) << error;
        vhost::PanelScriptRunner driver(host.panels(), &host.requesters(), vhost::PanelScript::parse(script));
        vhost::RenderOptions options;
        const vhost::RenderReport report = vhost::renderScene(host, options);
        ASSERT_TRUE(report.ok) << report.error;
        driver.finish();
        ASSERT_FALSE(driver.failed()) << driver.error();
    } else {
        run(script);
    }
    const PenSampling got = sampling();
    const PenSampling &want = GetParam().expected;
    EXPECT_EQ(got.penAntialias, want.penAntialias);
    EXPECT_EQ(got.texAntialias, want.texAntialias);
    EXPECT_FLOAT_EQ(got.strength, want.strength);
    EXPECT_EQ(got.pixelBlending, want.pixelBlending);
    EXPECT_FLOAT_EQ(got.haStrength, want.haStrength);
}

INSTANTIATE_TEST_SUITE_P(
    Pen, PenOptionsCases,
    ::testing::Values(PenCase{"Untouched", false, "", {2, 0, 1.0, 0, 100.0}},
                      PenCase{"EveryControl", false,
                              "set \"H/A Strength\" 40\nclick Antialias\nset Strength 2.5\nclick Pixelblending\n"
                              "set PenAntialias 4\n",
                              {4, 1, 2.5, 1, 40.0}},
                      PenCase{"NegativeStrengthClampsToZero", false, "force set \"H/A Strength\" -5\n", {2, 0, 1.0, 0, 0.0}},
                      PenCase{"LargeStrengthClampsToHundred", false, "force set \"H/A Strength\" 250\n", {2, 0, 1.0, 0, 100.0}},
                      PenCase{"VisualEditorTakesOnlyTwo", true,
                              "set \"H/A Strength\" 40\nforce click Antialias\nforce set Strength 2.5\n"
                              "force click Pixelblending\nset PenAntialias 4\n",
                              {4, 0, 1.0, 0, 40.0}}),
    [](const ::testing::TestParamInfo<PenCase> &info) { return std::string(info.param.name); });

}  // namespace
