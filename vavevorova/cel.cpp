// The VavEvorova shader servers' instance life cycle: create with its defaults, destroy, copy,
// load and save, the light list and its filter rules, render start and end, new-time, the
// per-spot evaluation with the hand-off to the buffer writer, and the handler and interface
// activations of the main and the classic server.
#include "vavevorova/cel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "capture/buf_info.h"
#include "module/common.h"
#include "module/database.h"
#include "module/global.h"
#include "shaders/tagging.h"
#include "vavevorova/celshade.h"
#include "vavevorova/cs_io.h"
#include "vavevorova/cs_prset.h"
#include "vavevorova/cs_txtr.h"

// Both handler activations hand this variable's address to TagActivate, so the main and the
// classic server share one value. Every scene-database call, light enumeration, render-service
// lookup and tagging hook in this file checks it for 1.
int CSBootMode = 0;
// Counts live instances of both servers together. Create adds one after CSresetDefaults has named
// the envelope group, so the first instance's group is "Veltor::VavEvorova0". When destroy brings
// it back to zero, the shared contexts are freed.
int instCnt = 0;

namespace {

// Name lists for getService, each ended by null; the texture entry carries two names.
const GlobalServiceEntry TEXTUREFUNCS_TBL = {{HOST_TEXTUREFUNCS_NAME, HOST_TEXTUREFUNCS_NAME_1, nullptr}};
const GlobalServiceEntry ENVELOPEFUNCS_TBL = {{HOST_ENVELOPEFUNCS_NAME, nullptr, nullptr}};
const GlobalServiceEntry VPARMFUNCS_TBL = {{HOST_VPARMFUNCS_NAME, nullptr, nullptr}};
const GlobalServiceEntry INSTUPDATE_TBL = {{HOST_INSTUPDATE_NAME, nullptr, nullptr}};

const char *const MAIN_NAME = "Veltor::VavEvorova";
const char *const CLASSIC_NAME = "Veltor::VavEvorovaClassic";
const char *const BUFFER_PARAM_NAME = "VavEvorovaBuffer";

// Looks up the services an instance needs from creation on. Any of them may come back null, and
// later code tests the envelope, parameter and texture functions before each call.
void lookUpCreateServices(VavEvorovaInstance *inst)
{
    inst->imageList = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
    inst->surfaceFuncs = getService<HostSurfaceFuncs>(&LWSURFACEFUNCS_GLOBAL_TBL);
    inst->envelopeFuncs = getService<HostEnvelopeFuncs>(&ENVELOPEFUNCS_TBL);
    inst->vparmFuncs = getService<HostVParmFuncs>(&VPARMFUNCS_TBL);
    inst->textureFuncs = getService<HostTextureFuncs>(&TEXTUREFUNCS_TBL);
}

// Called only from CSInit, and only in CSBootMode 1, so these pointers are refreshed at each
// render start and not at creation.
void lookUpRenderServices(VavEvorovaInstance *inst)
{
    inst->renderPool = getGlobalFunc(&LWGLOBALPOOL_RENDER_GLOBAL_TBL);
    inst->lightInfo = getService<HostLightInfo>(&LWLIGHTINFO_GLOBAL_TBL);
    inst->sceneInfo = getService<HostSceneInfo>(&LWSCENEINFO_GLOBAL_TBL);
    inst->itemInfo = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    inst->objectInfo = getService<HostObjectInfo>(&LWOBJECTINFO_GLOBAL_TBL);
}

// Clears the handle even when there is no destroy function, so a second call or a later copy sees
// null and does not touch the old texture again.
void destroyTexture(const VavEvorovaInstance *inst, HostTextureID *texture)
{
    if (*texture && inst->textureFuncs && inst->textureFuncs->destroy)
        inst->textureFuncs->destroy(*texture);
    *texture = nullptr;
}

// Returns null when there is nothing to copy or the host gives no copy function. The context says
// which texture context the copy belongs to: the filter context for key textures, the tone context
// for the tone texture.
HostTextureID copyTexture(const VavEvorovaInstance *inst, HostTextureID texture, HostTxtrContextID context)
{
    if (!texture || !inst->textureFuncs || !inst->textureFuncs->copy)
        return nullptr;
    return inst->textureFuncs->copy(texture, context);
}

// The rule matches when its name is not longer than the light's and equals its beginning
// ("Prefix") or its end ("Suffix").
bool ruleMatches(const LightRule &rule, const char *lightName)
{
    if (!lightName)
        return false;
    // strnlen is bounded by the array, so a name that fills all 45 bytes without a terminator is
    // read no further than the array.
    const size_t ruleLength = strnlen(rule.name, sizeof(rule.name));
    const size_t nameLength = strlen(lightName);
    if (ruleLength > nameLength)
        return false;
    // Any matchKind other than 1 is treated as a prefix. For example, the suffix rule "Fill"
    // against "RimFill" gives nameLength 7 and ruleLength 4, so the comparison starts at "Fill"
    // and matches.
    const char *part = rule.matchKind == 1 ? lightName + (nameLength - ruleLength) : lightName;
    return strncmp(part, rule.name, ruleLength) == 0;
}

// In mode 1, entry 0 follows rule 0's active byte and every other light starts disabled. Rules 1
// onward are then applied in order, so a later matching rule overrides an earlier one. For
// example, Include prefix "Key" followed by Exclude suffix "2" leaves "Key1" on and "Key2" off.
// Lights that match no rule stay off.
void applyLightRules(VavEvorovaInstance *inst)
{
    if (inst->lightCount <= 0 || !inst->lights)
        return;
    if (inst->lightFilterMode != 1) {
        for (int i = 0; i < inst->lightCount; ++i)
            inst->lights[i].enabled = 1;
        return;
    }
    inst->lights[0].enabled = inst->lightRuleCount > 0 && inst->lightRules ? inst->lightRules[0].active : 0;
    for (int i = 1; i < inst->lightCount; ++i)
        inst->lights[i].enabled = 0;
    const HostItemInfo *items = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    for (int r = 1; r < inst->lightRuleCount && inst->lightRules; ++r) {
        const LightRule &rule = inst->lightRules[r];
        if (!rule.active)
            continue;
        for (int i = 1; i < inst->lightCount; ++i) {
            // Without the item service the name is null, which never matches, so every light
            // except the ambient one stays disabled.
            const char *name = items && items->name ? items->name(inst->lights[i].light) : nullptr;
            if (ruleMatches(rule, name))
                inst->lights[i].enabled = rule.action == 0 ? 1 : 0;
        }
    }
}

// The destination's rules are freed first, so a source without rules leaves it with none. On
// allocation failure it returns -1 with zero rules.
int copyLightRules(VavEvorovaInstance *to, const VavEvorovaInstance *from)
{
    free(to->lightRules);
    to->lightRules = nullptr;
    to->lightRuleCount = 0;
    if (from->lightRuleCount <= 0 || !from->lightRules)
        return 0;
    to->lightRules = static_cast<LightRule *>(calloc((size_t)from->lightRuleCount, sizeof(LightRule)));
    if (!to->lightRules)
        return -1;
    memcpy(to->lightRules, from->lightRules, sizeof(LightRule) * (size_t)from->lightRuleCount);
    to->lightRuleCount = from->lightRuleCount;
    return 0;
}

// The key lists are copied first. Then each copied cel key's texture is set by walking both lists
// in step, a walk that stops at the shorter list. Classic instances get null textures, while the
// others get copies in the filter context. Afterwards the current-key pointers point at the new
// heads.
void copyKeys(VavEvorovaInstance *to, const VavEvorovaInstance *from)
{
    CScopyCelKeyList(&to->celKeys, from->celKeys, to->textureFuncs);
    CScopySpecKeyList(&to->specKeys, from->specKeys);
    const CelKey *source = from->celKeys;
    for (CelKey *key = to->celKeys; key && source; key = key->next, source = source->next)
        key->texture = to->classic ? nullptr : copyTexture(to, source->texture, tx_contextFilt);
    CSalignCelKeys(to->celKeys);
    CSalignSpecKeys(to->specKeys);
    to->celCurrent = to->celKeys;
    to->specCurrent = to->specKeys;
}

// The old UV texture is destroyed every time, and a new one is made only when both the specular
// image and the UV map name are set.
void buildUVTexture(VavEvorovaInstance *inst)
{
    destroyTexture(inst, &inst->uvTexture);
    if (inst->specImage && inst->specUVName[0])
        inst->uvTexture = CSmakeUVTexture(inst, inst->specUVName, inst->specImage);
}

// Images the host no longer lists are forgotten, so render start never builds a texture from a
// stale image ID.
void dropMissingImages(VavEvorovaInstance *inst)
{
    if (inst->specImage && !vl_imageListed(inst->imageList, inst->specImage))
        inst->specImage = nullptr;
    if (inst->brushImage && !vl_imageListed(inst->imageList, inst->brushImage))
        inst->brushImage = nullptr;
}

// The host's newTime takes time before frame, the reverse of this helper's order.
void textureNewTime(const VavEvorovaInstance *inst, HostTextureID texture, HostFrame frame, HostTime time)
{
    if (texture && inst->textureFuncs && inst->textureFuncs->newTime)
        inst->textureFuncs->newTime(texture, time, frame);
}

// True only with the scene database and a non-preview mode. It gates render start and end of
// tagging, the frame start, and the hand-off of spots.
bool rendering(const VavEvorovaInstance *inst)
{
    return CSBootMode == 1 && inst->mode != 0;
}

// ---- handler callbacks ----------------------------------------------------------------------

HostInstance CSCreate(void *, void *context, HostError *error)
{
    // The host's context is kept as the owning surface; 0 makes the main server's record, and
    // CSCCreate passes 1 for the classic one.
    VavEvorovaInstance *inst = CScreateInstance(context, 0);
    if (!inst && error)
        *error = "Data Instance Error!";
    return inst;
}

HostInstance CSCCreate(void *, void *context, HostError *error)
{
    VavEvorovaInstance *inst = CScreateInstance(context, 1);
    if (!inst && error)
        *error = "Data Instance Error!";
    return inst;
}

void CSDestroy(HostInstance instance)
{
    CSdestroyInstance(static_cast<VavEvorovaInstance *>(instance));
}

HostError CSCopy(HostInstance to, HostInstance from)
{
    VavEvorovaInstance *dst = static_cast<VavEvorovaInstance *>(to);
    const VavEvorovaInstance *src = static_cast<const VavEvorovaInstance *>(from);
    // A copy onto itself is skipped. Registration is redone because the copied taggingOn and
    // groupID may differ from the ones the destination was registered under.
    if (dst && src && dst != src) {
        CScopyInstance(dst, src);
        CSreregister(dst);
    }
    return nullptr;
}

HostError CSLoad(HostInstance instance, const HostLoadState *state)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(instance);
    if (!inst || !state)
        return nullptr;
    CSload(inst, state);
    // A loaded group outside 0-31 is clamped before the description and registration use it.
    if (inst->groupID < 0 || inst->groupID > 31)
        inst->groupID = TagClampGroup(inst->groupID);
    // The light list is rebuilt so that the loaded filter rules take effect, and the description
    // and registration follow the loaded group and tagging state.
    CSbuildLightList(inst);
    CSbuildDescription(inst);
    CSreregister(inst);
    return nullptr;
}

