// The C table of "LW Item Info 3": item enumeration, names, motion parameters in local and world
// space, and the servers of items and of the scene's filter lists.
#include <cstring>

#include "host/callback_guard.h"
#include "host/services/service_binding.h"
#include "host/services/scene_services.h"
#include "hostapi/module.h"

namespace vhost {
namespace {

// The binding is looked up anew on each call.
Scene* scene() {
    return bound<Scene>();
}

// The item's enum is compared as an int with the module's raw type number; an unknown number
// matches no item.
bool typeMatches(const Item& item, int type) { return static_cast<int>(item.type) == type; }

// This returns the first item of the type in list order. A null parent accepts any parent;
// otherwise only that parent's children match.
HostItemID first(int type, HostItemID parent) {
    return guarded<HostItemID>(nullptr, [&]() -> HostItemID {
        if (!scene()) return nullptr;
        for (const auto& item : scene()->items())
            if (typeMatches(*item, type) && (!parent || item->parent == parent)) return item.get();
        return nullptr;
    });
}

// This returns the next item of the same type after id. The parent filter of first is not applied,
// so the walk goes on over items of that type whatever their parent.
HostItemID next(HostItemID id) {
    return guarded<HostItemID>(nullptr, [&]() -> HostItemID {
        if (!scene()) return nullptr;
        const Item* current = scene()->findItem(id);
        if (!current) return nullptr;
        const auto& items = scene()->items();
        bool passed = false;
        for (const auto& item : items) {
            if (passed && item->type == current->type) return item.get();
            if (item.get() == current) passed = true;
        }
        return nullptr;
    });
}

// Children are taken in list order. A null previous gives the first child. If previous is not a
// child of parent, passed never turns true and the result is null.
HostItemID nextChildAfter(const Item* parent, const void* previous) {
    bool passed = previous == nullptr;
    for (const auto& item : scene()->items()) {
        if (item->parent != parent) continue;
        if (passed) return item.get();
        if (item.get() == previous) passed = true;
    }
    return nullptr;
}

HostItemID firstChild(HostItemID id) {
    return guarded<HostItemID>(nullptr, [&]() -> HostItemID {
        if (!scene()) return nullptr;
        const Item* parent = scene()->findItem(id);
        return parent ? nextChildAfter(parent, nullptr) : nullptr;
    });
}

HostItemID nextChild(HostItemID parentId, HostItemID previous) {
    return guarded<HostItemID>(nullptr, [&]() -> HostItemID {
        if (!scene()) return nullptr;
        const Item* parent = scene()->findItem(parentId);
        // Both the parent and previous must be items of the scene.
        if (!parent || !scene()->findItem(previous)) return nullptr;
        return nextChildAfter(parent, previous);
    });
}

HostItemID parent(HostItemID id) {
    return guarded<HostItemID>(nullptr, [&]() -> HostItemID {
        const Item* item = scene() ? scene()->findItem(id) : nullptr;
        return item ? item->parent : nullptr;
    });
}

int type(HostItemID id) {
    return guarded(-1, [&] {
        const Item* item = scene() ? scene()->findItem(id) : nullptr;
        return item ? static_cast<int>(item->type) : -1;
    });
}

const char* name(HostItemID id) {
    return guarded<const char*>(nullptr, [&]() -> const char* {
        const Item* item = scene() ? scene()->findItem(id) : nullptr;
        return item ? item->name.c_str() : nullptr;
    });
}

// The output is zeroed first, so an unknown id or an unknown which leaves (0,0,0).
void param(HostItemID id, int which, HostTime time, double vector[3]) {
    guardedVoid([&] {
        if (!vector) return;
        vector[0] = vector[1] = vector[2] = 0.0;
        const Item* item = scene() ? scene()->findItem(id) : nullptr;
        if (!item) return;
        // Motion is sampled at time, and the three local axes are derived from its rotation.
        const Motion motion = scene()->motionAt(*item, time);
        const Axes axes = axesFromRotation(motion.rotation);
        Vec3 value;
        switch (which) {
            case HOST_PARAM_POSITION: value = motion.position; break;
            case HOST_PARAM_RIGHT: value = axes.right; break;
            case HOST_PARAM_UP: value = axes.up; break;
            case HOST_PARAM_FORWARD: value = axes.forward; break;
            case HOST_PARAM_ROTATION: value = motion.rotation; break;
            case HOST_PARAM_SCALING: value = motion.scale; break;
            case HOST_PARAM_PIVOT: value = motion.pivot; break;
            case HOST_PARAM_PIVOT_ROT: value = motion.pivotRotation; break;
            case HOST_PARAM_W_POSITION: value = scene()->worldPoint(item->parent, motion.position, time); break;
            // World axes go through the parents' rotation and scale; normalised because a scaled
            // parent stretches them.
            case HOST_PARAM_W_RIGHT: value = normalized(scene()->worldDirection(item->parent, axes.right, time)); break;
            case HOST_PARAM_W_UP: value = normalized(scene()->worldDirection(item->parent, axes.up, time)); break;
            case HOST_PARAM_W_FORWARD:
                value = normalized(scene()->worldDirection(item->parent, axes.forward, time));
                break;
            // An unknown parameter returns with the output still zeroed.
            default: return;
        }
        vector[0] = value.x;
        vector[1] = value.y;
        vector[2] = value.z;
    });
}

// The server list an (item, class) pair names: the item's own, or with a null item the scene's
// image-filter or pixel-filter list.
const ServerSlot* serverSlot(HostItemID id, const char* className, int index) {
    // index counts from 1: 1 is the first matching slot, and 0 or less gives null.
    if (!scene() || !className || index < 1) return nullptr;
    std::vector<const ServerSlot*> matching;
    // Without an item, only the image-filter and pixel-filter class names choose a scene list.
    // Every slot of that list counts, whatever its className.
    if (!id) {
        const std::vector<ServerSlot>* list = nullptr;
        if (std::strcmp(className, HOST_CLASS_IMAGEFILTER_HANDLER) == 0) list = &scene()->imageFilters;
        if (std::strcmp(className, HOST_CLASS_PIXELFILTER_HANDLER) == 0) list = &scene()->pixelFilters;
        if (!list) return nullptr;
        for (const ServerSlot& slot : *list) matching.push_back(&slot);
    } else {
        const Item* item = scene()->findItem(id);
        if (!item) return nullptr;
        // For an item, only slots whose className equals the requested one count. With servers
        // A:Shader, B:Displacement, C:Shader, Shader index 2 gives C.
        for (const ServerSlot& slot : item->servers)
            if (slot.className == className) matching.push_back(&slot);
    }
    // An index past the number of matches gives null.
    return static_cast<size_t>(index) <= matching.size() ? matching[static_cast<size_t>(index) - 1] : nullptr;
}

const char* server(HostItemID id, const char* className, int index) {
    return guarded<const char*>(nullptr, [&]() -> const char* {
        const ServerSlot* slot = serverSlot(id, className, index);
        return slot ? slot->name.c_str() : nullptr;
    });
}

// HOST_SERVER_DISABLED is the only flag ever set here.
unsigned int serverFlags(HostItemID id, const char* className, int index) {
    return guarded(0u, [&] {
        const ServerSlot* slot = serverSlot(id, className, index);
        return !slot || !slot->enabled ? HOST_SERVER_DISABLED : 0u;  // a missing server is not enabled
    });
}

// The entries must follow the field order of HostItemInfo.
const HostItemInfo kItemInfo = {first, next, firstChild, nextChild, parent, type, name, param, server, serverFlags};

}  // namespace

const HostItemInfo& itemInfoTable() { return kItemInfo; }

}  // namespace vhost
