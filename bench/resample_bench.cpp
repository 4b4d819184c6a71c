// Resampling benchmark: resizeLanczos 7680 x 4320 -> 1920 x 1080 and resizeBlock at factor 4 on a
// deterministic synthetic line-art toon map. `--dump=DIR` instead writes the input and both results
// as raw 8-bit planes (input.raw, lanczos.raw, block.raw) for bench/resample_compare.py, which
// sets the same work against Pillow.
#include <benchmark/benchmark.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "zazodezive/aa_block.h"
#include "zazodezive/aa_lancz.h"

namespace {

// The output is the source divided by kFactor on each axis (7680 / 4 = 1920, 4320 / 4 = 1080), so
// the Lanczos resize and the block resize produce the same size.
const int kSrcW = 7680, kSrcH = 4320, kFactor = 4;
const int kOutW = kSrcW / kFactor, kOutH = kSrcH / kFactor;

// A plane with its row table.
struct Plane {
    int w = 0, h = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t *> rows;
    Plane(int width, int height, uint8_t fill) : w(width), h(height),
        pixels((size_t)width * height, fill), rows(height)
    {
        // Each row pointer points into pixels. A copied Plane still holds pointers into the
        // source's buffer, which is why dump re-points its copy's rows.
        for (int y = 0; y < height; ++y) rows[y] = pixels.data() + (size_t)y * width;
    }
};

struct Lcg {
    uint64_t s;
    double next() // uniform in [0, 1)
    {
        // The multiply-add wraps modulo 2^64 as unsigned arithmetic; the top 53 bits are then
        // scaled by 2^-53 to give a value in [0, 1).
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return (double)(s >> 11) * (1.0 / 9007199254740992.0);
    }
};

// Ink a segment of thickness t with a one-pixel soft edge (min with what is there).
void stroke(Plane &p, double x0, double y0, double x1, double y1, double t, int ink)
{
    // The box is widened by half the thickness plus one pixel so the soft edge fits inside it.
    const double r = t * 0.5 + 1.0;
    const int xa = (int)floor(fmin(x0, x1) - r), xb = (int)ceil(fmax(x0, x1) + r);
    const int ya = (int)floor(fmin(y0, y1) - r), yb = (int)ceil(fmax(y0, y1) + r);
    const double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = ya < 0 ? 0 : ya; y <= yb && y < p.h; ++y)
        for (int x = xa < 0 ? 0 : xa; x <= xb && x < p.w; ++x) {
            const double px = x + 0.5 - x0, py = y + 0.5 - y0;
            // Projecting onto the segment and clamping u to [0, 1] rounds the ends. A zero-length
            // segment takes u = 0, which is the distance to its start point.
            double u = len2 > 0 ? (px * dx + py * dy) / len2 : 0.0;
            u = u < 0 ? 0 : u > 1 ? 1 : u;
            const double ex = px - u * dx, ey = py - u * dy;
            // With t = 3, a distance of 1.5 gives cover 0.5, and a distance of 2 gives 0, so the
            // pixel is skipped.
            double cover = t * 0.5 + 0.5 - sqrt(ex * ex + ey * ey);
            if (cover <= 0) continue;
            if (cover > 1) cover = 1;
            // Cover 1 gives exactly ink. With cover 0.5 and ink 0, the value is lround(127.5) =
            // 128.
            const int v = (int)lround(255.0 - cover * (255 - ink));
            uint8_t &q = p.rows[y][x];
            // Keeping the minimum means overlapping strokes only darken, so the result does not
            // depend on drawing order.
            if (v < q) q = (uint8_t)v;
        }
}

