// The halftone page of the ZazoDezive editor: slots 80-103 of the editor's control table, the
// colour and draw modes, the screen with its slider and value pairs, the input buffer and the
// 80 x 80 tone preview.
#include "panels/cl_half.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "lang/lang.h"
#include "module/common.h"
#include "module/global.h"
#include "panels/cl_edge.h"
#include "panels/editor.h"
#include "panels/pan_flo.h"
#include "panels/redraw.h"
#include "panels/stdctrl.h"
#include "zazodezive/pen_tex.h"

namespace {

// Slots of this page in inst->editorControls, inside the 80-103 range editor.h reserves. Slots
// 89-98 have no names here because kPairs and typeRule address them directly as five slider/value
// pairs.
enum {
    S_BASE = 80, S_BASE_BTN = 81, S_BASE_RGB = 82, S_COLORMODE = 83, S_TONE_BTN = 84,
    S_TONE_RGB = 85, S_DRAWMODE = 86, S_TYPE = 87, S_IMAGE = 88, S_OPACITY = 99, S_INPUT = 100,
    S_SOURCE = 101, S_INPUT_G = 102, S_PREVIEW = 103
};

// Values of toneType, in kTypes order. Every value from TONE_TEXTURE up (Texture and PaintMap)
// samples toneImage instead of stamping a pen screen, so usesTexture tests with >= rather than ==.
enum { TONE_DOT = 0, TONE_HORIZONTAL = 1, TONE_VERTICAL = 2, TONE_TEXTURE = 3 };

// Side of the square tone preview in pixels; both HLF_TonePreview's rgb buffer and the canvas at
// slot 103 use it.
const int kPreviewSize = 80;
const int kValueWidth = 44;

// Entries of the draw-mode popup: kMonoModes is indexed by tone->drawMode when colorMode is 0,
// kColorModes by tone->colorDrawMode when colorMode is 1.
const char *const kMonoModes[] = {"Sub", "Add", "Mul"};
const char *const kColorModes[] = {"Normal", "Add", "Sub", "Multiply", "Difference", "Screen",
                                   "Overlay", "Hue", "Saturation", "Value"};

// The slot's handle; slot must be a valid index into the instance's control table, which
// HLF_CreateControls fills.
HostControlID control(TTInstance *inst, int slot)
{
    return static_cast<HostControlID>(inst->editorControls[slot]);
}

void *const *table(TTInstance *inst)
{
    return inst->editorControls;
}

ToneLayerData *currentTone(TTInstance *inst)
{
    // Null unless the instance's current layer is a tone layer, so every callback below can stop
    // on a single test.
    if (!inst || !inst->currentLayer || inst->currentLayer->type != TT_LAYER_TONE)
        return nullptr;
    return static_cast<ToneLayerData *>(inst->currentLayer->data);
}

int usesTexture(const ToneLayerData *tone)
{
    return tone->toneType >= TONE_TEXTURE;
}

// ---- draw mode list: the current colour mode's ------------------------------------------

int drawModeCount(void *data)
{
    // The popup's count callback gets the instance as data (HLF_CreateControls sets it), so the
    // entry count follows whatever layer is current: 10 in colour mode, otherwise 3, also when no
    // tone layer is current.
    ToneLayerData *tone = currentTone(static_cast<TTInstance *>(data));
    return tone && tone->colorMode == 1 ? 10 : 3;
}

const char *drawModeName(void *data, int index)
{
    const int count = drawModeCount(data);
    // The host may ask for any index; an out-of-range index yields an empty label instead of
    // reading past either table.
    if (index < 0 || index >= count)
        return "";
    return vl_label(count == 10 ? kColorModes[index] : kMonoModes[index]);
}

int *drawModeOf(ToneLayerData *tone)
{
    // Each colour mode keeps its own stored draw mode, so toggling Mono/Color restores the other
    // mode's earlier choice instead of carrying an index that may not exist in the 3-entry list.
    return tone->colorMode == 1 ? &tone->colorDrawMode : &tone->drawMode;
}

// ---- slider and value pairs -------------------------------------------------------------

struct TonePair {
    // Slots of the slider and of its numeric field; field is the byte offset of a float member of
    // ToneLayerData.
    int slider, value;
    size_t field;
    int redraws;   // thickness and spacings: the preview follows
};

// The slider range is 1..1000 (0.1..100) for thickness and spacings and 1..401 for the shifts, per
// kControls. cb_HLF_VAL clamps the typed value of all five to 0.1..100.
const TonePair kPairs[] = {
    {89, 90, offsetof(ToneLayerData, thickness), 1},
    {91, 92, offsetof(ToneLayerData, spaceX), 1},
    {93, 94, offsetof(ToneLayerData, spaceY), 1},
    {95, 96, offsetof(ToneLayerData, shiftX), 0},
    {97, 98, offsetof(ToneLayerData, shiftY), 0},
};

const TonePair *pairOf(TTInstance *inst, HostControlID ctl)
{
    // Linear search over both slots of each pair, so one slider callback and one value callback
    // serve all five pairs; a control not in the table gives null.
    for (const TonePair &pair : kPairs)
        if (control(inst, pair.slider) == ctl || control(inst, pair.value) == ctl)
            return &pair;
    return nullptr;
}

float *pairTarget(ToneLayerData *tone, const TonePair *pair)
{
    // Relies on every kPairs offset naming a float member.
    return reinterpret_cast<float *>(reinterpret_cast<char *>(tone) + pair->field);
}

void redrawPreview(TTInstance *inst)
{
    EDG_RedrawCanvas(control(inst, S_PREVIEW));
}

void cb_HLF_SLI(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    ToneLayerData *tone = currentTone(inst);
    const TonePair *pair = pairOf(inst, ctl);
    // Nothing is written unless the control is editable, a tone layer is current and the control
    // belongs to a pair.
    if (!isControlEditable(ctl) || !tone || !pair)
        return;
    const int slider = ctlGetInt(ctl);
    // Slider steps are tenths: position 25 stores 2.5 in the layer and in the value box.
    const float value = static_cast<float>(slider) * 0.1f;
    *pairTarget(tone, pair) = value;
    ctlSetFloat(control(inst, pair->value), value);
    // SliderBack is shared with the editor's other sliders, and the preview is rebuilt only when
    // the position differs from the last one that redrew, so a drag reporting the same step twice
    // draws once. Shift sliders never redraw, since MakeTonePrev does not read the shifts.
    if (pair->redraws && slider != SliderBack) {
        SliderBack = slider;
        redrawPreview(inst);
    }
}

void cb_HLF_VAL(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    ToneLayerData *tone = currentTone(inst);
    const TonePair *pair = pairOf(inst, ctl);
    if (!isControlEditable(ctl) || !tone || !pair)
        return;
    float value = static_cast<float>(ctlGetFloat(ctl));
    // Written as a negated test so a NaN from the field also becomes 0.1. For example, 250 becomes
    // 100 and the slider is set to 1000.
    if (!(value >= 0.1f))
        value = 0.1f;
    if (value > 100.0f)
        value = 100.0f;
    *pairTarget(tone, pair) = value;
    // The clamped value is written back so the box shows what was stored.
    ctlSetFloat(ctl, value);
    ctlSetInt(control(inst, pair->slider), EDG_SliderOf(value));
    if (pair->redraws)
        redrawPreview(inst);
}

// ---- the rules ---------------------------------------------------------------------------

void baseRule(TTInstance *inst, const ToneLayerData *tone)
{
    // The base colour button and numbers follow base mode 1 (Specified); HLF_EnableRules ghosts
    // the same two controls for any other mode.
    stdctlFlagMode(table(inst), S_BASE_BTN, tone->baseMode == 1);
    stdctlFlagMode(table(inst), S_BASE_RGB, tone->baseMode == 1);
}

void colorRule(TTInstance *inst, const ToneLayerData *tone)
{
    // The tone colour controls follow colour mode 1 (Color), matching the ghosting in
    // HLF_EnableRules for mode 0.
    stdctlFlagMode(table(inst), S_TONE_BTN, tone->colorMode == 1);
    stdctlFlagMode(table(inst), S_TONE_RGB, tone->colorMode == 1);
}

void typeRule(TTInstance *inst, const ToneLayerData *tone)
{
    void *const *t = table(inst);
    const int texture = usesTexture(tone);
    // The image popup goes with the texture types, and the thickness and spacing pairs (89-94) go
    // with the pen screens.
    stdctlFlagMode(t, S_IMAGE, texture);
    for (int slot = 89; slot <= 94; ++slot)
        stdctlFlagMode(t, slot, !texture);
    // Runs after the loop, which would otherwise undo it. A horizontal screen ignores spaceX
    // (MakeTonePrev sets it to 0), so Space X is ghosted; Space Y is ghosted likewise for a
    // vertical screen.
    if (tone->toneType == TONE_HORIZONTAL)
        redrawConS(t, 91, 92, CON_GHOST);
    if (tone->toneType == TONE_VERTICAL)
        redrawConS(t, 93, 94, CON_GHOST);
}

void inputRule(TTInstance *inst, const ToneLayerData *tone)
{
    // The source popup and the gradient button go with the input buffer switch.
    stdctlFlagMode(table(inst), S_SOURCE, tone->inputBuffer);
    stdctlFlagMode(table(inst), S_INPUT_G, tone->inputBuffer);
}

// ---- callbacks ---------------------------------------------------------------------------

void cb_HLF_BASE(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    ToneLayerData *tone = currentTone(inst);
    if (!isControlEditable(ctl) || !tone)
        return;
    // Stored as given; any mode other than 1 ghosts the colour controls through baseRule.
    tone->baseMode = ctlGetInt(ctl);
    baseRule(inst, tone);
}

void pickColor(TTInstance *inst, HostControlID ctl, const char *title, uint8_t rgbStored[3],
               int rgbSlot)
{
    if (!isControlEditable(ctl))
        return;
    // When the picker returns nonzero, the RGB field is reloaded from rgbStored, widened to ints
    // for ctlSetRGB.
    if (ColPickMainChar(vl_label(title), rgbStored)) {
        const int rgb[3] = {rgbStored[0], rgbStored[1], rgbStored[2]};
        ctlSetRGB(control(inst, rgbSlot), rgb);
    }
}

void storeColor(HostControlID ctl, uint8_t rgbStored[3])
{
    if (!isControlEditable(ctl))
        return;
    int rgb[3];
    ctlGetRGB(ctl, rgb);
    // Each channel is clamped to 0..255 before narrowing, so 300 is stored as 255 instead of
    // wrapping to 44.
    for (int i = 0; i < 3; ++i)
        rgbStored[i] = static_cast<uint8_t>(rgb[i] < 0 ? 0 : rgb[i] > 255 ? 255 : rgb[i]);
}

void cb_HLF_BASE_BTN(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    if (ToneLayerData *tone = currentTone(inst))
        pickColor(inst, ctl, "Base Color", tone->baseColor, S_BASE_RGB);
}

void cb_HLF_BASE_RGB(HostControlID ctl, void *data)
{
    if (ToneLayerData *tone = currentTone(static_cast<TTInstance *>(data)))
        storeColor(ctl, tone->baseColor);
}

void cb_HLF_TONE_BTN(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    if (ToneLayerData *tone = currentTone(inst))
        pickColor(inst, ctl, "ToneColor", tone->toneColor, S_TONE_RGB);
}

void cb_HLF_TONE_RGB(HostControlID ctl, void *data)
{
    if (ToneLayerData *tone = currentTone(static_cast<TTInstance *>(data)))
        storeColor(ctl, tone->toneColor);
}

void cb_HLF_COLORMODE(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    ToneLayerData *tone = currentTone(inst);
    if (!isControlEditable(ctl) || !tone)
        return;
    // Any value but 1 counts as Mono, so colorMode is 0 or 1 after this.
    tone->colorMode = ctlGetInt(ctl) == 1 ? 1 : 0;
    HostControlID drawMode = control(inst, S_DRAWMODE);
    // The draw-mode popup is set to the index stored for the new colour mode and then redrawn, so
    // it reflects the new 3- or 10-entry list.
    ctlSetInt(drawMode, *drawModeOf(tone));
    colorRule(inst, tone);
    redrawCon(table(inst), S_DRAWMODE, CON_SHOW);
}

void cb_HLF_DRAWMODE(HostControlID ctl, void *data)
{
    ToneLayerData *tone = currentTone(static_cast<TTInstance *>(data));
    if (!isControlEditable(ctl) || !tone)
        return;
    const int index = ctlGetInt(ctl);
    // Rejects an index beyond the current list, e.g. 5 in Mono mode with its 3 entries.
    if (index >= 0 && index < (tone->colorMode == 1 ? 10 : 3))
        *drawModeOf(tone) = index;
}

void cb_HLF_TYPE(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    ToneLayerData *tone = currentTone(inst);
    if (!isControlEditable(ctl) || !tone)
        return;
    const int type = ctlGetInt(ctl);
    // TT_TONE_TYPES bounds the popup values; outside it nothing changes.
    if (type < 0 || type >= TT_TONE_TYPES)
        return;
    tone->toneType = type;
    typeRule(inst, tone);
    redrawPreview(inst);
}

void cb_HLF_IMAGE(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    ToneLayerData *tone = currentTone(inst);
    if (!isControlEditable(ctl) || !tone)
        return;
    // Decided before EDG_PickImage, which rebuilds the image list on a load and so may change
    // count. The last entry of a list with a trailing item is the load entry.
    const int loads = inst->editorImages.trailing && ctlGetInt(ctl) == inst->editorImages.count - 1;
    EDG_PickImage(inst, ctlGetInt(ctl), &tone->toneImage);
    // A load refreshes the whole editor, because the rebuilt list reaches beyond this page.
    // Otherwise only this popup is set to where the stored image now sits.
    if (loads)
        TT_RefreshEditor(inst);
    else
        ctlSetInt(ctl, vl_texIndex(&inst->editorImages, tone->toneImage));
    redrawPreview(inst);
}

void cb_HLF_OPACITY(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    ToneLayerData *tone = currentTone(inst);
    if (!isControlEditable(ctl) || !tone)
        return;
    tone->toneAlpha = static_cast<float>(ctlGetFloat(ctl));
    // Redraws only on whole-percent changes: EDG_SliderOf gives value x 10 truncated, so 37.8
    // gives 378 and then 37. SliderBack is the same variable the slider pairs use.
    const int whole = EDG_SliderOf(tone->toneAlpha) / 10;
    if (whole != SliderBack) {
        SliderBack = whole;
        redrawPreview(inst);
    }
}

void cb_HLF_INPUT(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    ToneLayerData *tone = currentTone(inst);
    if (!isControlEditable(ctl) || !tone)
        return;
    // Normalised to 0 or 1.
    tone->inputBuffer = ctlGetInt(ctl) ? 1 : 0;
    inputRule(inst, tone);
}

void cb_HLF_SOURCE(HostControlID ctl, void *data)
{
    ToneLayerData *tone = currentTone(static_cast<TTInstance *>(data));
    if (!isControlEditable(ctl) || !tone)
        return;
    const int source = ctlGetInt(ctl);
    if (source < 0 || source >= FLO_SOURCE_COUNT)
        return;
    // The source is kept in two places: the page's own field and the gradient's source. The
    // gradient's range is reset to the source's default, e.g. -1..1 for Normal X, replacing any
    // range set before.
    tone->inputSource = source;
    tone->gradient.floSource = source;
    flo_sourceRange(source, &tone->gradient.floMin, &tone->gradient.floMax);
}

void cb_HLF_INPUT_G(HostControlID ctl, void *data)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    ToneLayerData *tone = currentTone(inst);
    if (!isControlEditable(ctl) || !tone)
        return;
    int on = 0;
    // With modifier bit 1 held, the gradient is switched off without opening a panel. Otherwise
    // SetFloPanel opens the blocking stroke FX panel on the gradient alone (no texture, random
    // input or visible-line switch) and returns whether any input is on. The button shows the
    // result in both cases.
    if (AddKeyCode & 1)
        tone->gradient.floEnabled = 0;
    else
        on = SetFloPanel(inst, nullptr, nullptr, &tone->gradient, 0, -1, nullptr, nullptr);
    ctlSetInt(ctl, on);
}

