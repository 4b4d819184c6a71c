// The per-frame timing line of `vhost render` and its JSON file.
#include "host/render/render_stats.h"

#include <cstdio>

#include "host/file_replace.h"
#include "host/scene/scene_json.h"

namespace vhost {

// The line is formatted into a fixed 320-byte buffer, so `snprintf` cuts off anything longer. The
// leading total is `FrameStats::seconds()`, the sum of setup, passes, pixel filters, image filters
// and output, so with the header's figures 0.012 + 0.081 + 0.302 + 0.101 + 0.027 gives 0.523 s.
std::string frameTimingLine(const FrameStats& stats) {
    const FrameTimes& t = stats.times;
    char line[320];
    std::snprintf(line, sizeof line,
                  "frame %d: %.3f s: setup %.3f s, passes %.3f s, pixel filters %.3f s (%ld rays), image filters %.3f s, "
                  "output %.3f s",
                  static_cast<int>(stats.frame), stats.seconds(), t.setup, t.passes, t.pixelFilters, t.pixelFilterRays,
                  t.imageFilters, stats.output);
    return line;
}

// Each frame becomes one object, and its "capture" key is present only when the frame's capture
// figures are set. The text is indented by two spaces and ends in a newline. If `replaceFile`
// fails, error gets the path and its reason and the function returns false.
bool writeRenderStats(const std::string& path, const std::string& scene, int threads,
                      const std::vector<FrameStats>& frames, std::string& error) {
    Json json = Json::object();
    json["scene"] = scene;
    json["threads"] = threads;
    double total = 0.0;
    Json list = Json::array();
    for (const FrameStats& stats : frames) {
        const FrameTimes& t = stats.times;
        Json frame = Json::object();
        frame["frame"] = stats.frame;
        frame["seconds"] = stats.seconds();
        frame["setup"] = t.setup;
        frame["passes"] = t.passes;
        frame["pixelFilters"] = t.pixelFilters;
        frame["pixelFilterRays"] = t.pixelFilterRays;
        frame["imageFilters"] = t.imageFilters;
        frame["output"] = stats.output;
        frame["passCount"] = stats.passes;
        frame["samples"] = stats.samples;
        if (stats.capture) {
            const CaptureFigures& c = *stats.capture;
            frame["capture"] = Json::object({{"factor", c.factor},
                                             {"raysTraced", c.raysTraced},
                                             {"pixelsNone", c.pixelsNone},
                                             {"pixelsAdaptive", c.pixelsAdaptive},
                                             {"pixelsFull", c.pixelsFull}});
        }
        // The top-level "seconds" is the sum of the frames' own totals: two frames of 0.5 s and
        // 0.25 s give 0.75.
        total += stats.seconds();
        list.push_back(std::move(frame));
    }
    json["seconds"] = total;
    json["frames"] = std::move(list);

    const std::string text = json.dump(2) + "\n";
    std::string reason;
    if (!replaceFile(path, text.data(), text.size(), reason)) {
        error = path + ": cannot write the render statistics: " + reason;
        return false;
    }
    return true;
}

}  // namespace vhost