HostError CSSave(HostInstance instance, const HostSaveState *state)
{
    const VavEvorovaInstance *inst = static_cast<const VavEvorovaInstance *>(instance);
    if (inst && state)
        CSsave(inst, state);
    return nullptr;
}

const char *CSDescribe(HostInstance instance)
{
    return instance ? static_cast<VavEvorovaInstance *>(instance)->desc : "";
}

HostError CSInit(HostInstance instance, int mode)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(instance);
    if (!inst)
        return nullptr;
    // mode is stored first because rendering() reads it. Missing images are dropped before the UV
    // texture is built from specImage.
    inst->mode = mode;
    dropMissingImages(inst);
    destroyTexture(inst, &inst->uvTexture);
    // Render services and the light list are refreshed before tagging starts, so the first frame
    // sees the current scene's lights.
    if (CSBootMode == 1) {
        lookUpRenderServices(inst);
        CSbuildLightList(inst);
    }
    if (rendering(inst)) {
        TagRenderStart();
        setSASmode(inst->surface, SAS_CELSHADER);
    }
    buildUVTexture(inst);
    CSsetGapWidths(inst->celKeys);
    return nullptr;
}

void CSCleanup(HostInstance instance)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(instance);
    // In preview mode nothing is done, and the UV texture lives on until the next init or until
    // the contents are freed.
    if (!inst || !rendering(inst))
        return;
    TagRenderEnd();
    destroyTexture(inst, &inst->uvTexture);
}

