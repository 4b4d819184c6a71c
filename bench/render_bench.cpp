// Primary-ray throughput of the vhost renderer (no shaders, no lights: camera rays, the shading
// record, the host's lighting and the frame buffers) against raw Embree rtcIntersect1 on the same
// triangles and rays in the same process, and the renderer's scaling from 1 to 2 threads. Two
// scenes: the Wuson mesh from assimp's test models (when installed) and a dense torus.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/mesh_import.h"
#include "host/primitives.h"
#include "host/render_passes.h"
#include "host/render_plugins.h"
#include "host/render_scene.h"
#include "host/render_shading.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;
const char* const kWuson = "/usr/share/assimp/models/PLY/Wuson.ply";

// One scene prepared once: the host, the frame's geometry and the setup the render threads read.
struct Prepared {
    std::unique_ptr<vhost::Host> host;
    std::unique_ptr<vhost::EmbreeDevice> device;
    std::unique_ptr<vhost::RenderScene> geometry;
    std::vector<vhost::RenderLight> lights;
    vhost::RenderPlugins plugins;
    vhost::FrameSetup setup;
    std::string error;
};

// The mesh centred in a 640 x 480 frame, seen from -z.
std::unique_ptr<Prepared> prepare(const std::string& which) {
    auto prepared = std::make_unique<Prepared>();
    vhost::Scene scene;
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
    prepared->host = std::make_unique<vhost::Host>();
    prepared->host->setScene(std::move(scene));

    const vhost::Scene& placed = prepared->host->scene();
    prepared->device = std::make_unique<vhost::EmbreeDevice>();
    prepared->geometry = std::make_unique<vhost::RenderScene>(*prepared->device, placed, placed.time);
    prepared->plugins = vhost::collectRenderPlugins(*prepared->host);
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
    return prepared;
}

Prepared& scene(const std::string& which) {
    // One Host at a time: switching scenes drops the previous one first.
    static std::unique_ptr<Prepared> current;
    static std::string currentName;
    if (currentName != which) {
        current.reset();
        current = prepare(which);
        currentName = which;
    }
    return *current;
}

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

// The same camera rays straight into Embree on one thread, over one scene of the same triangles.
void rawEmbree(benchmark::State& state, const std::string& which) {
    Prepared& prepared = scene(which);
    if (!prepared.error.empty()) {
        state.SkipWithError(prepared.error.c_str());
        return;
    }
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene embree = rtcNewScene(device);
    rtcSetSceneFlags(embree, RTC_SCENE_FLAG_ROBUST);
    for (const vhost::RenderObject& object : prepared.geometry->objects()) {
        RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const size_t points = (object.worldPoints.size() - 1) / 3;
        auto* vertices = static_cast<float*>(
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), points));
        std::copy(object.worldPoints.begin(), object.worldPoints.end() - 1, vertices);
        auto* indexes = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), object.triangles.size() / 3));
        std::copy(object.triangles.begin(), object.triangles.end(), indexes);
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(embree, geometry);
        rtcReleaseGeometry(geometry);
    }
    rtcCommitScene(embree);
    const vhost::CameraModel& camera = prepared.setup.camera;
    long hits = 0;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const vhost::Vec3 direction = camera.rayDirection(x + 0.5, y + 0.5);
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
                hits += query.hit.geomID != RTC_INVALID_GEOMETRY_ID;
            }
        benchmark::DoNotOptimize(hits);
    }
    rtcReleaseScene(embree);
    rtcReleaseDevice(device);
    state.counters["rays/s"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["hit fraction"] = static_cast<double>(hits) / (static_cast<double>(kWidth) * kHeight * state.iterations());
}

BENCHMARK_CAPTURE(rawEmbree, wuson, std::string("wuson"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderer, wuson, std::string("wuson"))->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(rawEmbree, torus, std::string("torus"))->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(renderer, torus, std::string("torus"))->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