void drawTonePreview(HostControlID ctl, void *data, int drawMode)
{
    (void)drawMode;
    TTInstance *inst = static_cast<TTInstance *>(data);
    const HostPanelFuncs *panf = stdPanelFuncs();
    ToneLayerData *tone = currentTone(inst);
    if (!tone || !panf || !panf->drawFuncs || !isControlEditable(ctl))
        return;
    // 80 x 80 pixels x 3 bytes = 19200 bytes; a failed allocation leaves the canvas undrawn.
    uint8_t *rgb = static_cast<uint8_t *>(malloc(kPreviewSize * kPreviewSize * 3));
    if (!rgb)
        return;
    HLF_TonePreview(tone, rgb);
    HostPanelID panel = panf->ctlPanel(ctl);
    // The preview is drawn pixel by pixel from the canvas's hot corner.
    const int x0 = ctlGetTag(ctl, HOST_CTL_HOTX), y0 = ctlGetTag(ctl, HOST_CTL_HOTY);
    for (int y = 0; y < kPreviewSize; ++y)
        for (int x = 0; x < kPreviewSize; ++x) {
            const uint8_t *p = rgb + (y * kPreviewSize + x) * 3;
            panf->drawFuncs->drawRGBPixel(panel, p[0], p[1], p[2], x0 + x, y0 + y);
        }
    free(rgb);
}

