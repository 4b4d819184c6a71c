// Outline layers: the band is walked at special-buffer resolution through the three-row window;
// at every target pixel the border tests look at its direct neighbours, and where a border runs
// the layer's pen (changed by the texture, gradient and random stroke FX of its six values and by
// the border and distance FX) is pressed into the band's toon map, marking the flag and paint
// maps that keep strokes apart.
#include "zazodezive/lp_edge.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "capture/buf_info.h"
#include "capture/buffer.h"
#include "capture/vlbuf.h"
#include "module/database.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/layer.h"
#include "zazodezive/pan_flo.h"
#include "zazodezive/pan_flo_eval.h"
#include "zazodezive/pen_tex.h"
#include "zazodezive/toon.h"

void lpEdgeComposite(const TTLayer *layer, LayerComposite *comp)
{
    if (!comp)
        return;
    const EdgeLayerData *d =
        layer && layer->type == TT_LAYER_EDGE ? static_cast<const EdgeLayerData *>(layer->data) : nullptr;
    comp->colorSource = LC_SOURCE_COMPOSITE;
    comp->alphaSource = LC_SOURCE_COMPOSITE;
    comp->valueMode = 0;
    comp->colorMode = LC_COLOR_MIX;
    comp->alphaMode = LC_ALPHA_MAX;
    comp->constColor[0] = comp->constColor[1] = comp->constColor[2] = 0.0f;
    comp->constAlpha = 0.0f;
    for (int c = 0; c < 3; ++c)
        comp->penColor[c] = d ? d->penColor[c] / 255.0f : 0.0f;
    comp->haStrength = d ? d->haStrength / 100.0f : 0.0f;
}

// ---- border finding and drawing ----------------------------------------------------------------

namespace {

// Window cells of the eight directions, clockwise from straight up: (row, column).
const int dirTable[8][2] = {{0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}, {0, 0}};

enum {
    BORDER_NONE = 0,
    BORDER_ID = 1,
    BORDER_NORMAL = 2,
    BORDER_DEPTH = 3,
    BORDER_BUFFER = 4,
    BORDER_OUTLINE = 5
};

struct EdgeCell {
    uint8_t flag;
    uint8_t mark;
    uint8_t outside;
    int object;
    int surface;
    int group;
    uint32_t polygon;
    float normal[3];
    float depth;
    float bufValue;
};

struct EdgeContext {
    TTInstance *inst;
    const SceneDataBase *db;
    const EdgeLayerData *layer;
    TTbuffer *buf;
    BufferTemp *window;
    uint32_t groupMask;
    int useBufferDepth;
    TTPen basePen;
    TTPen fxPen;
    int fxPenValid;
    float fxPenValues[TT_FX_COUNT];
    float baseValues[TT_FX_COUNT];
    EdgeCell cells[3][3];
    double cosMountain, cosValley;
    int zActive;
    int fxFlags;               // bit 0: an input of the six values is on; bit 1: distance FX
    TTTexState tex[TT_FX_COUNT];
    TTStrokeBuffer fxBuffer[TT_FX_COUNT];
    TTStrokeBuffer bufferBuffer;   // buffer border's source
    TTStrokeBuffer depthBuffer;    // depth from the host's depth line
    int useLWDepth;
    int bandTop;               // buffer row of the band's first row (whole frame)
    int bandLeft;              // buffer column of map column 0 (whole frame)
    int borderKind;
    float borderValue;
    int bandRows;
    float samplingRate;
    int outlineSide;           // for the ink filter of outline strokes
    int strokeRow;             // band row of the stroke being drawn, for the ink filter
};

bool groupIn(uint32_t mask, int group)
{
    return group >= 0 && group < 32 && ((mask >> group) & 1u);
}

void setMatrix(EdgeContext &c, int x, int y)
{
    TTbuffer *buf = c.buf;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            EdgeCell &cell = c.cells[row][col];
            const int cx = x + col - 1, cy = y + row - 1;
            cell = EdgeCell();
            if (cx < 0 || cx >= buf->mapW || cy < 0 || cy >= c.bandRows) {
                cell.outside = 1;
                continue;
            }
            cell.flag = static_cast<uint8_t>(readFlagMap(buf, cx, cy));
            int object = c.window->object[row][cx];
            if (object != -1) {
                cell.mark = (object & UNSHARED_EDGE_BIT) ? 1 : 0;
                object &= ~UNSHARED_EDGE_BIT;
            }
            cell.object = object;
            cell.surface = c.window->surface[row][cx];
            cell.group = c.window->group[row][cx];
            cell.polygon = c.window->polygon[row][cx];
            cell.normal[0] = c.window->normalX[row][cx];
            cell.normal[1] = c.window->normalY[row][cx];
            cell.normal[2] = c.window->normalZ[row][cx];
            const int bx = c.bandLeft + cx, by = c.bandTop + cy;
            if (c.useLWDepth)
                cell.depth = evalStrokeBuffer(c.db, bx, by, buf, &c.depthBuffer);
            else
                cell.depth = c.useBufferDepth ? c.window->depth[row][cx] : -1.0f;
            if (c.layer->bufferBorder)
                cell.bufValue = evalStrokeBuffer(c.db, bx, by, buf, &c.bufferBuffer);
        }
    }
}

