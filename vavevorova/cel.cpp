// The VavEvorova shader servers' instance life cycle, render start and new-time, shared by the
// main and the classic server.
#include "vavevorova/cel.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "capture/buf_info.h"
#include "module/database.h"
#include "module/global.h"
#include "shaders/edge.h"

int CSBootMode = 0;

namespace {

const char *serverName(const VavEvorovaInstance *inst)
{
    return inst->classic ? "Veltor::VavEvorovaClassic" : "Veltor::VavEvorova";
}

int clampGroupID(int group)
{
    return group < 0 ? 0 : (group > 31 ? 31 : group);
}

void buildDescription(VavEvorovaInstance *inst)
{
    if (inst->taggingOn)
        snprintf(inst->desc, sizeof(inst->desc), "%s : ID %d", serverName(inst), inst->groupID);
    else
        snprintf(inst->desc, sizeof(inst->desc), "%s : ID --", serverName(inst));
}

void reregister(VavEvorovaInstance *inst)
{
    if (CSBootMode != 1)
        return;
    DBS_DelSurfName(inst->surface);
    if (inst->taggingOn)
        DBS_AddSurfNameCS(inst, inst->surface, inst->groupID);
}

HostInstance createInstance(void *context, HostError *error, int classic)
{
    VavEvorovaInstance *inst =
        static_cast<VavEvorovaInstance *>(calloc(1, sizeof(VavEvorovaInstance)));
    if (!inst) {
        if (error)
            *error = "Data Instance Error!";
        return nullptr;
    }
    inst->classic = classic;
    inst->surface = context;
    inst->taggingOn = 1;
    SP_SetDefaults(&inst->piercing);
    buildDescription(inst);
    if (CSBootMode == 1)
        DBS_AddSurfNameCS(inst, inst->surface, inst->groupID);
    DBS_IncSurfCnt(OWNER_VAVEVOROVA);
    return inst;
}

HostInstance CSCreate(void *, void *context, HostError *error)
{
    return createInstance(context, error, 0);
}

HostInstance CSCCreate(void *, void *context, HostError *error)
{
    return createInstance(context, error, 1);
}

void CSDestroy(HostInstance instance)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(instance);
    if (!inst)
        return;
    if (CSBootMode == 1)
        DBS_DelSurfName(inst->surface);
    DBS_DecSurfCnt(OWNER_VAVEVOROVA);
    free(inst);
}

HostError CSCopy(HostInstance to, HostInstance from)
{
    VavEvorovaInstance *dst = static_cast<VavEvorovaInstance *>(to);
    const VavEvorovaInstance *src = static_cast<const VavEvorovaInstance *>(from);
    if (!dst || !src)
        return nullptr;
    memcpy(dst->desc, src->desc, sizeof(dst->desc));
    dst->taggingOn = src->taggingOn;
    dst->groupID = src->groupID;
    dst->normalType = src->normalType;
    dst->piercing = src->piercing;
    reregister(dst);
    return nullptr;
}

const char *CSDescribe(HostInstance instance)
{
    return instance ? static_cast<VavEvorovaInstance *>(instance)->desc : "";
}

const HostItemID *CSUseItems(HostInstance) { return nullptr; }
void CSChangeID(HostInstance, const HostItemID *) {}

HostError CSInit(HostInstance instance, int mode)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(instance);
    if (!inst)
        return nullptr;
    inst->mode = mode;
    if (CSBootMode == 1 && mode != 0) {
        ETRenderStart();
        setSASmode(inst->surface, SAS_CELSHADER);
    }
    return nullptr;
}

void CSCleanup(HostInstance instance)
{
    const VavEvorovaInstance *inst = static_cast<const VavEvorovaInstance *>(instance);
    if (inst && CSBootMode == 1 && inst->mode != 0)
        ETRenderEnd();
}

HostError CSNewTime(HostInstance instance, HostFrame frame, HostTime time)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(instance);
    if (inst && CSBootMode == 1 && inst->mode != 0)
        ETFrameStart(frame, time);
    return nullptr;
}

void CSEvaluate(HostInstance, HostShaderAccess *) {}

unsigned int CSFlags(HostInstance) { return 0x41Eu; }

void setGroupHook(void *owner, int group)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(owner);
    inst->groupID = clampGroupID(group);
    buildDescription(inst);
}

int activate(int version, HostGlobalFunc global, void *local,
             HostInstance (*create)(void *, void *, HostError *))
{
    const int result = vl_handlerActivate(version, global);
    if (result != HOST_AFUNC_OK)
        return result;
    HostShaderHandler *handler = static_cast<HostShaderHandler *>(local);
    if (!handler || !handler->inst || !handler->rend)
        return HOST_AFUNC_BADLOCAL;
    handler->inst->create = create;
    handler->inst->destroy = CSDestroy;
    handler->inst->copy = CSCopy;
    handler->inst->describe = CSDescribe;
    handler->rend->init = CSInit;
    handler->rend->cleanup = CSCleanup;
    handler->rend->newTime = CSNewTime;
    handler->evaluate = CSEvaluate;
    handler->flags = CSFlags;
    groupOwnerHooks[OWNER_VAVEVOROVA].setGroup = setGroupHook;
    if (handler->item) {
        handler->item->useItems = CSUseItems;
        handler->item->changeID = CSChangeID;
        CSBootMode = 1;
        SE_registerBank();
    } else {
        CSBootMode = 0;
    }
    return HOST_AFUNC_OK;
}

} // namespace

int CSHandler(int version, HostGlobalFunc global, void *local, void *)
{
    return activate(version, global, local, CSCreate);
}

int CSCHandler(int version, HostGlobalFunc global, void *local, void *)
{
    return activate(version, global, local, CSCCreate);
}

int CSInterface(int version, HostGlobalFunc global, void *local, void *)
{
    return vl_interfaceActivate(version, global, local);
}

int CSCInterface(int version, HostGlobalFunc global, void *local, void *)
{
    return vl_interfaceActivate(version, global, local);
}
