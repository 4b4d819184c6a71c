// H/A edge smoothing. The four scans share one state machine written over a (line, position)
// frame: a line is a row (scans 1, 2) or a column (scans 3, 4), positions run along it rising
// (scans 1, 3) or falling (scans 2, 4). In that frame the compared neighbour is always on line + 1
// at the same position, the next pixel is one step along the walk, and the "opposite" pixel is on
// line - 1 one step along. Mirrored scans negate the slope measure, so the run-end tests read the
// same in every scan.
#include "zazodezive/fuz.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "module/simd.h"

int cmpdata_a(int a, int b, int threshold)
{
    return (a > b ? a - b : b - a) > threshold ? 1 : 0;
}

int kata_s_a(int a, int b)
{
    return a > b ? a - b : b - a;
}

int katamuki_a(const uint8_t *const *map, int x, int y, int xmax, int ymax)
{
    if (x < 1 || y < 1 || x >= xmax || y >= ymax) return 0;
    const uint8_t *u = map[y - 1] + x, *m = map[y] + x, *d = map[y + 1] + x;
    const int back = kata_s_a(u[0], m[-1]) + kata_s_a(u[1], m[0]) + kata_s_a(m[0], d[-1]) +
                     kata_s_a(m[1], d[0]);
    const int fwd = kata_s_a(u[-1], m[0]) + kata_s_a(u[0], m[1]) + kata_s_a(m[-1], d[0]) +
                    kata_s_a(m[0], d[1]);
    return back - fwd;
}

int mix(int a, int g, int c, int b)
{
    const int t = ((256 - c) * a + c * b + 128) / 256;
    return (a * (256 - g) + t * g + 128) >> 8;
}

