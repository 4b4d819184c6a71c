// The outline layer's row scanner: chunk facts of each window line, the uniform-pixel test
// (eight columns at once on SSE2) and the walk that skips what cannot be on a border.
#include "zazodezive/lp_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "capture/buffer.h"
#include "module/simd.h"

namespace {

// Whether the entry at column x of the middle line equals its four direct neighbours: its
// surface record (object with its mark, surface, polygon, and so group) and, when asked, its
// normal pair. Such a pixel passes none of the border tests, whatever its candidates are.
template <bool PAIRS>
bool uniformAt(const EdgeScan &s, int x)
{
    const uint64_t *const *r = s.window->record;
    const uint64_t v = r[1][x];
    if (v != r[1][x - 1] || v != r[1][x + 1] || v != r[0][x] || v != r[2][x])
        return false;
    if (!PAIRS)
        return true;
    const uint32_t *const *p = s.window->pair;
    const uint32_t n = p[1][x];
    return n == p[1][x - 1] && n == p[1][x + 1] && n == p[0][x] && n == p[2][x];
}

#if VELTOR_SSE2
// Lanes of a and b that are equal (all ones, else zero), lanes of the values' type, and the
// mask of a comparison's lanes (bit k for lane k).
inline __m128i equalLanes(const uint64_t *, __m128i a, __m128i b)
{
    const __m128i eq = _mm_cmpeq_epi32(a, b);
    return _mm_and_si128(eq, _mm_shuffle_epi32(eq, _MM_SHUFFLE(2, 3, 0, 1)));
}

inline __m128i equalLanes(const uint32_t *, __m128i a, __m128i b)
{
    return _mm_cmpeq_epi32(a, b);
}

inline unsigned laneMask(const uint64_t *, __m128i e)
{
    return static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(e)));
}

inline unsigned laneMask(const uint32_t *, __m128i e)
{
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(e)));
}

// Bit k set where mid[k] equals mid[k - 1], mid[k + 1], up[k] and down[k], for k < 8.
template <typename Value>
unsigned sameAsNeighbours(const Value *up, const Value *mid, const Value *down)
{
    unsigned same = 0;
    for (int k = 0; k < 8; k += static_cast<int>(16 / sizeof(Value))) {
        const __m128i v = simdLoad(mid + k);
        const auto equal = [&](const Value *at) { return equalLanes(mid, v, simdLoad(at)); };
        const __m128i e = _mm_and_si128(_mm_and_si128(equal(mid + k - 1), equal(mid + k + 1)),
                                        _mm_and_si128(equal(up + k), equal(down + k)));
        same |= laneMask(mid, e) << k;
    }
    return same;
}
#endif

// Bit k set where the pixel at column x + k of the middle line is not uniform (uniformAt), for
// the eight columns from x on (x - 1 and x + 8 inside the line).
template <bool PAIRS>
unsigned changingPixels(const EdgeScan &s, int x)
{
#if VELTOR_SSE2
    const BufferTemp *w = s.window;
    unsigned same = sameAsNeighbours(w->record[0] + x, w->record[1] + x, w->record[2] + x);
    if (PAIRS)
        same &= sameAsNeighbours(w->pair[0] + x, w->pair[1] + x, w->pair[2] + x);
    return ~same & 0xFFu;
#else
    unsigned changing = 0;
    for (int k = 0; k < 8; ++k)
        if (!uniformAt<PAIRS>(s, x + k))
            changing |= 1u << k;
    return changing;
#endif
}

// out[k] = 1 where the chunks a[k] and b[k] are both one record (ra[k] and rb[k] are 1) and
// hold the same one (a[k] == b[k]), else 0, for k < n.
void sameRuns(const uint64_t *a, const uint64_t *b, const uint8_t *ra, const uint8_t *rb, int n,
              uint8_t *__restrict out)
{
    int k = 0;
#if VELTOR_SSE2
    // Sixteen chunks at a time.
    for (; k + 16 <= n; k += 16) {
        __m128i half[4];
        for (int q = 0; q < 4; ++q) {
            __m128i e[2];
            for (int h = 0; h < 2; ++h) {
                const int at = k + 4 * q + 2 * h;
                const __m128i both = equalLanes(a, simdLoad(a + at), simdLoad(b + at));
                e[h] = _mm_shuffle_epi32(both, _MM_SHUFFLE(3, 1, 2, 0));
            }
            half[q] = _mm_unpacklo_epi64(e[0], e[1]);
        }
        const __m128i equal = _mm_packs_epi16(_mm_packs_epi32(half[0], half[1]), _mm_packs_epi32(half[2], half[3]));
        simdStore(out + k, _mm_and_si128(equal, _mm_and_si128(simdLoad(ra + k), simdLoad(rb + k))));
    }
#endif
    for (; k < n; ++k)
        out[k] = static_cast<uint8_t>((a[k] == b[k]) & ra[k] & rb[k]);
}