HostError CSNewTime(HostInstance instance, HostFrame frame, HostTime time)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(instance);
    if (!inst)
        return nullptr;
    // Every texture the spots sample gets the new time: the UV texture, the tone texture only
    // while tone is on, each cel key's texture, and the buffer parameter's texture.
    textureNewTime(inst, inst->uvTexture, frame, time);
    if (inst->toneOn)
        textureNewTime(inst, inst->toneTexture, frame, time);
    for (CelKey *key = inst->celKeys; key; key = key->next)
        textureNewTime(inst, key->texture, frame, time);
    if (inst->bufValueParam && inst->vparmFuncs && inst->vparmFuncs->texture)
        textureNewTime(inst, inst->vparmFuncs->texture(inst->bufValueParam), frame, time);
    if (rendering(inst))
        TagFrameStart(frame, time);
    // Frame values are cached after the frame start, so spots read them without asking the host.
    // The SAS mode is read afterwards.
    CSrefreshFrame(inst, time);
    inst->sasMode = getSASmode(inst->surface);
    return nullptr;
}

void CSEvaluate(HostInstance instance, HostShaderAccess *access)
{
    const VavEvorovaInstance *inst = static_cast<const VavEvorovaInstance *>(instance);
    if (!inst || !access)
        return;
    CelShadeResult result;
    // Zeroed so that, when shading is skipped, the buffer writer gets an all-zero result.
    memset(&result, 0, sizeof(result));
    bool shade = true;
    // In preview mode, or when vl_getShaderState returns 0, shading always runs. Otherwise it runs
    // only when the scene database reports needCel 1, and without the database (boot mode other
    // than 1) it is skipped.
    if (inst->mode != 0 && vl_getShaderState() != 0) {
        // The pixel filter's own rays need the cel look only when the outlines read it.
        const SceneDataBase *db = CSBootMode == 1 ? DBA_GetSceneDataBase(0) : nullptr;
        shade = db && db->needCel == 1;
    }
    if (shade)
        CSCelShade(access, inst, &result);
    // Spots go to the buffer writer only while rendering and only when taggingOn is exactly 1.
    if (!rendering(inst) || inst->taggingOn != 1)
        return;
    TagSpot(access, inst->surface, inst->groupID, &inst->piercing, inst->normalType,
            CSBufferValue(inst, access, &result));
}

