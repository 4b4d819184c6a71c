// Cel and specular keys: ordered zones over a lighting intensity from 0 to 1, their list
// operations, the position lookup, the specular key value, the gap width and the alignment.
#pragma once
#include <stdint.h>

#include "hostapi/texture.h"

struct CelKey {
    CelKey *prev, *next;   // ascending position
    double start;          // start of the zone
    double end;            // end of the zone
    double value;          // brightness of the zone: the key value
    int32_t colorMode;     // colour-filter mode of the key colour, 0 "SurfaceColor" .. 10 "Value"
    double color[3];       // key colour
    double colorOpacity;   // opacity of the key colour (times the shader-control value)
    int32_t texMode;       // colour-filter mode of the key texture
    double texOpacity;     // opacity of the key texture
    HostTextureID texture; // key texture, or null
    char gapMapName[256];  // weight map that widens the zone; empty: none
    double gapWidth;       // half the transition to the next key, set at render start
};

struct SpecKey {
    SpecKey *prev, *next;
    double start;
    double end;
    double value;
    double color[3];
};

// Destroys textures of deleted cel keys; null when the host gives no texture functions (the
// texture pointer is then only cleared).
typedef const HostTextureFuncs *CSTextureFuncsPtr;

// -- cel keys -----------------------------------------------------------------------------------
// Adds a key with the defaults at x; null when x lies inside a zone or memory runs out.
CelKey *CSaddCelKey(CelKey **head, double x);
// The n-th key from the head (0 first; -1 the last); null past the end.
CelKey *CSgetCelKey(CelKey *head, int n);
int CScountCelKeys(const CelKey *head);
int CScountCelTextures(const CelKey *head);
// Unlinks and frees key, destroying its texture through textures (may be null).
void CSdeleteCelKey(CelKey **head, CelKey *key, CSTextureFuncsPtr textures);
void CSdeleteCelKeyN(CelKey **head, int n, CSTextureFuncsPtr textures);
void CSdeleteAllCelKeys(CelKey **head, CSTextureFuncsPtr textures);
// The four default keys of a new instance (the list must be empty); 0 on success, -1.
int CSdefaultCelKeys(CelKey **head);
// The key position of intensity I: *lower and *upper (upper null inside a zone; both null on an
// empty list).
void CSfindCelKeys(CelKey *head, double I, CelKey **lower, CelKey **upper);
// Sets each key's gapWidth to half the distance from its end to the next key's start.
void CSsetGapWidths(CelKey *head);
// Raises ends and starts that lie below their predecessors, then lowers those above.
void CSalignCelKeys(CelKey *head);

// Replaces the list *to by copies of the keys of from (a copy's texture is null: the caller
// duplicates textures); the old keys' textures are destroyed through textures. 0 on success, -1
// when memory ran out (the keys copied so far stay).
int CScopyCelKeyList(CelKey **to, const CelKey *from, CSTextureFuncsPtr textures);

// -- specular keys ------------------------------------------------------------------------------
SpecKey *CSaddSpecKey(SpecKey **head, double x);
SpecKey *CSgetSpecKey(SpecKey *head, int n);
int CScountSpecKeys(const SpecKey *head);
void CSdeleteSpecKey(SpecKey **head, SpecKey *key);
void CSdeleteSpecKeyN(SpecKey **head, int n);
void CSdeleteAllSpecKeys(SpecKey **head);
int CSdefaultSpecKeys(SpecKey **head);
void CSfindSpecKeys(SpecKey *head, double s, SpecKey **lower, SpecKey **upper);
// The specular zone colour of intensity s under light colour C (zero colour on an empty list).
void CSspecKeyValue(SpecKey *head, double s, const double C[3], double out[3]);
void CSalignSpecKeys(SpecKey *head);
int CScopySpecKeyList(SpecKey **to, const SpecKey *from);