bool isTarget(const EdgeContext &c, int x, int y)
{
    const int surface = c.window->surface[1][x];
    const int group = c.window->group[1][x];
    if (surface == -1 || !groupIn(c.groupMask, group))
        return false;
    if (readFlagMap(c.buf, x, y) && !c.layer->overDraw)
        return false;
    return !readPaintMap(c.buf, x, y);
}

// Candidate directions: the four direct neighbours inside the band, not cut, not yet stroked.
int candidates(const EdgeContext &c, int out[4])
{
    int count = 0;
    for (int dir = 0; dir < 8; dir += 2) {
        const EdgeCell &cell = c.cells[dirTable[dir][0]][dirTable[dir][1]];
        if (cell.outside || groupIn(c.layer->cutMask, cell.group))
            continue;
        if (cell.flag && !c.layer->overDraw)
            continue;
        out[count++] = dir;
    }
    return count;
}

float slopeOf(int dir, const EdgeCell &centre, const EdgeCell &n)
{
    const float cx = centre.normal[0], cy = centre.normal[1];
    const float nx = n.normal[0], ny = n.normal[1];
    switch (dir) {
    case 0: return cy - ny;
    case 1: return std::max(cx - nx, cy - ny);
    case 2: return cx - nx;
    case 3: return std::max(ny - cy, cx - nx);
    case 4: return ny - cy;
    case 5: return std::max(nx - cx, ny - cy);
    case 6: return nx - cx;
    default: return std::max(cy - ny, nx - cx);
    }
}

