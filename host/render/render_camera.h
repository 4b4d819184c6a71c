// The renderer's camera model: where the render camera sits at a time, the primary ray through
// a point of the frame, and whole rows of those rays at once. It is the same pinhole model the
// module projects with: a camera-space point (x, y, z) lands at x / z * zoom * (H / 2) / aspect
// + W / 2 across and H / 2 - y / z * zoom * H / 2 down, so rays through pixel centres hit what
// the module expects.
#pragma once

#include <string>
#include <vector>

#include "host/scene/item_motion.h"
#include "host/scene/scene.h"

namespace vhost {

struct CameraModel {
    const CameraItem* item = nullptr;
    Vec3 position;                  // world position
    Vec3 right, up, forward;        // world axes, unit length
    double zoom = 1.0;              // distance to the image plane in half frame heights
    int width = 0, height = 0;      // frame size in pixels
    double pixelAspect = 1.0;       // width / height of one pixel

    // The camera of scene at time; false when the scene has no camera, its frame is empty, or it
    // sits where no ray can start (beyond 1e18 m or not a number), with why saying which.
    static bool fromScene(const Scene& scene, HostTime time, CameraModel& camera, std::string* why = nullptr);

    // Unit world direction of the ray through frame position (sx, sy) in pixels, (0, 0) the
    // top-left corner of the frame: pixel (px, py) has its centre at (px + 0.5, py + 0.5).
    Vec3 rayDirection(double sx, double sy) const;
    // The parts of that direction before it is made unit length: across depends on sx only,
    // down on sy only, ahead on neither; rayDirection is normalized(across + down + ahead).
    Vec3 acrossPart(double sx) const;
    Vec3 downPart(double sy) const;
    Vec3 aheadPart() const { return forward * zoom; }
    // Depth of a world point along the forward axis (what the depth buffer holds).
    double depthOf(Vec3 point) const { return dot(point - position, forward); }
    // Frame position of a world point; false when it lies behind the camera.
    bool project(Vec3 point, double& sx, double& sy) const;
    // Angle one pixel spans at unit distance (the spot size of a primary hit per unit length).
    double pixelAngle() const { return 2.0 / (height * zoom); }
};

// The camera rays of a run of columns at one sub-pixel offset across: the across part of each
// column is worked out once, so a row of rays costs sums, a square root and a division per
// pixel (two pixels at a time where SSE2 is there), and every ray is exactly rayDirection's.
class CameraRows {
public:
    CameraRows(const CameraModel& camera, int firstColumn, int lastColumn, double offsetX);
    int columns() const { return static_cast<int>(acrossX_.size()); }
    // Unit directions through (x + offsetX, y + offsetY) for every column, into directions[0..columns).
    void row(int y, double offsetY, Vec3* directions) const;

private:
    const CameraModel& camera_;
    std::vector<double> acrossX_, acrossY_, acrossZ_;  // the across part of each column
    Vec3 ahead_;
};

}  // namespace vhost
