// One default outline layer of the image filter over a frame captured at factor 4 of 1920 x 1080
// (a 7680 x 4320 special buffer), timed from the band record's set-up to the composite, against
// one streaming read of the same captured records (every byte of the capture's tiles, read in
// order: the baseline of the filter's goal) and, when OpenCV is installed, its Canny edge finder
// on an 8-bit image of the buffer's size (the rendered frame enlarged), on one thread and on
// OpenCV's own threads. A read of every row through the three-row window's nine decoded kinds
// is shown as well. Peak resident memory of one filter pass is printed for "Map Segments(MB)" 8
// and 256, with a checksum of the pass's output so that a change to the filter that alters its
// strokes shows. The composite of two layers (several active: frame into the composite map,
// both layers mixed in, map back into the frame) is timed on its own.
//
// After the benchmarks the filter pass (8 MB bands), the streaming read and the one-thread Canny
// run in turn, several rounds, so that their ratios are taken under the same machine load: the
// medians of their times and the ratios (of the medians, and the median of each round's ratio)
// are printed last.
//
// The frame is rendered once by the stand-in host with the module linked in; the benchmarks run
// inside the frame callback, while the capture is still alive.
#include <benchmark/benchmark.h>
#ifdef VELTOR_HAVE_OPENCV
#include <opencv2/imgproc.hpp>
#endif

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "capture/buffer.h"
#include "host/render/capture_dump.h"
#include "host/host.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"
#include "module/database.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/l_proc.h"
#include "zazodezive/layer.h"
#include "zazodezive/lp_edge.h"
#include "zazodezive/toon.h"

extern "C" HostModuleDescriptor _mod_descrip;

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

// Spheres, a torus and boxes spread over the frame, all tagged for outlines (group 0).
std::string sceneText()
{
    std::string objects;
    const char *const shapes[] = {
        R"("primitive": {"type": "sphere", "radius": 1.6, "segments": 48, "rings": 24})",
        R"("primitive": {"type": "torus", "radius": 1.5, "tubeRadius": 0.5, "segments": 64, "sides": 24})",
        R"("primitive": {"type": "box", "width": 2.2, "height": 2.2, "depth": 2.2})",
        R"("primitive": {"type": "cylinder", "radius": 1.0, "height": 2.5, "segments": 32})"};
    int n = 0;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col, ++n) {
            const double x = -7.5 + col * 5.0, y = -4.0 + row * 4.0, z = 14.0 + (n % 3) * 2.0;
            if (!objects.empty())
                objects += ",\n";
            objects += R"({"name": "Shape)" + std::to_string(n) + R"(", "position": [)" + std::to_string(x) +
                       ", " + std::to_string(y) + ", " + std::to_string(z) + R"(], "rotation": [20, 30, 0], )" +
                       shapes[n % 4] + R"(, "surfaces": [{"name": "Shape)" + std::to_string(n) +
                       R"(", "color": [0.8, 0.7, 0.5], "shaders": [{"server": "Veltor::VozuZivuzu"}]}]})";
        }
    return R"({"format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "cameras": [{"name": "Camera", "zoom": 1.6, "width": )" + std::to_string(kWidth) + R"(, "height": )" +
           std::to_string(kHeight) + R"(}],
  "lights": [{"name": "Sun", "type": "distant", "rotation": [30, 40, 0]}],
  "ambient": {"color": [1, 1, 1], "intensity": 0.4},
  "pixelFilters": [{"server": "Veltor::DARizorav", "enabled": true}],
  "imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true}],
  "objects": [)" + objects + "]}";
}

// The captured frame's lines as the image filter sees them; output goes to a scratch plane.
const vhost::RenderedFrame *gFrame = nullptr;
const VeltorCaptureView *gCapture = nullptr;
TTInstance *gFilter = nullptr;
std::vector<float> gOut;

const float *getLine(int type, int y)
{
    return gFrame->buffers->row(type, y);
}

void setRGB(int x, int y, const float rgb[3])
{
    std::memcpy(&gOut[(static_cast<size_t>(y) * kWidth + x) * 4], rgb, 3 * sizeof(float));
}

void setAlpha(int x, int y, float a)
{
    gOut[(static_cast<size_t>(y) * kWidth + x) * 4 + 3] = a;
}

