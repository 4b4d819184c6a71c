// The stored layout of a server's settings as a reader outside the module sees it: every block a
// save writes (and the older ones a load still reads), the list of blocks it belongs to, and the
// values it holds in order, pointing at the field tables that load and save them where those
// exist. The settings reference (tools/settings_reference) is generated from these; nothing in
// the module reads them.
#pragma once
#include <stdint.h>

#include "module/field_table.h"

enum SettingsPartKind {
    SETTINGS_FIELDS = 0,  // the fields of `fields`, in order
    SETTINGS_VALUE,       // one value written by hand: `name` names it, `store` is its primitive
    SETTINGS_OTHER        // content another service writes (textures, images): `name` names it
};

struct SettingsPart {
    uint8_t kind;             // SettingsPartKind
    uint8_t store;            // SETTINGS_VALUE: the primitive (STORE_*)
    const char *record;       // the record the fields or the value belong to
    const char *name;         // SETTINGS_VALUE, SETTINGS_OTHER: the value's name
    const FieldTable *fields; // SETTINGS_FIELDS
    const char *each;         // null, or what the part repeats over ("rule", "key"); consecutive
                              // parts with the same text repeat together
};

// Who writes a block.
enum SettingsBlockUse {
    SETTINGS_WRITTEN = 0,   // every save writes it (or writes it when its content exists)
    SETTINGS_OLDER_HOST,    // written instead of a newer block for older host versions
    SETTINGS_READ_ONLY      // an older layout's block: read, never written
};

struct SettingsBlock {
    uint32_t id;
    const char *token;        // the block's name in text streams
    const char *within;       // the list of blocks it belongs to ("" is the top of the data)
    int leaf;                 // 1: opened as a leaf block (values only)
    const char *holds;        // null, or the list of blocks nested inside it
    int use;                  // SettingsBlockUse
    const SettingsPart *parts;
    int partCount;
};

struct SettingsLayout {
    const char *server;       // the server's name
    const SettingsBlock *blocks;
    int count;
};

#define SETTINGS_PARTS(parts) parts, (int)(sizeof(parts) / sizeof(parts[0]))
