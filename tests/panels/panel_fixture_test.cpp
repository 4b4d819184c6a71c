// The panel fixture itself against the real modules: a scene from JSON text, the session's
// one-line errors, the saved instance data it reads back, and the golden comparison's verdicts.
#include "tests/panels/panel_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

const char* kSceneWithFilter = R"({
  "format": "vhost-scene", "version": 1,
  "imageFilters": [ { "server": "Veltor::ZazoDezive", "enabled": true } ]
})";

TEST(PanelFixtureTest, FindsInstancesAndReportsSessionErrors) {
    // The same assertions run against both language modules, so the error strings below must be
    // the same text in either.
    for (const char* module : {VELTOR_MODULE_EN, VELTOR_MODULE_JA}) {
        SCOPED_TRACE(module);
        panel_test::PanelFixture fixture(module);
        std::string error;
        ASSERT_TRUE(fixture.loadSceneText(kSceneWithFilter, error)) << error;
        ASSERT_NE(fixture.instance("Veltor::ZazoDezive"), nullptr);
        // The scene has a single image filter, so instance 1 exists and instance 2 does not.
        EXPECT_EQ(fixture.instance("Veltor::ZazoDezive", 2), nullptr);
        EXPECT_FALSE(fixture.instanceData("Veltor::ZazoDezive").is_null());
        const panel_test::PanelRun missing = fixture.open("Veltor::Nothing", 1, "");
        EXPECT_FALSE(missing.ok);
        EXPECT_EQ(missing.error, "the scene has no instance of server \"Veltor::Nothing\"");
        const panel_test::PanelRun second = fixture.open("Veltor::ZazoDezive", 2, "");
        EXPECT_EQ(second.error, "no instance 2 of \"Veltor::ZazoDezive\" (the scene has 1)");
        // The error names the second script line because "ok" on the first line is a valid
        // command.
        const panel_test::PanelRun badScript = fixture.open("Veltor::ZazoDezive", 1, "ok\nbogus\n");
        EXPECT_EQ(badScript.error, "script:2: unknown command \"bogus\"");
    }
}

TEST(PanelFixtureTest, GoldenComparisonCountsPixelsBeyondTheTolerance) {
    // While goldens are being rewritten, matchesGolden copies the picture and returns true, so the
    // expected verdicts would not hold.
    if (golden::updating()) GTEST_SKIP() << "goldens are being rewritten";
    const std::string golden = golden::path("small_panel.png");
    cairo_surface_t* picture = cairo_image_surface_create_from_png(golden.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    const std::string changed = panel_test::scratchPath("changed.png");
    // Changes of a given size and strength: within the tolerance or beyond it.
    const struct {
        int pixels;
        int delta;
        bool matches;
    } cases[] = {{0, 0, true}, {w * h / 400, 200, true}, {w * h / 100, 200, false}, {w * h / 10, 20, true}};
    for (const auto& c : cases) {
        cairo_surface_t* copy = cairo_image_surface_create_from_png(golden.c_str());
        // Cairo needs a flush before its pixel data is written directly, and mark_dirty
        // afterwards, before the surface is used again.
        cairo_surface_flush(copy);
        unsigned char* data = cairo_image_surface_get_data(copy);
        const int stride = cairo_image_surface_get_stride(copy);
        for (int index = 0; index < c.pixels; ++index) {
            // Pixels are taken in row order from the top left, at 4 bytes each, and each row
            // starts at stride bytes.
            unsigned char* pixel = data + (index / w) * stride + (index % w) * 4;
            // One channel byte is moved up or down, depending on which half of the range it lies
            // in.
            pixel[1] = static_cast<unsigned char>(pixel[1] > 127 ? pixel[1] - c.delta : pixel[1] + c.delta);
        }
        cairo_surface_mark_dirty(copy);
        ASSERT_EQ(cairo_surface_write_to_png(copy, changed.c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(copy);
        std::string report;
        EXPECT_EQ(panel_test::matchesGolden(changed, "small_panel.png", report), c.matches)
            << c.pixels << " pixels by " << c.delta << ": " << report;
    }
    // The unchanged golden was read only for its width and height.
    cairo_surface_destroy(picture);
    std::string report;
    // A golden that cannot be read makes the comparison fail.
    EXPECT_FALSE(panel_test::matchesGolden(changed, "no_such_golden.png", report));
}

}  // namespace
