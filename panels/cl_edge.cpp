// The edge page of the ZazoDezive editor: slots 32-79 of the editor's control table, the pen
// with its slider and value pairs, the stroke-variation buttons, the pen preview and the two
// tabs of edge tests.
#include "panels/cl_edge.h"

#include <math.h>
#include <stddef.h>
#include <string.h>

#include "lang/lang.h"
#include "module/common.h"
#include "module/global.h"
#include "panels/editor.h"
#include "panels/pan_flo.h"
#include "panels/redraw.h"
#include "panels/stdctrl.h"
#include "zazodezive/pen_tex.h"

// Edits the current edge layer through a fixed table of controls: `kControls` gives each slot its
// class, position and either a standard int/float field binding or a custom callback.
// `EDG_CreateControls` builds every control into `inst->editorControls`, and `EDG_PlaceControls`
// positions and binds them. `EDG_SetValues` re-points the bindings and pushes the layer's values
// into the controls each time a layer is shown. `EDG_EnableRules`, `penTypeRule` and `tabRules`
// show, hide and flag slots from the layer's state. `SliderBack` holds the last integer slider
// reading that `cb_EDG_SLI` acted on, shared by all slider pairs, so the pen preview is redrawn
// only when that reading changes.
int SliderBack = 0;

// Entry i is the "F" button slot for stroke variation i (slot 53 sits beside Opacity). `cb_EDG_FX`
// finds the variation by scanning this array, and `EDG_SetValues` lights each button from
// `anyFxOn` in the same order.
const int FollowID[TT_FX_COUNT] = {39, 42, 53, 45, 48, 51};

