// The renderer's frame loop: the render life cycle of every instance (init, newTime per frame,
// cleanup), per frame the geometry at the frame's time, the antialiasing passes on N threads
// with the pixel filters, the image filters once the passes are done, and the finished frame
// handed to the caller. Render memory ends with the render.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "host/render/frame_times.h"
#include "host/render/render_buffers.h"
#include "hostapi/types.h"

namespace vhost {

class Host;

// A finished frame: the output after the image filters, and the buffers the passes filled.
struct RenderedFrame {
    HostFrame frame = 0;
    int width = 0, height = 0;
    std::vector<float> rgba;  // 4 floats per pixel, row 0 at the top, linear 0-1 (not clamped)
    const FrameBuffers* buffers = nullptr;  // valid during the frameDone call only
    int passes = 0;
    long samples = 0;
    FrameTimes times;  // where the frame's time went, up to the image filters' end
};

struct RenderOptions {
    // Frames to render; by default the scene's range and step.
    HostFrame firstFrame = 0, lastFrame = -1;
    bool useSceneFrames = true;
    int threads = 0;  // 0: the scene's thread count
    // Extra buffers (1 << HOST_BUF_*) to compute even when no filter asks for them.
    unsigned int extraBuffers = 0;
    // The image filters' monitor reports an abort after this many steps (-1: never); for tests.
    long abortFilterAfterSteps = -1;
    // Set (e.g. by a SIGINT handler) to stop the render between rows and in the image filters.
    const std::atomic<bool>* cancel = nullptr;
    // Embree device configuration (null: Embree's default).
    const char* embreeConfig = nullptr;
    // Fraction of the whole render done, from 0 to 1.
    std::function<void(double)> progress;
    // Receives each finished frame; returning false stops the render with error set.
    std::function<bool(const RenderedFrame&, std::string& error)> frameDone;
};

struct RenderReport {
    bool ok = false;
    bool aborted = false;       // an image filter's monitor or the cancel flag stopped it
    std::string error;          // one line when !ok
    int framesRendered = 0;
    unsigned int extraBuffers = 0;  // the extra buffers the last frame computed
};

// Renders the host's scene with every instance of the host. Never throws.
RenderReport renderScene(Host& host, const RenderOptions& options);

}  // namespace vhost