// The border tests in their order; the first that finds a direction wins.
int checkAll(EdgeContext &c, const int *dirs, int count, int *direction)
{
    const EdgeLayerData &l = *c.layer;
    const EdgeCell &centre = c.cells[1][1];
    auto cellOf = [&](int dir) -> const EdgeCell & { return c.cells[dirTable[dir][0]][dirTable[dir][1]]; };
    auto changes = [&](const EdgeCell &n) { return n.polygon != centre.polygon || n.object != centre.object; };
    c.borderValue = 0.0f;
    for (int test = 0; test < 7; ++test) {
        for (int i = 0; i < count; ++i) {
            const int dir = dirs[i];
            const EdgeCell &n = cellOf(dir);
            int kind = BORDER_NONE;
            switch (test) {
            case 0:  // outline
                if (l.outline && !groupIn(c.groupMask, n.group))
                    kind = BORDER_OUTLINE;
                break;
            case 1:  // object
                if (l.objectBorder && (n.object != centre.object ||
                                       (l.objectExpand && n.polygon != centre.polygon && centre.mark)))
                    kind = BORDER_ID;
                break;
            case 2:  // surface
                if (l.surfaceBorder && n.surface != centre.surface)
                    kind = BORDER_ID;
                break;
            case 3: {  // normal
                if (!l.normalEdge || !(l.normalUnit == 1 || changes(n)))
                    break;
                if (n.polygon == 0) {
                    kind = BORDER_NORMAL;
                    break;
                }
                const double d = centre.normal[0] * n.normal[0] + centre.normal[1] * n.normal[1] +
                                 centre.normal[2] * n.normal[2];
                const float s = static_cast<float>((d + 1.0) / 2.0);
                const float b = slopeOf(dir, centre, n);
                if (b > 0.0f && d <= c.cosValley) {
                    kind = BORDER_NORMAL;
                    c.borderValue = -s;
                } else if (b < 0.0f && d <= c.cosMountain) {
                    kind = BORDER_NORMAL;
                    c.borderValue = s;
                } else if (b == 0.0f && c.cosMountain == 1.0 && c.cosValley == 1.0) {
                    kind = BORDER_NORMAL;
                }
                break;
            }
            case 4: {  // depth
                if (!l.depthBorder || !changes(n))
                    break;
                const float diff = std::fabs(centre.depth - n.depth);
                if (n.depth < 0.0f || diff > l.depthThreshold) {
                    kind = BORDER_DEPTH;
                    c.borderValue = diff;
                }
                break;
            }
            case 5: {  // buffer
                if (!l.bufferBorder || !(l.bufferAllPixels || changes(n)))
                    break;
                float v;
                if (l.bufferMode == 1) {
                    v = centre.bufValue;
                    if (l.bufferInvert)
                        v = std::max(0.0f, 1.0f - v);
                } else {
                    v = std::fabs(centre.bufValue - n.bufValue);
                }
                if (v >= l.bufferThreshold) {
                    kind = BORDER_BUFFER;
                    c.borderValue = v;
                }
                break;
            }
            default:  // group
                if (l.groupBorder && n.group != centre.group)
                    kind = BORDER_ID;
                break;
            }
            if (kind != BORDER_NONE) {
                *direction = dir;
                return kind;
            }
        }
    }
    return BORDER_NONE;
}

void zOffset(const EdgeContext &c, int dir, int *dx, int *dy)
{
    *dx = *dy = 0;
    const EdgeCell &centre = c.cells[1][1];
    const EdgeCell &n = c.cells[dirTable[dir][0]][dirTable[dir][1]];
    if (c.zActive && n.depth >= 0.0f && n.depth < centre.depth) {
        *dx = dirTable[dir][1] - 1;
        *dy = dirTable[dir][0] - 1;
    }
}

void prmLimit(float v[TT_FX_COUNT])
{
    v[TT_FX_PENSIZE] = v[TT_FX_PENSIZE] < 0.1f ? 0.0f : std::min(v[TT_FX_PENSIZE], 99.0f);
    v[TT_FX_SOFTNESS] = std::min(std::max(v[TT_FX_SOFTNESS], 0.0f), 1.0f);
    v[TT_FX_OPACITY] = std::min(std::max(v[TT_FX_OPACITY], 0.0f), 1.0f);
    v[TT_FX_STRETCH] = std::min(std::max(v[TT_FX_STRETCH], 0.0f), 1.0f);
    v[TT_FX_SPACE] = std::min(std::max(v[TT_FX_SPACE], 0.0f), 5.0f);
}

const TTFloParam *borderFX(const EdgeLayerData &l, int kind)
{
    if (kind == BORDER_NORMAL)
        return &l.normalFX;
    if (kind == BORDER_DEPTH)
        return &l.depthFX;
    if (kind == BORDER_BUFFER)
        return &l.bufferFX;
    return nullptr;
}