namespace {

// Slot numbers index `inst->editorControls` and `inst->editorBindings`; they must match the slot
// column of `kControls` and the literal slot numbers used in the rule functions.
enum {
    S_COLOR = 32, S_RGB = 33, S_PENTYPE = 34, S_SETTING = 35, S_IMAGE = 36,
    S_SIZE = 37, S_SIZE_VAL = 38, S_SOFT = 40, S_SOFT_VAL = 41, S_STRETCH = 43,
    S_STRETCH_VAL = 44, S_ANGLE = 46, S_ANGLE_VAL = 47, S_SPACE = 49, S_SPACE_VAL = 50,
    S_OPACITY = 52, S_DIST = 54, S_PREVIEW = 55, S_TAB = 58, S_OBJECT = 59, S_EXPAND = 60,
    S_NORMAL = 62, S_MOUNTAIN = 64, S_VALLEY = 65, S_NORMAL_G = 66, S_DEPTH = 67,
    S_DEPTH_G = 69, S_BUFFER = 70, S_BUFFER_G = 76, S_OUTLINE = 77, S_OUTLINE_SIDE = 78
};

// Side of the square preview canvas and of the grey buffer filled by `EDG_PenPreview` (48 × 48 =
// 2304 bytes).
const int kPreviewSize = 48;
// Value fields sit right of their sliders' editable part (260 + 88) and end before the "F".
const int kValueWidth = 54;
// Upper clamp applied by `cb_EDG_ANGLE` to the Mountain and Valley values.
const float kPi = 3.1415927f;

// The slot is not range-checked, and the control must already have been created by
// `EDG_CreateControls` for the result to be meaningful.
HostControlID control(TTInstance *inst, int slot)
{
    return static_cast<HostControlID>(inst->editorControls[slot]);
}

// Raw slot table, as taken by the stdctl and redraw helpers that address controls by slot number.
void *const *table(TTInstance *inst)
{
    return inst->editorControls;
}

// ---- slider and value pairs -------------------------------------------------------------

enum PairField { PAIR_SIZE, PAIR_SOFTNESS, PAIR_STRETCH, PAIR_ANGLE, PAIR_SPACE };

// Ties a slider to its numeric box and the layer field both edit; sliders count in tenths, so
// slider 250 stands for 25.0.
struct SliderPair {
    int slider, value;
    PairField field;
    float min, max;     // typed value clamp (image pens' size: kImageSizeMin..kImageSizeMax)
    int redraws;        // 1: the pen preview follows the value
};

// Typed-value range for image pens' size, used by `cb_EDG_VAL` instead of the row's 0.1..32; the
// size slider's maximum is raised to 5000 (500.0) to match in `EDG_SetValues`.
const float kImageSizeMin = 1.0f, kImageSizeMax = 500.0f;

// Slider ranges in `kControls` are these limits times ten: size 1..320, softness 0..1000, angle
// 0..3590, space 10..5000. Only Space leaves the preview alone.
const SliderPair kPairs[] = {
    {S_SIZE, S_SIZE_VAL, PAIR_SIZE, 0.1f, 32.0f, 1},
    {S_SOFT, S_SOFT_VAL, PAIR_SOFTNESS, 0.0f, 100.0f, 1},
    {S_STRETCH, S_STRETCH_VAL, PAIR_STRETCH, 0.0f, 100.0f, 1},
    {S_ANGLE, S_ANGLE_VAL, PAIR_ANGLE, 0.0f, 359.0f, 1},
    {S_SPACE, S_SPACE_VAL, PAIR_SPACE, 1.0f, 500.0f, 0},
};

// A match on either the slider or its value box returns the row, so both callbacks share one
// lookup; returns nullptr for any other control.
const SliderPair *pairOf(TTInstance *inst, HostControlID ctl)
{
    for (const SliderPair &pair : kPairs)
        if (control(inst, pair.slider) == ctl || control(inst, pair.value) == ctl)
            return &pair;
    return nullptr;
}

// The same size controls edit `penSizePct` for image pens and `penSize` otherwise, so switching
// pen type changes which field the pair shows.
float *pairTarget(EdgeLayerData *edge, PairField field)
{
    switch (field) {
    case PAIR_SIZE: return edge->penType == TT_PEN_IMAGE ? &edge->penSizePct : &edge->penSize;
    case PAIR_SOFTNESS: return &edge->softness;
    case PAIR_STRETCH: return &edge->stretch;
    case PAIR_ANGLE: return &edge->angle;
    case PAIR_SPACE: return &edge->space;
    }
    return nullptr;
}

// Slider moves are not clamped here; the slider's own range bounds the value, and the derived
// float is mirrored into the value box.
void cb_EDG_SLI(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    const SliderPair *pair = pairOf(inst, ctl);
    if (!isControlEditable(ctl) || !edge || !pair)
        return;
    const int slider = ctlGetInt(ctl);
    // Example: a reading of 173 becomes 17.3 in both the field and the box.
    const float value = static_cast<float>(slider) * 0.1f;
    *pairTarget(edge, pair->field) = value;
    ctlSetFloat(control(inst, pair->value), value);
    // The preview is redrawn only when the integer reading differs from the last one acted on,
    // skipping repeat events at the same position.
    if (slider != SliderBack) {
        SliderBack = slider;
        if (pair->redraws)
            EDG_RedrawCanvas(control(inst, S_PREVIEW));
    }
}

// Typed values are clamped to the pair's range, stored, mirrored to the slider in tenths, and the
// clamped value is written back into the box so an out-of-range entry is corrected on screen.
void cb_EDG_VAL(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    const SliderPair *pair = pairOf(inst, ctl);
    if (!isControlEditable(ctl) || !edge || !pair)
        return;
    float lo = pair->min, hi = pair->max;
    // Image pens' size uses the wider image limits; every other field keeps the row's limits.
    if (pair->field == PAIR_SIZE && edge->penType == TT_PEN_IMAGE) {
        lo = kImageSizeMin;
        hi = kImageSizeMax;
    }
    float value = static_cast<float>(ctlGetFloat(ctl));
    if (!(value >= lo))   // also catches a NaN
        value = lo;
    // Example: typing 40 for a circle pen's size stores 32 and sets the slider to 320.
    if (value > hi)
        value = hi;
    *pairTarget(edge, pair->field) = value;
    // `EDG_SliderOf` truncates, so 12.37 puts the slider at 123 while the field keeps 12.37.
    ctlSetInt(control(inst, pair->slider), EDG_SliderOf(value));
    ctlSetFloat(ctl, value);
    if (pair->redraws)
        EDG_RedrawCanvas(control(inst, S_PREVIEW));
}

// ---- stroke variations ------------------------------------------------------------------

int anyFxOn(const EdgeLayerData *edge, int param)
{
    // Nonzero when any of the texture, gradient or random source of the variation is enabled; this
    // is what the "F" button shows.
    return edge->fxTexture[param].texEnabled || edge->fxParam[param].floEnabled ||
           edge->fxRandom[param].rndEnabled;
}

// The variation index is found by matching the clicked control against `FollowID`; clicks from any
// other control do nothing.
void cb_EDG_FX(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    if (!isControlEditable(ctl) || !edge)
        return;
    int param = -1;
    for (int i = 0; i < TT_FX_COUNT; ++i)
        if (control(inst, FollowID[i]) == ctl)
            param = i;
    if (param < 0)
        return;
    int on = 0;
    // With bit 0 of `AddKeyCode` set, all three sources of the variation are switched off and the
    // button drops to off without opening a panel.
    if (AddKeyCode & 1) {
        edge->fxTexture[param].texEnabled = 0;
        edge->fxParam[param].floEnabled = 0;
        edge->fxRandom[param].rndEnabled = 0;
    } else {
        // The pen type is passed only for the pen-size variation and -1 for the rest; the panel's
        // return value becomes the button state.
        on = SetFloPanel(inst, &edge->fxTexture[param], &edge->fxRandom[param],
                         &edge->fxParam[param], param,
                         param == TT_FX_PENSIZE ? edge->penType : -1, &edge->sfxDummy, nullptr);
    }
    ctlSetInt(ctl, on);
}

// The gradient-only variations: "D" (distance) and the three always hidden "G" buttons.
struct GradientButton {
    // Slot of the button in the control table.
    int slot;
    size_t field;               // offset of the TTFloParam in EdgeLayerData
    // Gradient properties handed to `SetFloPanel` for this button.
    const FloGradientProps *props;
};

// Only "D" is ever visible; `tabRules` hides the three "G" slots after flagging them.
const GradientButton kGradientButtons[] = {
    {S_DIST, offsetof(EdgeLayerData, distFX), &distGrdProp},
    {S_NORMAL_G, offsetof(EdgeLayerData, normalFX), &normalGrdProp},
    {S_DEPTH_G, offsetof(EdgeLayerData, depthFX), &depthGrdProp},
    {S_BUFFER_G, offsetof(EdgeLayerData, bufferFX), &bufferGrdProp},
};

// The offset must name a `TTFloParam` member, as every `kGradientButtons` row does through
// `offsetof`.
TTFloParam *gradientOf(EdgeLayerData *edge, const GradientButton &button)
{
    return reinterpret_cast<TTFloParam *>(reinterpret_cast<char *>(edge) + button.field);
}

// Only the gradient is edited: the texture and random pointers are null and the variation index is
// -1. The pen type is passed for every button.
void cb_EDG_GRAD(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    if (!isControlEditable(ctl) || !edge)
        return;
    for (const GradientButton &button : kGradientButtons) {
        if (control(inst, button.slot) != ctl)
            continue;
        TTFloParam *gradient = gradientOf(edge, button);
        int on = 0;
        // The same bit-0 modifier as in `cb_EDG_FX` switches the gradient off without a panel.
        if (AddKeyCode & 1)
            gradient->floEnabled = 0;
        else
            on = SetFloPanel(inst, nullptr, nullptr, gradient, -1, edge->penType, nullptr,
                             button.props);
        ctlSetInt(ctl, on);
    }
}

// ---- pen ---------------------------------------------------------------------------------

void cb_EDG_COLOR(HostControlID ctl, void *data)
{
    // The mini RGB control is refreshed only when the colour picker returns nonzero, keeping the
    // two colour controls in step.
    TTInstance *inst = static_cast<TTInstance *>(data);
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    if (!isControlEditable(ctl) || !edge)
        return;
    if (ColPickMainChar(vl_label("Pen Color"), edge->penColor)) {
        // `ctlSetRGB` takes ints, so the byte components are widened into a local array.
        const int rgb[3] = {edge->penColor[0], edge->penColor[1], edge->penColor[2]};
        ctlSetRGB(control(inst, S_RGB), rgb);
    }
}

// Each component is clamped to 0..255 before narrowing to a byte, e.g. 300 → 255 and −5 → 0; the
// preview is not redrawn here.
void cb_EDG_RGB(HostControlID ctl, void *data)
{
    EdgeLayerData *edge = EDG_CurrentEdge(static_cast<TTInstance *>(data));
    if (!isControlEditable(ctl) || !edge)
        return;
    int rgb[3];
    ctlGetRGB(ctl, rgb);
    for (int i = 0; i < 3; ++i)
        edge->penColor[i] = static_cast<uint8_t>(rgb[i] < 0 ? 0 : rgb[i] > 255 ? 255 : rgb[i]);
}

// Image popup versus softness: what the pen type allows.
void penTypeRule(TTInstance *inst, const EdgeLayerData *edge)
{
    // Slots 40 and 42 are the softness slider and its "F" button; they are flagged with the
    // opposite of the image popup's mode.
    const int image = edge->penType == TT_PEN_IMAGE;
    stdctlFlagMode(table(inst), 40, !image);
    stdctlFlagMode(table(inst), 42, !image);
    stdctlFlagMode(table(inst), S_IMAGE, image);
}

// Indices outside 0..`TT_PEN_TYPES`−1 are ignored, leaving the layer untouched.
void cb_EDG_PENTYPE(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    if (!isControlEditable(ctl) || !edge)
        return;
    const int type = ctlGetInt(ctl);
    if (type < 0 || type >= TT_PEN_TYPES)
        return;
    edge->penType = type;
    // A full reload is needed because the size pair now reads a different field and the size
    // slider's maximum depends on the pen type.
    EDG_SetValues(inst);
    // The ghosting follows the type at once, so softness is never typed into an image pen.
    penTypeRule(inst, edge);
    EDG_RedrawCanvas(control(inst, S_PREVIEW));
}

// Opens the settings panel for the current layer in the instance's editor mode.
void cb_EDG_SETTING(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    if (isControlEditable(ctl) && edge)
        SetOptPanel(edge, inst->editorMode);
}

// Whether the trailing "load" entry was chosen is decided before `EDG_PickImage`, which rebuilds
// the list and changes its count.
void cb_EDG_IMAGE(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    if (!isControlEditable(ctl) || !edge)
        return;
    // The load entry is the last one of a list built with a trailing entry.
    const int loads = inst->editorImages.trailing && ctlGetInt(ctl) == inst->editorImages.count - 1;
    EDG_PickImage(inst, ctlGetInt(ctl), &edge->penImage);
    // After a load the whole editor is refreshed; otherwise the popup is reset to the index of the
    // image actually stored, which may be the empty entry.
    if (loads)
        TT_RefreshEditor(inst);   // the halftone page's popup lists the new image too
    else
        ctlSetInt(ctl, vl_texIndex(&inst->editorImages, edge->penImage));
    EDG_RedrawCanvas(control(inst, S_PREVIEW));
}

// Paints the preview one grey pixel at a time from the control's hot x/y corner; `drawMode` is
// ignored.
void drawPenPreview(HostControlID ctl, void *data, int drawMode)
{
    (void)drawMode;
    TTInstance *inst = static_cast<TTInstance *>(data);
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!inst || !panf || !panf->drawFuncs || !isControlEditable(ctl))
        return;
    const EdgeLayerData *edge = EDG_CurrentEdge(inst);
    if (!edge)
        return;
    // `EDG_PenPreview` fills the buffer with white first, so a layer it cannot draw still shows a
    // white square.
    unsigned char grey[kPreviewSize * kPreviewSize];
    EDG_PenPreview(edge, grey);
    HostPanelID panel = panf->ctlPanel(ctl);
    const int x0 = ctlGetTag(ctl, HOST_CTL_HOTX), y0 = ctlGetTag(ctl, HOST_CTL_HOTY);
    for (int y = 0; y < kPreviewSize; ++y)
        for (int x = 0; x < kPreviewSize; ++x) {
            const int v = grey[y * kPreviewSize + x];
            panf->drawFuncs->drawRGBPixel(panel, v, v, v, x0 + x, y0 + y);
        }
}

