// The image filter's band record: its sizing from the memory budget, its allocation, and the
// pixel access of the frame rows and of the band's toon, composite, flag and paint maps (the
// frame and composite map also a row at a time), with the toon maps' ink masks.
#include "zazodezive/bufferio.h"

#include <stdlib.h>
#include <string.h>
#include "module/simd.h"

#include "capture/buffer.h"
#include "zazodezive/layer.h"
#include "zazodezive/toon.h"

namespace {

// rows row pointers into one block of rows x width bytes, every byte set to fill.
uint8_t **allocRows(int rows, int width, uint8_t fill)
{
    // All rows share one block of rows * width bytes, laid out in order. This is why freeRows
    // frees table[0], and why the whole-map clears can memset every row at once starting from row
    // 0.
    if (rows < 1 || width < 1)
        return nullptr;
    uint8_t **table = static_cast<uint8_t **>(malloc(sizeof(uint8_t *) * static_cast<size_t>(rows)));
    uint8_t *block = static_cast<uint8_t *>(malloc(static_cast<size_t>(rows) * static_cast<size_t>(width)));
    if (!table || !block) {
        free(table);
        free(block);
        return nullptr;
    }
    memset(block, fill, static_cast<size_t>(rows) * static_cast<size_t>(width));
    for (int i = 0; i < rows; ++i)
        table[i] = block + static_cast<size_t>(i) * static_cast<size_t>(width);
    return table;
}

void freeRows(uint8_t **table)
{
    if (!table)
        return;
    free(table[0]);
    free(table);
}

uint8_t toByte(float v)
{
    // The negated test sends NaN as well as values up to 0 to 0. Scaling truncates: 0.5 gives 127,
    // and 1 or above gives 255.
    if (!(v > 0.0f))
        return 0;
    const float scaled = v * 255.0f;
    return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

float clampOne(float v)
{
    // Only the top is clamped; negative values pass through, and toByte turns them into 0.
    return v > 1.0f ? 1.0f : v;
}

bool inFrame(const TTbuffer *buf, int x, int y)
{
    // Columns are bounded by the filter access's width, and rows by frameH, the height of the row
    // tables.
    return buf && buf->access && x >= 0 && y >= 0 && x < buf->access->width && y < buf->frameH;
}

float frameValue(const float *const *rows, int x, int y)
{
    // A missing row table or row reads as 0.
    const float *row = rows ? rows[y] : nullptr;
    return row ? row[x] : 0.0f;
}

bool inToon(const TTbuffer *buf, int x, int y)
{
    return buf && buf->toonRows && x >= 0 && y >= 0 && x < buf->mapW && y < buf->segRows;
}

bool inComp(const TTbuffer *buf, int x, int y)
{
    return buf && buf->compR && x >= 0 && y >= 0 && x < buf->outW && y < buf->outRows;
}

bool inBits(const TTbuffer *buf, const uint8_t *map, int x, int y)
{
    return buf && map && x >= 0 && y >= 0 && x < buf->mapW && y < buf->segRows;
}

int readBit(const TTbuffer *buf, const uint8_t *map, int x, int y)
{
    if (!inBits(buf, map, x, y))
        return 0;
    // Bits run most significant first within each byte of a row of flagStride bytes: x = 10 is
    // byte 1, mask 0x20.
    return (map[static_cast<size_t>(y) * buf->flagStride + x / 8] >> (7 - x % 8)) & 1;
}

void writeBit(const TTbuffer *buf, uint8_t *map, int x, int y, int on)
{
    if (!inBits(buf, map, x, y))
        return;
    uint8_t &byte = map[static_cast<size_t>(y) * buf->flagStride + x / 8];
    const uint8_t bit = static_cast<uint8_t>(1u << (7 - x % 8));
    byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

// Rows of the current band that lie in the frame at output resolution: the band's rows up to the
// region bottom and the camera height.
int bandOutRows(const TTbuffer *buf)
{
    // Example: 100 outRows, a band top at frame row 950 and a last usable row of 999 leave 50
    // rows. A band wholly below the last row gives 0.
    int rows = buf->outRows;
    const int last = buf->reasonY1 < buf->cameraH - 1 ? buf->reasonY1 : buf->cameraH - 1;
    const int top = buf->reasonY0 + buf->outY0;
    if (top + rows - 1 > last)
        rows = last - top + 1;
    return rows > 0 ? rows : 0;
}

} // namespace

int getRenderType()
{
    return TT_RENDER_LAYOUT;
}

void calcSegSizeMem(TTbuffer *buf, int mb)
{
    // Sampling rates below 1 are taken as 1 here.
    const int s = buf->samplingRate > 0 ? buf->samplingRate : 1;
    // c is 0 for a single layer, else 4 / (2 s^2), which is 2 at s = 1 and 0.5 at s = 2. Above 1
    // the budget is divided by c, otherwise reduced by the fraction c. So s = 1 and s = 2 both
    // keep half, s = 3 keeps about 78%, and a single layer keeps it all.
    const double c = (buf->singleLayer ? 0.0 : 4.0) / (2.0 * s * s);
    double bytes = static_cast<double>(mb) * 1000000.0;
    if (c > 1.0)
        bytes = bytes * (1.0 / c);
    else
        bytes = bytes - c * bytes;
    buf->mapW = buf->boostW;
    // This is the number of rows of mapW bytes that fit, rounded up to a multiple of s so that a
    // band holds whole output rows. For example, 10 MB with s = 2, two layers and mapW 2000 gives
    // 5e6 / 2000 = 2500 rows.
    int rows = buf->mapW > 0 ? static_cast<int>(bytes / buf->mapW) : 0;
    rows = (rows + s - 1) / s * s;
    buf->segRows = rows;
}

void calcSegSizeHeight(TTbuffer *buf, int rows)
{
    const int s = buf->samplingRate > 0 ? buf->samplingRate : 1;
    buf->mapW = buf->boostW;
    // rows counts output rows; the band holds s source rows for each.
    buf->segRows = rows * s;
}

TTbuffer *initTTbuffer(TTInstance *inst, const HostFilterAccess *access)
{
    if (!inst || !access || access->width < 1 || access->height < 1 || !access->getLine)
        return nullptr;
    TTbuffer *buf = static_cast<TTbuffer *>(calloc(1, sizeof(TTbuffer)));
    if (!buf)
        return nullptr;
    buf->renderType = getRenderType();
    buf->access = access;
    // Each size is seeded before its RB getter is called. The region defaults to the whole render,
    // and the boosted region to the whole boosted size.
    buf->cameraW = buf->renderW = access->width;
    buf->cameraH = buf->renderH = access->height;
    RBgetCamereRes(&buf->cameraW, &buf->cameraH);
    RBgetRenderRes(&buf->renderW, &buf->renderH);
    buf->boostW = buf->renderW;
    buf->boostH = buf->renderH;
    RBgetRenderResBoost(&buf->boostW, &buf->boostH);
    buf->reasonX1 = buf->renderW - 1;
    buf->reasonY1 = buf->renderH - 1;
    RBgetRenderReason(&buf->reasonX0, &buf->reasonY0, &buf->reasonX1, &buf->reasonY1);
    buf->reasonBoost[2] = buf->boostW - 1;
    buf->reasonBoost[3] = buf->boostH - 1;
    RBgetRenderReasonBoost(&buf->reasonBoost[0], &buf->reasonBoost[1], &buf->reasonBoost[2],
                           &buf->reasonBoost[3]);
    buf->samplingRate = RBgetSamplingRate();
    if (buf->samplingRate < 1)
        buf->samplingRate = 1;
    buf->toonMapOutput = inst->toonMapOutput;
    buf->exportLayered = inst->exportLayered;
    // One active layer and no visual editor make a single-layer band: no composite maps are made,
    // and calcSegSizeMem keeps the whole memory budget.
    buf->singleLayer = GetActiveLayerNum(inst) < 2 && !inst->visualEditor ? 1 : 0;
    if (buf->boostW < 1 || buf->boostH < 1 || buf->renderW < 1 || buf->renderH < 1) {
        free(buf);
        return nullptr;
    }

    if (inst->visualEditor)
        calcSegSizeHeight(buf, TT_EDITOR_SEG_ROWS);
    else
        calcSegSizeMem(buf, inst->mapSegmentMB);
    // The band height is held between TT_MIN_SEG_ROWS and the boosted height. The boostH clamp can
    // leave it off a multiple of s, and outRows then rounds down.
    if (buf->segRows < TT_MIN_SEG_ROWS)
        buf->segRows = TT_MIN_SEG_ROWS;
    if (buf->segRows > buf->boostH)
        buf->segRows = buf->boostH;
    buf->outW = buf->renderW;
    buf->outRows = buf->segRows / buf->samplingRate;
    // This is the number of bands needed to cover the boosted height, rounded up: 3000 rows in
    // bands of 1200 need 3.
    buf->segCount = (buf->boostH + buf->segRows - 1) / buf->segRows;
    buf->flagStride = (buf->mapW + 7) / 8;

    bool ok = true;
    buf->frameH = access->height;
    // The frame tables hold only pointers to the access's red, green, blue and alpha rows, fetched
    // once for the whole frame height.
    const float ***tables[4] = {&buf->frameR, &buf->frameG, &buf->frameB, &buf->frameA};
    for (int c = 0; c < 4 && ok; ++c) {
        *tables[c] = static_cast<const float **>(calloc(static_cast<size_t>(buf->frameH), sizeof(float *)));
        ok = *tables[c] != nullptr;
        for (int y = 0; ok && y < buf->frameH; ++y)
            (*tables[c])[y] = access->getLine(HOST_BUF_RED + c, y);
    }
    // Each step runs only while ok holds, so allocation stops at the first failure.
    // destroyTTbuffer then frees whatever the zeroed record holds by that point.
    ok = ok && (buf->toonRows = allocRows(buf->segRows, buf->mapW, 255));
    ok = ok && (buf->toonRows2 = allocRows(buf->segRows, buf->mapW, 255));
    // Both toon maps start as 255 all over: their masks without a mark.
    buf->inkWords = (buf->mapW + 4095) / 4096;
    const size_t inkWords = static_cast<size_t>(buf->segRows) * static_cast<size_t>(buf->inkWords);
    ok = ok && (buf->toonInk = static_cast<uint64_t *>(calloc(inkWords, sizeof(uint64_t))));
    ok = ok && (buf->toonInk2 = static_cast<uint64_t *>(calloc(inkWords, sizeof(uint64_t))));
    if (!buf->singleLayer) {
        // The composite maps are at output resolution, outRows x outW, and start at 0.
        ok = ok && (buf->compR = allocRows(buf->outRows, buf->outW, 0));
        ok = ok && (buf->compG = allocRows(buf->outRows, buf->outW, 0));
        ok = ok && (buf->compB = allocRows(buf->outRows, buf->outW, 0));
        ok = ok && (buf->compA = allocRows(buf->outRows, buf->outW, 0));
    }
    const size_t bits = static_cast<size_t>(buf->segRows) * static_cast<size_t>(buf->flagStride);
    // The flag and paint maps are bit maps over the band at map resolution, flagStride bytes per
    // row, with all bits clear.
    ok = ok && (buf->flagMap = static_cast<uint8_t *>(calloc(bits, 1)));
    ok = ok && (buf->paintMap = static_cast<uint8_t *>(calloc(bits, 1)));
    ok = ok && (buf->bufferTemp = createBufferTemp());
    if (!ok) {
        destroyTTbuffer(buf);
        return nullptr;
    }
    return buf;
}

void destroyTTbuffer(TTbuffer *buf)
{
    if (!buf)
        return;
    // Only the frame tables' pointer arrays are freed, not the rows they point at. Each free also
    // accepts a member left null by a failed init.
    free(buf->frameR);
    free(buf->frameG);
    free(buf->frameB);
    free(buf->frameA);
    freeRows(buf->toonRows);
    freeRows(buf->toonRows2);
    free(buf->toonInk);
    free(buf->toonInk2);
    freeRows(buf->compR);
    freeRows(buf->compG);
    freeRows(buf->compB);
    freeRows(buf->compA);
    free(buf->flagMap);
    free(buf->paintMap);
    destroyBufferTemp(buf->bufferTemp);
    free(buf);
}

// ---- frame ---------------------------------------------------------------------------------

void getFrameRGB(const TTbuffer *buf, int x, int y, uint8_t rgb[3])
{
    float f[3];
    getFrameRGB_f(buf, x, y, f);
    for (int c = 0; c < 3; ++c)
        rgb[c] = toByte(f[c]);
}

uint8_t getFrameA(const TTbuffer *buf, int x, int y)
{
    return toByte(getFrameA_f(buf, x, y));
}

void getFrameRGB_f(const TTbuffer *buf, int x, int y, float rgb[3])
{
    // Outside the frame, all channels read 0.
    if (!inFrame(buf, x, y)) {
        rgb[0] = rgb[1] = rgb[2] = 0.0f;
        return;
    }
    rgb[0] = clampOne(frameValue(buf->frameR, x, y));
    rgb[1] = clampOne(frameValue(buf->frameG, x, y));
    rgb[2] = clampOne(frameValue(buf->frameB, x, y));
}

float getFrameA_f(const TTbuffer *buf, int x, int y)
{
    return inFrame(buf, x, y) ? clampOne(frameValue(buf->frameA, x, y)) : 0.0f;
}

void setFrameRGB_f(const TTbuffer *buf, int x, int y, const float rgb[3])
{
    // Writes go through the access's setters when they exist; writes outside the frame, or with no
    // setter, are dropped.
    if (inFrame(buf, x, y) && buf->access->setRGB)
        buf->access->setRGB(x, y, rgb);
}

void setFrameA_f(const TTbuffer *buf, int x, int y, float a)
{
    if (inFrame(buf, x, y) && buf->access->setAlpha)
        buf->access->setAlpha(x, y, a);
}

void setFrameRGB(const TTbuffer *buf, int x, int y, const uint8_t rgb[3])
{
    // Bytes map to v / 255, so 255 writes 1.0.
    const float f[3] = {rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f};
    setFrameRGB_f(buf, x, y, f);
}

void setFrameA(const TTbuffer *buf, int x, int y, uint8_t a)
{
    setFrameA_f(buf, x, y, a / 255.0f);
}

// ---- toon map ------------------------------------------------------------------------------

void setToonMap(TTbuffer *buf, int x, int y, uint8_t v)
{
    if (!inToon(buf, x, y))
        return;
    buf->toonRows[y][x] = v;
    // Only values other than 255 mark the mask. Writing 255 leaves an existing mark, which still
    // means that the block may differ from 255.
    if (v != 255)
        markToonInk(buf, buf->toonInk, y, y + 1, x, x + 1);
}

void markToonInk(const TTbuffer *buf, uint64_t *ink, int y0, int y1, int x0, int x1)
{
    if (!buf || !ink)
        return;
    // The rectangle is clipped to the band; an empty rectangle, or one fully outside, marks
    // nothing.
    y0 = y0 < 0 ? 0 : y0;
    y1 = y1 > buf->segRows ? buf->segRows : y1;
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 > buf->mapW ? buf->mapW : x1;
    if (y0 >= y1 || x0 >= x1)
        return;
    // Mask bits count 64-column blocks, and block b lives in word b >> 6 at bit b & 63. For
    // example, column 130 is block 2, bit 2 of word 0.
    const int b0 = x0 >> 6, b1 = (x1 - 1) >> 6;
    for (int y = y0; y < y1; ++y) {
        uint64_t *row = ink + static_cast<size_t>(y) * buf->inkWords;
        for (int b = b0; b <= b1; ++b)
            row[b >> 6] |= 1ull << (b & 63);
    }
}

void clearToonInk(TTbuffer *buf)
{
    if (!buf || !buf->toonRows)
        return;
    // Without a mask nothing records which stretches hold ink, so the whole map is reset.
    if (!buf->toonInk) {
        clearToonMap(buf, 255);
        return;
    }
    for (int y = 0; y < buf->segRows; ++y) {
        uint64_t *row = buf->toonInk + static_cast<size_t>(y) * buf->inkWords;
        for (int w = 0; w < buf->inkWords; ++w) {
            for (uint64_t bits = row[w]; bits; bits &= bits - 1) {
                // Each set bit stands for a 64-column block: word 0 bit 2 resets columns 128 ..
                // 191 of the row, or fewer at the right edge.
                const int x = (w * 64 + __builtin_ctzll(bits)) * 64;
                // Masks filled all-ones by clearToonMap carry bits for blocks past mapW; those are
                // skipped here.
                if (x >= buf->mapW)
                    continue;
                const int n = buf->mapW - x < 64 ? buf->mapW - x : 64;
                memset(buf->toonRows[y] + x, 255, static_cast<size_t>(n));
            }
            // The mask word is cleared once its stretches are back at 255.
            row[w] = 0;
        }
    }
}

uint8_t getToonMap(const TTbuffer *buf, int x, int y)
{
    return inToon(buf, x, y) ? buf->toonRows[y][x] : 255;
}

uint8_t getToonMapAA(const TTbuffer *buf, int x, int y)
{
    if (!inToon(buf, x, y))
        return 255;
    // x and y are map coordinates. With s > 1, the s x s block starting there is averaged, cut off
    // at the map's right and bottom edges: s = 2 at the last column averages 2 pixels. Since (x,
    // y) itself is in the map, count is never 0.
    const int s = buf->samplingRate;
    if (s <= 1)
        return buf->toonRows[y][x];
    int sum = 0, count = 0;
    for (int j = y; j < y + s && j < buf->segRows; ++j)
        for (int i = x; i < x + s && i < buf->mapW; ++i) {
            sum += buf->toonRows[j][i];
            ++count;
        }
    return static_cast<uint8_t>(sum / count);
}

// ---- composite map -------------------------------------------------------------------------

void setCompRGB(TTbuffer *buf, int x, int y, const uint8_t rgb[3])
{
    // Writes outside outW x outRows, or with no composite maps (a single layer), are dropped;
    // reads there give 0.
    if (!inComp(buf, x, y))
        return;
    buf->compR[y][x] = rgb[0];
    buf->compG[y][x] = rgb[1];
    buf->compB[y][x] = rgb[2];
}

void setCompA(TTbuffer *buf, int x, int y, uint8_t a)
{
    if (inComp(buf, x, y))
        buf->compA[y][x] = a;
}

void getCompRGB(const TTbuffer *buf, int x, int y, uint8_t rgb[3])
{
    if (!inComp(buf, x, y)) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    rgb[0] = buf->compR[y][x];
    rgb[1] = buf->compG[y][x];
    rgb[2] = buf->compB[y][x];
}

void getCompRGBA(const TTbuffer *buf, int x, int y, uint8_t rgba[4])
{
    getCompRGB(buf, x, y, rgba);
    rgba[3] = getCompA(buf, x, y);
}

uint8_t getCompA(const TTbuffer *buf, int x, int y)
{
    return inComp(buf, x, y) ? buf->compA[y][x] : 0;
}

void setCompRGB_f(TTbuffer *buf, int x, int y, const float rgb[3])
{
    // Floats become bytes through toByte alone; values above 1 still give 255.
    const uint8_t b[3] = {toByte(rgb[0]), toByte(rgb[1]), toByte(rgb[2])};
    setCompRGB(buf, x, y, b);
}

void setCompA_f(TTbuffer *buf, int x, int y, float a)
{
    setCompA(buf, x, y, toByte(a));
}

void getCompRGB_f(const TTbuffer *buf, int x, int y, float rgb[3])
{
    uint8_t b[3];
    getCompRGB(buf, x, y, b);
    for (int c = 0; c < 3; ++c)
        rgb[c] = b[c] / 255.0f;
}

float getCompA_f(const TTbuffer *buf, int x, int y)
{
    return getCompA(buf, x, y) / 255.0f;
}

// ---- flag and paint maps -------------------------------------------------------------------

int readFlagMap(const TTbuffer *buf, int x, int y)
{
    return buf ? readBit(buf, buf->flagMap, x, y) : 0;
}

void writeFlagMap(TTbuffer *buf, int x, int y, int on)
{
    if (buf)
        writeBit(buf, buf->flagMap, x, y, on);
}

int readPaintMap(const TTbuffer *buf, int x, int y)
{
    return buf ? readBit(buf, buf->paintMap, x, y) : 0;
}

void writePaintMap(TTbuffer *buf, int x, int y, int on)
{
    if (buf)
        writeBit(buf, buf->paintMap, x, y, on);
}

// ---- whole band ----------------------------------------------------------------------------

// out[j] = toByte(clampOne(in[j])) for j < n (the clamp changes no byte: toByte gives 255 from 1
// on), sixteen at a time where SSE2 is there: NaN and values up to 0 give 0, the rest x 255
// truncated, at most 255.
void bytesOfRow(const float *in, uint8_t *out, int n)
{
    int j = 0;
#if VELTOR_SSE2
    const __m128 zero = _mm_setzero_ps(), full = _mm_set1_ps(255.0f);
    for (; j + 16 <= n; j += 16) {
        __m128i q[4];
        for (int k = 0; k < 4; ++k) {
            const __m128 v = _mm_loadu_ps(in + j + 4 * k);
            const __m128 positive = _mm_and_ps(v, _mm_cmpgt_ps(v, zero));
            q[k] = _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(positive, full), full));
        }
        const __m128i words = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), words);
    }