HostFilterAccess makeAccess()
{
    HostFilterAccess access{};
    access.width = gFrame->width;
    access.height = gFrame->height;
    access.frame = gFrame->frame;
    access.getLine = getLine;
    access.setRGB = setRGB;
    access.setAlpha = setAlpha;
    return access;
}

// One filter pass: band record, every band of the layer, composite, band record freed.
bool outlinePass(int mb)
{
    HostFilterAccess access = makeAccess();
    gFilter->mapSegmentMB = mb;
    gFilter->segBuffer = initTTbuffer(gFilter, &access);
    if (!gFilter->segBuffer)
        return false;
    const int ok = layerProcess(gFilter, &access);
    if (ok && !gFilter->segBuffer->singleLayer)
        copyCompToFrameRGBA(gFilter->segBuffer);
    destroyTTbuffer(gFilter->segBuffer);
    gFilter->segBuffer = nullptr;
    return ok != 0;
}

void BM_OutlineLayer(benchmark::State &state)
{
    for (auto _ : state)
        if (!outlinePass(static_cast<int>(state.range(0))))
            state.SkipWithError("the outline pass failed");
    state.counters["Mpx/s"] = benchmark::Counter(
        static_cast<double>(gCapture->bufferWidth) * gCapture->bufferHeight * 1e-6,
        benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OutlineLayer)->Arg(8)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The composite of two outline layers when several are active, band by band over the 1920 x 1080
// frame: the frame into the composite map, both layers' toon maps (output resolution; ink on
// about one pixel in eight, in short runs) mixed in, the map back into the frame. Argument 1:
// the layers' own composite loops; 0: the general per-pixel loop for the layers (the copies in
// and out are the same in both).
void BM_TwoLayerComposite(benchmark::State &state)
{
    if (!AddLayer(gFilter, TT_LAYER_EDGE, 1)) {
        state.SkipWithError("no second layer");
        return;
    }
    HostFilterAccess access = makeAccess();
    TTbuffer *buf = initTTbuffer(gFilter, &access);
    if (!buf || buf->singleLayer) {
        destroyTTbuffer(buf);
        DelLayer(gFilter, 1);
        state.SkipWithError("no composite map");
        return;
    }
    std::vector<uint8_t> toon(static_cast<size_t>(buf->outW) * buf->outRows);
    for (size_t i = 0; i < toon.size(); ++i)
        toon[i] = (i / 5) % 8 == 0 ? static_cast<uint8_t>(i * 37) : 255;
    std::vector<uint8_t *> rows;
    for (int r = 0; r < buf->outRows; ++r)
        rows.push_back(&toon[static_cast<size_t>(r) * buf->outW]);
    LayerComposite layers[2] = {};
    for (int l = 0; l < 2; ++l) {
        lpEdgeComposite(GetLayer(gFilter, l), &layers[l]);
        layers[l].toon = rows.data();
        layers[l].penColor[l] = 0.5f;
    }
    for (auto _ : state)
        for (int seg = 0; seg < buf->segCount; ++seg) {
            buf->outY0 = seg * buf->outRows;
            buf->bufY0 = seg * buf->segRows;
            copyFrameToCompRGBA(buf);
            for (const LayerComposite &layer : layers)
                layerComposite(buf, &layer);
            copyCompToFrameRGBA(buf);
        }
    state.counters["ns/px"] = benchmark::Counter(static_cast<double>(kWidth) * kHeight,
                                                 benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
    destroyTTbuffer(buf);
    DelLayer(gFilter, 1);
}
BENCHMARK(BM_TwoLayerComposite)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every byte of the capture's tiles, summed as 64-bit words in order: one streaming read of the
// captured records.
uint64_t streamRead(size_t *bytes)
{
    uint64_t sum = 0;
    *bytes = 0;
    for (int t = 0; t < gCapture->tileCount; ++t) {
        size_t size = 0;
        const uint64_t *words = static_cast<const uint64_t *>(gCapture->tileBlock(gCapture, t, &size));
        if (!words)
            continue;
        for (size_t i = 0; i < size / 8; ++i)
            sum += words[i];
        *bytes += size;
    }
    return sum;
}

void BM_StreamRead(benchmark::State &state)
{
    size_t bytes = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(streamRead(&bytes));
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every buffer row through the three-row window, all nine kinds decoded (the outline layer
// itself reads only the raw records and the pairs it needs).
void BM_StreamReadWindowKinds(benchmark::State &state)
{
    BufferTemp *window = createBufferTemp();
    for (auto _ : state) {
        uint64_t sum = 0;
        const int firstRow = gCapture->bufferY0, lastRow = firstRow + gCapture->bufferHeight - 1;
        for (int row = firstRow; row <= lastRow; ++row) {
            getBufferTempLine(row, window, 1);
            sum += static_cast<uint64_t>(window->surface[1][row % window->width]);
        }
        benchmark::DoNotOptimize(sum);
    }
    destroyBufferTemp(window);
}
BENCHMARK(BM_StreamReadWindowKinds)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef VELTOR_HAVE_OPENCV
// Canny (thresholds 50 and 150, 3 x 3 Sobel) on the rendered frame's grey value, enlarged to the
// buffer's 7680 x 4320 by repeating each pixel.
cv::Mat cannyImage()
{
    const VeltorCaptureView *view = gCapture;
    cv::Mat image(view->bufferHeight, view->bufferWidth, CV_8UC1);
    for (int y = 0; y < view->bufferHeight; ++y) {
        uint8_t *row = image.ptr<uint8_t>(y);
        for (int x = 0; x < view->bufferWidth; ++x) {
            const int px = (view->bufferX0 + x) / view->factor, py = (view->bufferY0 + y) / view->factor;
            float lum = 0.0f;
            for (int c = 0; c < 3; ++c)
                lum += gFrame->buffers->value(HOST_BUF_RED + c, px, py) / 3.0f;
            row[x] = static_cast<uint8_t>(lum >= 1.0f ? 255.0f : (lum <= 0.0f ? 0.0f : lum * 255.0f));
        }
    }
    return image;
}

// Argument: OpenCV's thread count (0: its default).
void BM_OpenCVCanny(benchmark::State &state)
{
    const cv::Mat image = cannyImage();
    cv::Mat edges;
    const int threads = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(0)) > 0 ? static_cast<int>(state.range(0)) : -1);
    for (auto _ : state) {
        cv::Canny(image, edges, 50, 150);
        benchmark::DoNotOptimize(edges.data);
    }
    cv::setNumThreads(threads);
}
BENCHMARK(BM_OpenCVCanny)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

double seconds(clockid_t clock)
{
    timespec t;
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The filter pass, the streaming read and the one-thread Canny in turn, `rounds` times; prints
// the median wall and thread CPU time of each and their ratios: the ratio of the medians, and the
// median of each round's own ratio, which a machine whose speed drifts from round to round
// (other work on it) moves less.
void sideBySide(int rounds)
{
    std::vector<double> wall[3], cpu[3];
#ifdef VELTOR_HAVE_OPENCV
    const cv::Mat image = cannyImage();
    cv::Mat edges;
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
#endif
    for (int r = 0; r < rounds; ++r)
        for (int job = 0; job < 3; ++job) {
            const double w0 = seconds(CLOCK_MONOTONIC), c0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
            if (job == 0) {
                outlinePass(8);
            } else if (job == 1) {
                size_t bytes = 0;
                benchmark::DoNotOptimize(streamRead(&bytes));
            } else {
#ifdef VELTOR_HAVE_OPENCV
                cv::Canny(image, edges, 50, 150);
                benchmark::DoNotOptimize(edges.data);
#endif
            }
            wall[job].push_back((seconds(CLOCK_MONOTONIC) - w0) * 1e3);
            cpu[job].push_back((seconds(CLOCK_PROCESS_CPUTIME_ID) - c0) * 1e3);
        }
#ifdef VELTOR_HAVE_OPENCV
    cv::setNumThreads(threads);
#endif
    const char *const names[3] = {"outline layer (8 MB bands)", "streaming read of the capture", "OpenCV Canny, one thread"};
    std::printf("\nside by side, %d rounds, medians:\n", rounds);
    for (int job = 0; job < 3; ++job)
        std::printf("  %-32s wall %7.1f ms   cpu %7.1f ms\n", names[job], median(wall[job]), median(cpu[job]));
    auto roundRatio = [&](const std::vector<double> *times, int job) {
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r)
            ratios.push_back(times[0][r] / times[job][r]);
        return median(ratios);
    };
    std::printf("  outline / streaming read: wall %.2f, cpu %.2f; per round: wall %.2f, cpu %.2f (goal: at most 3)\n",
                median(wall[0]) / median(wall[1]), median(cpu[0]) / median(cpu[1]), roundRatio(wall, 1),
                roundRatio(cpu, 1));
#ifdef VELTOR_HAVE_OPENCV
    std::printf("  outline / Canny:          wall %.2f, cpu %.2f; per round: wall %.2f, cpu %.2f (goal: below 1)\n",
                median(wall[0]) / median(wall[2]), median(cpu[0]) / median(cpu[2]), roundRatio(wall, 2),
                roundRatio(cpu, 2));
#endif
}

long statusKB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0)
            return std::stol(line.substr(n + 1));
    return -1;
}

