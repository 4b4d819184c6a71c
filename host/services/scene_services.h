// The services that read the in-memory scene: item, object, camera, light and surface info, and
// the scene and time records the host keeps current. Each table's functions reach the bound scene
// (see service_binding.h).
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/scene/scene.h"
#include "host/scene/vertex_maps.h"
#include "hostapi/camera.h"
#include "hostapi/items.h"
#include "hostapi/light.h"
#include "hostapi/objects.h"
#include "hostapi/scene.h"
#include "hostapi/surface.h"
#include "hostapi/timeinfo.h"

namespace vhost {

const HostItemInfo& itemInfoTable();
const HostObjectInfo& objectInfoTable();
const HostCameraInfo& cameraInfoTable();
const HostLightInfo& lightInfoTable();
const HostSurfaceFuncs& surfaceFuncsTable();

// The scene-info and time-info records handed to the module. refresh rewrites a record only when
// the scene changed, so that render threads reading it meanwhile see no torn writes.
class SceneRecords {
public:
    HostSceneInfo* sceneInfo(const Scene& scene);
    HostTimeInfo* timeInfo(const Scene& scene);

private:
    std::mutex mutex_;
    HostSceneInfo sceneInfo_{};
    HostTimeInfo timeInfo_{};
};

// The mesh accessors handed out by objectInfo.meshInfo; each lives until the module destroys it
// or the host goes. The vertex-map IDs their vmapLookup gives live as long as the pool.
class MeshAccessPool {
public:
    HostMeshInfo* open(const ObjectItem& object);
    void close(HostMeshInfo* mesh);
    const ObjectItem* objectOf(HostMeshInfo* mesh) const;
    int liveCount() const;
    VertexMapKeys& vertexMapKeys() { return vertexMapKeys_; }

private:
    struct Access {
        HostMeshInfo table{};
        const ObjectItem* object = nullptr;
    };
    mutable std::mutex mutex_;
    std::unordered_map<const HostMeshInfo*, std::unique_ptr<Access>> open_;
    VertexMapKeys vertexMapKeys_;
};

// Keeps the null-terminated surface lists of byName / byObject alive: a list once handed out is
// never changed or freed while the host lives.
class SurfaceListCache {
public:
    const HostSurfaceID* keep(const std::string& key, std::vector<HostSurfaceID> list);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<std::vector<HostSurfaceID>>> lists_;
};

}  // namespace vhost
