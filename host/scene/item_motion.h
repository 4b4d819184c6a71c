// Vector math, the rotation convention of items (left-handed, +y up, +z forward, +x right;
// bank (about z) is applied first, then pitch (about x), then heading (about y)) and keyframed
// motion channels.
#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace vhost {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 multiplyComponents(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalized(Vec3 a) {
    const double len = length(a);
    return len > 0.0 ? a * (1.0 / len) : a;
}

// The item's own axes expressed in its parent's space.
struct Axes {
    Vec3 right, up, forward;
};

// Axes of a rotation given as (heading, pitch, bank) in radians.
Axes axesFromRotation(Vec3 headingPitchBank);

// Where an item sits in its parent's space at one time.
struct Motion {
    Vec3 position;               // where the pivot point lies in the parent's space
    Vec3 rotation;               // heading, pitch, bank in radians
    Vec3 scale{1.0, 1.0, 1.0};
    Vec3 pivot;                  // the point of the item's own space it rotates about
    Vec3 pivotRotation;          // heading, pitch, bank in radians
};

// How an envelope moves between two keys.
enum class Interpolation {
    Linear,  // straight line between the two keys
    Step     // holds a key's value until the next key
};

// One key of a channel: its value at a frame (fractional frames allowed).
struct Key {
    double frame = 0.0;
    double value = 0.0;
};

// A keyframed channel. Keys are in strictly increasing frame order; before the first key and
// after the last the channel holds that key's value.
struct Envelope {
    std::vector<Key> keys;
    Interpolation interpolation = Interpolation::Linear;

    bool keyed() const { return !keys.empty(); }
    // The value at frame; fallback when the envelope has no keys.
    double valueAt(double frame, double fallback) const;
};

// The keyframed channels of an item, by Motion field and axis (x y z, or heading pitch bank in
// radians). A channel without keys keeps the value of the item's constant Motion.
struct MotionEnvelopes {
    std::array<Envelope, 3> position, rotation, scale, pivot;

    bool keyed() const;
};

// The constant motion with every keyed channel replaced by its value at frame.
Motion evaluateMotion(const Motion& constant, const MotionEnvelopes& envelopes, double frame);

// A world-space point an item keeps pointing its +z axis at: heading and pitch follow from it,
// bank stays the item's own. Each coordinate may be keyed.
struct LookAt {
    bool enabled = false;
    Vec3 point;
    std::array<Envelope, 3> envelopes;

    Vec3 pointAt(double frame) const;
};

// Heading and pitch (radians) that turn +z towards direction; (0, 0) for a zero direction.
void aimRotation(Vec3 direction, double& heading, double& pitch);

// A point of the item's own space in its parent's space.
Vec3 pointToParent(const Motion& motion, Vec3 point);
// A direction of the item's own space in its parent's space (rotation and scale, no offset).
Vec3 directionToParent(const Motion& motion, Vec3 direction);
// The inverse of pointToParent: a point of the parent's space in the item's own space (a zero
// scale component maps to 0).
Vec3 pointFromParent(const Motion& motion, Vec3 point);

}  // namespace vhost
