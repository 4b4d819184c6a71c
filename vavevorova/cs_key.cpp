// Cel and specular keys: the two doubly linked zone lists, their defaults, the key-position
// lookup, the specular zone value, the gap widths and the alignment of key bounds.
#include "vavevorova/cs_key.h"

#include <stdlib.h>
#include <string.h>

namespace {

// The list operations are the same for both key kinds; only the record differs.
template <typename Key>
void neighbours(Key *head, double x, Key **lower, Key **upper)
{
    *lower = nullptr;
    *upper = nullptr;
    // Both results come from one full pass: lower is overwritten by every key whose end is at or
    // below x, so it ends as the last such key, while upper keeps only the first key that starts
    // above x. With keys [0, 0.4] and [0.45, 0.95], x = 0.42 gives lower = the first key and upper
    // = the second.
    for (Key *key = head; key; key = key->next) {
        if (key->end <= x)
            *lower = key;
        if (key->start > x && !*upper)
            *upper = key;
    }
}

// Zones are half-open, [start, end), so a zero-width key never contains x and a new key may be
// added at exactly its position.
template <typename Key>
bool insideZone(Key *head, double x)
{
    for (Key *key = head; key; key = key->next)
        if (key->start <= x && x < key->end)
            return true;
    return false;
}

// A key placed as the new head of an empty list keeps the null prev and next that calloc gave it.
template <typename Key>
void link(Key **head, Key *key, Key *lower, Key *upper)
{
    if (!*head) {
        *head = key;
        return;
    }
    if (lower) {
        // After the last key that ends at or below x.
        key->prev = lower;
        key->next = lower->next;
        if (lower->next)
            lower->next->prev = key;
        lower->next = key;
        return;
    }
    if (upper) {
        // Before the first key that starts above x: with no lower key that is the head.
        key->next = upper;
        key->prev = upper->prev;
        if (upper->prev)
            upper->prev->next = key;
        else
            *head = key;
        upper->prev = key;
        return;
    }
    // No neighbour on either side (x lies in no gap the list knows): keep order at the tail.
    Key *tail = *head;
    while (tail->next)
        tail = tail->next;
    tail->next = key;
    key->prev = tail;
}

// Returns null when the head pointer is null, when x lies inside a zone, or when allocation fails.
// The new key starts with zero width at x and value x; defaults then fills the colour and texture
// fields.
template <typename Key>
Key *addKey(Key **head, double x, void (*defaults)(Key *))
{
    if (!head || insideZone(*head, x))
        return nullptr;
    Key *lower, *upper;
    neighbours(*head, x, &lower, &upper);
    Key *key = static_cast<Key *>(calloc(1, sizeof(Key)));
    if (!key)
        return nullptr;
    key->start = x;
    key->end = x;
    key->value = x;
    defaults(key);
    link(head, key, lower, upper);
    return key;
}

// For n = -1 the walk goes to the tail. Any other negative n gives null, and an n past the end
// runs off the list and also gives null.
template <typename Key>
Key *getKey(Key *head, int n)
{
    if (!head)
        return nullptr;
    if (n == -1) {
        while (head->next)
            head = head->next;
        return head;
    }
    if (n < 0)
        return nullptr;
    for (; head && n > 0; --n)
        head = head->next;
    return head;
}

template <typename Key>
int countKeys(const Key *head)
{
    int count = 0;
    for (; head; head = head->next)
        ++count;
    return count;
}

// When the key has no prev it is the head, so the head moves on to its next key. Clearing the
// key's own links leaves it detached from the list.
template <typename Key>
void unlink(Key **head, Key *key)
{
    if (key->prev)
        key->prev->next = key->next;
    else
        *head = key->next;
    if (key->next)
        key->next->prev = key->prev;
    key->prev = key->next = nullptr;
}

// Walks the list for the zone of intensity I: inside a zone, at or past the last key, at or
// before the first key, or in the transition between two keys.
template <typename Key>
void findKeys(Key *head, double I, Key **lower, Key **upper)
{
    *lower = nullptr;
    *upper = nullptr;
    // The order of the tests decides the result. Inside a zone wins first, then past the last key,
    // then at or before the first key, then the gap between two keys. With the default specular
    // keys [0, 0.9], [0.95, 0.95] and [1, 1], I = 0.92 reaches the gap test on the first key and
    // gives lower = that key and upper = the second key.
    for (Key *key = head; key; key = key->next) {
        if (key->start <= I && I < key->end) {
            *lower = key;
            return;
        }
        if (!key->next && I >= key->end) {
            *lower = key;
            return;
        }
        if (!key->prev && I <= key->start) {
            *lower = key;
            return;
        }
        if (key->next && key->end <= I && I < key->next->start) {
            *lower = key;
            *upper = key->next;
            return;
        }
    }
}

// The forward pass raises each end to its start and pushes the next start up to this end. The
// backward pass then lowers starts and previous ends. With [0.2, 0.5] followed by [0.4, 0.6], the
// second start becomes 0.5.
template <typename Key>
void alignKeys(Key *head)
{
    if (!head)
        return;
    Key *last = head;
    for (Key *key = head; key; key = key->next) {
        if (key->end < key->start)
            key->end = key->start;
        if (key->next && key->next->start < key->end)
            key->next->start = key->end;
        last = key;
    }
    for (Key *key = last; key; key = key->prev) {
        if (key->start > key->end)
            key->start = key->end;
        if (key->prev && key->prev->end > key->start)
            key->prev->end = key->start;
    }
}

void celDefaults(CelKey *key)
{
    key->colorMode = 0;
    key->color[0] = key->color[1] = key->color[2] = 1.0;
    key->colorOpacity = 1.0;
    key->texMode = 0;
    key->texOpacity = 1.0;
    key->texture = nullptr;
    key->gapMapName[0] = '\0';
    key->gapWidth = 0.0;
}

void specDefaults(SpecKey *key)
{
    key->color[0] = key->color[1] = key->color[2] = 1.0;
}

struct DefaultKey {
    double start, end, value;
};

// Each entry is start, end, value in list order. The first two cel entries both begin at 0, so
// these lists are built by appending rather than by addKey.
const DefaultKey DEFAULT_CEL[] = {{0.0, 0.0, 0.4}, {0.0, 0.4, 0.4}, {0.45, 0.95, 0.7}, {1.0, 1.0, 1.0}};
const DefaultKey DEFAULT_SPEC[] = {{0.0, 0.9, 0.0}, {0.95, 0.95, 0.5}, {1.0, 1.0, 1.0}};

// Appends keys at the tail as given (the defaults overlap at 0, which add would refuse).
template <typename Key>
int appendDefaults(Key **head, const DefaultKey *keys, int count, void (*defaults)(Key *))
{
    // Refuses a list that already holds keys. If allocation fails, the keys appended so far stay
    // linked.
    if (!head || *head)
        return -1;
    Key *tail = nullptr;
    for (int i = 0; i < count; ++i) {
        Key *key = static_cast<Key *>(calloc(1, sizeof(Key)));
        if (!key)
            return -1;
        defaults(key);
        key->start = keys[i].start;
        key->end = keys[i].end;
        key->value = keys[i].value;
        key->prev = tail;
        if (tail)
            tail->next = key;
        else
            *head = key;
        tail = key;
    }
    return 0;
}

// Appends a copy of each key of from to the empty list *to, links rewritten.
template <typename Key>
int copyList(Key **to, const Key *from)
{
    // The struct copy takes every field, including pointers such as texture. Only the links are
    // rewritten here. On allocation failure the keys copied so far stay in *to.
    Key *tail = nullptr;
    for (; from; from = from->next) {
        Key *copy = static_cast<Key *>(malloc(sizeof(Key)));
        if (!copy)
            return -1;
        *copy = *from;
        copy->prev = tail;
        copy->next = nullptr;
        if (tail)
            tail->next = copy;
        else
            *to = copy;
        tail = copy;
    }
    return 0;
}

// The pointer is cleared even when no destroy function is given, so a key never keeps a texture
// after this call.
void destroyTexture(CelKey *key, CSTextureFuncsPtr textures)
{
    if (key->texture && textures && textures->destroy)
        textures->destroy(key->texture);
    key->texture = nullptr;
}

} // namespace

