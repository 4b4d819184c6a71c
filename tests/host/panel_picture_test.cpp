// A small panel with English and Japanese labels drawn to PNG and held against a golden; ghosted
// and erased controls, a canvas drawn through its callback and the panel's own draw callback.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "host/panels/panel_script.h"
#include "hostapi/panel.h"
#include "hostapi/services.h"
#include "tests/panels/panel_golden.h"
#include "tests/host/panel_values.h"

namespace {

// Looks the panel service up through the host's global table on every call, so it works only while
// a Host exists.
const HostPanelFuncs* funcs() {
    return static_cast<const HostPanelFuncs*>(vhost::Host::globalLookup(HOST_PANELFUNCS_NAME, 0));
}

// Sets a control's position with two integer attribute writes, X first and then Y.
void place(HostControlID control, int x, int y) {
    const HostPanelValue vx = intValue(x), vy = intValue(y);
    funcs()->ctlSet(control, HOST_CTL_X, &vx);
    funcs()->ctlSet(control, HOST_CTL_Y, &vy);
}

// A colour ramp, drawn at the canvas's editable part as a pen preview would be.
void drawRamp(HostControlID control, void*, int) {
    // ctlGet fills the value according to its type, so the type is set to int before the hot-spot
    // reads.
    HostPanelValue value{};
    value.type = HOST_PV_INT;
    funcs()->ctlGet(control, HOST_CTL_HOTX, &value);
    // The hot spot is the top-left corner of the canvas's editable area in panel coordinates, and
    // the ramp starts there.
    const int x0 = value.intv.value;
    funcs()->ctlGet(control, HOST_CTL_HOTY, &value);
    const int y0 = value.intv.value;
    HostPanelID panel = funcs()->ctlPanel(control);
    // 48 by 48 matches the canvas size given below; red and green step by 5 per pixel up to 235
    // while blue stays 160, so pixel (1,1) is (5,5,160).
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) funcs()->drawFuncs->drawRGBPixel(panel, x * 5, y * 5, 160, x0 + x, y0 + y);
    // A white diagonal runs from the ramp's bottom-left corner to its top-right corner.
    funcs()->drawFuncs->drawLine(panel, HOST_COLOR_WHITE, x0, y0 + 47, x0 + 47, y0);
}

// Draws the two divider lines at y 28 and 29 across the full 360 px panel width, then a text near
// the bottom right.
void drawDividers(HostPanelID panel, void*, int) {
    funcs()->drawFuncs->drawLine(panel, HOST_COLOR_DIVIDER_DARK, 0, 28, 360, 28);
    funcs()->drawFuncs->drawLine(panel, HOST_COLOR_DIVIDER_LIGHT, 0, 29, 360, 29);
    funcs()->drawFuncs->drawText(panel, "描画テスト", HOST_COLOR_TEXT, 250, 240);
}

int rowCount(void*) { return 12; }
// A negative index asks for the column header, and any index from 12 up gets nullptr, which agrees
// with rowCount.
const char* rowName(void*, int index) {
    static const char* rows[] = {"o E Ink line", "- H 網点", "o E 輪郭", "o H Tone 4", "o E five", "o E six",
                                 "o E seven",    "o E eight", "o E nine", "o E ten",   "o E eleven", "o E twelve"};
    if (index < 0) return "On Type Name";
    return index < 12 ? rows[index] : nullptr;
}

