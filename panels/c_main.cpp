// The ZazoDezive editor panel: TTEditOpen with its control table, the page switch, the panel's
// draw, open and key callbacks, and the copy of the settings that Cancel puts back.
#include "panels/c_main.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "lang/lang.h"
#include "module/global.h"
#include "panels/editor.h"
#include "panels/redraw.h"
#include "panels/stdctrl.h"
#include "zazodezive/layer.h"

// TT_MOD_* bits of the modifier held over the panel, set by TT_KeyPush and cleared by
// TT_KeyPushUP; the list callbacks read them to act on all layers or groups at once.
int AddKeyCode = 0;

namespace {

const char *const kPanelTitle = "Veltor Ostrel 2.00 revu6 - ZazoDezive";

HostPanelValue intValue(int v)
{
    HostPanelValue value = {};
    value.type = HOST_PV_INT;
    value.intv.value = v;
    return value;
}

HostPanelValue ptrValue(void *p)
{
    HostPanelValue value = {};
    value.type = HOST_PV_PTR;
    value.ptr.ptr = p;
    return value;
}

int panelInt(const HostPanelFuncs *panf, HostPanelID panel, int tag)
{
    HostPanelValue value = intValue(0);
    // The value starts at 0, so 0 comes back if panGet leaves it untouched.
    panf->panGet(panel, tag, &value);
    return value.intv.value;
}

void setPanelInt(const HostPanelFuncs *panf, HostPanelID panel, int tag, int v)
{
    const HostPanelValue value = intValue(v);
    panf->panSet(panel, tag, &value);
}

HostPanelID panelOf(const TTInstance *inst)
{
    // The panel is found through the tab control in slot 0, so this gives null once the slots are
    // cleared or without the panel service.
    const HostPanelFuncs *panf = stdPanelFuncs();
    HostControlID tab = TT_Control(inst, 0);
    return (panf && panf->ctlPanel && tab) ? panf->ctlPanel(tab) : nullptr;
}

// ---- slot 0: the page tabs ---------------------------------------------------------------

void cb_TabChoice(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    // Values are pushed before the switch so the page that appears shows the current settings.
    TT_SetValues(inst);
    TT_PageSwitch(inst);
}

// ---- the panel's own drawing ---------------------------------------------------------------

void divider(const HostPanelDrawFuncs *df, HostPanelID panel, int x0, int y0, int x1, int y1)
{
    df->drawLine(panel, HOST_COLOR_DIVIDER_DARK, x0, y0, x1, y1);
    // Draws an engraved line: the dark line, then a light one a pixel below a horizontal line or a
    // pixel right of a vertical one.
    if (y0 == y1)
        df->drawLine(panel, HOST_COLOR_DIVIDER_LIGHT, x0, y0 + 1, x1, y1 + 1);
    else
        df->drawLine(panel, HOST_COLOR_DIVIDER_LIGHT, x0 + 1, y0, x1 + 1, y1);
}

// Separator lines of the page shown, and frames around the current layer's settings blocks.
void TT_cb_panDraw(HostPanelID panel, void *userData, int)
{
    TTInstance *inst = static_cast<TTInstance *>(userData);
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!inst || !panf || !panf->drawFuncs)
        return;
    const HostPanelDrawFuncs *df = panf->drawFuncs;
    if (!df->drawLine || !df->drawBorder)
        return;
    divider(df, panel, 0, 28, 440, 28);
    // The render page gets only its row dividers; the layer page adds its outer frame and the
    // blocks for the current layer's type.
    if (ctlGetInt(TT_Control(inst, 0)) == TT_TAB_RENDER) {
        static const int rows[] = {70, 126, 230, 286};
        for (int y : rows)
            divider(df, panel, 0, y, 440, y);
        return;
    }
    divider(df, panel, 0, 412, 440, 412);
    divider(df, panel, 440, 0, 440, 412);
    const TTLayer *layer = inst->currentLayer;
    if (layer && layer->type == TT_LAYER_EDGE) {
        df->drawBorder(panel, 0, 122, 30, 316, 196);   // pen
        df->drawBorder(panel, 0, 122, 228, 316, 182);  // edge settings
    } else if (layer) {
        df->drawBorder(panel, 0, 122, 30, 316, 380);   // halftone settings
    }
}

// ---- Cancel ------------------------------------------------------------------------------