// ---- the control table -------------------------------------------------------------------

struct ToneControl {
    // One row of kControls: what addControl needs (kind, label, size, range, items), where
    // HLF_PlaceControls puts it, and the callback it binds.
    int slot;
    const char *kind;
    const char *label;
    int width, height;
    int min, max;
    const char *const *items;
    int x, y;
    int hot;
    HostControlEventFunc event;
};

// Null-terminated popup items turned into host labels by stdItems. Their order is the stored
// value, so kTypes must stay in TONE_* order.
const char *const kBaseModes[] = {"RawColor", "Specified", "Transparency", nullptr};
const char *const kColorModeItems[] = {"Mono", "Color", nullptr};
const char *const kTypes[] = {"dot", "Horizontal", "Vertical", "Texture", "PaintMap", nullptr};

// Positions: the host's fonts are wider than the classic ones, so the right-hand column is
// laid out from the panel's right edge (slider values end at 436) and the preview sits under
// the "Type" popup; hot = 1 places the editable part at (x, y).
const ToneControl kControls[] = {
    {80, "PopupControl", "Base", 104, 0, 0, 0, kBaseModes, 136, 56, 0, cb_HLF_BASE},
    {81, "ButtonControl", "BaseColor", 66, 0, 0, 0, nullptr, 136, 80, 0, cb_HLF_BASE_BTN},
    {82, "MiniRGBControl", nullptr, 0, 0, 0, 255, nullptr, 196, 80, 0, cb_HLF_BASE_RGB},
    {83, "PopupControl", "ColorMode", 72, 0, 0, 0, kColorModeItems, 136, 104, 0,
     cb_HLF_COLORMODE},
    {84, "ButtonControl", "ToneColor", 66, 0, 0, 0, nullptr, 136, 128, 0, cb_HLF_TONE_BTN},
    {85, "MiniRGBControl", nullptr, 0, 0, 0, 255, nullptr, 196, 128, 0, cb_HLF_TONE_RGB},
    {86, "CustomPopupControl", "DrawMode", 112, 0, 0, 0, nullptr, 136, 152, 0, cb_HLF_DRAWMODE},
    {87, "PopupControl", "Type", 80, 0, 0, 0, kTypes, 136, 176, 0, cb_HLF_TYPE},
    {88, "CustomPopupControl", "Image", 144, 0, 0, 0, nullptr, 292, 176, 1, cb_HLF_IMAGE},
    {89, "HSlideControl", "Thickness", 88, 0, 1, 1000, nullptr, 300, 204, 1, cb_HLF_SLI},
    {90, "FloatControl", nullptr, kValueWidth, 0, 0, 0, nullptr, 392, 204, 0, cb_HLF_VAL},
    {91, "HSlideControl", "Space X", 88, 0, 1, 1000, nullptr, 300, 228, 1, cb_HLF_SLI},
    {92, "FloatControl", nullptr, kValueWidth, 0, 0, 0, nullptr, 392, 228, 0, cb_HLF_VAL},
    {93, "HSlideControl", "Space Y", 88, 0, 1, 1000, nullptr, 300, 252, 1, cb_HLF_SLI},
    {94, "FloatControl", nullptr, kValueWidth, 0, 0, 0, nullptr, 392, 252, 0, cb_HLF_VAL},
    {95, "HSlideControl", "X Shift", 88, 0, 1, 401, nullptr, 300, 276, 1, cb_HLF_SLI},
    {96, "FloatControl", nullptr, kValueWidth, 0, 0, 0, nullptr, 392, 276, 0, cb_HLF_VAL},
    {97, "HSlideControl", "Y Shift", 88, 0, 1, 401, nullptr, 300, 300, 1, cb_HLF_SLI},
    {98, "FloatControl", nullptr, kValueWidth, 0, 0, 0, nullptr, 392, 300, 0, cb_HLF_VAL},
    {99, "PercentControl", "Opacity", 0, 0, 0, 100, nullptr, 360, 104, 1, cb_HLF_OPACITY},
    {100, "BoolControl", "Input Buffer", 0, 0, 0, 0, nullptr, 136, 328, 0, cb_HLF_INPUT},
    {101, "PopupControl", nullptr, 136, 0, 0, 0, floSourceNames, 244, 328, 0, cb_HLF_SOURCE},
    {102, "BoolButtonControl", "G", 20, 0, 0, 0, nullptr, 392, 328, 0, cb_HLF_INPUT_G},
    {103, "CanvasControl", nullptr, kPreviewSize, kPreviewSize, 0, 0, nullptr, 136, 204, 0,
     nullptr},
};

}  // namespace

