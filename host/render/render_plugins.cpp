// Pairing the scene's server slots with the host's instances.
#include "host/render/render_plugins.h"

#include "host/host.h"

namespace vhost {
namespace {

// Entry i of slots and of made are the same server; keeps the enabled ones.
std::vector<const ServerInstance*> enabledOf(const std::vector<ServerSlot>& slots,
                                             const std::vector<const ServerInstance*>& made) {
    std::vector<const ServerInstance*> enabled;
    for (size_t index = 0; index < slots.size() && index < made.size(); ++index)
        if (slots[index].enabled && made[index]->serverName() == slots[index].name) enabled.push_back(made[index]);
    return enabled;
}

}  // namespace

RenderPlugins collectRenderPlugins(Host& host) {
    RenderPlugins plugins;
    for (const auto& instance : host.instances()) plugins.all.push_back(instance.get());
    for (Surface* surface : host.scene().surfaces()) {
        std::vector<const ServerInstance*> enabled = enabledOf(surface->shaders, host.shadersOf(*surface));
        if (!enabled.empty()) plugins.shaders[surface] = std::move(enabled);
    }
    plugins.pixelFilters = enabledOf(host.scene().pixelFilters, host.instancesOf(HandlerKind::PixelFilter));
    plugins.imageFilters = enabledOf(host.scene().imageFilters, host.instancesOf(HandlerKind::ImageFilter));
    return plugins;
}

}  // namespace vhost
