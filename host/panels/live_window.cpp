// X11 windows for open panels, the event loop of blocking opens, and the live requesters.
#include "host/panels/live_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "host/services/requesters.h"

namespace vhost {

// Per-display state of the driver: the X connection, each shown panel's window keyed by panel
// serial, and the last size and position given to X for it, so paint only resizes or moves a
// window when the picture or the panel's coordinates differ. It also holds the optional script
// runner, the drag in progress and the digits typed into a number field. Drags are held as a
// serial and a control index rather than pointers, because any control event may destroy a panel.
struct LiveDriver::Impl {
    PanelSystem& system;
    Requesters* requesters;
    Display* display = nullptr;
    Atom deleteWindow = 0;
    std::map<int, Window> windows;  // panel serial -> its window
    // Last width and height told to X for each panel's window; paint compares these with the
    // picture's size.
    std::map<int, std::pair<int, int>> sizes;
    std::map<int, std::pair<int, int>> positions;  // where each window was put
    std::unique_ptr<PanelScriptRunner> runner;
    std::string scriptError;
    // A drag under way: the panel and control index pressed with the button held.
    int dragSerial = 0, dragControl = -1;
    std::string numberBuffer;  // digits typed into a focused number field
    std::set<int> exposed;     // panels whose windows need their picture again

    Impl(PanelSystem& s, Requesters* r) : system(s), requesters(r) {}

    // Linear search of the window map; null for a window this driver did not create, or whose
    // panel bySerial no longer finds.
    Panel* panelOf(Window window) const {
        for (const auto& [serial, kept] : windows)
            if (kept == window) return system.bySerial(serial);
        return nullptr;
    }

    // Copies the panel's current picture into its window. The window is resized first if the
    // picture's size changed, and moved if the panel's coordinates changed; negative coordinates
    // clamp to 0, so x -20 puts the window at 0.
    void paint(Panel& panel) {
        auto found = windows.find(panel.serial());
        if (found == windows.end()) return;
        cairo_surface_t* picture = panel.picture();
        const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
        if (sizes[panel.serial()] != std::make_pair(w, h)) {
            XResizeWindow(display, found->second, static_cast<unsigned>(w), static_cast<unsigned>(h));
            sizes[panel.serial()] = {w, h};
        }
        // A module may move its panel from the open callback, after the window appeared.
        const std::pair<int, int> position{std::max(0, panel.x()), std::max(0, panel.y())};
        if (positions[panel.serial()] != position) {
            XMoveWindow(display, found->second, position.first, position.second);
            positions[panel.serial()] = position;
        }
        // The picture's ARGB32 rows are what a 24-bit TrueColor visual takes as they are.
        cairo_surface_flush(picture);
        const int screen = DefaultScreen(display);
        // The XImage borrows cairo's rows directly, at 32 bits per pixel with cairo's own stride,
        // so no pixel copy is made.
        XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                     ZPixmap, 0, reinterpret_cast<char*>(cairo_image_surface_get_data(picture)),
                                     static_cast<unsigned>(w), static_cast<unsigned>(h), 32, cairo_image_surface_get_stride(picture));
        if (!image) return;
        XPutImage(display, found->second, DefaultGC(display, screen), image, 0, 0, 0, 0, static_cast<unsigned>(w),
                  static_cast<unsigned>(h));
        image->data = nullptr;  // the picture's rows stay the panel's
        XDestroyImage(image);
        XFlush(display);
    }

    // Paints the windows whose panel changed or was uncovered; the others stay as they are.
    void paintChanged() {
        for (Panel* panel : system.openPanels())
            if (panel->isDirty() || exposed.count(panel->serial())) paint(*panel);
        // Clearing after the loop means an uncovered or changed panel is painted once per turn,
        // however many Expose events or invalidations queued it.
        exposed.clear();
    }

