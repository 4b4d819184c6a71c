// The SAS shadow servers: instance life cycle, render start and end, new-time, and the
// per-spot work of the dispatcher (plain lit colour and the surface values, recorded by pixel
// and polygon) and of the receiver (ratio of the arriving colour, values put back).
#include "shaders/sas.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "capture/buf_info.h"
#include "capture/buffer.h"
#include "module/database.h"
#include "module/global.h"
#include "module/tls.h"

// Both handlers hand this variable to vl_activateHandler. Rendering work happens only while it is
// 1.
int SASBootMode = 0;

namespace {

const char *const DISPATCHER_NAME = "Veltor::SasShadowDispatcher";
const char *const RECEIVER_NAME = "Veltor::SasShadowReceiver";

HostInstance createInstance(void *context, HostError *error, const char *name)
{
    // calloc zeroes mode and sasMode, so the instance does no work until init and new-time set
    // them.
    SASInstance *inst = static_cast<SASInstance *>(calloc(1, sizeof(SASInstance)));
    if (!inst) {
        if (error)
            *error = "Data Instance Error!";
        return nullptr;
    }
    // Names longer than 127 characters are cut short to fit description.
    snprintf(inst->description, sizeof(inst->description), "%s", name);
    inst->surface = context;
    // Each created instance raises the SAS surface count, and SASDestroy lowers it, keeping the
    // two balanced.
    DBS_IncSurfCnt(OWNER_SAS);
    return inst;
}

HostInstance SASCreate(void *, void *context, HostError *error)
{
    return createInstance(context, error, DISPATCHER_NAME);
}

HostInstance SAS2Create(void *, void *context, HostError *error)
{
    return createInstance(context, error, RECEIVER_NAME);
}

void SASDestroy(HostInstance instance)
{
    if (!instance)
        return;
    DBS_DecSurfCnt(OWNER_SAS);
    free(instance);
}

// The servers keep no stored state: copy, load and save do nothing and report no error.
HostError SASCopy(HostInstance, HostInstance) { return nullptr; }
HostError SASLoad(HostInstance, const HostLoadState *) { return nullptr; }
HostError SASSave(HostInstance, const HostSaveState *) { return nullptr; }

const char *SASDescribe(HostInstance instance)
{
    // A null instance gets an empty description.
    return instance ? static_cast<SASInstance *>(instance)->description : "";
}

const HostItemID *SASUseItems(HostInstance) { return nullptr; }
void SASChangeID(HostInstance, const HostItemID *) {}

bool rendering(const SASInstance *inst)
{
    // The instance renders only with boot mode 1 and a nonzero mode from init.
    return inst && SASBootMode == 1 && inst->mode != 0;
}

// ---- dispatcher ------------------------------------------------------------------------------

HostError SASInit(HostInstance instance, int mode)
{
    SASInstance *inst = static_cast<SASInstance *>(instance);
    if (!inst)
        return nullptr;
    // mode is stored before rendering() is checked because rendering() reads it.
    inst->mode = mode;
    if (rendering(inst)) {
        GetRenderBuffer();
        // The SAS parameters are created here, reset at every new-time, and deleted in SASCleanup.
        GetSASprm(TLS_CREATE);
        GetShadeMapS(1);
        setSASmode(inst->surface, SAS_DISPATCHER);
    }
    return nullptr;
}

void SASCleanup(HostInstance instance)
{
    // Cleanup uses the same condition as init, so it frees only what init allocated.
    if (!rendering(static_cast<SASInstance *>(instance)))
        return;
    DeleteShadeMapS();
    DeleteSASprm();
}

HostError SASNewTime(HostInstance instance, HostFrame, HostTime time)
{
    SASInstance *inst = static_cast<SASInstance *>(instance);
    if (!rendering(inst))
        return nullptr;
    GetSASprm(TLS_RESET);
    // sasMode is reread from the surface at every new-time. Both evaluate functions do nothing
    // while it is 0.
    inst->sasMode = getSASmode(inst->surface);
    HostLightInfo *lights = getService<HostLightInfo>(&LWLIGHTINFO_GLOBAL_TBL);
    // The ambient colour is kept for plainLitColor. Without the light function it keeps its
    // earlier value, which is zero from calloc.
    if (lights && lights->ambient)
        lights->ambient(time, inst->ambient);
    return nullptr;
}

// 1 when object is one of the scene's objects.
int inScene(const HostItemInfo *items, HostItemID object)
{
    if (!items || !items->first || !items->next || !object)
        return 0;
    // This walks all scene objects on every call.
    for (HostItemID item = items->first(HOST_ITEM_OBJECT, nullptr); item; item = items->next(item))
        if (item == object)
            return 1;
    return 0;
}

// The spot's colour under the ambient light and the scene's diffuse lights, without anything
// the other shaders do to it, then mixed with luminosity and diffuse as the host would.
void plainLitColor(const SASInstance *inst, const HostItemInfo *items, const HostLightInfo *lights,
                   const HostShaderAccess *access, double lit[3])
{
    const float normal[3] = {static_cast<float>(access->wNorm[0]),
                             static_cast<float>(access->wNorm[1]),
                             static_cast<float>(access->wNorm[2])};
    double color[3];
    for (int c = 0; c < 3; ++c)
        color[c] = access->color[c] * inst->ambient[c];

    // The loop ends at once if there is no light service. Lights that exclude the object, lights
    // flagged with no diffuse, and lights that illuminate cannot reach are skipped.
    for (HostItemID light = items->first(HOST_ITEM_LIGHT, nullptr); light && lights;
         light = items->next(light)) {
        if (lights->excludes && lights->excludes(light, access->objID))
            continue;
        if (lights->flags && (lights->flags(light) & HOST_LFL_NO_DIFFUSE))
            continue;
        double direction[3] = {0, 0, 0}, arriving[3] = {0, 0, 0};
        if (!access->illuminate ||
            !access->illuminate(light, access->wPos, direction, arriving))
            continue;
        float dir[3] = {static_cast<float>(direction[0]), static_cast<float>(direction[1]),
                        static_cast<float>(direction[2])};
        const float length = sqrtf(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        if (length > 0.0f)
            for (float &component : dir)
                component /= length;
        // The host's direction points from the spot towards the light, so a light in front of
        // the surface gives a positive dot product with the normal.
        const float d = normal[0] * dir[0] + normal[1] * dir[1] + normal[2] * dir[2];
        // A light behind the surface adds nothing.
        if (d < 0.0f)
            continue;
        for (int c = 0; c < 3; ++c)
            color[c] += arriving[c] * access->color[c] * d;
    }

    const double luminosity = access->luminous;
    // For example, luminosity 0.3, diffuse 0.8, colour 0.5 and lit sum 0.6 give 0.3*0.5 +
    // 0.7*0.6*0.8 = 0.486. Luminosity at or above 1 drops the lit part entirely.
    const double k = luminosity < 1.0 ? 1.0 - luminosity : 0.0;
    for (int c = 0; c < 3; ++c)
        lit[c] = luminosity * access->color[c] + k * color[c] * access->diffuse;
}

SASSample sampleOf(const HostShaderAccess *access)
{
    // The screen position and polygon identify the sample. The colour and surface values are taken
    // as they stand when this server runs.
    SASSample sample{};
    sample.x = access->sx;
    sample.y = access->sy;
    sample.polygon = access->polygon;
    for (int c = 0; c < 3; ++c)
        sample.color[c] = access->color[c];
    sample.luminosity = access->luminous;
    sample.diffuse = access->diffuse;
    sample.specular = access->specular;
    return sample;
}

bool evaluates(const SASInstance *inst, const HostShaderAccess *access)
{
    return rendering(inst) && inst->sasMode != 0 && access;
}

void SASEvaluate(HostInstance instance, HostShaderAccess *access)
{
    const SASInstance *inst = static_cast<const SASInstance *>(instance);
    if (!evaluates(inst, access))
        return;
    const HostItemInfo *items = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    // Spots on objects outside the scene are left unrecorded.
    if (!inScene(items, access->objID))
        return;
    double lit[3];
    plainLitColor(inst, items, getService<HostLightInfo>(&LWLIGHTINFO_GLOBAL_TBL), access, lit);
    const SASSample sample = sampleOf(access);
    SetSASback(&sample, lit);
}

unsigned int SASFlags(HostInstance) { return HOST_SHF_RAYTRACE; }

// ---- receiver --------------------------------------------------------------------------------

HostError SAS2Init(HostInstance instance, int mode)
{
    SASInstance *inst = static_cast<SASInstance *>(instance);
    if (!inst)
        return nullptr;
    inst->mode = mode;
    // Unlike SASInit, this does not check mode through rendering(), does not create the SAS
    // parameters, and SAS2Cleanup releases nothing.
    if (mode != 0 && SASBootMode == 1) {
        // The receiver may start before any other server of the surface: make sure the map
        // exists so that its contribution is not lost.
        GetRenderBuffer();
        GetShadeMapS(1);
        setSASmode(inst->surface, SAS_RECEIVER);
    }
    return nullptr;
}

void SAS2Cleanup(HostInstance) {}

HostError SAS2NewTime(HostInstance instance, HostFrame, HostTime)
{
    SASInstance *inst = static_cast<SASInstance *>(instance);
    // sasMode is refreshed without checking the boot mode, but evaluates() still requires it.
    if (inst && inst->mode != 0)
        inst->sasMode = getSASmode(inst->surface);
    return nullptr;
}

void SAS2Evaluate(HostInstance instance, HostShaderAccess *access)
{
    const SASInstance *inst = static_cast<const SASInstance *>(instance);
    if (!evaluates(inst, access))
        return;
    if (!inScene(getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL), access->objID))
        return;
    SASSample sample = sampleOf(access);
    // GetSASShade fills the sample for this pixel and polygon. The result then replaces the spot's
    // colour, luminosity, diffuse and specular.
    GetSASShade(access->sx, access->sy, access->polygon, &sample);
    for (int c = 0; c < 3; ++c)
        access->color[c] = sample.color[c];
    access->luminous = sample.luminosity;
    access->diffuse = sample.diffuse;
    access->specular = sample.specular;
}

unsigned int SAS2Flags(HostInstance)
{
    // These flags name the four values that SAS2Evaluate writes back.
    return HOST_SHF_COLOR | HOST_SHF_LUMINOUS | HOST_SHF_DIFFUSE | HOST_SHF_SPECULAR;
}

} // namespace