int MakeTonePrev(TonePrev *tile, const ToneLayerData *tone)
{
    if (!tile)
        return 0;
    // tile must be zeroed or hold an earlier tile, since its pixels are freed first.
    DeleteTonePrev(tile);
    // Texture types and out-of-range types make no tile; HLF_TonePreview then shows a flat grey.
    if (!tone || tone->toneType < TONE_DOT || tone->toneType > TONE_VERTICAL)
        return 0;
    // The page keeps these within 0.1..100; a stored file may hold anything.
    const auto whole = [](float v) { return v > 0.0f ? (v < 100.0f ? static_cast<int>(v) : 100) : 0; };
    // For example, thickness 3.7 gives 3, NaN or a negative value gives 0, and 250 gives 100.
    const int t = whole(tone->thickness);
    int sx = whole(tone->spaceX);
    int sy = whole(tone->spaceY);
    // A line screen repeats in one direction only: horizontal lines get no horizontal gap and
    // vertical lines no vertical gap.
    if (tone->toneType == TONE_HORIZONTAL)
        sx = 0;
    if (tone->toneType == TONE_VERTICAL)
        sy = 0;
    TTPen pen;
    memset(&pen, 0, sizeof(pen));
    // Dots use a circle pen and lines a square pen of side t; the remaining factors are all 1, so
    // the tile takes the pen's plain coverage.
    pen.penType = tone->toneType == TONE_DOT ? TT_PEN_CIRCLE : TT_PEN_SQUARE;
    pen.size = static_cast<float>(t);
    pen.softness = 1.0f;
    pen.opacity = 1.0f;
    pen.stretch = 1.0f;
    pen.space = 1.0f;
    // Smoothing is clamped to 1..16 antialias levels.
    pen.penAntialias = tone->toneSmoothing > 1 ? (tone->toneSmoothing < 16 ? tone->toneSmoothing : 16) : 1;
    if (!MakePen(&pen, TT_PEN_BUILD, 1.0f)) {
        DeletePen(&pen);
        return 0;
    }
    // A cell never shrinks below one pixel, so a hair-thin line screen still tiles.
    const int cw = t + sx > 0 ? t + sx : 1;
    const int ch = t + sy > 0 ? t + sy : 1;
    // Enough cells to cover about 80 pixels: cw 5 gives 16 cells (80 px), cw 7 gives 12 (84 px),
    // cw 79 gives 1 (79 px). The tile can therefore end a little under 80, which is why
    // HLF_TonePreview wraps it.
    int nx = static_cast<int>(80.0 / cw + 0.9);
    int ny = static_cast<int>(80.0 / ch + 0.9);
    nx = nx < 1 ? 1 : nx;
    ny = ny < 1 ? 1 : ny;
    tile->width = cw * nx;
    tile->height = ch * ny;
    tile->pixels = static_cast<uint8_t *>(malloc(static_cast<size_t>(tile->width) * tile->height));
    if (!tile->pixels) {
        DeletePen(&pen);
        tile->width = tile->height = 0;
        return 0;
    }
    // 255 is no ink; stamps can only darken it.
    memset(tile->pixels, 255, static_cast<size_t>(tile->width) * tile->height);
    // Copies the pen's coverage with its top-left corner at (left, top) and keeps the darker of
    // tile and pen at each pixel, so overlapping stamps merge. Parts beyond the tile are clipped,
    // not wrapped.
    auto stamp = [&](int left, int top) {
        for (int y = 0; y < pen.height; ++y)
            for (int x = 0; x < pen.width; ++x) {
                const int tx = left + x, ty = top + y;
                if (tx < 0 || ty < 0 || tx >= tile->width || ty >= tile->height)
                    continue;
                uint8_t &dst = tile->pixels[ty * tile->width + tx];
                const uint8_t v = pen.coverage[y * pen.width + x];
                if (v < dst)
                    dst = v;
            }
    };
    for (int r = 0; r < ny; ++r)
        for (int c = 0; c < nx; ++c) {
            stamp(c * cw, r * ch);
            // Dots get a second stamp offset by half a cell in both directions, which gives a
            // staggered grid: with cw = ch = 5, each cell has dots at (0,0) and (2,2).
            if (tone->toneType == TONE_DOT)
                stamp(c * cw + cw / 2, r * ch + ch / 2);
        }
    DeletePen(&pen);
    return 1;
}

