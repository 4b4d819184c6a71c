// Camera placement from the scene and the pinhole projection both ways.
#include "host/render_camera.h"

namespace vhost {

// The negated comparisons reject a zoom or pixel aspect that is zero, negative or NaN as well as a
// missing camera or an empty frame, because rayDirection and project divide by or scale with these
// values.
bool CameraModel::fromScene(const Scene& scene, HostTime time, CameraModel& camera) {
    const CameraItem* item = scene.activeCamera();
    if (!item || item->frameWidth < 1 || item->frameHeight < 1 || !(item->zoomFactor > 0.0) ||
        !(item->pixelAspect > 0.0))
        return false;
    const Motion motion = scene.motionAt(*item, time);
    const Axes axes = axesFromRotation(motion.rotation);
    camera.item = item;
    // Position and axes come from the motion at this time, carried through the parent chain into
    // world space; the axes are renormalized so later dot products give true distances.
    camera.position = scene.worldPoint(item->parent, motion.position, time);
    camera.right = normalized(scene.worldDirection(item->parent, axes.right, time));
    camera.up = normalized(scene.worldDirection(item->parent, axes.up, time));
    camera.forward = normalized(scene.worldDirection(item->parent, axes.forward, time));
    camera.zoom = item->zoomFactor;
    camera.width = item->frameWidth;
    camera.height = item->frameHeight;
    camera.pixelAspect = item->pixelAspect;
    return true;
}

Vec3 CameraModel::rayDirection(double sx, double sy) const {
    const double half = height / 2.0;
    // The frame centre maps to 0 and one half frame height to 1; e.g. width 640, height 480,
    // aspect 1: sx 560 gives x = 80 / 240 = 1/3, and sy 0 gives y = 1.
    const double x = (sx - width / 2.0) * pixelAspect / half;
    const double y = (half - sy) / half;
    return normalized(right * x + up * y + forward * zoom);
}

bool CameraModel::project(Vec3 point, double& sx, double& sy) const {
    const Vec3 local = point - position;
    const double z = dot(local, forward);
    // A point on or behind the camera plane, or with a NaN depth, has no frame position and leaves
    // sx and sy untouched.
    if (!(z > 0.0)) return false;
    const double x = dot(local, right) / z * zoom;
    const double y = dot(local, up) / z * zoom;
    sx = x * (height / 2.0) / pixelAspect + width / 2.0;
    sy = height / 2.0 - y * height / 2.0;
    return true;
}

}  // namespace vhost
