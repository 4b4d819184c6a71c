// Stroke FX gradients: the record that maps a per-pixel quantity through keyed values, its key
// list and its evaluation, and the random input's value.
#pragma once
#include "hostapi/types.h"

// Key types: how the value runs into a key from the key before it.
enum {
    FLO_KEY_LINEAR = 0,
    FLO_KEY_STEP = 1
};

// How an FX input combines with the value before it.
enum {
    FLO_MODE_REPLACE = 0,
    FLO_MODE_ADD = 1,
    FLO_MODE_MUL = 2,
    FLO_MODE_COUNT = 3
};

// Number of gradient sources ("Alpha" 0 ... "Camera and Light Angle" 32).
#define FLO_SOURCE_COUNT 33
// Size of the item name buffer (259 characters and the terminator).
#define FLO_ITEMNAME_SIZE 260

struct TTFloKey {
    TTFloKey *next;
    float pos;
    float value;
    int keyType;   // FLO_KEY_*
    int keyFlag;   // stored and saved, not read by the evaluation
};

struct TTFloParam {
    int target;                            // driven pen value, 0 PenSize ... 5 Space
    int floEnabled;                        // gradient on
    int floSource;                         // source number, 0 ... FLO_SOURCE_COUNT - 1
    HostItemID floItem;                    // light of the light sources
    char floItemName[FLO_ITEMNAME_SIZE];   // item name as loaded, until it is turned into floItem
    int floMode;                           // FLO_MODE_*
    float floMin, floMax;                  // input range shown by the gradient editor
    TTFloKey *floKeys;                     // ascending position
};

// A new key inserted before the first key whose position is >= pos (so before an equal one);
// null without memory or record.
TTFloKey *flo_addKey(TTFloParam *param, float pos, float value, int keyType, int keyFlag);
// A new key inserted after every key whose position is <= pos (so after an equal one): keys
// added in their list order keep that order, which is how stored and copied lists are rebuilt.
TTFloKey *flo_addKeyLast(TTFloParam *param, float pos, float value, int keyType, int keyFlag);
// Unlinks and frees key; 1 when it was in the list, else 0.
int flo_delKey(TTFloParam *param, TTFloKey *key);
// The key in front of key; null when key is the first or not in the list.
TTFloKey *flo_getBeforeKey(const TTFloParam *param, const TTFloKey *key);
// Frees every key.
void flo_delKeyAll(TTFloParam *param);
int flo_getKeyNum(const TTFloParam *param);
// Copies src's keys into dst (whose own keys are freed first), so the two share none. 0 when
// memory ran out (dst then holds the keys copied so far).
int flo_copyKeys(TTFloParam *dst, const TTFloParam *src);

// The gradient's value at x: 0 without keys, the first key's value up to its position, the
// last key's value beyond the last position, and between keys a linear blend into a "Linear"
// key or the key's own value for a "Step" key.
float flo_evalute(const TTFloParam *param, float x);

// min + r / 32767 * |max - min| with r from the standard generator (0 ... 32767), so the
// sequence repeats for each seed the band loop sets.
float evalRand(float min, float max);