// Peak resident memory of one pass, with the peak reset to the current size first.
void reportPeak(int mb)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKB("VmRSS");
    const bool ok = outlinePass(mb);
    const long peak = statusKB("VmHWM");
    // Pixels the layer darkened, so a pass that draws nothing shows.
    long inked = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const float *out = &gOut[(static_cast<size_t>(y) * kWidth + x) * 4];
            const float before = gFrame->buffers->value(HOST_BUF_GREEN, x, y);
            inked += (before > 1.0f ? 1.0f : before) - out[1] > 0.05f ? 1 : 0;
        }
    uint64_t hash = 14695981039346656037ull;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(gOut.data());
    for (size_t i = 0; i < gOut.size() * sizeof(float); ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    std::printf("Map Segments %3d MB: resident before %.1f MB, peak during the pass %.1f MB "
                "(+%.1f MB), %ld output pixels inked, output checksum %016llx%s\n",
                mb, before / 1024.0, peak / 1024.0, (peak - before) / 1024.0, inked,
                static_cast<unsigned long long>(hash), ok ? "" : " FAILED");
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    vhost::Host host;
    host.addLinkedModule(&_mod_descrip, "veltor");
    std::string error;
    if (!vhost::loadSceneText(host, sceneText(), ".", "outline-bench", {}, error)) {
        std::fprintf(stderr, "outline_bench: %s\n", error.c_str());
        return 1;
    }
    gFilter = static_cast<TTInstance *>(host.instancesOf(vhost::HandlerKind::ImageFilter).at(0)->handle());
    gFilter->aaLevel = 4;
    gFilter->aaAdaptive = 1;
    gFilter->haAntialias = 1;
    SetExtBufFlag(gFilter);
    gOut.assign(static_cast<size_t>(kWidth) * kHeight * 4, 0.0f);

    vhost::RenderOptions options;
    bool ran = false;
    options.frameDone = [&](const vhost::RenderedFrame &frame, std::string &) {
        gFrame = &frame;
        gCapture = vhost::findCaptureView(host.renderMemory());
        if (!gCapture || !gCapture->captured(gCapture) || gCapture->factor != 4) {
            std::fprintf(stderr, "outline_bench: no capture at factor 4\n");
            return false;
        }
        std::printf("capture: %d x %d sub-pixels, factor %d\n", gCapture->bufferWidth,
                    gCapture->bufferHeight, gCapture->factor);
        reportPeak(8);
        reportPeak(256);
        benchmark::RunSpecifiedBenchmarks();
        // OUTLINE_BENCH_ROUNDS sets the side-by-side rounds (0 skips them, e.g. for profiling).
        const char *rounds = std::getenv("OUTLINE_BENCH_ROUNDS");
        if (!rounds || std::atoi(rounds) > 0)
            sideBySide(rounds ? std::atoi(rounds) : 25);
        ran = true;
        return true;
    };
    const vhost::RenderReport report = vhost::renderScene(host, options);
    benchmark::Shutdown();
    if (!report.ok || !ran) {
        std::fprintf(stderr, "outline_bench: %s\n", report.ok ? "no frame" : report.error.c_str());
        return 1;
    }
    return 0;
}
