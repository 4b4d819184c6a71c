// Panels built through the "LWPanelServices" table exactly as a module builds them: value types
// per control kind, flags per draw mode, layout of label and editable part, event delivery (none
// to hidden or ghosted controls unless forced), list-box clicks and rasters.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/panels/panel_script.h"
#include "hostapi/panel.h"
#include "hostapi/services.h"
#include "tests/host/panel_values.h"

namespace {

// Looked up with flag 0 and used through a const pointer.
const HostPanelFuncs* panelFuncs() {
    return static_cast<const HostPanelFuncs*>(vhost::Host::globalLookup(HOST_PANELFUNCS_NAME, 0));
}

// Events as a module's callbacks see them.
struct EventLog {
    std::vector<HostControlID> controls;
    // Registered as a control's user event with the log as user data, so data is cast back to the
    // EventLog that bindEvent passed.
    static void record(HostControlID control, void* data) { static_cast<EventLog*>(data)->controls.push_back(control); }
};

// The type is set to int before ctlGet so the host fills intv. If ctlGet writes nothing, the
// zeroed value gives 0.
int getInt(const HostPanelFuncs* funcs, HostControlID control, int tag) {
    HostPanelValue value{};
    value.type = HOST_PV_INT;
    funcs->ctlGet(control, tag, &value);
    return value.intv.value;
}

// Sets the user data first, then the event callback; both go through pointerValue.
void bindEvent(const HostPanelFuncs* funcs, HostControlID control, EventLog& log) {
    const HostPanelValue data = pointerValue(&log);
    funcs->ctlSet(control, HOST_CTL_USERDATA, &data);
    const HostPanelValue event = pointerValue(reinterpret_cast<void*>(&EventLog::record));
    funcs->ctlSet(control, HOST_CTL_USEREVENT, &event);
}

class PanelControlsTest : public ::testing::Test {
protected:
    // Members initialise in declaration order, so host exists before panelFuncs() runs to set
    // funcs.
    vhost::Host host;
    const HostPanelFuncs* funcs = panelFuncs();
};

TEST_F(PanelControlsTest, EveryKindReportsItsValueType) {
    ASSERT_NE(funcs, nullptr);
    HostPanelID panel = funcs->create("kinds");
    // Null-terminated item list for the kinds that offer choices.
    const char* items[] = {"one", "two", nullptr};
    struct Case {
        const char* kind;
        int expectedType;
    } cases[] = {
        {"ButtonControl", HOST_PV_NULL},     {"BoolControl", HOST_PV_INT},         {"BoolButtonControl", HOST_PV_INT},
        {"PopupControl", HOST_PV_INT},       {"CustomPopupControl", HOST_PV_INT},  {"MiniSliderControl", HOST_PV_INT},
        {"HSlideControl", HOST_PV_INT},      {"SliderControl", HOST_PV_INT},       {"FloatControl", HOST_PV_FLOAT},
        {"FloatInfoControl", HOST_PV_FLOAT}, {"PercentControl", HOST_PV_FLOAT},    {"AngleControl", HOST_PV_FLOAT},
        {"EditControl", HOST_PV_STRING},     {"FileControl", HOST_PV_STRING},      {"ListBoxControl", HOST_PV_INT},
        {"TabChoiceControl", HOST_PV_INT},   {"ChoiceControl", HOST_PV_INT},       {"MiniRGBControl", HOST_PV_IVEC},
        {"CanvasControl", HOST_PV_NULL},     {"DragAreaControl", HOST_PV_IVEC},    {"AreaControl", HOST_PV_NULL},
        {"TextControl", HOST_PV_NULL},       {"NumInfoControl", HOST_PV_INT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Zeroed for each case so no setting leaks between kinds. Items, size and a max of 10 are
        // the same for all.
        HostControlDesc desc{};
        desc.items = items;
        desc.width = 40;
        desc.height = 30;
        desc.max = 10;
        HostControlID control = funcs->addControl(panel, c.kind, &desc, "Label");
        ASSERT_NE(control, nullptr);
        // The control handle is the host's vhost::Control object, so its kind can be read
        // directly.
        EXPECT_EQ(vhost::controlValueType(reinterpret_cast<vhost::Control*>(control)->kind()), c.expectedType);
        // A value of the kind's own type goes in and comes out unchanged.
        HostPanelValue in{};
        in.type = c.expectedType;
        // bufLen counts the terminating NUL, six bytes in all.
        char text[] = "typed";
        switch (c.expectedType) {
            case HOST_PV_INT: in.intv.value = 1; break;
            case HOST_PV_FLOAT: in.flt.value = 0.75; break;
            case HOST_PV_STRING: in.str.buf = text; in.str.bufLen = sizeof(text); break;
            case HOST_PV_IVEC: in.ivec.val[0] = 10; in.ivec.val[1] = 20; in.ivec.val[2] = 30; break;
            // NULL-typed kinds hold no value; continue moves to the next kind and skips the round
            // trip.
            default: continue;
        }
        funcs->ctlSet(control, HOST_CTL_VALUE, &in);
        HostPanelValue out{};
        out.type = c.expectedType;
        // Sixteen bytes hold "typed" with room to spare, so the string comes back whole.
        char buffer[16] = {};
        out.str.buf = buffer;
        out.str.bufLen = sizeof(buffer);
        funcs->ctlGet(control, HOST_CTL_VALUE, &out);
        switch (c.expectedType) {
            case HOST_PV_INT: EXPECT_EQ(out.intv.value, 1); break;
            case HOST_PV_FLOAT: EXPECT_DOUBLE_EQ(out.flt.value, 0.75); break;
            case HOST_PV_STRING: EXPECT_STREQ(buffer, "typed"); break;
            case HOST_PV_IVEC: EXPECT_EQ(out.ivec.val[2], 30); break;
            default: break;
        }
    }
    // An unknown kind name gives nullptr, even with a null descriptor.
    EXPECT_EQ(funcs->addControl(panel, "NoSuchControl", nullptr, "x"), nullptr);
    funcs->destroy(panel);
}

TEST_F(PanelControlsTest, DrawModesSetTheFlagsModulesTest) {
    HostPanelID panel = funcs->create("flags");
    // A null descriptor is accepted.
    HostControlID control = funcs->addControl(panel, "BoolControl", nullptr, "Flag");
    const struct {
        int mode;
        int flags;
    } cases[] = {{HOST_DR_GHOST, HOST_CTLF_DISABLE},
                 {HOST_DR_REFRESH, HOST_CTLF_DISABLE},  // refresh keeps the state
                 {HOST_DR_ERASE, HOST_CTLF_INVISIBLE},  // exactly, never with the disable flag
                 {HOST_DR_RENDER, 0},
                 {HOST_DR_REFRESH, 0}};
    // Ghost sets the disable flag and a following refresh leaves it. Erase replaces it with
    // invisible alone, render clears both, and the final refresh keeps them clear.
    for (const auto& c : cases) {
        funcs->ctlDraw(control, c.mode);
        EXPECT_EQ(getInt(funcs, control, HOST_CTL_FLAGS), c.flags) << "mode " << c.mode;
    }
    funcs->destroy(panel);
}

TEST_F(PanelControlsTest, LabelSitsLeftOfTheEditablePart) {
    HostPanelID panel = funcs->create("layout");
    HostControlDesc desc{};
    desc.width = 80;
    HostControlID popup = funcs->addControl(panel, "PopupControl", &desc, "Antialias");
    HostControlID bare = funcs->addControl(panel, "PopupControl", &desc, nullptr);
    const int labelWidth = getInt(funcs, popup, HOST_CTL_LABELWIDTH);
    // "Antialias" needs more than 20 pixels of label.
    EXPECT_GT(labelWidth, 20);
    // The editable part keeps the requested width of 80, and the label adds to the total width.
    EXPECT_EQ(getInt(funcs, popup, HOST_CTL_HOTW), 80);
    // The label part (total width minus hot width) equals the hot part's offset from the control's
    // x, so the label occupies the left end.
    EXPECT_EQ(getInt(funcs, popup, HOST_CTL_W) - getInt(funcs, popup, HOST_CTL_HOTW),
              getInt(funcs, popup, HOST_CTL_HOTX) - getInt(funcs, popup, HOST_CTL_X));
    EXPECT_GT(getInt(funcs, popup, HOST_CTL_HOTX) - getInt(funcs, popup, HOST_CTL_X), labelWidth - 1);
    // Without a label, the control is just its 80-pixel editable part.
    EXPECT_EQ(getInt(funcs, bare, HOST_CTL_W), 80);
    // Controls created without a position stack downwards without overlapping.
    EXPECT_GE(getInt(funcs, bare, HOST_CTL_Y), getInt(funcs, popup, HOST_CTL_Y) + getInt(funcs, popup, HOST_CTL_H));
    // The "X" placement of the module's helpers: hot part at a given x whatever the label.
    const HostPanelValue x = intValue(128 - (getInt(funcs, popup, HOST_CTL_W) - getInt(funcs, popup, HOST_CTL_HOTW)));
    funcs->ctlSet(popup, HOST_CTL_X, &x);
    EXPECT_EQ(getInt(funcs, popup, HOST_CTL_HOTX), 128);
    funcs->destroy(panel);
}

TEST_F(PanelControlsTest, EventsReachOnlyVisibleEnabledControlsUnlessForced) {
    HostPanelID panel = funcs->create("events");
    HostControlID toggle = funcs->addControl(panel, "BoolControl", nullptr, "Toggle");
    EventLog log;
    bindEvent(funcs, toggle, log);
    const struct {
        int mode;
        const char* line;
        size_t events;
        int value;
    } cases[] = {
        {HOST_DR_RENDER, "click Toggle", 1, 1},
        {HOST_DR_GHOST, "click Toggle", 0, 0},
        {HOST_DR_ERASE, "click Toggle", 0, 0},
        {HOST_DR_GHOST, "force click Toggle", 1, 1},
        {HOST_DR_ERASE, "force click Toggle", 1, 1},
        {HOST_DR_ERASE, "click-at 12 12", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case starts from value 0 and then applies its draw mode before the script runs.
        const HostPanelValue zero = intValue(0);
        funcs->ctlSet(toggle, HOST_CTL_VALUE, &zero);
        funcs->ctlDraw(toggle, c.mode);
        log.controls.clear();
        // The runner is built before open, and its script ends with ok, so the blocking open
        // returns 1.
        vhost::PanelScriptRunner runner(host.panels(), &host.requesters(), vhost::PanelScript::parse(std::string(c.line) + "\nok\n"));
        EXPECT_EQ(funcs->open(panel, HOST_PANF_BLOCKING), 1);
        EXPECT_FALSE(runner.failed()) << runner.error();
        EXPECT_EQ(log.controls.size(), c.events);
        if (!log.controls.empty()) {
            EXPECT_EQ(log.controls[0], toggle);
        }
        // An undelivered click leaves the value at 0, while a forced one toggles it to 1. A
        // position-based click-at on an erased control delivers nothing.
        EXPECT_EQ(getInt(funcs, toggle, HOST_CTL_VALUE), c.value);
    }
    funcs->destroy(panel);
}

// A list of 20 rows showing 5: count and name callbacks, header from index -1.
struct Rows {
    // Twenty rows, of which the control shows five.
    static int count(void*) { return 20; }
    static const char* name(void*, int index) {
        // Static, so the returned c_str stays valid after return; each call overwrites the
        // previous row name.
        static std::string text;
        if (index < 0) return "Header";
        text = "row " + std::to_string(index);
        return text.c_str();
    }
};

TEST_F(PanelControlsTest, ListBoxClicksReportRowAndMouseWithTheHeaderCounted) {
    HostPanelID panel = funcs->create("list");
    HostControlDesc desc{};
    desc.width = 120;
    desc.rows = 5;
    desc.count = Rows::count;
    desc.name = Rows::name;
    HostControlID list = funcs->addControl(panel, "ListBoxControl", &desc, "Layers");
    EventLog log;
    bindEvent(funcs, list, log);
    // -1 before any row is chosen.
    EXPECT_EQ(getInt(funcs, list, HOST_CTL_VALUE), -1);
    // Header and row heights come from the host's metrics, and the click positions below are built
    // from them.
    const int header = vhost::PanelMetrics::kListHeader, row = vhost::PanelMetrics::kListRow;
    const struct {
        std::string line;
        int value, mouseX, mouseY;
    } cases[] = {
        {"click Layers 5 " + std::to_string(header + 1), 0, 5, header + 1},
        {"click Layers 30 " + std::to_string(header + 2 * row + 3), 2, 30, header + 2 * row + 3},
        {"click Layers 30 4", -1, 30, 4},  // on the header line
        // The scroll bar pages down: the first shown row is now 4, so the second line shows row 5.
        {"click Layers 115 " + std::to_string(header + 4 * row) + "\nclick Layers 30 " + std::to_string(header + row + 1), 5, 30,
         header + row + 1},
        {"choose Layers \"row 17\"", 17, -1, -1},
        {"choose Layers 3", 3, -1, -1},
    };
    // y = header + 1 is row 0, header + 2 * row + 3 is row 2, and y = 4 lies in the header, giving
    // -1. Each case expects exactly one event, so in the paging case the scroll-bar click itself
    // sends none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.controls.clear();
        vhost::PanelScriptRunner runner(host.panels(), &host.requesters(), vhost::PanelScript::parse(c.line + "\nok\n"));
        funcs->open(panel, HOST_PANF_BLOCKING);
        ASSERT_FALSE(runner.failed()) << runner.error();
        EXPECT_EQ(log.controls.size(), 1u);
        EXPECT_EQ(getInt(funcs, list, HOST_CTL_VALUE), c.value);
        if (c.mouseX >= 0) {
            EXPECT_EQ(getInt(funcs, list, HOST_CTL_MOUSEX), c.mouseX);
            EXPECT_EQ(getInt(funcs, list, HOST_CTL_MOUSEY), c.mouseY);
        } else {
            // A chosen row is pressed below the header, inside the row.
            const int y = getInt(funcs, list, HOST_CTL_MOUSEY);
            EXPECT_GT(y, header);
            EXPECT_LT(y, getInt(funcs, list, HOST_CTL_HOTH));
        }
    }
    funcs->destroy(panel);
}

TEST_F(PanelControlsTest, TypedValuesFollowTheKindAndFireTheEvent) {
    HostPanelID panel = funcs->create("typed");
    HostControlDesc slider{};
    // Range 1 to 100, so "set Division 500" is clamped to 100.
    slider.min = 1;
    slider.max = 100;
    HostControlID angle = funcs->addControl(panel, "AngleControl", nullptr, "Angle");
    HostControlID percent = funcs->addControl(panel, "PercentControl", nullptr, "Limit");
    HostControlID rgb = funcs->addControl(panel, "MiniRGBControl", nullptr, "Colour");
    HostControlID division = funcs->addControl(panel, "MiniSliderControl", &slider, "Division");
    HostControlID name = funcs->addControl(panel, "EditControl", nullptr, "Name");
    EventLog log;
    // All five controls share one log, so five entries mean each set fired its own control's
    // event.
    for (HostControlID control : {angle, percent, rgb, division, name}) bindEvent(funcs, control, log);
    vhost::PanelScriptRunner runner(host.panels(), &host.requesters(),
                                    vhost::PanelScript::parse("set Angle 90\nset Limit 25%\nset Colour 10 20 250\n"
                                                              "set Division 500\nset Name \"Ink line\"\nok\n"));
    funcs->open(panel, HOST_PANF_BLOCKING);
    ASSERT_FALSE(runner.failed()) << runner.error();
    EXPECT_EQ(log.controls.size(), 5u);
    HostPanelValue value{};
    value.type = HOST_PV_FLOAT;
    funcs->ctlGet(angle, HOST_CTL_VALUE, &value);
    EXPECT_NEAR(value.flt.value, M_PI / 2, 1e-9);  // degrees shown, radians held
    funcs->ctlGet(percent, HOST_CTL_VALUE, &value);
    // Percent is held as 25.0, not 0.25.
    EXPECT_DOUBLE_EQ(value.flt.value, 25.0);
    value.type = HOST_PV_IVEC;
    funcs->ctlGet(rgb, HOST_CTL_VALUE, &value);
    EXPECT_EQ(value.ivec.val[0], 10);
    EXPECT_EQ(value.ivec.val[2], 250);
    EXPECT_EQ(getInt(funcs, division, HOST_CTL_VALUE), 100);  // clamped to the range
    // Four bytes hold three characters and the NUL, so "Ink line" comes back cut.
    char text[4] = {};
    value.type = HOST_PV_STRING;
    value.str.buf = text;
    value.str.bufLen = sizeof(text);
    funcs->ctlGet(name, HOST_CTL_VALUE, &value);
    EXPECT_STREQ(text, "Ink");  // never more than the buffer holds
    funcs->destroy(panel);
}

TEST_F(PanelControlsTest, RastersBlitIntoThePanelPicture) {
    auto* rasters = static_cast<const HostRasterFuncs*>(vhost::Host::globalLookup(HOST_RASTERFUNCS_NAME, 0));
    ASSERT_NE(rasters, nullptr);
    HostPanelID panel = funcs->create("raster");
    HostControlDesc desc{};
    desc.width = 40;
    desc.height = 40;
    funcs->addControl(panel, "CanvasControl", &desc, nullptr);
    // 8 x 8 pixels; a zero dimension is refused below.
    HostRasterID raster = rasters->create(8, 8, 0);
    ASSERT_NE(raster, nullptr);
    // Fills the whole raster red, then sets one green pixel at (3, 3).
    rasters->drawRGBBox(raster, 255, 0, 0, 0, 0, 8, 8);
    rasters->drawRGBPixel(raster, 0, 255, 0, 3, 3);
    EXPECT_EQ(rasters->create(0, 5, 0), nullptr);
    // Empty script; open with flags 0 does not block, so the panel stays open for the blit.
    vhost::PanelScriptRunner runner(host.panels(), &host.requesters(), vhost::PanelScript::parse(""));
    funcs->open(panel, 0);
    // Raster (0, 0) lands at panel (20, 20). The green pixel therefore lands at (23, 23), and the
    // copy covers 20 to 27 on each axis.
    rasters->blitPanel(raster, 0, 0, panel, 20, 20, 8, 8);
    // The panel handle is the host's vhost::Panel, whose cairo surface is read back directly.
    cairo_surface_t* picture = reinterpret_cast<vhost::Panel*>(panel)->drawTarget();
    cairo_surface_flush(picture);
    const auto pixel = [picture](int x, int y) {
        const unsigned char* row = cairo_image_surface_get_data(picture) + y * cairo_image_surface_get_stride(picture);
        // The mask keeps the low 24 bits of a cairo 32-bit pixel read as a native integer, which
        // hold the colour, and drops the top byte.
        return reinterpret_cast<const uint32_t*>(row)[x] & 0xFFFFFFu;
    };
    EXPECT_EQ(pixel(20, 20), 0xFF0000u);
    EXPECT_EQ(pixel(23, 23), 0x00FF00u);
    // (28, 28) is just past the 8-pixel copy.
    EXPECT_NE(pixel(28, 28), 0xFF0000u);
    rasters->destroy(raster);
    funcs->destroy(panel);  // an open panel goes safely
    EXPECT_EQ(host.panels().top(), nullptr);
}

// What a drag area reported at each event.
struct DragLog {
    std::vector<std::array<int, 3>> values;
    static void record(HostControlID control, void* data) {
        // Reads the value inside the callback, so each entry is the value at that event.
        HostPanelValue value{};
        value.type = HOST_PV_IVEC;
        panelFuncs()->ctlGet(control, HOST_CTL_VALUE, &value);
        static_cast<DragLog*>(data)->values.push_back({value.ivec.val[0], value.ivec.val[1], value.ivec.val[2]});
    }
};

TEST_F(PanelControlsTest, DragsReportThePressThenEachMove) {
    HostPanelID panel = funcs->create("drag");
    HostControlDesc desc{};
    desc.width = 100;
    desc.height = 100;
    HostControlID area = funcs->addControl(panel, "DragAreaControl", &desc, "Preview");
    HostControlDesc slider{};
    slider.min = 0;
    slider.max = 99;
    slider.width = 100;
    HostControlID level = funcs->addControl(panel, "HSlideControl", &slider, "Level");
    DragLog log;
    const HostPanelValue data = pointerValue(&log);
    funcs->ctlSet(area, HOST_CTL_USERDATA, &data);
    const HostPanelValue event = pointerValue(reinterpret_cast<void*>(&DragLog::record));
    funcs->ctlSet(area, HOST_CTL_USEREVENT, &event);
    const int track = 44;  // the slider's track starts after its 40-pixel number field and a gap
    vhost::PanelScriptRunner runner(host.panels(), &host.requesters(),
                                    vhost::PanelScript::parse("drag Preview 0 0 10 20 2\ndrag Level " + std::to_string(track) +
                                                              " 5 " + std::to_string(track + 99) + " 5\nok\n"));
    funcs->open(panel, HOST_PANF_BLOCKING);
    ASSERT_FALSE(runner.failed()) << runner.error();
    // The press reports (0, 0) with third component 0. Each move then reports its point, halfway
    // and at the end, with 1. The slider has no callback, so it adds nothing here.
    EXPECT_EQ(log.values, (std::vector<std::array<int, 3>>{{0, 0, 0}, {5, 10, 1}, {10, 20, 1}}));
    EXPECT_EQ(getInt(funcs, level, HOST_CTL_VALUE), 99);  // the track's right end
    funcs->destroy(panel);
}

// A module that destroys its panel from a button's event while the panel is open and waited on.
struct SelfDestroying {
    // Static, so the static callback can reach the handle without user data.
    static HostPanelID panel;
    static void destroy(HostControlID, void*) { panelFuncs()->destroy(panel); }
};
HostPanelID SelfDestroying::panel = nullptr;

TEST_F(PanelControlsTest, DestroyingAnOpenPanelFromItsOwnCallbackIsSafe) {
    SelfDestroying::panel = funcs->create("doomed");
    HostControlID close = funcs->addControl(SelfDestroying::panel, "ButtonControl", nullptr, "Close");
    const HostPanelValue event = pointerValue(reinterpret_cast<void*>(&SelfDestroying::destroy));
    funcs->ctlSet(close, HOST_CTL_USEREVENT, &event);
    // The first click destroys the panel from its callback, so the second click has nothing left
    // to act on.
    vhost::PanelScriptRunner runner(host.panels(), &host.requesters(), vhost::PanelScript::parse("click Close\nclick Close\n"));
    // Destroyed while open: the open ends as a cancel, and the next line finds no panel.
    EXPECT_EQ(funcs->open(SelfDestroying::panel, HOST_PANF_BLOCKING | HOST_PANF_CANCEL), 0);
    EXPECT_EQ(host.panels().top(), nullptr);
    EXPECT_FALSE(runner.failed());
    // After finish, the unused second script line is reported as the error.
    runner.finish();
    EXPECT_EQ(runner.error(), "script:2: no panel is open");
}

}  // namespace
