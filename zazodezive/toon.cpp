// The ZazoDezive image filter's instance life cycle, its registration in the scene database
// and the layer lock groups that live with it, and render start.
#include "zazodezive/toon.h"

#include <stdlib.h>
#include <string.h>

#include "capture/buffer.h"
#include "module/common.h"
#include "module/database.h"
#include "module/global.h"
#include "zazodezive/io.h"

namespace {

HostInstance TTCreate(void *, void *, HostError *error)
{
    TTInstance *inst = static_cast<TTInstance *>(calloc(1, sizeof(TTInstance)));
    if (!inst) {
        if (error)
            *error = "Data Instance Error!";
        return nullptr;
    }
    TTSetDefaults(inst);
    createLayerLockGroups();
    if (!DBA_SetTracerInst(inst)) {
        vl_ErrorDlg("ZazoDezive : InstanceRegist Error", nullptr);
        inst->valid = 0;
    }
    SetExtBufFlag(inst);
    return inst;
}

void TTDestroy(HostInstance instance)
{
    if (!instance)
        return;
    DBA_DelTracerInst(instance);
    destroyLayerLockGroups();
    free(instance);
}

HostError TTCopy(HostInstance to, HostInstance from)
{
    TTInstance *dst = static_cast<TTInstance *>(to);
    const TTInstance *src = static_cast<const TTInstance *>(from);
    if (!dst || !src || !dst->valid)
        return nullptr;
    const int valid = dst->valid;
    *dst = *src;
    dst->valid = valid;
    SetExtBufFlag(dst);
    return nullptr;
}

HostError TTLoad(HostInstance instance, const HostLoadState *state)
{
    TTInstance *inst = static_cast<TTInstance *>(instance);
    if (!inst || !inst->valid)
        return nullptr;
    TT_LoadMain(inst, state);
    SetExtBufFlag(inst);
    return nullptr;
}

HostError TTSave(HostInstance instance, const HostSaveState *state)
{
    const TTInstance *inst = static_cast<const TTInstance *>(instance);
    if (inst && inst->valid)
        TT_SaveMain(inst, state);
    return nullptr;
}

const char *TTDescribe(HostInstance instance)
{
    return instance ? static_cast<TTInstance *>(instance)->description : "";
}

HostError TTInit(HostInstance instance, int)
{
    TTInstance *inst = static_cast<TTInstance *>(instance);
    if (!inst || !inst->valid)
        return nullptr;
    DBA_RenderInit();
    GetRenderBuffer();
    return nullptr;
}

void TTCleanup(HostInstance) {}
HostError TTNewTime(HostInstance, HostFrame, HostTime) { return nullptr; }

// With no layer to draw the frame passes through unchanged.
void TTProcess(HostInstance, const HostFilterAccess *) {}
unsigned int TTFlags(HostInstance) { return 0; }

} // namespace

void TTSetDefaults(TTInstance *inst)
{
    if (!inst)
        return;
    memset(inst, 0, sizeof(*inst));
    inst->valid = 1;
    inst->bufferDivision = 10;
    inst->mapSegmentMB = 8;
    inst->haAntialias = 1;
    inst->aaTolerance = 0.005f;
    inst->rtTransparencyLimit = 50.0f;
    inst->rtReflectionLimit = 50.0f;
    memset(inst->disableColorRGB, 255, sizeof(inst->disableColorRGB));
}

int SetExtBufFlag(TTInstance *inst)
{
    SceneDataBase *db = DBA_GetSceneDataBase(0);
    if (!inst || !inst->valid || !db)
        return 0;
    db->tileDivision = inst->bufferDivision;
    db->bufferOptimize = inst->bufferOptimize;
    db->captureFactorWanted = inst->aaLevel;
    db->adaptiveCheck = inst->aaAdaptive;
    db->depthTolerance = inst->aaTolerance;
    db->disableVavEvorova = inst->disableVavEvorova;
    db->disableColor = inst->disableColor;
    memcpy(db->disableColorRGB, inst->disableColorRGB, sizeof(db->disableColorRGB));
    db->traceTransparency = inst->rtTransparency;
    db->transparencyThreshold = inst->rtTransparencyLimit * 0.01f;
    db->traceReflection = inst->rtReflection;
    db->reflectionThreshold = inst->rtReflectionLimit * 0.01f;

    db->needNormals = 0;
    db->needLWDepth = 0;
    db->needBufferDepth = 0;
    db->needCel = 0;
    db->needLightPos = 0;
    int depth = 0;
    if (inst->visualEditor) {
        db->needNormals = 1;
        db->needCel = 1;
        db->needLightPos = 1;
        depth = 1;
    }
    if (depth) {
        if (inst->useLWDepth)
            db->needLWDepth = 1;
        else
            db->needBufferDepth = 1;
    }
    return depth;
}

int TTHandler(int version, HostGlobalFunc global, void *local, void *)
{
    const int result = vl_handlerActivate(version, global);
    if (result != HOST_AFUNC_OK)
        return result;
    HostImageFilterHandler *handler = static_cast<HostImageFilterHandler *>(local);
    if (!handler || !handler->inst || !handler->rend)
        return HOST_AFUNC_BADLOCAL;
    handler->inst->create = TTCreate;
    handler->inst->destroy = TTDestroy;
    handler->inst->copy = TTCopy;
    handler->inst->load = TTLoad;
    handler->inst->save = TTSave;
    handler->inst->describe = TTDescribe;
    handler->rend->init = TTInit;
    handler->rend->cleanup = TTCleanup;
    handler->rend->newTime = TTNewTime;
    handler->process = TTProcess;
    handler->flags = TTFlags;
    return HOST_AFUNC_OK;
}

int TTInterface(int version, HostGlobalFunc global, void *local, void *)
{
    return vl_interfaceActivate(version, global, local);
}
