// The "LW Scene Info 4" and "LW Time Info" records, refreshed from the scene.
#include <cstring>

#include "host/callback_guard.h"
#include "host/services/service_binding.h"
#include "host/services/scene_services.h"

namespace vhost {
namespace {

// Ignores its time argument and answers the active camera of whatever scene is bound at the call;
// nullptr is the failure value given to guarded, and it is also returned when no scene is bound.
HostItemID renderCamera(HostTime) {
    return guarded<HostItemID>(nullptr, []() -> HostItemID {
        Scene* scene = bound<Scene>();
        return scene ? scene->activeCamera() : nullptr;
    });
}

HostSceneInfo describe(const Scene& scene) {
    HostSceneInfo info;
    std::memset(&info, 0, sizeof info);  // memcmp below compares padding too
    info.name = scene.name.c_str();
    info.filename = scene.fileName.c_str();
    info.numPoints = scene.totalPoints();
    info.numPolygons = scene.totalPolygons();
    // The limited-region bit is cleared here and set again below only when the active camera has a
    // limited region, so the scene's own flag never decides it.
    info.renderOpts = scene.render.renderOptions & ~HOST_ROPT_LIMITEDREGION;
    info.frameStart = scene.render.frameStart;
    info.frameEnd = scene.render.frameEnd;
    info.frameStep = scene.render.frameStep;
    info.framesPerSecond = scene.render.framesPerSecond;
    // A minimum below one, such as 0, is reported as 1.
    info.minSamplesPerPixel = scene.render.minSamples < 1 ? 1 : scene.render.minSamples;
    info.maxSamplesPerPixel = scene.render.maxSamples;
    info.recursionDepth = scene.render.recursionDepth;
    info.renderCamera = renderCamera;
    info.numThreads = scene.render.threads;
    const CameraItem* camera = scene.activeCamera();
    info.frameWidth = camera ? camera->frameWidth : 0;
    info.frameHeight = camera ? camera->frameHeight : 0;
    info.pixelAspect = camera ? camera->pixelAspect : 1.0;
    if (camera && camera->limitedRegion) {
        info.renderOpts |= HOST_ROPT_LIMITEDREGION;
        for (size_t index = 0; index < 4; ++index) info.limitedRegion[index] = camera->region[index];
    } else {
        // Entries 0 and 1 stay zero from the memset, so a 640 by 480 frame gives the full-frame
        // region {0, 0, 639, 479}.
        info.limitedRegion[2] = info.frameWidth - 1;
        info.limitedRegion[3] = info.frameHeight - 1;
    }
    return info;
}

}  // namespace

HostSceneInfo* SceneRecords::sceneInfo(const Scene& scene) {
    // Built before taking the lock so reading the scene does not hold mutex_; the byte compare
    // then leaves sceneInfo_ untouched when nothing changed, and the returned pointer is the same
    // member for the life of this object.
    const HostSceneInfo fresh = describe(scene);
    std::lock_guard<std::mutex> lock(mutex_);
    if (std::memcmp(&fresh, &sceneInfo_, sizeof fresh) != 0) std::memcpy(&sceneInfo_, &fresh, sizeof fresh);
    return &sceneInfo_;
}

HostTimeInfo* SceneRecords::timeInfo(const Scene& scene) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Written only when the time or the frame differs from what the record holds.
    if (timeInfo_.time != scene.time || timeInfo_.frame != scene.frame) {
        timeInfo_.time = scene.time;
        timeInfo_.frame = scene.frame;
    }
    return &timeInfo_;
}

}  // namespace vhost