// The stored options of an instance lie together, from bufferDivision to disableColorRGB.
void copyOptions(TTInstance *dst, const TTInstance *src)
{
    // Copies raw bytes from bufferDivision through the end of disableColorRGB, so fields declared
    // outside that range are neither saved nor put back on Cancel.
    const size_t first = offsetof(TTInstance, bufferDivision);
    const size_t end = offsetof(TTInstance, disableColorRGB) + sizeof(src->disableColorRGB);
    memcpy(reinterpret_cast<char *>(dst) + first, reinterpret_cast<const char *>(src) + first, end - first);
}

// A holder of the options and a copy of the layers the panel opened with; null without memory.
TTInstance *takeSnapshot(const TTInstance *inst)
{
    // calloc zeroes the holder, so its layer list starts empty before CopyLayerList fills it.
    TTInstance *copy = static_cast<TTInstance *>(calloc(1, sizeof(TTInstance)));
    if (!copy)
        return nullptr;
    copyOptions(copy, inst);
    if (!CopyLayerList(copy, inst)) {
        // On a partial copy, the layers already copied are freed with the holder.
        DelAllLayer(copy);
        free(copy);
        return nullptr;
    }
    return copy;
}

void dropSnapshot(TTInstance *copy)
{
    if (!copy)
        return;
    DelAllLayer(copy);
    free(copy);
}

// Cancel: the copied options and layers go back; the edited layers leave with the holder. The
// pen textures made for the render stay with the layer at the same place, so a frame being
// filtered still finds them.
void restoreSnapshot(TTInstance *inst, TTInstance *copy)
{
    copyOptions(inst, copy);
    TTLayer *restored = copy->layerHead;
    // Layers are paired by position and pairing stops at the shorter list; only pairs where both
    // are edge layers with data swap textures.
    for (TTLayer *a = restored, *b = inst->layerHead; a && b; a = a->next, b = b->next) {
        if (a->type != TT_LAYER_EDGE || b->type != TT_LAYER_EDGE || !a->data || !b->data)
            continue;
        EdgeLayerData *da = static_cast<EdgeLayerData *>(a->data);
        EdgeLayerData *db = static_cast<EdgeLayerData *>(b->data);
        void *t = da->penTexture, *l = da->penTexLayer;
        da->penTexture = db->penTexture;
        da->penTexLayer = db->penTexLayer;
        db->penTexture = t;
        db->penTexLayer = l;
    }
    // Swapping the list heads hands the edited layers to the holder, so dropSnapshot frees them
    // and not the restored ones.
    copy->layerHead = inst->layerHead;
    inst->layerHead = restored;
    inst->layerCount = GetLayerNum(inst);
    // Both counts are recomputed because the two instances have swapped lists.
    copy->layerCount = GetLayerNum(copy);
}

}  // namespace

HostControlID TT_AddControl(HostPanelID panel, const char *kind, const char *label)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    HostControlID ctl = nullptr;
    // A null label is passed on as null; other labels go through vl_label. Without the service,
    // addControl or a panel, the result is null.
    if (panf && panf->addControl && panel)
        ctl = panf->addControl(panel, kind, &desc, label ? vl_label(label) : nullptr);
    // desc is reset after every add, whether it worked or not, so no field carries over to the
    // next control.
    desc = HostControlDesc{};
    return ctl;
}

const char **TT_Items(const char *const *english, int count, const char **out)
{
    for (int i = 0; i < count; ++i)
        out[i] = vl_label(english[i]);
    // out needs count + 1 entries, e.g. two names fill out[0] and out[1] and set out[2] to null.
    out[count] = nullptr;
    return out;
}

int TT_ModeWidth(const TTInstance *inst)
{
    return inst->editorMode ? TT_PANEL_VIEW_W : TT_PANEL_W;
}

void TT_SetPanelSize(const TTInstance *inst, int w, int h)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    HostPanelID panel = panelOf(inst);
    if (!panf || !panf->panSet || !panel)
        return;
    setPanelInt(panf, panel, HOST_PAN_W, w);
    setPanelInt(panf, panel, HOST_PAN_H, h);
}

void TT_SetValues(TTInstance *inst)
{
    // Values go out in order: options, the layer page, the current layer type's page, then the
    // viewer when a frame is being edited.
    OPT_SetValues(inst);
    LAY_SetValues(inst);
    if (const TTLayer *layer = inst->currentLayer) {
        if (layer->type == TT_LAYER_EDGE)
            EDG_SetValues(inst);
        else if (layer->type == TT_LAYER_TONE)
            HLF_SetValues(inst);
    }
    if (inst->editorMode)
        VIP_SetValues(inst);
}

