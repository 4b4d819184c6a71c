// The edge page's 48 x 48 pen preview with the real module: circle and square pens are drawn
// centred at their size, a typed size shows at once, image pens show their picture sampled over
// the preview, and the page as a whole matches its golden picture.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>

#include "tests/panels/module_panel_session.h"

using namespace paneltest;

namespace {

// Builds a one-layer scene whose "Pen" edge layer carries a pen block with the given type, size
// and softness, in the block order the values test spells out. A non-empty image adds an image-pen
// block naming that path and registers the same path with zazoScene as a "Stripes" picture. An
// empty image adds neither, so the pen has no picture.
std::string penScene(int type, double size, double softness, const std::string &image = "")
{
    std::vector<std::string> blocks = {"{ Edge_PenPrm1 'EPN1'", "  U1 0 0 0",
                                       "  I4 " + std::to_string(type), "  FP 100",
                                       "  FP " + std::to_string(size), "  FP 100",
                                       "  FP " + std::to_string(softness), "  FP 100", "  FP 0",
                                       "  FP 10", "}",
                                       // sampled once, so the edges are hard
                                       "{ Edge_PenAnti1 'EPA1'", "  I4 1", "  I4 0", "  FP 1",
                                       "  I4 0", "  FP 100", "}"};
    // The image block goes after the anti-aliasing block, inside the same layer.
    if (!image.empty()) {
        blocks.push_back("{ Edge_PenImage1 'EPI1'");
        blocks.push_back("  Str \"" + image + "\"");
        blocks.push_back("}");
    }
    // The layer lines are appended after the header lines, so the header always comes first in the
    // scene data.
    std::vector<std::string> data = header();
    const std::vector<std::string> layer = edgeLayer("Pen", blocks);
    data.insert(data.end(), layer.begin(), layer.end());
    // The image list stays empty for pens without a picture, so zazoScene gets no image to
    // register.
    std::vector<std::pair<std::string, std::string>> images;
    if (!image.empty())
        images.emplace_back(image, "Stripes");
    return zazoScene(data, images);
}

// The preview as greys, row by row.
std::vector<int> penPreview(vhost::Panel &panel)
{
    // Samples the 48 x 48 square from the top-left corner of control 55's hot rectangle,
    // row-major, so pixel (x, y) sits at index y * 48 + x.
    const Picture picture = pictureOf(panel);
    const vhost::PanelRect area = ctl(panel, 55).hot();
    std::vector<int> grey;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
            grey.push_back(picture.grey(area.x + x, area.y + y));
    return grey;
}

// A pixel counts as ink when its grey is below 128. The count for row 24 gives the pen's width
// across its centre in whole pixels.
int inkedInRow(const std::vector<int> &grey, int row)
{
    int count = 0;
    for (int x = 0; x < 48; ++x)
        count += grey[row * 48 + x] < 128;
    return count;
}

// One pen shape and size, with where its inked and blank pixels should fall.
struct PenCase {
    const char *what;
    int type;
    double size;
    int inkedAcross;           // inked pixels along the middle row
    int cornerX, cornerY;      // a pixel inside the square's corner, outside the circle
    bool cornerInked;
};

class PenPreview : public testing::TestWithParam<PenCase> {};

// With a 48-pixel preview, the centre is about (24, 24), so a size-10 pen spans about 19 to 28.
// Pixel (19, 19) is about 7.1 pixels from the centre, which is outside a radius-5 circle but
// inside the square's corner. The same holds for size 30 at (12, 12): about 17 pixels out against
// a radius of 15.
TEST_P(PenPreview, DrawsThePenCentredAtItsSize)
{
    const PenCase c = GetParam();
    ModulePanelSession session;
    // Softness 100 is passed for every case.
    ASSERT_TRUE(session.load(penScene(c.type, c.size, 100))) << session.error;
    std::vector<int> grey;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) { grey = penPreview(panel); }}))
        << session.error;
    ASSERT_EQ(grey.size(), 48u * 48u);
    // The tolerance of one pixel allows for how the pen's edge falls on the pixel grid.
    EXPECT_NEAR(inkedInRow(grey, 24), c.inkedAcross, 1) << c.what;
    EXPECT_EQ(grey[24 * 48 + 24], 0) << c.what;
    // The top-left pixel lies outside even the largest pen tested, 30 pixels wide, so it must stay
    // white.
    EXPECT_EQ(grey[0], 255) << c.what;
    EXPECT_EQ(grey[c.cornerY * 48 + c.cornerX] < 128, c.cornerInked) << c.what;
}

