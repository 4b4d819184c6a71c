// The renderer's camera model: where the render camera sits at a time and the primary ray
// through a point of the frame. It is the same pinhole model the module projects with: a
// camera-space point (x, y, z) lands at x / z * zoom * (H / 2) / aspect + W / 2 across and
// H / 2 - y / z * zoom * H / 2 down, so rays through pixel centres hit what the module expects.
#pragma once

#include "host/item_motion.h"
#include "host/scene.h"

namespace vhost {

struct CameraModel {
    const CameraItem* item = nullptr;
    Vec3 position;                  // world position
    Vec3 right, up, forward;        // world axes, unit length
    double zoom = 1.0;              // distance to the image plane in half frame heights
    int width = 0, height = 0;      // frame size in pixels
    double pixelAspect = 1.0;       // width / height of one pixel

    // The camera of scene at time; false when the scene has no camera or its frame is empty.
    static bool fromScene(const Scene& scene, HostTime time, CameraModel& camera);

    // Unit world direction of the ray through frame position (sx, sy) in pixels, (0, 0) the
    // top-left corner of the frame: pixel (px, py) has its centre at (px + 0.5, py + 0.5).
    Vec3 rayDirection(double sx, double sy) const;
    // Depth of a world point along the forward axis (what the depth buffer holds).
    double depthOf(Vec3 point) const { return dot(point - position, forward); }
    // Frame position of a world point; false when it lies behind the camera.
    bool project(Vec3 point, double& sx, double& sy) const;
    // Angle one pixel spans at unit distance (the spot size of a primary hit per unit length).
    double pixelAngle() const { return 2.0 / (height * zoom); }
};

}  // namespace vhost
