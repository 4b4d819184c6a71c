// Which server instances a render runs: the shaders of each surface in their order, and the
// enabled pixel and image filters of the scene's lists, found among the host's instances.
#pragma once

#include <unordered_map>
#include <vector>

#include "host/scene/scene.h"
#include "host/server_instance.h"

namespace vhost {

class Host;

struct RenderPlugins {
    // Enabled shader instances per surface, in the surface's order.
    std::unordered_map<const Surface*, std::vector<const ServerInstance*>> shaders;
    // Enabled filters in the order of the scene's lists.
    std::vector<const ServerInstance*> pixelFilters;
    std::vector<const ServerInstance*> imageFilters;
    // Every instance of the host, for the render life cycle (init, newTime, cleanup).
    std::vector<const ServerInstance*> all;
};

// A surface's k-th shader slot is the k-th shader instance made with that surface as its
// context; a filter list's k-th slot is the k-th filter instance of that class. Disabled slots
// and slots without an instance are left out.
RenderPlugins collectRenderPlugins(Host& host);

}  // namespace vhost