// ---- cel keys --------------------------------------------------------------------------------

CelKey *CSaddCelKey(CelKey **head, double x) { return addKey(head, x, celDefaults); }
CelKey *CSgetCelKey(CelKey *head, int n) { return getKey(head, n); }
int CScountCelKeys(const CelKey *head) { return countKeys(head); }

int CScountCelTextures(const CelKey *head)
{
    int count = 0;
    for (; head; head = head->next)
        if (head->texture)
            ++count;
    return count;
}

void CSdeleteCelKey(CelKey **head, CelKey *key, CSTextureFuncsPtr textures)
{
    if (!head || !key)
        return;
    // The key is unlinked first, so the list stays consistent before the key's texture and memory
    // are released.
    unlink(head, key);
    destroyTexture(key, textures);
    free(key);
}

// For a bad n, getKey returns null, and CSdeleteCelKey then leaves the list unchanged.
void CSdeleteCelKeyN(CelKey **head, int n, CSTextureFuncsPtr textures)
{
    if (head)
        CSdeleteCelKey(head, getKey(*head, n), textures);
}

void CSdeleteAllCelKeys(CelKey **head, CSTextureFuncsPtr textures)
{
    // Each pass deletes the current head, so the loop ends once the list is empty.
    while (head && *head)
        CSdeleteCelKey(head, *head, textures);
}

