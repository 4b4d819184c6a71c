// Rotation axes and the local-to-parent mapping of an item's motion.
#include "host/item_motion.h"

namespace vhost {

Axes axesFromRotation(Vec3 hpb) {
    const double ch = std::cos(hpb.x), sh = std::sin(hpb.x);
    const double cp = std::cos(hpb.y), sp = std::sin(hpb.y);
    const double cb = std::cos(hpb.z), sb = std::sin(hpb.z);
    // Columns of heading(y) * pitch(x) * bank(z); a positive pitch turns +z towards -y.
    Axes axes;
    axes.right = {ch * cb + sh * sp * sb, cp * sb, -sh * cb + ch * sp * sb};
    axes.up = {-ch * sb + sh * sp * cb, cp * cb, sh * sb + ch * sp * cb};
    axes.forward = {sh * cp, -sp, ch * cp};
    return axes;
}

Vec3 directionToParent(const Motion& motion, Vec3 direction) {
    const Axes axes = axesFromRotation(motion.rotation);
    const Vec3 scaled = multiplyComponents(direction, motion.scale);
    return axes.right * scaled.x + axes.up * scaled.y + axes.forward * scaled.z;
}

Vec3 pointToParent(const Motion& motion, Vec3 point) {
    return motion.position + directionToParent(motion, point - motion.pivot);
}

}  // namespace vhost
