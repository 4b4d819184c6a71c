// Cost of the cel shading on the bundled demo scene (640 x 480, the scene's antialiasing and
// threads), four variants rendered in turn, round after round, in one process:
//   plain    every Veltor server removed: the host shades every spot itself;
//   flat     as plain, with every surface unlit (luminosity 1, diffuse and specular 0): rays,
//            records and reflections without any lighting;
//   cel      the demo's VavEvorova shaders alone (no SAS servers, no filters);
//   demo     the demo as it is: cel shading, tagging and the outline filter (capture factor 0);
//   plain_aa the plain variant with the demo's own adaptive antialiasing.
// plain, flat and cel take one sample per pixel, so all three shade the same spots (the cel look's
// sharp zone borders make adaptive antialiasing take more samples, which is not a per-spot cost).
// Shading cost per spot is a render's time beyond the flat one: cel_vs_host = (cel - flat) /
// (plain - flat); whole render: demo_vs_plain = demo / plain_aa. Each is reported as the median of
// the per-round ratios with their smallest and largest, since the machine's speed drifts.
// CEL_BENCH_ROUNDS sets the rounds (default 7).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"

extern "C" HostModuleDescriptor _mod_descrip;

namespace {

enum Variant { kPlain, kFlat, kCel, kDemo, kPlainAA, kVariants };
const char* const kNames[kVariants] = {"plain", "flat", "cel", "demo", "plain_aa"};

bool isVeltor(const nlohmann::json& server) {
    return server.value("server", "").rfind("Veltor::", 0) == 0;
}

std::string variantText(Variant variant, std::string& error) {
    std::ifstream file(VELTOR_SOURCE_DIR "/examples/demo.json");
    std::stringstream text;
    text << file.rdbuf();
    nlohmann::json scene = nlohmann::json::parse(text.str(), nullptr, false);
    if (!file || scene.is_discarded()) {
        error = "cannot read examples/demo.json";
        return "";
    }
    if (variant == kDemo) return scene.dump();
    scene.erase("imageFilters");
    scene.erase("pixelFilters");
    if (variant != kPlainAA)
        for (auto& camera : scene["cameras"]) camera["antialiasing"] = {{"min", 1}, {"max", 1}};
    for (auto& object : scene["objects"]) {
        if (!object.contains("surfaces")) continue;
        for (auto& surface : object["surfaces"]) {
            nlohmann::json kept = nlohmann::json::array();
            if (variant == kCel && surface.contains("shaders"))
                for (const auto& shader : surface["shaders"])
                    if (shader.value("server", "") == "Veltor::VavEvorova") kept.push_back(shader);
            if (variant != kCel && surface.contains("shaders"))
                for (const auto& shader : surface["shaders"])
                    if (!isVeltor(shader)) kept.push_back(shader);
            surface["shaders"] = kept;
            if (variant == kFlat) {
                surface["luminosity"] = 1.0;
                surface["diffuse"] = 0.0;
                surface["specular"] = 0.0;
            }
        }
    }
    return scene.dump();
}

// Wall time of one render of the variant in milliseconds; negative on failure.
double renderMs(Variant variant, std::string& error) {
    vhost::Host host;
    host.addLinkedModule(&_mod_descrip, "veltor");
    const std::string text = variantText(variant, error);
    if (text.empty() || !vhost::loadSceneText(host, text, VELTOR_SOURCE_DIR "/examples", "demo", {}, error))
        return -1.0;
    vhost::RenderOptions options;
    options.frameDone = [](const vhost::RenderedFrame&, std::string&) { return true; };
    const auto start = std::chrono::steady_clock::now();
    const vhost::RenderReport report = vhost::renderScene(host, options);
    const auto stop = std::chrono::steady_clock::now();
    if (!report.ok) {
        error = report.error;
        return -1.0;
    }
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]));
}

void BM_CelShadingCost(benchmark::State& state) {
    int rounds = 7;
    if (const char* text = std::getenv("CEL_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(text));
    std::vector<double> times[kVariants];
    std::vector<double> perSpot, whole;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            double ms[kVariants];
            for (int variant = 0; variant < kVariants; ++variant) {
                std::string error;
                ms[variant] = renderMs(static_cast<Variant>(variant), error);
                if (ms[variant] < 0.0) {
                    state.SkipWithError(error.c_str());
                    return;
                }
                times[variant].push_back(ms[variant]);
            }
            perSpot.push_back((ms[kCel] - ms[kFlat]) / (ms[kPlain] - ms[kFlat]));
            whole.push_back(ms[kDemo] / ms[kPlainAA]);
        }
    }
    for (int variant = 0; variant < kVariants; ++variant)
        state.counters[std::string(kNames[variant]) + "_ms"] = median(times[variant]);
    state.counters["cel_vs_host"] = median(perSpot);
    state.counters["cel_vs_host_min"] = *std::min_element(perSpot.begin(), perSpot.end());
    state.counters["cel_vs_host_max"] = *std::max_element(perSpot.begin(), perSpot.end());
    state.counters["demo_vs_plain"] = median(whole);
    state.counters["demo_vs_plain_min"] = *std::min_element(whole.begin(), whole.end());
    state.counters["demo_vs_plain_max"] = *std::max_element(whole.begin(), whole.end());
}

BENCHMARK(BM_CelShadingCost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