// Type 0 is drawn as a circle and type 1 as a square. The expected row width equals the size in
// pixels.
INSTANTIATE_TEST_SUITE_P(Cases, PenPreview,
                         testing::Values(PenCase{"circle 10", 0, 10, 10, 19, 19, false},
                                         PenCase{"square 10", 1, 10, 10, 19, 19, true},
                                         PenCase{"circle 30", 0, 30, 30, 12, 12, false},
                                         PenCase{"square 30", 1, 30, 30, 12, 12, true}),
                         CaseName());

// A square pen of size 4 is read, then size 20 is typed into field 38. Both reads happen in one
// edit, so the preview must redraw as soon as the value is typed, not on some later event.
TEST(PenPreviewFollows, ATypedSize)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(penScene(1, 4, 100))) << session.error;
    int before = 0, after = 0;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        before = inkedInRow(penPreview(panel), 24);
        type(panel, 38, "20");
        after = inkedInRow(penPreview(panel), 24);
    }})) << session.error;
    EXPECT_EQ(before, 4);
    EXPECT_EQ(after, 20);
}

TEST(PenPreviewFollows, TheImageOfAnImagePen)
{
    // A 96 x 64 picture is squeezed into 48 columns, so column x reads picture column 2x. Column
    // 23 reads 46 and column 24 reads 48, which is where the expected black-to-white change falls.
    const std::string path = stripesImage("edge_preview_stripes.png", 96, 64);

    ModulePanelSession session;
    // Type 2 is the image pen. Its size of 1 leaves the preview to show the picture sampled over
    // the whole square.
    ASSERT_TRUE(session.load(penScene(2, 1, 100, path))) << session.error;
    std::vector<int> grey;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) { grey = penPreview(panel); }}))
        << session.error;
    ASSERT_EQ(grey.size(), 48u * 48u);
    // Column x samples the picture at 2x (rounded): columns below 24 are black, the rest white.
    for (int y = 0; y < 48; y += 7) {
        // Only every seventh row, 0 to 42, is checked.
        EXPECT_EQ(grey[y * 48 + 0], 0) << y;
        EXPECT_EQ(grey[y * 48 + 23], 0) << y;
        EXPECT_EQ(grey[y * 48 + 24], 255) << y;
        EXPECT_EQ(grey[y * 48 + 47], 255) << y;
    }
}

TEST(PenPreviewFollows, AnImageLoadedThroughThePopup)
{
    // A 48 x 48 picture maps one to one onto the preview.
    const std::string path = stripesImage("edge_preview_loaded.png", 48, 48);
    ModulePanelSession session;
    ASSERT_TRUE(session.load(penScene(2, 1, 100))) << session.error;
    // The file requester is given this path ahead of time, so choosing "(Load Image)" gets it
    // without a dialog.
    session.host.requesters().queueFilePath(path);
    std::vector<int> before, after;
    std::string chosen;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        before = penPreview(panel);
        // The load command is expected to be the popup's last item. It is chosen by its index,
        // given as text.
        vhost::Control &popup = ctl(panel, 36);
        ASSERT_EQ(popup.itemText(popup.itemCount() - 1), "(Load Image)");
        choose(panel, 36, std::to_string(popup.itemCount() - 1));
        // The popup then shows the file name alone, not the full path.
        chosen = popup.itemText(popup.intValue());
        after = penPreview(panel);
    }})) << session.error;
    EXPECT_EQ(chosen, "edge_preview_loaded.png");
    // Pixel (5, 24) is in the black half and pixel (40, 24) is in the white half. Before the load,
    // the image pen has no picture, so both are white.
    EXPECT_EQ(before[24 * 48 + 5], 255);   // no image yet: nothing drawn
    EXPECT_EQ(after[24 * 48 + 5], 0);
    EXPECT_EQ(after[24 * 48 + 40], 255);
    // The loaded file's name must reach the saved scene, not only the panel.
    EXPECT_NE(session.saved().find("edge_preview_loaded.png"), std::string::npos);
}

TEST(EdgePage, GoldenWithItsPenPreview)
{
    ModulePanelSession session;
    // A soft circle pen, size 24 and softness 40, is drawn into the golden picture.
    ASSERT_TRUE(session.load(penScene(0, 24, 40))) << session.error;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) { expectGolden(panel, "edge_page.png"); }}))
        << session.error;
}

TEST(EdgePage, GoldenOfTheSecondTab)
{
    ModulePanelSession session;
    ASSERT_TRUE(session.load(penScene(1, 6, 100))) << session.error;
    ASSERT_TRUE(session.edit({[&](vhost::Panel &panel) {
        // Popup 58 switches between the page's two tabs.
        choose(panel, 58, "EdgeSetting2");
        expectGolden(panel, "edge_page_tab2.png");
    }})) << session.error;
}

}  // namespace
