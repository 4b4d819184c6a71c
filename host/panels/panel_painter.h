// Drawing of panels with cairo and pango: the host's colours, text measured and drawn in the
// panel font (Noto Sans CJK so Japanese labels show, DejaVu Sans behind it), every control kind,
// the OK / Cancel bar, and the primitives the draw funcs and rasters use.
#pragma once

#include <cairo.h>

#include <string>

namespace vhost {

class Panel;
class Control;

struct PanelColor {
    double r = 0, g = 0, b = 0;
};

// A HOST_COLOR_* value (or a palette index) as a colour.
PanelColor hostColor(int color);

enum class PanelFont { Normal, Small };

int panelTextWidth(const std::string& text, PanelFont font = PanelFont::Normal);
int panelTextHeight(const std::string& text, PanelFont font = PanelFont::Normal);
// Draws text with its top-left at (x, y).
void paintText(cairo_t* cr, const std::string& text, double x, double y, PanelColor color,
               PanelFont font = PanelFont::Normal);

// The whole panel into its surface: background, controls (canvases through their draw
// callbacks), the panel's draw callback, the buttons.
void paintPanel(Panel& panel);
// One control, its area cleared first; erased controls leave only the background.
void paintControl(cairo_t* cr, const Control& control);
void paintButtons(cairo_t* cr, const Panel& panel);
// A bevelled frame: raised (indent 0) or sunken.
void paintBorder(cairo_t* cr, bool sunken, double x, double y, double w, double h);
void fillBox(cairo_t* cr, PanelColor color, double x, double y, double w, double h);
void paintLine(cairo_t* cr, PanelColor color, double x1, double y1, double x2, double y2);
// Sets one pixel of an ARGB32 image surface directly (fast path for per-pixel drawing).
void setSurfacePixel(cairo_surface_t* surface, int x, int y, int r, int g, int b);

}  // namespace vhost