TEST(PanelPictureTest, SmallPanelMatchesItsGolden) {
    vhost::Host host;
    const HostPanelFuncs* panels = funcs();
    HostPanelID panel = panels->create("Picture");
    const char* tabs[] = {"LayerEdit", "レンダー設定", nullptr};
    const char* antialias[] = {"OFF", "x1", "x2", nullptr};
    HostControlDesc desc{};
    desc.items = tabs;
    place(panels->addControl(panel, "TabChoiceControl", &desc, nullptr), 2, 4);
    // The descriptor is reset before each use so that fields set for an earlier control do not
    // carry over.
    desc = HostControlDesc{};
    desc.items = antialias;
    desc.width = 80;
    place(panels->addControl(panel, "PopupControl", &desc, "アンチエイリアス"), 8, 36);
    HostControlID shadow = panels->addControl(panel, "BoolControl", nullptr, "影を付ける Shadow");
    place(shadow, 8, 60);
    desc = HostControlDesc{};
    desc.min = 1;
    desc.max = 100;
    desc.width = 80;
    HostControlID division = panels->addControl(panel, "HSlideControl", &desc, "Division");
    place(division, 8, 84);
    HostControlID limit = panels->addControl(panel, "PercentControl", nullptr, "Limit");
    place(limit, 8, 108);
    HostControlID ghost = panels->addControl(panel, "FloatControl", nullptr, "Ghosted");
    place(ghost, 8, 132);
    HostControlID erased = panels->addControl(panel, "ButtonControl", nullptr, "Erased");
    place(erased, 8, 156);
    desc = HostControlDesc{};
    desc.width = 30;
    HostControlID name = panels->addControl(panel, "EditControl", &desc, "Layer Name");
    place(name, 8, 180);
    HostControlID color = panels->addControl(panel, "MiniRGBControl", nullptr, "色");
    place(color, 8, 204);
    desc = HostControlDesc{};
    desc.width = 140;
    desc.rows = 6;
    desc.count = rowCount;
    desc.name = rowName;
    HostControlID list = panels->addControl(panel, "ListBoxControl", &desc, "Layer List");
    place(list, 210, 36);
    desc = HostControlDesc{};
    desc.width = 48;
    desc.height = 48;
    HostControlID canvas = panels->addControl(panel, "CanvasControl", &desc, nullptr);
    place(canvas, 300, 150);
    // Callbacks are handed over as pointer values cast through void*.
    const HostPanelValue drawRampValue = pointerValue(reinterpret_cast<void*>(&drawRamp));
    panels->ctlSet(canvas, HOST_CTL_USERDRAW, &drawRampValue);
    const HostPanelValue drawPanelValue = pointerValue(reinterpret_cast<void*>(&drawDividers));
    panels->panSet(panel, HOST_PAN_USERDRAW, &drawPanelValue);
    const HostPanelValue width = intValue(360), height = intValue(260);
    panels->panSet(panel, HOST_PAN_W, &width);
    panels->panSet(panel, HOST_PAN_H, &height);

    const std::string shot = (std::filesystem::temp_directory_path() / "veltor_panel_picture.png").string();
    // The runner exists before the blocking open so that the open is driven by this script: it
    // toggles, sets and chooses values, takes the shot, then presses ok.
    vhost::PanelScriptRunner runner(host.panels(), &host.requesters(),
                                    vhost::PanelScript::parse("click \"影を付ける Shadow\"\nset Division 40\nset Limit 75\n"
                                                              "set \"Layer Name\" 輪郭 outline\nset 色 200 40 40\n"
                                                              "choose \"Layer List\" 2\nchoose アンチエイリアス x2\nshot " +
                                                              shot + "\nok\n"));
    const HostPanelValue onOpen = pointerValue(nullptr);
    panels->panSet(panel, HOST_PAN_USEROPEN, &onOpen);
    // Ghosting and erasing happen before the open, so the picture shows both states.
    panels->ctlDraw(ghost, HOST_DR_GHOST);
    panels->ctlDraw(erased, HOST_DR_ERASE);
    // The blocking open returns 1 because the script ends with ok.
    EXPECT_EQ(panels->open(panel, HOST_PANF_BLOCKING | HOST_PANF_CANCEL), 1);
    ASSERT_FALSE(runner.failed()) << runner.error();
    ASSERT_EQ(runner.shots().size(), 1u);

    std::string report;
    EXPECT_TRUE(panel_test::matchesGolden(shot, "small_panel.png", report)) << report;
    // The canvas callback drew into the picture: its ramp's corner is blue-ish, not the panel grey.
    cairo_surface_t* picture = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(picture), 360);
    // The picture is taller than the panel's 260 px by the button bar below it.
    EXPECT_EQ(cairo_image_surface_get_height(picture), 260 + vhost::PanelMetrics::kButtonBar);
    const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(picture) +
                                                        151 * cairo_image_surface_get_stride(picture));
    // The alpha byte is masked off; 0x0505A0 is ramp pixel (1,1), so pixel (301,151) places the
    // canvas's editable corner at (300,150).
    EXPECT_EQ(row[301] & 0xFFFFFFu, 0x0505A0u);
    cairo_surface_destroy(picture);
    std::remove(shot.c_str());
    panels->destroy(panel);
}

}  // namespace
