// The stroke FX panel: the three input pages (image texture, keyed gradient, random), values
// typed with units through the host's conversion service, and the vertical key editor drawn
// into a raster and copied onto the panel.
#include "panels/pan_flo.h"

#include <math.h>
#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include "lang/lang.h"
#include "module/common.h"
#include "module/global.h"
#include "panels/cl_edge.h"
#include "panels/redraw.h"
#include "panels/stdctrl.h"
#include "zazodezive/pan_flo_eval.h"
#include "zazodezive/pen_tex.h"
#include "zazodezive/toon.h"

// Panel captions for each pen value, indexed by TT_FX_*; SetFloPanel uses this table when penValue
// is 0 or more.
const char *const capTbl[TT_FX_COUNT] = {"PenSize", "Softness", "Opacity",
                                         "Stretch", "Angle",    "Space"};

// Settings for gradients not tied to a pen value, passed as props to SetFloPanel with penValue
// below 0: caption, default input range, units and value-to-grey scale.
const FloGradientProps distGrdProp = {"Distance", 0.0f, 100.0f, FLO_UNIT_METER, FLO_UNIT_PERCENT,
                                      0.01f};
const FloGradientProps normalGrdProp = {"Normal Edge", 0.0f, 180.0f, FLO_UNIT_ANGLE,
                                        FLO_UNIT_PERCENT, 0.01f};
const FloGradientProps depthGrdProp = {"Depth Border", 0.0f, 1.0f, FLO_UNIT_METER,
                                       FLO_UNIT_PERCENT, 0.01f};
const FloGradientProps bufferGrdProp = {"Buffer Border", 0.0f, 1.0f, FLO_UNIT_PLAIN,
                                        FLO_UNIT_PERCENT, 0.01f};

// Null-terminated so it can serve directly as popup items; an index below FLO_SOURCE_COUNT is a
// source value.
const char *const floSourceNames[FLO_SOURCE_COUNT + 1] = {
    "Alpha", "Luminous", "Diffuse", "Specular", "Reflective", "Transparency", "Shading",
    "Diffuse Shade", "Specular Shade", "Shadow", "Incidence Angle", "Depth", "SpecialBuffer",
    "Raw R", "Raw G", "Raw B", "Raw Value", "Rendering R", "Rendering G", "Rendering B",
    "Rendering Value", "VavEvorova Buffer", "Normal X", "Normal X(absolute)", "Normal Y",
    "Normal Y(absolute)", "Normal Z", "Normal XY Angle", "Screen X", "Screen Y", "Screen XY",
    "Light Incidence", "Camera and Light Angle", nullptr};

void flo_sourceRange(int source, float *min, float *max)
{
    // Default input range of a source: 0..1 for most, -1..1 for the two signed normal components,
    // 0..180 for the two angle sources. Either output pointer may be null.
    float lo = 0.0f, hi = 1.0f;
    if (source == FLO_SRC_NORMAL_X || source == FLO_SRC_NORMAL_Y)
        lo = -1.0f;
    else if (source == FLO_SRC_LIGHT_INCIDENCE || source == FLO_SRC_CAMERA_LIGHT)
        hi = 180.0f;
    if (min)
        *min = lo;
    if (max)
        *max = hi;
}

int flo_sourceUnit(int source)
{
    // Unit in which a source's range is shown and typed; the two angle sources match their 0..180
    // range.
    if (source == FLO_SRC_LIGHT_INCIDENCE || source == FLO_SRC_CAMERA_LIGHT)
        return FLO_UNIT_ANGLE;
    return source == FLO_SRC_DEPTH ? FLO_UNIT_METER : FLO_UNIT_PLAIN;
}

void toString(char *text, int size, double value, int unit)
{
    // Four decimals with a unit suffix, e.g. 12.5 in pixels gives "12.5000 px"; an unknown unit
    // gets no suffix. snprintf truncates to size.
    if (!text || size <= 0)
        return;
    switch (unit) {
    case FLO_UNIT_PIXEL: snprintf(text, size, "%3.4f px", value); break;
    case FLO_UNIT_PERCENT: snprintf(text, size, "%3.4f %%", value); break;
    case FLO_UNIT_METER: snprintf(text, size, "%3.4f m", value); break;
    case FLO_UNIT_ANGLE: snprintf(text, size, "%3.4f\xC2\xB0", value); break;
    default: snprintf(text, size, "%3.4f", value); break;
    }
}

// ---- key editor --------------------------------------------------------------------------

int flo_rowOfPos(const TTFloParam *gradient, float pos)
{
    // Row of the key editor for a position: with range 0..1, pos 0.5 lands at FLO_EDITOR_H / 2. An
    // empty range puts every key on row 0.
    const float span = gradient->floMax - gradient->floMin;
    if (span == 0.0f)
        return 0;
    // Far outside the range a key still has a row, just never a visible one.
    const double row = (static_cast<double>(pos) - gradient->floMin) / span * FLO_EDITOR_H;
    // Clamped before the int cast so an extreme position cannot overflow it; NaN fails the test
    // and lands at the low end.
    if (!(row > -1e6))
        return -1000000;
    return row < 1e6 ? static_cast<int>(row) : 1000000;
}

float flo_posOfRow(const TTFloParam *gradient, int y)
{
    // Inverse of flo_rowOfPos: row 0 is floMin and row FLO_EDITOR_H is floMax.
    return gradient->floMin +
           (gradient->floMax - gradient->floMin) * static_cast<float>(y) / FLO_EDITOR_H;
}

int flo_greyOf(float value, float scale)
{
    // scale maps values onto 0..1 (0.01 for percent, 1/360 for angles), so 50 percent gives 127
    // and NaN gives 0.
    const float g = value * scale * 255.0f;
    if (!(g > 0.0f))
        return 0;
    return g >= 255.0f ? 255 : static_cast<int>(g);
}

