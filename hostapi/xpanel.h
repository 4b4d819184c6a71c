/* "LWXPanel": panels the host lays out itself from three tables a module gives — the controls
 * (value id, label, control class), the data description (value id, data name, data type) and
 * hints (ranges, item lists, groups and tabs, enable maps, button and change callbacks). A view
 * XPanel reads and writes its values through the module's get / set pair on the instance it
 * views; a form XPanel keeps the values itself (formGet / formSet). */
#pragma once

#include "hostapi/panel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostXPanel_ *HostXPanelID;

enum {
    HOST_XP_VIEW = 1, /* values live in the viewed instance (get / set) */
    HOST_XP_FORM = 2  /* values live in the panel (formGet / formSet) */
};

/* Control classes (HostXPanelControl.controlClass):
 *   "integer", "float", "percent", "angle", "distance", "color", "string", "iBoolean",
 *   "iPopChoice" (a popup of the item hint's texts), "iChoice" (a row of choices),
 *   "vButton" (a button: its value is an int shown as on / off, pressing calls the button hint),
 *   "sPresetText" (a text with a popup of presets).
 * Data types (HostXPanelData.dataType): "integer", "choice" (an int), "float", "double",
 * "percent" (a fraction: 0.5 shows as 50 %), "angle" (radians), "distance" (metres), all five
 * passed as double, "color" (double[3], 0..1) and "string" (a char buffer). The get function
 * returns the address of the value in that form; set receives the same. */
typedef struct HostXPanelControl {
    unsigned int id;          /* 0 ends the list */
    const char *label;        /* null or "": no label */
    const char *controlClass;
} HostXPanelControl;

typedef struct HostXPanelData {
    unsigned int id;          /* 0 ends the list */
    const char *name;
    const char *dataType;
} HostXPanelData;

/* The value of id in the instance, or null when the panel shows none for it. */
typedef void *(*HostXPanelGetFunc)(void *instance, unsigned int id);
/* Stores value as the value of id: 1 when the panel should re-read every value (refresh),
 * 0 when nothing else changed. */
typedef int (*HostXPanelSetFunc)(void *instance, unsigned int id, void *value);
/* A vButton pressed. */
typedef void (*HostXPanelButtonFunc)(HostXPanelID panel, unsigned int id);
/* Called after a value changed through the panel (event HOST_XP_EVENT_*). */
typedef int (*HostXPanelChangeFunc)(HostXPanelID panel, unsigned int id, int event);

enum {
    HOST_XP_EVENT_VALUE = 1,     /* the value of id was changed by the user */
    HOST_XP_EVENT_TRACK = 2,     /* a slider is being dragged */
    HOST_XP_EVENT_DESTROY = 3    /* the panel goes */
};

/* One hint. A hint list is an array ending with tag HOST_XH_END. */
enum {
    HOST_XH_END = 0,
    HOST_XH_RANGE = 1,      /* id: integer or float range min..max (fmin, fmax), step istep */
    HOST_XH_ITEMS = 2,      /* id: the items of an iPopChoice / iChoice (items, null-ended) */
    HOST_XH_LABEL = 3,      /* id: a new label text */
    HOST_XH_GROUP = 4,      /* id: a group of the controls in members (0-ended), label text */
    HOST_XH_TABS = 5,       /* id: a tab row (its value is the shown tab) over the groups in
                             * members, one tab per group, tab text = the group's label */
    HOST_XH_ENABLE = 6,     /* id: the controls in members are enabled while id is non-zero */
    HOST_XH_BUTTON = 7,     /* id: the vButton's press callback (button) */
    HOST_XH_CHANGE = 8,     /* the panel's change callback (change); id unused */
    HOST_XH_TITLE = 9       /* the panel's title (label) */
};

typedef struct HostXPanelHint {
    int tag;
    unsigned int id;
    double fmin, fmax;
    int istep;
    const char *label;
    const char *const *items;
    const unsigned int *members;
    HostXPanelButtonFunc button;
    HostXPanelChangeFunc change;
} HostXPanelHint;

typedef struct HostXPanelFuncs {
    /* A new XPanel of type (HOST_XP_*) with the controls, or null. */
    HostXPanelID (*create)(int type, const HostXPanelControl *controls);
    void (*destroy)(HostXPanelID panel);
    /* Data description and, for view panels, the get / set pair. */
    void (*describe)(HostXPanelID panel, const HostXPanelData *data, HostXPanelGetFunc get,
                     HostXPanelSetFunc set);
    void (*hint)(HostXPanelID panel, const HostXPanelHint *hints);
    /* The instance a view panel reads and writes. */
    void (*viewInst)(HostXPanelID panel, void *instance);
    void *(*getViewInst)(HostXPanelID panel);
    /* User data of the panel (id 0) or of one control. */
    void (*setUserData)(HostXPanelID panel, unsigned int id, void *data);
    void *(*getUserData)(HostXPanelID panel, unsigned int id);
    /* Form values. */
    void *(*formGet)(HostXPanelID panel, unsigned int id);
    void (*formSet)(HostXPanelID panel, unsigned int id, void *value);
    /* Re-reads every value (view panels) and redraws. */
    void (*refresh)(HostXPanelID panel);
    /* Opens the panel as a modal dialog: 1 OK, 0 Cancel. */
    int (*post)(HostXPanelID panel);
    /* Opens the panel without waiting: 1 shown, 0 not. */
    int (*open)(HostXPanelID panel);
} HostXPanelFuncs;

#ifdef __cplusplus
}
#endif