void TT_PageSwitch(TTInstance *inst)
{
    // The render tab hides every slot from 23 through the viewer's last slot and sets the panel
    // size itself. The layer tab hides slots 3 to 22 and leaves sizing to LAY_EnableRules, and on
    // both tabs the viewer slots follow editorMode.
    if (ctlGetInt(TT_Control(inst, 0)) == TT_TAB_RENDER) {
        redrawConS(inst->editorControls, 23, ED_SLOT_VIEW_LAST, CON_HIDE);
        OPT_EnableRules(inst);
        TT_SetPanelSize(inst, TT_ModeWidth(inst), TT_PANEL_H);
    } else {
        redrawConS(inst->editorControls, 3, 22, CON_HIDE);
        LAY_EnableRules(inst);
    }
    redrawConS(inst->editorControls, ED_SLOT_VIEW_FIRST, ED_SLOT_VIEW_LAST,
               inst->editorMode ? CON_SHOW : CON_HIDE);
}

void TT_RefreshEditor(TTInstance *inst)
{
    if (!inst)
        return;
    TT_SetValues(inst);
    TT_PageSwitch(inst);
}

void TT_cb_panOpen(HostPanelID panel, void *userData)
{
    TTInstance *inst = static_cast<TTInstance *>(userData);
    const HostPanelFuncs *panf = stdPanelFuncs();
    if (!inst || !panf || !panf->panSet)
        return;
    // Values and the page are refreshed before the saved position is applied.
    TT_RefreshEditor(inst);
    setPanelInt(panf, panel, HOST_PAN_X, inst->panelX);
    setPanelInt(panf, panel, HOST_PAN_Y, inst->panelY);
}

// A modifier key held replaces whichever was held before.
void TT_KeyPush(HostPanelID, void *, int key)
{
    AddKeyCode = 0;
    if (key == HOST_KEY_SHIFT)
        AddKeyCode |= TT_MOD_INVERT;
    else if (key == HOST_KEY_CTRL)
        AddKeyCode |= TT_MOD_ALL_ON;
    else if (key == HOST_KEY_ALT)
        AddKeyCode |= TT_MOD_ALL_OFF;
}

void TT_KeyPushUP(HostPanelID, void *userData, int key)
{
    TTInstance *inst = static_cast<TTInstance *>(userData);
    switch (key) {
    // Releasing a modifier clears only its own bit.
    case HOST_KEY_SHIFT: AddKeyCode &= ~TT_MOD_INVERT; return;
    case HOST_KEY_CTRL: AddKeyCode &= ~TT_MOD_ALL_ON; return;
    case HOST_KEY_ALT: AddKeyCode &= ~TT_MOD_ALL_OFF; return;
    default: break;
    }
    if (!inst)
        return;
    static const char tools[] = "TARE";
    for (int tool = 0; tool < 4; ++tool)
        if (key == tools[tool] || key == tools[tool] + ('a' - 'A')) {
            VIP_SetTool(inst, tool);
            return;
        }
    // F5 updates the preview only while a frame is being edited.
    if (key == HOST_KEY_F5 && inst->editorMode)
        VIP_Update(inst);
}

