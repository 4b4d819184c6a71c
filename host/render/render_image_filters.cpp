// The image-filter access record over a frame's buffers and the progress monitor.
#include "host/render/render_image_filters.h"

#include <array>
#include <mutex>

#include "host/callback_guard.h"

namespace vhost {
namespace {

// The frame a running image filter works on. getLine and friends carry no context, so the one
// run in progress is reachable from here (a process renders one frame's filters at a time).
struct FilterRun {
    // buffers holds the extra planes that getLine hands out; input is a snapshot of rgba taken
    // before this filter runs, so the colour rows a filter reads are not changed by its own setRGB
    // / setAlpha calls.
    const FrameBuffers* buffers = nullptr;
    unsigned int asked = 0;
    std::array<std::vector<float>, 4> input;  // red, green, blue, alpha planes
    std::vector<float>* output = nullptr;     // interleaved RGBA
    const ImageFilterSettings* settings = nullptr;
    unsigned long steps = 0;
    bool aborted = false;
};

// Set only for the duration of handler->process and reset to null after it, so callbacks outside a
// run find nothing and return null or do nothing.
std::atomic<FilterRun*> currentRun{nullptr};
// Held across the whole filter list so that two runImageFilters calls never swap currentRun under
// each other.
std::mutex runMutex;

const float* getLine(int type, int y) {
    return guarded<const float*>(nullptr, [&]() -> const float* {
        const FilterRun* run = currentRun.load();
        if (!run || y < 0 || y >= run->buffers->height()) return nullptr;
        const size_t width = static_cast<size_t>(run->buffers->width());
        if (type >= HOST_BUF_RED && type <= HOST_BUF_ALPHA)
            return run->input[static_cast<size_t>(type - HOST_BUF_RED)].data() + y * width;
        // An extra row is handed out only if the filter asked for it and the frame kept it, since
        // run.asked is the two masks anded together.
        if (type < 0 || type >= HOST_BUF_EXTRA_COUNT || !(run->asked & (1u << type))) return nullptr;
        return run->buffers->row(type, y);
    });
}

// Null for a pixel outside the frame or when no run is in progress; otherwise the pixel's 4 floats
// in the interleaved output, e.g. (2, 1) in a 10-wide frame starts at float (1 * 10 + 2) * 4 = 48.
float* outputPixel(int x, int y) {
    FilterRun* run = currentRun.load();
    if (!run || x < 0 || y < 0 || x >= run->buffers->width() || y >= run->buffers->height()) return nullptr;
    return run->output->data() + (static_cast<size_t>(y) * run->buffers->width() + x) * 4;
}

void setRGB(int x, int y, const float rgb[3]) {
    guardedVoid([&] {
        float* pixel = outputPixel(x, y);
        // A null rgb pointer leaves the pixel as it is.
        if (!pixel || !rgb) return;
        pixel[0] = rgb[0];
        pixel[1] = rgb[1];
        pixel[2] = rgb[2];
    });
}

void setAlpha(int x, int y, float alpha) {
    guardedVoid([&] {
        if (float* pixel = outputPixel(x, y)) pixel[3] = alpha;
    });
}

void monitorInit(void*, unsigned int) {}
// data is the FilterRun given to the HostMonitor; steps add up over the run, and a return of 1
// reports an abort.
int monitorStep(void* data, unsigned int steps) {
    return guarded(1, [&] {
        FilterRun* run = static_cast<FilterRun*>(data);
        if (!run) return 0;
        run->steps += steps;
        const ImageFilterSettings& settings = *run->settings;
        // With abortAfterSteps 0 the first step call aborts; with 5, calls of 2 and then 3 steps
        // abort on the second call. Once set, aborted stays set for the rest of the run.
        if (settings.abortAfterSteps >= 0 && run->steps >= static_cast<unsigned long>(settings.abortAfterSteps))
            run->aborted = true;
        if (settings.cancel && settings.cancel->load()) run->aborted = true;
        return run->aborted ? 1 : 0;
    });
}
void monitorDone(void*) {}

}  // namespace

unsigned int askedBuffers(const ServerInstance& filter) {
    const HostImageFilterHandler* image = filter.imageFilter();
    const HostPixelFilterHandler* pixel = filter.pixelFilter();
    unsigned int flags = 0;
    if (image && image->flags) flags = image->flags(filter.handle());
    // When both handlers give flags, the pixel filter's value is the one kept.
    if (pixel && pixel->flags) flags = pixel->flags(filter.handle());
    return flags & ((1u << HOST_BUF_EXTRA_COUNT) - 1);
}

bool runImageFilters(const std::vector<const ServerInstance*>& filters, const FrameBuffers& buffers,
                     const ImageFilterSettings& settings, std::vector<float>& rgba) {
    const size_t count = static_cast<size_t>(buffers.width()) * buffers.height();
    rgba.assign(count * 4, 0.0f);
    // Interleaves the four colour planes into rgba, 4 floats per pixel.
    for (int y = 0; y < buffers.height(); ++y)
        for (int channel = 0; channel < 4; ++channel) {
            const float* row = buffers.row(HOST_BUF_RED + channel, y);
            for (int x = 0; x < buffers.width(); ++x)
                rgba[(static_cast<size_t>(y) * buffers.width() + x) * 4 + channel] = row[x];
        }
    std::lock_guard<std::mutex> lock(runMutex);
    for (const ServerInstance* filter : filters) {
        const HostImageFilterHandler* handler = filter->imageFilter();
        if (!handler || !handler->process) continue;
        FilterRun run;
        run.buffers = &buffers;
        // Bits the frame did not keep are dropped here, so getLine never asks the buffers for a
        // plane that is absent.
        run.asked = askedBuffers(*filter) & buffers.extraMask();
        run.output = &rgba;
        run.settings = &settings;
        // Copied from rgba for each filter, so each filter reads the output the one before it
        // left.
        for (size_t channel = 0; channel < 4; ++channel) {
            run.input[channel].resize(count);
            for (size_t at = 0; at < count; ++at) run.input[channel][at] = rgba[at * 4 + channel];
        }
        HostMonitor monitor{&run, monitorInit, monitorStep, monitorDone};
        HostFilterAccess access{};
        access.width = buffers.width();
        access.height = buffers.height();
        access.frame = settings.frame;
        access.start = settings.start;
        access.end = settings.end;
        access.getLine = getLine;
        access.setRGB = setRGB;
        access.setAlpha = setAlpha;
        access.monitor = &monitor;
        currentRun.store(&run);
        handler->process(filter->handle(), &access);
        currentRun.store(nullptr);
        // rgba then keeps whatever the aborted filter had written.
        if (run.aborted) return false;
    }
    return true;
}

}  // namespace vhost
