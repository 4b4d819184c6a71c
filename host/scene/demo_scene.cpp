// Builds the built-in demo scene used by the vhost commands and by tests that need a whole scene.
#include "host/scene/demo_scene.h"

#include "host/scene/primitives.h"

namespace vhost {

Scene makeDemoScene() {
    // Angles are kept in radians: each degree figure below is multiplied by pi/180, so 15.0 *
    // degree is about 0.2618 and 30.0 * degree is about 0.5236.
    const double degree = 3.14159265358979323846 / 180.0;
    Scene scene;
    scene.name = "Demo";
    // The first and last frame are both 1, so the render range covers a single frame, and the
    // scene is then set to that frame.
    scene.render.frameStart = 1;
    scene.render.frameEnd = 1;
    scene.render.framesPerSecond = 30.0;
    scene.render.minSamples = 1;
    scene.render.maxSamples = 4;
    scene.render.threads = 4;
    // Shadow and reflection tracing are both switched on by OR-ing their option flags into one
    // mask.
    scene.render.renderOptions = HOST_ROPT_SHADOWTRACE | HOST_ROPT_REFLECTTRACE;
    scene.setFrame(1);

    CameraItem& camera = scene.addCamera("Camera");
    camera.motion.position = {0.0, 2.0, -6.0};
    camera.motion.rotation = {0.0, 15.0 * degree, 0.0};  // looking slightly down at the sphere
    camera.frameWidth = 640;
    camera.frameHeight = 480;
    // The region's far corner is one less than the frame size in each direction (639 for a width
    // of 640, 479 for a height of 480), so it spans the whole frame.
    camera.region = {0, 0, 639, 479};
    scene.renderCamera = &camera;

    LightItem& sun = scene.addLight("Sun", HOST_LIGHT_DISTANT);
    sun.motion.rotation = {30.0 * degree, 45.0 * degree, 0.0};
    sun.intensity = 1.0;

    LightItem& fill = scene.addLight("Fill", HOST_LIGHT_POINT);
    fill.motion.position = {-4.0, 3.0, -2.0};
    fill.color = {0.8, 0.85, 1.0};
    fill.intensity = 0.5;
    fill.shadowType = 0;

    ObjectItem& ground = scene.addObject("Ground", "Ground.lwo");
    ground.mesh = makePlaneMesh(20.0, 4, "Ground");
    Surface& groundSurface = scene.addSurface(ground, "Ground");
    groundSurface.color[0] = 0.6;
    groundSurface.color[1] = 0.6;
    groundSurface.color[2] = 0.55;

    ObjectItem& ball = scene.addObject("Sphere", "Sphere.lwo");
    ball.motion.position = {0.0, 1.0, 0.0};
    ball.mesh = makeSphereMesh(1.0, 24, 12, "Sphere");
    Surface& ballSurface = scene.addSurface(ball, "Sphere");
    ballSurface.color[0] = 0.9;
    ballSurface.color[1] = 0.3;
    ballSurface.color[2] = 0.2;
    ballSurface.specular = 0.4;
    ballSurface.smoothing = true;
    // The smoothing angle is just under a right angle, stored in radians: 89.5 * degree is about
    // 1.5621.
    ballSurface.smoothingAngle = 89.5 * degree;
    return scene;
}

}  // namespace vhost
