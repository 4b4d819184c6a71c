// The frame loop over the render session.
#include "host/render/renderer.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "host/host.h"
#include "host/render/render_image_filters.h"
#include "host/render/render_passes.h"
#include "host/render/render_plugins.h"
#include "host/render/render_scene.h"
#include "host/render/render_shading.h"

namespace vhost {
namespace {

constexpr int kMaxRecursion = 64;  // bounds the C stack whatever the scene asks for

// Starts from the whole frame as inclusive bounds {0, 0, width-1, height-1} and, for a limited
// camera, intersects it with the camera's region: a 640×480 frame with region {-10, 20, 700, 300}
// yields {0, 20, 639, 300}.
std::array<int, 4> regionOf(const CameraItem& camera) {
    std::array<int, 4> region{0, 0, camera.frameWidth - 1, camera.frameHeight - 1};
    if (camera.limitedRegion) {
        region[0] = std::max(region[0], camera.region[0]);
        region[1] = std::max(region[1], camera.region[1]);
        region[2] = std::min(region[2], camera.region[2]);
        region[3] = std::min(region[3], camera.region[3]);
    }
    return region;
}

std::string problemText(const RenderProblem& problem) {
    return problem.phase + " of " + problem.server + " failed: " + problem.message;
}

// Without a cancel flag the render is never treated as cancelled.
bool cancelled(const RenderOptions& options) { return options.cancel && options.cancel->load(); }

// Runs once per `renderScene` call and keeps host and options by reference. `run` opens the
// session, renders each frame in turn, and collects the outcome in `report_`, which every failure
// path fills through `fail`.
class FrameLoop {
public:
    FrameLoop(Host& host, const RenderOptions& options) : host_(host), options_(options) {}

    // Uses the scene's frame range or the options' range. A step of zero or less counts as 1, and
    // with first 1, last 10, step 4 the frames are 1, 5 and 9. A single Embree device serves all
    // frames. Cancellation is checked before each frame. `session.end` is reached only when every
    // frame succeeds.
    RenderReport run() {
        Scene& scene = host_.scene();
        const RenderSettings& settings = scene.render;
        const HostFrame first = options_.useSceneFrames ? settings.frameStart : options_.firstFrame;
        const HostFrame last = options_.useSceneFrames ? settings.frameEnd : options_.lastFrame;
        const HostFrame step = settings.frameStep > 0 ? settings.frameStep : 1;
        if (last < first) return fail("the frame range " + std::to_string(first) + "-" + std::to_string(last) + " is empty");
        if (!scene.activeCamera()) return fail("the scene has no camera");
        // `frameCount_` is the divisor that turns per-frame progress into whole-render progress.
        frameCount_ = (last - first) / step + 1;

        plugins_ = collectRenderPlugins(host_);
        RenderSession session(host_, plugins_.all);
        if (!session.begin(HOST_INIT_RENDER))
            return fail(session.problems().empty() ? "a server's init failed" : problemText(session.problems().back()));
        EmbreeDevice device(options_.embreeConfig);
        for (HostFrame frame = first; frame <= last; frame += step) {
            if (cancelled(options_)) {
                report_.aborted = true;
                return fail("the render was interrupted");
            }
            const auto frameStart = std::chrono::steady_clock::now();
            if (!session.frame(frame)) return fail(problemText(session.problems().back()));
            // `renderFrame` has already recorded its error through `fail`, so the report is
            // returned as it stands.
            if (!renderFrame(device, frame, frameStart)) return report_;
            ++report_.framesRendered;
        }
        session.end();
        report_.ok = true;
        return report_;
    }

private:
    // Returns the member report so that `run` can end with `return fail(...)`; `renderFrame` calls
    // it only for its side effect.
    RenderReport& fail(const std::string& error) {
        report_.ok = false;
        report_.error = error;
        return report_;
    }