void DeleteTonePrev(TonePrev *tile)
{
    if (!tile)
        return;
    // All three fields are reset so the tile can be made or deleted again.
    free(tile->pixels);
    tile->pixels = nullptr;
    tile->width = tile->height = 0;
}

void HLF_TonePreview(const ToneLayerData *tone, uint8_t rgb[80 * 80 * 3])
{
    const int n = kPreviewSize * kPreviewSize;
    auto fill = [&](uint8_t v) { memset(rgb, v, static_cast<size_t>(n) * 3); };
    // Opacity is a percentage clamped to 0..100; NaN falls to 0.
    const float opacity = tone->toneAlpha > 0.0f ? (tone->toneAlpha < 100.0f ? tone->toneAlpha : 100.0f)
                                                 : 0.0f;
    if (!usesTexture(tone)) {
        TonePrev tile = {0, 0, nullptr};
        if (!MakeTonePrev(&tile, tone)) {
            // 140 grey marks a screen that could not be made; the 128 grey below marks a texture
            // type without a usable image.
            fill(140);
            return;
        }
        // A tile under 80 pixels repeats instead of being read past its end.
        for (int y = 0; y < kPreviewSize; ++y)
            for (int x = 0; x < kPreviewSize; ++x) {
                const int v = tile.pixels[(y % tile.height) * tile.width + x % tile.width];
                // Blends the tile toward white by opacity: at 100 the tile shows as it is, at 0
                // everything is white, and at 50 an ink value of 0 gives 127.
                const int g = static_cast<int>(((100.0f - opacity) * 255.0f + opacity * v) / 100.0f);
                memset(rgb + (y * kPreviewSize + x) * 3, g < 0 ? 0 : g > 255 ? 255 : g, 3);
            }
        DeleteTonePrev(&tile);
        return;
    }
    HostImageList *list = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
    int w = 0, h = 0;
    // An image the host no longer lists is treated like no image.
    if (list && tone->toneImage && vl_imageListed(list, tone->toneImage))
        list->size(tone->toneImage, &w, &h);
    if (w <= 0 || h <= 0) {
        fill(128);
        return;
    }
    for (int y = 0; y < kPreviewSize; ++y)
        for (int x = 0; x < kPreviewSize; ++x) {
            // Nearest-neighbour sampling: preview column 40 of a 200-wide image reads column 100.
            const float lum = EDG_ImageLuminance(list, tone->toneImage, x * w / kPreviewSize,
                                                 y * h / kPreviewSize);
            // Dark pixels darken in proportion to opacity: lum 0 at opacity 40 gives 0.6 x 255 =
            // 153, and lum 1 is white at any opacity.
            const int g = static_cast<int>((lum * opacity + 100.0f - opacity) / 100.0f * 255.0f);
            memset(rgb + (y * kPreviewSize + x) * 3, g < 0 ? 0 : g > 255 ? 255 : g, 3);
        }
}

