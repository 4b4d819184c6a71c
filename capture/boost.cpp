// The DARizorav pixel filter's instance life cycle, registration in the scene database, render
// start and new-time.
#include "capture/boost.h"

#include <stdlib.h>
#include <string.h>

#include "capture/buffer.h"
#include "module/common.h"
#include "module/database.h"
#include "module/global.h"
#include "module/matrix.h"

namespace {

HostInstance TBCreate(void *, void *, HostError *error)
{
    TBInstance *inst = static_cast<TBInstance *>(calloc(1, sizeof(TBInstance)));
    if (!inst) {
        if (error)
            *error = "Data Instance Error!";
        return nullptr;
    }
    strcpy(inst->description, "Veltor::DARizorav");
    inst->registered = DBA_SetBoosterInst(inst);
    if (!inst->registered)
        vl_ErrorDlg("DARizorav : InstanceRegist Error", nullptr);
    return inst;
}

void TBDestroy(HostInstance instance)
{
    if (!instance)
        return;
    DBA_DelBoosterInst(instance);
    free(instance);
}

HostError TBCopy(HostInstance, HostInstance) { return nullptr; }

const char *TBDescribe(HostInstance instance)
{
    return instance ? static_cast<TBInstance *>(instance)->description : "";
}

HostError TBInit(HostInstance instance, int mode)
{
    TBInstance *inst = static_cast<TBInstance *>(instance);
    if (!inst || !inst->registered)
        return nullptr;
    inst->renderMode = mode;
    if (mode == 0)
        return nullptr;
    DBA_RenderInit();
    GetRenderBuffer();
    GetRenderMat(1);
    return nullptr;
}

void TBCleanup(HostInstance) {}

HostError TBNewTime(HostInstance instance, HostFrame, HostTime)
{
    TBInstance *inst = static_cast<TBInstance *>(instance);
    if (inst && inst->registered && inst->renderMode != 0)
        MakeRenderMatOnly();
    return nullptr;
}

void TBEvaluate(HostInstance, const HostPixelAccess *) {}
unsigned int TBFlags(HostInstance) { return 0; }

} // namespace

int TBHandler(int version, HostGlobalFunc global, void *local, void *)
{
    const int result = vl_handlerActivate(version, global);
    if (result != HOST_AFUNC_OK)
        return result;
    HostPixelFilterHandler *handler = static_cast<HostPixelFilterHandler *>(local);
    if (!handler || !handler->inst || !handler->rend)
        return HOST_AFUNC_BADLOCAL;
    handler->inst->create = TBCreate;
    handler->inst->destroy = TBDestroy;
    handler->inst->copy = TBCopy;
    handler->inst->describe = TBDescribe;
    handler->rend->init = TBInit;
    handler->rend->cleanup = TBCleanup;
    handler->rend->newTime = TBNewTime;
    handler->evaluate = TBEvaluate;
    handler->flags = TBFlags;
    return HOST_AFUNC_OK;
}
