// Vector math and the rotation convention of items: left-handed, +y up, +z forward, +x right;
// bank (about z) is applied first, then pitch (about x), then heading (about y).
#pragma once

#include <cmath>

namespace vhost {

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3 multiplyComponents(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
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

// Where an item sits in its parent's space. Keyframed channels will produce one of these per
// time; today an item holds a single one.
struct Motion {
    Vec3 position;               // where the pivot point lies in the parent's space
    Vec3 rotation;               // heading, pitch, bank in radians
    Vec3 scale{1.0, 1.0, 1.0};
    Vec3 pivot;                  // the point of the item's own space it rotates about
    Vec3 pivotRotation;          // heading, pitch, bank in radians
};

// A point of the item's own space in its parent's space.
Vec3 pointToParent(const Motion& motion, Vec3 point);
// A direction of the item's own space in its parent's space (rotation and scale, no offset).
Vec3 directionToParent(const Motion& motion, Vec3 direction);

}  // namespace vhost