#endif
    for (; j < n; ++j)
        out[j] = toByte(clampOne(in[j]));
}

// Composite columns [*begin, *end) of the current band whose frame column lies in the frame
// (at least one row must be in it too); false when there are none.
bool frameColumns(const TTbuffer *buf, int *begin, int *end)
{
    // fx0 is the frame column of composite column 0. Example: fx0 = -10, a frame width of 1920 and
    // an outW of 1000 give columns 10 .. 999.
    const int fx0 = buf->reasonX0 + buf->outX0;
    *begin = fx0 < 0 ? -fx0 : 0;
    *end = buf->access->width - fx0 < buf->outW ? buf->access->width - fx0 : buf->outW;
    return *begin < *end;
}

// The composite map is read and written a row at a time here: per row the frame rows are looked
// up once and the columns outside the frame (which read as 0 and take no writes) set apart, so
// the pixels in between need no checks; the values are those of the per-pixel access above.
void copyFrameToCompRGBA(TTbuffer *buf)
{
    if (!buf || buf->singleLayer || !buf->compR || !buf->compG || !buf->compB || !buf->compA)
        return;
    // Only band rows inside the region and camera height are filled; later composite rows keep
    // their contents.
    const int rows = bandOutRows(buf);
    uint8_t *const *comp[4] = {buf->compR, buf->compG, buf->compB, buf->compA};
    const float *const *frame[4] = {buf->frameR, buf->frameG, buf->frameB, buf->frameA};
    int begin = 0, end = 0;
    // Without the access no column counts as in the frame, so every band row of every channel is
    // zeroed.
    const bool columns = buf->access && frameColumns(buf, &begin, &end);
    const int fx0 = buf->reasonX0 + buf->outX0;
    for (int i = 0; i < rows; ++i) {
        const int fy = buf->reasonY0 + buf->outY0 + i;
        const bool inside = columns && fy >= 0 && fy < buf->frameH;
        for (int c = 0; c < 4; ++c) {
            uint8_t *out = comp[c][i];
            const float *in = inside && frame[c] ? frame[c][fy] : nullptr;
            if (!in) {
                memset(out, 0, static_cast<size_t>(buf->outW));
                continue;
            }
            // begin and end come from frameColumns, so every source read from in + fx0 + begin up
            // to in + fx0 + end - 1 lies inside the frame row.
            memset(out, 0, static_cast<size_t>(begin));
            bytesOfRow(in + fx0 + begin, out + begin, end - begin);
            memset(out + end, 0, static_cast<size_t>(buf->outW - end));
        }
    }
}