namespace {

// One scan's geometry: rows or columns, walking direction and the rounding of its span ends.
struct Frame {
    bool columns;   // lines are columns (scans 3, 4)
    int dir;        // +1 or -1 along the line; also the slope's sign
    int roundFirst; // added before halving the start-side span end
    int roundLast;  // added before halving the end-side span end
};

constexpr Frame kFrames[5] = {
    {false, +1, 0, 0},  // unused
    {false, +1, 0, 1},  // scan 1
    {false, -1, 1, 0},  // scan 2
    {true, +1, 0, 0},   // scan 3
    {true, -1, 0, 0},   // scan 4
};

inline uint8_t at(const uint8_t *const *map, const Frame &fr, int line, int pos)
{
    return fr.columns ? map[pos][line] : map[line][pos];
}

inline uint8_t &at(uint8_t **map, const Frame &fr, int line, int pos)
{
    return fr.columns ? map[pos][line] : map[line][pos];
}

void blend(const Frame &fr, const uint8_t *const *src, uint8_t **dst, int g, int f, int end,
           int line, float strength)
{
    const bool shortRun = (end > g ? end - g : g - end) <= 3;
    const double s = shortRun ? 1.0 : strength;
    const int G = shortRun ? (int)(strength * 256.0f) : 256;
    const int first = (int)floor((2.0 * f + s * (g - f) + fr.roundFirst) / 2.0);
    const int last = (int)floor((2.0 * f + s * (end - f) + fr.roundLast) / 2.0);
    const int dir = fr.dir;

    // Start side: first ... the pixel before f, rising toward the compared line.
    const int n1 = f > first ? f - first : first - f;
    const int h1 = 128 / (n1 + 1);
    for (int k = 1; k <= n1; ++k) {
        const int p = first + (k - 1) * dir;
        const int c = h1 * k < 256 ? h1 * k : 256;
        uint8_t &px = at(dst, fr, line, p);
        px = (uint8_t)mix(px, G, c, at(src, fr, line + 1, p));
    }
    // End side: the pixel after f ... last, fading from the opposite line.
    const int n2 = last > f ? last - f : f - last;
    const int h2 = 128 / (n2 + 1);
    for (int k = 1; k <= n2; ++k) {
        const int p = f + k * dir;
        const int c = 128 - k * h2 > 0 ? 128 - k * h2 : 0;
        uint8_t &px = at(dst, fr, line, p);
        px = (uint8_t)mix(px, G, c, at(src, fr, line - 1, p));
    }
    // The step pixel, toward the mean of its (already blended) neighbours.
    const int mean = ((at(dst, fr, line, f - 1) + at(dst, fr, line, f + 1)) * 128 + 128) >> 8;
    uint8_t &px = at(dst, fr, line, f);
    px = (uint8_t)mix(px, G, 256, mean);
}

// The run state of one line: 0 idle, 1 in a run, 2 run ends; e the previous slope, g the run
// start, f the step, p the next position to visit.
struct Machine {
    int state, e, g, f, p;
};

struct Pass {
    const uint8_t *const *src;
    uint8_t **dst;
    int width, height;
    float strength;
    const uint64_t *srcInk;   // ink masks (see HAantiProcessInk); both null when not kept
    uint64_t *dstInk;
    int inkWords;
};

// The slope measure in the frame's sense (negated for the mirrored scans).
template <int SCAN>
inline int slope(const Pass &ps, int line, int pos)
{
    constexpr Frame fr = kFrames[SCAN];
    const int x = fr.columns ? line : pos, y = fr.columns ? pos : line;
    return fr.dir * katamuki_a(ps.src, x, y, ps.width - 1, ps.height - 1);
}

// Visits position m.p of the line and moves m.p on (one step, or back to the step after a blend).
template <int SCAN>
inline void visit(const Pass &ps, int line, Machine &m)
{
    constexpr Frame fr = kFrames[SCAN];
    const int length = fr.columns ? ps.height : ps.width;
    const int lastPos = fr.dir > 0 ? length - 2 : 1;
    const int p = m.p;
    const int c0 = at(ps.src, fr, line, p);
    const int across = at(ps.src, fr, line + 1, p);
    const int d = cmpdata_a(c0, across, 32);
    if (m.state == 0) {
        if (!d) {  // idle and nothing to start: the common case
            m.p = p + fr.dir;
            return;
        }
        m.state = 1;
        m.e = 0;
        m.g = p;
    } else if (m.state == 1 && !d) {
        m.state = 0;
        m.p = p + fr.dir;
        return;
    }
    const bool last = p == lastPos;
    const int next = at(ps.src, fr, line, p + fr.dir);
    const int opposite = at(ps.src, fr, line - 1, p + fr.dir);
    if (m.state == 2 && !cmpdata_a(c0, opposite, 32)) {
        blend(fr, ps.src, ps.dst, m.g, m.f, p, line, ps.strength);
        m.state = 0;
        m.p = m.f + fr.dir;
        return;
    }
    if (m.state == 1) {
        const int u = slope<SCAN>(ps, line, p);
        if (cmpdata_a(c0, next, 32) && m.e >= u && u < 0) {
            if (slope<SCAN>(ps, line, p + fr.dir) < u) {
                if (!cmpdata_a(across, next, 96)) {
                    m.state = 2;
                    m.f = p;
                }
            } else {
                m.state = 2;
                m.f = p;
            }
        }
        if (last) {
            m.state = 2;
            m.f = p;
        }
        m.e = u;
    }
    if (m.state == 2 && (!cmpdata_a(next, opposite, 32) || last)) {
        blend(fr, ps.src, ps.dst, m.g, m.f, p, line, ps.strength);
        m.state = 0;
        m.p = m.f + fr.dir;
        return;
    }
    m.p = p + fr.dir;
}

// Whether position p has not yet been passed in the walking direction dir.
inline bool notPast(int p, int limit, int dir)
{
    return dir > 0 ? p <= limit : p >= limit;
}

// Bit i set where the bytes a[i] and b[i] differ by more than 32 (cmpdata_a's threshold), or
// where zeros[i] (when given) is not 0, for the 16 bytes from a, b and zeros on.
inline unsigned loud16(const uint8_t *a, const uint8_t *b, const uint8_t *zeros)
{
#if VELTOR_SSE2
    const __m128i va = _mm_loadu_si128((const __m128i *)a), vb = _mm_loadu_si128((const __m128i *)b);
    const __m128i diff = _mm_or_si128(_mm_subs_epu8(va, vb), _mm_subs_epu8(vb, va));
    __m128i loud = _mm_subs_epu8(diff, _mm_set1_epi8(32));
    if (zeros) loud = _mm_or_si128(loud, _mm_loadu_si128((const __m128i *)zeros));
    return ~(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(loud, _mm_setzero_si128())) & 0xFFFFu;
#else
    unsigned mask = 0;
    for (int i = 0; i < 16; ++i)
        if (cmpdata_a(a[i], b[i], 32) || (zeros && zeros[i])) mask |= 1u << i;
    return mask;
#endif
}

// loud16 over 32 bytes: bit i for byte i.
inline unsigned loud32(const uint8_t *a, const uint8_t *b, const uint8_t *zeros)
{
    return loud16(a, b, zeros) | loud16(a + 16, b + 16, zeros ? zeros + 16 : nullptr) << 16;
}

inline int lowestBit(unsigned mask)
{
    return __builtin_ctz(mask);
}

inline int highestBit(unsigned mask)
{
    return 31 - __builtin_clz(mask);
}

// One line walked from end to end. An idle walk only moves on where the line and the compared
// line differ by at most the threshold, so it jumps straight to the next place where they
// differ by more, 32 positions at a time.
template <int SCAN>
void walkLine(const Pass &ps, int line)
{
    constexpr Frame fr = kFrames[SCAN];
    const int length = fr.columns ? ps.height : ps.width;
    const int lastPos = fr.dir > 0 ? length - 2 : 1;
    Machine m = {0, 0, 0, 0, fr.dir > 0 ? 1 : length - 2};
    const uint8_t *here = fr.columns ? nullptr : ps.src[line];
    const uint8_t *across = fr.columns ? nullptr : ps.src[line + 1];
    while (notPast(m.p, lastPos, fr.dir)) {
        if (!fr.columns && m.state == 0) {
            if (fr.dir > 0) {
                while (m.p + 31 <= lastPos) {
                    const unsigned loud = loud32(here + m.p, across + m.p, nullptr);
                    if (loud) {
                        m.p += lowestBit(loud);
                        break;
                    }
                    m.p += 32;
                }
            } else {
                while (m.p - 31 >= lastPos) {
                    const unsigned loud = loud32(here + m.p - 31, across + m.p - 31, nullptr);
                    if (loud) {
                        m.p += highestBit(loud) - 31;
                        break;
                    }
                    m.p -= 32;
                }
            }
            if (!notPast(m.p, lastPos, fr.dir))
                break;
        }
        visit<SCAN>(ps, line, m);
    }
}

// A scan along rows walks each row in turn.
template <int SCAN>
void scanRows(const Pass &ps)
{
    for (int line = 1; line <= ps.height - 2; ++line) walkLine<SCAN>(ps, line);
}

// The loud bits of a against b for x from x0 to x1 (within 1 ... width - 2), set into rowBits
// and columnBits (see loudBitsBoth), which hold no set bit there yet.
void loudBitsRange(const uint8_t *a, const uint8_t *b, int x0, int x1, uint64_t *rowBits, uint64_t *columnBits)
{
    int x = x0;
    for (; x + 16 <= x1 + 1; x += 16) {
        const uint64_t across = loud16(a + x, b + x, nullptr), along = loud16(a + x, a + x + 1, nullptr);
        if (!(across | along)) continue;
        rowBits[x >> 6] |= across << (x & 63);
        columnBits[x >> 6] |= along << (x & 63);
        if ((x & 63) > 48) {
            rowBits[(x >> 6) + 1] |= across >> (64 - (x & 63));
            columnBits[(x >> 6) + 1] |= along >> (64 - (x & 63));
        }
    }
    for (; x <= x1; ++x) {
        if (cmpdata_a(a[x], b[x], 32)) rowBits[x >> 6] |= 1ull << (x & 63);
        if (cmpdata_a(a[x], a[x + 1], 32)) columnBits[x >> 6] |= 1ull << (x & 63);
    }
}

// The loud bits of a against b: bit x of rowBits ((width + 63) / 64 words) set where a[x] and
// b[x] differ by more than the threshold, for x from 1 to width - 2 (the positions the walks
// visit), every other bit clear; and the same of a against itself one byte on, into columnBits.
// One pass over a.
void loudBitsBoth(const uint8_t *a, const uint8_t *b, int width, uint64_t *rowBits, uint64_t *columnBits)
{
    const size_t words = (size_t)((width + 63) / 64);
    memset(rowBits, 0, words * 8);
    memset(columnBits, 0, words * 8);
    loudBitsRange(a, b, 1, width - 2, rowBits, columnBits);
}

// loudBitsBoth for rows pos and pos + 1 of the source, looking only where either may hold ink
// (and the block before, whose last byte meets that block's first): everywhere else both are
// 255 and nothing is loud. A block of 64 columns is one word of the loud bits. Where neither row
// holds ink at all, nothing is written and the answer is false: every bit is clear.
bool loudBitsInk(const Pass &ps, int pos, uint64_t *rowBits, uint64_t *columnBits)
{
    const int width = ps.width, words = (width + 63) / 64;
    const uint64_t *m0 = ps.srcInk + (size_t)pos * ps.inkWords, *m1 = m0 + ps.inkWords;
    uint64_t anyInk = 0;
    for (int w = 0; w < ps.inkWords; ++w) anyInk |= m0[w] | m1[w];
    if (!anyInk) return false;
    memset(rowBits, 0, (size_t)words * 8);
    memset(columnBits, 0, (size_t)words * 8);
    int first = -1, last = -2;   // the run of blocks to look at, gathered so far
    auto flush = [&]() {
        const int x0 = first * 64 > 1 ? first * 64 : 1, x1 = last * 64 + 63 < width - 2 ? last * 64 + 63 : width - 2;
        if (first >= 0 && x0 <= x1)
            loudBitsRange(ps.src[pos], ps.src[pos + 1], x0, x1, rowBits, columnBits);
    };
    for (int w = 0; w < ps.inkWords; ++w) {
        const uint64_t ink = m0[w] | m1[w];
        const uint64_t after = w + 1 < ps.inkWords ? (m0[w + 1] | m1[w + 1]) << 63 : 0;
        for (uint64_t look = ink | ink >> 1 | after; look; look &= look - 1) {
            const int k = w * 64 + __builtin_ctzll(look);
            if (k >= words)
                break;
            if (k != last + 1) {
                flush();
                first = k;
            }
            last = k;
        }
    }
    flush();
    return true;
}

// Destination row pos made equal to the source row: with ink masks only where either may differ
// from 255 (elsewhere both are 255 already).
void syncRow(const Pass &ps, int pos)
{
    if (!ps.srcInk) {
        memcpy(ps.dst[pos], ps.src[pos], (size_t)ps.width);
        return;
    }
    const uint64_t *s = ps.srcInk + (size_t)pos * ps.inkWords;
    const uint64_t *d = ps.dstInk + (size_t)pos * ps.inkWords;
    for (int w = 0; w < ps.inkWords; ++w)
        for (uint64_t bits = s[w] | d[w]; bits; bits &= bits - 1) {
            const int x = (w * 64 + __builtin_ctzll(bits)) * 64;
            if (x + 64 <= ps.width)
                memcpy(ps.dst[pos] + x, ps.src[pos] + x, 64);   // a whole block: copied inline
            else if (x < ps.width)
                memcpy(ps.dst[pos] + x, ps.src[pos] + x, (size_t)(ps.width - x));
        }
}

// The destination's ink mask of row pos once the scans are done: a scan changes a destination
// byte only where the source has ink among the byte's eight neighbours or the byte itself (every
// place a run, its ramps or its step reach lies there), so the marks of source rows pos - 1 to
// pos + 1, widened by a block on either side, cover every byte that may differ from 255.
// Without a source mask, everything.
void markDstRow(const Pass &ps, int pos)
{
    if (!ps.dstInk)
        return;
    uint64_t *d = ps.dstInk + (size_t)pos * ps.inkWords;
    if (!ps.srcInk) {
        for (int w = 0; w < ps.inkWords; ++w) d[w] = ~0ull;
        return;
    }
    const uint64_t *s = ps.srcInk + (size_t)pos * ps.inkWords;
    const uint64_t *up = pos > 0 ? s - ps.inkWords : nullptr;
    const uint64_t *down = pos + 1 < ps.height ? s + ps.inkWords : nullptr;
    auto rows = [&](int w) -> uint64_t {
        if (w < 0 || w >= ps.inkWords) return 0;
        return s[w] | (up ? up[w] : 0) | (down ? down[w] : 0);
    };
    for (int w = 0; w < ps.inkWords; ++w) {
        const uint64_t m = rows(w);
        d[w] = m | m << 1 | m >> 1 | rows(w - 1) >> 63 | rows(w + 1) << 63;
    }
}

// The first set bit at p or after it, or -1.
inline int bitFrom(const uint64_t *bits, int words, int p)
{
    int w = p >> 6;
    uint64_t word = bits[w] & (~0ull << (p & 63));
    while (!word) {
        if (++w >= words) return -1;
        word = bits[w];
    }
    return w * 64 + __builtin_ctzll(word);
}

// The last set bit at p or before it, or -1.
inline int bitUpTo(const uint64_t *bits, int p)
{
    int w = p >> 6;
    uint64_t word = bits[w] & ((p & 63) == 63 ? ~0ull : (1ull << ((p & 63) + 1)) - 1);
    while (!word) {
        if (--w < 0) return -1;
        word = bits[w];
    }
    return w * 64 + 63 - __builtin_clzll(word);
}

// A row walked from end to end, the idle walk jumping from one set bit of `loud` (the row
// against the next, see loudBitsBoth) to the next.
template <int SCAN>
void walkRow(const Pass &ps, int line, const uint64_t *loud)
{
    constexpr Frame fr = kFrames[SCAN];
    const int lastPos = fr.dir > 0 ? ps.width - 2 : 1;
    const int words = (ps.width + 63) / 64;
    Machine m = {0, 0, 0, 0, fr.dir > 0 ? 1 : ps.width - 2};
    while (notPast(m.p, lastPos, fr.dir)) {
        if (m.state == 0) {
            const int next = fr.dir > 0 ? bitFrom(loud, words, m.p) : bitUpTo(loud, m.p);
            if (next < 0) break;
            m.p = next;
        }
        visit<SCAN>(ps, line, m);
    }
}

// A scan along columns: each column's run state only touches that column of the destination,
// so all columns advance together row by row (a column that steps back after a blend catches
// up at once), which keeps the reads within a few neighbouring rows. After each row every
// column's walk stands on the next row. This is every column's walk over row pos, for the
// columns that are busy (in a run; bit set in `busy`) or differ from the next column by more
// than the threshold (bit set in `loud`, see loudBitsBoth): every other column is idle and just
// moves on, its walk untouched.
//
// `loud` is null for a quiet row, where the row and the next hold no ink at all (see
// copyAndScanRow); such a row is passed over whole, busy columns included, with the same result.
// A column is busy there only in the middle of a run: a run that reached its step in the row
// before was blended at once, as its next and opposite bytes lie in a blank row. Its visit to
// the quiet row would end the run without a blend (blank beside blank). Passed over, it stays
// busy up to the first row that is not quiet, which is blank as well, and that visit ends it the
// same way; the scans going up meet no busy column at a quiet row at all.
template <int SCAN>
void columnsRowBits(const Pass &ps, Machine *machines, uint64_t *busy, const uint64_t *loud, int pos)
{
    constexpr Frame fr = kFrames[SCAN];
    if (!loud) return;
    const int words = (ps.width + 63) / 64;
    for (int w = 0; w < words; ++w) {
        uint64_t bits = loud[w] | busy[w];
        while (bits) {
            const int line = w * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            Machine &m = machines[line];
            m.p = pos;
            while (notPast(m.p, pos, fr.dir)) visit<SCAN>(ps, line, m);
            const uint64_t bit = 1ull << (line & 63);
            busy[w] = m.state != 0 ? busy[w] | bit : busy[w] & ~bit;
        }
    }
}

// The row at pos copied into the destination, then both row scans of it (when it is one they
// walk), which idle over the same places; `columnLoud` gets the row's bits for the column scans,
// and quiet[pos] whether it has none (it is then left unwritten).
void copyAndScanRow(const Pass &ps, int pos, uint64_t *loud, uint64_t *columnLoud, uint8_t *quiet)
{
    syncRow(ps, pos);
    markDstRow(ps, pos);
    if (pos >= 1 && pos <= ps.height - 2) {
        bool maybeLoud = true;
        if (ps.srcInk)
            maybeLoud = loudBitsInk(ps, pos, loud, columnLoud);
        else
            loudBitsBoth(ps.src[pos], ps.src[pos + 1], ps.width, loud, columnLoud);
        quiet[pos] = maybeLoud ? 0 : 1;
        if (maybeLoud) {
            walkRow<1>(ps, pos, loud);
            walkRow<2>(ps, pos, loud);
        }
    }
}

}  // namespace