// The pen for the stroke at (x, y) and its opacity; null when the FX suppress the stroke.
const TTPen *drawPen(EdgeContext &c, int x, int y, float *opacity)
{
    const EdgeLayerData &l = *c.layer;
    float v[TT_FX_COUNT];
    std::memcpy(v, c.baseValues, sizeof(v));
    if (c.fxFlags & 1)
        for (int i = 0; i < TT_FX_COUNT; ++i)
            v[i] = evalStrokeFX(&l, i, v[i], &c.tex[i], &c.fxBuffer[i], c.db, c.buf, c.bandLeft + x,
                                c.bandTop + y);
    if (const TTFloParam *fx = borderFX(l, c.borderKind))
        if (fx->floEnabled)
            v[TT_FX_PENSIZE] = calcFXMode(v[TT_FX_PENSIZE], flo_evalute(fx, c.borderValue), fx->floMode, 3);
    if ((c.fxFlags & 2) && l.distFX.floEnabled) {
        const int object = c.window->object[1][x] & ~UNSHARED_EDGE_BIT;
        const float distance = getObjDist(c.inst, GetObjectID(object));
        v[TT_FX_PENSIZE] = v[TT_FX_PENSIZE] * flo_evalute(&l.distFX, distance) * 0.01f;
    }
    prmLimit(v);
    if (v[TT_FX_PENSIZE] == 0.0f || v[TT_FX_OPACITY] == 0.0f || v[TT_FX_STRETCH] == 0.0f) {
        if (l.sfxDummy == 1)
            writeFlagMap(c.buf, x, y, 1);
        return nullptr;
    }
    *opacity = v[TT_FX_OPACITY];
    const int shape[5] = {TT_FX_PENSIZE, TT_FX_SOFTNESS, TT_FX_STRETCH, TT_FX_ANGLE, TT_FX_SPACE};
    bool differs = false;
    for (int i : shape)
        differs = differs || v[i] != c.baseValues[i];
    if (!differs)
        return &c.basePen;
    bool same = c.fxPenValid;
    for (int i : shape)
        same = same && v[i] == c.fxPenValues[i];
    if (!same) {
        DeletePen(&c.fxPen);
        PenFromLayer(&c.fxPen, &l, v, c.basePen.imageList, c.basePen.imageUtil, c.basePen.objectInfo);
        c.fxPenValid = MakePen(&c.fxPen, TT_PEN_REBUILD, c.samplingRate);
        std::memcpy(c.fxPenValues, v, sizeof(v));
    }
    return c.fxPenValid ? &c.fxPen : nullptr;
}

// Outline strokes keep to their side of the layer's groups; the Opacity texture scales the ink.
float inkFilter(void *data, int mapX, int mapY, int penX, int penY, float ink)
{
    const EdgeContext &c = *static_cast<const EdgeContext *>(data);
    if (c.outlineSide != 0) {
        const int x = renderBuffer ? renderBuffer->bufX0 + c.buf->bufX0 + mapX : mapX;
        const int y = renderBuffer ? renderBuffer->bufY0 + c.buf->bufY0 + mapY : mapY;
        const int group = readDirectGroupID(x, y);
        if (c.outlineSide == 1 && (group == -1 || group == 32 || !groupIn(c.groupMask, group)))
            return -1.0f;
        if (c.outlineSide == 2 && groupIn(c.groupMask, group))
            return -1.0f;
    }
    const TTTexInput &t = c.layer->fxTexture[TT_FX_OPACITY];
    const TTTexState &state = c.tex[TT_FX_OPACITY];
    if (t.texEnabled && state.image) {
        const float value = getTexPixel(&state, penX, penY);
        ink *= (t.texInvert ? value : 1.0f - value) * (t.texStrength / 100.0f);
    }
    return ink;
}