void copyCompToFrameRGBA(TTbuffer *buf)
{
    if (!buf || buf->singleLayer || !buf->compR || !buf->compG || !buf->compB || !buf->compA || !buf->access)
        return;
    const HostFilterAccess *access = buf->access;
    int begin = 0, end = 0;
    if (!frameColumns(buf, &begin, &end) || (!access->setRGB && !access->setAlpha))
        return;
    // Bytes / 255, as setFrameRGB and setFrameA compute them.
    float value[256];
    // The table turns each byte value into its float once, instead of dividing per pixel.
    for (int v = 0; v < 256; ++v)
        value[v] = v / 255.0f;
    const int rows = bandOutRows(buf);
    const int fx0 = buf->reasonX0 + buf->outX0;
    for (int i = 0; i < rows; ++i) {
        const int fy = buf->reasonY0 + buf->outY0 + i;
        if (fy < 0 || fy >= buf->frameH)
            continue;
        const uint8_t *r = buf->compR[i], *g = buf->compG[i], *b = buf->compB[i], *a = buf->compA[i];
        // Each pixel goes to the frame through the access's setters at frame column fx0 + j; rows
        // outside the frame are skipped above.
        for (int j = begin; j < end; ++j) {
            if (access->setRGB) {
                const float rgb[3] = {value[r[j]], value[g[j]], value[b[j]]};
                access->setRGB(fx0 + j, fy, rgb);
            }
            if (access->setAlpha)
                access->setAlpha(fx0 + j, fy, value[a[j]]);
        }
    }
}

