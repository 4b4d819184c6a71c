// Records described field by field: a table per group of stored fields gives each field's
// member (offset and type), the primitive it is stored as, its default and its range, so that
// one declaration drives defaults, saving, loading, checking and copying of those fields.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "hostapi/io.h"

// What a field is in the record.
enum FieldMember {
    FIELD_CONST = 0,  // no member: the default is written, and read back and dropped
    FIELD_INT32,
    FIELD_UINT32,
    FIELD_UINT8,
    FIELD_DOUBLE,
    FIELD_CHARS,      // a zero-terminated text in a char array of `size` bytes
    FIELD_FLOAT
};

// The primitive a field is stored as.
enum FieldStore {
    STORE_I1 = 0,
    STORE_U1,
    STORE_U2,
    STORE_I4,
    STORE_U4,
    STORE_FP,
    STORE_STR,
    STORE_I2
};

// Field flags: what becomes of a value read (or checked) outside [min, max]. With both flags a
// value that is not a number takes the default and any other is clamped.
enum {
    FIELD_CLAMP = 1,     // brought to the nearer bound (NaN to min); selectors, sizes
    FIELD_FALLBACK = 2   // replaced by the default (choices where a near one means nothing)
};

// Longest text a FIELD_CHARS member may hold, terminator included.
#define FIELD_MAX_TEXT 1024
// Most elements of an array field, which are stored together as one run of values.
#define FIELD_MAX_ELEMENTS 16

struct FieldDesc {
    const char *name;     // the member's name, for messages and tests
    size_t offset;        // of the member (its first element) in the record
    uint8_t member;       // FieldMember
    uint8_t store;        // FieldStore
    uint8_t flags;        // FIELD_*
    uint16_t size;        // FIELD_CHARS: bytes of the array
    uint16_t readMax;     // FIELD_CHARS: bytes read back, terminator included (0: size)
    double def;           // default (numbers; every element of an array)
    double min, max;      // the values the field takes
    uint8_t elements;     // elements of an array member written in one run (1 for a scalar)
};

struct FieldTable {
    const FieldDesc *fields;
    int count;
};

// Table entries. Record is the struct, member its field (array elements allowed: color[1]).
#define FIELD_I32(Record, member, store, def, lo, hi, flags) \
    {#member, offsetof(Record, member), FIELD_INT32, store, flags, 0, 0, def, lo, hi, 1}
#define FIELD_U32(Record, member, store, def, lo, hi, flags) \
    {#member, offsetof(Record, member), FIELD_UINT32, store, flags, 0, 0, def, lo, hi, 1}
#define FIELD_U8(Record, member, store, def, lo, hi, flags) \
    {#member, offsetof(Record, member), FIELD_UINT8, store, flags, 0, 0, def, lo, hi, 1}
#define FIELD_DBL(Record, member, def, lo, hi) \
    {#member, offsetof(Record, member), FIELD_DOUBLE, STORE_FP, 0, 0, 0, def, lo, hi, 1}
#define FIELD_FLT(Record, member, def, lo, hi, flags) \
    {#member, offsetof(Record, member), FIELD_FLOAT, STORE_FP, flags, 0, 0, def, lo, hi, 1}
// A float member stored as an integer (older layouts kept some float settings as I4).
#define FIELD_FLT_AS(Record, member, store, def, lo, hi, flags) \
    {#member, offsetof(Record, member), FIELD_FLOAT, store, flags, 0, 0, def, lo, hi, 1}
// A byte array (an RGB colour) stored as one run of count values.
#define FIELD_U8_RUN(Record, member, count, store, def, lo, hi, flags) \
    {#member, offsetof(Record, member), FIELD_UINT8, store, flags, 0, 0, def, lo, hi, count}
#define FIELD_TEXT(Record, member, readMax) \
    {#member, offsetof(Record, member), FIELD_CHARS, STORE_STR, 0, sizeof(((Record *)0)->member), readMax, 0, 0, 0, 1}
#define FIELD_FIXED(name, store, value) {name, 0, FIELD_CONST, store, 0, 0, 0, value, value, value, 1}

#define FIELD_TABLE(fields) {fields, (int)(sizeof(fields) / sizeof(fields[0]))}

// Every field at its default (texts empty).
void FT_setDefaults(const FieldTable *table, void *record);
// Copies the table's fields of from into to.
void FT_copy(const FieldTable *table, void *to, const void *from);
// Writes the fields in order as their primitives (inside the block the caller opened).
void FT_save(const FieldTable *table, const void *record, const HostSaveState *state);
// Reads the fields in order; stops at the first value the block does not hold, so the fields
// read before keep their new values and the rest keep theirs. Values outside a field's range
// are clamped or replaced as its flags say. Returns the fields read.
int FT_load(const FieldTable *table, void *record, const HostLoadState *state);
// Brings every field that clamps or falls back into its range, for values that came another
// way than FT_load (older layouts read by hand).
void FT_check(const FieldTable *table, void *record);
// The index of the first field that differs between a and b, or -1 when all are equal.
int FT_firstDifference(const FieldTable *table, const void *a, const void *b);

// A numeric field's value (the first element of an array), and setting one (FIELD_CONST and
// FIELD_CHARS give 0 / do nothing).
double FT_get(const FieldDesc *field, const void *record);
void FT_set(const FieldDesc *field, void *record, double value);
// A value of the field as it comes back from storage: rounded to the stored primitive (a
// float for FP, the integer type otherwise) and clamped or replaced as the field's flags say.
double FT_stored(const FieldDesc *field, double value);

// The entry of list (ended by an id of 0) with id, or null.
const HostBlockIdent *identOf(const HostBlockIdent *list, uint32_t id);
