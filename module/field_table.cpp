// Field tables: defaults, save, load, range checks, copy and comparison of a record's fields as
// one table describes them; and finding a block's ident by its id.
#include "module/field_table.h"

#include <math.h>
#include <string.h>

namespace {

// Bytes of one element of the member.
size_t elementBytes(const FieldDesc *field)
{
    // Gives the bytes one element occupies. FIELD_CONST and unknown members give 0, so at() lands
    // on the bare offset and FT_copy skips them. A FIELD_CHARS array counts as a single element of
    // `size` bytes.
    switch (field->member) {
    case FIELD_INT32: return sizeof(int32_t);
    case FIELD_UINT32: return sizeof(uint32_t);
    case FIELD_UINT8: return 1;
    case FIELD_DOUBLE: return sizeof(double);
    case FIELD_FLOAT: return sizeof(float);
    case FIELD_CHARS: return field->size;
    default: return 0;
    }
}

int elementsOf(const FieldDesc *field)
{
    // An elements count of 0 counts as a scalar, and any count above FIELD_MAX_ELEMENTS is cut to
    // it, so the fixed local arrays in saveField and loadField hold every element. For example 0
    // gives 1, 3 gives 3 and 40 gives 16.
    const int n = field->elements > 0 ? field->elements : 1;
    return n < FIELD_MAX_ELEMENTS ? n : FIELD_MAX_ELEMENTS;
}

unsigned char *at(void *record, const FieldDesc *field, int element = 0)
{
    // Gives the address of one element as the member's offset plus element times the element size.
    // Element 2 of a float array at offset 12 lands at byte 20.
    return static_cast<unsigned char *>(record) + field->offset + (size_t)element * elementBytes(field);
}

const unsigned char *at(const void *record, const FieldDesc *field, int element = 0)
{
    return static_cast<const unsigned char *>(record) + field->offset + (size_t)element * elementBytes(field);
}

bool isReal(const FieldDesc *field)
{
    return field->member == FIELD_DOUBLE || field->member == FIELD_FLOAT;
}

// A double as a 64-bit integer; NaN and values beyond its reach give 0.
int64_t toInteger(double v)
{
    // The bounds sit just inside the int64 range, so the cast cannot overflow. NaN fails both
    // comparisons and gives 0. Fractions truncate toward zero, so -1.7 gives -1.
    return v >= -9.2e18 && v <= 9.2e18 ? (int64_t)v : 0;
}

// The value the field keeps of value, by its range flags.
int64_t integerInRange(const FieldDesc *field, int64_t value)
{
    // The bounds are truncated to integers before comparing. When CLAMP is set FALLBACK is not
    // consulted, so a field with both flags clamps. With min 0 and max 10, a value of 14 becomes
    // 10 under CLAMP, or the default under FALLBACK alone.
    if (field->flags & FIELD_CLAMP) {
        if (value < (int64_t)field->min)
            value = (int64_t)field->min;
        if (value > (int64_t)field->max)
            value = (int64_t)field->max;
    } else if (field->flags & FIELD_FALLBACK) {
        if (value < (int64_t)field->min || value > (int64_t)field->max)
            value = (int64_t)field->def;
    }
    return value;
}

double realInRange(const FieldDesc *field, double value)
{
    // NaN is tested first, so a field with both flags takes its default for NaN instead of being
    // clamped to min.
    if ((field->flags & FIELD_FALLBACK) && isnan(value))
        return field->def;
    if (field->flags & FIELD_CLAMP) {
        // The negated comparisons catch NaN. With only CLAMP set, a NaN fails the first test and
        // becomes min.
        if (!(value >= field->min))
            value = field->min;
        if (!(value <= field->max))
            value = field->max;
    } else if (field->flags & FIELD_FALLBACK) {
        if (!(value >= field->min && value <= field->max))
            value = field->def;
    }
    return value;
}

// Integer members are read and written as 64-bit integers so no value passes through a double.
int64_t getInteger(const FieldDesc *field, const void *record, int element = 0)
{
    // FIELD_CONST reads as its default, so saving a constant writes the table's value. Real
    // members pass through toInteger, so NaN reads as 0.
    switch (field->member) {
    case FIELD_INT32: {
        int32_t v;
        memcpy(&v, at(record, field, element), sizeof(v));
        return v;
    }
    case FIELD_UINT32: {
        uint32_t v;
        memcpy(&v, at(record, field, element), sizeof(v));
        return v;
    }
    case FIELD_UINT8:
        return *at(record, field, element);
    case FIELD_DOUBLE: {
        double v;
        memcpy(&v, at(record, field, element), sizeof(v));
        return toInteger(v);
    }
    case FIELD_FLOAT: {
        float v;
        memcpy(&v, at(record, field, element), sizeof(v));
        return toInteger(v);
    }
    case FIELD_CONST:
        return (int64_t)field->def;
    default:
        return 0;
    }
}

double getReal(const FieldDesc *field, const void *record, int element = 0)
{
    if (field->member == FIELD_DOUBLE) {
        double v;
        memcpy(&v, at(record, field, element), sizeof(v));
        return v;
    }
    if (field->member == FIELD_FLOAT) {
        float v;
        memcpy(&v, at(record, field, element), sizeof(v));
        return v;
    }
    // Integer and constant members are widened from their 64-bit integer reading.
    return (double)getInteger(field, record, element);
}

// Stores value as it is (ranges are the callers' business).
void putInteger(const FieldDesc *field, void *record, int64_t value, int element = 0)
{
    // Narrowing casts keep the low bits, so 300 stored into a FIELD_UINT8 becomes 44. FIELD_CONST
    // and FIELD_CHARS write nothing.
    switch (field->member) {
    case FIELD_INT32: {
        const int32_t v = (int32_t)value;
        memcpy(at(record, field, element), &v, sizeof(v));
        break;
    }
    case FIELD_UINT32: {
        const uint32_t v = (uint32_t)value;
        memcpy(at(record, field, element), &v, sizeof(v));
        break;
    }
    case FIELD_UINT8:
        *at(record, field, element) = (uint8_t)value;
        break;
    case FIELD_DOUBLE: {
        const double v = (double)value;
        memcpy(at(record, field, element), &v, sizeof(v));
        break;
    }
    case FIELD_FLOAT: {
        const float v = (float)value;
        memcpy(at(record, field, element), &v, sizeof(v));
        break;
    }
    default:
        break;
    }
}

void putReal(const FieldDesc *field, void *record, double value, int element = 0)
{
    if (field->member == FIELD_DOUBLE) {
        memcpy(at(record, field, element), &value, sizeof(value));
    } else if (field->member == FIELD_FLOAT) {
        const float v = (float)value;
        memcpy(at(record, field, element), &v, sizeof(v));
    } else {
        // A real value stored into an integer member is truncated first, so 2.9 stores 2.
        putInteger(field, record, toInteger(value), element);
    }
}

// Sets the element from a value read, kept in the field's range.
void setInteger(const FieldDesc *field, void *record, int64_t value, int element = 0)
{
    // The range rule is chosen by the member's type, not by the stored primitive. An integer read
    // into a float member (FIELD_FLT_AS) is therefore checked with realInRange.
    if (isReal(field))
        putReal(field, record, realInRange(field, (double)value), element);
    else
        putInteger(field, record, integerInRange(field, value), element);
}

void setReal(const FieldDesc *field, void *record, double value, int element = 0)
{
    if (isReal(field))
        putReal(field, record, realInRange(field, value), element);
    else
        putInteger(field, record, integerInRange(field, toInteger(value)), element);
}

// Length of the member's text, never past its array.
size_t textLength(const FieldDesc *field, const void *record)
{
    // Only the array's size bytes are searched. Without a terminator the length is size - 1, as if
    // the last byte were the terminator, so a full 8-byte array gives 7. A size of 0 gives 0.
    const void *zero = memchr(at(record, field), 0, field->size);
    return zero ? (size_t)(static_cast<const unsigned char *>(zero) - at(record, field))
                : (size_t)(field->size ? field->size - 1 : 0);
}

void saveText(const FieldDesc *field, const void *record, const HostSaveState *s)
{
    char text[FIELD_MAX_TEXT];
    // Any member other than FIELD_CHARS saves an empty string, so a constant with STORE_STR still
    // takes its slot in the block. Texts longer than FIELD_MAX_TEXT - 1 bytes are cut so the
    // terminator fits.
    size_t length = field->member == FIELD_CHARS ? textLength(field, record) : 0;
    if (length >= sizeof(text))
        length = sizeof(text) - 1;
    if (length)
        memcpy(text, at(record, field), length);
    text[length] = '\0';
    s->writeStr(s->writeData, text);
}

void saveField(const FieldDesc *field, const void *record, const HostSaveState *s)
{
    void *w = s->writeData;
    if (field->store == STORE_STR) {
        saveText(field, record, s);
        return;
    }
    // All elements of an array are written in one call as a run of n values, matching the single
    // run loadField reads back.
    const int n = elementsOf(field);
    if (field->store == STORE_FP) {
        float v[FIELD_MAX_ELEMENTS];
        for (int e = 0; e < n; ++e)
            v[e] = (float)getReal(field, record, e);
        s->writeFP(w, v, n);
        return;
    }
    // Values are gathered as 64-bit integers and then narrowed to the stored primitive by cast,
    // keeping the low bits. A value beyond the primitive's range is therefore written wrapped.
    int64_t value[FIELD_MAX_ELEMENTS];
    for (int e = 0; e < n; ++e)
        value[e] = getInteger(field, record, e);
    switch (field->store) {
    case STORE_I1: {
        int8_t v[FIELD_MAX_ELEMENTS];
        for (int e = 0; e < n; ++e) v[e] = (int8_t)value[e];
        s->writeI1(w, v, n);
        break;
    }
    case STORE_U1: {
        uint8_t v[FIELD_MAX_ELEMENTS];
        for (int e = 0; e < n; ++e) v[e] = (uint8_t)value[e];
        s->writeU1(w, v, n);
        break;
    }
    case STORE_I2: {
        int16_t v[FIELD_MAX_ELEMENTS];
        for (int e = 0; e < n; ++e) v[e] = (int16_t)value[e];
        s->writeI2(w, v, n);
        break;
    }
    case STORE_U2: {
        uint16_t v[FIELD_MAX_ELEMENTS];
        for (int e = 0; e < n; ++e) v[e] = (uint16_t)value[e];
        s->writeU2(w, v, n);
        break;
    }
    case STORE_I4: {
        int32_t v[FIELD_MAX_ELEMENTS];
        for (int e = 0; e < n; ++e) v[e] = (int32_t)value[e];
        s->writeI4(w, v, n);
        break;
    }
    case STORE_U4: {
        uint32_t v[FIELD_MAX_ELEMENTS];
        for (int e = 0; e < n; ++e) v[e] = (uint32_t)value[e];
        s->writeU4(w, v, n);
        break;
    }
    default:
        break;
    }
}

bool loadText(const FieldDesc *field, void *record, const HostLoadState *s)
{
    char text[FIELD_MAX_TEXT];
    int max = (int)sizeof(text);
    if (field->member == FIELD_CHARS)
        max = field->readMax && field->readMax < field->size ? field->readMax : field->size;
    if (max > (int)sizeof(text))
        max = (int)sizeof(text);
    // A member that is not text still reads a string of up to FIELD_MAX_TEXT bytes and then
    // discards it.
    if (max < 1 || s->readStr(s->readData, text, max) < 0)
        return false;
    if (field->member == FIELD_CHARS) {
        // A terminator is forced at the last allowed byte, so strlen stays below max and the copy,
        // terminator included, fits the member.
        text[max - 1] = '\0';
        memcpy(at(record, field), text, strlen(text) + 1);
    }
    return true;
}

// Reads the n integers of a run; false when the block does not hold them all.
template <typename T, typename Read>
bool readRun(Read read, void *r, int n, int64_t *values)
{
    T v[FIELD_MAX_ELEMENTS];
    // A missing reader for this primitive counts as a failed read, and so does a run shorter than
    // n.
    if (!read || read(r, v, n) != n)
        return false;
    for (int e = 0; e < n; ++e)
        values[e] = v[e];
    return true;
}

// Reads one field; false when the block holds no such value (the member is then unchanged).
bool loadField(const FieldDesc *field, void *record, const HostLoadState *s)
{
    void *r = s->readData;
    if (field->store == STORE_STR)
        return loadText(field, record, s);
    const int n = elementsOf(field);
    if (field->store == STORE_FP) {
        float v[FIELD_MAX_ELEMENTS];
        if (s->readFP(r, v, n) != n)
            return false;
        // A FIELD_CONST value is read, so the block moves past it, and is then dropped.
        if (field->member != FIELD_CONST)
            for (int e = 0; e < n; ++e)
                setReal(field, record, (double)v[e], e);
        return true;
    }
    int64_t value[FIELD_MAX_ELEMENTS];
    bool read = false;
    switch (field->store) {
    case STORE_I1: read = readRun<int8_t>(s->readI1, r, n, value); break;
    case STORE_U1: read = readRun<uint8_t>(s->readU1, r, n, value); break;
    case STORE_I2: read = readRun<int16_t>(s->readI2, r, n, value); break;
    case STORE_U2: read = readRun<uint16_t>(s->readU2, r, n, value); break;
    case STORE_I4: read = readRun<int32_t>(s->readI4, r, n, value); break;
    case STORE_U4: read = readRun<uint32_t>(s->readU4, r, n, value); break;
    default: break;
    }
    // On a failed read no element is written, so an array that is only partly present leaves the
    // member unchanged.
    if (!read)
        return false;
    if (field->member != FIELD_CONST)
        for (int e = 0; e < n; ++e)
            setInteger(field, record, value[e], e);
    return true;
}

} // namespace

