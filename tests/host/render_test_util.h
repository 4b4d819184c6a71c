// Helpers of the renderer tests: small scenes made in code, a render that keeps copies of the
// finished frames and their buffers, and the camera ray of a pixel written out independently
// of the renderer (the pinhole model the module projects with).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/scene/primitives.h"
#include "host/render/renderer.h"

namespace rendertest {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

struct FrameCopy {
    HostFrame frame = 0;
    int width = 0, height = 0;
    std::vector<float> rgba;
    std::map<int, std::vector<float>> buffers;  // extra buffer type -> plane
    int passes = 0;

    const float* pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    float buffer(int type, int x, int y) const { return buffers.at(type)[static_cast<size_t>(y) * width + x]; }
};

struct Capture {
    vhost::RenderReport report;
    std::vector<FrameCopy> frames;
};

// Renders host's scene, keeping every frame and the extra buffers it computed.
inline Capture renderCapture(vhost::Host& host, vhost::RenderOptions options = {}) {
    Capture capture;
    options.frameDone = [&capture](const vhost::RenderedFrame& frame, std::string&) {
        FrameCopy copy;
        copy.frame = frame.frame;
        copy.width = frame.width;
        copy.height = frame.height;
        copy.rgba = frame.rgba;
        copy.passes = frame.passes;
        for (int type = 0; type < HOST_BUF_EXTRA_COUNT; ++type) {
            if (!frame.buffers->has(type)) continue;
            std::vector<float>& plane = copy.buffers[type];
            for (int y = 0; y < frame.height; ++y) {
                const float* row = frame.buffers->row(type, y);
                plane.insert(plane.end(), row, row + frame.width);
            }
        }
        capture.frames.push_back(std::move(copy));
        return true;
    };
    capture.report = vhost::renderScene(host, options);
    return capture;
}

// A camera at position looking along +z, turned by heading and pitch (radians).
inline vhost::CameraItem& addCamera(vhost::Scene& scene, vhost::Vec3 position, int width, int height,
                                    double heading = 0.0, double pitch = 0.0) {
    vhost::CameraItem& camera = scene.addCamera("Camera");
    camera.motion.position = position;
    camera.motion.rotation = {heading, pitch, 0.0};
    camera.frameWidth = width;
    camera.frameHeight = height;
    camera.region = {0, 0, width - 1, height - 1};
    scene.renderCamera = &camera;
    return camera;
}

// A scene with nothing but ambient-free defaults: one thread, one sample, shadows on.
inline vhost::Scene emptyScene() {
    vhost::Scene scene;
    scene.ambientIntensity = 0.0;
    scene.render.threads = 1;
    scene.render.minSamples = scene.render.maxSamples = 1;
    scene.render.adaptiveThreshold = 0.0;
    scene.setFrame(1);
    return scene;
}

// A smooth sphere of radius at position with a surface of the given colour.
inline vhost::Surface& addSphere(vhost::Scene& scene, const std::string& name, vhost::Vec3 position, double radius,
                                 const double color[3], int segments = 96, int rings = 48) {
    vhost::ObjectItem& ball = scene.addObject(name);
    ball.motion.position = position;
    ball.mesh = vhost::makeSphereMesh(radius, segments, rings, name);
    vhost::Surface& surface = scene.addSurface(ball, name);
    for (int channel = 0; channel < 3; ++channel) surface.color[channel] = color[channel];
    surface.smoothing = true;
    surface.smoothingAngle = 89.0 * kDegree;
    return surface;
}

// A square floor of side size in the y = 0 plane facing +y, cut into divisions x divisions quads.
inline vhost::ObjectItem& addFloor(vhost::Scene& scene, const std::string& name, double size, const double color[3],
                                   int divisions = 1) {
    vhost::ObjectItem& floor = scene.addObject(name);
    floor.mesh = vhost::makePlaneMesh(size, divisions, name);
    vhost::Surface& surface = scene.addSurface(floor, name);
    for (int channel = 0; channel < 3; ++channel) surface.color[channel] = color[channel];
    return floor;
}

// A camera height above the origin looking straight down (+z of the frame is up the image).
inline vhost::CameraItem& addTopCamera(vhost::Scene& scene, double height, int width, int heightPixels) {
    return addCamera(scene, {0.0, height, 0.0}, width, heightPixels, 0.0, 90.0 * kDegree);
}

// A distant light shining along the +z axis turned by heading and pitch.
inline vhost::LightItem& addDistantLight(vhost::Scene& scene, const std::string& name, double heading, double pitch,
                                         double intensity = 1.0) {
    vhost::LightItem& light = scene.addLight(name, HOST_LIGHT_DISTANT);
    light.motion.rotation = {heading, pitch, 0.0};
    light.intensity = intensity;
    return light;
}

// The camera ray through frame position (sx, sy): camera-space direction
// ((sx - W/2) * aspect / (H/2), (H/2 - sy) / (H/2), zoom) turned into the world by the camera's axes.
struct PinholeRay {
    vhost::Vec3 origin, direction;
};
inline PinholeRay pinholeRay(const vhost::Scene& scene, const vhost::CameraItem& camera, double sx, double sy) {
    const vhost::Motion motion = scene.motionAt(camera, scene.time);
    const vhost::Axes axes = vhost::axesFromRotation(motion.rotation);
    const double half = camera.frameHeight / 2.0;
    const vhost::Vec3 local{(sx - camera.frameWidth / 2.0) * camera.pixelAspect / half, (half - sy) / half,
                            camera.zoomFactor};
    const vhost::Vec3 direction = scene.worldDirection(camera.parent, axes.right * local.x + axes.up * local.y +
                                                                          axes.forward * local.z, scene.time);
    return {scene.worldPoint(camera.parent, motion.position, scene.time), vhost::normalized(direction)};
}

// Nearest distance along a unit ray to a sphere, or -1.
inline double hitSphere(const PinholeRay& ray, vhost::Vec3 centre, double radius) {
    const vhost::Vec3 offset = ray.origin - centre;
    const double b = vhost::dot(offset, ray.direction);
    const double c = vhost::dot(offset, offset) - radius * radius;
    const double discriminant = b * b - c;
    if (discriminant < 0.0) return -1.0;
    const double t = -b - std::sqrt(discriminant);
    return t > 0.0 ? t : -1.0;
}

}  // namespace rendertest
