// The antialiasing passes of one frame on N threads: each pass samples every pixel of the
// region at the pass's sub-pixel offset (after minSamples passes only pixels that differ from a
// neighbour). The threads take a row at a time: its camera rays are traced, then shaded in
// order. With pixel filters, the whole pass is shaded first and the filters then run on every
// sample (pixel centres at whole-number positions), so a filter can rely on its neighbours'
// shading of the pass; the samples are folded into the frame buffers after the filters, without
// them a row at a time. Results do not depend on the thread count.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <vector>

#include "host/render/render_buffers.h"
#include "host/render/render_shading.h"
#include "host/server_instance.h"

namespace vhost {

struct PixelFilterRun {
    const ServerInstance* instance = nullptr;
    unsigned int flags = 0;  // from the filter's flags(): buffers and HOST_PFF_*
};

struct PassSettings {
    int minSamples = 1;
    int maxSamples = 1;
    double adaptiveThreshold = 0.0;  // 0: every pixel in every pass
    int threads = 1;
    std::array<int, 4> region{0, 0, -1, -1};  // x0, y0, x1, y1 inclusive
    const std::atomic<bool>* cancel = nullptr;
    // Called after each finished row with the rows done and the rows of all passes at most.
    std::function<void(long done, long total)> progress;
};

struct PassReport {
    int passes = 0;         // passes run
    long samples = 0;       // samples taken
    bool cancelled = false;
    double shadingSeconds = 0.0;  // wall time of the camera rays and their shading, all passes
    double filterSeconds = 0.0;   // wall time of the pixel filters, all passes
    long filterRays = 0;          // rays the pixel filters (and shaders their rays hit) traced
};

// Renders into buffers (sized to the frame); throws what a render thread threw.
PassReport renderPasses(const FrameSetup& frame, const std::vector<PixelFilterRun>& filters,
                        const PassSettings& settings, FrameBuffers& buffers);

}  // namespace vhost
