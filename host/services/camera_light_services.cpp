// The C tables of "LW Camera Info 3" and "LW Light Info".
#include <cmath>

#include "host/callback_guard.h"
#include "host/services/service_binding.h"
#include "host/services/scene_services.h"

namespace vhost {
namespace {

// Resolves id in the bound scene and casts only after checking the item's type, so a light's ID
// passed where a camera is wanted gives null rather than a wrong cast; with no scene bound the
// result is null too.
template <typename Kind>
const Kind* itemOf(HostItemID id, ItemType type) {
    Scene* scene = bound<Scene>();
    const Item* item = scene ? scene->findItem(id) : nullptr;
    return item && item->type == type ? static_cast<const Kind*>(item) : nullptr;
}

const CameraItem* cameraOf(HostItemID id) { return itemOf<CameraItem>(id, ItemType::Camera); }
const LightItem* lightOf(HostItemID id) { return itemOf<LightItem>(id, ItemType::Light); }

// An unknown or non-camera ID gives 0.0; no function here reads its time argument, so every value
// is the scene's current one.
double zoomFactor(HostItemID id, HostTime) {
    return guarded(0.0, [id] {
        const CameraItem* camera = cameraOf(id);
        return camera ? camera->zoomFactor : 0.0;
    });
}

// Example: zoom factor 3.2 and aperture height 0.015 give 3.2 * 0.015 * 1000 / 2 = 24.
double focalLength(HostItemID id, HostTime) {
    // The zoom factor is in half frame heights, so the lens sits zoom * aperture / 2 from the film.
    return guarded(0.0, [id] {
        const CameraItem* camera = cameraOf(id);
        return camera ? camera->zoomFactor * camera->apertureHeight * 1000.0 / 2.0 : 0.0;
    });
}

// Angles are in radians, measured in half frame heights: the vertical half extent is 1, the
// horizontal one width * pixel aspect / height. For 640 x 480, aspect 1, zoom 3.2: h = 2 *
// atan(1.333 / 3.2) ≈ 0.790 and v = 2 * atan(1 / 3.2) ≈ 0.606. A zero zoom or frame height leaves
// both at 0 instead of dividing by zero.
void fovAngles(HostItemID id, HostTime, double* horizontal, double* vertical) {
    guardedVoid([&] {
        const CameraItem* camera = cameraOf(id);
        double h = 0.0, v = 0.0;
        if (camera && camera->zoomFactor > 0.0 && camera->frameHeight > 0) {
            const double halfWidth = camera->frameWidth * camera->pixelAspect / camera->frameHeight;
            h = 2.0 * std::atan(halfWidth / camera->zoomFactor);
            v = 2.0 * std::atan(1.0 / camera->zoomFactor);
        }
        if (horizontal) *horizontal = h;
        if (vertical) *vertical = v;
    });
}

void resolution(HostItemID id, int* width, int* height) {
    guardedVoid([&] {
        const CameraItem* camera = cameraOf(id);
        if (width) *width = camera ? camera->frameWidth : 0;
        if (height) *height = camera ? camera->frameHeight : 0;
    });
}

double pixelAspect(HostItemID id, HostTime) {
    return guarded(0.0, [id] {
        const CameraItem* camera = cameraOf(id);
        return camera ? camera->pixelAspect : 0.0;
    });
}

// Without a limited region the bounds are the whole frame, inclusive, so 640 x 480 gives 0, 0,
// 639, 479 and the result is 0; a limited region copies the camera's four region values and
// returns 1. An unknown ID gives all zeros and 0; null outputs are skipped.
int regionLimits(HostItemID id, int* x0, int* y0, int* x1, int* y1) {
    return guarded(0, [&] {
        const CameraItem* camera = cameraOf(id);
        int bounds[4] = {0, 0, 0, 0};
        if (camera) {
            if (camera->limitedRegion) {
                for (int index = 0; index < 4; ++index) bounds[index] = camera->region[static_cast<size_t>(index)];
            } else {
                bounds[2] = camera->frameWidth - 1;
                bounds[3] = camera->frameHeight - 1;
            }
        }
        if (x0) *x0 = bounds[0];
        if (y0) *y0 = bounds[1];
        if (x1) *x1 = bounds[2];
        if (y1) *y1 = bounds[3];
        return camera && camera->limitedRegion ? 1 : 0;
    });
}

// Each channel is scaled by the intensity, whereas ambientColor returns the unscaled color. A null
// array is left alone; with no scene bound every channel is 0.
void ambient(HostTime, double color[3]) {
    guardedVoid([&] {
        Scene* scene = bound<Scene>();
        if (!color) return;
        for (size_t channel = 0; channel < 3; ++channel)
            color[channel] = scene ? scene->ambientColor[channel] * scene->ambientIntensity : 0.0;
    });
}

void ambientColor(HostTime, double color[3]) {
    guardedVoid([&] {
        Scene* scene = bound<Scene>();
        if (!color) return;
        for (size_t channel = 0; channel < 3; ++channel) color[channel] = scene ? scene->ambientColor[channel] : 0.0;
    });
}

double ambientIntensity(HostTime) {
    return guarded(0.0, [] {
        Scene* scene = bound<Scene>();
        return scene ? scene->ambientIntensity : 0.0;
    });
}

int lightType(HostItemID id) {
    return guarded(-1, [id] {
        const LightItem* light = lightOf(id);
        return light ? light->lightType : -1;
    });
}

// As with ambient, the color comes premultiplied by the light's intensity; intensity returns that
// factor alone.
void lightColor(HostItemID id, HostTime, double color[3]) {
    guardedVoid([&] {
        const LightItem* light = lightOf(id);
        if (!color) return;
        for (size_t channel = 0; channel < 3; ++channel)
            color[channel] = light ? light->color[channel] * light->intensity : 0.0;
    });
}

int shadowType(HostItemID id) {
    return guarded(0, [id] {
        const LightItem* light = lightOf(id);
        return light ? light->shadowType : 0;
    });
}

void coneAngles(HostItemID id, HostTime, double* radius, double* edge) {
    guardedVoid([&] {
        const LightItem* light = lightOf(id);
        if (radius) *radius = light ? light->coneAngle : 0.0;
        if (edge) *edge = light ? light->edgeAngle : 0.0;
    });
}

unsigned int lightFlags(HostItemID id) {
    return guarded(0u, [id] {
        const LightItem* light = lightOf(id);
        return light ? light->flags : 0u;
    });
}

double intensity(HostItemID id, HostTime) {
    return guarded(0.0, [id] {
        const LightItem* light = lightOf(id);
        return light ? light->intensity : 0.0;
    });
}

// Exclusion goes by name: the object counts as excluded when its name equals any entry of the
// light's list, so objects sharing that name are excluded alike. 0 when either ID is unknown or of
// the wrong type.
int excludes(HostItemID lightId, HostItemID objectId) {
    return guarded(0, [&] {
        const LightItem* light = lightOf(lightId);
        const ObjectItem* object = itemOf<ObjectItem>(objectId, ItemType::Object);
        if (!light || !object) return 0;
        for (const std::string& name : light->excludedObjects)
            if (name == object->name) return 1;
        return 0;
    });
}

// Aggregate initialisation is positional, so each list must follow the member order of its C table
// struct; in the light table ambientColor and ambientIntensity come last.
const HostCameraInfo kCameraInfo = {zoomFactor, focalLength, fovAngles, resolution, pixelAspect, regionLimits};
const HostLightInfo kLightInfo = {ambient,    lightType,  lightColor, shadowType,   coneAngles,
                                  lightFlags, intensity,  excludes,   ambientColor, ambientIntensity};

}  // namespace

const HostCameraInfo& cameraInfoTable() { return kCameraInfo; }
const HostLightInfo& lightInfoTable() { return kLightInfo; }

}  // namespace vhost
