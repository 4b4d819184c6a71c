// Stroke FX evaluation: stroke buffers over the host's lines, the special-buffer window, the
// screen and the light table; tiled image textures; and the texture -> gradient -> random chain
// of one pen value.
#include "zazodezive/pan_flo_eval.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "capture/buffer.h"
#include "module/common.h"
#include "module/database.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/layer.h"

namespace {

// lineType entry of a channel that reads no host line.
const int NO_LINE = -1;

// Host line type of the single-line sources 0-19 (16: the first of the three raw lines).
const int sourceLine[20] = {
    HOST_BUF_ALPHA,      HOST_BUF_LUMINOUS,  HOST_BUF_DIFFUSE,   HOST_BUF_SPECULAR,
    HOST_BUF_MIRROR,     HOST_BUF_TRANS,     HOST_BUF_SHADING,   HOST_BUF_DIFFSHADE,
    HOST_BUF_SPECSHADE,  HOST_BUF_SHADOW,    HOST_BUF_GEOMETRY,  HOST_BUF_DEPTH,
    HOST_BUF_SPECIAL,    HOST_BUF_RAW_RED,   HOST_BUF_RAW_GREEN, HOST_BUF_RAW_BLUE,
    HOST_BUF_RAW_RED,    HOST_BUF_RED,       HOST_BUF_GREEN,     HOST_BUF_BLUE};

// Rounds toward negative infinity where C++ division truncates: -3 / 2 is -1 with remainder -1,
// and the signs differ, so the result is -2.
int floorDiv(int a, int b)
{
    const int q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Wraps negative values into 0 ... size - 1 as well: wrap(-1, 5) is 4, which tiles a texture left
// and up of its origin.
int wrap(int v, int size)
{
    v %= size;
    return v < 0 ? v + size : v;
}

int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Frame pixel (px, py) of one row table; 0 outside the frame or for a missing row.
float lineSample(const TTbuffer *buf, const float *const *rows, int rowCount, int px, int py)
{
    // A row the host gave no line for stays null and reads as 0, the same as a pixel outside the
    // frame.
    if (!rows || px < 0 || py < 0 || py >= rowCount || px >= buf->access->width || !rows[py])
        return 0.0f;
    return rows[py][px];
}

bool hasAlpha(const TTbuffer *buf, int px, int py)
{
    // A frame pixel counts as covered where its alpha value is non-zero.
    if (!buf->frameA || px < 0 || py < 0 || py >= buf->frameH || px >= buf->access->width)
        return false;
    const float *row = buf->frameA[py];
    return row && row[px] != 0.0f;
}

// The four frame pixels a buffer pixel reads and how: bilinear weights, or one pixel.
struct LineTaps {
    int px, py, nx, ny;       // pixel and its right and lower neighbours (repeated at the edge)
    float fx, fy;
    bool bilinear;
    int sx, sy;               // the one pixel read when not bilinear
};

// A buffer pixel maps onto the frame by the sampling rate: with rate 2 and x = 5, px = 2 and fx =
// 0.5.
LineTaps lineTaps(const TTbuffer *buf, int x, int y, bool alphaAware)
{
    const int s = buf->samplingRate > 0 ? buf->samplingRate : 1;
    LineTaps t;
    t.px = x / s;
    t.py = y / s;
    t.fx = static_cast<float>(x - t.px * s) / static_cast<float>(s);
    t.fy = static_cast<float>(y - t.py * s) / static_cast<float>(s);
    // At the area's last column or row the neighbour repeats the pixel, so the blend never reaches
    // past reasonX1 or reasonY1.
    t.nx = t.px + 1 > buf->reasonX1 ? t.px : t.px + 1;
    t.ny = t.py + 1 > buf->reasonY1 ? t.py : t.py + 1;
    t.bilinear = true;
    t.sx = t.px;
    t.sy = t.py;
    if (!alphaAware)
        return t;
    // The blend runs only when all four taps are covered. An uncovered pixel instead reads one
    // neighbour on its nearer side: fx 0.25 picks px - 1, clamped into the area.
    if (hasAlpha(buf, t.px, t.py)) {
        t.bilinear = hasAlpha(buf, t.nx, t.py) && hasAlpha(buf, t.px, t.ny) && hasAlpha(buf, t.nx, t.ny);
    } else {
        t.bilinear = false;
        t.sx = clampInt(t.px + (t.fx < 0.5f ? -1 : 1), buf->reasonX0, buf->reasonX1);
        t.sy = clampInt(t.py + (t.fy < 0.5f ? -1 : 1), buf->reasonY0, buf->reasonY1);
    }
    return t;
}

float tapLine(const TTbuffer *buf, const TTStrokeBuffer *sb, int channel, const LineTaps &t)
{
    const float *const *rows = sb->rows[channel];
    if (!t.bilinear)
        return lineSample(buf, rows, sb->rowCount, t.sx, t.sy);
    const float a = lineSample(buf, rows, sb->rowCount, t.px, t.py);
    const float b = lineSample(buf, rows, sb->rowCount, t.nx, t.py);
    const float c = lineSample(buf, rows, sb->rowCount, t.px, t.ny);
    const float d = lineSample(buf, rows, sb->rowCount, t.nx, t.ny);
    // Blends the top and bottom pairs across by fx, then those two results down by fy.
    const float top = a + (b - a) * t.fx;
    const float bottom = c + (d - c) * t.fx;
    return top + (bottom - top) * t.fy;
}

float normalXYAngle(float nx, float ny)
{
    const double len = sqrt(static_cast<double>(nx) * nx + static_cast<double>(ny) * ny);
    if (len == 0.0)
        return 0.0f;
    // acos gives 0 ... pi, and a negative ny mirrors it to the lower half: (0, -1) gives 3pi/2,
    // which is 0.75 of a turn; (1, 0) gives 0.
    double a = acos(nx / len);
    if (ny < 0.0f)
        a = 2.0 * M_PI - a;
    return static_cast<float>(a / (2.0 * M_PI));
}

float windowValue(const TTbuffer *buf, const TTStrokeBuffer *sb, int x, int y)
{
    const BufferTemp *w = buf->bufferTemp;
    const int col = x - buf->reasonBoost[0];
    const int slot = y - sb->windowRow + 1;
    if (!w || col < 0 || col >= w->width || slot < 0 || slot > 2)
        return 0.0f;
    const float nx = w->normalX[slot][col], ny = w->normalY[slot][col];
    switch (sb->source) {
    case FLO_SRC_DEPTH: return w->depth[slot][col];
    // The byte value is scaled to 0 ... 1.
    case FLO_SRC_VAVEVOROVA: return w->cel[slot][col] / 255.0f;
    case FLO_SRC_NORMAL_X: return nx;
    case FLO_SRC_NORMAL_X_ABS: return fabsf(nx);
    case FLO_SRC_NORMAL_Y: return ny;
    case FLO_SRC_NORMAL_Y_ABS: return fabsf(ny);
    case FLO_SRC_NORMAL_Z: return w->normalZ[slot][col];
    // Sources not listed above get the normal's angle in the XY plane.
    default: return normalXYAngle(nx, ny);
    }
}

} // namespace

void followItemToCode(TTFloParam *param)
{
    // An empty name means the item is already resolved into floItem.
    if (!param || !param->floItemName[0])
        return;
    // A name that does not resolve stays in place, so a later call can try again.
    if (HostItemID item = vl_nametoItemID(param->floItemName, HOST_ITEM_LIGHT)) {
        param->floItem = item;
        param->floItemName[0] = '\0';
    }
}

void clearStrokeBuffer(TTStrokeBuffer *sb)
{
    if (!sb)
        return;
    // source -1 marks a buffer with no source; setStrokeBuffer and evalStrokeBuffer return early
    // on it.
    memset(sb, 0, sizeof(*sb));
    sb->source = -1;
    for (int &type : sb->lineType)
        type = NO_LINE;
}

int createStrokeBuffer(const SceneDataBase *db, const TTbuffer *buf, int source, HostItemID item,
                       TTStrokeBuffer *sb)
{
    if (!sb)
        return 0;
    clearStrokeBuffer(sb);
    if (!buf || !buf->access || source < 0 || source >= FLO_SOURCE_COUNT)
        return 0;
    sb->light = item;
    // Depth comes from a host line only when the scene asks for it; otherwise depth keeps no
    // channels and is read from the window.
    sb->lwDepth = source == FLO_SRC_DEPTH && db && db->needLWDepth;
    if (source == FLO_SRC_RAW_VALUE || source == FLO_SRC_RENDER_VALUE) {
        const int first = source == FLO_SRC_RAW_VALUE ? HOST_BUF_RAW_RED : HOST_BUF_RED;
        sb->channels = 3;
        for (int c = 0; c < 3; ++c)
            sb->lineType[c] = first + c;
    } else if (source < FLO_SRC_VAVEVOROVA && (source != FLO_SRC_DEPTH || sb->lwDepth)) {
        sb->channels = 1;
        sb->lineType[0] = sourceLine[source];
    }
    sb->rowCount = buf->frameH > 0 ? buf->frameH : 0;
    for (int c = 0; c < sb->channels; ++c) {
        // Zeroed, so any row that is not filled reads as null.
        sb->rows[c] = static_cast<const float **>(calloc(static_cast<size_t>(sb->rowCount) + 1, sizeof(float *)));
        if (!sb->rows[c]) {
            // Frees the tables allocated so far and clears sb, so it reads as having no source.
            destroyStrokeBuffer(sb);
            return 0;
        }
    }
    sb->source = source;
    // Fills the tables now; setStrokeBuffer can refill them later from another buffer.
    setStrokeBuffer(sb, buf);
    return 1;
}

void setStrokeBuffer(TTStrokeBuffer *sb, const TTbuffer *buf)
{
    if (!sb || sb->source < 0 || !buf || !buf->access)
        return;
    for (int c = 0; c < sb->channels; ++c)
        for (int y = 0; y < sb->rowCount; ++y)
            sb->rows[c][y] = buf->access->getLine ? buf->access->getLine(sb->lineType[c], y) : nullptr;
}

void setStrokeBufferRow(TTStrokeBuffer *sb, int row)
{
    if (sb)
        sb->windowRow = row;
}

float evalStrokeBuffer(const SceneDataBase *, int x, int y, const TTbuffer *buf,
                       const TTStrokeBuffer *sb)
{
    if (!sb || sb->source < 0 || !buf || !buf->access)
        return 0.0f;
    // Outside the reasonBoost rectangle every source gives 0.
    if (x < buf->reasonBoost[0] || x > buf->reasonBoost[2] || y < buf->reasonBoost[1] ||
        y > buf->reasonBoost[3])
        return 0.0f;
    const int s = buf->samplingRate > 0 ? buf->samplingRate : 1;
    switch (sb->source) {
    case FLO_SRC_SCREEN_X:
        // With rate 2, cameraW 100 and x = 50, the value is 50 / 200 = 0.25.
        return buf->cameraW > 0 ? static_cast<float>(x) / static_cast<float>(s * buf->cameraW) : 0.0f;
    case FLO_SRC_SCREEN_Y:
        return buf->cameraH > 0 ? static_cast<float>(y) / static_cast<float>(s * buf->cameraH) : 0.0f;
    case FLO_SRC_SCREEN_XY: {
        // Runs from 0 at the top-left corner toward 1 at the bottom-right.
        const int size = s * (buf->cameraW + buf->cameraH);
        return size > 0 ? static_cast<float>(x + y) / static_cast<float>(size) : 0.0f;
    }
    case FLO_SRC_LIGHT_INCIDENCE:
        return static_cast<float>(getLightPntAngle(sb->light, x, y));
    case FLO_SRC_CAMERA_LIGHT:
        return static_cast<float>(getLightCameraAngle(sb->light, x, y));
    default:
        break;
    }
    if (sb->channels == 0)
        return windowValue(buf, sb, x, y);
    // LW depth turns off the alpha-aware taps, so depth is always blended across all four pixels.
    const LineTaps taps = lineTaps(buf, x, y, !sb->lwDepth);
    if (sb->channels == 1)
        return tapLine(buf, sb, 0, taps);
    float v = tapLine(buf, sb, 0, taps);
    // Takes the largest of the three channels.
    for (int c = 1; c < 3; ++c) {
        const float cv = tapLine(buf, sb, c, taps);
        v = cv > v ? cv : v;
    }
    return v;   // the V of HSV
}

void destroyStrokeBuffer(TTStrokeBuffer *sb)
{
    if (!sb)
        return;
    // Tables of unused channels are null after clearStrokeBuffer, and free does nothing on null.
    for (int c = 0; c < 3; ++c)
        free(static_cast<void *>(sb->rows[c]));
    clearStrokeBuffer(sb);
}

int setTTTexPrm(TTTexState *state, HostImageList *list, HostImageID image, int shiftX, int shiftY,
                int s)
{
    if (!state)
        return 0;
    memset(state, 0, sizeof(*state));
    state->list = list;
    state->scale = s > 0 ? s : 1;
    // The shift is negated and scaled so that a positive shift moves the image right or down by
    // that many texels: a screen x reads texel floor(x / scale) - shift.
    state->shiftX = -shiftX * state->scale;
    state->shiftY = -shiftY * state->scale;
    const bool listed = vl_imageListed(list, image) != 0;
    if (listed && list->size)
        list->size(image, &state->width, &state->height);
    // On failure width, height and image stay 0, so getTexPixel returns 0.
    if (!listed || !list->RGB || state->width < 1 || state->height < 1) {
        state->width = state->height = 0;
        return 0;
    }
    state->image = image;
    return 1;
}

float getTexPixel(const TTTexState *state, int x, int y)
{
    if (!state || !state->image)
        return 0.0f;
    // With scale 2, no shift or origin and x = -3: floorDiv gives -2, which wraps to 3 on a
    // texture 5 texels wide.
    const int col = wrap(floorDiv(state->originX + state->shiftX + x, state->scale), state->width);
    const int row = wrap(floorDiv(state->originY + state->shiftY + y, state->scale), state->height);
    uint8_t rgb[3] = {0, 0, 0};
    state->list->RGB(state->image, col, row, rgb);
    // The texel's weighted luminance, scaled to 0 ... 1.
    return (0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2]) / 255.0f;
}

