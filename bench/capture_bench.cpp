// Cost of the sub-pixel capture on the bundled demo scene (640 x 480, the scene's antialiasing
// and threads): render time with tagging shaders, the outline filter and DARizorav at capture
// factor 0, 2 and 4, against the same scene with none of them; and the sub-pixel rays the
// adaptive strategy traces against full tracing (16 per pixel at factor 4).
//
// Quality of the outlines alone: the demo with every surface flat white on a white backdrop and
// the filter's outline layers with their stroke FX off, so the frame is white paper with ink. Reported as mean absolute
// differences (percent of full scale, over R, G and B): factor 4 adaptive against factor 4 with
// full tracing, and factor 4 and factor 1 (no capture) against a reference drawn at 4x the
// resolution without capture, pens 4x as wide, then box-reduced to 640 x 480.
//
// `capture_bench --fingerprint` renders the capture variants with 1, 2 and 4 threads instead and
// prints one line each: a digest of every captured record, a digest of the frame (outlines
// included) and the sub-pixel rays, so a change meant to keep results can be checked byte for
// byte against the build before it.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/render/capture_dump.h"
#include "host/host.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"
#include "module/database.h"
#include "zazodezive/layer.h"
#include "zazodezive/toon.h"

extern "C" HostModuleDescriptor _mod_descrip;

namespace {

enum Variant { kPlain, kFactor0, kFactor2, kFactor4, kFactor4Full, kShadersOnly, kFilterOnly };

// The bundled demo scene; null (and error set) when it cannot be read.
nlohmann::json readDemo(std::string& error) {
    std::ifstream file(VELTOR_SOURCE_DIR "/examples/demo.json");
    if (!file) {
        error = "cannot read examples/demo.json";
        return nullptr;
    }
    std::stringstream text;
    text << file.rdbuf();
    nlohmann::json scene = nlohmann::json::parse(text.str(), nullptr, false);
    if (scene.is_discarded()) {
        error = "examples/demo.json is not valid JSON";
        return nullptr;
    }
    return scene;
}

// The demo scene as text: unchanged (tagging shaders and outline filter) plus the pixel filter,
// or stripped of every Veltor server for kPlain.
std::string demoText(Variant variant, std::string& error) {
    nlohmann::json scene = readDemo(error);
    if (scene.is_null()) return "";
    if (variant == kPlain || variant == kShadersOnly) {
        scene.erase("imageFilters");
        scene.erase("pixelFilters");
    }
    // The capture's cost is measured with the plain tagging shader on every surface (the demo
    // itself is cel shaded; cel_bench measures that).
    for (auto& object : scene["objects"])
        if (object.contains("surfaces"))
            for (auto& surface : object["surfaces"]) {
                if (variant == kPlain || variant == kFilterOnly)
                    surface.erase("shaders");
                else
                    surface["shaders"] = nlohmann::json::array({{{"server", "Veltor::VozuZivuzu"}}});
            }
    if (variant != kPlain && variant != kShadersOnly)
        scene["pixelFilters"] = nlohmann::json::array({{{"server", "Veltor::DARizorav"}, {"enabled", true}}});
    return scene.dump();
}

// CPU time of the whole process (every render thread), in milliseconds: steadier than the wall
// clock on a machine shared with other work.
double processCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-3;
}

// A frame's colour as R, G, B clamped to 0-1.
std::vector<float> clampedColour(const vhost::RenderedFrame& frame) {
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    std::vector<float> rgb(pixels * 3);
    for (size_t pixel = 0; pixel < pixels; ++pixel)
        for (int channel = 0; channel < 3; ++channel)
            rgb[pixel * 3 + channel] = std::fmin(1.0f, std::fmax(0.0f, frame.rgba[pixel * 4 + channel]));
    return rgb;
}

// Mean absolute difference in percent of full scale; -1 when the sizes differ.
double meanAbsoluteDifference(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size() || a.empty()) return -1.0;
    double sum = 0.0;
    for (size_t at = 0; at < a.size(); ++at) sum += std::fabs(a[at] - b[at]);
    return 100.0 * sum / static_cast<double>(a.size());
}

// The last demo frame each variant rendered (colour, clamped to 0-1), to compare factor 4 with
// and without the adaptive strategy.
std::vector<float> lastFrame[kFilterOnly + 1];

