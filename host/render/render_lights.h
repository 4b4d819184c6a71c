// The scene's lights as the renderer uses them for one frame: world placement, colour, flags
// and exclusions, the light arriving at a position before shadows, and ray-traced shadows.
#pragma once

#include <limits>
#include <vector>

#include "host/scene/item_motion.h"
#include "host/render/render_scene.h"
#include "host/scene/scene.h"

namespace vhost {

struct RenderLight {
    const LightItem* item = nullptr;
    int type = HOST_LIGHT_DISTANT;
    Vec3 position;           // world position
    Vec3 direction;          // unit world direction the light shines along (its forward axis)
    Vec3 color;              // colour times intensity
    unsigned int flags = 0;  // HOST_LFL_*
    bool castsShadows = false;  // ray-traced shadows (shadow type 1, no HOST_LFL_NO_SHADOW)
    double cosOuter = -1.0, cosInner = -1.0;  // spot cone edges
    std::vector<const ObjectItem*> excluded;  // objects the light does not light

    bool excludes(const ObjectItem* object) const;
};

// The lights of scene at time, in item order.
std::vector<RenderLight> collectLights(const Scene& scene, HostTime time);

// Light arriving at position before shadows: unit direction towards the light, the distance to
// it (infinite for a distant light) and the colour. Distant lights shine along their forward
// axis; point, linear and area lights shine from their position in every direction (linear and
// area lights are treated as points); spot lights add the cone with a smooth edge. There is no
// distance falloff. False when nothing arrives.
bool lightArrival(const RenderLight& light, Vec3 position, Vec3& toLight, double& distance, Vec3& color);

// Whether the way from position (already moved off its surface) to the light is blocked by an
// object that casts shadows; object (or -1) is the receiving object, skipped when it does not
// shadow itself.
bool shadowed(const RenderScene& scene, Vec3 position, Vec3 toLight, double distance, long object);

}  // namespace vhost