int flo_editorPress(FloKeyEditor *ed, int x, int y)
{
    if (!ed || !ed->gradient)
        return FLO_PRESS_NONE;
    TTFloParam *gradient = ed->gradient;
    // Columns 0-9 hold the marker handles, where a key is hit from up to 7 rows away; elsewhere
    // the reach is 4 rows.
    const int tolerance = x <= 9 ? 7 : 4;
    TTFloKey *hit = nullptr;
    int best = tolerance + 1;
    // The nearest key within tolerance wins; on a tie the earlier key in the list keeps it,
    // because the comparison is strict.
    for (TTFloKey *key = gradient->floKeys; key; key = key->next) {
        const int distance = abs(flo_rowOfPos(gradient, key->pos) - y);
        if (distance <= tolerance && distance < best) {
            best = distance;
            hit = key;
        }
    }
    if (hit) {
        // Past column 84 lies the delete handle that drawMarker draws. current is cleared before
        // flo_delKey so the editor never points at the removed key.
        if (x > 84) {
            if (ed->current == hit)
                ed->current = nullptr;
            ed->dragging = 0;
            flo_delKey(gradient, hit);
            return FLO_PRESS_DELETE;
        }
        ed->current = hit;
        ed->dragging = 1;
        // Drags are tracked in 8-row bands; lastBand is the band of the press.
        ed->lastBand = y / 8;
        return FLO_PRESS_SELECT;
    }
    // A miss on either handle column does nothing.
    if (x < 10 || x > 84)
        return FLO_PRESS_NONE;
    const float pos = flo_posOfRow(gradient, y);
    // The new key takes the gradient's present value at that position, so adding it leaves the
    // ramp unchanged; it starts as linear.
    TTFloKey *key = flo_addKey(gradient, pos, flo_evalute(gradient, pos), FLO_KEY_LINEAR, 0);
    if (!key)
        return FLO_PRESS_NONE;
    ed->current = key;
    ed->dragging = 1;
    ed->lastBand = y / 8;
    return FLO_PRESS_ADD;
}

int flo_editorDrag(FloKeyEditor *ed, int x, int y)
{
    // A drag over the delete column is ignored.
    if (!ed || !ed->gradient || x > 84)
        return 0;
    const int band = y / 8;
    // A report in the band already seen clears dragging and moves nothing; cb_FLO_EDITOR answers
    // that flag change with a refresh.
    if (band == ed->lastBand) {
        ed->dragging = 0;
        return 0;
    }
    int moved = 0;
    TTFloKey *key = ed->current;
    if (ed->dragging && key) {
        TTFloParam *gradient = ed->gradient;
        const TTFloKey *before = flo_getBeforeKey(gradient, key);
        const float lo = before ? before->pos : gradient->floMin;
        const float hi = key->next ? key->next->pos : gradient->floMax;
        // Each band crossed moves the key by one row's worth of range: with range 0..1, going from
        // band 3 to band 5 adds 2 / FLO_EDITOR_H.
        float pos = key->pos + static_cast<float>(band - ed->lastBand) *
                                   (gradient->floMax - gradient->floMin) / FLO_EDITOR_H;
        // Clamped between the previous and next key (or the range ends), so the list stays in
        // position order.
        pos = pos < lo ? lo : pos;
        pos = pos > hi ? hi : pos;
        moved = pos != key->pos;
        key->pos = pos;
    }
    ed->lastBand = band;
    return moved;
}

// ---- the panel ---------------------------------------------------------------------------