void HLF_CreateControls(TTInstance *inst, HostPanelID panel)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    // Controls are made in kControls order and stored by slot. HLF_PlaceControls must run
    // afterwards, because it reads the buttons' placed positions and binds the callbacks.
    if (!inst || !panel || !panf || !panf->addControl)
        return;
    for (const ToneControl &c : kControls) {
        // Label buffer for stdItems, sized for the longest list used here: floSourceNames with its
        // FLO_SOURCE_COUNT names plus the null.
        const char *items[FLO_SOURCE_COUNT + 1];
        memset(&desc, 0, sizeof(desc));
        desc.width = c.width;
        desc.height = c.height;
        desc.min = c.min;
        desc.max = c.max;
        if (c.items)
            desc.items = stdItems(c.items, items, FLO_SOURCE_COUNT + 1);
        // The custom popups get count and name callbacks instead of items. The image popup reads
        // the editor's image list and the draw-mode popup the instance, so both follow later
        // changes without being recreated.
        if (c.slot == S_IMAGE) {
            desc.count = vl_popCnt_TEX;
            desc.name = vl_popName_TEX;
            desc.data = &inst->editorImages;
        } else if (c.slot == S_DRAWMODE) {
            desc.count = drawModeCount;
            desc.name = drawModeName;
            desc.data = inst;
        }
        inst->editorControls[c.slot] =
            panf->addControl(panel, c.kind, &desc, c.label ? vl_label(c.label) : nullptr);
    }
}