void BM_DemoRender(benchmark::State& state) {
    const Variant variant = static_cast<Variant>(state.range(0));
    VeltorCaptureStats stats = {};
    long pixels = 0;
    double cpuMs = 0.0;
    std::vector<float>& frameColour = lastFrame[variant];
    for (auto _ : state) {
        state.PauseTiming();
        vhost::Host host;
        host.addLinkedModule(&_mod_descrip, "veltor");
        std::string error;
        const std::string text = demoText(variant, error);
        if (text.empty() || !vhost::loadSceneText(host, text, VELTOR_SOURCE_DIR "/examples", "demo", {}, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        if (variant != kPlain && variant != kShadersOnly) {
            TTInstance* filter =
                static_cast<TTInstance*>(host.instancesOf(vhost::HandlerKind::ImageFilter).at(0)->handle());
            filter->aaLevel = variant == kFactor0 || variant == kFilterOnly ? 0 : variant == kFactor2 ? 2 : 4;
            filter->aaAdaptive = variant == kFactor4Full ? 0 : 1;
            SetExtBufFlag(filter);
        }
        vhost::RenderOptions options;
        if (const char* threads = getenv("CB_THREADS")) options.threads = atoi(threads);
        // Only the colour is kept here; it is clamped for the comparison outside the timing.
        vhost::RenderedFrame kept;
        options.frameDone = [&](const vhost::RenderedFrame& frame, std::string&) {
            pixels = static_cast<long>(frame.width) * frame.height;
            const VeltorCaptureView* capture = vhost::findCaptureView(host.renderMemory());
            if (variant != kPlain && capture) capture->stats(capture, &stats);
            kept.width = frame.width;
            kept.height = frame.height;
            kept.rgba = frame.rgba;
            return true;
        };
        state.ResumeTiming();
        const double cpuBefore = processCpuMs();
        const vhost::RenderReport report = vhost::renderScene(host, options);
        cpuMs += processCpuMs() - cpuBefore;
        if (!report.ok) {
            state.SkipWithError(report.error.c_str());
            return;
        }
        state.PauseTiming();
        frameColour = clampedColour(kept);
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
    state.counters["rays"] = static_cast<double>(stats.raysTraced);
    state.counters["rays_per_16px"] = pixels ? static_cast<double>(stats.raysTraced) / (16.0 * pixels) : 0.0;
    state.counters["px_none"] = static_cast<double>(stats.pixelsNone);
    state.counters["px_adaptive"] = static_cast<double>(stats.pixelsAdaptive);
    state.counters["px_full"] = static_cast<double>(stats.pixelsFull);
    // Mean absolute difference (percent of full scale) of the full-tracing frame from the
    // adaptive one, when both have been rendered.
    if (variant == kFactor4Full && !lastFrame[kFactor4].empty())
        state.counters["mad_vs_adaptive_pct"] = meanAbsoluteDifference(lastFrame[kFactor4], frameColour);
}

BENCHMARK(BM_DemoRender)
    ->ArgName("variant")
    ->Arg(kPlain)
    ->Arg(kFactor0)
    ->Arg(kFactor2)
    ->Arg(kFactor4)
    ->Arg(kFactor4Full)
    ->Arg(kShadersOnly)
    ->Arg(kFilterOnly)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The demo as white paper: flat white surfaces, white backdrop, the camera `scale` times larger.
std::string paperText(int scale, std::string& error) {
    nlohmann::json scene = readDemo(error);
    if (scene.is_null()) return "";
    scene["render"]["backdrop"] = {1.0, 1.0, 1.0};
    scene["pixelFilters"] = nlohmann::json::array({{{"server", "Veltor::DARizorav"}, {"enabled", true}}});
    for (auto& camera : scene["cameras"]) {
        camera["width"] = camera["width"].get<int>() * scale;
        camera["height"] = camera["height"].get<int>() * scale;
    }
    for (auto& object : scene["objects"])
        if (object.contains("surfaces"))
            for (auto& surface : object["surfaces"]) {
                surface["color"] = {1.0, 1.0, 1.0};
                surface["luminosity"] = 1.0;
                surface["diffuse"] = 0.0;
                surface["specular"] = 0.0;
                surface["reflection"] = 0.0;
                surface.erase("bumpImage");
                surface["shaders"] = nlohmann::json::array({{{"server", "Veltor::VozuZivuzu"}}});
            }
    return scene.dump();
}

struct OutlineImage {
    int width = 0, height = 0;
    std::vector<float> rgb;
};

// Renders the paper scene with the filter's outline layers, stroke FX off and pens `scale` times
// as wide.
OutlineImage renderOutlines(int aaLevel, bool adaptive, int scale, std::string& error) {
    OutlineImage image;
    vhost::Host host;
    host.addLinkedModule(&_mod_descrip, "veltor");
    const std::string text = paperText(scale, error);
    if (text.empty() || !vhost::loadSceneText(host, text, VELTOR_SOURCE_DIR "/examples", "demo", {}, error))
        return image;
    TTInstance* filter = static_cast<TTInstance*>(host.instancesOf(vhost::HandlerKind::ImageFilter).at(0)->handle());
    filter->aaLevel = aaLevel;
    filter->aaAdaptive = adaptive ? 1 : 0;
    for (TTLayer* layer = filter->layerHead; layer; layer = layer->next) {
        if (layer->type != TT_LAYER_EDGE) {
            layer->enabled = 0;
            continue;
        }
        // Stroke FX give pen sizes of their own; without them a pen's width is penSize alone.
        EdgeLayerData* data = static_cast<EdgeLayerData*>(layer->data);
        for (TTFloParam& fx : data->fxParam) fx.floEnabled = 0;
        data->distFX.floEnabled = 0;
        data->penSize *= static_cast<float>(scale);
    }
    SetExtBufFlag(filter);
    vhost::RenderOptions options;
    options.frameDone = [&](const vhost::RenderedFrame& frame, std::string&) {
        image.width = frame.width;
        image.height = frame.height;
        image.rgb = clampedColour(frame);
        return true;
    };
    const vhost::RenderReport report = vhost::renderScene(host, options);
    if (!report.ok) error = report.error;
    return image;
}

OutlineImage boxReduce(const OutlineImage& image, int factor) {
    OutlineImage reduced;
    reduced.width = image.width / factor;
    reduced.height = image.height / factor;
    reduced.rgb.assign(static_cast<size_t>(reduced.width) * reduced.height * 3, 0.0f);
    const float share = 1.0f / static_cast<float>(factor * factor);
    for (int y = 0; y < reduced.height * factor; ++y)
        for (int x = 0; x < reduced.width * factor; ++x)
            for (int channel = 0; channel < 3; ++channel)
                reduced.rgb[(static_cast<size_t>(y / factor) * reduced.width + x / factor) * 3 + channel] +=
                    image.rgb[(static_cast<size_t>(y) * image.width + x) * 3 + channel] * share;
    return reduced;
}

// Share of a white-paper image covered by ink, in percent.
double inkCover(const OutlineImage& image) {
    double ink = 0.0;
    for (float value : image.rgb) ink += 1.0 - value;
    return image.rgb.empty() ? 0.0 : 100.0 * ink / static_cast<double>(image.rgb.size());
}

void BM_OutlineQuality(benchmark::State& state) {
    std::string error;
    OutlineImage adaptive, full, single, reference;
    for (auto _ : state) {
        adaptive = renderOutlines(4, true, 1, error);
        if (error.empty()) full = renderOutlines(4, false, 1, error);
        if (error.empty()) single = renderOutlines(0, true, 1, error);
        if (error.empty()) reference = boxReduce(renderOutlines(0, true, 4, error), 4);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.counters["ink_pct"] = inkCover(reference);
    state.counters["mad_adaptive_vs_full_pct"] = meanAbsoluteDifference(adaptive.rgb, full.rgb);
    state.counters["mad_factor4_vs_ref_pct"] = meanAbsoluteDifference(adaptive.rgb, reference.rgb);
    state.counters["mad_factor1_vs_ref_pct"] = meanAbsoluteDifference(single.rgb, reference.rgb);
}

BENCHMARK(BM_OutlineQuality)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64-bit FNV-1a over a run of bytes, continued from `hash`.
uint64_t fnv1a(uint64_t hash, const void* bytes, size_t size) {
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        hash ^= at[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

// Prints "factor strategy threads records-digest frame-digest rays" for each capture factor (and
// full tracing at factor 4) and thread count; returns 1 when a render fails.
int printFingerprints() {
    struct Capture {
        int factor;
        bool adaptive;
    };
    for (Capture capture : {Capture{0, true}, Capture{2, true}, Capture{3, true}, Capture{4, true},
                            Capture{4, false}, Capture{5, true}})
        for (int threads : {1, 2, 4}) {
            vhost::Host host;
            host.addLinkedModule(&_mod_descrip, "veltor");
            std::string error;
            const std::string text = demoText(kFactor4, error);
            if (text.empty() || !vhost::loadSceneText(host, text, VELTOR_SOURCE_DIR "/examples", "demo", {}, error)) {
                fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            TTInstance* filter =
                static_cast<TTInstance*>(host.instancesOf(vhost::HandlerKind::ImageFilter).at(0)->handle());
            filter->aaLevel = capture.factor;
            filter->aaAdaptive = capture.adaptive ? 1 : 0;
            SetExtBufFlag(filter);
            vhost::RenderOptions options;
            options.threads = threads;
            uint64_t records = 14695981039346656037ull, image = records;
            VeltorCaptureStats stats = {};
            options.frameDone = [&](const vhost::RenderedFrame& frame, std::string&) {
                image = fnv1a(image, frame.rgba.data(), frame.rgba.size() * sizeof(frame.rgba[0]));
                if (const VeltorCaptureView* view = vhost::findCaptureView(host.renderMemory())) {
                    view->stats(view, &stats);
                    for (int tile = 0; tile < view->tileCount; ++tile) {
                        size_t bytes = 0;
                        const void* block = view->tileBlock(view, tile, &bytes);
                        if (block) records = fnv1a(records, block, bytes);
                    }
                }
                return true;
            };
            const vhost::RenderReport report = vhost::renderScene(host, options);
            if (!report.ok) {
                fprintf(stderr, "%s\n", report.error.c_str());
                return 1;
            }
            printf("factor %d %-8s %d threads  records %016llx  frame %016llx  rays %ld\n", capture.factor,
                   capture.adaptive ? "adaptive" : "full", threads, static_cast<unsigned long long>(records),
                   static_cast<unsigned long long>(image), stats.raysTraced);
            fflush(stdout);
        }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--fingerprint") return printFingerprints();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