    // Only a focused control that still accepts input counts, so a field greyed or hidden after
    // taking focus no longer swallows keys and they go to the panel's key callbacks.
    Control* focused(Panel& panel) const {
        for (const auto& control : panel.controls())
            if (control->hasFocus() && control->accepts()) return control.get();
        return nullptr;
    }

    // F1 to F12 map in order (F3 gives HOST_KEY_F1 + 2), and modifiers, Enter and Escape map by
    // name. Any other key that produced exactly one byte of text maps to that byte. Multi-byte
    // text and keys with no text give 0, which key() drops.
    static int hostKey(KeySym symbol, const char* text, int length) {
        if (symbol >= XK_F1 && symbol <= XK_F12) return HOST_KEY_F1 + static_cast<int>(symbol - XK_F1);
        switch (symbol) {
            case XK_Shift_L: case XK_Shift_R: return HOST_KEY_SHIFT;
            case XK_Control_L: case XK_Control_R: return HOST_KEY_CTRL;
            case XK_Alt_L: case XK_Alt_R: case XK_Meta_L: case XK_Meta_R: return HOST_KEY_ALT;
            case XK_Return: case XK_KP_Enter: return HOST_KEY_ENTER;
            case XK_Escape: return HOST_KEY_ESCAPE;
            default: break;
        }
        return length == 1 ? static_cast<unsigned char>(text[0]) : 0;
    }

    // The OK and Cancel buttons close the panel with 1 or 0 before any control is hit-tested.
    // Otherwise focus is taken from every control. If the control under the mouse accepts input,
    // pending digits are dropped, a draggable control becomes the drag target, and the click gets
    // coordinates relative to its hot area. Control::click hands focus back to a text or number
    // field.
    void press(Panel& panel, int x, int y) {
        panel.setMouse(x, y);
        if (panel.okButton().contains(x, y)) return system.close(panel, 1);
        if (panel.cancelButton().contains(x, y)) return system.close(panel, 0);
        Control* control = panel.controlAt(x, y);
        for (const auto& other : panel.controls()) other->setFocus(false);
        if (!control || !control->accepts()) return;
        numberBuffer.clear();
        if (control->draggable()) {
            dragSerial = panel.serial();
            dragControl = control->index();
        }
        control->click(x - control->hot().x, y - control->hot().y);
    }

    // The drag target is looked up again by serial and index, since an earlier event may have
    // destroyed the panel; a target that no longer accepts input is ignored.
    void move(int x, int y) {
        Panel* panel = system.bySerial(dragSerial);
        Control* control = panel ? panel->control(dragControl) : nullptr;
        if (!control || !control->accepts()) return;
        control->dragStep(x - control->hot().x, y - control->hot().y);
    }

    // A focused field takes keys first. Edit and File fields are retyped on every key, so each key
    // fires the control event. Number fields collect keys in numberBuffer and are typed only on
    // Enter: "1", "2", ".", "5", Enter sets 12.5 once. With no field focused, Escape cancels the
    // panel and other keys go to the panel's key callbacks.
    void key(Panel& panel, XKeyEvent& event, bool down) {
        char text[16] = {};
        KeySym symbol = 0;
        // One byte less than the zeroed buffer keeps the text terminated.
        const int length = XLookupString(&event, text, sizeof(text) - 1, &symbol, nullptr);
        const int code = hostKey(symbol, text, length);
        Control* field = focused(panel);
        if (down && field) {
            const bool textField = field->kind() == ControlKind::Edit || field->kind() == ControlKind::File;
            std::string value = textField ? field->text() : numberBuffer;
            std::string ignored;
            if (symbol == XK_BackSpace) {
                while (!value.empty() && (static_cast<unsigned char>(value.back()) & 0xC0) == 0x80) value.pop_back();
                if (!value.empty()) value.pop_back();
            } else if (symbol == XK_Return || symbol == XK_KP_Enter) {
                // Enter with an empty buffer types nothing, so the field keeps its value; a bad
                // number's error is discarded and the buffer is cleared either way.
                if (!textField && !value.empty()) field->type(value, ignored);
                numberBuffer.clear();
                return;
            } else if (length > 0 && static_cast<unsigned char>(text[0]) >= 0x20) {
                value += std::string(text, static_cast<size_t>(length));
            } else {
                return;
            }
            if (textField) field->type(value, ignored);
            else numberBuffer = value;
            return;
        }
        if (down && symbol == XK_Escape) return system.close(panel, 0);
        if (code == 0) return;
        if (down) panel.keyDown(code);
        else panel.keyUp(code);
    }