void drawAll(EdgeContext &c, const TTPen *pen, float opacity, int x, int y)
{
    TTbuffer *buf = c.buf;
    c.outlineSide = c.borderKind == BORDER_OUTLINE ? c.layer->outlineSide : 0;
    const TTTexInput &t = c.layer->fxTexture[TT_FX_OPACITY];
    TTTexState &state = c.tex[TT_FX_OPACITY];
    const bool texture = t.texEnabled && state.image;
    if (texture) {
        // Screen coordinates: the pen's top-left buffer pixel, so the texture stays on the screen.
        state.originX = t.texScreen ? c.bandLeft + x - pen->width / 2 : 0;
        state.originY = t.texScreen ? c.bandTop + y - pen->height / 2 : 0;
    }
    StampPen(pen, opacity, x, y, buf->toonRows[0], buf->mapW, c.bandRows, buf->mapW,
             c.outlineSide != 0 || texture ? inkFilter : nullptr, &c);
    writeFlagMap(buf, x, y, 1);
    StampFootprint(pen, x, y, buf->paintMap, buf->mapW, c.bandRows);
}

// Starts a layer: the pens, the cosines, the depth check and which FX are on. 0 refuses it.
int edgeInit(EdgeContext &c, TTInstance *inst, TTLayer *node)
{
    c.inst = inst;
    c.db = DBA_GetSceneDataBase(0);
    c.layer = static_cast<const EdgeLayerData *>(node->data);
    c.buf = inst->segBuffer;
    c.window = c.buf->bufferTemp;
    c.groupMask = node->groupMask;
    for (TTStrokeBuffer &sb : c.fxBuffer)
        clearStrokeBuffer(&sb);
    clearStrokeBuffer(&c.bufferBuffer);
    clearStrokeBuffer(&c.depthBuffer);
    c.bandLeft = renderBuffer ? renderBuffer->bufX0 : 0;
    c.bandTop = (renderBuffer ? renderBuffer->bufY0 : 0) + c.buf->bufY0;
    const SceneDataBase *db = c.db;
    c.useBufferDepth = db && db->needBufferDepth && (RBgetBufferFlag() & LAYER_DEPTH);
    EdgeLayerData *layer = static_cast<EdgeLayerData *>(node->data);
    if (layer->penType == TT_PEN_IMAGE && !CheckImageList(layer->penImage)) {
        layer->penImage = nullptr;
        return 0;
    }
    c.cosMountain = std::cos(M_PI - layer->mountain);
    c.cosValley = std::cos(M_PI - layer->valley);
    bool gradient = false;
    for (const TTFloParam &fx : layer->fxParam)
        gradient = gradient || fx.floEnabled;
    gradient = gradient || (layer->normalEdge && layer->normalFX.floEnabled) ||
               (layer->depthBorder && layer->depthFX.floEnabled) ||
               (layer->bufferBorder && layer->bufferFX.floEnabled);
    c.zActive = layer->zCheck == 1 || (layer->zCheck == 2 && gradient);
    for (int i = 0; i < TT_FX_COUNT; ++i) {
        TTFloParam &fx = layer->fxParam[i];
        if (fx.floEnabled) {
            followItemToCode(&fx);
            if (!createStrokeBuffer(c.db, c.buf, fx.floSource, fx.floItem, &c.fxBuffer[i]))
                return 0;
        }
        if (layer->fxTexture[i].texEnabled || fx.floEnabled || layer->fxRandom[i].rndEnabled)
            c.fxFlags |= 1;
    }
    if (layer->bufferBorder) {
        int source = layer->bufferSource;
        if (source == TT_BUFFER_VAVEVOROVA)
            source = FLO_SRC_VAVEVOROVA;
        else if (source == TT_BUFFER_SOURCES - 1)   // "Surface Value"
            source = FLO_SRC_RAW_VALUE;
        if (!createStrokeBuffer(c.db, c.buf, source, nullptr, &c.bufferBuffer))
            return 0;
    }
    c.useLWDepth = c.db && c.db->needLWDepth;
    if (c.useLWDepth && !createStrokeBuffer(c.db, c.buf, FLO_SRC_DEPTH, nullptr, &c.depthBuffer))
        return 0;
    if (layer->distFX.floEnabled)
        c.fxFlags |= 2;
    c.samplingRate = static_cast<float>(c.buf->samplingRate > 0 ? c.buf->samplingRate : 1);
    for (int i = 0; i < TT_FX_COUNT; ++i) {
        const TTTexInput &t = layer->fxTexture[i];
        if (t.texEnabled)
            setTTTexPrm(&c.tex[i], inst->imageList, t.texImage, t.texShiftX, t.texShiftY,
                        c.buf->samplingRate);
    }
    PenFromLayer(&c.basePen, layer, nullptr, inst->imageList, inst->imageUtil, inst->objectInfo);
    if (!MakePen(&c.basePen, TT_PEN_BUILD, c.samplingRate)) {
        DeletePen(&c.basePen);
        return 0;
    }
    c.baseValues[TT_FX_PENSIZE] = c.basePen.size;
    c.baseValues[TT_FX_SOFTNESS] = c.basePen.softness;
    c.baseValues[TT_FX_OPACITY] = c.basePen.opacity;
    c.baseValues[TT_FX_STRETCH] = c.basePen.stretch;
    c.baseValues[TT_FX_ANGLE] = c.basePen.angle;
    c.baseValues[TT_FX_SPACE] = c.basePen.space;
    return 1;
}

