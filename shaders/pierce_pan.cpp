// The surface-piercing panel: a modal panel that edits one shader's piercing block in place —
// which target groups show through, each target's opacity, render mode and recorded IDs, and
// whether the surface is itself a target. Cancel puts the block back as it was.
#include "shaders/pierce_pan.h"

#include <stdio.h>
#include <string.h>

#include "lang/lang.h"
#include "module/database.h"
#include "panels/stdctrl.h"

namespace {

// The events and positions tables index by these slots, and PIR_CONTROLS is the count (8).
// applyEnable ghosts every slot from PIR_TARGETS onward, so PIR_DRAWSURFACE must stay first. The
// layout shifts PIR_TRANSPARENCY through PIR_DEPTH right, so those four must stay contiguous.
enum {
    PIR_DRAWSURFACE,
    PIR_TARGETS,
    PIR_TRANSPARENCY,
    PIR_RENDER,
    PIR_OBJECTID,
    PIR_SURFACEID,
    PIR_DEPTH,
    PIR_SURFACES,
    PIR_CONTROLS
};

// The rows of the target list: a click this close to a row's left edge toggles the target.
const int kToggleColumn = 12;
// A click toggles a target only when its y is greater than this value.
const int kListHeader = 20;
// There is one row per bit of the 32-bit masks, and each row index is used as a shift count.
const int kTargetRows = 32;

// This state lives on SurfacePiercingPanel's stack for the whole blocking open. Every callback
// receives it as its data pointer.
struct PiercePanel {
    const HostPanelFuncs *panf;
    SurfacePiercingParams *params;
    HostControlID controls[PIR_CONTROLS];
    int current;                 // target group shown in the controls
    // Both lists' row callbacks share this buffer, so each returned text is valid only until the
    // next row is requested.
    char row[96];                // the last row text handed to the host
};

// Panels are modal and run on the interface thread: one is open at a time.
PiercePanel *openPanel = nullptr;

int targetCount(void *)
{
    return kTargetRows;
}

// For example, target 3 enabled at opacity 0.5 in ray mode reads "*   3  50.0%  [ray]". A disabled
// target shows '-', and render mode 0 shows "col".
const char *targetRow(void *data, int index)
{
    PiercePanel *pp = static_cast<PiercePanel *>(data);
    if (!pp || index < 0 || index >= kTargetRows)
        return nullptr;
    const SurfacePiercingParams *p = pp->params;
    snprintf(pp->row, sizeof(pp->row), "%c  %2d  %3.1f%%  [%s]",
             (p->targetMask >> index) & 1u ? '*' : '-', index, p->opacity[index] * 100.0,
             p->renderMode[index] ? "ray" : "col");
    return pp->row;
}

int surfaceCount(void *data)
{
    PiercePanel *pp = static_cast<PiercePanel *>(data);
    // The surface list follows the target group currently selected, so it changes whenever current
    // changes.
    return pp ? DBS_GetSurfNum(pp->current) : 0;
}

const char *surfaceRow(void *data, int index)
{
    PiercePanel *pp = static_cast<PiercePanel *>(data);
    if (!pp || index < 0)
        return nullptr;
    DBS_SurfaceRowText(pp->current, index, pp->row, sizeof(pp->row));
    return pp->row;
}

void draw(PiercePanel *pp, int slot, int mode)
{
    // Slots whose control was never created are skipped.
    if (pp->controls[slot])
        pp->panf->ctlDraw(pp->controls[slot], mode);
}

// Loads the current target's values into the controls.
void loadTarget(PiercePanel *pp)
{
    // Opacity is shown as a percentage, each mask checkbox shows this group's bit, and the target
    // list's selection is moved to the current row.
    const SurfacePiercingParams *p = pp->params;
    const int g = pp->current;
    ctlSetFloat(pp->controls[PIR_TRANSPARENCY], p->opacity[g] * 100.0);
    ctlSetInt(pp->controls[PIR_RENDER], p->renderMode[g] ? 1 : 0);
    ctlSetInt(pp->controls[PIR_OBJECTID], (p->objectIDMask >> g) & 1u);
    ctlSetInt(pp->controls[PIR_SURFACEID], (p->surfaceIDMask >> g) & 1u);
    ctlSetInt(pp->controls[PIR_DEPTH], (p->depthMask >> g) & 1u);
    ctlSetInt(pp->controls[PIR_TARGETS], g);
}

// "DrawSurface" on ghosts every other control; off enables them again.
void applyEnable(PiercePanel *pp)
{
    // Ghosting starts at PIR_TARGETS, so the DrawSurface checkbox itself stays usable to switch
    // the mode back.
    const int mode = pp->params->drawSurface ? HOST_DR_GHOST : HOST_DR_RENDER;
    for (int slot = PIR_TARGETS; slot < PIR_CONTROLS; ++slot)
        draw(pp, slot, mode);
}

void setBit(uint32_t *mask, int bit, int on)
{
    if (on)
        *mask |= 1u << bit;
    else
        *mask &= ~(1u << bit);
}

void onDrawSurface(HostControlID ctl, void *data)
{
    PiercePanel *pp = static_cast<PiercePanel *>(data);
    if (!pp || !isControlEditable(ctl))
        return;
    pp->params->drawSurface = ctlGetInt(ctl) ? 1 : 0;
    applyEnable(pp);
}

// Any click selects its row. Only a click left of kToggleColumn and below kListHeader also flips
// that row's target bit; for example, x 5 and y 40 on row 3 flips 0x8. Both lists are refreshed
// because the surface list depends on current.
void onTargets(HostControlID ctl, void *data)
{
    PiercePanel *pp = static_cast<PiercePanel *>(data);
    if (!pp || !isControlEditable(ctl))
        return;
    const int row = ctlGetInt(ctl);
    // A row outside 0..31, such as -1 for no selection, is dropped before it is used as a shift
    // count.
    if (row < 0 || row >= kTargetRows)
        return;
    const int x = ctlGetTag(ctl, HOST_CTL_MOUSEX);
    const int y = ctlGetTag(ctl, HOST_CTL_MOUSEY);
    if (x < kToggleColumn && y > kListHeader)
        pp->params->targetMask ^= 1u << row;
    pp->current = row;
    loadTarget(pp);
    draw(pp, PIR_TARGETS, HOST_DR_REFRESH);
    draw(pp, PIR_SURFACES, HOST_DR_REFRESH);
}

void onTransparency(HostControlID ctl, void *data)
{
    PiercePanel *pp = static_cast<PiercePanel *>(data);
    if (!pp || !isControlEditable(ctl))
        return;
    // The slider's value is rounded to single precision before it becomes a fraction.
    const float percent = static_cast<float>(ctlGetFloat(ctl));
    // For example, a slider value of 50 stores 0.5 for the current target.
    pp->params->opacity[pp->current] = percent * 0.01;
    draw(pp, PIR_TARGETS, HOST_DR_REFRESH);
}

void onRender(HostControlID ctl, void *data)
{
    PiercePanel *pp = static_cast<PiercePanel *>(data);
    if (!pp || !isControlEditable(ctl))
        return;
    pp->params->renderMode[pp->current] = ctlGetInt(ctl) ? 1 : 0;
    draw(pp, PIR_TARGETS, HOST_DR_REFRESH);
}

// This is shared by the three mask checkboxes. The member pointer selects which mask gets the
// current group's bit set or cleared.
void onMaskBit(HostControlID ctl, void *data, uint32_t SurfacePiercingParams::*mask)
{
    PiercePanel *pp = static_cast<PiercePanel *>(data);
    if (!pp || !isControlEditable(ctl))
        return;
    setBit(&(pp->params->*mask), pp->current, ctlGetInt(ctl));
}

void onObjectID(HostControlID ctl, void *data)
{
    onMaskBit(ctl, data, &SurfacePiercingParams::objectIDMask);
}

void onSurfaceID(HostControlID ctl, void *data)
{
    onMaskBit(ctl, data, &SurfacePiercingParams::surfaceIDMask);
}

void onDepth(HostControlID ctl, void *data)
{
    onMaskBit(ctl, data, &SurfacePiercingParams::depthMask);
}

// On open, the controls are filled from the block and the ghosting matches drawSurface.
void onOpen(HostPanelID, void *data)
{
    PiercePanel *pp = static_cast<PiercePanel *>(data);
    if (!pp)
        return;
    ctlSetInt(pp->controls[PIR_DRAWSURFACE], pp->params->drawSurface ? 1 : 0);
    loadTarget(pp);
    applyEnable(pp);
}

HostControlID addControl(PiercePanel *pp, HostPanelID panel, const char *kind, const char *label)
{
    return pp->panf->addControl(panel, kind, &desc, label ? vl_label(label) : nullptr);
}

}  // namespace