unsigned int CSFlags(HostInstance instance)
{
    const VavEvorovaInstance *inst = static_cast<const VavEvorovaInstance *>(instance);
    // The two masks differ only in bit 0x40, which is set when brush transparency is on.
    return inst && inst->brushTransparency ? 0x45Eu : 0x41Eu;
}

// Called by the tagging core with the instance registered in CSreregister as owner. The group is
// clamped and the description rebuilt, but the instance is not registered again here.
void setGroupHook(void *owner, int group)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(owner);
    inst->groupID = TagClampGroup(group);
    CSbuildDescription(inst);
}

// The two tables differ only in their create function, which sets the classic flag.
const TagShaderFuncs MAIN_FUNCS = {
    {CSCreate, CSDestroy, CSCopy, CSLoad, CSSave, CSDescribe, // instance
     nullptr, nullptr,                                        // items: the tagging core's
     CSInit, CSCleanup, CSNewTime,                            // render
     CSEvaluate, nullptr, nullptr, CSFlags},                  // per spot
    OWNER_VAVEVOROVA, setGroupHook};
const TagShaderFuncs CLASSIC_FUNCS = {
    {CSCCreate, CSDestroy, CSCopy, CSLoad, CSSave, CSDescribe, // instance
     nullptr, nullptr,                                         // items: the tagging core's
     CSInit, CSCleanup, CSNewTime,                             // render
     CSEvaluate, nullptr, nullptr, CSFlags},                   // per spot
    OWNER_VAVEVOROVA, setGroupHook};

