// The rendered frame agrees with the projection a module computes from the host's services:
// small markers at known world points appear at the pixel that the view matrix built from
// "LW Item Info 3" world axes and "LW Camera Info 3" zoom and pixel aspect gives, within half
// a pixel, for a turned, parented camera with non-square pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/scene/primitives.h"
#include "host/render/renderer.h"
#include "hostapi/camera.h"
#include "hostapi/items.h"
#include "hostapi/services.h"

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The module's projection: view-space x = r.(P - p), y = u.(P - p), z = f.(P - p), then
// x' = x / z * zoom, y' = y / z * zoom, pixel = (x' * (H / 2) / aspect + W / 2, H / 2 - y' * H / 2).
bool moduleProjection(vhost::Host& host, const double point[3], double& px, double& py) {
    auto* items = static_cast<HostItemInfo*>(vhost::Host::globalLookup(HOST_ITEMINFO_NAME, HOST_GLOBAL_TRANSIENT));
    auto* cameras = static_cast<HostCameraInfo*>(vhost::Host::globalLookup(HOST_CAMERAINFO_NAME, HOST_GLOBAL_TRANSIENT));
    if (!items || !cameras) return false;
    const HostTime time = host.scene().time;
    HostItemID camera = host.scene().activeCamera();
    double p[3], r[3], u[3], f[3];
    items->param(camera, HOST_PARAM_W_POSITION, time, p);
    items->param(camera, HOST_PARAM_W_RIGHT, time, r);
    items->param(camera, HOST_PARAM_W_UP, time, u);
    items->param(camera, HOST_PARAM_W_FORWARD, time, f);
    const double d[3] = {point[0] - p[0], point[1] - p[1], point[2] - p[2]};
    const double x = r[0] * d[0] + r[1] * d[1] + r[2] * d[2];
    const double y = u[0] * d[0] + u[1] * d[1] + u[2] * d[2];
    const double z = f[0] * d[0] + f[1] * d[1] + f[2] * d[2];
    if (z <= 0.0) return false;
    const double zoom = cameras->zoomFactor(camera, time);
    const double aspect = cameras->pixelAspect(camera, time);
    int width = 0, height = 0;
    cameras->resolution(camera, &width, &height);
    px = x / z * zoom * (height / 2.0) / aspect + width / 2.0;
    py = height / 2.0 - y / z * zoom * height / 2.0;
    return true;
}

TEST(RenderProjection, MarkersAppearWhereTheModulesProjectionPutsThem) {
    vhost::Host host;
    vhost::Scene scene;
    scene.ambientIntensity = 0.0;
    scene.render.adaptiveThreshold = 0.0;
    scene.setFrame(1);
    // The camera rides on a turned rig, so its world axes come from the parent chain.
    vhost::ObjectItem& rig = scene.addObject("Rig");
    rig.motion.position = {0.5, 1.0, -2.0};
    rig.motion.rotation = {10.0 * kDegree, 0.0, 5.0 * kDegree};
    vhost::CameraItem& camera = scene.addCamera("Camera");
    camera.motion.position = {0.0, 0.5, -4.0};
    camera.motion.rotation = {-15.0 * kDegree, 8.0 * kDegree, 0.0};
    camera.frameWidth = 160;
    camera.frameHeight = 90;
    camera.pixelAspect = 1.2;
    camera.zoomFactor = 2.5;
    scene.setParent(camera, &rig);
    scene.renderCamera = &camera;
    const std::vector<std::array<double, 3>> points = {
        {0.0, 0.0, 0.0}, {1.5, 0.8, 1.0}, {-2.0, -0.5, 2.0}, {0.7, 1.9, -0.5}, {-1.0, 1.2, 3.0}};
    for (size_t index = 0; index < points.size(); ++index) {
        vhost::ObjectItem& marker = scene.addObject("Marker" + std::to_string(index));
        marker.mesh = vhost::makeSphereMesh(0.06, 16, 8, "Marker");
        marker.motion.position = {points[index][0], points[index][1], points[index][2]};
        vhost::Surface& surface = scene.addSurface(marker, "Marker");
        surface.luminosity = 1.0;
        surface.diffuse = 0.0;
        surface.color[0] = (index + 1) / 8.0;  // tells the markers apart
        surface.color[1] = surface.color[2] = 0.0;
    }
    host.setScene(std::move(scene));

    std::vector<float> rgba;
    int width = 0;
    vhost::RenderOptions options;
    options.frameDone = [&](const vhost::RenderedFrame& frame, std::string&) {
        rgba = frame.rgba;
        width = frame.width;
        return true;
    };
    const vhost::RenderReport report = vhost::renderScene(host, options);
    ASSERT_TRUE(report.ok) << report.error;
    ASSERT_FALSE(rgba.empty());

    for (size_t index = 0; index < points.size(); ++index) {
        double sumX = 0.0, sumY = 0.0;
        int count = 0;
        for (size_t at = 0; at < rgba.size() / 4; ++at)
            if (rgba[at * 4 + 3] > 0.0f && std::fabs(rgba[at * 4] - (index + 1) / 8.0) < 1e-4) {
                sumX += static_cast<double>(at % static_cast<size_t>(width)) + 0.5;
                sumY += static_cast<double>(at / static_cast<size_t>(width)) + 0.5;
                ++count;
            }
        ASSERT_GT(count, 0) << "marker " << index << " is not in the frame";
        double px = 0.0, py = 0.0;
        ASSERT_TRUE(moduleProjection(host, points[index].data(), px, py));
        EXPECT_NEAR(sumX / count, px, 0.5) << "marker " << index;
        EXPECT_NEAR(sumY / count, py, 0.5) << "marker " << index;
    }
}

}  // namespace