int SurfacePiercingPanel(SurfacePiercingParams *params)
{
    const HostPanelFuncs *panf = stdPanelFuncs();
    // A non-null openPanel means a panel is already open, so a second request is refused.
    if (!params || !panf || !panf->create || !panf->addControl || !panf->open || openPanel)
        return 0;
    HostPanelID panel = panf->create("Veltor Ostrel  - SurfacePiercing");
    if (!panel)
        return 0;
    // openPanel and every callback point at this stack object, so each return path below clears
    // openPanel before pp goes out of scope.
    PiercePanel pp;
    memset(&pp, 0, sizeof(pp));
    pp.panf = panf;
    pp.params = params;
    openPanel = &pp;

    static const char *const renderItems[] = {"SurfaceColor", "RayTrace"};
    // The list is null-terminated. Index 0 (SurfaceColor) matches render mode 0, shown as "col",
    // and index 1 (RayTrace) matches "ray".
    const char *renderLabels[3] = {vl_label(renderItems[0]), vl_label(renderItems[1]), nullptr};

    // desc is reset before each control so that the previous control's width, rows or callbacks do
    // not carry over.
    memset(&desc, 0, sizeof(desc));
    pp.controls[PIR_DRAWSURFACE] = addControl(&pp, panel, "BoolControl", "DrawSurface");
    memset(&desc, 0, sizeof(desc));
    desc.width = 120;
    desc.rows = 10;
    desc.count = targetCount;
    desc.name = targetRow;
    desc.data = &pp;
    pp.controls[PIR_TARGETS] = addControl(&pp, panel, "ListBoxControl", "DrawTarget");
    memset(&desc, 0, sizeof(desc));
    desc.min = 0;
    desc.max = 100;
    pp.controls[PIR_TRANSPARENCY] = addControl(&pp, panel, "PercentControl", "Transparency");
    memset(&desc, 0, sizeof(desc));
    desc.width = 100;
    desc.items = renderLabels;
    pp.controls[PIR_RENDER] = addControl(&pp, panel, "PopupControl", "Render");
    memset(&desc, 0, sizeof(desc));
    pp.controls[PIR_OBJECTID] = addControl(&pp, panel, "BoolControl", "ObjectID");
    pp.controls[PIR_SURFACEID] = addControl(&pp, panel, "BoolControl", "SurfaceID");
    pp.controls[PIR_DEPTH] = addControl(&pp, panel, "BoolControl", "Depth");
    memset(&desc, 0, sizeof(desc));
    desc.width = 300;
    desc.rows = 7;
    desc.count = surfaceCount;
    desc.name = surfaceRow;
    desc.data = &pp;
    pp.controls[PIR_SURFACES] = addControl(&pp, panel, "ListBoxControl", "SurfaceList");
    memset(&desc, 0, sizeof(desc));

    // The target list and the per-target settings side by side, the surfaces underneath.
    static const HostControlEventFunc events[PIR_CONTROLS] = {
        onDrawSurface, onTargets, onTransparency, onRender, onObjectID, onSurfaceID, onDepth, nullptr};
    static const int positions[PIR_CONTROLS][2] = {
        {8, 8}, {8, 36}, {160, 36}, {160, 62}, {160, 90}, {160, 114}, {160, 138}, {8, 200}};
    // If any control failed to be created, the panel is destroyed, openPanel is cleared and 0 is
    // returned before anything in params has changed.
    for (int slot = 0; slot < PIR_CONTROLS; ++slot) {
        if (!pp.controls[slot]) {
            panf->destroy(panel);
            openPanel = nullptr;
            return 0;
        }
        const int x = positions[slot][0], y = positions[slot][1];
        // The four per-target controls sit 96 to the right of their listed position; for example,
        // Transparency lands at (256, 36).
        if (slot >= PIR_TRANSPARENCY && slot <= PIR_DEPTH)
            setCustomControlX(pp.controls[slot], x + 96, y, &pp, events[slot]);
        else
            setCustomControl(pp.controls[slot], x, y, &pp, events[slot]);
    }
    HostPanelValue value = {};
    value.type = HOST_PV_PTR;
    value.ptr.ptr = &pp;
    panf->panSet(panel, HOST_PAN_USERDATA, &value);
    value.ptr.ptr = reinterpret_cast<void *>(&onOpen);
    panf->panSet(panel, HOST_PAN_USEROPEN, &value);

    // open blocks until the panel closes, and the callbacks edit params in place meanwhile. Any
    // result other than 1 restores this copy.
    const SurfacePiercingParams before = *params;
    const int ok = panf->open(panel, HOST_PANF_BLOCKING | HOST_PANF_CANCEL);
    if (ok != 1)
        *params = before;
    // The panel is destroyed after both OK and Cancel.
    panf->destroy(panel);
    openPanel = nullptr;
    return ok == 1 ? 1 : 0;
}