HostError CSCommandHook(HostInstance instance, const char *command)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(instance);
    // A null instance gets the same error text that create uses; otherwise the result of CScommand
    // is passed back.
    if (!inst)
        return "Data Instance Error!";
    return CScommand(inst, command);
}

int interfaceActivate(int version, HostGlobalFunc global, void *local)
{
    // The common activation runs first, and the command slot is replaced only on success, so both
    // servers' interfaces send commands to CScommand.
    const int result = vl_interfaceActivate(version, global, local);
    if (result != HOST_AFUNC_OK)
        return result;
    static_cast<HostInterface *>(local)->command = CSCommandHook;
    return HOST_AFUNC_OK;
}

} // namespace

// ---- the record -------------------------------------------------------------------------------

const char *CSserverName(const VavEvorovaInstance *inst)
{
    // A null instance gets the main server's name.
    return inst && inst->classic ? CLASSIC_NAME : MAIN_NAME;
}

void CSbuildDescription(VavEvorovaInstance *inst)
{
    // snprintf cuts to the 128 bytes of desc; for example, group 3 gives "Veltor::VavEvorova : ID
    // 3".
    if (inst->taggingOn)
        snprintf(inst->desc, sizeof(inst->desc), "%s : ID %d", CSserverName(inst), inst->groupID);
    else
        snprintf(inst->desc, sizeof(inst->desc), "%s : ID --", CSserverName(inst));
}

void CSreregister(VavEvorovaInstance *inst)
{
    TagRegister(CSBootMode, OWNER_VAVEVOROVA, inst, inst->surface, inst->taggingOn, inst->groupID);
}

void CSbuildLightList(VavEvorovaInstance *inst)
{
    // Two passes over the scene lights: the first counts them and the second fills them in. The
    // count starts at 1 for entry 0, the ambient light, which calloc leaves at item 0.
    int count = 1;
    const HostItemInfo *items = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    const bool withScene = CSBootMode == 1 && items && items->first && items->next;
    if (withScene)
        for (HostItemID light = items->first(HOST_ITEM_LIGHT, nullptr); light; light = items->next(light))
            ++count;
    CSLightEntry *lights = static_cast<CSLightEntry *>(calloc((size_t)count, sizeof(CSLightEntry)));
    // On allocation failure the old list and count stay as they were.
    if (!lights)
        return;
    int n = 1;
    if (withScene)
        for (HostItemID light = items->first(HOST_ITEM_LIGHT, nullptr); light && n < count;
             light = items->next(light))
            lights[n++].light = light;
    free(inst->lights);
    inst->lights = lights;
    inst->lightCount = n;
    // Rules are applied last because they overwrite every entry's enabled byte.
    applyLightRules(inst);
}

