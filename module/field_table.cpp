// Field tables: defaults, save, load, copy and comparison of a record's fields as one table
// describes them.
#include "module/field_table.h"

#include <math.h>
#include <string.h>

namespace {

unsigned char *at(void *record, const FieldDesc *field)
{
    return static_cast<unsigned char *>(record) + field->offset;
}

const unsigned char *at(const void *record, const FieldDesc *field)
{
    return static_cast<const unsigned char *>(record) + field->offset;
}

// Integer members are read and written as 64-bit integers so no value passes through a double.
int64_t getInteger(const FieldDesc *field, const void *record)
{
    switch (field->member) {
    case FIELD_INT32: {
        int32_t v;
        memcpy(&v, at(record, field), sizeof(v));
        return v;
    }
    case FIELD_UINT32: {
        uint32_t v;
        memcpy(&v, at(record, field), sizeof(v));
        return v;
    }
    case FIELD_UINT8:
        return *at(record, field);
    case FIELD_DOUBLE: {
        double v;
        memcpy(&v, at(record, field), sizeof(v));
        return v >= -9.2e18 && v <= 9.2e18 ? (int64_t)v : 0;
    }
    case FIELD_CONST:
        return (int64_t)field->def;
    default:
        return 0;
    }
}

void setInteger(const FieldDesc *field, void *record, int64_t value)
{
    if (field->flags & FIELD_CLAMP) {
        if (value < (int64_t)field->min)
            value = (int64_t)field->min;
        if (value > (int64_t)field->max)
            value = (int64_t)field->max;
    }
    switch (field->member) {
    case FIELD_INT32: {
        const int32_t v = (int32_t)value;
        memcpy(at(record, field), &v, sizeof(v));
        break;
    }
    case FIELD_UINT32: {
        const uint32_t v = (uint32_t)value;
        memcpy(at(record, field), &v, sizeof(v));
        break;
    }
    case FIELD_UINT8:
        *at(record, field) = (uint8_t)value;
        break;
    case FIELD_DOUBLE: {
        const double v = (double)value;
        memcpy(at(record, field), &v, sizeof(v));
        break;
    }
    default:
        break;
    }
}

void setReal(const FieldDesc *field, void *record, double value)
{
    if (field->member != FIELD_DOUBLE) {
        setInteger(field, record, value >= -9.2e18 && value <= 9.2e18 ? (int64_t)value : 0);
        return;
    }
    if (field->flags & FIELD_CLAMP) {
        if (!(value >= field->min))
            value = field->min;
        if (!(value <= field->max))
            value = field->max;
    }
    memcpy(at(record, field), &value, sizeof(value));
}

double getReal(const FieldDesc *field, const void *record)
{
    if (field->member == FIELD_DOUBLE) {
        double v;
        memcpy(&v, at(record, field), sizeof(v));
        return v;
    }
    return (double)getInteger(field, record);
}

// Length of the member's text, never past its array.
size_t textLength(const FieldDesc *field, const void *record)
{
    const void *zero = memchr(at(record, field), 0, field->size);
    return zero ? (size_t)(static_cast<const unsigned char *>(zero) - at(record, field))
                : (size_t)(field->size ? field->size - 1 : 0);
}

void saveField(const FieldDesc *field, const void *record, const HostSaveState *s)
{
    void *w = s->writeData;
    if (field->store == STORE_STR) {
        char text[FIELD_MAX_TEXT];
        size_t length = field->member == FIELD_CHARS ? textLength(field, record) : 0;
        if (length >= sizeof(text))
            length = sizeof(text) - 1;
        if (length)
            memcpy(text, at(record, field), length);
        text[length] = '\0';
        s->writeStr(w, text);
        return;
    }
    if (field->store == STORE_FP) {
        const float v = (float)getReal(field, record);
        s->writeFP(w, &v, 1);
        return;
    }
    const int64_t value = getInteger(field, record);
    switch (field->store) {
    case STORE_I1: {
        const int8_t v = (int8_t)value;
        s->writeI1(w, &v, 1);
        break;
    }
    case STORE_U1: {
        const uint8_t v = (uint8_t)value;
        s->writeU1(w, &v, 1);
        break;
    }
    case STORE_U2: {
        const uint16_t v = (uint16_t)value;
        s->writeU2(w, &v, 1);
        break;
    }
    case STORE_I4: {
        const int32_t v = (int32_t)value;
        s->writeI4(w, &v, 1);
        break;
    }
    case STORE_U4: {
        const uint32_t v = (uint32_t)value;
        s->writeU4(w, &v, 1);
        break;
    }
    default:
        break;
    }
}

// Reads one field; false when the block holds no such value (the member is then unchanged).
bool loadField(const FieldDesc *field, void *record, const HostLoadState *s)
{
    void *r = s->readData;
    if (field->store == STORE_STR) {
        char text[FIELD_MAX_TEXT];
        int max = (int)sizeof(text);
        if (field->member == FIELD_CHARS)
            max = field->readMax && field->readMax < field->size ? field->readMax : field->size;
        if (max > (int)sizeof(text))
            max = (int)sizeof(text);
        if (max < 1 || s->readStr(r, text, max) < 0)
            return false;
        if (field->member == FIELD_CHARS) {
            text[max - 1] = '\0';
            memcpy(at(record, field), text, strlen(text) + 1);
        }
        return true;
    }
    if (field->store == STORE_FP) {
        float v;
        if (s->readFP(r, &v, 1) != 1)
            return false;
        if (field->member != FIELD_CONST)
            setReal(field, record, (double)v);
        return true;
    }
    int64_t value = 0;
    switch (field->store) {
    case STORE_I1: {
        int8_t v;
        if (s->readI1(r, &v, 1) != 1)
            return false;
        value = v;
        break;
    }
    case STORE_U1: {
        uint8_t v;
        if (s->readU1(r, &v, 1) != 1)
            return false;
        value = v;
        break;
    }
    case STORE_U2: {
        uint16_t v;
        if (s->readU2(r, &v, 1) != 1)
            return false;
        value = v;
        break;
    }
    case STORE_I4: {
        int32_t v;
        if (s->readI4(r, &v, 1) != 1)
            return false;
        value = v;
        break;
    }
    case STORE_U4: {
        uint32_t v;
        if (s->readU4(r, &v, 1) != 1)
            return false;
        value = v;
        break;
    }
    default:
        return false;
    }
    if (field->member != FIELD_CONST)
        setInteger(field, record, value);
    return true;
}

} // namespace