float calcFXMode(float base, float value, int mode, int unit)
{
    // Callers in this file always pass unit 1, which leaves the value unscaled; any mode other
    // than add or multiply replaces the base.
    const float scale = unit == 3 ? 0.01f : 1.0f;
    if (mode == FLO_MODE_ADD)
        return base + value * scale;
    if (mode == FLO_MODE_MUL)
        return base * value * scale;
    return value * scale;
}

float evalStrokeFX(const EdgeLayerData *layer, int c, float value, const TTTexState *tex,
                   const TTStrokeBuffer *sb, const SceneDataBase *db, const TTbuffer *buf, int x,
                   int y)
{
    if (!layer || c < 0 || c >= TT_FX_COUNT)
        return value;
    const TTTexInput &t = layer->fxTexture[c];
    // Opacity never takes the texture input.
    if (c != TT_FX_OPACITY && t.texEnabled && tex && tex->image)
        value = calcFXMode(value, getTexPixel(tex, x, y) * t.texStrength, t.texMode, 1);
    const TTFloParam &g = layer->fxParam[c];
    if (g.floEnabled)
        value = calcFXMode(value, flo_evalute(&g, evalStrokeBuffer(db, x, y, buf, sb)), g.floMode, 1);
    const TTRandInput &r = layer->fxRandom[c];
    if (r.rndEnabled)
        value = calcFXMode(value, evalRand(r.rndMin, r.rndMax), r.rndMode, 1);
    return value;
}
