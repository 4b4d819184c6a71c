// The C table of "LW Object Info 5" (also offered as 4 and 3) and the mesh accessors it hands out,
// vertex maps included.
#include "host/callback_guard.h"
#include "host/services/service_binding.h"
#include "host/services/scene_services.h"
#include "host/scene/vertex_maps.h"

namespace vhost {
namespace {

// Resolves an item ID through the bound scene. It returns null when no scene is bound, when the ID
// is unknown, or when the item is not an object, so callers handle all three cases the same way.
const ObjectItem* objectOf(HostItemID id) {
    Scene* scene = bound<Scene>();
    const Item* item = scene ? scene->findItem(id) : nullptr;
    return item && item->type == ItemType::Object ? static_cast<const ObjectItem*>(item) : nullptr;
}

// Maps an accessor handle back to its object's mesh, but only while the pool still lists that
// handle as open. A destroyed or foreign handle gives null, so every mesh callback below returns
// its fallback value instead of reading the mesh.
const Mesh* meshOf(HostMeshInfo* mesh) {
    MeshAccessPool* meshes = bound<MeshAccessPool>();
    const ObjectItem* object = meshes && mesh ? meshes->objectOf(mesh) : nullptr;
    return object ? &object->mesh : nullptr;
}

// Polygon IDs run from 1 to the polygon count. ID 1 is polygons[0], and an ID equal to the count
// is the last polygon, which is why the test is > rather than >=.
const MeshPolygon* polygonOf(const Mesh* mesh, HostPolygonID polygon) {
    if (!mesh || polygon == HOST_NO_POLYGON || polygon > mesh->polygons.size()) return nullptr;
    return &mesh->polygons[polygon - 1];
}

// After the accessor is closed, meshOf no longer finds the handle, so later calls on it return 0,
// -1 or null.
void meshDestroy(HostMeshInfo* mesh) {
    guardedVoid([mesh] {
        if (MeshAccessPool* meshes = bound<MeshAccessPool>()) meshes->close(mesh);
    });
}

int meshNumPoints(HostMeshInfo* mesh) {
    return guarded(0, [mesh] {
        const Mesh* data = meshOf(mesh);
        return data ? static_cast<int>(data->points.size()) : 0;
    });
}

int meshNumPolygons(HostMeshInfo* mesh) {
    return guarded(0, [mesh] {
        const Mesh* data = meshOf(mesh);
        return data ? static_cast<int>(data->polygons.size()) : 0;
    });
}

int polSize(HostMeshInfo* mesh, HostPolygonID polygon) {
    return guarded(0, [&] {
        const MeshPolygon* found = polygonOf(meshOf(mesh), polygon);
        return found ? static_cast<int>(found->vertices.size()) : 0;
    });
}

HostPointID polVertex(HostMeshInfo* mesh, HostPolygonID polygon, int index) {
    return guarded<HostPointID>(HOST_NO_POINT, [&]() -> HostPointID {
        const MeshPolygon* found = polygonOf(meshOf(mesh), polygon);
        if (!found || index < 0 || static_cast<size_t>(index) >= found->vertices.size()) return HOST_NO_POINT;
        // Polygons store 0-based point indices, but the point IDs handed out are 1-based. A stored
        // index of 4 becomes point ID 5, and pntBasePos and pntVGet subtract 1 again.
        return found->vertices[static_cast<size_t>(index)] + 1;
    });
}

// Returns 0 after writing the three coordinates. It returns -1 and leaves position untouched for
// an unknown mesh, a null buffer, or a point outside 1 to the point count.
int pntBasePos(HostMeshInfo* mesh, HostPointID point, float position[3]) {
    return guarded(-1, [&] {
        const Mesh* data = meshOf(mesh);
        if (!data || !position || point == HOST_NO_POINT || point > data->points.size()) return -1;
        const auto& found = data->points[point - 1];
        position[0] = found[0];
        position[1] = found[1];
        position[2] = found[2];
        return 0;
    });
}

const char* polSurface(HostMeshInfo* mesh, HostPolygonID polygon) {
    return guarded<const char*>(nullptr, [&]() -> const char* {
        const MeshPolygon* found = polygonOf(meshOf(mesh), polygon);
        // The pointer aims into the polygon's own string, so it stays valid only as long as that
        // string is not changed or freed.
        return found ? found->surface.c_str() : nullptr;
    });
}

// The map of the accessor's mesh that vmap names, or null.
const VertexMap* vertexMapOf(HostMeshInfo* mesh, HostVMapID vmap) {
    // vmap is an interned key, not a map. The key is resolved again against this accessor's mesh
    // on every call, so a key for a map that only another object has gives null here.
    MeshAccessPool* meshes = bound<MeshAccessPool>();
    const Mesh* data = meshOf(mesh);
    const VertexMapKey* key = meshes && data ? meshes->vertexMapKeys().find(vmap) : nullptr;
    return key ? findVertexMap(*data, *key) : nullptr;
}

// Hands out a key when any object in the scene has a map of that type and name. A key can
// therefore exist for a map the asking mesh lacks, and reads through it then return 0. An unknown
// type code or a null name gives null.
HostVMapID vmapLookup(HostMeshInfo* mesh, uint32_t type, const char* name) {
    return guarded<HostVMapID>(nullptr, [&]() -> HostVMapID {
        Scene* scene = bound<Scene>();
        MeshAccessPool* meshes = bound<MeshAccessPool>();
        VertexMapType kind;
        if (!(scene && meshes) || !name || !vertexMapTypeOf(type, kind)) return nullptr;
        const VertexMapKey wanted{kind, name};
        // The asking mesh is the usual owner; other objects are looked at only when it has none.
        const Mesh* own = meshOf(mesh);
        bool known = own && findVertexMap(*own, wanted);
        const auto& items = scene->items();
        // The loop condition includes !known, so the scan stops at the first object that has the
        // map.
        for (auto item = items.begin(); !known && item != items.end(); ++item)
            known = (*item)->type == ItemType::Object &&
                    findVertexMap(static_cast<const ObjectItem&>(**item).mesh, wanted) != nullptr;
        return known ? meshes->vertexMapKeys().intern(kind, name) : nullptr;
    });
}

// The dimension depends only on the map type stored in the key, so the accessor argument is not
// needed.
int vmapDimension(HostMeshInfo*, HostVMapID vmap) {
    return guarded(0, [vmap] {
        MeshAccessPool* meshes = bound<MeshAccessPool>();
        const VertexMapKey* key = meshes ? meshes->vertexMapKeys().find(vmap) : nullptr;
        return key ? vertexMapDimensionOf(key->type) : 0;
    });
}

// Returns 1 when a value was written to values and 0 otherwise. The 1-based point ID is turned
// back into a 0-based index.
int pntVGet(HostMeshInfo* mesh, HostVMapID vmap, HostPointID point, float* values) {
    return guarded(0, [&] {
        const VertexMap* map = vertexMapOf(mesh, vmap);
        if (!map || point == HOST_NO_POINT) return 0;
        return vertexMapPointValue(*map, point - 1, values) ? 1 : 0;
    });
}

int pntVPGet(HostMeshInfo* mesh, HostVMapID vmap, HostPointID point, HostPolygonID polygon, float* values) {
    return guarded(0, [&] {
        const VertexMap* map = vertexMapOf(mesh, vmap);
        if (!map || point == HOST_NO_POINT) return 0;
        // Without a polygon this behaves like pntVGet. With one, the per-polygon value is asked
        // for instead: point 3 of polygon 2 reads point index 2 of polygon index 1.
        if (polygon == HOST_NO_POLYGON) return vertexMapPointValue(*map, point - 1, values) ? 1 : 0;
        return vertexMapPolygonValue(*map, polygon - 1, point - 1, values) ? 1 : 0;
    });
}

const char* filename(HostItemID id) {
    return guarded<const char*>(nullptr, [id]() -> const char* {
        const ObjectItem* object = objectOf(id);
        return object ? object->fileName.c_str() : nullptr;
    });
}

int numPoints(HostItemID id) {
    return guarded(0, [id] {
        const ObjectItem* object = objectOf(id);
        return object ? static_cast<int>(object->mesh.points.size()) : 0;
    });
}

int numPolygons(HostItemID id) {
    return guarded(0, [id] {
        const ObjectItem* object = objectOf(id);
        return object ? static_cast<int>(object->mesh.polygons.size()) : 0;
    });
}

unsigned int shadowOpts(HostItemID id) {
    return guarded(0u, [id] {
        const ObjectItem* object = objectOf(id);
        return object ? object->shadowOptions : 0u;
    });
}

// The time argument is ignored; the object's dissolve is a single fixed value.
double dissolve(HostItemID id, HostTime) {
    return guarded(0.0, [id] {
        const ObjectItem* object = objectOf(id);
        return object ? object->dissolve : 0.0;
    });
}

HostMeshInfo* meshInfo(HostItemID id, int) {
    // Objects are not deformed yet, so the frozen and the rest mesh are the same.
    return guarded<HostMeshInfo*>(nullptr, [id]() -> HostMeshInfo* {
        const ObjectItem* object = objectOf(id);
        MeshAccessPool* meshes = bound<MeshAccessPool>();
        // Every call opens a new accessor that stays in the pool, and counts in liveCount, until
        // the module destroys it.
        return object && meshes ? meshes->open(*object) : nullptr;
    });
}

// The table is initialized by position, so this order must follow the field order of
// HostObjectInfo.
const HostObjectInfo kObjectInfo = {filename, numPoints, numPolygons, shadowOpts, dissolve, meshInfo};

}  // namespace

// The pool owns the accessor on the heap. The handle is the address of the accessor's own table,
// and priv points back at the accessor. Moving the unique_ptr into open_ does not move the
// accessor, so the handle stays the same.
HostMeshInfo* MeshAccessPool::open(const ObjectItem& object) {
    auto access = std::make_unique<Access>();
    access->object = &object;
    access->table.priv = access.get();
    access->table.destroy = meshDestroy;
    access->table.numPoints = meshNumPoints;
    access->table.numPolygons = meshNumPolygons;
    access->table.polSize = polSize;
    access->table.polVertex = polVertex;
    access->table.pntBasePos = pntBasePos;
    access->table.polSurface = polSurface;
    access->table.vmapLookup = vmapLookup;
    access->table.vmapDimension = vmapDimension;
    access->table.pntVGet = pntVGet;
    access->table.pntVPGet = pntVPGet;
    HostMeshInfo* handle = &access->table;
    // The table is filled in before the lock is taken. Other threads can only find the handle once
    // the complete accessor is in open_.
    std::lock_guard<std::mutex> lock(mutex_);
    open_[handle] = std::move(access);
    return handle;
}

void MeshAccessPool::close(HostMeshInfo* mesh) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Closing an unknown or already closed handle erases nothing.
    open_.erase(mesh);
}

const ObjectItem* MeshAccessPool::objectOf(HostMeshInfo* mesh) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = open_.find(mesh);
    // The object pointer is used after the lock is released; it points into the scene, not into
    // the pool.
    return found == open_.end() ? nullptr : found->second->object;
}

int MeshAccessPool::liveCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(open_.size());
}

const HostObjectInfo& objectInfoTable() { return kObjectInfo; }

}  // namespace vhost