const char *TTEditOpen(TTInstance *inst, const HostFilterAccess *frame)
{
    if (!inst)
        return nullptr;
    // A frame puts the editor in preview mode with fresh scroll and a background view; without
    // one, the image list gets trailing entries as well.
    AddKeyCode = 0;  // no key is held in a panel that was not open yet
    vl_ClearImageList(&inst->editorImages);
    if (frame) {
        inst->editorMode = 1;
        inst->editorFrame = frame;
        inst->visualEditorState[VE_SCROLL_X] = 0;
        inst->visualEditorState[VE_SCROLL_Y] = 0;
        inst->visualEditorState[VE_BGVIEW] = 1;
        vl_MakeImageList(&inst->editorImages, VL_IMAGELIST_LEADING);
    } else {
        inst->editorMode = 0;
        inst->editorFrame = nullptr;
        vl_MakeImageList(&inst->editorImages, VL_IMAGELIST_LEADING | VL_IMAGELIST_TRAILING);
    }

    const HostPanelFuncs *panf = stdPanelFuncs();
    // Every panel function used below is checked before any control is made; on failure, the image
    // list and mode are undone and an error text is returned.
    if (!panf || !panf->create || !panf->addControl || !panf->open || !panf->panSet || !panf->panGet) {
        vl_ClearImageList(&inst->editorImages);
        inst->editorMode = 0;
        return "Could not access Panels global!";
    }
    HostPanelID panel = panf->create(kPanelTitle);
    if (!panel) {
        vl_ClearImageList(&inst->editorImages);
        inst->editorMode = 0;
        return "Could not create requester panel!";
    }

    // Every control in slot order; the pages fill their own slots.
    memset(inst->editorControls, 0, sizeof(inst->editorControls));
    static const char *const tabNames[] = {"LayerEdit", "RenderSetting"};
    static const char *tabItems[3];
    desc.items = TT_Items(tabNames, 2, tabItems);
    inst->editorControls[0] = TT_AddControl(panel, "TabChoiceControl", nullptr);
    OPT_CreateControls(inst, panel);
    LAY_CreateControls(inst, panel);
    EDG_CreateControls(inst, panel);
    HLF_CreateControls(inst, panel);
    VIP_CreateControls(inst, panel);
    // Everything from slot 11 on starts hidden; TT_PageSwitch, run from the open callback, shows
    // the page in view.
    redrawConS(inst->editorControls, 11, ED_SLOT_VIEW_LAST, CON_HIDE);

    setCustomControl(TT_Control(inst, 0), 2, 4, inst, cb_TabChoice);
    OPT_PlaceControls(inst);
    LAY_PlaceControls(inst);
    EDG_PlaceControls(inst);
    HLF_PlaceControls(inst);
    int previewReady = 0;
    if (inst->editorMode) {
        const HostRasterFuncs *rasf = getService<const HostRasterFuncs>(&LWRASTERFUNCS_GLOBAL_TBL);
        // The 480 by 480 preview raster exists only in editor mode, and VIP_PlaceControls is told
        // whether it was made.
        inst->editorRaster = (rasf && rasf->create) ? rasf->create(480, 480, 0) : nullptr;
        previewReady = inst->editorRaster != nullptr;
    }
    VIP_PlaceControls(inst, previewReady);

    HostPanelValue value = ptrValue(reinterpret_cast<void *>(&TT_cb_panDraw));
    panf->panSet(panel, HOST_PAN_USERDRAW, &value);
    value = ptrValue(inst);
    panf->panSet(panel, HOST_PAN_USERDATA, &value);
    value = ptrValue(reinterpret_cast<void *>(&TT_cb_panOpen));
    panf->panSet(panel, HOST_PAN_USEROPEN, &value);
    value = ptrValue(reinterpret_cast<void *>(&TT_KeyPush));
    panf->panSet(panel, HOST_PAN_USERKEYS, &value);
    value = ptrValue(reinterpret_cast<void *>(&TT_KeyPushUP));
    panf->panSet(panel, HOST_PAN_USERKEYUPS, &value);

    // -1 in either coordinate means no saved position, so the panel is centred at x = (display
    // width - TT_PANEL_W) / 2, and the same for y.
    if (inst->panelX == -1 || inst->panelY == -1) {
        int w = 0, h = 0;
        if (panf->displayMetrics)
            panf->displayMetrics(&w, &h);
        inst->panelX = (w - TT_PANEL_W) / 2;
        inst->panelY = (h - TT_PANEL_H) / 2;
    }
    setPanelInt(panf, panel, HOST_PAN_X, inst->panelX);
    setPanelInt(panf, panel, HOST_PAN_Y, inst->panelY);

    inst->currentLayer = inst->layerHead;
    inst->currentIndex = 0;
    inst->groupRow = 0;
    inst->layerCount = GetLayerNum(inst);

    // The snapshot is taken after the selection reset and before the blocking open; if it could
    // not be made, Cancel keeps the edits.
    TTInstance *opened = takeSnapshot(inst);
    const int accepted = panf->open(panel, HOST_PANF_BLOCKING | HOST_PANF_CANCEL);
    // A zero result from open is treated as Cancel and puts back the options and layers from the
    // snapshot.
    if (!accepted && opened)
        restoreSnapshot(inst, opened);
    dropSnapshot(opened);

    // The position is kept for the next open.
    inst->panelX = panelInt(panf, panel, HOST_PAN_X);
    inst->panelY = panelInt(panf, panel, HOST_PAN_Y);
    panf->destroy(panel);
    // The controls go with the panel, so their slots are cleared and panelOf finds nothing.
    memset(inst->editorControls, 0, sizeof(inst->editorControls));
    inst->currentLayer = inst->layerHead;
    // After closing, the first layer is current again, or none when the list is empty.
    inst->currentIndex = inst->layerHead ? 0 : -1;
    SetExtBufFlag(inst);
    if (inst->editorRaster) {
        const HostRasterFuncs *rasf = getService<const HostRasterFuncs>(&LWRASTERFUNCS_GLOBAL_TBL);
        if (rasf && rasf->destroy)
            rasf->destroy(inst->editorRaster);
        inst->editorRaster = nullptr;
    }
    vl_ClearImageList(&inst->editorImages);
    inst->editorMode = 0;
    inst->editorFrame = nullptr;
    return nullptr;
}
