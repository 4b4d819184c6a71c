// Vertex-map keys and value lookups.
#include "host/scene/vertex_maps.h"

#include <algorithm>
#include <mutex>


namespace vhost {

// Returns false for unknown codes and leaves type unchanged, so callers must check the result
// before using type.
bool vertexMapTypeOf(uint32_t code, VertexMapType& type) {
    switch (code) {
        case HOST_VMAP_WGHT: type = VertexMapType::Weight; return true;
        case HOST_VMAP_TXUV: type = VertexMapType::Uv; return true;
        case HOST_VMAP_RGB: type = VertexMapType::Rgb; return true;
        case HOST_VMAP_RGBA: type = VertexMapType::Rgba; return true;
        default: return false;
    }
}

int vertexMapDimensionOf(VertexMapType type) {
    switch (type) {
        case VertexMapType::Weight: return 1;
        case VertexMapType::Uv: return 2;
        case VertexMapType::Rgb: return 3;
        case VertexMapType::Rgba: return 4;
    }
    // Reached only for values outside the four enumerators.
    return 0;
}

// Looks up under a shared lock first, so repeat lookups from many threads do not block each other.
HostVMapID VertexMapKeys::intern(VertexMapType type, const std::string& name) {
    auto wanted = std::make_pair(type, name);
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        auto found = keys_.find(wanted);
        if (found != keys_.end()) return found->second.get();
    }
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // Another thread may insert the same key between releasing the shared lock and taking the
    // exclusive one; operator[] then finds its entry and the null check avoids replacing it.
    std::unique_ptr<VertexMapKey>& slot = keys_[wanted];
    if (!slot) {
        slot = std::make_unique<VertexMapKey>(VertexMapKey{type, name});
        // The id is the key's address, which stays fixed because the key is held by unique_ptr.
        ids_.insert(slot.get());
    }
    return slot.get();
}

const VertexMapKey* VertexMapKeys::find(HostVMapID id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    // Any id that intern did not hand out, including null, gives null instead of being cast.
    return id && ids_.count(id) ? static_cast<const VertexMapKey*>(id) : nullptr;
}

const VertexMap* findVertexMap(const Mesh& mesh, const VertexMapKey& key) {
    for (const VertexMap& map : mesh.vertexMaps)
        if (map.type == key.type && map.name == key.name) return &map;
    return nullptr;
}

bool vertexMapPointValue(const VertexMap& map, size_t point, float* values) {
    const size_t dimension = static_cast<size_t>(std::max(map.dimension, 0));
    // A zero or negative dimension, or values too short to hold this point, yields false.
    if (!values || dimension == 0 || (point + 1) * dimension > map.values.size()) return false;
    // An empty absent list means every point has a value; otherwise a point beyond its end counts
    // as absent.
    if (!map.absent.empty() && (point >= map.absent.size() || map.absent[point])) return false;
    std::copy_n(map.values.begin() + static_cast<std::ptrdiff_t>(point * dimension), dimension, values);
    return true;
}

bool vertexMapPolygonValue(const VertexMap& map, size_t polygon, size_t point, float* values) {
    if (!values) return false;
    // Indices above UINT32_MAX skip the lookup rather than being narrowed onto another entry.
    if (!map.perPolygon.empty() && polygon <= UINT32_MAX && point <= UINT32_MAX) {
        auto found = map.perPolygon.find({static_cast<uint32_t>(polygon), static_cast<uint32_t>(point)});
        const size_t dimension = static_cast<size_t>(std::max(map.dimension, 0));
        if (found != map.perPolygon.end() && found->second.size() >= dimension && dimension > 0) {
            std::copy_n(found->second.begin(), dimension, values);
            return true;
        }
    }
    // Without a per-polygon entry, the point's own value is used.
    return vertexMapPointValue(map, point, values);
}

bool resolveVertexMapValue(const VertexMapKeys& keys, HostVMapID vmap, const ObjectItem& object,
                           HostPolygonID polygon, HostPointID point, float* values) {
    const VertexMapKey* key = keys.find(vmap);
    if (!key || point == HOST_NO_POINT) return false;
    const VertexMap* map = findVertexMap(object.mesh, *key);
    if (!map) return false;
    // Host ids are one-based; subtracting one gives the zero-based indices the map arrays use.
    if (polygon == HOST_NO_POLYGON) return vertexMapPointValue(*map, point - 1, values);
    return vertexMapPolygonValue(*map, polygon - 1, point - 1, values);
}

}  // namespace vhost