// Frees the stroke buffers and both pens.
void edgeCleanup(EdgeContext &c)
{
    for (TTStrokeBuffer &sb : c.fxBuffer)
        destroyStrokeBuffer(&sb);
    destroyStrokeBuffer(&c.bufferBuffer);
    destroyStrokeBuffer(&c.depthBuffer);
    DeletePen(&c.basePen);
    DeletePen(&c.fxPen);
}

// The window sources of every stroke buffer follow the window's middle row.
void setStrokeRows(EdgeContext &c, int row)
{
    for (TTStrokeBuffer &sb : c.fxBuffer)
        setStrokeBufferRow(&sb, row);
    setStrokeBufferRow(&c.bufferBuffer, row);
    setStrokeBufferRow(&c.depthBuffer, row);
}

} // namespace

int lpEdgeProcess(TTInstance *inst, TTLayer *layer, const HostFilterAccess *, LayerComposite *comp)
{
    if (!inst || !inst->segBuffer || !layer || !layer->data || !comp)
        return 0;
    lpEdgeComposite(layer, comp);
    if (!RBgetBufferEnable() || !inst->segBuffer->bufferTemp || !renderBuffer)
        return -1;
    EdgeContext c = EdgeContext();
    if (!edgeInit(c, inst, layer)) {
        edgeCleanup(c);
        return -1;
    }
    TTbuffer *buf = c.buf;
    c.bandRows = std::min(buf->segRows, buf->boostH - buf->bufY0);
    clearPaintMap(buf);
    const int top = renderBuffer->bufY0 + buf->bufY0;
    getBufferTempLine(top - 1, c.window, 0);
    getBufferTempLine(top, c.window, 1);
    for (int y = 0; y < c.bandRows; ++y) {
        getBufferTempLine(top + y + 1, c.window, 2);
        setStrokeRows(c, top + y);
        for (int x = 0; x < buf->mapW; ++x) {
            if (!isTarget(c, x, y))
                continue;
            setMatrix(c, x, y);
            int dirs[4];
            const int count = candidates(c, dirs);
            if (count == 0)
                continue;
            int dir = 0;
            c.borderKind = checkAll(c, dirs, count, &dir);
            if (c.borderKind == BORDER_NONE)
                continue;
            int dx, dy;
            zOffset(c, dir, &dx, &dy);
            float opacity = 1.0f;
            if (const TTPen *pen = drawPen(c, x + dx, y + dy, &opacity))
                drawAll(c, pen, opacity, x + dx, y + dy);
        }
        rollUpBufferTempLine(c.window);
    }
    edgeCleanup(c);
    return 1;
}
