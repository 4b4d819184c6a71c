// The tagging shader's panel and the surface-piercing panel it opens, driven headless through
// `vhost panel` with the real module: what a user's clicks store in the scene.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../e2e/run_vhost.h"
#include "tests/panels/panel_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kScene = std::string(VELTOR_SOURCE_DIR) + "/tests/data/panels/tagging_scene.json";

class TaggingPanels : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("veltor_tagging_panels_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the first VozuZivuzu panel of scene with script; the edited scene goes to out.
    VhostRun edit(const std::string& scene, const std::string& script, const std::string& out,
                  int instance = 1) {
        const std::string scriptPath = (dir_ / "script.txt").string();
        std::ofstream(scriptPath) << script;
        return runVhost("panel " + scene + " --server Veltor::VozuZivuzu --instance " +
                        std::to_string(instance) + " --script " + scriptPath + " -o " + out);
    }

    fs::path dir_;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The values of the n-th (from 0) block named ident in the scene text, in order.
std::vector<double> blockValues(const std::string& scene, const std::string& ident, int n = 0) {
    std::vector<double> values;
    size_t at = 0;
    for (int i = 0; i <= n; ++i) {
        at = scene.find("'" + ident + "'", at);
        if (at == std::string::npos) return values;
        ++at;
    }
    std::istringstream lines(scene.substr(at));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const size_t quote = line.find('"');
        const std::string body = line.substr(quote == std::string::npos ? 0 : quote + 1);
        std::istringstream fields(body);
        std::string kind;
        fields >> kind;
        if (kind == "}" || kind.empty() || kind[0] == '{') break;
        double value = 0;
        if (fields >> value) values.push_back(value);
    }
    return values;
}

struct Piercing {
    unsigned targetMask, objectIDMask, surfaceIDMask, depthMask;
    double opacity[32];
    int renderMode[32];
    int drawSurface;
};

Piercing piercingOf(const std::string& scene, int n = 0) {
    const std::vector<double> v = blockValues(scene, "PIR1", n);
    Piercing p{};
    if (v.size() != 1 + 64 + 4) {
        ADD_FAILURE() << "PIR1 block has " << v.size() << " values";
        return p;
    }
    p.targetMask = static_cast<unsigned>(v[0]);
    for (int g = 0; g < 32; ++g) {
        p.opacity[g] = v[1 + 2 * g];
        p.renderMode[g] = static_cast<int>(v[2 + 2 * g]);
    }
    p.objectIDMask = static_cast<unsigned>(v[65]);
    p.surfaceIDMask = static_cast<unsigned>(v[66]);
    p.depthMask = static_cast<unsigned>(v[67]);
    p.drawSurface = static_cast<int>(v[68]);
    return p;
}

TEST_F(TaggingPanels, GroupAndNormalSurviveSaveAndLoad) {
    const std::string first = (dir_ / "first.json").string();
    const std::string second = (dir_ / "second.json").string();
    VhostRun run = edit(kScene, "set GroupID 5\nchoose SurfaceNormal Flat\nok\n", first);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string edited = readFile(first);
    EXPECT_EQ(blockValues(edited, "GID1"), std::vector<double>{5});
    EXPECT_EQ(blockValues(edited, "NRM1"), std::vector<double>{1});
    // The second surface keeps its own group.
    EXPECT_EQ(blockValues(edited, "GID1", 1), std::vector<double>{3});

    // Loaded again and saved untouched, the scene comes back the same.
    run = edit(first, "ok\n", second);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(readFile(second), edited);
}

TEST_F(TaggingPanels, GroupIDStaysWithinTheGroups) {
    const std::string out = (dir_ / "out.json").string();
    for (const auto& [typed, stored] : std::vector<std::pair<std::string, double>>{{"40", 31}, {"-3", 0}, {"17", 17}}) {
        VhostRun run = edit(kScene, "set GroupID " + typed + "\nok\n", out);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(blockValues(readFile(out), "GID1"), std::vector<double>{stored}) << "typed " << typed;
    }
}

// Row r of the "DrawTarget" list at a click offset x: rows are below a 20-pixel header.
std::string clickTarget(int row, int x) {
    return "click DrawTarget " + std::to_string(x) + " " + std::to_string(20 + row * 12 + 6) + "\n";
}

