// The editor's layer page (slots 23 to 31): the layer list with its on/off column, the layer
// commands, the "Group" list with its two exclusive columns and the surfaces of a group.
#include <stdio.h>
#include <string.h>

#include "hostapi/surface.h"
#include "lang/lang.h"
#include "module/database.h"
#include "module/global.h"
#include "panels/c_main.h"
#include "panels/editor.h"
#include "panels/redraw.h"
#include "panels/stdctrl.h"
#include "zazodezive/layer.h"

namespace {

// Bounds of the lists' columns, relative to the editable part; rows start below the header.
const int kListHeaderH = 20;
// A click in the layer list whose mouse x is at most this, and whose y is below the header,
// toggles that layer's on/off flag as well as selecting it.
const int kLayerOnColumnW = 11;
// In the group list, a mouse x up to 15 flips the group-mask bit. An x from 17 to 31 flips an edge
// layer's cut bit, so a click at x 16 hits neither column.
const int kGroupMaskColumnW = 15;
const int kGroupCutColumnW = 31;
// Each group row is one bit of a 32-bit mask, so no more than 32 rows can be shown or toggled.
const int kMaxGroupRows = 32;

// All the row-name callbacks share this buffer, so each row text is valid only until the next name
// callback writes over it.
char rowText[300];

// Returns null for a null layer or any layer that is not an edge layer; callers use that null to
// skip every cut-mask step.
EdgeLayerData *edgeOf(TTLayer *layer)
{
    return (layer && layer->type == TT_LAYER_EDGE) ? static_cast<EdgeLayerData *>(layer->data) : nullptr;
}

int groupRows(const TTInstance *inst)
{
    // Clamps the group count to 32, e.g. 40 groups give 32 rows and 5 groups give 5.
    return inst->groupIDCount < kMaxGroupRows ? inst->groupIDCount : kMaxGroupRows;
}

// ---- layer list (slot 23) ------------------------------------------------------------------

int layerListCount(void *data)
{
    return GetLayerNum(static_cast<TTInstance *>(data));
}

const char *layerListName(void *data, int index)
{
    if (index < 0)
        return nullptr;
    // A negative index gives null and an index with no layer gives an empty string. Otherwise the
    // row is the on/off mark, a letter picked from "EHP" by type 0 to 2 ('?' outside that range),
    // then the name, e.g. an enabled type-0 layer named Ink gives "o E Ink".
    const TTLayer *layer = GetLayer(static_cast<TTInstance *>(data), index);
    if (!layer)
        return "";
    static const char typeMarks[] = "EHP";
    const char mark = (layer->type >= 0 && layer->type < 3) ? typeMarks[layer->type] : '?';
    snprintf(rowText, sizeof(rowText), "%c %c %s", layer->enabled ? 'o' : '-', mark, layer->name);
    return rowText;
}

void cb_LayerList(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    // With a modifier held, the action applies to every layer and only the list is redrawn,
    // leaving the selection and other controls as they were.
    if (AddKeyCode & (TT_MOD_ALL_ON | TT_MOD_ALL_OFF | TT_MOD_INVERT)) {
        for (TTLayer *layer = inst->layerHead; layer; layer = layer->next) {
            // When several modifier bits are set, all-on wins over all-off, and all-off wins over
            // invert.
            if (AddKeyCode & TT_MOD_ALL_ON)
                layer->enabled = 1;
            else if (AddKeyCode & TT_MOD_ALL_OFF)
                layer->enabled = 0;
            else
                layer->enabled = !layer->enabled;
        }
        redrawCon(inst->editorControls, 23, CON_SHOW);
        return;
    }
    const int row = ctlGetInt(ctl);
    const int mx = ctlGetTag(ctl, HOST_CTL_MOUSEX);
    const int my = ctlGetTag(ctl, HOST_CTL_MOUSEY);
    // The row is checked against the layer count before GetLayer, whose result is dereferenced by
    // the toggle, so a row outside the list never reaches it.
    if (row >= 0 && row < GetLayerNum(inst) && mx <= kLayerOnColumnW && my > kListHeaderH) {
        TTLayer *layer = GetLayer(inst, row);
        layer->enabled = !layer->enabled;
    }
    // The row is selected even outside the toggle column; a negative row clears the current layer.
    LAY_SelectLayer(inst, row);
    // Values are pushed before the enable rules so the page shows the newly selected layer's
    // settings before the per-type blocks are shown or hidden.
    TT_SetValues(inst);
    LAY_EnableRules(inst);
}

// ---- layer commands ------------------------------------------------------------------------

void reloadLayerPage(TTInstance *inst)
{
    // Shared tail of the layer commands: refresh the cached count, then the control values, then
    // the enable and visibility rules, which also set the panel size.
    inst->layerCount = GetLayerNum(inst);
    TT_SetValues(inst);
    LAY_EnableRules(inst);
}

void cb_AddLayer(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    const int item = ctlGetInt(ctl);
    // Item 0 is the "< Add Layer >" prompt, so item n adds a layer of type n - 1, e.g.
    // "Cell-LookEdge" (item 1) adds type 0.
    if (item <= 0)
        return;
    // The new layer goes to index 0 and becomes current only when AddLayer returns it.
    if (AddLayer(inst, item - 1, 0))
        LAY_SelectLayer(inst, 0);
    // The popup goes back to its prompt so the same type can be picked again.
    ctlSetInt(ctl, 0);
    reloadLayerPage(inst);
}

void cb_DelLayer(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    // The last remaining layer is never deleted, matching the Del button's enable rule of count >
    // 1.
    if (!inst->currentLayer || GetLayerNum(inst) <= 1)
        return;
    DelLayer(inst, inst->currentIndex);
    // After the delete, the same index names the layer that followed; if the deleted layer was
    // last, the selection steps back one, e.g. deleting index 2 of 3 selects index 1.
    int index = inst->currentIndex;
    if (index >= GetLayerNum(inst))
        index = GetLayerNum(inst) - 1;
    LAY_SelectLayer(inst, index);
    reloadLayerPage(inst);
}

void cb_CloneLayer(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    TTLayer *source = inst->currentLayer;
    if (!source)
        return;
    const int index = inst->currentIndex;
    TTLayer *clone = AddLayer(inst, source->type, index);
    if (!clone)
        return;
    // The new layer takes the place of the current one, which moved one down.
    LayerCopy(clone->data, source->data, source->type);
    // The group mask is kept on the layer itself, not in its data, so LayerCopy does not carry it
    // and it is copied here.
    clone->groupMask = source->groupMask;
    LAY_SelectLayer(inst, index);
    reloadLayerPage(inst);
}

// Moves the current layer by step places (-1 up, +1 down) by unlinking and reinserting it, and
// keeps it selected at its new index. With no selection, or a move past either end, nothing
// changes.
void moveCurrentLayer(TTInstance *inst, int step)
{
    const int count = GetLayerNum(inst);
    const int to = inst->currentIndex + step;
    if (!inst->currentLayer || to < 0 || to >= count)
        return;
    TTLayer *layer = UnLinkLayer(inst, inst->currentIndex);
    if (!layer)
        return;
    InsertLayer(inst, layer, to);
    LAY_SelectLayer(inst, to);
    reloadLayerPage(inst);
}

void cb_LayerUp(HostControlID ctl, void *userData)
{
    if (isControlEditable(ctl))
        moveCurrentLayer(static_cast<TTInstance *>(userData), -1);
}

void cb_LayerDown(HostControlID ctl, void *userData)
{
    if (isControlEditable(ctl))
        moveCurrentLayer(static_cast<TTInstance *>(userData), 1);
}

void cb_LayerName(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    if (!inst->currentLayer)
        return;
    // The extra byte leaves room for a terminator after TT_LAYER_NAME_STORED characters.
    char name[TT_LAYER_NAME_STORED + 1];
    ctlGetStr(ctl, name, TT_LAYER_NAME_STORED);
    snprintf(inst->currentLayer->name, sizeof(inst->currentLayer->name), "%s", name);
    // Writing the stored name back to the field shows the user any truncation made by the
    // size-limited copy.
    ctlSetStr(ctl, inst->currentLayer->name);
    // The layer list is redrawn because its rows contain the name.
    redrawCon(inst->editorControls, 23, CON_SHOW);
}

// ---- group list (slot 30) ------------------------------------------------------------------

int groupListCount(void *data)
{
    return groupRows(static_cast<TTInstance *>(data));
}

const char *groupListName(void *data, int index)
{
    TTInstance *inst = static_cast<TTInstance *>(data);
    if (index < 0)
        return nullptr;
    if (index >= groupRows(inst))
        return "";
    const TTLayer *layer = inst->currentLayer;
    const uint32_t bit = 1u << index;
    // With no current layer, the row shows only a '-' and the group number. A non-edge layer shows
    // its mask column and a fixed '-' for cut, e.g. row 3 with bit 3 set in groupMask gives "o  -
    // 3".
    if (!layer)
        snprintf(rowText, sizeof(rowText), "-  %d", index);
    else if (const EdgeLayerData *edge = edgeOf(inst->currentLayer))
        snprintf(rowText, sizeof(rowText), "%c  %c   %d", (layer->groupMask & bit) ? 'o' : '-',
                 (edge->cutMask & bit) ? 'o' : '-', index);
    else
        snprintf(rowText, sizeof(rowText), "%c  -   %d", (layer->groupMask & bit) ? 'o' : '-', index);
    return rowText;
}

void cb_GroupList(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    TTLayer *layer = inst->currentLayer;
    if (!layer)
        return;
    // The two columns are kept exclusive per group: setting a mask bit clears the same cut bit,
    // and setting a cut bit clears the mask bit; every branch below holds that.
    EdgeLayerData *edge = edgeOf(layer);
    if (AddKeyCode & TT_MOD_ALL_ON) {
        // All-on sets every mask bit, so every cut bit has to be cleared; all-off clears only the
        // mask bits and leaves cut bits as they were.
        layer->groupMask = 0xFFFFFFFFu;
        if (edge)
            edge->cutMask = 0;
    } else if (AddKeyCode & TT_MOD_ALL_OFF) {
        layer->groupMask = 0;
    } else if (AddKeyCode & TT_MOD_INVERT) {
        layer->groupMask = ~layer->groupMask;
        // After inverting, cut bits are dropped wherever the mask is now set, e.g. mask 0b0101
        // with cut 0b1000 becomes mask ...1010 and cut 0.
        if (edge)
            edge->cutMask &= ~layer->groupMask;
    } else {
        const int row = ctlGetInt(ctl);
        // Rows past 31 have no bit, and shifting 1u by 32 or more would be undefined.
        if (row < 0 || row > 31)
            return;
        const int mx = ctlGetTag(ctl, HOST_CTL_MOUSEX);
        const int my = ctlGetTag(ctl, HOST_CTL_MOUSEY);
        const uint32_t bit = 1u << row;
        if (mx <= kGroupMaskColumnW && my > kListHeaderH) {
            layer->groupMask ^= bit;
            if (edge && (layer->groupMask & bit))
                edge->cutMask &= ~bit;
        } else if (edge && mx > kGroupMaskColumnW + 1 && mx <= kGroupCutColumnW && my > kListHeaderH) {
            edge->cutMask ^= bit;
            if (edge->cutMask & bit)
                layer->groupMask &= ~bit;
        }
        // The clicked row becomes the group whose surfaces slot 31 lists, even when the click hit
        // neither column.
        inst->groupRow = row;
    }
    // Both lists are redrawn, because groupRow decides what the surface list shows.
    TT_RedrawGroupLists(inst);
}

// ---- surface list (slot 31) ----------------------------------------------------------------

int surfaceListCount(void *data)
{
    return DBS_GetSurfNum(static_cast<TTInstance *>(data)->groupRow);
}

const char *surfaceListName(void *data, int index)
{
    if (index < 0)
        return nullptr;
    const TTInstance *inst = static_cast<TTInstance *>(data);
    // A negative index gives null and a missing record gives an empty string. Without the surface
    // service or its sceneObject function, the row reads "Surface Error".
    const SurfaceRecord *record = DBS_GetSurfName(inst->groupRow, index);
    if (!record)
        return "";
    const HostSurfaceFuncs *surf = getService<const HostSurfaceFuncs>(&LWSURFACEFUNCS_GLOBAL_TBL);
    if (!surf || !surf->sceneObject)
        return "Surface Error";
    const char *object = surf->sceneObject(record->surface);
    const char *name = record->name ? record->name : "";
    // Only the object's file name after the last backslash is shown; an object path without a
    // backslash, or none at all, shows as "unknown".
    const char *slash = object ? strrchr(object, '\\') : nullptr;
    if (slash)
        snprintf(rowText, sizeof(rowText), "%s : %s", slash + 1, name);
    else
        snprintf(rowText, sizeof(rowText), "unknown : %s", name);
    return rowText;
}

HostControlID addButton(HostPanelID panel, const char *label, int width)
{
    // desc is the shared control description that TT_AddControl reads and then clears, so each
    // field has to be set right before the add it belongs to.
    desc.width = width;
    return TT_AddControl(panel, "ButtonControl", label);
}

HostControlID addList(HostPanelID panel, const char *label, int width, int rows, int (*count)(void *),
                      const char *(*name)(void *, int), TTInstance *inst)
{
    desc.width = width;
    desc.rows = rows;
    desc.count = count;
    desc.name = name;
    // The list box gets its rows by calling count and name with inst as their data pointer.
    desc.data = inst;
    return TT_AddControl(panel, "ListBoxControl", label);
}

}  // namespace