    // Expose only marks the panel for repainting, and only on the last event of a series (count
    // 0). Every other event is ignored unless its window belongs to the topmost open panel.
    void handle(XEvent& event) {
        Panel* panel = panelOf(event.xany.window);
        if (!panel) return;
        if (event.type == Expose) {
            if (event.xexpose.count == 0) exposed.insert(panel->serial());
            return;
        }
        // Only the top panel takes input: the ones below wait for it, as modal panels do.
        if (panel != system.top()) return;
        switch (event.type) {
            case ClientMessage:
                // The window manager's close button arrives as this message, registered in shown,
                // and cancels with 0.
                if (static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) system.close(*panel, 0);
                break;
            case ButtonPress:
                if (event.xbutton.button == Button1) press(*panel, event.xbutton.x, event.xbutton.y);
                break;
            case MotionNotify:
                // Motion is only selected while button 1 is held, and dragControl stays -1 unless
                // press started a drag.
                if (dragControl >= 0) move(event.xmotion.x, event.xmotion.y);
                break;
            case ButtonRelease:
                // Any button's release ends the drag.
                dragControl = -1;
                break;
            case KeyPress: key(*panel, event.xkey, true); break;
            case KeyRelease: key(*panel, event.xkey, false); break;
            default: break;
        }
    }
};

// The display is opened before the driver is installed anywhere, so a failure throws with nothing
// to undo. The fallbacks capture this, which is why the destructor removes them.
LiveDriver::LiveDriver(PanelSystem& system, Requesters* requesters) : impl_(std::make_unique<Impl>(system, requesters)) {
    impl_->display = XOpenDisplay(nullptr);
    if (!impl_->display) throw LiveDisplayError("cannot open the X display (is DISPLAY set?)");
    impl_->deleteWindow = XInternAtom(impl_->display, "WM_DELETE_WINDOW", False);
    system.setDriver(this);
    if (requesters)
        requesters->setFallback([this](HostFileRequest* request) { return requestFile(request); },
                                [this](HostColorPick* pick) { return pickColor(pick); });
}

// Undoes the constructor: it clears the fallbacks, resets the system's driver only while it is
// still this one, and destroys any remaining windows before the connection closes.
LiveDriver::~LiveDriver() {
    if (impl_->requesters) impl_->requesters->setFallback(nullptr, nullptr);
    if (impl_->system.driver() == this) impl_->system.setDriver(nullptr);
    for (const auto& [serial, window] : impl_->windows) XDestroyWindow(impl_->display, window);
    XCloseDisplay(impl_->display);
}

// Replaces any earlier runner; its lines are consumed one per turn in runModal.
void LiveDriver::setScript(PanelScript script) {
    impl_->runner = std::make_unique<PanelScriptRunner>(impl_->system, impl_->requesters, std::move(script), false);
}

const std::string& LiveDriver::scriptError() const {
    // A static empty string gives a stable reference when no script was set.
    static const std::string none;
    return impl_->runner ? impl_->runner->error() : none;
}

