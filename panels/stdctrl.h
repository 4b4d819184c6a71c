// The layer every editor panel stands on: the shared value records and control descriptor,
// placing a control and binding it to one setting, the standard callbacks that copy a control's
// value into its setting, and the test whether a control takes input.
#pragma once

#include "hostapi/panel.h"
#include "module/control_binding.h"

// The module-wide value records, each typed once, and the control descriptor. A record is only
// valid between the set-up of a value and the one host call that uses it; panels run on the
// host's interface thread only.
extern HostPanelValue ival, ivecval, fval, fvecval, sval;
extern HostControlDesc desc;


// The panel service, or null when the host offers none.
const HostPanelFuncs *stdPanelFuncs();

// Place at (x, y), then user data := binding, then event := the standard callback. The X
// variants put the editable part's left edge at x whatever the label's width, the Y variants
// its top edge at y, the XY variants both.
void setStanderdControlInt(HostControlID ctl, int x, int y, int *target, void *userData,
                           StdAfterChange hook, StdControlBinding *binding);
void setStanderdControlIntX(HostControlID ctl, int x, int y, int *target, void *userData,
                            StdAfterChange hook, StdControlBinding *binding);
void setStanderdControlIntY(HostControlID ctl, int x, int y, int *target, void *userData,
                            StdAfterChange hook, StdControlBinding *binding);
void setStanderdControlIntXY(HostControlID ctl, int x, int y, int *target, void *userData,
                             StdAfterChange hook, StdControlBinding *binding);
void setStanderdControlFloat(HostControlID ctl, int x, int y, float *target, void *userData,
                             StdAfterChange hook, StdControlBinding *binding);
void setStanderdControlFloatX(HostControlID ctl, int x, int y, float *target, void *userData,
                              StdAfterChange hook, StdControlBinding *binding);
void setStanderdControlFloatY(HostControlID ctl, int x, int y, float *target, void *userData,
                              StdAfterChange hook, StdControlBinding *binding);
void setStanderdControlFloatXY(HostControlID ctl, int x, int y, float *target, void *userData,
                               StdAfterChange hook, StdControlBinding *binding);
void setStanderdControlStr(HostControlID ctl, int x, int y, char *buffer, int length,
                           void *userData, StdAfterChange hook, StdControlBinding *binding);
void setStanderdControlStrX(HostControlID ctl, int x, int y, char *buffer, int length,
                            void *userData, StdAfterChange hook, StdControlBinding *binding);
void setStanderdControlStrY(HostControlID ctl, int x, int y, char *buffer, int length,
                            void *userData, StdAfterChange hook, StdControlBinding *binding);
void setStanderdControlStrXY(HostControlID ctl, int x, int y, char *buffer, int length,
                             void *userData, StdAfterChange hook, StdControlBinding *binding);
// Place at (x, y), user data := userData, event := event (may be null).
void setCustomControl(HostControlID ctl, int x, int y, void *userData, HostControlEventFunc event);
void setCustomControlX(HostControlID ctl, int x, int y, void *userData, HostControlEventFunc event);
void setCustomControlY(HostControlID ctl, int x, int y, void *userData, HostControlEventFunc event);
void setCustomControlXY(HostControlID ctl, int x, int y, void *userData, HostControlEventFunc event);

// The standard event callbacks; userData is the StdControlBinding.
void stdCallbackInt(HostControlID ctl, void *userData);
void stdCallbackFloat(HostControlID ctl, void *userData);
void stdCallbackStr(HostControlID ctl, void *userData);

// 0 when the control's flags are exactly the disable or exactly the invisible flag, else 1.
int isControlEditable(HostControlID ctl);

// Value shorthands through the shared records (no-ops, or 0, without a control or service).
int ctlGetInt(HostControlID ctl);
void ctlSetInt(HostControlID ctl, int value);
double ctlGetFloat(HostControlID ctl);
void ctlSetFloat(HostControlID ctl, double value);
// Reads the control's text into buffer (at most length bytes, terminated).
void ctlGetStr(HostControlID ctl, char *buffer, int length);
void ctlSetStr(HostControlID ctl, const char *text);
void ctlGetRGB(HostControlID ctl, int rgb[3]);
void ctlSetRGB(HostControlID ctl, const int rgb[3]);
// The items of english (null-terminated) in the interface language, at most capacity - 1 of
// them, with a null end, in out; returns out (for the descriptor's item list).
const char **stdItems(const char *const *english, const char **out, int capacity);

// Gives a canvas, area or drag area its draw function (no-op without a control or service).
void ctlSetDrawFunc(HostControlID ctl, HostControlDrawFunc draw);

// One integer tag of a control (position, size, mouse, flags).
int ctlGetTag(HostControlID ctl, int tag);