void CSrefreshFrame(VavEvorovaInstance *inst, HostTime time)
{
    const HostLightInfo *lights = inst->lightInfo;
    // Zeroed first, so that without the light service the frame's ambient light is black with
    // intensity 0.
    inst->frameAmbient[0] = inst->frameAmbient[1] = inst->frameAmbient[2] = 0.0;
    inst->frameAmbientLevel = 0.0;
    if (lights && lights->ambientColor && lights->ambientIntensity) {
        lights->ambientColor(time, inst->frameAmbient);
        inst->frameAmbientLevel = lights->ambientIntensity(time);
    }
    const HostItemInfo *items = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    for (int i = 1; i < inst->lightCount && inst->lights; ++i) {
        CSLightEntry &entry = inst->lights[i];
        entry.flags = lights && lights->flags ? lights->flags(entry.light) : 0u;
        entry.excludesSome = 0;
        if (!lights || !lights->excludes || !items || !items->first || !items->next)
            continue;
        // The scan stops at the first object the light excludes, since only "some" is recorded.
        for (HostItemID object = items->first(HOST_ITEM_OBJECT, nullptr); object && !entry.excludesSome;
             object = items->next(object))
            entry.excludesSome = lights->excludes(entry.light, object) ? 1 : 0;
    }
    const HostVParmFuncs *vparm = inst->vparmFuncs;
    inst->bufValueTextured = vparm && vparm->texture && inst->bufValueParam && vparm->texture(inst->bufValueParam);
    inst->bufValueFrame = 0;
    if (vparm && vparm->evaluate && inst->bufValueParam && !inst->bufValueTextured) {
        double value = vparm->evaluate(inst->bufValueParam, time, nullptr);
        // Clamped to 0-1 and then truncated to a byte: 0.5 gives 127, 1.5 gives 255 and -0.2 gives
        // 0.
        value = value > 0.0 ? (value < 1.0 ? value : 1.0) : 0.0;
        inst->bufValueFrame = (uint8_t)(value * 255.0);
    }
}

void CSresetDefaults(VavEvorovaInstance *inst)
{
    // The stored settings come from their field tables; the rest is built here.
    CSfieldDefaults(inst);
    // Services are looked up before the keys, the envelope group and the parameter, which use
    // them. The rule list starts with a single rule, the active ambient rule 0.
    lookUpCreateServices(inst);
    CScreateContexts();
    CSdefaultCelKeys(&inst->celKeys);
    CSdefaultSpecKeys(&inst->specKeys);
    inst->celCurrent = inst->celKeys;
    inst->specCurrent = inst->specKeys;
    inst->specImage = nullptr;
    inst->lightRules = static_cast<LightRule *>(calloc(1, sizeof(LightRule)));
    inst->lightRuleCount = inst->lightRules ? 1 : 0;
    if (inst->lightRules)
        inst->lightRules[0].active = 1;
    CSbuildLightList(inst);
    SP_SetDefaults(&inst->piercing);
    inst->brushImage = nullptr;
    inst->toneTexture = nullptr;
    inst->loadTarget = 0;
    if (inst->envelopeFuncs && inst->envelopeFuncs->createGroup) {
        char name[64];
        // instCnt still holds the count before this instance, so each group gets the server name
        // with a running number.
        snprintf(name, sizeof(name), "%s%d", MAIN_NAME, instCnt);
        inst->envGroup = inst->envelopeFuncs->createGroup(nullptr, name);
    }
    if (inst->vparmFuncs && inst->vparmFuncs->create)
        inst->bufValueParam =
            inst->vparmFuncs->create(HOST_VPARM_FLOAT, BUFFER_PARAM_NAME, inst->envGroup, tx_contextTone);
}

void CSfreeContents(VavEvorovaInstance *inst)
{
    // Every pointer and count is reset after freeing, so calling this twice, or calling
    // CSresetDefaults afterwards, starts from an empty record.
    free(inst->lightRules);
    inst->lightRules = nullptr;
    inst->lightRuleCount = 0;
    free(inst->lights);
    inst->lights = nullptr;
    inst->lightCount = 0;
    // The texture functions are passed along so the cel keys' textures are freed with the keys.
    CSdeleteAllCelKeys(&inst->celKeys, inst->textureFuncs);
    CSdeleteAllSpecKeys(&inst->specKeys);
    inst->celCurrent = nullptr;
    inst->specCurrent = nullptr;
    destroyTexture(inst, &inst->toneTexture);
    destroyTexture(inst, &inst->uvTexture);
    // The parameter is destroyed before the envelope group it was created in.
    if (inst->bufValueParam && inst->vparmFuncs && inst->vparmFuncs->destroy)
        inst->vparmFuncs->destroy(inst->bufValueParam);
    inst->bufValueParam = nullptr;
    if (inst->envGroup && inst->envelopeFuncs && inst->envelopeFuncs->destroyGroup)
        inst->envelopeFuncs->destroyGroup(inst->envGroup);
    inst->envGroup = nullptr;
}

