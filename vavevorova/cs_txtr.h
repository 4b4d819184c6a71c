// VavEvorova's textures: the key-texture and tone texture contexts with their gradient inputs,
// making textures, evaluating a key or the tone texture for a spot, the UV texture of
// "Anisotropy 2", and the shared texture editor.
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

// Creates both contexts when they are missing (with the first instance).
void CScreateContexts();
// Destroys both contexts and the shared texture editor (with the last instance).
void CSdestroyContexts();
// A colour texture named "Veltor Texture" in context; null without the service.
HostTextureID CScreateTexture(HostTxtrContextID context);
// The value of gradient input (1-based, as in the input table) at the access, result may be
// null (inputs 16-31 then give 1.0); access null gives 0.
double CSinputValue(int input, const void *layerData, const HostTextureAccess *access,
                    const CelShadeResult *result);
// Fills a texture access from the shading record (positions, normals, transforms, ray, object,
// surface, polygon, weights).
void CSfillAccess(HostTextureAccess *access, const VavEvorovaInstance *inst, const HostShaderAccess *sa);
// Evaluates a key texture over color (in/out).
void CSevalKeyTexture(const VavEvorovaInstance *inst, HostTextureID texture, const HostShaderAccess *sa,
                      const CelShadeResult *result, const double view[3], double color[3]);
// Evaluates the tone texture over color with the view-space position.
void CSevalToneTexture(const VavEvorovaInstance *inst, HostTextureID texture, const HostShaderAccess *sa,
                       const CelShadeResult *result, const double viewPos[3], double color[3]);
// The UV image texture of "Anisotropy 2"; null when the object, its mesh or a service is missing.
HostTextureID CSmakeUVTexture(const VavEvorovaInstance *inst, const char *uvName, HostImageID image);
// Opens the shared texture editor on texture with title (made on first use); 0 on success.
int CSopenTextureEditor(VavEvorovaInstance *inst, HostTextureID texture, const char *title);
// The live instances, so the texture editor's removal can find the one holding a texture.
void CSregisterInstance(VavEvorovaInstance *inst);
void CSunregisterInstance(VavEvorovaInstance *inst);