void FT_setDefaults(const FieldTable *table, void *record)
{
    for (int i = 0; i < table->count; ++i) {
        const FieldDesc *field = &table->fields[i];
        if (field->member == FIELD_CHARS)
            memset(at(record, field), 0, field->size);
        else if (field->member == FIELD_DOUBLE)
            setReal(field, record, field->def);
        else if (field->member != FIELD_CONST)
            setInteger(field, record, (int64_t)field->def);
    }
}

void FT_copy(const FieldTable *table, void *to, const void *from)
{
    for (int i = 0; i < table->count; ++i) {
        const FieldDesc *field = &table->fields[i];
        size_t bytes = 0;
        switch (field->member) {
        case FIELD_INT32: bytes = sizeof(int32_t); break;
        case FIELD_UINT32: bytes = sizeof(uint32_t); break;
        case FIELD_UINT8: bytes = 1; break;
        case FIELD_DOUBLE: bytes = sizeof(double); break;
        case FIELD_CHARS: bytes = field->size; break;
        default: break;
        }
        if (bytes && to != from)
            memcpy(at(to, field), at(from, field), bytes);
    }
}

void FT_save(const FieldTable *table, const void *record, const HostSaveState *state)
{
    for (int i = 0; i < table->count; ++i)
        saveField(&table->fields[i], record, state);
}

int FT_load(const FieldTable *table, void *record, const HostLoadState *state)
{
    int read = 0;
    while (read < table->count && loadField(&table->fields[read], record, state))
        ++read;
    return read;
}

int FT_firstDifference(const FieldTable *table, const void *a, const void *b)
{
    for (int i = 0; i < table->count; ++i) {
        const FieldDesc *field = &table->fields[i];
        if (field->member == FIELD_CONST)
            continue;
        if (field->member == FIELD_CHARS) {
            const size_t la = textLength(field, a);
            if (la != textLength(field, b) || memcmp(at(a, field), at(b, field), la) != 0)
                return i;
        } else if (field->member == FIELD_DOUBLE) {
            const double va = getReal(field, a), vb = getReal(field, b);
            if (!(va == vb) && !(isnan(va) && isnan(vb)))
                return i;
        } else if (getInteger(field, a) != getInteger(field, b)) {
            return i;
        }
    }
    return -1;
}

double FT_get(const FieldDesc *field, const void *record)
{
    if (field->member == FIELD_CONST || field->member == FIELD_CHARS)
        return 0.0;
    return getReal(field, record);
}

void FT_set(const FieldDesc *field, void *record, double value)
{
    if (field->member == FIELD_CONST || field->member == FIELD_CHARS)
        return;
    // Plain assignment: clamping belongs to reading stored values.
    FieldDesc plain = *field;
    plain.flags &= (uint8_t)~FIELD_CLAMP;
    setReal(&plain, record, value);
}

double FT_stored(const FieldDesc *field, double value)
{
    double v;
    switch (field->store) {
    case STORE_FP: v = (double)(float)value; break;
    case STORE_I1: v = (double)(int8_t)(int64_t)value; break;
    case STORE_U1: v = (double)(uint8_t)(int64_t)value; break;
    case STORE_U2: v = (double)(uint16_t)(int64_t)value; break;
    case STORE_I4: v = (double)(int32_t)(int64_t)value; break;
    case STORE_U4: v = (double)(uint32_t)(int64_t)value; break;
    default: return value;
    }
    if (field->flags & FIELD_CLAMP) {
        if (!(v >= field->min))
            v = field->min;
        if (!(v <= field->max))
            v = field->max;
    }
    return v;
}