// Creates and maps a window at the panel's clamped position and at the size of its current
// picture. The title is set both as the plain name and as UTF-8 _NET_WM_NAME. The size and
// position recorded below are what paint compares against. Nothing is drawn here; the next Expose
// or invalidate queues the panel for painting.
void LiveDriver::shown(Panel& panel) {
    Display* display = impl_->display;
    const int screen = DefaultScreen(display);
    cairo_surface_t* picture = panel.picture();
    const int w = cairo_image_surface_get_width(picture), h = cairo_image_surface_get_height(picture);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), std::max(0, panel.x()),
                                              std::max(0, panel.y()), static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XStoreName(display, window, panel.title().c_str());
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), XInternAtom(display, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(panel.title().c_str()),
                    static_cast<int>(panel.title().size()));
    XSelectInput(display, window,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | Button1MotionMask | KeyPressMask | KeyReleaseMask |
                     StructureNotifyMask);
    // Registering WM_DELETE_WINDOW makes the close button send a ClientMessage, which handle turns
    // into a cancel.
    XSetWMProtocols(display, window, &impl_->deleteWindow, 1);
    XMapRaised(display, window);
    impl_->windows[panel.serial()] = window;
    impl_->sizes[panel.serial()] = {w, h};
    impl_->positions[panel.serial()] = {std::max(0, panel.x()), std::max(0, panel.y())};
    XFlush(display);
}

// Panels without a window are ignored. All three maps drop the serial, so a reopened panel starts
// fresh.
void LiveDriver::hidden(Panel& panel) {
    auto found = impl_->windows.find(panel.serial());
    if (found == impl_->windows.end()) return;
    XDestroyWindow(impl_->display, found->second);
    impl_->windows.erase(found);
    impl_->sizes.erase(panel.serial());
    impl_->positions.erase(panel.serial());
    XFlush(impl_->display);
}

void LiveDriver::changed(Panel& panel) { impl_->exposed.insert(panel.serial()); }  // painted once per loop turn

// Event loop of a blocking open. Each turn finds the panel again by serial and returns once it is
// closed or gone. It then paints what changed and runs one script line if any remain. Only when
// the script is exhausted does it block in XNextEvent. A failed script closes every open panel
// with 0 and returns.
void LiveDriver::runModal(Panel& panel) {
    const int serial = panel.serial();
    for (;;) {
        Panel* waiting = impl_->system.bySerial(serial);
        if (!waiting || !waiting->isOpen()) return;
        impl_->paintChanged();
        if (impl_->runner && impl_->runner->hasNext()) {
            impl_->runner->runNext();
            continue;
        }
        if (impl_->runner && impl_->runner->failed()) {
            impl_->system.closeAll(0);
            return;
        }
        XEvent event;
        XNextEvent(impl_->display, &event);
        impl_->handle(event);
    }
}

// ---- live requesters -------------------------------------------------------------------------

