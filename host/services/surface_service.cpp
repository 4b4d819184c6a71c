// The C table of "Surface Functions 3" (also offered as 2) and the lists it keeps alive.
#include <cstring>

#include "host/callback_guard.h"
#include "host/services/service_binding.h"
#include "host/services/scene_services.h"

namespace vhost {

// Appends the null terminator, then stores the list under its key unless it equals the last one
// stored there, in which case that earlier copy is returned again. Stored vectors are never
// changed afterwards, and push_back on a deque leaves earlier elements in place, so each pointer
// handed out stays valid; a list that changes and later changes back is stored anew.
const HostSurfaceID* SurfaceListCache::keep(const std::string& key, std::vector<HostSurfaceID> list) {
    list.push_back(nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    auto& kept = lists_[key];
    if (kept.empty() || kept.back() != list) kept.push_back(std::move(list));
    return kept.back().data();
}

namespace {

Surface* surfaceOf(HostSurfaceID id) {
    Scene* scene = bound<Scene>();
    return scene ? scene->findSurface(id) : nullptr;
}

// Copies the bound scene's surface list and answers its first entry, or null when no scene is
// bound or there are no surfaces.
HostSurfaceID first() {
    return guarded<HostSurfaceID>(nullptr, []() -> HostSurfaceID {
        Scene* scene = bound<Scene>();
        if (!scene) return nullptr;
        const auto all = scene->surfaces();
        return all.empty() ? nullptr : all.front();
    });
}

HostSurfaceID next(HostSurfaceID id) {
    return guarded<HostSurfaceID>(nullptr, [id]() -> HostSurfaceID {
        Scene* scene = bound<Scene>();
        if (!scene) return nullptr;
        const auto all = scene->surfaces();
        // The bound index + 1 < size also keeps an empty list out of the loop; the last surface
        // and an unknown id both yield null.
        for (size_t index = 0; index + 1 < all.size(); ++index)
            if (all[index] == id) return all[index + 1];
        return nullptr;
    });
}

// The surfaces whose name and owner file match (null: any), as a kept null-terminated list.
const HostSurfaceID* matching(const char* name, const char* objectName) {
    Scene* scene = bound<Scene>();
    SurfaceListCache* lists = bound<SurfaceListCache>();
    if (!(scene && lists)) return nullptr;
    std::vector<HostSurfaceID> list;
    // A null criterion matches every surface.
    for (Surface* surface : scene->surfaces())
        if ((!name || surface->name == name) && (!objectName || surface->owner->fileName == objectName))
            list.push_back(surface);
    // The prefixes keep a null criterion apart from a literal "*": name "Red" with any object
    // gives "n:Red\n*", while name "*" gives "n:*\n*".
    const std::string key = std::string(name ? "n:" + std::string(name) : "*") + '\n' +
                            (objectName ? "o:" + std::string(objectName) : "*");
    return lists->keep(key, std::move(list));
}

const HostSurfaceID* byName(const char* name, const char* objectName) {
    return guarded<const HostSurfaceID*>(nullptr, [&]() -> const HostSurfaceID* {
        return name ? matching(name, objectName) : nullptr;
    });
}

// The object name is required here and any surface name matches; byName instead requires the name.
const HostSurfaceID* byObject(const char* objectName) {
    return guarded<const HostSurfaceID*>(nullptr, [&]() -> const HostSurfaceID* {
        return objectName ? matching(nullptr, objectName) : nullptr;
    });
}

const char* name(HostSurfaceID id) {
    return guarded<const char*>(nullptr, [id]() -> const char* {
        const Surface* surface = surfaceOf(id);
        return surface ? surface->name.c_str() : nullptr;
    });
}

const char* sceneObject(HostSurfaceID id) {
    return guarded<const char*>(nullptr, [id]() -> const char* {
        const Surface* surface = surfaceOf(id);
        return surface ? surface->owner->fileName.c_str() : nullptr;
    });
}

// Channels are matched by content with strcmp; the answer points into the surface itself, not at a
// copy, and is null for an unknown surface, a null channel or an unlisted one.
const double* getFlt(HostSurfaceID id, const char* channel) {
    return guarded<const double*>(nullptr, [&]() -> const double* {
        const Surface* surface = surfaceOf(id);
        if (!surface || !channel) return nullptr;
        const struct {
            const char* channel;
            const double* value;
        } channels[] = {
            {HOST_SURF_COLOR, surface->color},
            {HOST_SURF_LUMINOSITY, &surface->luminosity},
            {HOST_SURF_DIFFUSE, &surface->diffuse},
            {HOST_SURF_SPECULAR, &surface->specular},
            {HOST_SURF_GLOSSINESS, &surface->glossiness},
            {HOST_SURF_REFLECTION, &surface->reflection},
            {HOST_SURF_TRANSPARENCY, &surface->transparency},
            {HOST_SURF_REFRACTION_INDEX, &surface->refractionIndex},
            {HOST_SURF_TRANSLUCENCY, &surface->translucency},
            {HOST_SURF_SMOOTHING, &surface->smoothingAngle},
        };
        for (const auto& entry : channels)
            if (std::strcmp(entry.channel, channel) == 0) return entry.value;
        return nullptr;
    });
}

// The positional order must follow the fields of HostSurfaceFuncs.
const HostSurfaceFuncs kSurfaceFuncs = {first, next, byName, byObject, name, sceneObject, getFlt};

}  // namespace

const HostSurfaceFuncs& surfaceFuncsTable() { return kSurfaceFuncs; }

}  // namespace vhost