// ---- edge tests --------------------------------------------------------------------------

void cb_EDG_ANGLE(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    if (!isControlEditable(ctl) || !edge)
        return;
    float value = static_cast<float>(ctlGetFloat(ctl));
    if (!(value >= 0.0f))
        value = 0.0f;
    if (value > kPi)
        value = kPi;
    *(ctl == control(inst, S_MOUNTAIN) ? &edge->mountain : &edge->valley) = value;
    ctlSetFloat(ctl, value);
}

// Everything in slots 59..79 is shown first, then the other tab's range is hidden. The two tabs
// reuse positions (59 and 79, 61 and 70, 67 and 77 overlap), so exactly one set must stay visible.
void tabRules(TTInstance *inst, const EdgeLayerData *edge)
{
    void *const *t = table(inst);
    redrawConS(t, 59, 79, CON_SHOW);
    // The first tab hides slots 70..79 and flags Expand, the normal-edge group 63..66 and the
    // depth threshold with its "G" button from their checkboxes. The "G" buttons are hidden
    // afterwards.
    if (edge->editorState == 0) {
        redrawConS(t, 70, 79, CON_HIDE);
        stdctlFlagMode(t, S_EXPAND, edge->objectBorder);
        for (int slot = 63; slot <= 66; ++slot)
            stdctlFlagMode(t, slot, edge->normalEdge);
        stdctlFlagMode(t, 68, edge->depthBorder);
        stdctlFlagMode(t, S_DEPTH_G, edge->depthBorder);
        redrawCon(t, S_NORMAL_G, CON_HIDE);
        redrawCon(t, S_DEPTH_G, CON_HIDE);
    } else {
        // Any state other than 0 shows the second tab: slots 59..69 are hidden, and the buffer
        // controls follow Buffer Border and Side follows Outline.
        redrawConS(t, 59, 69, CON_HIDE);
        // Slot 76 is flagged with the rest and then hidden.
        static const int bufferSlots[] = {71, 72, 73, 75, 74, 76};
        for (int slot : bufferSlots)
            stdctlFlagMode(t, slot, edge->bufferBorder);
        stdctlFlagMode(t, S_OUTLINE_SIDE, edge->outline);
        redrawCon(t, S_BUFFER_G, CON_HIDE);
    }
}