void smooth1_a(const uint8_t *const *src, uint8_t **dst, int g, int f, int end, int line,
               float strength)
{
    blend(kFrames[1], src, dst, g, f, end, line, strength);
}

void smooth2_a(const uint8_t *const *src, uint8_t **dst, int g, int f, int end, int line,
               float strength)
{
    blend(kFrames[2], src, dst, g, f, end, line, strength);
}

void smooth3_a(const uint8_t *const *src, uint8_t **dst, int g, int f, int end, int line,
               float strength)
{
    blend(kFrames[3], src, dst, g, f, end, line, strength);
}

void smooth4_a(const uint8_t *const *src, uint8_t **dst, int g, int f, int end, int line,
               float strength)
{
    blend(kFrames[4], src, dst, g, f, end, line, strength);
}

// The scans in the order 1, 2, 3, 4 give the same result in two sweeps over the map. A row
// scan reads the source and writes (and reads back) only its own row of the destination, so
// scan 2 of a row needs no more than scan 1 of that row. Scan 3 at row pos writes destination
// rows up to pos and reads them up to pos + 1 (the step's lower neighbour), so it may run as soon
// as rows up to pos + 1 are copied and row-scanned. Scan 4 runs after all of that, upwards.
int HAantiProcess(const uint8_t *const *src, uint8_t **dst, int width, int height,
                  float strength)
{
    return HAantiProcessInk(src, dst, width, height, strength, nullptr, nullptr, 0);
}

