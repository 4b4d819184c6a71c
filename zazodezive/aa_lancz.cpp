// Lanczos (window 3) resampling. The weight table follows the filter definition exactly; for
// speed each destination's taps are also folded into one contiguous window of source samples
// (taps that were clamped to the same edge sample add their weights), padded to a multiple of 8
// with zero weights. Where those folded weights fit in 16 bits the passes run on SSE2
// multiply-add; the remaining destinations use the table directly. Both give identical bytes.
#include "zazodezive/aa_lancz.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "module/simd.h"

double lanczosWeight(double x)
{
    const double pi = 3.14159265358979323846;
    // Below the double epsilon the formula would be 0/0, so the limit value 1 is returned instead;
    // from |x| >= 3 the window cuts the filter off to 0.
    if (fabs(x) < 2.220446e-16) return 1.0;
    if (fabs(x) >= 3.0) return 0.0;
    return sin(pi * x) * sin(pi * x / 3.0) / (pi * pi * x * x / 3.0);
}

// Returns the table to the same empty state lanczosTableMake starts from, so freeing twice, or
// freeing a table whose make failed, only frees null pointers.
void lanczosTableFree(LanczosTable *table)
{
    if (!table) return;
    free(table->index);
    free(table->weight);
    table->index = nullptr;
    table->weight = nullptr;
    table->srcLen = table->dstLen = table->taps = 0;
}

int lanczosTableMake(LanczosTable *table, int srcLen, int dstLen)
{
    if (!table) return 0;
    table->index = nullptr;
    table->weight = nullptr;
    table->srcLen = table->dstLen = table->taps = 0;
    // The table is already empty here, so a failed call leaves nothing to free. With both lengths
    // capped at 2^24, dstLen * taps stays below 7 * 2^24 entries, since a shrink gives at most
    // dstLen + 6 * srcLen - 1.
    if (srcLen < 1 || dstLen < 1 || srcLen > (1 << 24) || dstLen > (1 << 24)) return 0;

    const bool shrink = srcLen >= dstLen;
    // Shrinking widens the window to six destination units, which is ceil(6 * srcLen / dstLen)
    // source taps: 1000 -> 500 gives 6499 / 500 = 12 taps. Enlarging keeps six taps of one source
    // unit each.
    const int taps = shrink ? (int)(((long)dstLen + 6L * srcLen - 1) / dstLen) : 6;
    const size_t count = (size_t)dstLen * (size_t)taps;
    int *index = (int *)malloc(count * sizeof(int));
    int32_t *weight = (int32_t *)malloc(count * sizeof(int32_t));
    double *w = (double *)malloc((size_t)taps * sizeof(double));
    if (!index || !weight || !w) {
        free(index);
        free(weight);
        free(w);
        return 0;
    }

    const double a = srcLen, n = dstLen;
    for (int i = 0; i < dstLen; ++i) {
        long first;
        // For a shrink, the first tap is 2.5 destination units left of destination i. For 1000 ->
        // 500 at i = 0, floor(2 * -2.5 + 0.5) = -5, so the taps run -5 .. 6 with filter arguments
        // -2.75 .. 2.75. Enlarging starts 2.5 source units left of the centre.
        if (shrink) first = (long)floor(a * (i - 2.5) / n + 0.5);
        else first = (long)floor(a * (i + 0.5) / n - 2.5);
        const double centre = a * (i + 0.5) / n;
        double sum = 0.0;
        for (int j = 0; j < taps; ++j) {
            const long k = first + j;
            // A shrink measures a tap's distance in destination units and an enlargement in source
            // units, so the arguments stay within the filter's three lobes either way.
            w[j] = shrink ? lanczosWeight(n * (k + 0.5) / a - (i + 0.5))
                          : lanczosWeight(k + 0.5 - centre);
            sum += w[j];
        }
        int *idx = index + (size_t)i * taps;
        int32_t *wt = weight + (size_t)i * taps;
        for (int j = 0; j < taps; ++j) {
            const long k = first + j;
            idx[j] = (int)(k < 0 ? 0 : k > srcLen - 1 ? srcLen - 1 : k);
            // Indices past either edge are clamped, which repeats the edge sample. Each weight is
            // divided by the destination's sum and floored, losing under one unit per tap, so the
            // weights sum to just under 65536.
            wt[j] = (int32_t)floor(w[j] / sum * 65536.0);
        }
    }
    free(w);
    table->srcLen = srcLen;
    table->dstLen = dstLen;
    table->taps = taps;
    table->index = index;
    table->weight = weight;
    return 1;
}