// Post-change hook for the border checkboxes, so toggling one re-applies the tab rules; it does
// nothing when the current layer is not an edge layer.
void applyTabRules(void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    if (EdgeLayerData *edge = EDG_CurrentEdge(inst))
        tabRules(inst, edge);
}

// Any tab value other than 1 is stored as 0, and the tab rules are applied at once.
void cb_EDG_TAB(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    if (!isControlEditable(ctl) || !edge)
        return;
    edge->editorState = ctlGetInt(ctl) == 1 ? 1 : 0;
    tabRules(inst, edge);
}

// ---- the control table -------------------------------------------------------------------

// How a slot is bound: to an int or float field of the layer (standard binding, re-pointed to
// the current layer on every load), or to a custom callback.
enum BindKind { B_INT, B_FLOAT, B_CUSTOM };
// Chooses between the plain and the XY variant of each placement and binding setter.
enum Place { P_PLAIN, P_XY };

// One row per slot, read in turn by `EDG_CreateControls`, `EDG_PlaceControls` and `EDG_SetValues`.
struct EdgeControl {
    int slot;
    // Control class name passed to `addControl`.
    const char *kind;
    const char *label;       // null: none
    int width, height;
    int min, max;
    // Null-terminated popup items, translated when the control is created.
    const char *const *items;
    // Position handed to the placement setters.
    int x, y;
    Place place;
    BindKind bind;
    size_t field;            // B_INT, B_FLOAT
    StdAfterChange hook;     // B_INT, B_FLOAT
    HostControlEventFunc event;  // B_CUSTOM
};

// The popup index is stored directly as `penType`, so the order must match the pen-type values and
// `TT_PEN_TYPES`.
const char *const kPenTypes[] = {"Circle", "Square", "Image", nullptr};
const char *const kDepthCheck[] = {"OFF", "ON", "Auto", nullptr};
const char *const kTabs[] = {"EdgeSetting1", "EdgeSetting2", nullptr};
const char *const kUnits[] = {"Per Polygon", "Per Pixel", nullptr};
const char *const kValueTests[] = {"Difference", "PixelValue", nullptr};
const char *const kSides[] = {"Doubleside", "Inside", "Outside", nullptr};
// 13 items plus the terminator, within the 15 that `translatedItems` keeps with a 16-entry buffer.
const char *const kBuffers[] = {"Alpha", "Luminous", "Diffuse", "Specular", "Reflective",
                                "Transparency", "Shading", "Diffuse Shade", "Specular Shade",
                                "Shadow", "Geometry", "VavEvorova Buffer", "Surface Value",
                                nullptr};