void resetFrameRGBA(TTbuffer *buf)
{
    if (!buf || !buf->access)
        return;
    // Over the whole render region, the values of the getLine rows are written back through the
    // setters, without the clamp to 1 that the getters apply.
    for (int y = buf->reasonY0; y <= buf->reasonY1; ++y)
        for (int x = buf->reasonX0; x <= buf->reasonX1; ++x) {
            if (!inFrame(buf, x, y))
                continue;
            const float rgb[3] = {frameValue(buf->frameR, x, y), frameValue(buf->frameG, x, y),
                                  frameValue(buf->frameB, x, y)};
            setFrameRGB_f(buf, x, y, rgb);
            setFrameA_f(buf, x, y, frameValue(buf->frameA, x, y));
        }
}

void clearCompRGBA(TTbuffer *buf, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    if (!buf || buf->singleLayer || !buf->compR)
        return;
    // One memset per channel covers the whole map, relying on the contiguous block from allocRows.
    const size_t n = static_cast<size_t>(buf->outRows) * static_cast<size_t>(buf->outW);
    memset(buf->compR[0], r, n);
    memset(buf->compG[0], g, n);
    memset(buf->compB[0], b, n);
    memset(buf->compA[0], a, n);
}

void clearCompA(TTbuffer *buf, uint8_t v)
{
    if (!buf || buf->singleLayer || !buf->compA)
        return;
    memset(buf->compA[0], v, static_cast<size_t>(buf->outRows) * static_cast<size_t>(buf->outW));
}

void clearToonMap(TTbuffer *buf, uint8_t v)
{
    if (!buf || !buf->toonRows)
        return;
    memset(buf->toonRows[0], v, static_cast<size_t>(buf->segRows) * static_cast<size_t>(buf->mapW));
    // For any value but 255 every column may differ, so the mask is set all-ones, including bits
    // past mapW; for 255 it is cleared.
    if (buf->toonInk)
        memset(buf->toonInk, v == 255 ? 0 : 0xFF,
               static_cast<size_t>(buf->segRows) * static_cast<size_t>(buf->inkWords) * sizeof(uint64_t));
}

void clearFlagMap(TTbuffer *buf)
{
    // Every flag bit of the band is cleared, over the same contiguous rows of flagStride bytes.
    if (buf && buf->flagMap)
        memset(buf->flagMap, 0, static_cast<size_t>(buf->segRows) * static_cast<size_t>(buf->flagStride));
}

void clearPaintMap(TTbuffer *buf)
{
    if (buf && buf->paintMap)
        memset(buf->paintMap, 0, static_cast<size_t>(buf->segRows) * static_cast<size_t>(buf->flagStride));
}
