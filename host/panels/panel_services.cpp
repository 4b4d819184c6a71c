// Plain C functions over the bound PanelSystem; none lets an exception out to the module.
#include "host/panels/panel_services.h"

#include <algorithm>
#include <cmath>

#include "host/callback_guard.h"
#include "host/panels/dyna_convert.h"
#include "host/panels/panel_model.h"
#include "host/panels/panel_painter.h"
#include "host/service_registry.h"
#include "host/services/service_binding.h"
#include "hostapi/services.h"

namespace vhost {
namespace {

// Casts the opaque ID back to a Panel and hands it out only while the bound PanelSystem still
// reports it alive. A stale ID, a foreign ID or no bound system gives null, and every caller then
// does nothing.
Panel* panelOf(HostPanelID id) {
    PanelSystem* system = bound<PanelSystem>();
    Panel* panel = reinterpret_cast<Panel*>(id);
    return system && system->alive(panel) ? panel : nullptr;
}

// Only the cast: unlike panelOf and rasterOf, there is no lookup in the system, so callers can
// reject nothing but null.
Control* controlOf(HostControlID id) { return reinterpret_cast<Control*>(id); }

// A raster ID is accepted only when the bound system owns that cairo surface; otherwise null, and
// the raster calls become no-ops.
cairo_surface_t* rasterOf(HostRasterID id) {
    PanelSystem* system = bound<PanelSystem>();
    cairo_surface_t* raster = reinterpret_cast<cairo_surface_t*>(id);
    return system && system->ownsRaster(raster) ? raster : nullptr;
}

// Runs body with a cairo context on the panel's current picture.
template <class Body>
void drawOnPanel(HostPanelID id, Body&& body) {
    // Each call gets its own cairo context. The context is destroyed and the surface flushed
    // before changed() runs, so all drawing has reached the surface by the time the system hears
    // the panel picture changed.
    guardedVoid([&] {
        Panel* panel = panelOf(id);
        if (!panel) return;
        // The panel decides which surface is current, so drawing follows whatever picture it is
        // showing or building.
        cairo_surface_t* surface = panel->drawTarget();
        cairo_t* cr = cairo_create(surface);
        body(cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        panel->system().changed(*panel);
    });
}

// The same steps as drawOnPanel, except that changed() is never called: a raster is not shown
// until rasterBlit copies it into a panel, and that path notifies.
template <class Body>
void drawOnRaster(HostRasterID id, Body&& body) {
    guardedVoid([&] {
        cairo_surface_t* raster = rasterOf(id);
        if (!raster) return;
        cairo_t* cr = cairo_create(raster);
        body(cr);
        cairo_destroy(cr);
        cairo_surface_flush(raster);
    });
}

// ---- panels --------------------------------------------------------------------------------

HostPanelID create(const char* title) {
    // A null title becomes an empty one. The returned ID is the Panel pointer itself, or null when
    // no PanelSystem is bound.
    return guarded<HostPanelID>(nullptr, [title] {
        PanelSystem* system = bound<PanelSystem>();
        return system ? reinterpret_cast<HostPanelID>(system->create(title ? title : "")) : nullptr;
    });
}

void destroy(HostPanelID id) {
    guardedVoid([id] {
        if (Panel* panel = panelOf(id)) panel->system().destroy(panel);
    });
}

int open(HostPanelID id, int flags) {
    // An unknown or dead panel answers 0; otherwise the flags go to the system and its result is
    // returned unchanged.
    return guarded(0, [id, flags] {
        Panel* panel = panelOf(id);
        return panel ? panel->system().open(*panel, flags) : 0;
    });
}

void close(HostPanelID id) {
    guardedVoid([id] {
        if (Panel* panel = panelOf(id)) panel->system().close(*panel, 1);
    });
}

// The second argument is ignored; the call only invalidates the panel.
void draw(HostPanelID id, int) {
    guardedVoid([id] {
        if (Panel* panel = panelOf(id)) panel->invalidate();
    });
}

// A null value pointer is skipped, so nothing is read or written.
void panGet(HostPanelID id, int tag, HostPanelValue* value) {
    guardedVoid([=] {
        Panel* panel = panelOf(id);
        if (panel && value) panel->get(tag, *value);
    });
}

void panSet(HostPanelID id, int tag, const HostPanelValue* value) {
    guardedVoid([=] {
        Panel* panel = panelOf(id);
        if (panel && value) panel->set(tag, *value);
    });
}

// The control pointer doubles as its ID, and null comes back for a dead panel.
HostControlID addControl(HostPanelID id, const char* kind, const HostControlDesc* desc, const char* label) {
    return guarded<HostControlID>(nullptr, [=] {
        Panel* panel = panelOf(id);
        return panel ? reinterpret_cast<HostControlID>(panel->addControl(kind, desc, label)) : nullptr;
    });
}

void ctlDraw(HostControlID id, int mode) {
    guardedVoid([=] {
        if (Control* control = controlOf(id)) control->drawMode(mode);
    });
}

void ctlGet(HostControlID id, int tag, HostPanelValue* value) {
    guardedVoid([=] {
        Control* control = controlOf(id);
        if (control && value) control->get(tag, *value);
    });
}

void ctlSet(HostControlID id, int tag, const HostPanelValue* value) {
    guardedVoid([=] {
        Control* control = controlOf(id);
        if (control && value) control->set(tag, *value);
    });
}

// Not guarded: any non-null control ID is read directly, and the owning panel's address is
// returned without an alive() check.
HostPanelID ctlPanel(HostControlID id) {
    Control* control = controlOf(id);
    return control ? reinterpret_cast<HostPanelID>(&control->panel()) : nullptr;
}

// Fixed constants from PanelMetrics; a null output pointer is simply skipped.
void displayMetrics(int* width, int* height) {
    if (width) *width = PanelMetrics::kDisplayWidth;
    if (height) *height = PanelMetrics::kDisplayHeight;
}

// ---- drawing into a panel --------------------------------------------------------------------

void panelPixel(HostPanelID id, int color, int x, int y) {
    guardedVoid([=] {
        Panel* panel = panelOf(id);
        if (!panel) return;
        // PanelColor holds fractions (the RGB box calls build one from r/255.0), so each channel
        // is scaled to 0..255 and rounded half up: 0.5 gives 127.5 + 0.5 = 128.
        const PanelColor c = hostColor(color);
        setSurfacePixel(panel->drawTarget(), x, y, static_cast<int>(c.r * 255 + 0.5), static_cast<int>(c.g * 255 + 0.5),
                        static_cast<int>(c.b * 255 + 0.5));
        // Pixels are written without cairo, so this call does drawOnPanel's notification by hand.
        panel->system().changed(*panel);
    });
}

void panelRGBPixel(HostPanelID id, int r, int g, int b, int x, int y) {
    guardedVoid([=] {
        Panel* panel = panelOf(id);
        if (!panel) return;
        setSurfacePixel(panel->drawTarget(), x, y, r, g, b);
        panel->system().changed(*panel);
    });
}

void panelLine(HostPanelID id, int color, int x1, int y1, int x2, int y2) {
    drawOnPanel(id, [=](cairo_t* cr) { paintLine(cr, hostColor(color), x1, y1, x2, y2); });
}

void panelBox(HostPanelID id, int color, int x, int y, int w, int h) {
    drawOnPanel(id, [=](cairo_t* cr) { fillBox(cr, hostColor(color), x, y, w, h); });
}

void panelRGBBox(HostPanelID id, int r, int g, int b, int x, int y, int w, int h) {
    // Byte channels become fractions: 255 gives 1.0 and 128 gives about 0.502.
    drawOnPanel(id, [=](cairo_t* cr) { fillBox(cr, {r / 255.0, g / 255.0, b / 255.0}, x, y, w, h); });
}

void panelBorder(HostPanelID id, int indent, int x, int y, int w, int h) {
    // Any nonzero indent selects the indented border.
    drawOnPanel(id, [=](cairo_t* cr) { paintBorder(cr, indent != 0, x, y, w, h); });
}

int textWidth(HostPanelID, const char* text) {
    // The panel argument is unused. Null text measures 0 wide, while textHeight measures null as
    // an empty string.
    return guarded(0, [text] { return text ? panelTextWidth(text) : 0; });
}

int textHeight(HostPanelID, const char* text) {
    return guarded(0, [text] { return panelTextHeight(text ? text : ""); });
}

void drawText(HostPanelID id, const char* text, int color, int x, int y) {
    // Checked before drawOnPanel, so null text neither draws nor marks the panel changed.
    if (!text) return;
    drawOnPanel(id, [=](cairo_t* cr) { paintText(cr, text, x, y, hostColor(color)); });
}

// ---- rasters ---------------------------------------------------------------------------------

HostRasterID rasterCreate(int w, int h, int) {
    // The third argument is ignored; only the size reaches the system.
    return guarded<HostRasterID>(nullptr, [w, h] {
        PanelSystem* system = bound<PanelSystem>();
        return system ? reinterpret_cast<HostRasterID>(system->createRaster(w, h)) : nullptr;
    });
}

void rasterDestroy(HostRasterID id) {
    guardedVoid([id] {
        PanelSystem* system = bound<PanelSystem>();
        // The raw pointer goes to the system without rasterOf, leaving the system to deal with IDs
        // it does not own.
        if (system) system->destroyRaster(reinterpret_cast<cairo_surface_t*>(id));
    });
}

void rasterPixel(HostRasterID id, int color, int x, int y) {
    guardedVoid([=] {
        cairo_surface_t* raster = rasterOf(id);
        if (!raster) return;
        const PanelColor c = hostColor(color);
        setSurfacePixel(raster, x, y, static_cast<int>(c.r * 255 + 0.5), static_cast<int>(c.g * 255 + 0.5),
                        static_cast<int>(c.b * 255 + 0.5));
    });
}

void rasterRGBPixel(HostRasterID id, int r, int g, int b, int x, int y) {
    guardedVoid([=] {
        if (cairo_surface_t* raster = rasterOf(id)) setSurfacePixel(raster, x, y, r, g, b);
    });
}

void rasterLine(HostRasterID id, int color, int x1, int y1, int x2, int y2) {
    drawOnRaster(id, [=](cairo_t* cr) { paintLine(cr, hostColor(color), x1, y1, x2, y2); });
}

void rasterBox(HostRasterID id, int color, int x, int y, int w, int h) {
    drawOnRaster(id, [=](cairo_t* cr) { fillBox(cr, hostColor(color), x, y, w, h); });
}

void rasterRGBBox(HostRasterID id, int r, int g, int b, int x, int y, int w, int h) {
    drawOnRaster(id, [=](cairo_t* cr) { fillBox(cr, {r / 255.0, g / 255.0, b / 255.0}, x, y, w, h); });
}

void rasterErase(HostRasterID id, int x, int y, int w, int h) {
    // Erasing paints the rectangle opaque black rather than clearing it to transparency.
    drawOnRaster(id, [=](cairo_t* cr) { fillBox(cr, {0, 0, 0}, x, y, w, h); });
}

// An unknown raster, or an empty or negative size, returns before the panel is touched.
// drawOnPanel then checks the panel ID on its own.
void rasterBlit(HostRasterID id, int srcX, int srcY, HostPanelID panelId, int dstX, int dstY, int w, int h) {
    guardedVoid([=] {
        cairo_surface_t* raster = rasterOf(id);
        if (!raster || w <= 0 || h <= 0) return;
        drawOnPanel(panelId, [=](cairo_t* cr) {
            // The raster's origin is placed at (dstX − srcX, dstY − srcY), so its point (srcX,
            // srcY) lands at (dstX, dstY). For example, srcX 10 and dstX 50 put the origin at 40,
            // and raster column 10 falls on panel column 50. The rectangle limits the copy to w ×
            // h.
            cairo_set_source_surface(cr, raster, dstX - srcX, dstY - srcY);
            cairo_rectangle(cr, dstX, dstY, w, h);
            cairo_fill(cr);
        });
    });
}

// Aggregate initialisation is positional, so this order must follow the field order of
// HostPanelDrawFuncs exactly.
const HostPanelDrawFuncs kDrawFuncs = {panelPixel, panelRGBPixel, panelLine, panelBox, panelRGBBox,
                                       panelBorder, textWidth, textHeight, drawText};

// The last field points at kDrawFuncs, so a module holding the panel table also reaches the draw
// calls.
const HostPanelFuncs kPanelFuncs = {create, destroy, open, close, draw, panGet, panSet, addControl,
                                    ctlDraw, ctlGet, ctlSet, ctlPanel, displayMetrics, &kDrawFuncs};

const HostRasterFuncs kRasterFuncs = {rasterCreate, rasterDestroy, rasterPixel, rasterRGBPixel, rasterLine,
                                      rasterBox, rasterRGBBox, rasterErase, rasterBlit};

}  // namespace

// These return references to static tables that live for the whole program, so handing out their
// addresses is fine.
const HostPanelFuncs& panelFuncsTable() { return kPanelFuncs; }
const HostPanelDrawFuncs& panelDrawFuncsTable() { return kDrawFuncs; }
const HostRasterFuncs& rasterFuncsTable() { return kRasterFuncs; }

// The registry receives pointers to static tables; nothing is copied or needs freeing.
void offerPanelServices(ServiceRegistry& registry) {
    registry.add(HOST_PANELFUNCS_NAME, &panelFuncsTable());
    registry.add(HOST_RASTERFUNCS_NAME, &rasterFuncsTable());
    registry.add(HOST_DYNACONVERT_NAME, &dynaConvertTable());
}

}  // namespace vhost