// These macros fill the last four `EdgeControl` members in order: bind, field, hook, event.
#define F(name) offsetof(EdgeLayerData, name)
#define CUSTOM(cb) B_CUSTOM, 0, nullptr, cb
#define INT(name, hook) B_INT, F(name), hook, nullptr
#define FLOAT(name, hook) B_FLOAT, F(name), hook, nullptr

// Each slot from 32 to 79 appears once, in order. The preview canvas (55) has no event because it
// is drawn through `ctlSetDrawFunc`.
const EdgeControl kControls[] = {
    {32, "ButtonControl", "Color", 36, 0, 0, 0, nullptr, 136, 55, P_PLAIN, CUSTOM(cb_EDG_COLOR)},
    {33, "MiniRGBControl", nullptr, 0, 0, 0, 255, nullptr, 168, 55, P_PLAIN, CUSTOM(cb_EDG_RGB)},
    {34, "PopupControl", nullptr, 64, 0, 0, 0, kPenTypes, 130, 131, P_PLAIN,
     CUSTOM(cb_EDG_PENTYPE)},
    {35, "ButtonControl", "Setting", 52, 0, 0, 0, nullptr, 136, 154, P_PLAIN,
     CUSTOM(cb_EDG_SETTING)},
    {36, "CustomPopupControl", "Image", 160, 0, 0, 0, nullptr, 260, 78, P_XY,
     CUSTOM(cb_EDG_IMAGE)},
    {37, "HSlideControl", " PenSize", 88, 0, 1, 320, nullptr, 260, 100, P_XY, CUSTOM(cb_EDG_SLI)},
    {38, "FloatControl", nullptr, kValueWidth, 0, 0, 0, nullptr, 354, 100, P_PLAIN, CUSTOM(cb_EDG_VAL)},
    {39, "BoolButtonControl", "F", 20, 0, 0, 0, nullptr, 414, 100, P_PLAIN, CUSTOM(cb_EDG_FX)},
    {40, "HSlideControl", "Softness", 88, 0, 0, 1000, nullptr, 260, 120, P_XY,
     CUSTOM(cb_EDG_SLI)},
    {41, "FloatControl", nullptr, kValueWidth, 0, 0, 0, nullptr, 354, 120, P_PLAIN, CUSTOM(cb_EDG_VAL)},
    {42, "BoolButtonControl", "F", 20, 0, 0, 0, nullptr, 414, 120, P_PLAIN, CUSTOM(cb_EDG_FX)},
    {43, "HSlideControl", " Stretch", 88, 0, 1, 1000, nullptr, 260, 140, P_XY,
     CUSTOM(cb_EDG_SLI)},
    {44, "FloatControl", nullptr, kValueWidth, 0, 0, 0, nullptr, 354, 140, P_PLAIN, CUSTOM(cb_EDG_VAL)},
    {45, "BoolButtonControl", "F", 20, 0, 0, 0, nullptr, 414, 140, P_PLAIN, CUSTOM(cb_EDG_FX)},
    {46, "HSlideControl", "   Angle", 88, 0, 0, 3590, nullptr, 260, 160, P_XY,
     CUSTOM(cb_EDG_SLI)},
    {47, "FloatControl", nullptr, kValueWidth, 0, 0, 0, nullptr, 354, 160, P_PLAIN, CUSTOM(cb_EDG_VAL)},
    {48, "BoolButtonControl", "F", 20, 0, 0, 0, nullptr, 414, 160, P_PLAIN, CUSTOM(cb_EDG_FX)},
    {49, "HSlideControl", "   Space", 88, 0, 10, 5000, nullptr, 260, 180, P_XY,
     CUSTOM(cb_EDG_SLI)},
    {50, "FloatControl", nullptr, kValueWidth, 0, 0, 0, nullptr, 354, 180, P_PLAIN, CUSTOM(cb_EDG_VAL)},
    {51, "BoolButtonControl", "F", 20, 0, 0, 0, nullptr, 414, 180, P_PLAIN, CUSTOM(cb_EDG_FX)},
    {52, "PercentControl", "Opacity", 0, 0, 0, 100, nullptr, 310, 200, P_XY, FLOAT(opacity, nullptr)},
    {53, "BoolButtonControl", "F", 20, 0, 0, 0, nullptr, 414, 200, P_PLAIN, CUSTOM(cb_EDG_FX)},
    {54, "BoolButtonControl", "D", 20, 0, 0, 0, nullptr, 392, 200, P_PLAIN, CUSTOM(cb_EDG_GRAD)},
    {55, "CanvasControl", nullptr, kPreviewSize, kPreviewSize, 0, 0, nullptr, 136, 79, P_PLAIN,
     CUSTOM(nullptr)},
    {56, "BoolControl", "Edge OverDraw", 0, 0, 0, 0, nullptr, 136, 200, P_PLAIN,
     INT(overDraw, nullptr)},
    {57, "PopupControl", "Depth Check", 52, 0, 0, 0, kDepthCheck, 384, 55, P_XY,
     INT(zCheck, nullptr)},
    {58, "TabChoiceControl", nullptr, 0, 0, 0, 0, kTabs, 136, 232, P_PLAIN, CUSTOM(cb_EDG_TAB)},
    {59, "BoolControl", "Object Border", 0, 0, 0, 0, nullptr, 136, 260, P_PLAIN,
     INT(objectBorder, applyTabRules)},
    {60, "BoolControl", "Expand", 0, 0, 0, 0, nullptr, 296, 260, P_PLAIN, INT(objectExpand, nullptr)},
    {61, "BoolControl", "Surface Border", 0, 0, 0, 0, nullptr, 136, 288, P_PLAIN,
     INT(surfaceBorder, nullptr)},
    {62, "BoolControl", "Normal Edge", 0, 0, 0, 0, nullptr, 136, 316, P_PLAIN,
     INT(normalEdge, applyTabRules)},
    {63, "PopupControl", "Evaluate Unit", 96, 0, 0, 0, kUnits, 320, 316, P_XY,
     INT(normalUnit, nullptr)},
    {64, "AngleControl", "Mountain", 0, 0, 0, 360, nullptr, 140, 340, P_PLAIN,
     CUSTOM(cb_EDG_ANGLE)},
    {65, "AngleControl", "Vally", 0, 0, 0, 360, nullptr, 288, 340, P_PLAIN, CUSTOM(cb_EDG_ANGLE)},
    {66, "BoolButtonControl", "G", 20, 0, 0, 0, nullptr, 414, 316, P_PLAIN, CUSTOM(cb_EDG_GRAD)},
    {67, "BoolControl", "Depth Border", 0, 0, 0, 0, nullptr, 136, 368, P_PLAIN,
     INT(depthBorder, applyTabRules)},
    {68, "FloatControl", "Threshold", 0, 0, 0, 0, nullptr, 348, 368, P_XY,
     FLOAT(depthThreshold, nullptr)},
    {69, "BoolButtonControl", "G", 20, 0, 0, 0, nullptr, 414, 368, P_PLAIN, CUSTOM(cb_EDG_GRAD)},
    {70, "BoolControl", "Buffer Border", 0, 0, 0, 0, nullptr, 136, 288, P_PLAIN,
     INT(bufferBorder, applyTabRules)},
    {71, "PopupControl", "Buffer", 124, 0, 0, 0, kBuffers, 184, 316, P_XY, INT(bufferSource, nullptr)},
    {72, "PopupControl", "Evaluate Unit", 96, 0, 0, 0, kUnits, 332, 288, P_XY,
     INT(bufferAllPixels, nullptr)},
    {73, "PopupControl", "Value", 96, 0, 0, 0, kValueTests, 184, 340, P_XY, INT(bufferMode, nullptr)},
    {74, "FloatControl", "Threshold", 0, 0, 0, 0, nullptr, 348, 340, P_XY,
     FLOAT(bufferThreshold, nullptr)},
    {75, "BoolControl", "Invert Value", 0, 0, 0, 0, nullptr, 340, 316, P_PLAIN,
     INT(bufferInvert, nullptr)},
    {76, "BoolButtonControl", "G", 20, 0, 0, 0, nullptr, 414, 340, P_PLAIN, CUSTOM(cb_EDG_GRAD)},
    {77, "BoolControl", "Outline", 0, 0, 0, 0, nullptr, 136, 368, P_PLAIN,
     INT(outline, applyTabRules)},
    {78, "PopupControl", "Side", 124, 0, 0, 0, kSides, 302, 368, P_XY, INT(outlineSide, nullptr)},
    {79, "BoolControl", "GroupID Border", 0, 0, 0, 0, nullptr, 136, 260, P_PLAIN,
     INT(groupBorder, nullptr)},
};

