// Show, ghost or hide controls of a panel's control table by slot: the helpers with which every
// panel writes its enable rules.
#pragma once

// States of redrawCon: 0 erased (hidden, no input), 1 ghosted (visible, disabled), 2 shown.
enum { CON_HIDE = 0, CON_GHOST = 1, CON_SHOW = 2 };

void redrawCon(void *const *table, int slot, int state);
// Slots first..last inclusive, ascending; nothing when last < first.
void redrawConS(void *const *table, int first, int last, int state);
// Shows the control when on is non-zero, ghosts it otherwise.
void stdctlFlagMode(void *const *table, int slot, int on);
