// Primary-ray throughput of the vhost renderer (one 640 x 480 pass, no shaders, no lights: camera
// rays, the shading record, the host's lighting and the frame buffers) against raw Embree in the
// same process: one rtcIntersect1 per ray on an Embree scene of the same triangles, the same
// camera rays made by the same code, the rows shared among the threads the way the renderer
// shares them. Both sides run on 1 and 2 threads, so the renderer's scaling can be set against
// what the machine gives raw Embree. Two scenes: the Wuson mesh from assimp's test models (when
// installed; most of its rays miss) and a dense torus (about half hit, nearly every hit on a new
// triangle). After the run it prints, per scene and thread count, renderer / raw Embree and
// 2 threads / 1 thread of the rays per second (medians when --benchmark_repetitions is given).
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/scene/mesh_import.h"
#include "host/scene/primitives.h"
#include "host/render/render_camera.h"
#include "host/render/render_passes.h"
#include "host/render/render_plugins.h"
#include "host/render/render_scene.h"
#include "host/render/render_shading.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
const char* const kWuson = "/usr/share/assimp/models/PLY/Wuson.ply";

// A plain Embree scene of the renderer's triangles.
class RawScene {
public:
    RawScene(RTCDevice device, const vhost::RenderScene& geometry) : scene_(rtcNewScene(device)) {
        rtcSetSceneFlags(scene_, RTC_SCENE_FLAG_ROBUST);
        for (const vhost::RenderObject& object : geometry.objects()) {
            RTCGeometry triangles = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
            const size_t points = (object.worldPoints.size() - 1) / 3;
            auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
                triangles, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), points));
            std::copy(object.worldPoints.begin(), object.worldPoints.end() - 1, vertices);
            auto* indexes = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
                triangles, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), object.triangles.size() / 3));
            std::copy(object.triangles.begin(), object.triangles.end(), indexes);
            rtcCommitGeometry(triangles);
            rtcAttachGeometry(scene_, triangles);
            rtcReleaseGeometry(triangles);
        }
        rtcCommitScene(scene_);
    }
    ~RawScene() { rtcReleaseScene(scene_); }
    RawScene(const RawScene&) = delete;
    RawScene& operator=(const RawScene&) = delete;
    RTCScene handle() const { return scene_; }

private:
    RTCScene scene_;
};

// One scene prepared once, before anything is timed: the scene (no host: nothing here calls a
// plug-in), the frame's geometry and the setup the render threads read, and the same triangles
// as a plain Embree scene.
struct Prepared {
    vhost::Scene scene;
    std::unique_ptr<vhost::EmbreeDevice> device;
    std::unique_ptr<vhost::RenderScene> geometry;
    std::unique_ptr<RawScene> raw;
    std::vector<vhost::RenderLight> lights;
    vhost::RenderPlugins plugins;
    vhost::FrameSetup setup;
    std::string error;
};

// The mesh centred in a 640 x 480 frame, seen from -z.
std::unique_ptr<Prepared> prepare(const std::string& which) {
    auto prepared = std::make_unique<Prepared>();
    vhost::Scene& scene = prepared->scene;
    scene.setFrame(1);
    vhost::ObjectItem& object = scene.addObject(which);
    if (which == "wuson") {
        vhost::ImportedMesh imported;
        if (!vhost::importMeshFile(kWuson, imported, prepared->error)) return prepared;
        object.mesh = std::move(imported.mesh);
        object.motion.rotation = {90.0 * 3.14159265358979 / 180.0, 0.0, 0.0};  // seen from the side
    } else {
        object.mesh = vhost::makeTorusMesh(1.0, 0.4, 720, 180, "Torus");  // 259200 triangles
        object.motion.rotation = {0.0, -60.0 * 3.14159265358979 / 180.0, 0.0};
    }
    vhost::Surface& surface = scene.addSurface(object, object.mesh.polygons.front().surface);
    surface.smoothing = true;
    surface.smoothingAngle = 1.5;
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (const auto& point : object.mesh.points)
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], point[axis]);
            high[axis] = std::max(high[axis], point[axis]);
        }
    const double extent = std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]});
    object.motion.pivot = {(low[0] + high[0]) / 2.0, (low[1] + high[1]) / 2.0, (low[2] + high[2]) / 2.0};
    vhost::CameraItem& camera = scene.addCamera("Camera");
    camera.motion.position = {0.0, 0.0, -1.6 * extent};
    camera.frameWidth = kWidth;
    camera.frameHeight = kHeight;
    scene.renderCamera = &camera;

    const vhost::Scene& placed = scene;
    prepared->device = std::make_unique<vhost::EmbreeDevice>();
    prepared->geometry = std::make_unique<vhost::RenderScene>(*prepared->device, placed, placed.time);
    vhost::FrameSetup& setup = prepared->setup;
    vhost::CameraModel::fromScene(placed, placed.time, setup.camera);
    setup.scene = &placed;
    setup.geometry = prepared->geometry.get();
    setup.lights = &prepared->lights;
    setup.plugins = &prepared->plugins;
    setup.frame = 1;
    setup.renderOptions = placed.render.renderOptions;
    setup.recursionDepth = placed.render.recursionDepth;
    setup.ambient = {0.05, 0.05, 0.05};
    prepared->raw = std::make_unique<RawScene>(prepared->device->handle(), *prepared->geometry);
    return prepared;
}