VavEvorovaInstance *CScreateInstance(void *surface, int classic)
{
    // calloc leaves every pointer null, which CSresetDefaults requires of the record. classic and
    // surface are set before the reset and the description, which read them.
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(calloc(1, sizeof(VavEvorovaInstance)));
    if (!inst)
        return nullptr;
    inst->classic = classic ? 1 : 0;
    inst->surface = surface;
    CSresetDefaults(inst);
    CSbuildDescription(inst);
    if (CSBootMode == 1)
        DBS_AddSurfNameCS(inst, inst->surface, inst->groupID);
    DBS_IncSurfCnt(OWNER_VAVEVOROVA);
    ++instCnt;
    CSregisterInstance(inst);
    return inst;
}

void CSdestroyInstance(VavEvorovaInstance *inst)
{
    if (!inst)
        return;
    // The instance is unregistered before its contents are freed. The instCnt > 0 test keeps the
    // counter from going below zero, and the last instance to go destroys the shared contexts.
    CSunregisterInstance(inst);
    CSreleaseShelf(inst);
    if (CSBootMode == 1)
        DBS_DelSurfName(inst->surface);
    DBS_DecSurfCnt(OWNER_VAVEVOROVA);
    CSfreeContents(inst);
    free(inst);
    if (instCnt > 0 && --instCnt == 0)
        CSdestroyContexts();
}

void CScopyInstance(VavEvorovaInstance *to, const VavEvorovaInstance *from)
{
    // desc is copied and not rebuilt; CSCopy then registers the destination again under the copied
    // group.
    memcpy(to->desc, from->desc, sizeof(to->desc));
    CScopyFields(to, from);
    copyLightRules(to, from);
    copyKeys(to, from);
    // Images are shared by ID. The tone texture is replaced by a copy, while the buffer parameter
    // stays the destination's own and only receives the source's values.
    to->specImage = from->specImage;
    to->brushImage = from->brushImage;
    destroyTexture(to, &to->toneTexture);
    to->toneTexture = copyTexture(to, from->toneTexture, tx_contextTone);
    if (to->bufValueParam && from->bufValueParam && to->vparmFuncs && to->vparmFuncs->copy)
        to->vparmFuncs->copy(to->bufValueParam, from->bufValueParam);
    to->piercing = from->piercing;
    memcpy(to->panelBaseColor, from->panelBaseColor, sizeof(to->panelBaseColor));
    to->panelSpecularity = from->panelSpecularity;
    to->panelGlossiness = from->panelGlossiness;
    to->loadTarget = from->loadTarget;
    // The light list is rebuilt so that the copied rules decide which lights are enabled.
    CSbuildLightList(to);
}

void CSinstanceChanged(VavEvorovaInstance *inst)
{
    // Does nothing when the host gives no update function.
    void *update = getGlobalFunc(&INSTUPDATE_TBL);
    if (update && inst)
        reinterpret_cast<HostInstUpdateFunc>(update)("ShaderHandler", inst);
}

// ---- activation -------------------------------------------------------------------------------

int CSHandler(int version, HostGlobalFunc global, void *local, void *)
{
    // Both servers activate through the tagging core with the same boot-mode variable and differ
    // only in their function table.
    return TagActivate(version, global, local, &MAIN_FUNCS, &CSBootMode);
}

int CSCHandler(int version, HostGlobalFunc global, void *local, void *)
{
    return TagActivate(version, global, local, &CLASSIC_FUNCS, &CSBootMode);
}

int CSInterface(int version, HostGlobalFunc global, void *local, void *)
{
    return interfaceActivate(version, global, local);
}

int CSCInterface(int version, HostGlobalFunc global, void *local, void *)
{
    return interfaceActivate(version, global, local);
}
