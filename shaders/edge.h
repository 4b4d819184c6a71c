// The VozuZivuzu shader: tags every shaded spot of its surface with object, surface, group,
// normal and depth for the outline filter.
#pragma once
#include "hostapi/hostapi.h"
#include "module/settings_layout.h"
#include "shaders/pierce.h"

struct VozuZivuzuInstance {
    char desc[128];              // "%s : ID %d" from the server name and groupID
    void *xpanf;                 // the host's XPanel functions, kept with the interface
    void *panel;                 // the XPanel built by the interface
    HostSurfaceID surface;       // the surface the instance belongs to
    int groupID;                 // 0-31
    int normalType;              // 0 "Smooth", 1 "Flat", 2 "Smooth+Bump"
    SurfacePiercingParams piercing;
    int piercingOn;              // 1 while piercing.targetMask is not 0
    int mode;                    // render mode given to init
};

// 1 when the host gives item functions (the scene host that renders); else the shader keeps out
// of the scene database, the registry and the buffers.
extern int ETBootMode;

int ETHandler(int version, HostGlobalFunc global, void *local, void *serverData);
// The interface: builds the instance's XPanel (group ID, normal, piercing button).
int ETInterface(int version, HostGlobalFunc global, void *local, void *serverData);
// Destroys the instance's XPanel, if it has one.
void ETDestroyPanel(VozuZivuzuInstance *inst);

// The blocks a VozuZivuzu instance stores, for the settings reference.
const SettingsLayout *ET_SettingsLayout();

// Stores a new group, rebuilds the description and re-registers the surface under it.
void ETSetGroup(VozuZivuzuInstance *inst, int group);