namespace {

inline uint8_t toByte(int32_t acc)
{
    // Adding 0x8000 before the shift rounds to nearest: 128 * 65536 - 100 gives 128. The negative
    // lobes can push sums below 0 or above 255, hence the clamp.
    const int32_t v = (acc + 0x8000) >> 16;
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The table folded into contiguous windows for the SSE2 passes.
struct FoldedTable {
    int width;          // window length, a multiple of 8
    int fastBegin;      // destinations [fastBegin, fastEnd) have 16-bit windows
    int fastEnd;
    int *start;         // per destination: first source sample of the window
    int16_t *w16;       // dstLen * width
    int32_t *pairs;     // dstLen * width / 2: neighbouring weights packed as two 16-bit halves
};

void foldedFree(FoldedTable *f)
{
    free(f->start);
    free(f->w16);
    free(f->pairs);
    memset(f, 0, sizeof *f);
}

int foldedMake(FoldedTable *f, const LanczosTable *t)
{
    memset(f, 0, sizeof *f);
    // The window length is taps rounded up to 8 for the eight-sample multiply-add steps: 6 taps
    // give 8 and 12 give 16. A source shorter than that leaves fastBegin == fastEnd == 0 and null
    // arrays, and foldedFree accepts that state.
    const int width = (t->taps + 7) & ~7;
    f->width = width;
    if (width > t->srcLen) return 1;  // too short a source: every destination uses the table
    const size_t count = (size_t)t->dstLen * width;
    f->start = (int *)malloc((size_t)t->dstLen * sizeof(int));
    f->w16 = (int16_t *)malloc(count * sizeof(int16_t));
    f->pairs = (int32_t *)malloc(count / 2 * sizeof(int32_t));
    int32_t *sum = (int32_t *)malloc((size_t)width * sizeof(int32_t));
    if (!f->start || !f->w16 || !f->pairs || !sum) {
        free(sum);
        foldedFree(f);
        return 0;
    }
    bool inRun = false, runDone = false;
    for (int i = 0; i < t->dstLen; ++i) {
        const int *idx = t->index + (size_t)i * t->taps;
        const int32_t *wt = t->weight + (size_t)i * t->taps;
        // Clamped indices are non-decreasing and span at most `taps` samples.
        int s = idx[0];
        // Moving the start left to srcLen - width keeps every read of the window inside the
        // source. The clamped indices run from idx[0] to at most idx[0] + taps - 1 and never past
        // srcLen - 1, so each idx[j] - s still lands in 0 .. width - 1.
        if (s > t->srcLen - width) s = t->srcLen - width;
        memset(sum, 0, (size_t)width * sizeof(int32_t));
        // Taps clamped to the same edge sample add into one slot; slots that no tap reaches stay
        // 0.
        for (int j = 0; j < t->taps; ++j) sum[idx[j] - s] += wt[j];
        bool fits = true;
        int16_t *w16 = f->w16 + (size_t)i * width;
        for (int j = 0; j < width; ++j) {
            // A folded weight outside int16 keeps the destination on the table path. Examples are
            // an enlargement's central weight near 65536, or several edge taps summed into one
            // slot.
            if (sum[j] < -32768 || sum[j] > 32767) fits = false;
            w16[j] = (int16_t)sum[j];
        }
        int32_t *pairs = f->pairs + (size_t)i * width / 2;
        // The low half holds w16[j] and the high half w16[j + 1], the same order in which the
        // vertical pass interleaves the bytes of rows j and j + 1.
        for (int j = 0; j < width; j += 2)
            pairs[j / 2] = (int32_t)(((uint32_t)(uint16_t)w16[j + 1] << 16) | (uint16_t)w16[j]);
        f->start[i] = s;
        // Only the first unbroken run of fitting destinations becomes the fast range. After the
        // first misfit, later destinations use the table even when they fit.
        if (fits && !inRun && !runDone) {
            inRun = true;
            f->fastBegin = i;
        }
        if (inRun) {
            if (fits) f->fastEnd = i + 1;
            else {
                inRun = false;
                runDone = true;
            }
        }
    }
    free(sum);
    return 1;
}

// ---- horizontal pass: one source row into one scratch row ---------------------------------

void horizontalPlain(const LanczosTable *t, const uint8_t *in, uint8_t *out, int x0, int x1)
{
    const int taps = t->taps;
    for (int x = x0; x < x1; ++x) {
        const int *idx = t->index + (size_t)x * taps;
        const int32_t *wt = t->weight + (size_t)x * taps;
        int32_t acc = 0;
        for (int j = 0; j < taps; ++j) acc += wt[j] * in[idx[j]];
        out[x] = toByte(acc);
    }
}

#if VELTOR_SSE2
inline __m128i dotWindow(const uint8_t *p, const int16_t *w, int width)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i acc = zero;
    for (int c = 0; c < width; c += 8) {
        // Eight source bytes are widened to 16 bits and multiplied by eight weights, with adjacent
        // products added, leaving four 32-bit partial sums per step.
        __m128i px = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(p + c)), zero);
        acc = _mm_add_epi32(acc, _mm_madd_epi16(px, _mm_loadu_si128((const __m128i *)(w + c))));
    }
    return acc;
}

