// The module entry: the descriptor the host reads, start-up and shut-down, and the server table.
#include <initializer_list>

#include "capture/boost.h"
#include "capture/buffer.h"
#include "module/database.h"
#include "module/matrix.h"
#include "shaders/edge.h"
#include "shaders/sas.h"
#include "vavevorova/cel.h"
#include "zazodezive/toon.h"

namespace {

void *Startup()
{
    return DBA_GetSceneDataBase(1);
}

void Shutdown(void *)
{
    DBA_DeleteSceneDataBase();
    // A general group made by an image filter alone outlives the filter; give back whatever
    // groups are left while the host is still there.
    destroyLayerLockGroups();
    for (HostMTGroupID *group : {&MtID, &MtID_sas}) {
        if (mtutil && *group)
            mtutil->destroy(*group);
        *group = nullptr;
    }
    // Service tables and render memory belong to the host that is letting the module go; a host
    // that loads the module again hands out new ones.
    mtutil = nullptr;
    renderBuffer = nullptr;
    RenderMatChanged();
}

HostServerRecord ServerDesc[] = {
    {HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive", TTHandler, nullptr},
    {HOST_CLASS_IMAGEFILTER_INTERFACE, "Veltor::ZazoDezive", TTInterface, nullptr},
    {HOST_CLASS_SHADER_HANDLER, "Veltor::VozuZivuzu", ETHandler, nullptr},
    {HOST_CLASS_SHADER_INTERFACE, "Veltor::VozuZivuzu", ETInterface, nullptr},
    {HOST_CLASS_SHADER_HANDLER, "Veltor::VavEvorova", CSHandler, nullptr},
    {HOST_CLASS_SHADER_INTERFACE, "Veltor::VavEvorova", CSInterface, nullptr},
    {HOST_CLASS_SHADER_HANDLER, "Veltor::VavEvorovaClassic", CSCHandler, nullptr},
    {HOST_CLASS_SHADER_INTERFACE, "Veltor::VavEvorovaClassic", CSCInterface, nullptr},
    {HOST_CLASS_SHADER_HANDLER, "Veltor::SasShadowDispatcher", SASHandler, nullptr},
    {HOST_CLASS_SHADER_HANDLER, "Veltor::SasShadowReceiver", SAS2Handler, nullptr},
    {HOST_CLASS_PIXELFILTER_HANDLER, "Veltor::DARizorav", TBHandler, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

} // namespace

extern "C" {
__attribute__((visibility("default"))) HostModuleDescriptor _mod_descrip = {
    HOST_MODULE_SYNC, HOST_MODULE_SYSTEM_VERSION, HOST_MODULE_MACHINE, Startup, Shutdown,
    ServerDesc,
};
}
