// Shading of one spot: the shading record filled from a hit, the surface's shaders run on the
// calling thread, and the host's lighting of what the shaders left (lights, shadows, ambient,
// radiosity, caustics, highlights, reflection, transmission, replacement). Also the ray
// functions of the shading and pixel-filter records: plain C functions that reach the frame
// through the calling thread's render context.
#pragma once

#include <vector>

#include "host/render/render_buffers.h"
#include "host/render/render_camera.h"
#include "host/render/render_lights.h"
#include "host/render/render_plugins.h"
#include "host/render/render_sampling.h"
#include "host/render/render_scene.h"
#include "hostapi/shading.h"

namespace vhost {

// Everything about a frame that the render threads read and nobody changes while they run.
struct FrameSetup {
    const Scene* scene = nullptr;
    const RenderScene* geometry = nullptr;
    const std::vector<RenderLight>* lights = nullptr;
    const RenderPlugins* plugins = nullptr;
    CameraModel camera;
    HostFrame frame = 0;
    HostTime time = 0.0;
    int renderOptions = 0;   // HOST_ROPT_*
    int recursionDepth = 0;  // reflection / refraction bounces allowed
    Vec3 ambient;            // ambient colour times intensity
    Vec3 backdrop;
    int radiosityRays = 0;
    double radiosityIntensity = 1.0;
    double causticsIntensity = 1.0;
    unsigned int extraMask = 0;  // extra buffers (1 << HOST_BUF_*) the samples must fill
};

// Binds a render context to the calling thread for one pixel sample; the ray functions of the
// records act on it. Nested bindings restore the outer one.
class PixelContext {
public:
    PixelContext(const FrameSetup& frame, int x, int y, int pass);
    ~PixelContext();
    PixelContext(const PixelContext&) = delete;
    PixelContext& operator=(const PixelContext&) = delete;

    // Starts another sample of the same frame, as a new context for (x, y, pass) would: a row
    // binds one context and moves it along instead of binding one per pixel.
    void moveTo(int x, int y, int pass);

    // Shades the camera ray along direction (unit length, the camera's rayDirection of the
    // sample's frame position) that hit what hit says (null: nothing, the sample is then
    // backdropSample's; RenderScene::intersectRow traces a row of them) as the sample of pixel
    // (x, y) in pass, moving the context there, and fills the sample's colour, alpha and the
    // asked extra buffers.
    void shadePrimary(int x, int y, int pass, Vec3 direction, const RayHit* hit, SampleValues& sample);

    // The state the ray functions work on.
    struct State {
        const FrameSetup* frame = nullptr;
        int x = 0, y = 0;                          // the frame pixel being rendered
        SampleRandom random;                       // seeded by frame, pixel and pass
        const HostShaderAccess* spot = nullptr;    // innermost spot whose shaders run now
        long spotObject = -1;                      // its object (index into the geometry)
        bool gathering = false;                    // inside a radiosity gather
        long raysTraced = 0;                       // rays the ray functions traced on this context
    };
    State& state() { return state_; }
    // The context bound to the calling thread, or null.
    static PixelContext* current();

private:
    State state_;
    PixelContext* outer_;
};

// The sample of a camera ray that hits nothing: the backdrop, alpha 0, no depth. It is the same
// for every pixel of the frame, so a pass works it out once.
SampleValues backdropSample(const FrameSetup& frame);

// The ray functions handed out in the records; they act on the calling thread's context and
// return a miss (-1, nothing arriving) when the thread renders nothing.
int hostIlluminate(HostItemID light, const double position[3], double direction[3], double color[3]);
double hostRayTrace(const double position[3], const double direction[3], double color[3]);
double hostRayCast(const double position[3], const double direction[3]);
double hostRayShade(const double position[3], const double direction[3], HostShaderAccess* result);

}  // namespace vhost