void FT_setDefaults(const FieldTable *table, void *record)
{
    // FIELD_CHARS members are cleared over their whole array. Constants are skipped by the loop
    // condition below. Every element of an array gets the same def.
    for (int i = 0; i < table->count; ++i) {
        const FieldDesc *field = &table->fields[i];
        if (field->member == FIELD_CHARS) {
            memset(at(record, field), 0, field->size);
            continue;
        }
        for (int e = 0; e < elementsOf(field) && field->member != FIELD_CONST; ++e) {
            if (isReal(field))
                putReal(field, record, field->def, e);
            else
                putInteger(field, record, (int64_t)field->def, e);
        }
    }
}

void FT_copy(const FieldTable *table, void *to, const void *from)
{
    for (int i = 0; i < table->count; ++i) {
        const FieldDesc *field = &table->fields[i];
        // A text copies its whole array of size bytes. Other fields copy elements times their
        // element size. Constants come to 0 bytes and are skipped. Copying a record onto itself is
        // also skipped, since memcpy does not allow overlapping ranges.
        const size_t bytes = elementBytes(field) * (field->member == FIELD_CHARS ? 1 : (size_t)elementsOf(field));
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
    // Reading stops at the first field the block lacks. A 5-field table read from a block that
    // holds 3 values returns 3, with the first three fields updated and the last two untouched.
    while (read < table->count && loadField(&table->fields[read], record, state))
        ++read;
    return read;
}

void FT_check(const FieldTable *table, void *record)
{
    for (int i = 0; i < table->count; ++i) {
        const FieldDesc *field = &table->fields[i];
        // Only fields with a range flag are rewritten. Each element is read and set back through
        // setReal or setInteger, which apply the range.
        if (!(field->flags & (FIELD_CLAMP | FIELD_FALLBACK)) || field->member == FIELD_CONST ||
            field->member == FIELD_CHARS)
            continue;
        for (int e = 0; e < elementsOf(field); ++e) {
            if (isReal(field))
                setReal(field, record, getReal(field, record, e), e);
            else
                setInteger(field, record, getInteger(field, record, e), e);
        }
    }
}

int FT_firstDifference(const FieldTable *table, const void *a, const void *b)
{
    for (int i = 0; i < table->count; ++i) {
        const FieldDesc *field = &table->fields[i];
        // Constants never differ. Texts compare by length and then by their bytes up to the
        // terminator, so bytes after the terminator are ignored.
        if (field->member == FIELD_CONST)
            continue;
        if (field->member == FIELD_CHARS) {
            const size_t la = textLength(field, a);
            if (la != textLength(field, b) || memcmp(at(a, field), at(b, field), la) != 0)
                return i;
            continue;
        }
        for (int e = 0; e < elementsOf(field); ++e) {
            if (isReal(field)) {
                const double va = getReal(field, a, e), vb = getReal(field, b, e);
                // Two NaNs count as equal, so a record compared with its own copy gives -1 even
                // when a real field holds NaN.
                if (!(va == vb) && !(isnan(va) && isnan(vb)))
                    return i;
            } else if (getInteger(field, a, e) != getInteger(field, b, e)) {
                return i;
            }
        }
    }
    return -1;
}

double FT_get(const FieldDesc *field, const void *record)
{
    if (field->member == FIELD_CONST || field->member == FIELD_CHARS)
        return 0.0;
    // Only the first element of an array is returned.
    return getReal(field, record);
}

void FT_set(const FieldDesc *field, void *record, double value)
{
    // Plain assignment: ranges belong to reading stored values.
    if (field->member == FIELD_CONST || field->member == FIELD_CHARS)
        return;
    // Unlike setReal, this applies no range, so any value within the member's type is stored.
    if (isReal(field))
        putReal(field, record, value);
    else
        putInteger(field, record, toInteger(value));
}

double FT_stored(const FieldDesc *field, double value)
{
    double v;
    // The value is narrowed the way storage narrows it. For STORE_U1, 300 truncates to 300 and
    // wraps to 44; for STORE_I1, -1.7 becomes -1. STORE_FP rounds through a float.
    switch (field->store) {
    case STORE_FP: v = (double)(float)value; break;
    case STORE_I1: v = (double)(int8_t)toInteger(value); break;
    case STORE_U1: v = (double)(uint8_t)toInteger(value); break;
    case STORE_I2: v = (double)(int16_t)toInteger(value); break;
    case STORE_U2: v = (double)(uint16_t)toInteger(value); break;
    case STORE_I4: v = (double)(int32_t)toInteger(value); break;
    case STORE_U4: v = (double)(uint32_t)toInteger(value); break;
    default: return value;
    }
    // A float member stored as an integer is rounded again to a float, as putReal would round it
    // when it is read back.
    if (field->member == FIELD_FLOAT)
        v = (double)(float)v;
    // Real members and STORE_FP fields use the real range rule. Others use the integer rule, so
    // with max 40 the wrapped 44 from STORE_U1 clamps to 40 under CLAMP.
    return isReal(field) || field->store == STORE_FP ? realInRange(field, v)
                                                    : (double)integerInRange(field, (int64_t)v);
}

const HostBlockIdent *identOf(const HostBlockIdent *list, uint32_t id)
{
    // A null list, or one whose first id is 0, gives null. Looking up id 0 also gives null,
    // because the loop ends at the first 0 id.
    for (; list && list->id; ++list)
        if (list->id == id)
            return list;
    return nullptr;
}
