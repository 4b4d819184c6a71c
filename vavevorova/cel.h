// The VavEvorova and VavEvorovaClassic shader servers: one instance record and one code path.
// The classic server differs only in its panel, its name and that it keeps no key textures.
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"
#include "shaders/pierce.h"
#include "vavevorova/cs_key.h"

#define CS_LIGHTRULE_NAME 45    // bytes of a rule's name, terminator included
#define CS_LIGHTRULE_READ 40    // characters of a rule's name read back from a file
#define CS_MAPNAME 256          // bytes of a vertex-map name

// One light-filter rule. Rule 0 stands for the ambient light: only its active byte counts.
struct LightRule {
    uint8_t active;             // 1: the rule is tried
    uint8_t matchKind;          // 0 "Prefix", 1 "Suffix"
    uint8_t action;             // 0 "Include", 1 "Exclude"
    char name[CS_LIGHTRULE_NAME];
};

// A light of the scene and whether this instance lets it light its surface. Entry 0 is the
// ambient light (item 0).
struct CSLightEntry {
    HostItemID light;
    uint8_t enabled;
    uint8_t excludesSome;   // the light leaves some object unlit (refreshed each frame)
    unsigned int flags;     // the light's HOST_LFL_* (refreshed each frame)
};

struct VavEvorovaInstance {
    char desc[128];                 // "%s : ID %d", or "%s : ID --" with tagging off
    int32_t classic;                // 1 for VavEvorovaClassic
    const HostImageList *imageList;
    const HostSurfaceFuncs *surfaceFuncs;
    const HostEnvelopeFuncs *envelopeFuncs;
    const HostVParmFuncs *vparmFuncs;
    const HostTextureFuncs *textureFuncs;
    void *renderPool;               // the render-time memory service, looked up at init
    const HostLightInfo *lightInfo;
    const HostSceneInfo *sceneInfo;
    const HostItemInfo *itemInfo;
    const HostObjectInfo *objectInfo;
    int32_t lightFilterMode;        // 0 all lights; 1 by the rules
    int32_t lightRuleCount;         // rules, the ambient rule included
    LightRule *lightRules;
    int32_t lightCount;             // entries of lights
    CSLightEntry *lights;
    CelKey *celKeys;                // head of the diffuse zones
    CelKey *celCurrent;             // the key the panels edit
    SpecKey *specKeys;              // head of the specular zones
    SpecKey *specCurrent;
    int32_t specModel;              // 0 "LightWave", 1 "CelSpecular", 2 "Anisotropy 1", 3 "Anisotropy 2"
    int32_t anisoAxis;              // 0 X, 1 Y, 2 Z
    char anisoMapName[CS_MAPNAME];  // RGB vertex map giving the tangent; empty: anisoAxis
    double anisoU;                  // highlight width along the tangent
    double anisoV;                  // highlight width across it
    double anisoAngle;              // tangent rotation about the normal, radians
    char specUVName[CS_MAPNAME];    // UV map of the specular texture
    HostImageID specImage;          // "SpecTex"
    double lwSpecSize;              // divisor of the "LightWave" term
    double specColor[3];            // colour of the "LightWave" term
    double ctrlScale;               // shader-control scale
    uint8_t lightColorMode;         // 0 "Disable", 1 "BeforeFilter", 2 "AfterFilter"
    int32_t ctrlSource;             // 0 "None" .. 8 "Geometry"
    int32_t ctrlInvert;
    int32_t radiosityMode;          // 0 "Disable", 1 "CelShade", 2 "StanardShading", 3 "Add", 4 "Multiply"
    double radiosityScale;
    int32_t causticsMode;           // as radiosityMode
    double causticsScale;
    int32_t brushOn;
    int32_t brushMode;              // 0 "Replace", 1 "SurfaceColor", 2 "Diffuse"
    int32_t brushCalc;              // 0 "Normal", 1 "Add", 2 "Multiply"
    int32_t brushTransparency;      // 1: the brush map drives transparency too
    double brushOpacity;
    double brushParam;              // sphere-map scale of the brush lookup
    HostImageID brushImage;
    int32_t toneOn;
    HostTextureID toneTexture;
    HostSurfaceID surface;          // the owning surface
    int32_t taggingOn;              // 1: register under groupID and hand spots to the buffer writer
    int32_t groupID;                // 0-31
    int32_t normalType;             // 0 "Smooth", 1 "Flat", 2 "Smooth+Bump"
    HostEnvGroupID envGroup;
    HostVParmID bufValueParam;      // "VavEvorovaBuffer"
    SurfacePiercingParams piercing;
    double panelBaseColor[3];       // the surface's "BaseColor", "Specularity" and "Glossiness"
    double panelSpecularity;        //   for the panel's preview and the preset thumbnail
    double panelGlossiness;
    HostTextureID uvTexture;        // built at render start from specImage and specUVName
    int32_t sasMode;                // the surface's SAS receive mode, refreshed each newTime
    int32_t mode;                   // render mode given to init: 0 preview
    uint32_t loadTarget;            // the preset load-target mask last confirmed (bit 0 "GroupID" ..)
    void *shelfClient;              // the preset shelf client, made on first use
    // What a frame's spots read that does not change during the frame, refreshed by new-time so
    // render threads ask the host nothing for it.
    double frameAmbient[3];         // ambient colour without intensity
    double frameAmbientLevel;       // ambient intensity
    int32_t bufValueTextured;       // 1 when bufValueParam has a texture: evaluated per spot
    uint8_t bufValueFrame;          // else its byte for the whole frame
};

