// What `vhost render` tells about each frame's time: the one line printed when a frame is done,
// and the same figures as a JSON file for scripts (--stats).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/render/frame_times.h"
#include "hostapi/types.h"

namespace vhost {

// What the sub-pixel capture reported for the frame.
struct CaptureFigures {
    int factor = 0;
    long raysTraced = 0, pixelsNone = 0, pixelsAdaptive = 0, pixelsFull = 0;
};

struct FrameStats {
    HostFrame frame = 0;
    FrameTimes times;
    double output = 0.0;  // writing the frame's files
    int passes = 0;
    long samples = 0;
    std::optional<CaptureFigures> capture;

    double seconds() const { return times.setup + times.passes + times.pixelFilters + times.imageFilters + output; }
};

// "frame 1: 0.523 s: setup 0.012 s, passes 0.081 s, pixel filters 0.302 s (1240000 rays),
// image filters 0.101 s, output 0.027 s".
std::string frameTimingLine(const FrameStats& stats);

// Writes {"scene", "threads", "seconds", "frames": [...]} (seconds and ray counts as in the line,
// the capture's figures when it captured) through a temporary file beside path. False with a
// one-line error naming path.
bool writeRenderStats(const std::string& path, const std::string& scene, int threads,
                      const std::vector<FrameStats>& frames, std::string& error);

}  // namespace vhost