#undef F
#undef CUSTOM
#undef INT
#undef FLOAT


// Translated item lists, made once per control creation (the label table is fixed per build).
const char **translatedItems(const char *const *items, const char **out, int capacity)
{
    // At most capacity−1 labels are copied so the terminator always fits; longer lists are cut
    // short.
    int n = 0;
    for (; items[n] && n < capacity - 1; ++n)
        out[n] = vl_label(items[n]);
    out[n] = nullptr;
    return out;
}

void *fieldOf(EdgeLayerData *edge, const EdgeControl &c)
{
    // Null when there is no current edge layer; `EDG_PlaceControls` can then bind standard
    // controls to null until `EDG_SetValues` re-points them.
    return edge ? reinterpret_cast<char *>(edge) + c.field : nullptr;
}

}  // namespace

EdgeLayerData *EDG_CurrentEdge(TTInstance *inst)
{
    // Null unless there is an instance with a current layer of edge type; every callback returns
    // early on null.
    if (!inst || !inst->currentLayer || inst->currentLayer->type != TT_LAYER_EDGE)
        return nullptr;
    return static_cast<EdgeLayerData *>(inst->currentLayer->data);
}

int EDG_SliderOf(float value)
{
    // Tenths, truncated toward zero and saturated at ±1e9. NaN gives −1e9 because the comparison
    // fails. Example: 3.57 → 35.7 → 35.
    const float scaled = value * 10.0f;
    if (!(scaled > -1e9f))
        return -1000000000;
    return scaled < 1e9f ? static_cast<int>(scaled) : 1000000000;
}