void LAY_CreateControls(TTInstance *inst, HostPanelID panel)
{
    static const char *const addNames[] = {"< Add Layer >", "Cell-LookEdge"};
    // Three entries: the two translated labels and the null terminator that TT_Items writes.
    static const char *addItems[3];
    void **c = inst->editorControls;
    // Controls are stored at fixed slots 23 to 31; the callbacks, redraws and enable rules address
    // them by these numbers.
    c[23] = addList(panel, "Layer List", 96, 8, layerListCount, layerListName, inst);
    desc.width = 36;  // the host's characters are wider: 46 would run past the panel
    c[24] = TT_AddControl(panel, "EditControl", "Layer Name");
    c[25] = addButton(panel, "up", 40);
    c[26] = addButton(panel, "down", 40);
    desc.width = 112;
    desc.items = TT_Items(addNames, 2, addItems);
    c[27] = TT_AddControl(panel, "PopupControl", nullptr);
    c[28] = addButton(panel, "Del Layer", 112);
    c[29] = addButton(panel, "Clone Layer", 112);
    c[30] = addList(panel, "Group", 96, 10, groupListCount, groupListName, inst);
    c[31] = addList(panel, "Surface List", 400, 6, surfaceListCount, surfaceListName, inst);
}

void LAY_PlaceControls(TTInstance *inst)
{
    setCustomControl(TT_Control(inst, 23), 8, 96, inst, cb_LayerList);
    setCustomControl(TT_Control(inst, 24), 136, 32, inst, cb_LayerName);
    setCustomControl(TT_Control(inst, 25), 8, 219, inst, cb_LayerUp);
    setCustomControl(TT_Control(inst, 26), 47, 219, inst, cb_LayerDown);
    setCustomControl(TT_Control(inst, 27), 2, 32, inst, cb_AddLayer);
    setCustomControl(TT_Control(inst, 28), 8, 52, inst, cb_DelLayer);
    setCustomControl(TT_Control(inst, 29), 8, 72, inst, cb_CloneLayer);
    setCustomControl(TT_Control(inst, 30), 8, 247, inst, cb_GroupList);
    // The surface list gets no callback, so clicks on it change nothing.
    setCustomControl(TT_Control(inst, 31), 8, 416, inst, nullptr);
}

