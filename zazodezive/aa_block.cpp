// Block-average resampling: the integer mean of each s x s block. Factors 2 and 4 (the common
// sampling rates) have SSE2 paths; every factor has a plain path that also finishes the columns
// the wide paths leave over. Rows are written left to right after their sources are read, so
// the destination may share the source's rows; over a map with an ink mask the stretches without
// ink are written as 255 without reading them.
#include "zazodezive/aa_block.h"

#include <string.h>

#include "module/simd.h"

namespace {

// Output columns [x0, outW) of one output row, any factor.
void blockRowPlain(const uint8_t *const *rows, uint8_t *out, int x0, int outW, int s)
{
    const unsigned area = (unsigned)s * (unsigned)s;
    for (int x = x0; x < outW; ++x) {
        unsigned sum = 0;
        for (int r = 0; r < s; ++r) {
            const uint8_t *p = rows[r] + (long)x * s;
            for (int c = 0; c < s; ++c) sum += p[c];
        }
        out[x] = (uint8_t)(sum / area);
    }
}

#if VELTOR_SSE2
// Sum of the two bytes of each 16-bit lane.
inline __m128i pairSums(__m128i v)
{
    const __m128i low = _mm_set1_epi16(0x00FF);
    return _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
}

// Factor 2, 16 outputs per step; returns the first column left undone.
int blockRow2(const uint8_t *const *rows, uint8_t *out, int outW)
{
    const uint8_t *r0 = rows[0], *r1 = rows[1];
    int x = 0;
    for (; x + 16 <= outW; x += 16) {
        const int i = x * 2;
        __m128i a = _mm_add_epi16(pairSums(_mm_loadu_si128((const __m128i *)(r0 + i))),
                                  pairSums(_mm_loadu_si128((const __m128i *)(r1 + i))));
        __m128i b = _mm_add_epi16(pairSums(_mm_loadu_si128((const __m128i *)(r0 + i + 16))),
                                  pairSums(_mm_loadu_si128((const __m128i *)(r1 + i + 16))));
        a = _mm_srli_epi16(a, 2);
        b = _mm_srli_epi16(b, 2);
        _mm_storeu_si128((__m128i *)(out + x), _mm_packus_epi16(a, b));
    }
    return x;
}

// Four 4 x 4 block sums over 16 source columns, as 32-bit lanes.
inline __m128i quadSums(const uint8_t *r0, const uint8_t *r1, const uint8_t *r2,
                        const uint8_t *r3, int i)
{
    __m128i s = _mm_add_epi16(
        _mm_add_epi16(pairSums(_mm_loadu_si128((const __m128i *)(r0 + i))),
                      pairSums(_mm_loadu_si128((const __m128i *)(r1 + i)))),
        _mm_add_epi16(pairSums(_mm_loadu_si128((const __m128i *)(r2 + i))),
                      pairSums(_mm_loadu_si128((const __m128i *)(r3 + i)))));
    const __m128i low = _mm_set1_epi32(0xFFFF);
    return _mm_add_epi32(_mm_and_si128(s, low), _mm_srli_epi32(s, 16));
}

// Factor 4, 16 outputs per step; returns the first column left undone.
int blockRow4(const uint8_t *const *rows, uint8_t *out, int outW)
{
    const uint8_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3];
    int x = 0;
    for (; x + 16 <= outW; x += 16) {
        const int i = x * 4;
        __m128i s0 = _mm_srli_epi32(quadSums(r0, r1, r2, r3, i), 4);
        __m128i s1 = _mm_srli_epi32(quadSums(r0, r1, r2, r3, i + 16), 4);
        __m128i s2 = _mm_srli_epi32(quadSums(r0, r1, r2, r3, i + 32), 4);
        __m128i s3 = _mm_srli_epi32(quadSums(r0, r1, r2, r3, i + 48), 4);
        __m128i lo = _mm_packs_epi32(s0, s1);
        __m128i hi = _mm_packs_epi32(s2, s3);
        _mm_storeu_si128((__m128i *)(out + x), _mm_packus_epi16(lo, hi));
    }
    return x;
}
#endif

}  // namespace

namespace {

// Output columns [x0, x1) of one output row.
void blockRowRange(const uint8_t *const *rows, uint8_t *out, int x0, int x1, int s)
{
    if (x0 == 0) {
        int x = 0;
#if VELTOR_SSE2
        if (s == 2) x = blockRow2(rows, out, x1);
        else if (s == 4) x = blockRow4(rows, out, x1);
#endif
        blockRowPlain(rows, out, x, x1, s);
        return;
    }
    // The wide paths start at column 0: they get the rows and the output moved on by x0.
    const uint8_t *moved[8];
    if (s > 8) {
        blockRowPlain(rows, out, x0, x1, s);
        return;
    }
    for (int r = 0; r < s; ++r) moved[r] = rows[r] + (long)x0 * s;
    blockRowRange(moved, out + x0, 0, x1 - x0, s);
}

}  // namespace

uint8_t **resizeBlock(const uint8_t *const *src, uint8_t **dst, int outW, int outH, int s)
{
    if (!src || !dst || outW < 1 || outH < 1 || s < 1) return nullptr;
    for (int y = 0; y < outH; ++y) blockRowRange(src + (long)y * s, dst[y], 0, outW, s);
    return dst;
}

uint8_t **resizeBlockInk(const uint8_t *const *src, uint8_t **dst, int outW, int outH, int s,
                         const uint64_t *srcInk, int inkWords)
{
    if (!src || !dst || outW < 1 || outH < 1 || s < 1) return nullptr;
    const int blocks = (outW * s + 63) / 64;
    if (!srcInk || 64 % s != 0 || inkWords < (blocks + 63) / 64) return resizeBlock(src, dst, outW, outH, s);
    const int per = 64 / s;  // output columns per block of source columns
    for (int y = 0; y < outH; ++y) {
        const uint8_t *const *rows = src + (long)y * s;
        uint8_t *out = dst[y];
        // A block is to be computed where any of the output row's source rows may hold ink in it.
        auto inked = [&](int k) {
            uint64_t any = 0;
            for (int r = 0; r < s; ++r) any |= srcInk[(size_t)(y * s + r) * inkWords + (k >> 6)];
            return (any >> (k & 63)) & 1u;
        };
        for (int k = 0; k < blocks;) {
            const bool ink = inked(k) != 0;
            int end = k + 1;
            while (end < blocks && (inked(end) != 0) == ink) ++end;
            const int x0 = k * per, x1 = end * per < outW ? end * per : outW;
            if (ink)
                blockRowRange(rows, out, x0, x1, s);
            else
                memset(out + x0, 255, (size_t)(x1 - x0));
            k = end;
        }
    }
    return dst;
}