// Destinations [x0, x1) four at a time; returns the first one left undone.
int horizontalFast(const FoldedTable *f, const uint8_t *in, uint8_t *out, int x0, int x1)
{
    const int width = f->width;
    const __m128i round = _mm_set1_epi32(0x8000);
    int x = x0;
    for (; x + 4 <= x1; x += 4) {
        const int16_t *w = f->w16 + (size_t)x * width;
        __m128i a0 = dotWindow(in + f->start[x], w, width);
        __m128i a1 = dotWindow(in + f->start[x + 1], w + width, width);
        __m128i a2 = dotWindow(in + f->start[x + 2], w + 2 * width, width);
        __m128i a3 = dotWindow(in + f->start[x + 3], w + 3 * width, width);
        // Transpose-add: lane k of the result is the full sum of a_k.
        __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(a0, a1), _mm_unpackhi_epi32(a0, a1));
        __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(a2, a3), _mm_unpackhi_epi32(a2, a3));
        __m128i s = _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
        // This is the rounding and shift of toByte. The two saturating packs then clamp to 0..255
        // as toByte does, so the four bytes equal those of the table path.
        s = _mm_srai_epi32(_mm_add_epi32(s, round), 16);
        s = _mm_packs_epi32(s, s);
        s = _mm_packus_epi16(s, s);
        const int32_t four = _mm_cvtsi128_si32(s);
        // memcpy stores the four bytes at any alignment.
        memcpy(out + x, &four, 4);
    }
    return x;
}
#endif

void horizontalPass(const LanczosTable *t, const FoldedTable *f, uint8_t *const *in,
                    uint8_t *const *out, int rows)
{
    for (int y = 0; y < rows; ++y) {
        int x = 0;
#if VELTOR_SSE2
        // Destinations before the fast range go through the table, as do the up to three left over
        // at its end (finished at the last call) and all destinations after it.
        if (f->fastEnd > f->fastBegin) {
            horizontalPlain(t, in[y], out[y], 0, f->fastBegin);
            x = horizontalFast(f, in[y], out[y], f->fastBegin, f->fastEnd);
        }
#else
        (void)f;
#endif
        horizontalPlain(t, in[y], out[y], x, t->dstLen);
    }
}

// ---- vertical pass: scratch rows into one destination row ---------------------------------

// Columns [x0, x1) of destination row y through the table, in chunks summed on the stack.
void verticalPlain(const LanczosTable *t, uint8_t *const *in, uint8_t *out, int y, int x0, int x1)
{
    // Accumulating a chunk tap by tap reads each scratch row sequentially; 512 ints keep the stack
    // buffer at 2 KiB.
    enum { CHUNK = 512 };
    int32_t acc[CHUNK];
    const int *idx = t->index + (size_t)y * t->taps;
    const int32_t *wt = t->weight + (size_t)y * t->taps;
    for (int c0 = x0; c0 < x1; c0 += CHUNK) {
        const int n = x1 - c0 < CHUNK ? x1 - c0 : CHUNK;
        for (int x = 0; x < n; ++x) acc[x] = 0;
        for (int j = 0; j < t->taps; ++j) {
            const int32_t w = wt[j];
            const uint8_t *row = in[idx[j]] + c0;
            for (int x = 0; x < n; ++x) acc[x] += w * row[x];
        }
        for (int x = 0; x < n; ++x) out[c0 + x] = toByte(acc[x]);
    }
}

