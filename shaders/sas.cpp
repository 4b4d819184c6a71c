// The SAS shadow servers' instance life cycle: each instance is counted in the scene database
// so that the SAS lock group lives while any of them does.
#include "shaders/sas.h"

#include <stdlib.h>

#include "module/database.h"
#include "module/global.h"

namespace {

struct SASInstance {
    HostSurfaceID surface;
    int receiver;   // 0 dispatcher, 1 receiver
};

HostInstance createInstance(void *context, HostError *error, int receiver)
{
    SASInstance *inst = static_cast<SASInstance *>(calloc(1, sizeof(SASInstance)));
    if (!inst) {
        if (error)
            *error = "Data Instance Error!";
        return nullptr;
    }
    inst->surface = context;
    inst->receiver = receiver;
    DBS_IncSurfCnt(OWNER_SAS);
    return inst;
}

HostInstance SASCreate(void *, void *context, HostError *error)
{
    return createInstance(context, error, 0);
}

HostInstance SAS2Create(void *, void *context, HostError *error)
{
    return createInstance(context, error, 1);
}

void SASDestroy(HostInstance instance)
{
    if (!instance)
        return;
    DBS_DecSurfCnt(OWNER_SAS);
    free(instance);
}

HostError SASCopy(HostInstance, HostInstance) { return nullptr; }

const char *SASDescribe(HostInstance instance)
{
    if (!instance)
        return "";
    return static_cast<SASInstance *>(instance)->receiver ? "Veltor::SasShadowReceiver"
                                                          : "Veltor::SasShadowDispatcher";
}

void SASEvaluate(HostInstance, HostShaderAccess *) {}
unsigned int SASFlags(HostInstance) { return 0; }

int activate(int version, HostGlobalFunc global, void *local,
             HostInstance (*create)(void *, void *, HostError *))
{
    const int result = vl_handlerActivate(version, global);
    if (result != HOST_AFUNC_OK)
        return result;
    HostShaderHandler *handler = static_cast<HostShaderHandler *>(local);
    if (!handler || !handler->inst)
        return HOST_AFUNC_BADLOCAL;
    handler->inst->create = create;
    handler->inst->destroy = SASDestroy;
    handler->inst->copy = SASCopy;
    handler->inst->describe = SASDescribe;
    handler->evaluate = SASEvaluate;
    handler->flags = SASFlags;
    return HOST_AFUNC_OK;
}

} // namespace

int SASHandler(int version, HostGlobalFunc global, void *local, void *)
{
    return activate(version, global, local, SASCreate);
}

int SAS2Handler(int version, HostGlobalFunc global, void *local, void *)
{
    return activate(version, global, local, SAS2Create);
}
