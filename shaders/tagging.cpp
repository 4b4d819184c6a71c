// The tagging shaders' shared core: activation, registration, render start and end, the frame
// step and the hand-off of spots to the buffer writer.
#include "shaders/tagging.h"

#include "capture/buf_info.h"
#include "capture/buf_vlr.h"
#include "capture/buffer.h"
#include "module/database.h"
#include "module/global.h"
#include "module/matrix.h"

int TagActivate(int version, HostGlobalFunc global, void *local, const TagShaderFuncs *funcs, int *bootMode)
{
    const int result = vl_handlerActivate(version, global);
    if (result != HOST_AFUNC_OK)
        return result;
    HostShaderHandler *handler = static_cast<HostShaderHandler *>(local);
    if (!handler || !handler->inst || !handler->rend || !funcs)
        return HOST_AFUNC_BADLOCAL;
    handler->inst->create = funcs->create;
    handler->inst->destroy = funcs->destroy;
    handler->inst->copy = funcs->copy;
    handler->inst->load = funcs->load;
    handler->inst->save = funcs->save;
    handler->inst->describe = funcs->describe;
    handler->rend->init = funcs->init;
    handler->rend->cleanup = funcs->cleanup;
    handler->rend->newTime = funcs->newTime;
    handler->evaluate = funcs->evaluate;
    handler->flags = funcs->flags;
    groupOwnerHooks[funcs->owner].setGroup = funcs->setGroup;
    if (handler->item) {
        handler->item->useItems = [](HostInstance) -> const HostItemID * { return nullptr; };
        handler->item->changeID = [](HostInstance, const HostItemID *) {};
        *bootMode = 1;
        SE_registerBank();
    } else {
        *bootMode = 0;
    }
    return HOST_AFUNC_OK;
}

int TagClampGroup(int group)
{
    return group < 0 ? 0 : (group > 31 ? 31 : group);
}

void TagRegister(int bootMode, int owner, void *inst, HostSurfaceID surface, int registered, int group)
{
    if (bootMode != 1)
        return;
    DBS_DelSurfName(surface);
    if (!registered)
        return;
    if (owner == OWNER_VAVEVOROVA)
        DBS_AddSurfNameCS(inst, surface, group);
    else
        DBS_AddSurfNameET(inst, surface, group);
}

void TagRenderStart()
{
    scount = 0;
    CurrentFrame = -65536;
    if (HostSceneInfo *scene = getService<HostSceneInfo>(&LWSCENEINFO_GLOBAL_TBL)) {
        const int minSamples = scene->minSamplesPerPixel;
        const int maxSamples = scene->maxSamplesPerPixel;
        const bool singleSample = LightWaveVer > 74 ? (minSamples < 1 || maxSamples < 1)
                                                    : (minSamples <= 1 && maxSamples <= 1);
        if (singleSample)
            scount = 1;
    }
    DBA_RenderInit();
    GetRenderBuffer();
    GetShadeMapS(1);
    GetShadeMapO(1);
    specialBufferAlloc();
    GetRenderMat(1);
}

void TagRenderEnd()
{
    DeleteShadeMapS();
    DeleteShadeMapO();
    specialBufferFree();
}

void TagFrameStart(HostFrame frame, HostTime time)
{
    CurrentTime = time;
    vl_setShaderState(0);
    if (frame == CurrentFrame)
        return;
    CurrentFrame = frame;
    MakeRenderMatOnly();
    specialBufferClear(time, static_cast<double>(frame));
}

void TagSpot(HostShaderAccess *access, HostSurfaceID surface, int group, const SurfacePiercingParams *piercing,
             int normalType, uint8_t cel)
{
    ShadeTagRequest request;
    request.surface = surface;
    request.groupID = group;
    request.piercing = piercing;
    request.normalType = normalType;
    request.cel = cel;
    request.boosterCall = vl_getShaderState();
    request.directWrite = shaderMode;
    bufferShading(access, &request);
}
