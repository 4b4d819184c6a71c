// The objects behind "LWPanelServices": panels and their controls with values, flags, geometry,
// callbacks and the user's input (clicks, typed values, chosen items, drags, keys) turned into
// value changes and event calls. Drawing lives in panel_painter.*, the C tables in
// panel_services.*, the way a blocking open waits in PanelDriver.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hostapi/panel.h"

namespace vhost {

enum class ControlKind {
    Button, Bool, BoolButton, Popup, CustomPopup, MiniSlider, HSlide, Slider, Float, FloatInfo,
    Percent, Angle, Edit, File, ListBox, TabChoice, Choice, MiniRGB, Canvas, DragArea, Area, Text,
    NumInfo
};

// The kind a module names ("ButtonControl", ...); false for an unknown name.
bool controlKindOf(const std::string& name, ControlKind& kind);
const char* controlKindName(ControlKind kind);
// HOST_PV_* of the kind's value (HOST_PV_NULL when it holds none).
int controlValueType(ControlKind kind);

struct PanelRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// Layout constants, shared by the painter and the hit tests.
struct PanelMetrics {
    static constexpr int kRowHeight = 20;      // a one-line control
    static constexpr int kLabelGap = 6;        // between a label and its editable part
    static constexpr int kStackGap = 4;        // between controls stacked by the host
    static constexpr int kMargin = 8;          // around controls the host places itself
    static constexpr int kListHeader = 20;     // a list box's header line
    static constexpr int kListRow = 12;        // one list-box row
    static constexpr int kScrollBar = 12;      // a list's scroll bar, inside its width
    static constexpr int kCharWidth = 6;       // Edit / File widths are given in characters
    static constexpr int kFileButton = 20;     // the File control's requester button
    static constexpr int kButtonBar = 32;      // the OK / Cancel bar under a panel
    static constexpr int kSwatch = 20;         // MiniRGB colour swatch
    static constexpr int kRgbField = 36;       // one of MiniRGB's three numbers
    static constexpr int kCheck = 12;          // a Bool control's check box
    static constexpr int kDisplayWidth = 1920; // headless display
    static constexpr int kDisplayHeight = 1080;
};

class Panel;

class Control {
public:
    Control(Panel& panel, ControlKind kind, int index, const HostControlDesc& desc, const char* label);

    Panel& panel() const { return panel_; }
    ControlKind kind() const { return kind_; }
    int index() const { return index_; }  // creation order in its panel, from 0
    const std::string& label() const { return label_; }
    void setLabel(const std::string& label);

    // Geometry in panel pixels.
    PanelRect whole() const { return {x_, y_, labelWidth_ + gap() + hotW_, height_}; }
    PanelRect hot() const { return {x_ + labelWidth_ + gap(), y_, hotW_, height_}; }
    int labelWidth() const { return labelWidth_; }
    void moveTo(int x, int y) { x_ = x; y_ = y; }

    int flags() const { return flags_; }
    bool visible() const { return !(flags_ & HOST_CTLF_INVISIBLE); }
    bool enabled() const { return !(flags_ & HOST_CTLF_DISABLE); }
    bool accepts() const { return visible() && enabled(); }
    // Applies a draw mode's flags (refresh keeps them) and redraws the control.
    void drawMode(int mode);

    // Values as the C interface sees them.
    void get(int tag, HostPanelValue& value) const;
    void set(int tag, const HostPanelValue& value);

    // The items of a popup, choice, tab row, text or list (count / name callbacks where given).
    int itemCount() const;
    std::string itemText(int index) const;
    std::string headerText() const;  // a list box's header line, empty when none
    int visibleRows() const { return rows_; }
    int scrollTop() const { return scrollTop_; }
    void scrollTo(int row);
    int sliderMin() const { return min_; }
    int sliderMax() const { return max_; }

    int intValue() const { return intValue_; }
    double floatValue() const { return floatValue_; }
    const std::string& text() const { return text_; }
    const int* ivec() const { return ivec_; }
    int mouseX() const { return mouseX_; }
    int mouseY() const { return mouseY_; }