// 1 when the host gives item functions; else the shader keeps out of the scene database.
extern int CSBootMode;
// VavEvorova instances alive.
extern int instCnt;

int CSHandler(int version, HostGlobalFunc global, void *local, void *serverData);
int CSInterface(int version, HostGlobalFunc global, void *local, void *serverData);
int CSCHandler(int version, HostGlobalFunc global, void *local, void *serverData);
int CSCInterface(int version, HostGlobalFunc global, void *local, void *serverData);

// Server name of the instance: "Veltor::VavEvorova" or "Veltor::VavEvorovaClassic".
const char *CSserverName(const VavEvorovaInstance *inst);
// Rebuilds desc from the server name, taggingOn and groupID.
void CSbuildDescription(VavEvorovaInstance *inst);
// In CSBootMode 1: takes the surface out of the registry and, with tagging on, puts it back
// under groupID.
void CSreregister(VavEvorovaInstance *inst);
// Every setting at its default (the services are looked up again); keys, rules, lights, tone
// texture and parameter are made anew, so the record must hold none of them yet.
void CSresetDefaults(VavEvorovaInstance *inst);
// Frees rules, lights, keys (with their textures), the tone and UV textures, the parameter and
// its envelope group; the record itself stays.
void CSfreeContents(VavEvorovaInstance *inst);
// Rebuilds the light list from the scene's lights and the light-filter rules.
void CSbuildLightList(VavEvorovaInstance *inst);
// Reads what stays fixed during a frame at time: the ambient light, the lights' flags and
// exclusions, and the buffer value when it has no texture.
void CSrefreshFrame(VavEvorovaInstance *inst, HostTime time);
// Appends a light rule (active) and returns its index, or -1 when memory runs out. The name is
// cut to fit.
int CSaddLightRule(VavEvorovaInstance *inst, int matchKind, int action, const char *name);
// A new instance of the server (classic 0 or 1) on surface, as create makes it; null on failure.
VavEvorovaInstance *CScreateInstance(void *surface, int classic);
// Frees an instance made by CScreateInstance or create.
void CSdestroyInstance(VavEvorovaInstance *inst);
// Copies every setting of from into to (to keeps its surface and classic flag).
void CScopyInstance(VavEvorovaInstance *to, const VavEvorovaInstance *from);
// Tells the host that the instance changed ("Instance Update", "ShaderHandler").
void CSinstanceChanged(VavEvorovaInstance *inst);