namespace {

// Copies text and its terminator into a buffer of room bytes. It fails when the buffer is missing
// or too small: 10 characters need room 11.
bool copyText(char* buffer, int room, const std::string& text) {
    if (!buffer || room <= 0 || text.size() >= static_cast<size_t>(room)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

// The colour picker's controls, reached from their event callbacks.
struct PickerState {
    Control* sliders[3] = {nullptr, nullptr, nullptr};
    Control* swatch = nullptr;
    HostColorPick* pick = nullptr;
};

// Gathers the three slider values into an integer vector, shows it on the swatch, and passes it to
// the caller's hot function scaled to 0..1 (128 gives about 0.502).
void pickerChanged(HostControlID, void* data) {
    auto* state = static_cast<PickerState*>(data);
    HostPanelValue rgb{};
    rgb.type = HOST_PV_IVEC;
    for (int i = 0; i < 3; ++i) rgb.ivec.val[i] = state->sliders[i]->intValue();
    state->swatch->set(HOST_CTL_VALUE, rgb);
    if (state->pick->hotFunc)
        state->pick->hotFunc(state->pick->data, rgb.ivec.val[0] / 255.0f, rgb.ivec.val[1] / 255.0f, rgb.ivec.val[2] / 255.0f);
}

}  // namespace

// The dialog is one Edit control, prefilled with path, a slash and the base name, given focus and
// opened blocking with Cancel. Its text is read through control 0 before the dialog is destroyed.
// Cancel or an empty entry gives 0. The entry splits at its last slash: "/tmp/a.txt" gives folder
// "/tmp" and base "a.txt". A result of -1 means a part did not fit bufLen.
int LiveDriver::requestFile(HostFileRequest* request) {
    PanelSystem& system = impl_->system;
    Panel* dialog = system.create(request->title ? request->title : "File");
    HostControlDesc desc{};
    desc.width = 72;
    Control* name = dialog->addControl("EditControl", &desc, "File");
    std::string start = request->path ? request->path : "";
    // The separator is added only to a non-empty path that does not already end in one.
    if (!start.empty() && start.back() != '/') start += '/';
    if (request->baseName) start += request->baseName;
    std::string ignored;
    name->type(start, ignored);
    HostPanelValue focus{};
    name->set(HOST_CTL_ACTIVATE, focus);
    const int serial = dialog->serial();
    const int accepted = system.open(*dialog, HOST_PANF_BLOCKING | HOST_PANF_CANCEL);
    // Callbacks during the open may have destroyed the dialog; the serial tells whether it still
    // stands.
    Panel* still = system.bySerial(serial);
    const std::string chosen = still ? still->control(0)->text() : "";
    if (still) system.destroy(still);
    if (accepted != 1 || chosen.empty()) return request->result = 0;
    const size_t slash = chosen.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : chosen.substr(0, slash);
    const std::string base = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
    if (!copyText(request->fullName, request->bufLen, chosen) || !copyText(request->path, request->bufLen, folder) ||
        !copyText(request->baseName, request->bufLen, base))
        return request->result = -1;
    return request->result = 1;
}

// Three 0..255 sliders are seeded from the request's 0..1 components, each wired to pickerChanged
// with a pointer to state on this stack frame, plus a swatch. The components are written back only
// when OK closed a panel that still exists.
int LiveDriver::pickColor(HostColorPick* pick) {
    PanelSystem& system = impl_->system;
    Panel* picker = system.create(pick->title ? pick->title : "Colour");
    PickerState state;
    state.pick = pick;
    const char* names[] = {"Red", "Green", "Blue"};
    const float start[] = {pick->red, pick->green, pick->blue};
    HostPanelValue data{};
    data.type = HOST_PV_PTR;
    data.ptr.ptr = &state;
    HostPanelValue event{};
    event.type = HOST_PV_PTR;
    // The callback travels as a pointer value; Control::set casts it back to an event function.
    event.ptr.ptr = reinterpret_cast<void*>(&pickerChanged);
    for (int i = 0; i < 3; ++i) {
        HostControlDesc desc{};
        desc.min = 0;
        desc.max = 255;
        desc.width = 160;
        state.sliders[i] = picker->addControl("HSlideControl", &desc, names[i]);
        HostPanelValue value{};
        value.type = HOST_PV_INT;
        // Clamped to 0..1 and then rounded, so 0.5 gives 128 and 1.2 gives 255.
        value.intv.value = static_cast<int>(std::clamp(start[i], 0.0f, 1.0f) * 255.0f + 0.5f);
        state.sliders[i]->set(HOST_CTL_VALUE, value);
        state.sliders[i]->set(HOST_CTL_USERDATA, data);
        state.sliders[i]->set(HOST_CTL_USEREVENT, event);
    }
    state.swatch = picker->addControl("MiniRGBControl", nullptr, "Colour");
    // Called once directly so the swatch shows the starting colour before any slider moves.
    pickerChanged(nullptr, &state);
    const int serial = picker->serial();
    const int accepted = system.open(*picker, HOST_PANF_BLOCKING | HOST_PANF_CANCEL);
    Panel* still = system.bySerial(serial);
    if (accepted == 1 && still) {
        pick->red = state.sliders[0]->intValue() / 255.0f;
        pick->green = state.sliders[1]->intValue() / 255.0f;
        pick->blue = state.sliders[2]->intValue() / 255.0f;
    }
    if (still) system.destroy(still);
    return pick->result = accepted == 1 ? 1 : 0;
}

}  // namespace vhost