// Chunk facts of window line `line`, just loaded: per chunk whether it and the chunks on either
// side are one record (and, where the uniform test compares pairs, one pair), all the same
// (`flat`, only for chunks clear of the band's left and right edge), and whether the line
// before holds the same over each chunk (`below` of that line).
void summariseLine(EdgeScan &s, int line)
{
    const bool pairs = s.skipUniform == EDGE_SCAN_SAME_PAIR;
    const int width = std::min(s.width, s.window->width);
    const uint8_t *runs = s.window->runs[line];
    const uint64_t *value = s.window->runRecord[line];
    uint8_t *pairRuns = s.pairRuns[line];
    uint32_t *pairValue = s.pairValue[line];
    if (pairs) {
        const uint32_t *p = s.window->pair[line];
        for (int chunk = 0; chunk < s.chunks; ++chunk) {
            const int x0 = chunk * 8;
            uint32_t diff = x0 + 8 > width ? 1u : 0u;
            for (int k = 1; !diff && k < 8; ++k)
                diff |= p[x0 + k] ^ p[x0];
            pairRuns[chunk] = diff == 0;
            pairValue[chunk] = x0 < width ? p[x0] : 0u;
        }
    }
    // Whole chunks between column 1 and width - 2, with whole chunks on either side.
    const int last = std::min((width - 9) / 8, s.chunks - 2);
    // Per chunk: it equals the chunk after it, both one record.
    sameRuns(value, value + 1, runs, runs + 1, s.chunks - 1, s.sameNext);
    uint8_t *__restrict flat = s.flat[line];
    const uint8_t *__restrict next = s.sameNext;
    std::memset(flat, 0, static_cast<size_t>(std::max(s.chunks, 0)));
    for (int chunk = 1; chunk <= last; ++chunk)
        flat[chunk] = next[chunk - 1] & next[chunk];
    if (pairs)
        for (int chunk = 1; chunk <= last; ++chunk)
            flat[chunk] &= pairRuns[chunk - 1] & pairRuns[chunk] & pairRuns[chunk + 1] &
                           static_cast<unsigned>(pairValue[chunk - 1] == pairValue[chunk]) &
                           static_cast<unsigned>(pairValue[chunk + 1] == pairValue[chunk]);
    if (line == 0)
        return;
    uint8_t *below = s.below[line - 1];
    sameRuns(s.window->runRecord[line - 1], value, s.window->runs[line - 1], runs, s.chunks, below);
    if (pairs)
        for (int chunk = 0; chunk < s.chunks; ++chunk)
            below[chunk] &= s.pairRuns[line - 1][chunk] & pairRuns[chunk] &
                            static_cast<unsigned>(s.pairValue[line - 1][chunk] == pairValue[chunk]);
}

// One band row. Away from the band's edges, chunks whose pixels are all uniform (flat, and the
// same as the lines above and below) are passed over, eight chunks at a time where they can be;
// every other pixel is visited in column order, so strokes and the flag and paint bits they set
// come out as a pixel-by-pixel walk leaves them.
template <bool PAIRS>
void scanRowSkipping(EdgeScan &s, int y)
{
    const int width = s.width;
    const bool inner = y >= 1 && y + 1 < s.bandRows;
    const bool chunks = s.flat[0] != nullptr;
    const uint8_t *flat = s.flat[1], *above = s.below[0], *below = s.below[1];
    int x = 0;
    if (inner && width >= 3) {
        s.visit(s.visitData, 0, y, false);
        for (x = 1; x < width - 1;) {
            if (chunks && (x & 7) == 0) {
                const int chunk = x >> 3;
                if ((x & 63) == 0 && chunk + 8 <= s.chunks) {
                    uint64_t a, b, f;
                    std::memcpy(&f, flat + chunk, sizeof(f));
                    std::memcpy(&a, above + chunk, sizeof(a));
                    std::memcpy(&b, below + chunk, sizeof(b));
                    if ((f & a & b) == 0x0101010101010101ull) {
                        x += 64;
                        continue;
                    }
                }
                if (flat[chunk] & above[chunk] & below[chunk]) {
                    x += 8;
                    continue;
                }
            }
            if ((x & 7) == 0 && x + 8 < width) {
                // Eight pixels at once: only those that differ from a neighbour are visited, in
                // column order.
                for (unsigned changing = changingPixels<PAIRS>(s, x); changing; changing &= changing - 1)
                    s.visit(s.visitData, x + __builtin_ctz(changing), y, true);
                x += 8;
                continue;
            }
            if (!uniformAt<PAIRS>(s, x))
                s.visit(s.visitData, x, y, true);
            ++x;
        }
    }
    for (; x < width; ++x)
        s.visit(s.visitData, x, y, false);
}

