// cairo + pango drawing of panels and their controls.
#include "host/panels/panel_painter.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/panels/panel_model.h"

namespace vhost {
namespace {

// Used only to turn an Angle control's radian value into degrees in formatNumber.
constexpr double kPi = 3.14159265358979323846;

// The panel palette, as RGB components from 0 to 1. kLight and kDark are paired by paintBorder for
// the bevel, and kField is the pale fill behind editable values and list rows.
const PanelColor kBackground{0.66, 0.66, 0.68};
const PanelColor kFace{0.74, 0.74, 0.76};
const PanelColor kLight{0.90, 0.90, 0.92};
const PanelColor kDark{0.40, 0.40, 0.42};
const PanelColor kText{0.08, 0.08, 0.10};
const PanelColor kGhostText{0.48, 0.48, 0.50};
const PanelColor kField{0.95, 0.95, 0.93};
// kHighlight marks focus rings, selected list rows and the chosen Choice item; kAccent fills a
// BoolButton that is on and a MiniSlider's value bar.
const PanelColor kHighlight{0.36, 0.52, 0.80};
const PanelColor kAccent{0.86, 0.62, 0.22};

// The fonts' layouts, shared: panels are drawn on the interface thread only. They live as long
// as the process: tearing cairo's and fontconfig's caches down at exit aborts whenever a font
// is still referenced somewhere, and what they keep is the libraries' own (the leak checker is
// told so in leak_suppressions.cpp).
class FontResources {
    // fontconfig is set up here, on the interface thread, before pango's font map would set it up
    // on a thread of its own while this thread already asks for fonts.
    static FcBool setUpFontconfig() { return FcInit(); }

public:
    // Members initialise in declaration order, so fontconfigReady_ must stay declared before
    // scratch_ and context_: that order is what makes FcInit run before cairo creates anything.
    // The 1x1 scratch surface exists only so the layouts have a cairo context to measure against;
    // nothing is drawn on it.
    FontResources()
        : fontconfigReady_(setUpFontconfig()),
          scratch_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
          context_(cairo_create(scratch_)) {
        // Slot 0 holds the Normal font at 12 pixels and slot 1 the Small font at 10 pixels;
        // layout() relies on this indexing.
        for (int which = 0; which < 2; ++which) {
            layouts_[which] = pango_cairo_create_layout(context_);
            PangoFontDescription* description = pango_font_description_from_string("Noto Sans CJK JP,DejaVu Sans");
            // An absolute size is in device units, so the text is 12 or 10 pixels tall whatever
            // the resolution; PANGO_SCALE converts to pango's fixed-point units.
            pango_font_description_set_absolute_size(description, (which ? 10 : 12) * PANGO_SCALE);
            pango_layout_set_font_description(layouts_[which], description);
            pango_font_description_free(description);
        }
    }
    FontResources(const FontResources&) = delete;
    FontResources& operator=(const FontResources&) = delete;
    // Any font other than Small maps to slot 0.
    PangoLayout* layout(PanelFont font) const { return layouts_[font == PanelFont::Small ? 1 : 0]; }

private:
    FcBool fontconfigReady_;
    cairo_surface_t* scratch_;
    cairo_t* context_;
    PangoLayout* layouts_[2] = {nullptr, nullptr};
};

// The function-local static is built once, on the first measurement or drawing, and never deleted,
// in keeping with FontResources' lifetime; its initialisation is thread-safe under C++11, but the
// layouts it hands out are not.
PangoLayout* sharedLayout(PanelFont font) {
    static const FontResources* const resources = new FontResources();
    return resources->layout(font);
}

// Overwrites the shared layout's text on every call. Logical extents are used rather than ink
// extents, so the width includes glyph advances and the height is a full line height whatever the
// glyphs' shapes.
void logicalSize(const std::string& text, PanelFont font, int& width, int& height) {
    PangoLayout* layout = sharedLayout(font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    width = logical.width;
    height = logical.height;
}

void setColor(cairo_t* cr, PanelColor color) { cairo_set_source_rgb(cr, color.r, color.g, color.b); }

// Text vertically centred in a box of height h at (x, y).
void textIn(cairo_t* cr, const std::string& text, double x, double y, double h, PanelColor color,
            PanelFont font = PanelFont::Normal) {
    int w = 0, th = 0;
    logicalSize(text, font, w, th);
    // Flooring keeps the text on a whole pixel: h = 20 with a 15-pixel line gives an offset of
    // floor(2.5) = 2.
    paintText(cr, text, x, y + std::floor((h - th) / 2.0), color, font);
}

void textCentred(cairo_t* cr, const std::string& text, const PanelRect& box, PanelColor color) {
    const int w = panelTextWidth(text);
    // A box 80 wide with text 50 wide starts the text 15 pixels in; text wider than the box starts
    // at box.x and runs past the right edge rather than shifting left.
    textIn(cr, text, box.x + std::max(0, (box.w - w) / 2), box.y, box.h, color);
}

std::string formatNumber(const Control& control) {
    char text[64];
    switch (control.kind()) {
        // Percent shows one decimal and a literal percent sign (%% in the format), so 12.34
        // becomes "12.3 %".
        case ControlKind::Percent: std::snprintf(text, sizeof(text), "%.1f %%", control.floatValue()); break;
        // Angle values are held in radians and shown in degrees: 1.5708 × 180 / π prints as 90.0.
        case ControlKind::Angle: std::snprintf(text, sizeof(text), "%.1f\xC2\xB0", control.floatValue() * 180.0 / kPi); break;
        case ControlKind::NumInfo:
        case ControlKind::MiniSlider:
        case ControlKind::HSlide:
        // The slider kinds and NumInfo show the integer value with no decimals.
        case ControlKind::Slider: std::snprintf(text, sizeof(text), "%d", control.intValue()); break;
        // Every other kind, Float and FloatInfo among them, uses four significant digits: 0.123456
        // shows as "0.1235" and 12345.6 as "1.235e+04".
        default: std::snprintf(text, sizeof(text), "%.4g", control.floatValue()); break;
    }
    return text;
}

void field(cairo_t* cr, const PanelRect& box, const std::string& text, PanelColor textColor, bool focus) {
    // The field is inset one pixel top and bottom so fields in adjacent rows do not touch.
    fillBox(cr, kField, box.x, box.y + 1, box.w, box.h - 2);
    paintBorder(cr, true, box.x, box.y + 1, box.w, box.h - 2);
    if (focus) {
        setColor(cr, kHighlight);
        cairo_set_line_width(cr, 1);
        // The half-pixel offsets put the 1-pixel focus stroke on pixel centres, so it draws as a
        // crisp line just inside the sunken border.
        cairo_rectangle(cr, box.x + 1.5, box.y + 2.5, box.w - 3, box.h - 5);
        cairo_stroke(cr);
    }
    cairo_save(cr);
    // Clipping to the field's inner width cuts long text at the frame instead of letting it spill
    // into neighbouring controls; save and restore keep the clip from affecting later drawing.
    cairo_rectangle(cr, box.x + 2, box.y, box.w - 4, box.h);
    cairo_clip(cr);
    textIn(cr, text, box.x + 4, box.y, box.h, textColor);
    cairo_restore(cr);
}

void arrowDown(cairo_t* cr, double cx, double cy, PanelColor color) {
    setColor(cr, color);
    // A filled triangle 8 pixels wide and 5 tall, pointing down, around (cx, cy).
    cairo_move_to(cr, cx - 4, cy - 2);
    cairo_line_to(cr, cx + 4, cy - 2);
    cairo_line_to(cr, cx, cy + 3);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void paintList(cairo_t* cr, const Control& control, PanelColor textColor) {
    const PanelRect box = control.hot();
    const int count = control.itemCount();
    // A scrollbar appears only when there are more items than visible rows; the rows then give up
    // kScrollBar pixels of width to it.
    const bool scrolls = count > control.visibleRows();
    const int rowsWidth = box.w - (scrolls ? PanelMetrics::kScrollBar : 0);
    fillBox(cr, kFace, box.x, box.y, box.w, PanelMetrics::kListHeader);
    paintBorder(cr, false, box.x, box.y, box.w, PanelMetrics::kListHeader);
    textIn(cr, control.headerText(), box.x + 4, box.y, PanelMetrics::kListHeader, textColor);
    const int rowsTop = box.y + PanelMetrics::kListHeader;
    const int rowsHeight = box.h - PanelMetrics::kListHeader;
    fillBox(cr, kField, box.x, rowsTop, box.w, rowsHeight);
    cairo_save(cr);
    // Rows are clipped so the selection band and long item text stay out of the scrollbar.
    cairo_rectangle(cr, box.x, rowsTop, rowsWidth, rowsHeight);
    cairo_clip(cr);
    for (int visible = 0; visible < control.visibleRows(); ++visible) {
        // Rows are taken from scrollTop onward; the loop stops early when the items run out,
        // leaving the rest of the field empty.
        const int row = control.scrollTop() + visible;
        if (row >= count) break;
        const int y = rowsTop + visible * PanelMetrics::kListRow;
        // The selection is the control's intValue, so a selected row is highlighted only while it
        // is scrolled into view.
        const bool selected = row == control.intValue();
        if (selected) fillBox(cr, kHighlight, box.x, y, rowsWidth, PanelMetrics::kListRow);
        textIn(cr, control.itemText(row), box.x + 3, y, PanelMetrics::kListRow,
               selected ? PanelColor{1, 1, 1} : textColor, PanelFont::Small);
    }
    cairo_restore(cr);
    if (scrolls) {
        const int barX = box.x + box.w - PanelMetrics::kScrollBar;
        fillBox(cr, kBackground, barX, rowsTop, PanelMetrics::kScrollBar, rowsHeight);
        // The knob's length and position are the visible rows and the scroll offset as shares of
        // the item count: 20 items, 5 visible rows, scrollTop 10 and 100 pixels of rows give a
        // 25-pixel knob starting 50 pixels down. It is never shorter than 6 pixels.
        const double shown = static_cast<double>(control.visibleRows()) / count;
        const double start = static_cast<double>(control.scrollTop()) / count;
        const double knobH = std::max(6.0, shown * rowsHeight);
        fillBox(cr, kFace, barX + 1, rowsTop + start * rowsHeight, PanelMetrics::kScrollBar - 2, knobH);
        paintBorder(cr, false, barX + 1, rowsTop + start * rowsHeight, PanelMetrics::kScrollBar - 2, knobH);
    }
    // The sunken frame is drawn last so it lies over both the rows and the scrollbar.
    paintBorder(cr, true, box.x, rowsTop, box.w, rowsHeight);
}

void paintItemsRow(cairo_t* cr, const Control& control, PanelColor textColor, bool tabs) {
    const PanelRect box = control.hot();
    int x = box.x;
    for (int index = 0; index < control.itemCount(); ++index) {
        const std::string item = control.itemText(index);
        // Each cell is its text width plus 8 pixels on each side, and cells follow one another
        // with no gap, so the row may run wider than the hot box.
        const int w = panelTextWidth(item) + 16;
        const bool chosen = index == control.intValue();
        // As tabs, unchosen cells drop 2 pixels and lose 2 pixels of height so the chosen tab
        // stands taller; a Choice keeps every cell at full height.
        const PanelRect cell{x, box.y + (tabs && !chosen ? 2 : 0), w, box.h - (tabs && !chosen ? 2 : 0)};
        // A chosen tab is light and raised; a chosen Choice item is highlighted, sunken and
        // lettered in white.
        fillBox(cr, chosen ? (tabs ? kLight : kHighlight) : kFace, cell.x, cell.y, cell.w, cell.h);
        paintBorder(cr, !tabs && chosen, cell.x, cell.y, cell.w, cell.h);
        textCentred(cr, item, cell, chosen && !tabs ? PanelColor{1, 1, 1} : textColor);
        x += w;
    }
}

}  // namespace

// Named HOST_COLOR_* values are matched first; any other value goes to the ramp below.
PanelColor hostColor(int color) {
    switch (color) {
        case HOST_COLOR_BLACK: return {0, 0, 0};
        case HOST_COLOR_WHITE: return {1, 1, 1};
        case HOST_COLOR_BG: return kBackground;
        case HOST_COLOR_DIVIDER_DARK: return kDark;
        case HOST_COLOR_DIVIDER_LIGHT: return kLight;
        case HOST_COLOR_MARKER_DARK: return {0.45, 0.30, 0.10};
        case HOST_COLOR_MARKER: return kAccent;
        case HOST_COLOR_MARKER_LIGHT: return {0.98, 0.85, 0.55};
        case HOST_COLOR_HIGHLIGHT: return kHighlight;
        case HOST_COLOR_TEXT: return kText;
        default: break;
    }
    // Small numbers are a grey ramp, as the classic palettes had.
    if (color >= 0 && color < 16) {
        // Example: 5 gives 5 / 15 ≈ 0.33, a dark grey; 0 is black and 15 white. Values outside 0
        // to 15 fall through to black.
        const double level = color / 15.0;
        return {level, level, level};
    }
    return {0, 0, 0};
}

int panelTextWidth(const std::string& text, PanelFont font) {
    int w = 0, h = 0;
    logicalSize(text, font, w, h);
    return w;
}

int panelTextHeight(const std::string& text, PanelFont font) {
    int w = 0, h = 0;
    // Empty text is measured as "Ag" so it still reports a full line height.
    logicalSize(text.empty() ? "Ag" : text, font, w, h);
    return h;
}

void paintText(cairo_t* cr, const std::string& text, double x, double y, PanelColor color, PanelFont font) {
    if (text.empty()) return;
    // A fresh layout is made on the target context so pango draws with that context's settings,
    // taking only the font description from the shared layout; it is released after drawing.
    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_font_description(layout, pango_layout_get_font_description(sharedLayout(font)));
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    setColor(cr, color);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

void fillBox(cairo_t* cr, PanelColor color, double x, double y, double w, double h) {
    setColor(cr, color);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
}

void paintLine(cairo_t* cr, PanelColor color, double x1, double y1, double x2, double y2) {
    setColor(cr, color);
    cairo_set_line_width(cr, 1);
    // Coordinates are pixel indices; the 0.5 shift puts the 1-pixel stroke on pixel centres so it
    // fills exactly one row or column of pixels instead of blurring across two.
    cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
    cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
    cairo_stroke(cr);
}

void paintBorder(cairo_t* cr, bool sunken, double x, double y, double w, double h) {
    // Boxes narrower or shorter than 2 pixels get no frame.
    if (w < 2 || h < 2) return;
    // Raised frames are light on top and left and dark on bottom and right; sunken ones swap the
    // two. The far edge is x + w - 1, so a box at x 10 with w 20 is framed from column 10 to
    // column 29.
    const PanelColor topLeft = sunken ? kDark : kLight;
    const PanelColor bottomRight = sunken ? kLight : kDark;
    paintLine(cr, topLeft, x, y, x + w - 1, y);
    paintLine(cr, topLeft, x, y, x, y + h - 1);
    paintLine(cr, bottomRight, x, y + h - 1, x + w - 1, y + h - 1);
    paintLine(cr, bottomRight, x + w - 1, y, x + w - 1, y + h - 1);
}

void setSurfacePixel(cairo_surface_t* surface, int x, int y, int r, int g, int b) {
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    // Coordinates outside the surface are ignored.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    // Flushing before the write and marking the pixel dirty after it are what cairo requires
    // around direct access to image data; without them pending cairo drawing could land over the
    // pixel or cairo could keep a stale copy.
    cairo_surface_flush(surface);
    // The stride, not the width, gives the byte length of a row.
    unsigned char* row = cairo_image_surface_get_data(surface) + static_cast<size_t>(y) * cairo_image_surface_get_stride(surface);
    const auto clampByte = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    // Writes an opaque pixel as one native 32-bit word, alpha in the top byte, then red, green and
    // blue, each clamped to 0..255, which is the ARGB32 layout.
    reinterpret_cast<uint32_t*>(row)[x] = 0xFF000000u | clampByte(r) << 16 | clampByte(g) << 8 | clampByte(b);
    cairo_surface_mark_dirty_rectangle(surface, x, y, 1, 1);
}

void paintControl(cairo_t* cr, const Control& control) {
    if (!control.visible()) return;
    const PanelColor textColor = control.enabled() ? kText : kGhostText;
    const PanelRect all = control.whole();
    const PanelRect box = control.hot();
    // The label is drawn in the control's whole rectangle, left of the hot box, with its height
    // capped at one row so a tall control keeps its label beside its first line.
    if (control.labelWidth() > 0) textIn(cr, control.label(), all.x, all.y, std::min(all.h, PanelMetrics::kRowHeight), textColor);
    switch (control.kind()) {
        case ControlKind::Button:
            fillBox(cr, kFace, box.x, box.y, box.w, box.h);
            paintBorder(cr, false, box.x, box.y, box.w, box.h);
            textCentred(cr, control.label(), box, textColor);
            break;
        case ControlKind::BoolButton: {
            const bool on = control.intValue() != 0;
            fillBox(cr, on ? kAccent : kFace, box.x, box.y, box.w, box.h);
            paintBorder(cr, on, box.x, box.y, box.w, box.h);
            textCentred(cr, control.label(), box, textColor);
            break;
        }
        case ControlKind::Bool: {
            fillBox(cr, kFace, box.x, box.y, box.w, box.h);
            paintBorder(cr, false, box.x, box.y, box.w, box.h);
            // The check square is centred vertically, 4 pixels in from the left, with the label
            // drawn after it.
            const double cy = box.y + (box.h - PanelMetrics::kCheck) / 2.0;
            fillBox(cr, kField, box.x + 4, cy, PanelMetrics::kCheck, PanelMetrics::kCheck);
            paintBorder(cr, true, box.x + 4, cy, PanelMetrics::kCheck, PanelMetrics::kCheck);
            if (control.intValue()) {
                setColor(cr, control.enabled() ? kText : kGhostText);
                cairo_set_line_width(cr, 2);
                // The tick is two strokes 2 pixels wide, drawn only when the value is non-zero.
                cairo_move_to(cr, box.x + 6, cy + 6);
                cairo_line_to(cr, box.x + 9, cy + 10);
                cairo_line_to(cr, box.x + 14, cy + 2);
                cairo_stroke(cr);
            }
            textIn(cr, control.label(), box.x + PanelMetrics::kCheck + 10, box.y, box.h, textColor);
            break;
        }
        case ControlKind::Popup:
        case ControlKind::CustomPopup: {
            fillBox(cr, kFace, box.x, box.y, box.w, box.h);
            paintBorder(cr, false, box.x, box.y, box.w, box.h);
            cairo_save(cr);
            // The text clip stops 20 pixels short of the right edge, leaving room for the arrow
            // centred 10 pixels in from it.
            cairo_rectangle(cr, box.x + 2, box.y, box.w - 20, box.h);
            cairo_clip(cr);
            textIn(cr, control.itemText(control.intValue()), box.x + 5, box.y, box.h, textColor);
            cairo_restore(cr);
            arrowDown(cr, box.x + box.w - 10, box.y + box.h / 2.0, textColor);
            break;
        }
        case ControlKind::TabChoice: paintItemsRow(cr, control, textColor, true); break;
        case ControlKind::Choice: paintItemsRow(cr, control, textColor, false); break;
        case ControlKind::MiniSlider: {
            field(cr, box, formatNumber(control), textColor, false);
            const PanelRect track = control.sliderTrack();
            // span is at least 1 so a slider whose maximum equals its minimum still divides
            // safely.
            const int span = std::max(1, control.sliderMax() - control.sliderMin());
            const double fraction = static_cast<double>(control.intValue() - control.sliderMin()) / span;
            // The value shows as a 2-pixel accent bar along the track, as long as the value's
            // share of the range.
            fillBox(cr, kAccent, track.x + 1, track.y, (track.w - 2) * fraction, 2);
            break;
        }
        case ControlKind::HSlide:
        case ControlKind::Slider: {
            // The number takes a fixed 40-pixel field at the left; the track position comes from
            // the control.
            field(cr, {box.x, box.y, 40, box.h}, formatNumber(control), textColor, false);
            const PanelRect track = control.sliderTrack();
            fillBox(cr, kDark, track.x, track.y + track.h / 2.0 - 2, track.w, 4);
            const int span = std::max(1, control.sliderMax() - control.sliderMin());
            const double fraction = static_cast<double>(control.intValue() - control.sliderMin()) / span;
            // The knob is 8 pixels wide and travels track.w - 8: with min 0, max 100, value 25 and
            // a 108-pixel track it starts 25 pixels in, and at the maximum its right edge meets
            // the track's end.
            const double knobX = track.x + fraction * (track.w - 8);
            fillBox(cr, control.enabled() ? kFace : kBackground, knobX, track.y + 2, 8, track.h - 4);
            paintBorder(cr, false, knobX, track.y + 2, 8, track.h - 4);
            break;
        }
        case ControlKind::Float:
        case ControlKind::Percent:
        case ControlKind::Angle:
            // Only the editable kinds pass focus on to draw a ring; the info kinds below sit on
            // the plain background.
            field(cr, box, formatNumber(control), textColor, control.hasFocus());
            break;
        case ControlKind::FloatInfo:
        case ControlKind::NumInfo:
            fillBox(cr, kBackground, box.x, box.y + 1, box.w, box.h - 2);
            paintBorder(cr, true, box.x, box.y + 1, box.w, box.h - 2);
            textIn(cr, formatNumber(control), box.x + 4, box.y, box.h, textColor);
            break;
        case ControlKind::Edit:
            field(cr, box, control.text(), textColor, control.hasFocus());
            break;
        case ControlKind::File: {
            const PanelRect text{box.x, box.y, box.w - PanelMetrics::kFileButton, box.h};
            field(cr, text, control.text(), textColor, control.hasFocus());
            const PanelRect button{box.x + box.w - PanelMetrics::kFileButton, box.y, PanelMetrics::kFileButton, box.h};
            fillBox(cr, kFace, button.x, button.y, button.w, button.h);
            paintBorder(cr, false, button.x, button.y, button.w, button.h);
            textCentred(cr, "\xE2\x80\xA6", button, textColor);  // ellipsis: opens the requester
            break;
        }
        case ControlKind::ListBox: paintList(cr, control, textColor); break;
        case ControlKind::MiniRGB: {
            // ivec supplies three integers read as red, green and blue from 0 to 255: a swatch in
            // that colour, then a field for each number.
            const int* rgb = control.ivec();
            cairo_set_source_rgb(cr, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
            cairo_rectangle(cr, box.x, box.y + 1, PanelMetrics::kSwatch, box.h - 2);
            cairo_fill(cr);
            paintBorder(cr, true, box.x, box.y + 1, PanelMetrics::kSwatch, box.h - 2);
            for (int i = 0; i < 3; ++i) {
                const PanelRect number{box.x + PanelMetrics::kSwatch + 4 + i * PanelMetrics::kRgbField, box.y,
                                       PanelMetrics::kRgbField - 2, box.h};
                field(cr, number, std::to_string(rgb[i]), textColor, false);
            }
            break;
        }
        case ControlKind::Canvas:
            // Canvases are only filled black here; paintPanel then runs their draw callback over
            // it.
            fillBox(cr, {0, 0, 0}, box.x, box.y, box.w, box.h);
            break;
        case ControlKind::Area:
        case ControlKind::DragArea:
            // The frame sits one pixel outside the hot box so it does not cover what is drawn
            // inside.
            paintBorder(cr, true, box.x - 1, box.y - 1, box.w + 2, box.h + 2);
            break;
        case ControlKind::Text: {
            // A single line is centred in the whole box; several lines are stacked 16 pixels
            // apart, starting 2 pixels below the top.
            const int lines = control.itemCount();
            for (int line = 0; line < lines; ++line)
                textIn(cr, control.itemText(line), box.x, box.y + (lines == 1 ? 0 : 2 + line * 16), lines == 1 ? box.h : 16, textColor);
            break;
        }
    }
}

void paintButtons(cairo_t* cr, const Panel& panel) {
    // Panels opened with HOST_PANF_NOBUTT get no button bar.
    if (panel.openFlags() & HOST_PANF_NOBUTT) return;
    const int top = panel.contentHeight();
    // A dark line above a light one gives an etched divider at the bottom of the content area.
    paintLine(cr, kDark, 0, top, panel.width() - 1, top);
    paintLine(cr, kLight, 0, top + 1, panel.width() - 1, top + 1);
    const PanelRect ok = panel.okButton();
    fillBox(cr, kFace, ok.x, ok.y, ok.w, ok.h);
    paintBorder(cr, false, ok.x, ok.y, ok.w, ok.h);
    // With a Cancel button beside it the first button reads OK; alone it reads Continue.
    textCentred(cr, panel.hasCancel() ? "OK" : "Continue", ok, kText);
    if (panel.hasCancel()) {
        const PanelRect cancel = panel.cancelButton();
        fillBox(cr, kFace, cancel.x, cancel.y, cancel.w, cancel.h);
        paintBorder(cr, false, cancel.x, cancel.y, cancel.w, cancel.h);
        textCentred(cr, "Cancel", cancel, kText);
    }
}

void paintPanel(Panel& panel) {
    cairo_surface_t* surface = panel.drawTarget();
    cairo_t* cr = cairo_create(surface);
    // The whole surface is cleared to the background first, so each call repaints everything.
    fillBox(cr, kBackground, 0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    // Canvases draw through the module's callbacks, which draw into this same picture.
    for (const auto& control : panel.controls()) {
        paintControl(cr, *control);
        // Flushing after each control commits cairo's pending drawing before the callback may draw
        // into the same pixels directly.
        cairo_surface_flush(surface);
        // The control's own address is passed as its HostControlID, and disabled controls are
        // drawn in ghost mode.
        if (control->visible() && control->drawCallback())
            control->drawCallback()(reinterpret_cast<HostControlID>(control.get()), control->userData(),
                                    control->enabled() ? HOST_DR_RENDER : HOST_DR_GHOST);
    }
    // The panel's own callback runs after every control and before the buttons, so the button bar
    // is drawn over anything it paints there.
    panel.callDrawCallback();
    paintButtons(cr, panel);
    cairo_destroy(cr);
    // A final flush after the context is destroyed leaves the surface complete for whoever reads
    // it next.
    cairo_surface_flush(surface);
}

}  // namespace vhost
