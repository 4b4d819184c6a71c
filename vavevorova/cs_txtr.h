// VavEvorova's textures: the key-texture and tone texture contexts with their gradient inputs,
// making textures, evaluating a key or the tone texture for a spot, the UV texture of
// "Anisotropy 2", the shared texture editor and the registry of live instances it needs to find
// a texture's owner.
#pragma once
#include "hostapi/shading.h"
#include "hostapi/texture.h"

struct VavEvorovaInstance;
struct CelShadeResult;

#define CS_KEY_INPUTS 15    // inputs of the key-texture context
#define CS_TONE_INPUTS 31   // inputs of the tone context (and of bufValueParam)

extern HostTxtrContextID tx_contextFilt;  // key textures
extern HostTxtrContextID tx_contextTone;  // tone texture and the buffer value parameter
extern const int ctxtNum[2];              // 15, 31

// One gradient input as the contexts offer it.
struct CSInputDesc {
    const char *name;
    double rangeStart, rangeEnd;
    int type;       // the input type code handed to the host
    int flags;
    int itemKind;   // -1 none, 0 object, 1 light, 2 camera, 4 vertex map
};
// The 31 gradient inputs in order ("Bump" .. "Raw B"); the key-texture context offers the first 15.
extern const CSInputDesc CStxtDesc[CS_TONE_INPUTS];

// Creates both contexts when they are missing (with the first instance).
void CScreateContexts();
// Destroys both contexts and the shared texture editor (with the last instance).
void CSdestroyContexts();
// A colour texture named "Veltor Texture" in context; null without the service.
HostTextureID CScreateTexture(HostTxtrContextID context);

// What a gradient layer keeps from its input init: the chosen item's vector and whether an item
// was chosen, or the chosen weight map's name.
struct CSInputData {
    int input;          // 1-based
    int hasItem;
    double vector[4];   // light: position (w 0) or direction (w 1); other items: position / pivot
    char mapName[256];  // "Weight Map"
};
// Fills data for input (1-based) as a gradient layer's input init does: item is the chosen
// item (for "Weight Map" a const char * vertex map name) or null.
void CSinitInput(CSInputData *data, int input, HostItemID item, HostTime time);
// The value of gradient input (1-based, as in the input table) at the access; layerData is what
// CSinitInput filled (null: no item chosen). result may be null (inputs 16-31 then give 1.0);
// access null gives 0.
double CSinputValue(int input, const void *layerData, const HostTextureAccess *access,
                    const CelShadeResult *result);
// Fills a texture access from the shading record (positions, normals, ray, object, the
// instance's surface, polygon, weights); the transforms are identities and the scale 1 (the
// shading record carries none), userData is null and txVal 0. sa may be null.
void CSfillAccess(HostTextureAccess *access, const VavEvorovaInstance *inst, const HostShaderAccess *sa);
// Evaluates a key texture over color (in/out).
void CSevalKeyTexture(const VavEvorovaInstance *inst, HostTextureID texture, const HostShaderAccess *sa,
                      const CelShadeResult *result, const double view[3], double color[3]);
// Evaluates the tone texture over color with the view-space position.
void CSevalToneTexture(const VavEvorovaInstance *inst, HostTextureID texture, const HostShaderAccess *sa,
                       const CelShadeResult *result, const double viewPos[3], double color[3]);
// The UV image texture of "Anisotropy 2"; null when the object, its mesh or a service is missing.
HostTextureID CSmakeUVTexture(const VavEvorovaInstance *inst, const char *uvName, HostImageID image);

// Live instances, so that a texture the user removes in the editor can be cleared from the
// instance that held it. create registers, destroy unregisters (both idempotent).
void CSregisterInstance(VavEvorovaInstance *inst);
void CSunregisterInstance(VavEvorovaInstance *inst);
// Opens the shared texture editor on texture with title (made on first use); 0 on success.
int CSopenTextureEditor(VavEvorovaInstance *inst, HostTextureID texture, const char *title);
// What the editor's removal does: destroys texture and clears it from the live instance that
// held it (tone texture, a cel key, or the buffer value parameter), which is marked changed.
void CStextureRemoved(HostTextureID texture);