#if VELTOR_SSE2
// Columns 16 at a time; returns the first column left undone.
int verticalFast(const FoldedTable *f, uint8_t *const *in, uint8_t *out, int y, int outW)
{
    const int width = f->width;
    const int16_t *w = f->w16 + (size_t)y * width;
    const int32_t *pairs = f->pairs + (size_t)y * width / 2;
    // These are the window's scratch rows. All of rows[0 .. width - 1] exist because foldedMake
    // kept start[y] + width within srcLen.
    uint8_t *const *rows = in + f->start[y];
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(0x8000);
    int x = 0;
    for (; x + 16 <= outW; x += 16) {
        // The accumulators start at the rounding constant, so only the shift is left at the end.
        __m128i a0 = round, a1 = round, a2 = round, a3 = round;
        for (int j = 0; j < width; j += 2) {
            // Pairs of zero weights, such as the padding beyond taps, add nothing and are skipped.
            if (w[j] == 0 && w[j + 1] == 0) continue;
            const __m128i wp = _mm_set1_epi32(pairs[j / 2]);
            const __m128i va = _mm_loadu_si128((const __m128i *)(rows[j] + x));
            const __m128i vb = _mm_loadu_si128((const __m128i *)(rows[j + 1] + x));
            // Interleaving the bytes of rows j and j + 1 and widening them puts each column's two
            // samples into one 32-bit lane. madd with the packed pair then gives row j * w[j] +
            // row j+1 * w[j+1] per column, and a0 .. a3 hold columns x .. x + 15, four apiece.
            const __m128i lo = _mm_unpacklo_epi8(va, vb);
            const __m128i hi = _mm_unpackhi_epi8(va, vb);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), wp));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), wp));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), wp));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), wp));
        }
        const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(a0, 16), _mm_srai_epi32(a1, 16));
        const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(a2, 16), _mm_srai_epi32(a3, 16));
        _mm_storeu_si128((__m128i *)(out + x), _mm_packus_epi16(lo, hi));
    }
    return x;
}
#endif

void verticalPass(const LanczosTable *t, const FoldedTable *f, uint8_t *const *in,
                  uint8_t *const *out, int outW)
{
    for (int y = 0; y < t->dstLen; ++y) {
        int x = 0;
#if VELTOR_SSE2
        // Rows in the fast range take the SSE2 path for their first multiple of 16 columns; the
        // table finishes the rest of the row.
        if (y >= f->fastBegin && y < f->fastEnd) x = verticalFast(f, in, out[y], y, outW);
#else
        (void)f;
#endif
        verticalPlain(t, in, out[y], y, x, outW);
    }
}

}  // namespace

uint8_t **resizeLanczos(uint8_t **src, uint8_t **scratch, int srcW, int srcH, int outW, int outH)
{
    if (!src || !scratch || srcW < 1 || srcH < 1 || outW < 1 || outH < 1) return nullptr;
    LanczosTable tx, ty;
    FoldedTable fx, fy;
    if (!lanczosTableMake(&tx, srcW, outW)) return nullptr;
    if (!lanczosTableMake(&ty, srcH, outH)) {
        lanczosTableFree(&tx);
        return nullptr;
    }
    // foldedMake fails only when an allocation fails; each exit frees the tables made so far.
    if (!foldedMake(&fx, &tx)) {
        lanczosTableFree(&tx);
        lanczosTableFree(&ty);
        return nullptr;
    }
    if (!foldedMake(&fy, &ty)) {
        foldedFree(&fx);
        lanczosTableFree(&tx);
        lanczosTableFree(&ty);
        return nullptr;
    }
    // The horizontal pass reads every source row before the vertical pass writes into src, and the
    // vertical pass reads only scratch, so src can take the result in place.
    horizontalPass(&tx, &fx, src, scratch, srcH);
    verticalPass(&ty, &fy, scratch, src, outW);
    foldedFree(&fx);
    foldedFree(&fy);
    lanczosTableFree(&tx);
    lanczosTableFree(&ty);
    return src;
}