void EDG_RedrawCanvas(HostControlID ctl)
{
    // No-op for a null control or when the host offers no draw function.
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (ctl && panf && panf->ctlDraw)
        panf->ctlDraw(ctl, HOST_DR_REFRESH);
}

float EDG_ImageLuminance(HostImageList *list, HostImageID image, int x, int y)
{
    // The buffer starts at black and is weighted with the Rec. 601 luma coefficients, giving 0..1.
    uint8_t rgb[3] = {0, 0, 0};
    list->RGB(image, x, y, rgb);
    return (0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2]) / 255.0f;
}

int EDG_PickImage(TTInstance *inst, int index, HostImageID *image)
{
    ImageList *list = &inst->editorImages;
    const HostImageID before = *image;
    // Choosing the trailing entry runs the loader and rebuilds the list, always with a leading
    // entry and with a trailing one unless `editorMode` is 1. If the loader returns null, the old
    // image is kept.
    if (list->trailing && index == list->count - 1) {
        HostImageID loaded = vl_ImageLoader();
        vl_MakeImageList(list, VL_IMAGELIST_LEADING |
                                   (inst->editorMode == 1 ? 0 : VL_IMAGELIST_TRAILING));
        if (loaded)
            *image = loaded;
    } else if (index >= 0 && index < list->count && list->images) {
        *image = list->images[index];
    } else {
        *image = nullptr;
    }
    // Reports whether the stored image changed.
    return *image != before;
}

int EDG_ImageIndex(TTInstance *inst, HostImageID *image)
{
    // An image no longer in the host list is cleared in the layer itself before its popup index is
    // looked up.
    if (*image && !CheckImageList(*image))
        *image = nullptr;
    return vl_texIndex(&inst->editorImages, *image);
}

// Returns 1 when something was drawn and 0 when the buffer is left white.
int EDG_PenPreview(const EdgeLayerData *edge, unsigned char grey[48 * 48])
{
    memset(grey, 255, kPreviewSize * kPreviewSize);
    if (!edge)
        return 0;
    // Image pens show the image scaled by nearest sample; size and softness do not affect this
    // view.
    if (edge->penType == TT_PEN_IMAGE) {
        HostImageList *list = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
        if (!list || !edge->penImage || !vl_imageListed(list, edge->penImage))
            return 0;
        int w = 0, h = 0;
        list->size(edge->penImage, &w, &h);
        if (w <= 0 || h <= 0)
            return 0;
        for (int y = 0; y < kPreviewSize; ++y)
            for (int x = 0; x < kPreviewSize; ++x) {
                int ix = static_cast<int>(lround(x * static_cast<double>(w) / kPreviewSize));
                int iy = static_cast<int>(lround(y * static_cast<double>(h) / kPreviewSize));
                // `lround` can reach w: for w = 1 and x = 47, 47/48 rounds to 1, so indices are
                // pulled back to w−1.
                ix = ix < w ? ix : w - 1;
                iy = iy < h ? iy : h - 1;
                const float lum = EDG_ImageLuminance(list, edge->penImage, ix, iy);
                grey[y * kPreviewSize + x] = static_cast<unsigned char>(lum * 255.0f);
            }
        return 1;
    }
    // The page's ranges, also for values a stored file put out of them.
    EdgeLayerData shown = *edge;
    // NaN fails `v > lo` and becomes the lower bound.
    const auto clamp = [](float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; };
    shown.penSize = clamp(edge->penSize, 0.1f, 32.0f);
    shown.softness = clamp(edge->softness, 0.0f, 100.0f);
    shown.stretch = clamp(edge->stretch, 0.0f, 100.0f);
    shown.angle = clamp(edge->angle, 0.0f, 359.0f);
    shown.space = clamp(edge->space, 1.0f, 500.0f);
    // Antialiasing is limited to 1..16.
    shown.penAntialias = edge->penAntialias > 1 ? (edge->penAntialias < 16 ? edge->penAntialias : 16) : 1;
    TTPen pen;
    // The pen is zeroed before being filled, and `DeletePen` runs on both the failure and the
    // success path.
    memset(&pen, 0, sizeof(pen));
    PenFromLayer(&pen, &shown, nullptr, nullptr, nullptr, nullptr);
    if (!MakePen(&pen, TT_PEN_BUILD, 1.0f)) {
        DeletePen(&pen);
        return 0;
    }
    // The pen is centred, and pixels outside the canvas are skipped. Example: a width of 20 gives
    // ox = 14, while a width of 60 gives ox = −6, showing only pen columns 6..53.
    const int ox = (kPreviewSize - pen.width) / 2, oy = (kPreviewSize - pen.height) / 2;
    for (int y = 0; y < pen.height; ++y)
        for (int x = 0; x < pen.width; ++x) {
            const int px = ox + x, py = oy + y;
            if (px >= 0 && px < kPreviewSize && py >= 0 && py < kPreviewSize)
                grey[py * kPreviewSize + px] = pen.coverage[y * pen.width + x];
        }
    DeletePen(&pen);
    return 1;
}