template <typename Value>
void rotate(Value *lines[3])
{
    Value *first = lines[0];
    lines[0] = lines[1];
    lines[1] = lines[2];
    lines[2] = first;
}

} // namespace

void edgeScanStart(EdgeScan *scan)
{
    EdgeScan &s = *scan;
    const int width = s.window->width;
    s.pairBlocks = (width + 63) / 64;
    s.chunks = (width + 7) / 8;
    bool ready = true, chunks = true;
    for (int line = 0; line < 3; ++line) {
        chunks = chunks && s.window->runs[line] && s.window->runRecord[line];
        ready = ready && (s.pairReady[line] = static_cast<uint8_t *>(calloc(s.pairBlocks, 1)));
        // Eight spare bytes let the scan read eight chunks' facts at once.
        chunks = chunks && (s.flat[line] = static_cast<uint8_t *>(calloc(s.chunks + 8, 1)));
        chunks = chunks && (s.below[line] = static_cast<uint8_t *>(calloc(s.chunks + 8, 1)));
        chunks = chunks && (s.pairRuns[line] = static_cast<uint8_t *>(calloc(s.chunks, 1)));
        chunks = chunks && (s.pairValue[line] = static_cast<uint32_t *>(calloc(s.chunks, 4)));
    }
    chunks = chunks && (s.sameNext = static_cast<uint8_t *>(calloc(s.chunks, 1)));
    s.lazyPairs = ready && !(s.windowParts & BUFFER_TEMP_PAIRS);
    if (!s.lazyPairs)
        s.windowParts |= BUFFER_TEMP_PAIRS;
    if (!chunks)
        for (int line = 0; line < 3; ++line) {
            free(s.flat[line]);
            s.flat[line] = nullptr;
        }
}

void edgeScanFinish(EdgeScan *scan)
{
    EdgeScan &s = *scan;
    free(s.sameNext);
    s.sameNext = nullptr;
    for (int line = 0; line < 3; ++line) {
        free(s.pairReady[line]);
        free(s.flat[line]);
        free(s.below[line]);
        free(s.pairRuns[line]);
        free(s.pairValue[line]);
        s.pairReady[line] = s.flat[line] = s.below[line] = s.pairRuns[line] = nullptr;
        s.pairValue[line] = nullptr;
    }
}

// The line's pairs, when read lazily, are not read yet.
void edgeScanLoadLine(EdgeScan *scan, int line, int row)
{
    EdgeScan &s = *scan;
    getBufferTempParts(row, s.window, line, s.windowParts, 0, s.window->width);
    if (s.lazyPairs)
        std::memset(s.pairReady[line], 0, static_cast<size_t>(s.pairBlocks));
    if (s.flat[0] && s.skipUniform != EDGE_SCAN_EVERY_PIXEL)
        summariseLine(s, line);
}

void edgeScanRow(EdgeScan *scan, int y)
{
    EdgeScan &s = *scan;
    if (s.skipUniform == EDGE_SCAN_SAME_PAIR)
        scanRowSkipping<true>(s, y);
    else if (s.skipUniform == EDGE_SCAN_SAME_RECORD)
        scanRowSkipping<false>(s, y);
    else
        for (int x = 0; x < s.width; ++x)
            s.visit(s.visitData, x, y, false);
}

// Everything kept beside the window's lines rolls with them.
void edgeScanRoll(EdgeScan *scan)
{
    EdgeScan &s = *scan;
    rollUpBufferTempLine(s.window);
    rotate(s.pairReady);
    rotate(s.flat);
    rotate(s.below);
    rotate(s.pairRuns);
    rotate(s.pairValue);
    ++s.windowTop;
}

uint32_t edgeScanPair(EdgeScan *scan, int line, int x)
{
    EdgeScan &s = *scan;
    if (s.lazyPairs) {
        uint8_t &ready = s.pairReady[line][x >> 6];
        if (!ready) {
            const int begin = x & ~63;
            getBufferTempParts(s.windowTop + line, s.window, line, BUFFER_TEMP_PAIRS, begin, begin + 64);
            ready = 1;
        }
    }
    return s.window->pair[line][x];
}
