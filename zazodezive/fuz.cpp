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

// One line walked from end to end.
template <int SCAN>
void walkLine(const Pass &ps, int line)
{
    constexpr Frame fr = kFrames[SCAN];
    const int length = fr.columns ? ps.height : ps.width;
    const int lastPos = fr.dir > 0 ? length - 2 : 1;
    Machine m = {0, 0, 0, 0, fr.dir > 0 ? 1 : length - 2};
    while (notPast(m.p, lastPos, fr.dir)) visit<SCAN>(ps, line, m);
}

// A scan along rows walks each row in turn.
template <int SCAN>
void scanRows(const Pass &ps)
{
    for (int line = 1; line <= ps.height - 2; ++line) walkLine<SCAN>(ps, line);
}

// A scan along columns: each column's run state only touches that column of the destination,
// so all columns advance together row by row (a column that steps back after a blend catches
// up at once), which keeps the reads within a few neighbouring rows. Without memory for the
// states the columns are walked one by one.
template <int SCAN>
void scanColumns(const Pass &ps, Machine *machines)
{
    constexpr Frame fr = kFrames[SCAN];
    const int first = fr.dir > 0 ? 1 : ps.height - 2, lastPos = fr.dir > 0 ? ps.height - 2 : 1;
    if (!machines) {
        for (int line = 1; line <= ps.width - 2; ++line) walkLine<SCAN>(ps, line);
        return;
    }
    for (int line = 1; line <= ps.width - 2; ++line) machines[line] = {0, 0, 0, 0, first};
    for (int pos = first; notPast(pos, lastPos, fr.dir); pos += fr.dir)
        for (int line = 1; line <= ps.width - 2; ++line) {
            Machine &m = machines[line];
            while (notPast(m.p, pos, fr.dir)) visit<SCAN>(ps, line, m);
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

int HAantiProcess(const uint8_t *const *src, uint8_t **dst, int width, int height,
                  float strength)
{
    if (!src || !dst || width < 1 || height < 1) return 0;
    if (!(strength >= 0.0f)) strength = 0.0f;  // also catches NaN
    if (strength > 1.0f) strength = 1.0f;
    for (int y = 0; y < height; ++y) memcpy(dst[y], src[y], (size_t)width);
    if (width < 3 || height < 3) return 1;
    const Pass ps = {src, dst, width, height, strength};
    scanRows<1>(ps);
    scanRows<2>(ps);
    Machine *machines = (Machine *)malloc((size_t)width * sizeof(Machine));
    scanColumns<3>(ps, machines);
    scanColumns<4>(ps, machines);
    free(machines);
    return 1;
}
