// Cost of the sub-pixel capture on the bundled demo scene (640 x 480, the scene's antialiasing
// and threads): render time with tagging shaders, the outline filter and DARizorav at capture
// factor 0, 2 and 4, against the same scene with none of them; and the sub-pixel rays the
// adaptive strategy traces against full tracing (16 per pixel at factor 4).
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "capture/buffer.h"
#include "host/host.h"
#include "host/renderer.h"
#include "host/scene_file.h"
#include "module/database.h"
#include "zazodezive/toon.h"

extern "C" HostModuleDescriptor _mod_descrip;

namespace {

enum Variant { kPlain, kFactor0, kFactor2, kFactor4, kFactor4Full };

// The demo scene as text: unchanged (tagging shaders and outline filter) plus the pixel filter,
// or stripped of every Veltor server for kPlain.
std::string demoText(Variant variant, std::string& error) {
    std::ifstream file(VELTOR_SOURCE_DIR "/examples/demo.json");
    if (!file) {
        error = "cannot read examples/demo.json";
        return "";
    }
    std::stringstream text;
    text << file.rdbuf();
    nlohmann::json scene = nlohmann::json::parse(text.str());
    if (variant == kPlain) {
        scene.erase("imageFilters");
        scene.erase("pixelFilters");
        for (auto& object : scene["objects"])
            if (object.contains("surfaces"))
                for (auto& surface : object["surfaces"]) surface.erase("shaders");
    } else {
        scene["pixelFilters"] = nlohmann::json::array({{{"server", "Veltor::DARizorav"}, {"enabled", true}}});
    }
    return scene.dump();
}

void BM_DemoRender(benchmark::State& state) {
    const Variant variant = static_cast<Variant>(state.range(0));
    CaptureStats stats = {};
    long pixels = 0;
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
        if (variant != kPlain) {
            TTInstance* filter =
                static_cast<TTInstance*>(host.instancesOf(vhost::HandlerKind::ImageFilter).at(0)->handle());
            filter->aaLevel = variant == kFactor0 ? 0 : variant == kFactor2 ? 2 : 4;
            filter->aaAdaptive = variant == kFactor4Full ? 0 : 1;
            SetExtBufFlag(filter);
        }
        vhost::RenderOptions options;
        options.frameDone = [&](const vhost::RenderedFrame& frame, std::string&) {
            pixels = static_cast<long>(frame.width) * frame.height;
            if (variant != kPlain && renderBuffer) stats = renderBuffer->captureStats;
            return true;
        };
        state.ResumeTiming();
        const vhost::RenderReport report = vhost::renderScene(host, options);
        if (!report.ok) {
            state.SkipWithError(report.error.c_str());
            return;
        }
    }
    state.counters["rays"] = static_cast<double>(stats.raysTraced);
    state.counters["rays_per_16px"] = pixels ? static_cast<double>(stats.raysTraced) / (16.0 * pixels) : 0.0;
    state.counters["px_none"] = static_cast<double>(stats.pixelsNone);
    state.counters["px_adaptive"] = static_cast<double>(stats.pixelsAdaptive);
    state.counters["px_full"] = static_cast<double>(stats.pixelsFull);
}

BENCHMARK(BM_DemoRender)
    ->ArgName("variant")
    ->Arg(kPlain)
    ->Arg(kFactor0)
    ->Arg(kFactor2)
    ->Arg(kFactor4)
    ->Arg(kFactor4Full)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
