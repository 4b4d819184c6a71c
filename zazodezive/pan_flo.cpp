// Stroke FX gradients: key list upkeep and evaluation, and the random input.
#include "zazodezive/pan_flo.h"

#include <math.h>
#include <stdlib.h>

namespace {

// calloc zero-fills the key, so next starts null until linkKey sets it.
TTFloKey *newKey(float pos, float value, int keyType, int keyFlag)
{
    TTFloKey *key = static_cast<TTFloKey *>(calloc(1, sizeof(TTFloKey)));
    if (!key)
        return nullptr;
    key->pos = pos;
    key->value = value;
    key->keyType = keyType;
    key->keyFlag = keyFlag;
    return key;
}

// Links key in front of the first key that `before` accepts (at the end when none does).
template <typename Before>
void linkKey(TTFloParam *param, TTFloKey *key, Before before)
{
    // The walk holds the address of the field that points at the current key rather than the key
    // itself, so inserting at the head and inserting further down are the same two stores, with no
    // previous pointer to track.
    TTFloKey **link = &param->floKeys;
    while (*link && !before(*link))
        link = &(*link)->next;
    key->next = *link;
    *link = key;
}

} // namespace

TTFloKey *flo_addKey(TTFloParam *param, float pos, float value, int keyType, int keyFlag)
{
    if (!param)
        return nullptr;
    TTFloKey *key = newKey(pos, value, keyType, keyFlag);
    if (key)
        linkKey(param, key, [pos](const TTFloKey *k) { return k->pos >= pos; });
    return key;
}

TTFloKey *flo_addKeyLast(TTFloParam *param, float pos, float value, int keyType, int keyFlag)
{
    if (!param)
        return nullptr;
    TTFloKey *key = newKey(pos, value, keyType, keyFlag);
    if (key)
        linkKey(param, key, [pos](const TTFloKey *k) { return k->pos > pos; });
    return key;
}

int flo_delKey(TTFloParam *param, TTFloKey *key)
{
    if (!param || !key)
        return 0;
    // Overwriting the field that points at key unlinks it, whether key is the head or further down
    // the list.
    for (TTFloKey **link = &param->floKeys; *link; link = &(*link)->next) {
        if (*link == key) {
            *link = key->next;
            free(key);
            return 1;
        }
    }
    return 0;
}

TTFloKey *flo_getBeforeKey(const TTFloParam *param, const TTFloKey *key)
{
    if (!param || !key)
        return nullptr;
    // The walk compares each key's successor, so the head is never matched and null is returned
    // for it.
    for (TTFloKey *k = param->floKeys; k && k->next; k = k->next)
        if (k->next == key)
            return k;
    return nullptr;
}

void flo_delKeyAll(TTFloParam *param)
{
    if (!param)
        return;
    // The list is detached first, so param is empty at the end, and each next is read before its
    // key is freed.
    TTFloKey *key = param->floKeys;
    param->floKeys = nullptr;
    while (key) {
        TTFloKey *next = key->next;
        free(key);
        key = next;
    }
}

int flo_getKeyNum(const TTFloParam *param)
{
    int count = 0;
    for (const TTFloKey *k = param ? param->floKeys : nullptr; k; k = k->next)
        ++count;
    return count;
}

int flo_copyKeys(TTFloParam *dst, const TTFloParam *src)
{
    // Returning before the delete matters when dst and src are the same record, since freeing
    // dst's keys would free src's too.
    if (!dst || dst == src)
        return 0;
    flo_delKeyAll(dst);
    // Adding each key after every equal position keeps src's order, even among keys that share a
    // position.
    for (const TTFloKey *k = src ? src->floKeys : nullptr; k; k = k->next)
        if (!flo_addKeyLast(dst, k->pos, k->value, k->keyType, k->keyFlag))
            return 0;
    return 1;
}

float flo_evalute(const TTFloParam *param, float x)
{
    const TTFloKey *key = param ? param->floKeys : nullptr;
    if (!key)
        return 0.0f;
    // Keys at position 0 (value 1) and 10 (value 3, Linear), x = 4: 1 + 4 / 10 * (3 - 1) = 1.8. If
    // the key at 10 is Step, every x in (0, 10] gives 3.
    if (x <= key->pos)
        return key->value;
    for (const TTFloKey *prev = key, *k = key->next; k; prev = k, k = k->next) {
        if (x <= k->pos) {
            // Two keys at one position would make the blend divide by zero, so the later key's
            // value is taken instead.
            if (k->keyType == FLO_KEY_LINEAR && k->pos != prev->pos)
                return prev->value + (x - prev->pos) / (k->pos - prev->pos) * (k->value - prev->value);
            return k->value;
        }
        // key trails the walk, so once every position is passed it is the last key and x takes its
        // value.
        key = k;
    }
    return key->value;
}

float evalRand(float min, float max)
{
    // Masking to 15 bits keeps r within 0 ... 32767 even where the generator's range is wider. min
    // 2, max -2 spans |max - min| = 4 and gives 2 ... 6.
    const int r = rand() & 0x7FFF;
    return min + static_cast<float>(r) / 32767.0f * fabsf(max - min);
}