int HAantiProcessInk(const uint8_t *const *src, uint8_t **dst, int width, int height, float strength,
                     const uint64_t *srcInk, uint64_t *dstInk, int inkWords)
{
    if (!src || !dst || width < 1 || height < 1) return 0;
    if (!(strength >= 0.0f)) strength = 0.0f;  // also catches NaN
    if (strength > 1.0f) strength = 1.0f;
    // Masks that do not cover the row are not used: the destination is then copied whole and
    // its mask (if any) marked all over.
    if (inkWords < (width + 4095) / 4096 || !dstInk) srcInk = nullptr;
    if (!dstInk) inkWords = 0;
    const Pass ps = {src, dst, width, height, strength, srcInk, dstInk, inkWords};
    if (width < 3 || height < 3) {
        for (int y = 0; y < height; ++y) {
            memcpy(dst[y], src[y], (size_t)width);
            markDstRow(ps, y);
        }
        return 1;
    }
    // Per row, the columns that differ from the next by more than the threshold: made on the way
    // down for scan 3 and kept for scan 4.
    const int words = (width + 63) / 64;
    Machine *machines = (Machine *)malloc((size_t)width * sizeof(Machine));
    uint64_t *busy = (uint64_t *)malloc((size_t)words * 8);
    uint64_t *rowLoud = (uint64_t *)malloc((size_t)words * 8);
    uint64_t *columnLoud = (uint64_t *)malloc((size_t)height * words * 8);
    uint8_t *quiet = (uint8_t *)malloc((size_t)height);
    if (!machines || !busy || !rowLoud || !columnLoud || !quiet) {
        // Without memory for the column states: each scan in turn, lines walked one by one.
        for (int y = 0; y < height; ++y) {
            memcpy(dst[y], src[y], (size_t)width);
            markDstRow(ps, y);
        }
        scanRows<1>(ps);
        scanRows<2>(ps);
        for (int line = 1; line <= width - 2; ++line) walkLine<3>(ps, line);
        for (int line = 1; line <= width - 2; ++line) walkLine<4>(ps, line);
    } else {
        auto columnBits = [&](int pos) { return quiet[pos] ? nullptr : columnLoud + (size_t)pos * words; };
        for (int line = 1; line <= width - 2; ++line) machines[line] = {0, 0, 0, 0, 1};
        memset(busy, 0, (size_t)words * 8);
        for (int pos = 0; pos <= 1; ++pos) copyAndScanRow(ps, pos, rowLoud, columnLoud + (size_t)pos * words, quiet);
        for (int pos = 1; pos <= height - 2; ++pos) {
            copyAndScanRow(ps, pos + 1, rowLoud, columnLoud + (size_t)(pos + 1) * words, quiet);
            columnsRowBits<3>(ps, machines, busy, columnBits(pos), pos);
        }
        for (int line = 1; line <= width - 2; ++line) machines[line] = {0, 0, 0, 0, height - 2};
        memset(busy, 0, (size_t)words * 8);
        for (int pos = height - 2; pos >= 1; --pos)
            columnsRowBits<4>(ps, machines, busy, columnBits(pos), pos);
    }
    free(quiet);
    free(columnLoud);
    free(rowLoud);
    free(busy);
    free(machines);
    return 1;
}