// Curves of varying width and ink, some leaving the frame, plus a field of fine hatching.
Plane makeLineArt()
{
    Plane p(kSrcW, kSrcH, 255);
    Lcg rng{20240611};
    for (int c = 0; c < 160; ++c) {
        // Start points reach 200 px beyond each edge, so some curves begin outside the frame;
        // stroke clips them.
        double x = rng.next() * (kSrcW + 400) - 200, y = rng.next() * (kSrcH + 400) - 200;
        double heading = rng.next() * 6.283185307179586;
        const double turn = (rng.next() - 0.5) * 0.08;
        // Thickness lies in [1.5, 15.5); multiplying two uniforms favours thin lines.
        const double t = 1.5 + rng.next() * rng.next() * 14.0;
        // With probability 0.7 the ink is black; otherwise it is a grey below 160.
        const int ink = rng.next() < 0.7 ? 0 : (int)(rng.next() * 160);
        const int steps = 40 + (int)(rng.next() * 160);
        for (int s = 0; s < steps; ++s) {
            const double nx = x + cos(heading) * 24.0, ny = y + sin(heading) * 24.0;
            stroke(p, x, y, nx, ny, t, ink);
            x = nx;
            y = ny;
            // Each 24 px step bends by the curve's fixed turn plus a jitter of up to ±0.05 rad.
            heading += turn + (rng.next() - 0.5) * 0.1;
        }
    }
    for (int k = 0; k < 120; ++k) {
        // 120 parallel thin lines, 7.3 px apart, each running 400 right and 900 down.
        const double x = 3000 + k * 7.3, y = 2600;
        stroke(p, x, y, x + 400, y + 900, 1.2, 60);
    }
    return p;
}

const Plane &lineArt()
{
    // The image is built once, on first use, outside any timed loop, and is shared by both
    // benchmarks and by dump.
    static const Plane image = makeLineArt();
    return image;
}

void BM_resizeLanczos(benchmark::State &state)
{
    const Plane &image = lineArt();
    Plane work(kSrcW, kSrcH, 0), scratch(kOutW, kSrcH, 0);
    for (auto _ : state) {
        // resizeLanczos leaves its result in the source rows (dump reads it from work), so the
        // input is restored before each timed call, untimed.
        state.PauseTiming();
        memcpy(work.pixels.data(), image.pixels.data(), image.pixels.size());
        state.ResumeTiming();
        uint8_t **out = resizeLanczos(work.rows.data(), scratch.rows.data(), kSrcW, kSrcH, kOutW,
                                      kOutH);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_resizeLanczos)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_resizeBlock4(benchmark::State &state)
{
    const Plane &image = lineArt();
    Plane out(kOutW, kOutH, 0);
    for (auto _ : state) {
        // The source is the shared const image and is never overwritten here, so it needs no
        // restoring.
        uint8_t **r = resizeBlock(image.rows.data(), out.rows.data(), kOutW, kOutH, kFactor);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_resizeBlock4)->Unit(benchmark::kMillisecond)->UseRealTime();

bool writeRaw(const std::string &path, const uint8_t *const *rows, int w, int h)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    // Writing stops at the first short write. fclose is still checked, so a failed flush also
    // returns false.
    for (int y = 0; y < h && ok; ++y) ok = fwrite(rows[y], 1, (size_t)w, f) == (size_t)w;
    return fclose(f) == 0 && ok;
}

int dump(const std::string &dir)
{
    const Plane &image = lineArt();
    Plane work = image, scratch(kOutW, kSrcH, 0), block(kOutW, kOutH, 0);
    for (int y = 0; y < work.h; ++y) work.rows[y] = work.pixels.data() + (size_t)y * work.w;
    if (!writeRaw(dir + "/input.raw", image.rows.data(), kSrcW, kSrcH)) return 1;
    // A null return from resizeLanczos counts as failure.
    if (!resizeLanczos(work.rows.data(), scratch.rows.data(), kSrcW, kSrcH, kOutW, kOutH) ||
        !writeRaw(dir + "/lanczos.raw", work.rows.data(), kOutW, kOutH))
        return 1;
    if (!resizeBlock(image.rows.data(), block.rows.data(), kOutW, kOutH, kFactor) ||
        !writeRaw(dir + "/block.raw", block.rows.data(), kOutW, kOutH))
        return 1;
    printf("%d %d %d %d\n", kSrcW, kSrcH, kOutW, kOutH);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "--dump=", 7) == 0) {
            // --dump is handled before benchmark::Initialize; the first such argument wins and no
            // benchmark runs.
            const int rc = dump(argv[i] + 7);
            if (rc) fprintf(stderr, "resample_bench: cannot write to %s\n", argv[i] + 7);
            return rc;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
