// Stand-ins for the edge and halftone pages of the editor until their own code is in this tree:
// the pages stay empty. Weak, so the real pages replace them as soon as they are linked.
#include "panels/editor.h"

__attribute__((weak)) int SliderBack = 0;

__attribute__((weak)) void EDG_CreateControls(TTInstance *, HostPanelID) {}
__attribute__((weak)) void EDG_PlaceControls(TTInstance *) {}
__attribute__((weak)) void EDG_SetValues(TTInstance *) {}
__attribute__((weak)) void EDG_EnableRules(TTInstance *) {}
__attribute__((weak)) void HLF_CreateControls(TTInstance *, HostPanelID) {}
__attribute__((weak)) void HLF_PlaceControls(TTInstance *) {}
__attribute__((weak)) void HLF_SetValues(TTInstance *) {}
__attribute__((weak)) void HLF_EnableRules(TTInstance *) {}
