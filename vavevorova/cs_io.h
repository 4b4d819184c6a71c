// VavEvorova persistence: the blocks an instance writes into and reads from the host's
// block-structured save and load states, the older blocks still read, and the texture and
// image sub-blocks. The fixed-layout groups of fields are declared once, in field tables that
// also give their defaults and copy them.
#pragma once
#include "hostapi/io.h"
#include "module/field_table.h"
#include "module/settings_layout.h"

struct VavEvorovaInstance;

// Writes the instance; 0 on success, -1 for a null argument. A specImage or brushImage that
// the host's image list no longer holds is written as cleared (no "SPT1" / "BRT1").
int CSsave(const VavEvorovaInstance *inst, const HostSaveState *state);
// Reads blocks until none is left; unknown blocks are skipped, damaged ones keep what was read.
// 0 on success, -1 for a null argument.
int CSload(VavEvorovaInstance *inst, const HostLoadState *state);

// Field tables of the instance record (VavEvorovaInstance), by block:
extern const FieldTable CSheadFields;      // "HEAD": format word, groupID, taggingOn
extern const FieldTable CSlightFields;     // "LIG2" before the rules: lightColorMode, lightFilterMode
extern const FieldTable CSspecModelField;  // "SPC2" / "SPC1" first value: specModel
extern const FieldTable CSspecTailFields;  // "SPC2" after the keys; "SPC1" reads the first five
extern const FieldTable CSext1Fields;      // "EXT1": ctrlSource, ctrlScale, ctrlInvert
extern const FieldTable CSext2Fields;      // "EXT2": normalType, radiosity and caustics
extern const FieldTable CSbrushFields;     // "BRP1": the paint map settings
extern const FieldTable CStoneFields;      // "TONH": toneOn
// Per record of a list:
extern const FieldTable CScelKeyFields;    // CelKey in "CEL3" / "CEL1"
extern const FieldTable CStexParamFields;  // CelKey in "TPRM" / "CLT2": texMode, texOpacity
extern const FieldTable CSspecKeyFields;   // SpecKey in "SPC2" / "SPC1"
extern const FieldTable CSlightRuleFields; // LightRule in "LIG2" (names read back to 40 characters)

// The instance tables above, for walking them all (count in CS_INSTANCE_TABLES).
#define CS_INSTANCE_TABLES 8
extern const FieldTable *const CSinstanceTables[CS_INSTANCE_TABLES];

// Every field of the instance tables at its default.
void CSfieldDefaults(VavEvorovaInstance *inst);
// Copies every field of the instance tables.
void CScopyFields(VavEvorovaInstance *to, const VavEvorovaInstance *from);

// Every block the instance writes or reads, with the list it belongs to and the values it holds,
// for the settings reference.
const SettingsLayout *CS_SettingsLayout();