TEST_F(TaggingPanels, PiercingPanelEditsTheBlockAndCancelPutsItBack) {
    struct Case {
        const char* name;
        std::string script;
        unsigned targetMask;
        int group;            // the target whose values are checked
        double opacity;
        int renderMode;
        unsigned objectBit;   // expected bit of the group in objectIDMask
        int drawSurface;
    };
    const std::vector<Case> cases = {
        {"toggle column sets the target", "click SurfacePiercing\n" + clickTarget(3, 4) + "set Transparency 40\nok\nok\n",
         1u << 3, 3, 0.4, 1, 1, 0},
        {"a click right of the toggle column only selects", "click SurfacePiercing\n" + clickTarget(3, 40) + "ok\nok\n",
         0, 3, 1.0, 1, 1, 0},
        {"mode and recorded IDs of the current target",
         "click SurfacePiercing\nchoose DrawTarget 2\nchoose Render SurfaceColor\nclick ObjectID\nok\nok\n", 0, 2, 1.0, 0, 0, 0},
        {"cancel puts the block back", "click SurfacePiercing\n" + clickTarget(3, 4) + "set Transparency 40\ncancel\nok\n",
         0, 3, 1.0, 1, 1, 0},
        {"DrawSurface ghosts the other controls", "click SurfacePiercing\nclick DrawSurface\nset Transparency 10\nok\nok\n",
         0, 0, 1.0, 1, 1, 1},
    };
    const std::string out = (dir_ / "out.json").string();
    for (const Case& c : cases) {
        VhostRun run = edit(kScene, c.script, out);
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        const Piercing p = piercingOf(readFile(out));
        EXPECT_EQ(p.targetMask, c.targetMask) << c.name;
        EXPECT_FLOAT_EQ(static_cast<float>(p.opacity[c.group]), static_cast<float>(c.opacity)) << c.name;
        EXPECT_EQ(p.renderMode[c.group], c.renderMode) << c.name;
        EXPECT_EQ((p.objectIDMask >> c.group) & 1u, c.objectBit) << c.name;
        EXPECT_EQ(p.surfaceIDMask, 0xFFFFFFFFu) << c.name;
        EXPECT_EQ(p.drawSurface, c.drawSurface) << c.name;
    }
}

TEST_F(TaggingPanels, PiercingTargetsTurnTheShaderButtonOn) {
    const std::string out = (dir_ / "out.json").string();
    // The piercing block of the second surface only; the first keeps none.
    VhostRun run = edit(kScene, "click SurfacePiercing\n" + clickTarget(0, 4) + clickTarget(5, 4) + "ok\nok\n", out, 2);
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string edited = readFile(out);
    EXPECT_EQ(piercingOf(edited, 0).targetMask, 0u);
    EXPECT_EQ(piercingOf(edited, 1).targetMask, (1u << 0) | (1u << 5));
}

// How the two panels look, in both interface languages: every control at its place, the labels
// whole. Controls are addressed by their order so that one script serves both languages.
TEST(TaggingPanelPictures, MatchTheirGoldens) {
    for (const auto& [module, language] : std::vector<std::pair<std::string, std::string>>{
             {VELTOR_MODULE_EN, "en"}, {VELTOR_MODULE_JA, "ja"}}) {
        panel_test::PanelFixture fixture(module);
        std::string error;
        ASSERT_TRUE(fixture.loadSceneFile(kScene, error)) << error;
        const std::string xpanel = panel_test::scratchPath("tagging_" + language + ".png");
        const std::string piercing = panel_test::scratchPath("piercing_" + language + ".png");
        // Group 3 holds the floor, so the surface list has a row.
        const panel_test::PanelRun run = fixture.open(
            "Veltor::VozuZivuzu", 1,
            "shot " + xpanel + "\nclick @2\nchoose @1 3\nset @2 40\nshot " + piercing + "\nok\nok\n");
        ASSERT_TRUE(run.ok) << run.error;
        for (const auto& [picture, golden] : std::vector<std::pair<std::string, std::string>>{
                 {xpanel, "tagging_xpanel_" + language + ".png"}, {piercing, "piercing_" + language + ".png"}}) {
            std::string report;
            EXPECT_TRUE(panel_test::matchesGolden(picture, golden, report)) << report;
        }
    }
}

}  // namespace