namespace {

// Slots of flo.ctl in kControls order. FLO_redrawBase shows and hides them by contiguous ranges,
// so each page's controls must stay adjacent.
enum {
    C_VISIBLE = 0, C_TAB = 1, C_ENABLE = 2, C_MODE = 3, C_IMAGE = 4, C_STRENGTH = 5,
    C_INVERT = 6, C_SCREEN = 7, C_SHIFTX = 8, C_SHIFTY = 9, C_TEXPREVIEW = 10, C_SOURCE = 11,
    C_ITEM = 12, C_EDITOR = 13, C_MINF = 14, C_MINT = 15, C_MAXF = 16, C_MAXT = 17,
    C_KEYVALUE = 18, C_KEYPOS = 19, C_KEYTYPE = 20, C_RNDMIN = 21, C_RNDMAX = 22, C_COUNT = 23
};

// Tab values; they also index kPageHeight.
enum { PAGE_IMAGE = 0, PAGE_GRADIENT = 1, PAGE_RANDOM = 2 };

const int kPanelWidth = 320;
// Panel height for each page, applied whenever the page is laid out.
const int kPageHeight[3] = {236, 520, 140};
const int kTexPreview = 64;
// Limit for both ends of the random range.
const float kRandomLimit = 1000.0f;

// State of the one open panel. SetFloPanel fills it, the callbacks read it, and it is zeroed
// before and after each run. texture and random may be null; gradient never is while the panel is
// up.
struct FloPanel {
    const HostPanelFuncs *panf;
    const HostRasterFuncs *rasf;
    HostPanelID panel;
    HostRasterID raster;
    HostItemInfo *iteminfo;
    HostControlID ctl[C_COUNT];
    int page;
    TTTexInput *texture;
    TTRandInput *random;
    TTFloParam *gradient;
    int penValue, penType;
    int valueUnit;     // key values and the random range
    int rangeUnit;     // the gradient's input range
    float scale;       // key value -> grey level
    int gradientOnly;  // a border or distance gradient: no source to choose
    FloKeyEditor editor;
    int visibleLine;
    int hasVisibleLine;   // the caller keeps a "Draw VisibleLine" switch
    ImageList images;
    int editorMode;
};

// A single instance, so the stroke FX panel is open at most once at a time.
FloPanel flo;

// Whether the input behind a page is switched on; a page whose input was not supplied reads as
// off.
int pageInputOn(int page)
{
    switch (page) {
    case PAGE_IMAGE: return flo.texture ? flo.texture->texEnabled : 0;
    case PAGE_GRADIENT: return flo.gradient ? flo.gradient->floEnabled : 0;
    default: return flo.random ? flo.random->rndEnabled : 0;
    }
}

int *pageEnable(int page)
{
    // Null when the page's input was not supplied; FLO_redrawBase then ghosts the Enable and Mode
    // controls.
    switch (page) {
    case PAGE_IMAGE: return flo.texture ? &flo.texture->texEnabled : nullptr;
    case PAGE_GRADIENT: return flo.gradient ? &flo.gradient->floEnabled : nullptr;
    default: return flo.random ? &flo.random->rndEnabled : nullptr;
    }
}

int *pageMode(int page)
{
    switch (page) {
    case PAGE_IMAGE: return flo.texture ? &flo.texture->texMode : nullptr;
    case PAGE_GRADIENT: return flo.gradient ? &flo.gradient->floMode : nullptr;
    default: return flo.random ? &flo.random->rndMode : nullptr;
    }
}

void setText(HostControlID ctl, double value, int unit)
{
    char text[64];
    toString(text, sizeof(text), value, unit);
    ctlSetStr(ctl, text);
}

// Reads a typed value in unit; 0 (and value untouched) when the text is no number of that kind
// or the host offers no conversion.
int readTyped(HostControlID ctl, int unit, float *value)
{
    HostDynaConvertFuncs *conv = getService<HostDynaConvertFuncs>(&LWDYNACONVERT_GLOBAL_TBL);
    char text[128];
    ctlGetStr(ctl, text, sizeof(text));
    double number = 0.0;
    // toFloat returns 0 on success; infinite and NaN results are refused as well.
    if (!conv || !conv->toFloat || conv->toFloat(text, unit, &number) != 0 || !isfinite(number))
        return 0;
    *value = static_cast<float>(number);
    return 1;
}

// ---- drawing -----------------------------------------------------------------------------

void drawMarker(int row, int current)
{
    const HostRasterFuncs *r = flo.rasf;
    // Marker handle: a 9 x 9 box centred on the row at columns 0-8, lit on top and shaded below,
    // with an inner dot that marks the current key.
    r->drawBox(flo.raster, HOST_COLOR_MARKER, 0, row - 4, 9, 9);
    r->drawLine(flo.raster, HOST_COLOR_MARKER_LIGHT, 0, row - 4, 8, row - 4);
    r->drawLine(flo.raster, HOST_COLOR_MARKER_DARK, 0, row + 4, 8, row + 4);
    r->drawBox(flo.raster, current ? HOST_COLOR_HIGHLIGHT : HOST_COLOR_MARKER_DARK, 3, row - 1, 3,
               3);
    // The delete handle on the far side of the ramp.
    r->drawBox(flo.raster, HOST_COLOR_MARKER, 85, row - 4, 9, 9);
    r->drawLine(flo.raster, HOST_COLOR_MARKER_DARK, 87, row - 2, 91, row + 2);
    r->drawLine(flo.raster, HOST_COLOR_MARKER_DARK, 87, row + 2, 91, row - 2);
    // Line across the ramp at the key's row, highlighted for the current key.
    r->drawLine(flo.raster, current ? HOST_COLOR_HIGHLIGHT : HOST_COLOR_MARKER_DARK, 10, row, 83,
                row);
}

void renderEditor()
{
    if (!flo.rasf || !flo.raster || !flo.gradient)
        return;
    const HostRasterFuncs *r = flo.rasf;
    r->drawBox(flo.raster, HOST_COLOR_BG, 0, 0, FLO_EDITOR_W, FLO_EDITOR_H);
    // Black strip at columns 10-83. Columns 12-81 are then filled row by row with the grey of the
    // gradient's value at that row, so with no keys the strip stays black.
    r->drawRGBBox(flo.raster, 0, 0, 0, 10, 0, 74, FLO_EDITOR_H);
    if (flo.gradient->floKeys)
        for (int y = 0; y < FLO_EDITOR_H; ++y) {
            const int g = flo_greyOf(flo_evalute(flo.gradient, flo_posOfRow(flo.gradient, y)),
                                     flo.scale);
            r->drawRGBBox(flo.raster, g, g, g, 12, y, 70, 1);
        }
    for (TTFloKey *key = flo.gradient->floKeys; key; key = key->next)
        drawMarker(flo_rowOfPos(flo.gradient, key->pos), key == flo.editor.current);
}

void drawEditor(HostControlID ctl, void *, int)
{
    if (!flo.rasf || !flo.raster || !isControlEditable(ctl))
        return;
    // The whole editor is rendered into the raster on every draw and copied to the control's hot
    // corner.
    renderEditor();
    flo.rasf->blitPanel(flo.raster, 0, 0, flo.panel, ctlGetTag(ctl, HOST_CTL_HOTX),
                        ctlGetTag(ctl, HOST_CTL_HOTY), FLO_EDITOR_W, FLO_EDITOR_H);
}

void redrawEditor()
{
    // Only the gradient page shows the editor, so the other pages skip the redraw.
    if (flo.panf && flo.ctl[C_EDITOR] && flo.page == PAGE_GRADIENT)
        flo.panf->ctlDraw(flo.ctl[C_EDITOR], HOST_DR_REFRESH);
}

void drawTexPreview(HostControlID ctl, void *, int)
{
    if (!flo.panf || !flo.panf->drawFuncs || !flo.texture || !isControlEditable(ctl))
        return;
    const HostPanelDrawFuncs *df = flo.panf->drawFuncs;
    const int x0 = ctlGetTag(ctl, HOST_CTL_HOTX), y0 = ctlGetTag(ctl, HOST_CTL_HOTY);
    HostImageList *list = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
    int w = 0, h = 0;
    if (list && flo.texture->texImage && vl_imageListed(list, flo.texture->texImage))
        list->size(flo.texture->texImage, &w, &h);
    if (w <= 0 || h <= 0) {
        df->drawRGBBox(flo.panel, 128, 128, 128, x0, y0, kTexPreview, kTexPreview);
        return;
    }
    // Nearest-neighbour sampling into a 64 x 64 box; without a listed image the box is plain grey.
    for (int y = 0; y < kTexPreview; ++y)
        for (int x = 0; x < kTexPreview; ++x) {
            uint8_t rgb[3];
            list->RGB(flo.texture->texImage, x * w / kTexPreview, y * h / kTexPreview, rgb);
            df->drawRGBPixel(flo.panel, rgb[0], rgb[1], rgb[2], x0 + x, y0 + y);
        }
}

// ---- loading values into the controls ----------------------------------------------------

void loadCurrentKey()
{
    TTFloKey *key = flo.editor.current;
    // With no current key the fields show zeros, and afterKeyEvent ghosts them.
    setText(flo.ctl[C_KEYVALUE], key ? key->value : 0.0, flo.valueUnit);
    ctlSetFloat(flo.ctl[C_KEYPOS], key ? key->pos : 0.0);
    ctlSetInt(flo.ctl[C_KEYTYPE], key ? key->keyType : 0);
}

void loadRange()
{
    const TTFloParam *g = flo.gradient;
    // Both the float and the text form of each end are loaded; FLO_redrawBase hides whichever one
    // the range unit does not use.
    ctlSetFloat(flo.ctl[C_MINF], g->floMin);
    ctlSetFloat(flo.ctl[C_MAXF], g->floMax);
    setText(flo.ctl[C_MINT], g->floMin, flo.rangeUnit);
    setText(flo.ctl[C_MAXT], g->floMax, flo.rangeUnit);
}

void loadValues()
{
    ctlSetInt(flo.ctl[C_VISIBLE], flo.visibleLine);
    ctlSetInt(flo.ctl[C_TAB], flo.page);
    ctlSetInt(flo.ctl[C_ENABLE], pageInputOn(flo.page));
    const int *mode = pageMode(flo.page);
    ctlSetInt(flo.ctl[C_MODE], mode ? *mode : 0);
    if (TTTexInput *t = flo.texture) {
        ctlSetInt(flo.ctl[C_IMAGE], vl_texIndex(&flo.images, t->texImage));
        setText(flo.ctl[C_STRENGTH], t->texStrength, FLO_UNIT_PLAIN);
        ctlSetInt(flo.ctl[C_INVERT], t->texInvert);
        ctlSetInt(flo.ctl[C_SCREEN], t->texScreen);
        ctlSetInt(flo.ctl[C_SHIFTX], t->texShiftX);
        ctlSetInt(flo.ctl[C_SHIFTY], t->texShiftY);
    }
    ctlSetInt(flo.ctl[C_SOURCE], flo.gradient->floSource);
    int itemIndex = 0;
    // Index of the gradient's light in the host's light list. A light that is not found leaves the
    // index at the list's count, and no light gives 0.
    if (flo.iteminfo)
        for (HostItemID light = flo.iteminfo->first(HOST_ITEM_LIGHT, nullptr); light;
             light = flo.iteminfo->next(light), ++itemIndex)
            if (light == flo.gradient->floItem)
                break;
    ctlSetInt(flo.ctl[C_ITEM], flo.gradient->floItem ? itemIndex : 0);
    loadRange();
    loadCurrentKey();
    if (TTRandInput *r = flo.random) {
        setText(flo.ctl[C_RNDMIN], r->rndMin, flo.valueUnit);
        setText(flo.ctl[C_RNDMAX], r->rndMax, flo.valueUnit);
    }
}

// Shows the page of the current tab and sizes the panel to it.
void FLO_redrawBase()
{
    // flo.ctl serves as a control table whose indexes are the C_* slots.
    void *const *t = reinterpret_cast<void *const *>(flo.ctl);
    loadValues();
    // The shared top controls are shown first and then hidden or ghosted; showing them afterwards
    // would undo those changes.
    redrawConS(t, C_VISIBLE, C_MODE, CON_SHOW);
    if (!flo.hasVisibleLine)
        redrawCon(t, C_VISIBLE, CON_HIDE);
    // The tab row appears only when a page other than the gradient exists.
    if (!flo.texture && !flo.random)
        redrawCon(t, C_TAB, CON_HIDE);
    if (!pageEnable(flo.page))
        redrawConS(t, C_ENABLE, C_MODE, CON_GHOST);
    switch (flo.page) {
    case PAGE_IMAGE:
        redrawConS(t, C_SOURCE, C_RNDMAX, CON_HIDE);
        redrawConS(t, C_IMAGE, C_TEXPREVIEW, CON_SHOW);
        break;
    case PAGE_GRADIENT: {
        redrawConS(t, C_IMAGE, C_TEXPREVIEW, CON_HIDE);
        redrawConS(t, C_RNDMIN, C_RNDMAX, CON_HIDE);
        redrawConS(t, C_SOURCE, C_KEYTYPE, CON_SHOW);
        // Plain ranges are typed as numbers, ranges with units as text.
        const int plain = flo.rangeUnit == FLO_UNIT_PLAIN;
        redrawCon(t, plain ? C_MINT : C_MINF, CON_HIDE);
        redrawCon(t, plain ? C_MAXT : C_MAXF, CON_HIDE);
        if (flo.gradientOnly) {
            redrawConS(t, C_SOURCE, C_ITEM, CON_HIDE);
        } else {
            const int light = flo.gradient->floSource == FLO_SRC_LIGHT_INCIDENCE ||
                              flo.gradient->floSource == FLO_SRC_CAMERA_LIGHT;
            // The item popup applies only to the two light-based sources.
            stdctlFlagMode(t, C_ITEM, light);
        }
        if (!flo.editor.current)
            redrawConS(t, C_KEYVALUE, C_KEYTYPE, CON_GHOST);
        break;
    }
    default:
        redrawConS(t, C_IMAGE, C_KEYTYPE, CON_HIDE);
        redrawConS(t, C_RNDMIN, C_RNDMAX, CON_SHOW);
        break;
    }
    if (flo.panf && flo.panel) {
        ival.type = HOST_PV_INT;
        // Resizes the panel to the page's height, e.g. 520 for the gradient page.
        ival.intv.value = kPageHeight[flo.page];
        flo.panf->panSet(flo.panel, HOST_PAN_H, &ival);
    }
}

// ---- callbacks ---------------------------------------------------------------------------

void cb_FLO_VISIBLE(HostControlID ctl, void *)
{
    if (isControlEditable(ctl))
        flo.visibleLine = ctlGetInt(ctl) ? 1 : 0;
}

void cb_FLO_TAB(HostControlID ctl, void *)
{
    if (!isControlEditable(ctl))
        return;
    const int page = ctlGetInt(ctl);
    // Out-of-range tab values are ignored.
    if (page < PAGE_IMAGE || page > PAGE_RANDOM)
        return;
    flo.page = page;
    FLO_redrawBase();
}

void cb_FLO_ENABLE(HostControlID ctl, void *)
{
    int *enable = pageEnable(flo.page);
    if (isControlEditable(ctl) && enable)
        *enable = ctlGetInt(ctl) ? 1 : 0;
}

void cb_FLO_MODE(HostControlID ctl, void *)
{
    int *mode = pageMode(flo.page);
    const int value = ctlGetInt(ctl);
    if (isControlEditable(ctl) && mode && value >= 0 && value < FLO_MODE_COUNT)
        *mode = value;
}

void cb_FLO_IMAGE(HostControlID ctl, void *)
{
    if (!isControlEditable(ctl) || !flo.texture)
        return;
    const int index = ctlGetInt(ctl);
    // The trailing load entry loads through the host and rebuilds the list, without that entry in
    // editor mode 1. The texture keeps its image when nothing was loaded.
    if (flo.images.trailing && index == flo.images.count - 1) {
        HostImageID loaded = vl_ImageLoader();
        vl_MakeImageList(&flo.images, VL_IMAGELIST_LEADING |
                                          (flo.editorMode == 1 ? 0 : VL_IMAGELIST_TRAILING));
        if (loaded)
            flo.texture->texImage = loaded;
    } else if (index >= 0 && index < flo.images.count && flo.images.images) {
        flo.texture->texImage = flo.images.images[index];
    } else {
        // Indexes outside the list clear the image.
        flo.texture->texImage = nullptr;
    }
    // The popup is set again because the list may have changed under it.
    ctlSetInt(ctl, vl_texIndex(&flo.images, flo.texture->texImage));
    if (flo.panf)
        flo.panf->ctlDraw(flo.ctl[C_TEXPREVIEW], HOST_DR_REFRESH);
}

void cb_FLO_STRENGTH(HostControlID ctl, void *)
{
    if (!isControlEditable(ctl) || !flo.texture)
        return;
    // Unreadable text leaves the strength as it was; the field is rewritten with the stored value
    // either way, so bad input reverts.
    readTyped(ctl, FLO_UNIT_PLAIN, &flo.texture->texStrength);
    setText(ctl, flo.texture->texStrength, FLO_UNIT_PLAIN);
}

void cb_FLO_TEXINT(HostControlID ctl, void *)
{
    if (!isControlEditable(ctl) || !flo.texture)
        return;
    const int value = ctlGetInt(ctl);
    // One callback serves the four texture controls: the two switches are normalised to 0 or 1,
    // and the shifts are stored as given (the sliders span -32767..32767).
    if (ctl == flo.ctl[C_INVERT])
        flo.texture->texInvert = value ? 1 : 0;
    else if (ctl == flo.ctl[C_SCREEN])
        flo.texture->texScreen = value ? 1 : 0;
    else if (ctl == flo.ctl[C_SHIFTX])
        flo.texture->texShiftX = value;
    else if (ctl == flo.ctl[C_SHIFTY])
        flo.texture->texShiftY = value;
}

void cb_FLO_SOURCE(HostControlID ctl, void *)
{
    const int source = ctlGetInt(ctl);
    if (!isControlEditable(ctl) || source < 0 || source >= FLO_SOURCE_COUNT)
        return;
    // A new source resets the range to that source's default, replacing the old range. It also
    // switches the range unit, which can swap the float and text range fields.
    flo.gradient->floSource = source;
    flo_sourceRange(source, &flo.gradient->floMin, &flo.gradient->floMax);
    flo.rangeUnit = flo_sourceUnit(source);
    FLO_redrawBase();
    redrawEditor();
}

void cb_FLO_ITEM(HostControlID ctl, void *)
{
    if (!isControlEditable(ctl) || !flo.iteminfo)
        return;
    int index = ctlGetInt(ctl);
    HostItemID light = flo.iteminfo->first(HOST_ITEM_LIGHT, nullptr);
    // Walks the light list to the chosen index; past the end the gradient is left with no light.
    while (light && index-- > 0)
        light = flo.iteminfo->next(light);
    flo.gradient->floItem = light;
}

int lightCount(void *)
{
    // Both popup callbacks walk the host's light list on every call.
    int count = 0;
    if (flo.iteminfo)
        for (HostItemID l = flo.iteminfo->first(HOST_ITEM_LIGHT, nullptr); l;
             l = flo.iteminfo->next(l))
            ++count;
    return count;
}

const char *lightName(void *, int index)
{
    if (!flo.iteminfo || index < 0)
        return "";
    HostItemID light = flo.iteminfo->first(HOST_ITEM_LIGHT, nullptr);
    while (light && index-- > 0)
        light = flo.iteminfo->next(light);
    const char *name = light ? flo.iteminfo->name(light) : nullptr;
    return name ? name : "";
}

// A new range end: the minimum stays below the maximum and the maximum above the minimum.
void takeRangeEnd(HostControlID ctl, int isMax, int typed)
{
    if (!isControlEditable(ctl))
        return;
    TTFloParam *g = flo.gradient;
    float value = isMax ? g->floMax : g->floMin;
    const int read = typed ? readTyped(ctl, flo.rangeUnit, &value)
                           : (value = static_cast<float>(ctlGetFloat(ctl)), 1);
    // The new end must keep min below max: with range 0..1, a max of 0 is refused and the fields
    // are reloaded with the old value.
    const int taken = read && (isMax ? value > g->floMin : value < g->floMax);
    if (taken)
        *(isMax ? &g->floMax : &g->floMin) = value;
    loadRange();
    if (taken)
        redrawEditor();
}

void cb_FLO_MINF(HostControlID ctl, void *) { takeRangeEnd(ctl, 0, 0); }
void cb_FLO_MINT(HostControlID ctl, void *) { takeRangeEnd(ctl, 0, 1); }
void cb_FLO_MAXF(HostControlID ctl, void *) { takeRangeEnd(ctl, 1, 0); }
void cb_FLO_MAXT(HostControlID ctl, void *) { takeRangeEnd(ctl, 1, 1); }

void afterKeyEvent()
{
    loadCurrentKey();
    void *const *t = reinterpret_cast<void *const *>(flo.ctl);
    // The key fields are ghosted whenever no key is current, e.g. right after the current key was
    // deleted.
    redrawConS(t, C_KEYVALUE, C_KEYTYPE, flo.editor.current ? CON_SHOW : CON_GHOST);
    redrawEditor();
}

void cb_FLO_EDITOR(HostControlID ctl, void *)
{
    if (!isControlEditable(ctl) || !flo.panf)
        return;
    ivecval.type = HOST_PV_IVEC;
    flo.panf->ctlGet(ctl, HOST_CTL_VALUE, &ivecval);
    // The drag area reports x, y and whether the button is being dragged.
    const int x = ivecval.ivec.val[0], y = ivecval.ivec.val[1], dragging = ivecval.ivec.val[2];
    if (!dragging) {
        // A press without drag selects, adds or deletes a key.
        if (flo_editorPress(&flo.editor, x, y) != FLO_PRESS_NONE)
            afterKeyEvent();
        return;
    }
    // Taken before the drag so that the end of a drag, which flo_editorDrag reports only through
    // the flag, still refreshes the fields.
    const int wasDragging = flo.editor.dragging;
    if (flo_editorDrag(&flo.editor, x, y) || (wasDragging && !flo.editor.dragging))
        afterKeyEvent();
}

void cb_FLO_KEYVALUE(HostControlID ctl, void *)
{
    TTFloKey *key = flo.editor.current;
    if (!isControlEditable(ctl) || !key)
        return;
    // Unreadable text leaves the value unchanged; afterKeyEvent reloads the field either way.
    readTyped(ctl, flo.valueUnit, &key->value);
    afterKeyEvent();
}

void cb_FLO_KEYPOS(HostControlID ctl, void *)
{
    TTFloKey *key = flo.editor.current;
    if (!isControlEditable(ctl) || !key)
        return;
    const float pos = static_cast<float>(ctlGetFloat(ctl));
    // Re-linked at its new place so the list stays in position order.
    TTFloKey *moved = flo_addKey(flo.gradient, pos, key->value, key->keyType, key->keyFlag);
    // If the new key cannot be added, the old key stays where it was.
    if (moved) {
        flo_delKey(flo.gradient, key);
        flo.editor.current = moved;
    }
    afterKeyEvent();
}

void cb_FLO_KEYTYPE(HostControlID ctl, void *)
{
    TTFloKey *key = flo.editor.current;
    const int type = ctlGetInt(ctl);
    // Only the two key types are accepted.
    if (!isControlEditable(ctl) || !key || (type != FLO_KEY_LINEAR && type != FLO_KEY_STEP))
        return;
    key->keyType = type;
    afterKeyEvent();
}

void cb_FLO_RANDOM(HostControlID ctl, void *)
{
    if (!isControlEditable(ctl) || !flo.random)
        return;
    float *target = ctl == flo.ctl[C_RNDMIN] ? &flo.random->rndMin : &flo.random->rndMax;
    // Each end is clamped to -1000..1000 on its own. If min ends up above max, SetFloPanel swaps
    // the two after the panel closes.
    readTyped(ctl, flo.valueUnit, target);
    *target = *target < -kRandomLimit ? -kRandomLimit : *target;
    *target = *target > kRandomLimit ? kRandomLimit : *target;
    setText(ctl, *target, flo.valueUnit);
}

// ---- the control table -------------------------------------------------------------------

struct FloControl {
    int slot;
    const char *kind;
    const char *label;
    int width, height;
    int min, max;
    const char *const *items;
    int x, y;
    int hot;   // 1: (x, y) is the editable part's corner
    HostControlEventFunc event;
};

const char *const kTabs[] = {"Image", "Gradient", "Random", nullptr};
const char *const kModes[] = {"Replace", "Add", "Mul", nullptr};
const char *const kKeyTypes[] = {"Linear", "Step", nullptr};

// Indexed by C_* and kept in that order: slot must equal the row index, since createControls
// stores controls by slot and FLO_redrawBase works on slot ranges.
const FloControl kControls[C_COUNT] = {
    {0, "BoolControl", "Draw VisibleLine", 0, 0, 0, 0, nullptr, 8, 4, 0, cb_FLO_VISIBLE},
    {1, "TabChoiceControl", nullptr, 0, 0, 0, 0, kTabs, 0, 28, 0, cb_FLO_TAB},
    {2, "BoolControl", "Enable", 0, 0, 0, 0, nullptr, 8, 60, 0, cb_FLO_ENABLE},
    {3, "PopupControl", "OutPut Mode", 80, 0, 0, 0, kModes, 84, 60, 0, cb_FLO_MODE},
    {4, "CustomPopupControl", "Image", 144, 0, 0, 0, nullptr, 16, 84, 0, cb_FLO_IMAGE},
    {5, "EditControl", "Value", 12, 0, 0, 0, nullptr, 96, 108, 0, cb_FLO_STRENGTH},
    {6, "BoolControl", "Invert", 0, 0, 0, 0, nullptr, 96, 132, 0, cb_FLO_TEXINT},
    {7, "BoolControl", "Screen Coordinate", 0, 0, 0, 0, nullptr, 96, 156, 0, cb_FLO_TEXINT},
    {8, "MiniSliderControl", "X Shift", 80, 0, -32767, 32767, nullptr, 16, 180, 0, cb_FLO_TEXINT},
    {9, "MiniSliderControl", "Y Shift", 80, 0, -32767, 32767, nullptr, 160, 180, 0,
     cb_FLO_TEXINT},
    {10, "CanvasControl", nullptr, kTexPreview, kTexPreview, 0, 0, nullptr, 16, 108, 0, nullptr},
    {11, "PopupControl", "Input Parameter", 136, 0, 0, 0, floSourceNames, 128, 88, 1,
     cb_FLO_SOURCE},
    {12, "CustomPopupControl", "Item", 128, 0, 0, 0, nullptr, 128, 112, 1, cb_FLO_ITEM},
    {13, "DragAreaControl", nullptr, FLO_EDITOR_W, FLO_EDITOR_H, 0, 0, nullptr, 24, 162, 0,
     cb_FLO_EDITOR},
    {14, "FloatControl", "min", 0, 0, 0, 0, nullptr, 8, 140, 0, cb_FLO_MINF},
    {15, "EditControl", "min", 12, 0, 0, 0, nullptr, 8, 140, 0, cb_FLO_MINT},
    {16, "FloatControl", "max", 0, 0, 0, 0, nullptr, 8, 462, 0, cb_FLO_MAXF},
    {17, "EditControl", "max", 12, 0, 0, 0, nullptr, 8, 462, 0, cb_FLO_MAXT},
    {18, "EditControl", "Value", 12, 0, 0, 0, nullptr, 216, 160, 1, cb_FLO_KEYVALUE},
    {19, "FloatControl", "Parameter", 0, 0, 0, 0, nullptr, 216, 204, 1, cb_FLO_KEYPOS},
    {20, "PopupControl", "Smoothing", 80, 0, 0, 0, kKeyTypes, 216, 228, 1, cb_FLO_KEYTYPE},
    {21, "EditControl", "min", 12, 0, 0, 0, nullptr, 8, 84, 0, cb_FLO_RANDOM},
    {22, "EditControl", "max", 12, 0, 0, 0, nullptr, 104, 84, 0, cb_FLO_RANDOM},
};

int createControls()
{
    // Every control is made before any is placed. A failed addControl returns 0, and SetFloPanel
    // then skips opening the panel.
    for (const FloControl &c : kControls) {
        const char *items[FLO_SOURCE_COUNT + 1];
        memset(&desc, 0, sizeof(desc));
        desc.width = c.width;
        desc.height = c.height;
        desc.min = c.min;
        desc.max = c.max;
        if (c.items)
            desc.items = stdItems(c.items, items, FLO_SOURCE_COUNT + 1);
        if (c.slot == C_IMAGE) {
            desc.count = vl_popCnt_TEX;
            desc.name = vl_popName_TEX;
            desc.data = &flo.images;
        } else if (c.slot == C_ITEM) {
            // The light popup's callbacks read flo directly, so its data stays null.
            desc.count = lightCount;
            desc.name = lightName;
        }
        flo.ctl[c.slot] =
            flo.panf->addControl(flo.panel, c.kind, &desc, c.label ? vl_label(c.label) : nullptr);
        if (!flo.ctl[c.slot])
            return 0;
    }
    for (const FloControl &c : kControls)
        (c.hot ? setCustomControlXY : setCustomControl)(flo.ctl[c.slot], c.x, c.y, nullptr,
                                                        c.event);
    // The editor and the texture preview draw themselves through these callbacks.
    ctlSetDrawFunc(flo.ctl[C_EDITOR], drawEditor);
    ctlSetDrawFunc(flo.ctl[C_TEXPREVIEW], drawTexPreview);
    return 1;
}

void panelOpened(HostPanelID, void *)
{
    // Hooked as the panel's user-open callback so the first page is laid out once the panel opens.
    FLO_redrawBase();
}

// The units and scale of the values of pen value penValue.
void unitsOfPenValue(int penValue, int penType)
{
    // Pen size is in percent for image pens and in pixels for others, angles are in degrees, and
    // every other pen value is in percent. scale maps a full turn (360) or 100 percent to white in
    // the editor.
    switch (penValue) {
    case TT_FX_PENSIZE:
        flo.valueUnit = penType == TT_PEN_IMAGE ? FLO_UNIT_PERCENT : FLO_UNIT_PIXEL;
        break;
    case TT_FX_ANGLE: flo.valueUnit = FLO_UNIT_ANGLE; break;
    default: flo.valueUnit = FLO_UNIT_PERCENT; break;
    }
    flo.scale = penValue == TT_FX_ANGLE ? 1.0f / 360.0f : 0.01f;
}

int firstPage()
{
    // The image page opens first unless its input is off while another input is on; without a
    // texture the gradient page opens.
    if (!flo.texture)
        return PAGE_GRADIENT;
    if (!flo.texture->texEnabled && flo.gradient->floEnabled)
        return PAGE_GRADIENT;
    if (!flo.texture->texEnabled && flo.random && flo.random->rndEnabled)
        return PAGE_RANDOM;
    return PAGE_IMAGE;
}

}  // namespace

