// What the pieces of the ZazoDezive editor call on one another: the slot ranges of its control
// table, the modifier keys held, and the create / place / load / enable entry of each page.
#pragma once

#include "hostapi/panel.h"
#include "zazodezive/toon.h"

// Slot ranges of the editor's control table.
enum {
    ED_SLOT_EDGE_FIRST = 32,
    ED_SLOT_EDGE_LAST = 79,
    ED_SLOT_HALF_FIRST = 80,
    ED_SLOT_HALF_LAST = 103,
    ED_SLOT_VIEW_FIRST = 104,
    ED_SLOT_VIEW_LAST = 107
};

// Modifier keys held (set by the editor's key handlers): bit 1 all on, bit 2 all off, bit 4
// invert. Read by list clicks and by the stroke-variation buttons.
extern int AddKeyCode;
// The last slider value that redrew a preview; a slider redraws only when it moved past it.
extern int SliderBack;

// The edge page (slots 32-79). Create makes the controls in slot order into the instance's
// control table; Place positions and binds them; SetValues loads the current layer's values;
// EnableRules shows the page and ghosts or hides what the settings call for.
void EDG_CreateControls(TTInstance *inst, HostPanelID panel);
void EDG_PlaceControls(TTInstance *inst);
void EDG_SetValues(TTInstance *inst);
void EDG_EnableRules(TTInstance *inst);

// The halftone page (slots 80-103), the same four steps.
void HLF_CreateControls(TTInstance *inst, HostPanelID panel);
void HLF_PlaceControls(TTInstance *inst);
void HLF_SetValues(TTInstance *inst);
void HLF_EnableRules(TTInstance *inst);

// Reloads every control from the instance and applies the current page's enable rules (the
// editor's set-values routine followed by its page switch). Pages call it after a change that
// affects more than their own controls (a pen-type change, an image loaded).
void TT_RefreshEditor(TTInstance *inst);
// Redraws the "Group" list (slot 30) and the "Surface List" (slot 31).
void TT_RedrawGroupLists(TTInstance *inst);

// The pen options panel of an edge layer's pen (opened by the edge page's "Setting" button).
// In visual-editor mode only "H/A Strength" and "PenAntialias" take input.
void SetOptPanel(EdgeLayerData *edge, int visualEditor);