    // The camera is resolved first, so a bad camera stops the frame before any geometry is built.
    // `geometry`, `lights` and `buffers` are locals that `setup` and `rendered` point into, so
    // they stay valid only until this function returns. The setup time is counted from
    // `frameStart`, which `run` takes before `session.frame`, so it includes that call.
    bool renderFrame(const EmbreeDevice& device, HostFrame frame, std::chrono::steady_clock::time_point frameStart) {
        const Scene& scene = host_.scene();
        FrameSetup setup;
        std::string cameraProblem;
        if (!CameraModel::fromScene(scene, scene.time, setup.camera, &cameraProblem)) {
            fail("frame " + std::to_string(frame) + ": " + cameraProblem);
            return false;
        }
        const RenderScene geometry(device, scene, scene.time);
        const std::vector<RenderLight> lights = collectLights(scene, scene.time);
        const RenderSettings& settings = scene.render;
        setup.scene = &scene;
        setup.geometry = &geometry;
        setup.lights = &lights;
        setup.plugins = &plugins_;
        setup.frame = frame;
        setup.time = scene.time;
        setup.renderOptions = settings.renderOptions;
        setup.recursionDepth = std::clamp(settings.recursionDepth, 0, kMaxRecursion);
        setup.ambient = Vec3{scene.ambientColor[0], scene.ambientColor[1], scene.ambientColor[2]} * scene.ambientIntensity;
        setup.backdrop = {settings.backdropColor[0], settings.backdropColor[1], settings.backdropColor[2]};
        // Bounds the radiosity ray count to 0..4096, whatever the scene asks for.
        setup.radiosityRays = std::clamp(settings.radiosityRays, 0, 4096);
        setup.radiosityIntensity = settings.radiosityIntensity;
        setup.causticsIntensity = settings.causticsIntensity;

        std::vector<PixelFilterRun> pixelFilters;
        unsigned int extraMask = options_.extraBuffers;
        // A filter whose handler or `flags` callback is absent gets flags 0. Every pixel and image
        // filter adds the buffers it asks for to the options' own request.
        for (const ServerInstance* filter : plugins_.pixelFilters) {
            const HostPixelFilterHandler* handler = filter->pixelFilter();
            const unsigned int flags = handler && handler->flags ? handler->flags(filter->handle()) : 0u;
            pixelFilters.push_back({filter, flags});
            extraMask |= askedBuffers(*filter);
        }
        for (const ServerInstance* filter : plugins_.imageFilters) extraMask |= askedBuffers(*filter);
        // Keeps only the low `HOST_BUF_EXTRA_COUNT` bits: with a count of 3 the mask is 0b111, and
        // higher bits are dropped.
        setup.extraMask = extraMask & ((1u << HOST_BUF_EXTRA_COUNT) - 1);
        report_.extraBuffers = setup.extraMask;

        FrameBuffers buffers(setup.camera.width, setup.camera.height, setup.extraMask);
        PassSettings passes;
        passes.minSamples = settings.minSamples;
        passes.maxSamples = settings.maxSamples;
        passes.adaptiveThreshold = std::max(0.0, settings.adaptiveThreshold);
        // A positive thread count in the options wins; otherwise the scene's count is used, with
        // at least one thread.
        passes.threads = options_.threads > 0 ? options_.threads : std::max(1, settings.threads);
        passes.region = regionOf(*setup.camera.item);
        passes.cancel = options_.cancel;
        // Progress for frame i runs from i/frameCount_ to (i+1)/frameCount_. With 4 frames, frame
        // index 1 and 50 of 100 done, it reports (1 + 0.5)/4 = 0.375. `max(1, total)` keeps a zero
        // total from dividing by zero.
        const int frameIndex = report_.framesRendered;
        if (options_.progress)
            passes.progress = [this, frameIndex](long done, long total) {
                options_.progress((frameIndex + static_cast<double>(done) / std::max(1L, total)) / frameCount_);
            };
        FrameTimes times;
        times.setup = secondsSince(frameStart);
        const PassReport passReport = renderPasses(setup, pixelFilters, passes, buffers);
        times.passes = passReport.shadingSeconds;
        times.pixelFilters = passReport.filterSeconds;
        times.pixelFilterRays = passReport.filterRays;
        // A cancelled frame is not handed to image filters or `frameDone`, and the frame's times
        // are dropped.
        if (passReport.cancelled) {
            report_.aborted = true;
            fail("the render was interrupted at frame " + std::to_string(frame));
            return false;
        }

        RenderedFrame rendered;
        rendered.frame = frame;
        rendered.width = buffers.width();
        rendered.height = buffers.height();
        rendered.buffers = &buffers;
        rendered.passes = passReport.passes;
        rendered.samples = passReport.samples;
        ImageFilterSettings filterSettings;
        filterSettings.frame = frame;
        filterSettings.start = filterSettings.end = scene.time;
        filterSettings.abortAfterSteps = options_.abortFilterAfterSteps;
        filterSettings.cancel = options_.cancel;
        const auto imageFiltersStart = std::chrono::steady_clock::now();
        // A false result counts as an abort, just like cancellation.
        if (!runImageFilters(plugins_.imageFilters, buffers, filterSettings, rendered.rgba)) {
            report_.aborted = true;
            fail("an image filter aborted the render at frame " + std::to_string(frame));
            return false;
        }
        times.imageFilters = secondsSince(imageFiltersStart);
        rendered.times = times;
        // Reports the frame as complete before `frameDone` runs, so writing the frame's files
        // falls outside the progress span.
        if (options_.progress) options_.progress(static_cast<double>(frameIndex + 1) / frameCount_);
        std::string error;
        // A refusal without an error text gets a generic message naming the frame.
        if (options_.frameDone && !options_.frameDone(rendered, error)) {
            fail(error.empty() ? "frame " + std::to_string(frame) + " was refused" : error);
            return false;
        }
        return true;
    }

    Host& host_;
    const RenderOptions& options_;
    RenderPlugins plugins_;
    RenderReport report_;
    int frameCount_ = 1;
};

}  // namespace

// The thread count written into the scene is left there after the render returns. Exceptions from
// any stage become a report with an error text.
RenderReport renderScene(Host& host, const RenderOptions& options) {
    try {
        // Plug-ins size their per-thread records from the scene's thread count: a thread count
        // given for this render is the scene's for its duration.
        if (options.threads > 0) host.scene().render.threads = options.threads;
        return FrameLoop(host, options).run();
    } catch (const std::exception& error) {
        // A fresh report is built here, so any frames counted before the exception are not in it.
        RenderReport report;
        report.error = std::string("render failed: ") + error.what();
        return report;
    } catch (...) {
        RenderReport report;
        report.error = "render failed";
        return report;
    }
}

}  // namespace vhost
