// The ZazoDezive image filter's instance life cycle, its registration in the scene database
// and the layer lock groups that live with it, and render start.
#include "zazodezive/toon.h"

#include <stdlib.h>

#include "capture/buffer.h"
#include "module/common.h"
#include "module/database.h"
#include "module/global.h"

namespace {

HostInstance TTCreate(void *, void *, HostError *error)
{
    TTInstance *inst = static_cast<TTInstance *>(calloc(1, sizeof(TTInstance)));
    if (!inst) {
        if (error)
            *error = "Data Instance Error!";
        return nullptr;
    }
    inst->valid = 1;
    createLayerLockGroups();
    if (!DBA_SetTracerInst(inst)) {
        vl_ErrorDlg("ZazoDezive : InstanceRegist Error", nullptr);
        inst->valid = 0;
    }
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

HostError TTCopy(HostInstance, HostInstance) { return nullptr; }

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
