// Light placement, arrival and shadow rays.
#include "host/render/render_lights.h"

#include <algorithm>
#include <cmath>

namespace vhost {

bool RenderLight::excludes(const ObjectItem* object) const {
    return std::find(excluded.begin(), excluded.end(), object) != excluded.end();
}

std::vector<RenderLight> collectLights(const Scene& scene, HostTime time) {
    std::vector<RenderLight> lights;
    // Only light items are taken, in the order scene.items() gives them.
    for (const auto& item : scene.items()) {
        if (item->type != ItemType::Light) continue;
        const LightItem& source = static_cast<const LightItem&>(*item);
        const Motion motion = scene.motionAt(source, time);
        RenderLight light;
        light.item = &source;
        light.type = source.lightType;
        light.position = scene.worldPoint(source.parent, motion.position, time);
        light.direction =
            normalized(scene.worldDirection(source.parent, axesFromRotation(motion.rotation).forward, time));
        // Intensity scales the colour here, so lightArrival returns it without further scaling.
        light.color = Vec3{source.color[0], source.color[1], source.color[2]} * source.intensity;
        light.flags = source.flags;
        light.castsShadows = source.shadowType == 1 && !(source.flags & HOST_LFL_NO_SHADOW);
        // The outer half-angle is clamped to [0, pi], and the inner one is the outer minus the
        // edge width, kept within [0, outer]; e.g. cone 0.5 and edge 0.1 give cosOuter = cos 0.5 ≈
        // 0.878 and cosInner = cos 0.4 ≈ 0.921.
        const double outer = std::clamp(source.coneAngle, 0.0, 3.14159265358979323846);
        const double inner = std::clamp(source.coneAngle - std::max(source.edgeAngle, 0.0), 0.0, outer);
        light.cosOuter = std::cos(outer);
        light.cosInner = std::cos(inner);
        // Every object whose name matches is excluded; names with no matching object add nothing.
        for (const std::string& name : source.excludedObjects)
            for (const auto& other : scene.items())
                if (other->type == ItemType::Object && other->name == name)
                    light.excluded.push_back(static_cast<const ObjectItem*>(other.get()));
        lights.push_back(std::move(light));
    }
    return lights;
}

bool lightArrival(const RenderLight& light, Vec3 position, Vec3& toLight, double& distance, Vec3& color) {
    if (light.type == HOST_LIGHT_DISTANT) {
        toLight = light.direction * -1.0;
        distance = std::numeric_limits<double>::infinity();
        color = light.color;
        // A zero forward axis gives no direction, so nothing arrives.
        return length(toLight) > 0.0;
    }
    const Vec3 offset = light.position - position;
    distance = length(offset);
    // Also false for NaN: a position on the light itself has no direction to it.
    if (!(distance > 0.0)) return false;
    toLight = offset * (1.0 / distance);
    color = light.color;
    if (light.type == HOST_LIGHT_SPOT) {
        // Cosine between the light's axis and the way from the light to the position.
        const double along = -dot(toLight, light.direction);
        if (along <= light.cosOuter) return false;
        if (along < light.cosInner) {
            // Smoothstep across the edge, with edge 0 at the outer cone and 1 at the inner;
            // halfway, edge 0.5 scales the colour by 0.25 * 2 = 0.5.
            const double edge = (along - light.cosOuter) / (light.cosInner - light.cosOuter);
            color = color * (edge * edge * (3.0 - 2.0 * edge));
        }
    }
    return true;
}

bool shadowed(const RenderScene& scene, Vec3 position, Vec3 toLight, double distance, long object) {
    // The shadow ray stops just short of the light, e.g. at 9.99999 for a light 10 away, so a
    // surface at the light itself does not count as blocking.
    const double far = std::isinf(distance) ? std::numeric_limits<double>::infinity() : distance * (1.0 - 1e-6);
    return scene.occluded(position, toLight, 0.0, far, object);
}

}  // namespace vhost
