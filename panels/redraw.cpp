// Show, ghost and hide by control slot.
#include "panels/redraw.h"

#include "panels/stdctrl.h"

void redrawCon(void *const *table, int slot, int state)
{
    // Indexed by the CON_ state, so CON_HIDE erases, CON_GHOST ghosts and CON_SHOW renders.
    static const int modeOfState[3] = {HOST_DR_ERASE, HOST_DR_GHOST, HOST_DR_RENDER};
    const HostPanelFuncs *panf = stdPanelFuncs();
    // A state outside 0..2 or a negative slot draws nothing.
    if (!table || slot < 0 || state < 0 || state > 2 || !panf || !panf->ctlDraw)
        return;
    HostControlID ctl = static_cast<HostControlID>(table[slot]);
    // An empty slot is skipped.
    if (ctl)
        panf->ctlDraw(ctl, modeOfState[state]);
}

void redrawConS(void *const *table, int first, int last, int state)
{
    for (int slot = first; slot <= last; ++slot)
        redrawCon(table, slot, state);
}

void stdctlFlagMode(void *const *table, int slot, int on)
{
    redrawCon(table, slot, on ? CON_SHOW : CON_GHOST);
}
