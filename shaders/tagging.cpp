// The tagging shaders' shared core: activation, registration, render start and end, the frame
// step and the hand-off of spots to the buffer writer.
#include "shaders/tagging.h"

#include "capture/buf_info.h"
#include "capture/buf_vlr.h"
#include "capture/buffer.h"
#include "module/database.h"
#include "module/global.h"
#include "module/matrix.h"

namespace {

// The tagging shaders refer to no items.
const HostItemID *tagUseItems(HostInstance)
{
    return nullptr;
}

void tagChangeID(HostInstance, const HostItemID *) {}

} // namespace

int TagActivate(int version, HostGlobalFunc global, void *local, const TagShaderFuncs *funcs, int *bootMode)
{
    // A copy of the caller's table is made so the two item functions can be replaced without
    // touching the original.
    HandlerFuncs handler = {};
    if (funcs) {
        handler = funcs->handler;
        handler.useItems = tagUseItems;
        handler.changeID = tagChangeID;
    }
    const int result = vl_activateHandler(version, global, local, HANDLER_SHADER, funcs ? &handler : nullptr, bootMode);
    if (result != HOST_AFUNC_OK)
        return result;
    // The owner's setGroup hook is registered only after activation succeeds.
    groupOwnerHooks[funcs->owner].setGroup = funcs->setGroup;
    // With item functions the host runs a scene: the scene editor gets its group column.
    if (*bootMode == 1)
        SE_registerBank();
    return HOST_AFUNC_OK;
}

int TagClampGroup(int group)
{
    // For example, 40 becomes 31 and -3 becomes 0.
    return group < 0 ? 0 : (group > 31 ? 31 : group);
}

void TagRegister(int bootMode, int owner, void *inst, HostSurfaceID surface, int registered, int group)
{
    if (bootMode != 1)
        return;
    // Any existing name entry is removed first, so re-registering never duplicates it. A new entry
    // is added only when registered is set, in the owner's variant.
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
    // This makes the first TagFrameStart after render start do its per-frame work, unless its
    // frame is exactly -65536.
    CurrentFrame = -65536;
    if (HostSceneInfo *scene = getService<HostSceneInfo>(&LWSCENEINFO_GLOBAL_TBL)) {
        const int minSamples = scene->minSamplesPerPixel;
        const int maxSamples = scene->maxSamplesPerPixel;
        // Above version 74, the render counts as single-sample when either count is below 1.
        // Otherwise it does when both counts are at most 1. For example, min 1 and max 4 is not
        // single-sample under either rule.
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
    // Time and shader state are set on every call. The matrix and special buffer are rebuilt only
    // when the frame changes.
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
    request.pierce = SP_Pierce;
    request.normalType = normalType;
    request.cel = cel;
    // boosterCall carries the shader state that TagFrameStart reset to 0. Passing SP_Pierce lets
    // the buffer writer run the piercing step for this spot.
    request.boosterCall = vl_getShaderState();
    request.directWrite = shaderMode;
    bufferShading(access, &request);
}
