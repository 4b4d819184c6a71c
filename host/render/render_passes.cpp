// Passes, adaptive refinement, the pixel-filter access record and the render threads.
#include "host/render/render_passes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <mutex>
#include <thread>

#include "host/callback_guard.h"
#include "host/render/frame_times.h"
#include "host/render/render_sampling.h"

namespace vhost {
namespace {

// The values a pixel filter reads and writes, bound to the filter's thread: the sample of this
// pass, or for a pixel an adaptive pass skipped, the pixel's colour so far with its kept extra
// buffers read straight from the frame (every-pixel filters run on every skipped pixel, and most
// read only the colour).
struct FilterValues {
    SampleValues* sample = nullptr;
    const FrameBuffers* buffers = nullptr;  // skipped pixel: where its extra buffers are read
    int x = 0, y = 0;
    float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // skipped pixel: its colour, written back after
};
thread_local FilterValues* filterValues = nullptr;

// The colour of what is bound: the sample's, or the skipped pixel's.
float* boundColor(FilterValues& bound) { return bound.sample ? bound.sample->rgba : bound.rgba; }

float valueOf(FilterValues& bound, int type) {
    if (type >= HOST_BUF_RED && type <= HOST_BUF_ALPHA) return boundColor(bound)[type - HOST_BUF_RED];
    if (type < 0 || type >= HOST_BUF_EXTRA_COUNT) return 0.0f;
    return bound.sample ? bound.sample->extra[type] : bound.buffers->value(type, bound.x, bound.y);
}

void getValues(int type, int count, float* values) {
    guardedVoid([&] {
        if (!values || count < 1) return;
        FilterValues* bound = filterValues;
        if (bound && type == HOST_BUF_RED && count <= 4) {  // the colour, what most filters read
            const float* rgba = boundColor(*bound);
            for (int index = 0; index < count; ++index) values[index] = rgba[index];
            return;
        }
        for (int index = 0; index < count; ++index) values[index] = bound ? valueOf(*bound, type + index) : 0.0f;
    });
}

void setValues(int type, int count, const float* values) {
    guardedVoid([&] {
        FilterValues* bound = filterValues;
        if (!values || count < 1 || !bound) return;
        float* rgba = boundColor(*bound);
        if (type == HOST_BUF_RED && count <= 4) {  // the colour, what most filters write
            for (int index = 0; index < count; ++index) rgba[index] = values[index];
            return;
        }
        for (int index = 0; index < count; ++index) {
            const int target = type + index;
            if (target >= HOST_BUF_RED && target <= HOST_BUF_ALPHA) rgba[target - HOST_BUF_RED] = values[index];
        }
    });
}

class FilterValuesBinding {
public:
    explicit FilterValuesBinding(FilterValues& values) : saved_(filterValues) { filterValues = &values; }
    ~FilterValuesBinding() { filterValues = saved_; }
    FilterValuesBinding(const FilterValuesBinding&) = delete;
    FilterValuesBinding& operator=(const FilterValuesBinding&) = delete;

private:
    FilterValues* saved_;
};

// A pass's pixel filters, looked up once: what each calls and whether it sees skipped pixels.
struct FilterCall {
    void (*evaluate)(HostInstance, const HostPixelAccess*) = nullptr;
    HostInstance handle = nullptr;
    bool everyPixel = false;
};

std::vector<FilterCall> filterCalls(const std::vector<PixelFilterRun>& filters) {
    std::vector<FilterCall> calls;
    for (const PixelFilterRun& filter : filters) {
        const HostPixelFilterHandler* handler = filter.instance->pixelFilter();
        if (handler && handler->evaluate)
            calls.push_back({handler->evaluate, filter.instance->handle(), (filter.flags & HOST_PFF_EVERYPIXEL) != 0});
    }
    return calls;
}

// The access record the filters get, the same for every pixel but its position.
HostPixelAccess filterAccess() {
    HostPixelAccess access{};
    access.getValues = getValues;
    access.setValues = setValues;
    access.illuminate = hostIlluminate;
    access.rayTrace = hostRayTrace;
    access.rayCast = hostRayCast;
    access.rayShade = hostRayShade;
    return access;
}

void runFilters(const std::vector<FilterCall>& calls, bool skippedPixel, const HostPixelAccess& access) {
    for (const FilterCall& call : calls)
        if (!skippedPixel || call.everyPixel) call.evaluate(call.handle, &access);
}

// Pixels whose colour or alpha differs from a 4-neighbour's by more than threshold.
std::vector<char> pixelsToRefine(const FrameBuffers& buffers, const std::array<int, 4>& region, double threshold) {
    const int width = buffers.width();
    std::vector<char> refine(static_cast<size_t>(width) * buffers.height(), 0);
    const float* planes[4];
    for (int channel = 0; channel < 4; ++channel) planes[channel] = buffers.row(HOST_BUF_RED + channel, 0);
    for (int y = region[1]; y <= region[3]; ++y) {
        for (int x = region[0]; x <= region[2]; ++x) {
            const size_t at = static_cast<size_t>(y) * width + x;
            double largest = 0.0;
            const int neighbours[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto& step : neighbours) {
                const int nx = x + step[0], ny = y + step[1];
                if (nx < region[0] || nx > region[2] || ny < region[1] || ny > region[3]) continue;
                const size_t other = static_cast<size_t>(ny) * width + nx;
                for (int channel = 0; channel < 4; ++channel)
                    largest = std::max(largest, static_cast<double>(std::fabs(planes[channel][at] - planes[channel][other])));
            }
            refine[at] = largest > threshold ? 1 : 0;
        }
    }
    return refine;
}

// How many pixels ahead of the one being shaded a row fetches the hit polygon's normal.
constexpr int kPolygonPrefetchDistance = 8;

// What a render thread keeps from row to row, so that a row allocates nothing.
struct RowScratch {
    std::vector<Vec3> directions;      // the camera rays of the row
    std::vector<RayHit> hits;          // what they hit
    std::vector<char> hit;             // whether they hit anything
    std::vector<SampleValues> samples;  // the row's samples before they are folded in
};

// Runs body(row, scratch) for rows 0..rows-1 on `threads` threads (the calling one included),
// each thread taking the next row and keeping its own scratch; stops early when `stopped` is set
// or the render is cancelled. Rethrows the first exception a thread threw.
//
// The frame is cut into one horizontal strip per thread, and the rows are handed out taking
// each strip in turn, so that threads working at the same time are a strip apart: plug-ins keep
// per-row-band locks and buffers (as they would under a host that gives each thread a part of
// the frame), and neighbouring rows would have every thread meet on the same ones. Any free
// thread still takes the next row, so the work stays balanced.
template <typename Body>
void forEachRow(int rows, int threads, const PassSettings& settings, std::atomic<bool>& stopped, Body body) {
    const int threadCount = std::clamp(threads, 1, std::max(1, rows));
    const int stripRows = (rows + threadCount - 1) / threadCount;
    const int turns = stripRows * threadCount;
    // The threads' shared counter on a cache line of its own, away from the flags they read.
    struct alignas(64) RowCounter {
        std::atomic<int> next{0};
    } counter;
    std::atomic<int>& nextTurn = counter.next;
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        try {
            RowScratch scratch;
            for (int turn = nextTurn++; turn < turns && !stopped.load(); turn = nextTurn++) {
                const int row = (turn % threadCount) * stripRows + turn / threadCount;
                if (row >= rows) continue;
                if (settings.cancel && settings.cancel->load()) {
                    stopped = true;
                    break;
                }
                body(row, scratch);
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure) failure = std::current_exception();
            stopped = true;
        }
    };
    std::vector<std::thread> helpers;
    for (int index = 1; index < threadCount; ++index) helpers.emplace_back(work);
    work();
    for (std::thread& thread : helpers) thread.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

PassReport renderPasses(const FrameSetup& frame, const std::vector<PixelFilterRun>& filters,
                        const PassSettings& settings, FrameBuffers& buffers) {
    PassReport report;
    const std::array<int, 4> region = settings.region;
    if (region[2] < region[0] || region[3] < region[1]) return report;
    const int rows = region[3] - region[1] + 1;
    const int columns = region[2] - region[0] + 1;
    const int minSamples = std::max(1, settings.minSamples);
    const int maxSamples = std::max(minSamples, settings.maxSamples);
    const bool adaptive = settings.adaptiveThreshold > 0.0;
    const bool everyPixelFilters = std::any_of(filters.begin(), filters.end(), [](const PixelFilterRun& filter) {
        return (filter.flags & HOST_PFF_EVERYPIXEL) != 0;
    });
    const long totalRows = static_cast<long>(rows) * maxSamples;
    std::atomic<long> rowsDone{0};
    std::mutex progressMutex;
    std::atomic<bool> stopped{false};
    auto rowDone = [&] {
        const long done = ++rowsDone;
        if (settings.progress) {
            std::lock_guard<std::mutex> lock(progressMutex);
            settings.progress(done, totalRows);
        }
    };
    // With pixel filters a pass is shaded whole before any filter runs, so a filter sees the
    // shading of every pixel of the pass, its neighbours' included; the samples wait here.
    std::vector<SampleValues> passSamples;
    if (!filters.empty()) passSamples.resize(static_cast<size_t>(rows) * columns);

    for (int pass = 0; pass < maxSamples; ++pass) {
        std::vector<char> refine;
        if (pass >= minSamples && adaptive) {
            refine = pixelsToRefine(buffers, region, settings.adaptiveThreshold);
            if (std::none_of(refine.begin(), refine.end(), [](char flag) { return flag != 0; })) break;
        }
        double offsetX = 0.5, offsetY = 0.5;
        passOffset(pass, offsetX, offsetY);
        // The pass's flags of the row's pixels (null: every pixel is sampled).
        auto takenIn = [&](int y) -> const char* {
            return refine.empty() ? nullptr : &refine[static_cast<size_t>(y) * buffers.width() + region[0]];
        };
        const CameraRows cameraRows(frame.camera, region[0], region[2], offsetX);
        const SampleValues background = backdropSample(frame);
        std::atomic<long> samples{0};

        const auto shadingStart = std::chrono::steady_clock::now();
        forEachRow(rows, settings.threads, settings, stopped, [&](int row, RowScratch& scratch) {
            const int y = region[1] + row;
            const char* taken = takenIn(y);
            scratch.directions.resize(static_cast<size_t>(columns));
            cameraRows.row(y, offsetY, scratch.directions.data());
            SampleValues* targets;
            if (filters.empty()) {
                scratch.samples.resize(static_cast<size_t>(columns));
                targets = scratch.samples.data();
            } else {
                targets = passSamples.data() + static_cast<size_t>(row) * columns;
            }
            // The row's rays are all traced first and then shaded in order, so the hit triangles'
            // shading data is fetched from memory while the rest of the row is traced.
            scratch.hits.resize(static_cast<size_t>(columns));
            scratch.hit.resize(static_cast<size_t>(columns));
            frame.geometry->intersectRow(frame.camera.position, scratch.directions.data(), columns, taken,
                                         scratch.hits.data(), scratch.hit.data());
            PixelContext context(frame, region[0], y, pass);
            long count = 0;
            for (int column = 0; column < columns; ++column) {
                if (taken && !taken[column]) continue;
                ++count;
                // The polygon normal a few pixels ahead, now that their triangles are in the cache.
                const int ahead = column + kPolygonPrefetchDistance;
                if (ahead < columns && scratch.hit[ahead]) frame.geometry->prefetchPolygon(scratch.hits[ahead]);
                if (!scratch.hit[column]) {
                    targets[column] = background;
                    continue;
                }
                context.shadePrimary(region[0] + column, y, pass, scratch.directions[column], &scratch.hits[column],
                                     targets[column]);
            }
            samples += count;
            if (filters.empty()) {
                buffers.addRow(region[0], y, columns, targets, taken);
                rowDone();
            }
        });
        report.shadingSeconds += secondsSince(shadingStart);

        // Pixel filters see the sample's position with the pixel's centre on whole numbers:
        // pass 0 of pixel (x, y) is at (x, y), later passes within half a pixel of it.
        if (!filters.empty() && !stopped) {
            const double filterX = offsetX - 0.5, filterY = offsetY - 0.5;
            const std::vector<FilterCall> calls = filterCalls(filters);
            const auto filterStart = std::chrono::steady_clock::now();
            std::atomic<long> filterRays{0};
            forEachRow(rows, settings.threads, settings, stopped, [&](int row, RowScratch&) {
                const int y = region[1] + row;
                const char* taken = takenIn(y);
                PixelContext context(frame, region[0], y, pass);  // for the filters' ray functions
                SampleValues* rowSamples = passSamples.data() + static_cast<size_t>(row) * columns;
                HostPixelAccess access = filterAccess();
                access.sy = y + filterY;
                FilterValues values;
                values.buffers = &buffers;
                values.y = y;
                FilterValuesBinding binding(values);
                for (int x = region[0]; x <= region[2]; ++x) {
                    const bool sampled = !taken || taken[x - region[0]];
                    if (!sampled && !everyPixelFilters) continue;
                    context.moveTo(x, y, pass);
                    access.sx = x + filterX;
                    if (sampled) {
                        values.sample = &rowSamples[x - region[0]];
                        runFilters(calls, false, access);
                    } else {
                        values.sample = nullptr;
                        values.x = x;
                        buffers.color(x, y, values.rgba);
                        runFilters(calls, true, access);
                        buffers.setColor(x, y, values.rgba);
                    }
                }
                buffers.addRow(region[0], y, columns, rowSamples, taken);
                filterRays += context.state().raysTraced;
                rowDone();
            });
            report.filterSeconds += secondsSince(filterStart);
            report.filterRays += filterRays.load();
        }
        report.samples += samples.load();
        if (stopped) {
            report.cancelled = true;
            break;
        }
        ++report.passes;
    }
    return report;
}

}  // namespace vhost
