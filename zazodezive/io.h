// ZazoDezive settings in the host's block-structured storage, and image references stored as
// file names.
#pragma once
#include "hostapi/io.h"
#include "module/field_table.h"
#include "module/settings_layout.h"
#include "zazodezive/toon.h"

// Version written into "Header1".
#define TT_SAVE_VERSION 200
// The older layout that is still read.
#define TT_SAVE_VERSION_OLD 120
// Buffer size of a stored file name (259 characters and the terminator).
#define TT_FILE_NAME_SIZE 260

// Writes the header, the options and every layer. Images that are no longer in the host's image
// list are stored as empty names and their references cleared.
void TT_SaveMain(TTInstance *inst, const HostSaveState *state);
// Replaces the settings and layers by the stored ones. Returns 1 when a header was found, 0 for
// an empty or foreign stream (the instance is then unchanged). A header of an unknown version
// leaves the instance unchanged as well. storedVersion, when given, receives the header's
// version (0 without a header).
int TT_LoadMain(TTInstance *inst, const HostLoadState *state, int *storedVersion = nullptr);
// Says through the host's warning message what a load that stored storedVersion ignored (no
// "Header1" block, or a version this filter does not read); nothing for a version it reads.
void TT_WarnUnreadSettings(int storedVersion);
// The version 120 layout, read after its header.
void TT_LoadMainOld(TTInstance *inst, const HostLoadState *state);

// The stored settings at their defaults, from the field tables: the option fields of an
// instance, and every stored value of an outline layer (the stroke FX inputs of all six pen
// values and its gradients included) or of a halftone layer. Keys, images and the other members
// are left as they are.
void TT_SetOptionDefaults(TTInstance *inst);
void TT_SetEdgeDefaults(EdgeLayerData *d);
void TT_SetToneDefaults(ToneLayerData *d);

// The name image is stored under: its file name, relative to the host's content folder when it
// lies inside it (then beginning with a backslash). Empty for no image, an image no longer in
// the host's list or without the image-list service; a reference that is gone is cleared.
void GetTexFileName(HostImageID *image, char name[TT_FILE_NAME_SIZE]);
// Loads the image a stored name refers to. When it cannot be loaded the user is asked whether
// to pick another file; declining, cancelling or a second failure give null.
HostImageID LoadTexImage(const char *name);

// Records whose fields are stored through field tables.
enum {
    TT_RECORD_INSTANCE = 0,  // TTInstance (the option blocks)
    TT_RECORD_EDGE,          // EdgeLayerData
    TT_RECORD_TONE,          // ToneLayerData
    TT_RECORD_TEXTURE,       // TTTexInput of a stroke FX group
    TT_RECORD_GRADIENT,      // TTFloParam of an FX group
    TT_RECORD_KEY,           // TTFloKey of a gradient
    TT_RECORD_RANDOM         // TTRandInput of a stroke FX group
};

// A value block and the table of the fields it stores.
struct TTStoredFields {
    uint32_t id;
    int record;               // TT_RECORD_*
    const FieldTable *fields;
};

// Every value block of the current layout whose fields a table declares; returns their count.
int TT_StoredFieldTables(const TTStoredFields **list);

// Every block of the current layout with the list it belongs to and the values it holds, for the
// settings reference.
const SettingsLayout *TT_SettingsLayout();