    HostControlDrawFunc drawCallback() const { return drawCallback_; }
    void* userData() const { return userData_; }
    bool hasFocus() const { return focus_; }
    void setFocus(bool focus) { focus_ = focus; }

    // ---- the user's input; each returns false when the control does not take that input ----
    // A press at (ox, oy) inside the editable part (and, for a drag, its release there).
    bool click(int ox, int oy);
    // Typed text: a number (with unit for Float/Percent/Angle), "r g b", a name.
    bool type(const std::string& value, std::string& error);
    // An item by its text or its index.
    bool choose(const std::string& item, std::string& error);
    // A press at (x0, y0), steps moves to (x1, y1) and the release, offsets in the editable part.
    bool drag(int x0, int y0, int x1, int y1, int steps);
    // One move of a drag under way (the press was a click): the mouse at (ox, oy), the event.
    void dragStep(int ox, int oy);
    bool draggable() const;
    // Calls the event callback (the host does this after a user change).
    void fireEvent();

    // Slider geometry (track inside the editable part) for painting and hits.
    PanelRect sliderTrack() const;

private:
    int gap() const { return labelWidth_ > 0 ? PanelMetrics::kLabelGap : 0; }
    void layout();
    void setMouse(int ox, int oy);
    void setSliderFromX(int ox);
    int clampSlider(int value) const;

    Panel& panel_;
    ControlKind kind_;
    int index_;
    std::string label_;
    int descWidth_ = 0, descHeight_ = 0, rows_ = 0, min_ = 0, max_ = 0;
    std::vector<std::string> items_;
    int (*count_)(void*) = nullptr;
    const char* (*name_)(void*, int) = nullptr;
    void* descData_ = nullptr;

    int x_ = 0, y_ = 0, labelWidth_ = 0, hotW_ = 0, height_ = 0;
    int flags_ = 0;
    int intValue_ = 0;
    double floatValue_ = 0;
    std::string text_;
    int ivec_[3] = {0, 0, 0};
    int mouseX_ = 0, mouseY_ = 0;
    int scrollTop_ = 0;
    bool focus_ = false;
    void* userData_ = nullptr;
    HostControlEventFunc event_ = nullptr;
    HostControlDrawFunc drawCallback_ = nullptr;
};

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

class PanelSystem;

class Panel {
public:
    Panel(PanelSystem& system, const std::string& title, int serial);

    PanelSystem& system() const { return system_; }
    int serial() const { return serial_; }  // unique per panel in a system, never reused
    const std::string& title() const { return title_; }

    Control* addControl(const char* kind, const HostControlDesc* desc, const char* label);
    const std::vector<std::unique_ptr<Control>>& controls() const { return controls_; }
    // The control of index (creation order), the first with label, or the occurrence-th
    // (1-based) with label; null when none.
    Control* control(int index) const;
    Control* controlLabelled(const std::string& label, int occurrence = 1) const;
    // The topmost visible control whose editable part holds (x, y).
    Control* controlAt(int x, int y) const;

    void get(int tag, HostPanelValue& value) const;
    void set(int tag, const HostPanelValue& value);

    // Size of the panel's own area (given, or fitted to its controls) and with the button bar.
    int width() const;
    int contentHeight() const;
    int fullHeight() const;
    int x() const { return x_; }
    int y() const { return y_; }
    int openFlags() const { return openFlags_; }
    bool hasButtons() const { return isOpen_ ? !(openFlags_ & HOST_PANF_NOBUTT) : true; }
    bool hasCancel() const { return (openFlags_ & HOST_PANF_CANCEL) != 0; }
    // The OK (or Continue) and Cancel buttons in panel pixels; w 0 when absent.
    PanelRect okButton() const;
    PanelRect cancelButton() const;

    bool isOpen() const { return isOpen_; }
    int result() const { return result_; }