int SetFloPanel(TTInstance *inst, TTTexInput *texture, TTRandInput *random, TTFloParam *gradient,
                int penValue, int penType, int *visibleLine, const FloGradientProps *props)
{
    // A gradient is required, penValue below 0 needs props in its place, and any other penValue
    // must index capTbl.
    if (!gradient || (penValue < 0 && !props) || penValue >= TT_FX_COUNT)
        return 0;
    // Clears any state left from an earlier panel.
    memset(&flo, 0, sizeof(flo));
    flo.texture = texture;
    flo.random = random;
    flo.gradient = gradient;
    flo.penValue = penValue;
    flo.penType = penType;
    flo.visibleLine = visibleLine ? *visibleLine : 0;
    flo.hasVisibleLine = visibleLine != nullptr;
    flo.editorMode = inst ? inst->editorMode : 0;
    flo.iteminfo = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);

    // A texture image the host no longer lists is dropped before the popup is built.
    if (texture && texture->texImage && !CheckImageList(texture->texImage))
        texture->texImage = nullptr;
    followItemToCode(gradient);

    char caption[96];
    if (penValue >= 0) {
        unitsOfPenValue(penValue, penType);
        flo.rangeUnit = flo_sourceUnit(gradient->floSource);
        // A gradient never edited has no range yet: it starts with its source's.
        if (gradient->floMin >= gradient->floMax)
            flo_sourceRange(gradient->floSource, &gradient->floMin, &gradient->floMax);
        snprintf(caption, sizeof(caption), "%s", vl_label(capTbl[penValue]));
    } else {
        flo.valueUnit = props->valueUnit;
        flo.rangeUnit = props->rangeUnit;
        flo.scale = props->scale;
        flo.gradientOnly = 1;
        // The same rule applies to a props gradient: an empty or reversed range starts at the
        // props defaults.
        if (gradient->floMin >= gradient->floMax) {
            gradient->floMin = props->rangeMin;
            gradient->floMax = props->rangeMax;
        }
        snprintf(caption, sizeof(caption), "%s", vl_label(props->caption));
    }
    flo.editor.gradient = gradient;
    flo.editor.current = gradient->floKeys;

    flo.panf = stdPanelFuncs();
    flo.rasf = getService<HostRasterFuncs>(&LWRASTERFUNCS_GLOBAL_TBL);
    char title[160];
    snprintf(title, sizeof(title), "%s %s - StrokeFX [%s]", "Veltor Ostrel ", "2.00 revu6",
             caption);
    // Without the panel or raster services no panel opens, but the cleanup and the return value
    // below still apply.
    flo.panel = flo.panf && flo.rasf ? flo.panf->create(title) : nullptr;
    flo.raster = flo.panel ? flo.rasf->create(FLO_EDITOR_W, FLO_EDITOR_H, 0) : nullptr;
    vl_MakeImageList(&flo.images,
                     VL_IMAGELIST_LEADING | (flo.editorMode == 1 ? 0 : VL_IMAGELIST_TRAILING));
    if (flo.panel && flo.raster && createControls()) {
        flo.page = firstPage();
        ival.type = HOST_PV_INT;
        ival.intv.value = kPanelWidth;
        flo.panf->panSet(flo.panel, HOST_PAN_W, &ival);
        int dw = 0, dh = 0;
        if (flo.panf->displayMetrics)
            flo.panf->displayMetrics(&dw, &dh);
        // Centres the panel on the display, e.g. x 800 on a 1920-wide display.
        ival.intv.value = (dw - kPanelWidth) / 2;
        flo.panf->panSet(flo.panel, HOST_PAN_X, &ival);
        ival.intv.value = (dh - kPageHeight[flo.page]) / 2;
        flo.panf->panSet(flo.panel, HOST_PAN_Y, &ival);
        HostPanelValue hook = {};
        hook.type = HOST_PV_PTR;
        hook.ptr.ptr = reinterpret_cast<void *>(&panelOpened);
        flo.panf->panSet(flo.panel, HOST_PAN_USEROPEN, &hook);
        // Blocking: this returns once the user closes the panel, and only then is the visible-line
        // switch handed back.
        flo.panf->open(flo.panel, HOST_PANF_BLOCKING);
        if (visibleLine)
            *visibleLine = flo.visibleLine;
    }
    // The random ends are put in order whether or not the panel opened.
    if (random && random->rndMin > random->rndMax) {
        const float low = random->rndMax;
        random->rndMax = random->rndMin;
        random->rndMin = low;
    }
    if (flo.raster)
        flo.rasf->destroy(flo.raster);
    if (flo.panel)
        flo.panf->destroy(flo.panel);
    vl_ClearImageList(&flo.images);
    // The result is whether any of the inputs is on after editing.
    const int on = (texture && texture->texEnabled) || gradient->floEnabled ||
                   (random && random->rndEnabled);
    // Zeroed so no pointer into the caller's data outlives the call.
    memset(&flo, 0, sizeof(flo));
    return on ? 1 : 0;
}