void HLF_PlaceControls(TTInstance *inst)
{
    if (!inst)
        return;
    for (const ToneControl &c : kControls) {
        int x = c.x;
        // A colour's numbers follow its button, however wide the button's text made it.
        if (c.slot == S_BASE_RGB || c.slot == S_TONE_RGB) {
            HostControlID button = control(inst, c.slot - 1);
            // For example, a button at x 136 that is 70 wide puts its numbers at 212. Each button
            // comes just before its numbers in kControls, so it is already placed when they are.
            x = ctlGetTag(button, HOST_CTL_X) + ctlGetTag(button, HOST_CTL_W) + 6;
        }
        (c.hot ? setCustomControlXY : setCustomControl)(control(inst, c.slot), x, c.y, inst,
                                                         c.event);
    }
    // The canvas draws through drawTonePreview, which receives the instance that the place calls
    // above passed as data.
    ctlSetDrawFunc(control(inst, S_PREVIEW), drawTonePreview);
}

void HLF_SetValues(TTInstance *inst)
{
    ToneLayerData *tone = currentTone(inst);
    if (!tone)
        return;
    ctlSetInt(control(inst, S_BASE), tone->baseMode);
    const int base[3] = {tone->baseColor[0], tone->baseColor[1], tone->baseColor[2]};
    ctlSetRGB(control(inst, S_BASE_RGB), base);
    ctlSetInt(control(inst, S_COLORMODE), tone->colorMode);
    const int toneRGB[3] = {tone->toneColor[0], tone->toneColor[1], tone->toneColor[2]};
    ctlSetRGB(control(inst, S_TONE_RGB), toneRGB);
    ctlSetInt(control(inst, S_DRAWMODE), *drawModeOf(tone));
    ctlSetInt(control(inst, S_TYPE), tone->toneType);
    // EDG_ImageIndex may clear toneImage when the host no longer lists it, so this can change the
    // layer, not only the popup.
    ctlSetInt(control(inst, S_IMAGE), EDG_ImageIndex(inst, &tone->toneImage));
    for (const TonePair &pair : kPairs) {
        const float value = *pairTarget(tone, &pair);
        // The slider gets the value x 10 truncated, and the field gets the exact float.
        ctlSetInt(control(inst, pair.slider), EDG_SliderOf(value));
        ctlSetFloat(control(inst, pair.value), value);
    }
    ctlSetFloat(control(inst, S_OPACITY), tone->toneAlpha);
    ctlSetInt(control(inst, S_INPUT), tone->inputBuffer);
    ctlSetInt(control(inst, S_SOURCE), tone->inputSource);
    ctlSetInt(control(inst, S_INPUT_G), tone->gradient.floEnabled ? 1 : 0);
}

void HLF_EnableRules(TTInstance *inst)
{
    ToneLayerData *tone = currentTone(inst);
    if (!tone)
        return;
    void *const *t = table(inst);
    // The whole page is shown first and then ghosted according to the current settings; reversing
    // the order would undo the ghosting.
    redrawConS(t, 80, 103, CON_SHOW);
    if (tone->colorMode == 0)
        redrawConS(t, S_TONE_BTN, S_TONE_RGB, CON_GHOST);
    if (usesTexture(tone))
        redrawConS(t, 89, 94, CON_GHOST);
    else
        redrawCon(t, S_IMAGE, CON_GHOST);
    if (tone->baseMode != 1)
        redrawConS(t, S_BASE_BTN, S_BASE_RGB, CON_GHOST);
    if (!tone->inputBuffer)
        redrawConS(t, S_SOURCE, S_INPUT_G, CON_GHOST);
    if (tone->toneType == TONE_HORIZONTAL)
        redrawConS(t, 91, 92, CON_GHOST);
    if (tone->toneType == TONE_VERTICAL)
        redrawConS(t, 93, 94, CON_GHOST);
}