int CSdefaultCelKeys(CelKey **head) { return appendDefaults(head, DEFAULT_CEL, 4, celDefaults); }

void CSfindCelKeys(CelKey *head, double I, CelKey **lower, CelKey **upper)
{
    findKeys(head, I, lower, upper);
}

// For a key ending at 0.4 whose next key starts at 0.45, the gap width is 0.025. The last key gets
// 0, and overlapping keys would give a negative width.
void CSsetGapWidths(CelKey *head)
{
    for (CelKey *key = head; key; key = key->next)
        key->gapWidth = key->next ? (key->next->start - key->end) * 0.5 : 0.0;
}

void CSalignCelKeys(CelKey *head) { alignKeys(head); }

int CScopyCelKeyList(CelKey **to, const CelKey *from, CSTextureFuncsPtr textures)
{
    if (!to)
        return -1;
    CSdeleteAllCelKeys(to, textures);
    const int result = copyList(to, from);
    // Copies share the source's texture pointers. Clearing them keeps a later deletion of the copy
    // from destroying the source's textures.
    for (CelKey *key = *to; key; key = key->next)
        key->texture = nullptr;
    return result;
}

// ---- specular keys ---------------------------------------------------------------------------

SpecKey *CSaddSpecKey(SpecKey **head, double x) { return addKey(head, x, specDefaults); }
SpecKey *CSgetSpecKey(SpecKey *head, int n) { return getKey(head, n); }
int CScountSpecKeys(const SpecKey *head) { return countKeys(head); }

void CSdeleteSpecKey(SpecKey **head, SpecKey *key)
{
    if (!head || !key)
        return;
    unlink(head, key);
    free(key);
}

void CSdeleteSpecKeyN(SpecKey **head, int n)
{
    if (head)
        CSdeleteSpecKey(head, getKey(*head, n));
}

void CSdeleteAllSpecKeys(SpecKey **head)
{
    while (head && *head)
        CSdeleteSpecKey(head, *head);
}

int CSdefaultSpecKeys(SpecKey **head) { return appendDefaults(head, DEFAULT_SPEC, 3, specDefaults); }

void CSfindSpecKeys(SpecKey *head, double s, SpecKey **lower, SpecKey **upper)
{
    findKeys(head, s, lower, upper);
}

namespace {

// Each channel is the product of light colour, key colour and key value, clamped below at zero.
void specZone(const SpecKey *key, const double C[3], double out[3])
{
    for (int c = 0; c < 3; ++c) {
        const double v = C[c] * key->color[c] * key->value;
        out[c] = v > 0.0 ? v : 0.0;
    }
}

} // namespace

// Before the first key or past the last one, upper is null, so the result is that end key's zone
// colour alone.
void CSspecKeyValue(SpecKey *head, double s, const double C[3], double out[3])
{
    out[0] = out[1] = out[2] = 0.0;
    SpecKey *lower, *upper;
    findKeys(head, s, &lower, &upper);
    if (!lower)
        return;
    specZone(lower, C, out);
    if (!upper)
        return;
    // w is 1 at the lower key's end and falls to 0 at the upper key's start. With lower end 0.9,
    // upper start 0.95 and s = 0.92, w = 1 - 0.02 / 0.05 = 0.6. The result is then 0.6 times the
    // lower zone plus 0.4 times the upper zone.
    const double w = 1.0 - (s - lower->end) / (upper->start - lower->end);
    // Past the lower zone's side of the transition the upper key has no weight.
    const double upperWeight = w > 1.0 ? 0.0 : 1.0 - w;
    double high[3];
    specZone(upper, C, high);
    for (int c = 0; c < 3; ++c)
        out[c] = w * out[c] + upperWeight * high[c];
}

void CSalignSpecKeys(SpecKey *head) { alignKeys(head); }

// Specular keys carry no texture, so the copy needs no clearing or destroy functions.
int CScopySpecKeyList(SpecKey **to, const SpecKey *from)
{
    if (!to)
        return -1;
    CSdeleteAllSpecKeys(to);
    return copyList(to, from);
}