// Each scene is prepared the first time a benchmark asks for it and then kept, so that
// interleaved runs (--benchmark_enable_random_interleaving) do not build BVHs between them.
Prepared& scene(const std::string& which) {
    static std::map<std::string, std::unique_ptr<Prepared>> prepared;
    std::unique_ptr<Prepared>& found = prepared[which];
    if (!found) found = prepare(which);
    return *found;
}

// One pass over the whole frame per iteration. The frame buffers stay from one iteration to the
// next, so the samples fold into running averages, as in a later antialiasing pass.
void renderer(benchmark::State& state, const std::string& which) {
    Prepared& prepared = scene(which);
    if (!prepared.error.empty()) {
        state.SkipWithError(prepared.error.c_str());
        return;
    }
    vhost::PassSettings settings;
    settings.threads = static_cast<int>(state.range(0));
    settings.region = {0, 0, kWidth - 1, kHeight - 1};
    vhost::FrameBuffers buffers(kWidth, kHeight, 0);
    for (auto _ : state) {
        const vhost::PassReport report = vhost::renderPasses(prepared.setup, {}, settings, buffers);
        benchmark::DoNotOptimize(report.samples);
    }
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["triangles"] = static_cast<double>(prepared.geometry->triangleCount());
}

// Rows 0..rows-1 on `threads` threads (the calling one included), each taking the next row
// from a shared counter and keeping its own row of directions: the way the renderer hands out
// its rows.
template <typename Body>
void rowsOnThreads(int rows, int threads, Body body) {
    std::atomic<int> next{0};
    auto work = [&] {
        std::vector<vhost::Vec3> directions(kWidth);
        for (int row = next++; row < rows; row = next++) body(row, directions);
    };
    std::vector<std::thread> helpers;
    for (int index = 1; index < threads; ++index) helpers.emplace_back(work);
    work();
    for (std::thread& thread : helpers) thread.join();
}

// The same camera rays straight into Embree, one rtcIntersect1 per ray, over the plain Embree
// scene of the same triangles; the rays come from the camera rows the renderer uses, and the
// rows are shared among the threads the way the renderer shares them.
void rawEmbree(benchmark::State& state, const std::string& which) {
    Prepared& prepared = scene(which);
    if (!prepared.error.empty()) {
        state.SkipWithError(prepared.error.c_str());
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    RTCScene embree = prepared.raw->handle();
    const vhost::CameraModel& camera = prepared.setup.camera;
    const vhost::CameraRows cameraRows(camera, 0, kWidth - 1, 0.5);
    std::atomic<long> hits{0};
    for (auto _ : state) {
        rowsOnThreads(kHeight, threads, [&](int y, std::vector<vhost::Vec3>& directions) {
            cameraRows.row(y, 0.5, directions.data());
            long rowHits = 0;
            for (const vhost::Vec3& direction : directions) {
                RTCIntersectContext context;
                rtcInitIntersectContext(&context);
                RTCRayHit query{};
                query.ray.org_x = static_cast<float>(camera.position.x);
                query.ray.org_y = static_cast<float>(camera.position.y);
                query.ray.org_z = static_cast<float>(camera.position.z);
                query.ray.dir_x = static_cast<float>(direction.x);
                query.ray.dir_y = static_cast<float>(direction.y);
                query.ray.dir_z = static_cast<float>(direction.z);
                query.ray.tfar = std::numeric_limits<float>::infinity();
                query.ray.mask = 0xFFFFFFFFu;
                query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
                rtcIntersect1(embree, &context, &query);
                rowHits += query.hit.geomID != RTC_INVALID_GEOMETRY_ID;
            }
            hits += rowHits;
        });
    }
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["hit fraction"] =
        static_cast<double>(hits.load()) / (static_cast<double>(kWidth) * kHeight * state.iterations());
}

// Prints the console report and keeps each benchmark's rays/s (the median when repeated), for
// the ratios printed after the run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) continue;
            const auto found = run.counters.find("rays/s");
            if (found != run.counters.end()) raysPerSecond[run.run_name.function_name + "/" + run.run_name.args] =
                                                 found->second.value;
        }
    }
    std::map<std::string, double> raysPerSecond;  // "renderer/wuson" + "/" + threads
};

void printRatios(const std::map<std::string, double>& rays) {
    auto get = [&](const std::string& name) {
        const auto found = rays.find(name);
        return found == rays.end() ? 0.0 : found->second;
    };
    std::printf("\nSame-run ratios of rays/s (medians when repeated):\n");
    for (const char* which : {"wuson", "torus"}) {
        for (const char* threads : {"1", "2"}) {
            const double renderer = get(std::string("renderer/") + which + "/" + threads);
            const double raw = get(std::string("rawEmbree/") + which + "/" + threads);
            if (renderer > 0.0 && raw > 0.0)
                std::printf("  %s, %s thread(s): renderer / raw Embree = %.3f\n", which, threads, renderer / raw);
        }
        for (const char* side : {"renderer", "rawEmbree"}) {
            const double one = get(std::string(side) + "/" + which + "/1");
            const double two = get(std::string(side) + "/" + which + "/2");
            if (one > 0.0 && two > 0.0) std::printf("  %s, %s: 2 threads / 1 thread = %.3f\n", which, side, two / one);
        }
    }
}

BENCHMARK_CAPTURE(rawEmbree, wuson, std::string("wuson"))->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderer, wuson, std::string("wuson"))->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(rawEmbree, torus, std::string("torus"))->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderer, torus, std::string("torus"))->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    printRatios(reporter.raysPerSecond);
    return 0;
}
