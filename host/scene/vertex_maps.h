// Vertex-map access shared by the mesh accessors and the texture service: the (type, name) keys
// that HostVMapIDs stand for, finding a mesh's map by key, and a map's value at a point as the
// point itself or as one polygon sees it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_set>
#include <utility>

#include "host/scene/scene.h"
#include "hostapi/objects.h"
#include "hostapi/types.h"

namespace vhost {

// The scene's map type for a HOST_VMAP_* code; false for any other code.
bool vertexMapTypeOf(uint32_t code, VertexMapType& type);
// Values per point of a map type: 1 weight, 2 UV, 3 RGB, 4 RGBA.
int vertexMapDimensionOf(VertexMapType type);

// What a HostVMapID names: the same map in every mesh that has it.
struct VertexMapKey {
    VertexMapType type;
    std::string name;
};

// The keys handed out as HostVMapIDs: one per (type, name), never freed while the registry
// lives, so an ID stays valid and equal for the host's whole life. Safe from any thread.
class VertexMapKeys {
public:
    HostVMapID intern(VertexMapType type, const std::string& name);
    // The key behind id, or null when id was not handed out by this registry.
    const VertexMapKey* find(HostVMapID id) const;

private:
    mutable std::shared_mutex mutex_;
    std::map<std::pair<VertexMapType, std::string>, std::unique_ptr<VertexMapKey>> keys_;
    std::unordered_set<const void*> ids_;
};

// The mesh's map of key's type and name, or null.
const VertexMap* findVertexMap(const Mesh& mesh, const VertexMapKey& key);
// The map's value at point (an index from 0): true and values filled (dimension floats) when
// the point has one, else false with values untouched.
bool vertexMapPointValue(const VertexMap& map, size_t point, float* values);
// The same as polygon (an index from 0) sees it: the polygon's own value at point when the map
// gives one, else the point's value.
bool vertexMapPolygonValue(const VertexMap& map, size_t polygon, size_t point, float* values);

// The value of vmap (an ID that keys handed out) at point as polygon sees it, in object's mesh;
// polygon HOST_NO_POLYGON asks for the point's own value. False (values untouched) for an
// unknown ID, a mesh without that map, or a point without a value.
bool resolveVertexMapValue(const VertexMapKeys& keys, HostVMapID vmap, const ObjectItem& object,
                           HostPolygonID polygon, HostPointID point, float* values);

}  // namespace vhost