// ---- activation ------------------------------------------------------------------------------

int SASHandler(int version, HostGlobalFunc global, void *local, void *)
{
    // The table order is instance, items, render, then per-spot functions. The two null entries
    // are per-spot functions this server does not provide.
    static const HandlerFuncs funcs = {
        SASCreate, SASDestroy, SASCopy, SASLoad, SASSave, SASDescribe, // instance
        SASUseItems, SASChangeID,                                      // items
        SASInit, SASCleanup, SASNewTime,                               // render
        SASEvaluate, nullptr, nullptr, SASFlags};                      // per spot
    // Both handlers set the same SASBootMode, so dispatcher and receiver always agree on whether
    // they render.
    return vl_activateHandler(version, global, local, HANDLER_SHADER, &funcs, &SASBootMode);
}

int SAS2Handler(int version, HostGlobalFunc global, void *local, void *)
{
    static const HandlerFuncs funcs = {
        SAS2Create, SASDestroy, SASCopy, SASLoad, SASSave, SASDescribe, // instance
        SASUseItems, SASChangeID,                                       // items
        SAS2Init, SAS2Cleanup, SAS2NewTime,                             // render
        SAS2Evaluate, nullptr, nullptr, SAS2Flags};                     // per spot
    return vl_activateHandler(version, global, local, HANDLER_SHADER, &funcs, &SASBootMode);
}
