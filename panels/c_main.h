// The ZazoDezive editor panel: opening and closing it, its page switch, keys and the pieces each
// of its control groups (render settings, layer list, visual editor) offers the others.
#pragma once

#include "hostapi/panel.h"
#include "zazodezive/toon.h"

// Panel size per mode: normal and visual editor.
enum {
    TT_PANEL_W = 438,
    TT_PANEL_H = 556,
    TT_PANEL_VIEW_W = 934
};

// Tab choices of slot 0.
enum { TT_TAB_LAYER = 0, TT_TAB_RENDER = 1 };

// Modifier bits of AddKeyCode.
enum { TT_MOD_ALL_ON = 1, TT_MOD_ALL_OFF = 2, TT_MOD_INVERT = 4 };

// Builds and runs the editor; with a frame (the filter's access during processing) it runs as
// the visual editor. Null on success, else the error text for the host. OK keeps the edits,
// Cancel puts back the settings and layers the panel opened with.
const char *TTEditOpen(TTInstance *inst, const HostFilterAccess *frame);

// Panel callbacks.
void TT_cb_panOpen(HostPanelID panel, void *userData);
void TT_KeyPush(HostPanelID panel, void *userData, int key);
void TT_KeyPushUP(HostPanelID panel, void *userData, int key);

// The control handle of a slot.
inline HostControlID TT_Control(const TTInstance *inst, int slot)
{
    return static_cast<HostControlID>(inst->editorControls[slot]);
}

// A new control of kind with the label in the interface language (null: none), made from the
// shared descriptor `desc` as the caller filled it; `desc` is cleared afterwards.
HostControlID TT_AddControl(HostPanelID panel, const char *kind, const char *label);
// Fills out (room for count + 1) with the items in the interface language and a null end.
const char **TT_Items(const char *const *english, int count, const char **out);

// Loads every control of the current page from the instance.
void TT_SetValues(TTInstance *inst);
// Reads the tab and shows the page it names with its enable rules.
void TT_PageSwitch(TTInstance *inst);
// Sets the panel's size.
void TT_SetPanelSize(const TTInstance *inst, int w, int h);
// Width of the panel in the instance's mode.
int TT_ModeWidth(const TTInstance *inst);

// ---- render settings (slots 1 to 22) -------------------------------------------------------
void OPT_CreateControls(TTInstance *inst, HostPanelID panel);
void OPT_PlaceControls(TTInstance *inst);
void OPT_SetValues(TTInstance *inst);
void OPT_EnableRules(TTInstance *inst);
// Estimated memory of a render with the instance's settings, in MB (0 in visual-editor mode).
double OPT_EstimatedMemoryMB(TTInstance *inst);
// The chosen export name with the settings suffix: "tt2" appended, with no dot, unless the
// name holds ".tt2" or ".TT2". size is the buffer's size.
void OPT_SettingsFileName(char *name, int size);
// Cuts an output file name at ".tga"; returns 1 when it did.
int OPT_CutTargaSuffix(char *name);

// ---- layer page (slots 23 to 31) -----------------------------------------------------------
void LAY_CreateControls(TTInstance *inst, HostPanelID panel);
void LAY_PlaceControls(TTInstance *inst);
void LAY_SetValues(TTInstance *inst);
void LAY_EnableRules(TTInstance *inst);
// Makes the layer at index current (-1 or out of range: none).
void LAY_SelectLayer(TTInstance *inst, int index);

// ---- visual editor (slots 104 to 107) ------------------------------------------------------
void VIP_CreateControls(TTInstance *inst, HostPanelID panel);
// Places the four controls; binds them when bind is set (a preview raster exists).
void VIP_PlaceControls(TTInstance *inst, int bind);
void VIP_SetValues(TTInstance *inst);
// Selects a tool (0 Move, 1 Add, 2 Remove, 3 Exclude) and shows it in slot 106.
void VIP_SetTool(TTInstance *inst, int tool);
// Re-runs the layers on the stored frame and redraws the preview ("Update F5").
void VIP_Update(TTInstance *inst);
// Clamps the scroll offsets to the frame and returns the view size.
void VIP_ClampScroll(TTInstance *inst, int *viewW, int *viewH);
// Applies the current tool to a press at view position (x, y); 1 when a group mask changed.
int VIP_ApplyTool(TTInstance *inst, int x, int y, int dragging);