    // The panel's picture, painted again in full first when something changed: controls,
    // canvases through their draw callbacks, the panel's draw callback, the buttons.
    cairo_surface_t* picture();
    // Where the draw funcs draw: the current picture (painted first if out of date).
    cairo_surface_t* drawTarget();
    // Something changed; the next picture paints everything again.
    void invalidate();
    bool isDirty() const { return dirty_; }
    bool writePng(const std::string& path, std::string& error);

    // Panel callbacks.
    void callDrawCallback();
    void keyDown(int key);
    void keyUp(int key);
    void setMouse(int x, int y) { mouseX_ = x; mouseY_ = y; }

private:
    friend class PanelSystem;
    PanelSystem& system_;
    int serial_;
    std::string title_;
    std::vector<std::unique_ptr<Control>> controls_;
    int stackY_ = PanelMetrics::kMargin;
    int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    void* userData_ = nullptr;
    HostPanelDrawFunc drawCallback_ = nullptr;
    HostPanelHookFunc openCallback_ = nullptr, closeCallback_ = nullptr, activateCallback_ = nullptr;
    HostPanelKeyFunc keyCallback_ = nullptr, keyUpCallback_ = nullptr;
    int mouseX_ = 0, mouseY_ = 0;
    int result_ = -1;
    bool isOpen_ = false;
    int openFlags_ = 0;
    SurfacePtr surface_;
    bool dirty_ = true;
    bool painting_ = false;
};

// What a blocking open waits for: the script (headless) or the user (live window).
class PanelDriver {
public:
    virtual ~PanelDriver() = default;
    // Returns when the panel has closed or was destroyed (check with PanelSystem::alive).
    virtual void runModal(Panel& panel) = 0;
    // A panel was shown / has closed (live: its window comes and goes).
    virtual void shown(Panel&) {}
    virtual void hidden(Panel&) {}
    // A panel's picture changed.
    virtual void changed(Panel&) {}
};

// Every panel of the host, the open ones in the order they opened, and the driver.
class PanelSystem {
public:
    PanelSystem();
    ~PanelSystem();
    PanelSystem(const PanelSystem&) = delete;
    PanelSystem& operator=(const PanelSystem&) = delete;

    Panel* create(const std::string& title);
    void destroy(Panel* panel);
    // Opens the panel; see HostPanelFuncs::open.
    int open(Panel& panel, int flags);
    // Closes an open panel with result (1 OK, 0 Cancel). Runs the close callback and the
    // shot hook of an outermost panel before it goes.
    void close(Panel& panel, int result);
    // Whether the panel still exists (it may be destroyed from a callback).
    bool alive(const Panel* panel) const;
    bool alive(int serial) const;
    Panel* bySerial(int serial) const;
    // The most recently opened panel still open, or null.
    Panel* top() const;
    const std::vector<Panel*>& openPanels() const { return open_; }
    // Closes every open panel with OK, newest first.
    void closeAll(int result = 1);

    // The driver of blocking opens; without one a blocking open closes at once with OK.
    void setDriver(PanelDriver* driver) { driver_ = driver; }
    PanelDriver* driver() const { return driver_; }
    // Called with the outermost open panel just before it closes (e.g. to write a picture).
    void setBeforeOutermostCloses(std::function<void(Panel&)> hook) { beforeOutermostCloses_ = std::move(hook); }

    void changed(Panel& panel) {
        if (driver_) driver_->changed(panel);
    }
    // Off-screen pictures ("RasterServices"); they go with the system when a module leaks them.
    cairo_surface_t* createRaster(int w, int h);
    void destroyRaster(cairo_surface_t* raster);
    bool ownsRaster(const cairo_surface_t* raster) const;

    // The result a panel closed with, also after it was destroyed (-1 unknown).
    int resultOf(int serial) const;

private:
    std::vector<std::unique_ptr<Panel>> panels_;
    std::vector<Panel*> open_;
    PanelDriver* driver_ = nullptr;
    std::function<void(Panel&)> beforeOutermostCloses_;
    std::vector<std::pair<int, int>> results_;
    std::vector<SurfacePtr> rasters_;  // (serial, result) of closed panels
    int nextSerial_ = 1;
};

}  // namespace vhost
