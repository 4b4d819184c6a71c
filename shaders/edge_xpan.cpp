// The VozuZivuzu interface: the XPanel through which the user sets a surface's group ID, the
// normal it records and its surface piercing.
#include <string.h>

#include "lang/lang.h"
#include "module/global.h"
#include "shaders/edge.h"
#include "shaders/pierce_pan.h"

namespace {

// These three IDs link the panel's controls, its data descriptions, its hints and the switches in
// getValue and setValue, so a new control needs an entry in each of them.
enum : unsigned int {
    XP_GROUPID = 0x8001,
    XP_NORMAL = 0x8002,
    XP_PIERCING = 0x8003
};

// Returns a pointer straight into the instance field for the given ID, so the panel reads the live
// value. A null instance or an unknown ID gives null.
void *getValue(void *instance, unsigned int id)
{
    VozuZivuzuInstance *inst = static_cast<VozuZivuzuInstance *>(instance);
    if (!inst)
        return nullptr;
    switch (id) {
    case XP_GROUPID: return &inst->groupID;
    case XP_NORMAL: return &inst->normalType;
    case XP_PIERCING: return &inst->piercingOn;
    default: return nullptr;
    }
}

// Every value arrives as an int. The group goes through ETSetGroup and is not stored directly. The
// normal type is clamped to 0..2, so 5 becomes 2 and -1 becomes 0. Piercing has no case here and
// returns 0 because only its button changes it.
int setValue(void *instance, unsigned int id, void *value)
{
    VozuZivuzuInstance *inst = static_cast<VozuZivuzuInstance *>(instance);
    if (!inst || !value)
        return 0;
    const int v = *static_cast<const int *>(value);
    switch (id) {
    case XP_GROUPID:
        ETSetGroup(inst, v);
        return 1;
    case XP_NORMAL:
        inst->normalType = v < 0 ? 0 : (v > 2 ? 2 : v);
        return 1;
    default:
        return 0;
    }
}

// The button finds the instance through the view instance that ETInterface attached to the panel.
// It then runs the modal piercing panel on the instance's block. Afterwards piercingOn is set from
// the block: 1 when any target bit is set, whether the panel closed with OK or Cancel.
void onPiercing(HostXPanelID panel, unsigned int)
{
    const HostXPanelFuncs *xpanf = getService<HostXPanelFuncs>(&LWXPANELFUNCS_GLOBAL_TBL);
    VozuZivuzuInstance *inst =
        xpanf && xpanf->getViewInst ? static_cast<VozuZivuzuInstance *>(xpanf->getViewInst(panel)) : nullptr;
    if (!inst)
        return;
    SurfacePiercingPanel(&inst->piercing);
    inst->piercingOn = inst->piercing.targetMask != 0 ? 1 : 0;
}

} // namespace

// Destroys the panel through the function table saved when it was made. Clearing panel afterwards
// makes a second call return at once.
void ETDestroyPanel(VozuZivuzuInstance *inst)
{
    if (!inst || !inst->panel)
        return;
    const HostXPanelFuncs *xpanf = static_cast<const HostXPanelFuncs *>(inst->xpanf);
    if (xpanf && xpanf->destroy)
        xpanf->destroy(static_cast<HostXPanelID>(inst->panel));
    inst->panel = nullptr;
}

int ETInterface(int version, HostGlobalFunc global, void *local, void *)
{
    // The shared activation runs first, and any failure goes straight back to the host.
    const int result = vl_interfaceActivate(version, global, local);
    if (result != HOST_AFUNC_OK)
        return result;
    HostInterface *ui = static_cast<HostInterface *>(local);
    VozuZivuzuInstance *inst = static_cast<VozuZivuzuInstance *>(ui->inst);
    HostXPanelFuncs *xpanf = getService<HostXPanelFuncs>(&LWXPANELFUNCS_GLOBAL_TBL);
    // With no instance or no panel service, the interface still reports success but has no panel.
    if (!inst || !xpanf || !xpanf->create)
        return HOST_AFUNC_OK;
    // An earlier panel of this instance is destroyed before the new one takes its place.
    ETDestroyPanel(inst);

    static const char *const normalItems[] = {"Smooth", "Flat", "Smooth+Bump"};
    // The array is static so the labels stay valid after return. The fourth entry stays null and
    // ends the item list.
    static const char *normalLabels[4];
    for (int i = 0; i < 3; ++i)
        normalLabels[i] = vl_label(normalItems[i]);
    const HostXPanelControl controls[] = {
        {XP_GROUPID, vl_label("GroupID"), "integer"},
        {XP_NORMAL, vl_label("SurfaceNormal"), "iPopChoice"},
        {XP_PIERCING, vl_label("SurfacePiercing"), "vButton"},
        {0, nullptr, nullptr},
    };
    static const HostXPanelData data[] = {
        {XP_GROUPID, "GroupID", "integer"},
        {XP_NORMAL, "SurfaceNormal", "integer"},
        {XP_PIERCING, "SurfacePiercing", "integer"},
        {0, nullptr, nullptr},
    };
    HostXPanelHint hints[5];
    // Zeroing all five hints clears every field a hint does not set. hints[4] with HOST_XH_END
    // ends the list.
    memset(hints, 0, sizeof(hints));
    hints[0].tag = HOST_XH_TITLE;
    hints[0].label = "Veltor Ostrel 2.00 revu6 - VozuZivuzu";
    hints[1].tag = HOST_XH_RANGE;
    hints[1].id = XP_GROUPID;
    hints[1].fmin = 0;
    // The group range is 0..31 in steps of 1, the same range TagClampGroup enforces.
    hints[1].fmax = 31;
    hints[1].istep = 1;
    hints[2].tag = HOST_XH_ITEMS;
    hints[2].id = XP_NORMAL;
    hints[2].items = normalLabels;
    hints[3].tag = HOST_XH_BUTTON;
    hints[3].id = XP_PIERCING;
    hints[3].button = onPiercing;
    hints[4].tag = HOST_XH_END;

    // If creation fails, the instance is left without a panel and success is still reported.
    HostXPanelID panel = xpanf->create(HOST_XP_VIEW, controls);
    if (!panel)
        return HOST_AFUNC_OK;
    if (xpanf->describe)
        xpanf->describe(panel, data, getValue, setValue);
    if (xpanf->hint)
        xpanf->hint(panel, hints);
    if (xpanf->viewInst)
        xpanf->viewInst(panel, inst);
    // The table and panel are stored only after setup is complete, so ETDestroyPanel later
    // destroys through the same table.
    inst->xpanf = xpanf;
    inst->panel = panel;
    ui->panel = panel;
    return HOST_AFUNC_OK;
}
