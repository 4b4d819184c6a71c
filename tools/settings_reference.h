// The settings reference (docs/settings.md): what every block and value of the servers' stored
// settings means, generated from the layouts the module declares (module/settings_layout.h) and
// the texts of tools/settings_texts.cpp. A stored value without a text, or a text that no stored
// value uses, is a problem: the reference is then not written.
#pragma once
#include <string>
#include <vector>

#include "module/settings_layout.h"

// What one value means. key is "Record.member" (the record and member of a field table entry, or
// of a value written by hand). range and def may be null: they then come from the field table
// (a value written by hand must give def).
struct ValueDoc {
    const char *key;
    const char *meaning;
    const char *range;
    const char *def;
};

// What one block is for. key is "server/list/token" ("" for the top of the data).
struct BlockDoc {
    const char *key;
    const char *purpose;
};

struct ReferenceTexts {
    const ValueDoc *values;
    int valueCount;
    const BlockDoc *blocks;
    int blockCount;
};

// The texts of the module's servers (tools/settings_texts.cpp).
const ReferenceTexts &moduleReferenceTexts();
// The prose before, between and after the servers' block tables: the sections in order, each a
// markdown text, with a server name where that server's tables go.
struct ReferenceSection {
    const char *markdown;   // printed first
    const char *server;     // null, or the server whose block tables follow (of layouts[])
};
const ReferenceSection *moduleReferenceSections(int *count);

// The block tables of one layout. Every value and block without a text, and a value whose table
// declares no range where the text gives none either, is added to problems; the keys of the
// texts used are added to used.
std::string describeLayout(const SettingsLayout &layout, const ReferenceTexts &texts,
                           std::vector<std::string> *problems, std::vector<std::string> *used);

// The whole reference; problems gets everything undocumented and every text no value uses.
std::string settingsReference(std::vector<std::string> *problems);