void LAY_SetValues(TTInstance *inst)
{
    // The layer list shows no selection (-1) when no layer is current, and the add popup goes back
    // to its prompt.
    ctlSetInt(TT_Control(inst, 23), inst->currentLayer ? inst->currentIndex : -1);
    ctlSetStr(TT_Control(inst, 24), inst->currentLayer ? inst->currentLayer->name : "");
    ctlSetInt(TT_Control(inst, 27), 0);
    ctlSetInt(TT_Control(inst, 30), inst->groupRow);
}

void LAY_SelectLayer(TTInstance *inst, int index)
{
    TTLayer *layer = index >= 0 ? GetLayer(inst, index) : nullptr;
    inst->currentLayer = layer;
    // currentIndex is -1 whenever GetLayer gives no layer, so it never names a row without a
    // current layer.
    inst->currentIndex = layer ? index : -1;
    inst->layerCount = GetLayerNum(inst);
}

void LAY_EnableRules(TTInstance *inst)
{
    void *const *c = inst->editorControls;
    const int count = GetLayerNum(inst);
    const TTLayer *layer = inst->currentLayer;
    redrawCon(c, 23, CON_SHOW);
    redrawCon(c, 24, CON_SHOW);
    redrawCon(c, 27, CON_SHOW);
    redrawCon(c, 30, CON_SHOW);
    redrawCon(c, 31, CON_SHOW);
    // Up needs a layer above (index > 0), down a layer below, delete at least two layers, and
    // clone a current layer.
    stdctlFlagMode(c, 25, inst->currentIndex > 0 && count > 0);
    stdctlFlagMode(c, 26, layer && inst->currentIndex < count - 1);
    stdctlFlagMode(c, 28, layer && count > 1);
    stdctlFlagMode(c, 29, layer && count > 0);
    // Only the current layer type's block of slots stays visible; the other type's block, or both
    // with no layer or another type, is hidden, and the panel width grows by 1 for edge and 2 for
    // tone.
    if (layer && layer->type == TT_LAYER_EDGE) {
        redrawConS(c, ED_SLOT_HALF_FIRST, ED_SLOT_HALF_LAST, CON_HIDE);
        EDG_EnableRules(inst);
        TT_SetPanelSize(inst, TT_ModeWidth(inst) + 1, TT_PANEL_H);
    } else if (layer && layer->type == TT_LAYER_TONE) {
        redrawConS(c, ED_SLOT_EDGE_FIRST, ED_SLOT_EDGE_LAST, CON_HIDE);
        HLF_EnableRules(inst);
        TT_SetPanelSize(inst, TT_ModeWidth(inst) + 2, TT_PANEL_H);
    } else {
        redrawConS(c, ED_SLOT_EDGE_FIRST, ED_SLOT_HALF_LAST, CON_HIDE);
        TT_SetPanelSize(inst, TT_ModeWidth(inst), TT_PANEL_H);
    }
}

void TT_RedrawGroupLists(TTInstance *inst)
{
    // Does nothing for a null instance.
    if (!inst)
        return;
    ctlSetInt(TT_Control(inst, 30), inst->groupRow);
    redrawCon(inst->editorControls, 30, CON_SHOW);
    redrawCon(inst->editorControls, 31, CON_SHOW);
}
