// Rotation axes, the local-to-parent mapping of an item's motion and keyframe evaluation.
#include "host/scene/item_motion.h"

#include <algorithm>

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

// Scales each component first, then rotates by summing the axes weighted by the scaled components.
// Position and pivot take no part.
Vec3 directionToParent(const Motion& motion, Vec3 direction) {
    const Axes axes = axesFromRotation(motion.rotation);
    const Vec3 scaled = multiplyComponents(direction, motion.scale);
    return axes.right * scaled.x + axes.up * scaled.y + axes.forward * scaled.z;
}

// Measures the point from the pivot, so the pivot itself lands exactly on position.
Vec3 pointToParent(const Motion& motion, Vec3 point) {
    return motion.position + directionToParent(motion, point - motion.pivot);
}

// Undoes pointToParent by projecting the offset onto each axis, which inverts the rotation because
// the axes are orthonormal. It then divides out the scale and adds the pivot back.
Vec3 pointFromParent(const Motion& motion, Vec3 point) {
    const Axes axes = axesFromRotation(motion.rotation);
    const Vec3 offset = point - motion.position;
    auto unscale = [](double value, double scale) { return scale != 0.0 ? value / scale : 0.0; };
    return Vec3{unscale(dot(offset, axes.right), motion.scale.x), unscale(dot(offset, axes.up), motion.scale.y),
                unscale(dot(offset, axes.forward), motion.scale.z)} +
           motion.pivot;
}

double Envelope::valueAt(double frame, double fallback) const {
    if (keys.empty()) return fallback;
    if (!(frame > keys.front().frame)) return keys.front().value;  // also catches a NaN frame
    if (frame >= keys.back().frame) return keys.back().value;
    // The first key after frame; frame lies in [previous key, next key).
    const auto next = std::upper_bound(keys.begin(), keys.end(), frame,
                                       [](double f, const Key& key) { return f < key.frame; });
    const Key& after = *next;
    const Key& before = *(next - 1);
    if (interpolation == Interpolation::Step) return before.value;
    // With keys (0, 10) and (10, 20), frame 2.5 finds the key at 10 as after, so t = 0.25 and the
    // result is 12.5; under Step it is 10. Keys in strictly increasing frame order keep the
    // divisor above zero.
    const double t = (frame - before.frame) / (after.frame - before.frame);
    return before.value + (after.value - before.value) * t;
}

// True as soon as any of the twelve channels has a key.
bool MotionEnvelopes::keyed() const {
    for (const auto* channels : {&position, &rotation, &scale, &pivot})
        for (const Envelope& envelope : *channels)
            if (envelope.keyed()) return true;
    return false;
}

namespace {

Vec3 evaluate(const std::array<Envelope, 3>& envelopes, Vec3 constant, double frame) {
    return {envelopes[0].valueAt(frame, constant.x), envelopes[1].valueAt(frame, constant.y),
            envelopes[2].valueAt(frame, constant.z)};
}

}  // namespace

// Starts from a copy, so pivotRotation, which has no envelopes, keeps its constant value.
Motion evaluateMotion(const Motion& constant, const MotionEnvelopes& envelopes, double frame) {
    Motion motion = constant;
    motion.position = evaluate(envelopes.position, constant.position, frame);
    motion.rotation = evaluate(envelopes.rotation, constant.rotation, frame);
    motion.scale = evaluate(envelopes.scale, constant.scale, frame);
    motion.pivot = evaluate(envelopes.pivot, constant.pivot, frame);
    return motion;
}

Vec3 LookAt::pointAt(double frame) const { return evaluate(envelopes, point, frame); }

// A direction straight up or down has no horizontal part, so heading is set to 0 rather than taken
// from atan2(0, 0). For example, (0, -1, 0) gives heading 0 and pitch pi/2.
void aimRotation(Vec3 direction, double& heading, double& pitch) {
    const double horizontal = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    if (horizontal == 0.0 && direction.y == 0.0) {
        heading = pitch = 0.0;
        return;
    }
    heading = horizontal > 0.0 ? std::atan2(direction.x, direction.z) : 0.0;
    pitch = std::atan2(-direction.y, horizontal);  // a positive pitch turns +z towards -y
}

}  // namespace vhost