// Creates each row's control in table order and stores it by slot. The descriptor is cleared for
// every row so no field carries over.
void EDG_CreateControls(TTInstance *inst, HostPanelID panel)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!inst || !panel || !panf || !panf->addControl)
        return;
    for (const EdgeControl &c : kControls) {
        const char *items[16];
        memset(&desc, 0, sizeof(desc));
        desc.width = c.width;
        desc.height = c.height;
        desc.min = c.min;
        desc.max = c.max;
        if (c.items)
            desc.items = translatedItems(c.items, items, 16);
        // The image popup gets the texture-list count and name callbacks with the instance's image
        // list as their data.
        if (c.slot == S_IMAGE) {
            desc.count = vl_popCnt_TEX;
            desc.name = vl_popName_TEX;
            desc.data = &inst->editorImages;
        }
        inst->editorControls[c.slot] =
            panf->addControl(panel, c.kind, &desc, c.label ? vl_label(c.label) : nullptr);
    }
}

// Positions every control and binds standard ones to the current layer's fields, which are null
// without an edge layer. The preview's draw function is attached last.
void EDG_PlaceControls(TTInstance *inst)
{
    if (!inst)
        return;
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    for (const EdgeControl &c : kControls) {
        HostControlID ctl = control(inst, c.slot);
        StdControlBinding *binding = &inst->editorBindings[c.slot];
        const int xy = c.place == P_XY;
        switch (c.bind) {
        case B_INT:
            (xy ? setStanderdControlIntXY : setStanderdControlInt)(
                ctl, c.x, c.y, static_cast<int *>(fieldOf(edge, c)), inst, c.hook, binding);
            break;
        case B_FLOAT:
            (xy ? setStanderdControlFloatXY : setStanderdControlFloat)(
                ctl, c.x, c.y, static_cast<float *>(fieldOf(edge, c)), inst, c.hook, binding);
            break;
        case B_CUSTOM:
            (xy ? setCustomControlXY : setCustomControl)(ctl, c.x, c.y, inst, c.event);
            break;
        }
    }
    ctlSetDrawFunc(control(inst, S_PREVIEW), drawPenPreview);
}

// Bindings are re-pointed before any value is pushed, so later edits land in the layer now shown.
void EDG_SetValues(TTInstance *inst)
{
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    if (!edge)
        return;
    // The standard bindings follow the current layer.
    for (const EdgeControl &c : kControls)
        if (c.bind != B_CUSTOM)
            inst->editorBindings[c.slot].target = fieldOf(edge, c);
    for (const EdgeControl &c : kControls) {
        HostControlID ctl = control(inst, c.slot);
        if (c.bind == B_INT)
            ctlSetInt(ctl, *static_cast<int *>(fieldOf(edge, c)));
        else if (c.bind == B_FLOAT)
            ctlSetFloat(ctl, *static_cast<float *>(fieldOf(edge, c)));
    }
    const int rgb[3] = {edge->penColor[0], edge->penColor[1], edge->penColor[2]};
    ctlSetRGB(control(inst, S_RGB), rgb);
    ctlSetInt(control(inst, S_PENTYPE), edge->penType);
    ctlSetInt(control(inst, S_IMAGE), EDG_ImageIndex(inst, &edge->penImage));

    // The size slider's range is set before the slider values are pushed, so an image pen size
    // above 32 is not held to the circle range of 320.
    HostControlID size = control(inst, S_SIZE);
    const int image = edge->penType == TT_PEN_IMAGE;
    ival.type = HOST_PV_INT;
    ival.intv.value = image ? 5000 : 320;
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (panf && panf->ctlSet && size)
        panf->ctlSet(size, HOST_CTL_RANGEMAX, &ival);
    for (const SliderPair &pair : kPairs) {
        const float value = *pairTarget(edge, pair.field);
        ctlSetInt(control(inst, pair.slider), EDG_SliderOf(value));
        ctlSetFloat(control(inst, pair.value), value);
    }
    // "F" buttons light when any source of their variation is on, and gradient buttons when their
    // gradient is enabled.
    for (int i = 0; i < TT_FX_COUNT; ++i)
        ctlSetInt(control(inst, FollowID[i]), anyFxOn(edge, i));
    for (const GradientButton &button : kGradientButtons)
        ctlSetInt(control(inst, button.slot), gradientOf(edge, button)->floEnabled);
    ctlSetFloat(control(inst, S_MOUNTAIN), edge->mountain);
    ctlSetFloat(control(inst, S_VALLEY), edge->valley);
    ctlSetInt(control(inst, S_TAB), edge->editorState == 1 ? 1 : 0);
}

// Slots 32..58 are shown and then ghosted by pen type, softness controls for image pens and the
// image popup otherwise. `tabRules` then handles slots 59..79.
void EDG_EnableRules(TTInstance *inst)
{
    EdgeLayerData *edge = EDG_CurrentEdge(inst);
    if (!edge)
        return;
    redrawConS(table(inst), 32, 58, CON_SHOW);
    if (edge->penType == TT_PEN_IMAGE) {
        redrawCon(table(inst), 40, CON_GHOST);
        redrawCon(table(inst), 42, CON_GHOST);
    } else {
        redrawCon(table(inst), S_IMAGE, CON_GHOST);
    }
    tabRules(inst, edge);
}
