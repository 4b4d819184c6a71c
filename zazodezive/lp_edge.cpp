// Outline layers: the band is walked at special-buffer resolution through the three-row window;
// at every target pixel the border tests look at its direct neighbours, and where a border runs
// the layer's pen (changed by the texture, gradient and random stroke FX of its six values and by
// the border and distance FX) is pressed into the band's toon map, marking the flag and paint
// maps that keep strokes apart. Most pixels cannot be on a border: runs of pixels equal to their
// neighbours (the row scanner, lp_scan, passes over those), and pixels whose neighbours differ
// only where the normal test stays silent (judged here from the raw records without decoding
// them). Every other pixel gets the full tests, in the same order, so the strokes come out the
// same.
#include "zazodezive/lp_edge.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "capture/buf_info.h"
#include "capture/buffer.h"
#include "capture/vlbuf.h"
#include "module/database.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/layer.h"
#include "zazodezive/lp_scan.h"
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
    float normal[3];           // decoded from the captured pair when a test first asks
    float depth;
    float bufValue;
    int line, column;          // where the cell lies in the window
    uint8_t normalReady;
};

// Recently decoded normal pairs, by a hash of the pair: neighbouring border pixels mostly lie on
// the same few polygons.
struct NormalCache {
    static const int SIZE = 64;
    uint32_t pair[SIZE];
    uint8_t valid[SIZE];
    float normal[SIZE][3];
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
    int normalLayer;           // the capture holds normals
    int tests[7];              // the switched-on border tests, in their order (0 outline ... 6 group)
    int testCount;
    int quickQuiet;            // quietNeighbours may judge inner pixels
    EdgeScan scan;
    int bothFlat;              // both normal angles are 180 degrees (cosines 1)
    int lastSurface;           // the last surface whose group was looked up, and that group
    int lastGroup;
    NormalCache normals;
    // Whether the normal test speaks across an edge between two pixels, kept for the pixel on
    // its other side (see quietNeighbours): per column the edge below, as band row x 2 + result
    // (-1: none yet); and the last edge to the right, as its band pixel index x 2 + result.
    int32_t *edgeBelow;
    int64_t edgeRight;
};

bool groupIn(uint32_t mask, int group)
{
    return group >= 0 && group < 32 && ((mask >> group) & 1u);
}

// The group a window entry carries: its surface's group where a polygon was hit, else 255.
int recordGroup(EdgeContext &c, const PrimPack &record)
{
    if (record.polygon == 0)
        return 255;
    if (record.surface != c.lastSurface) {
        const int g = getLocalGidFromLocalSid(record.surface);
        c.lastGroup = g < 0 ? 255 : static_cast<uint8_t>(g);
        c.lastSurface = record.surface;
    }
    return c.lastGroup;
}

// The flag or paint bit of a band pixel inside the band; 0 without the map.
int mapBit(const TTbuffer *buf, const uint8_t *map, int x, int y)
{
    return map ? (map[static_cast<size_t>(y) * buf->flagStride + (x >> 3)] >> (7 - (x & 7))) & 1 : 0;
}

// The normal of a captured pair (z from x and y), through the cache.
const float *pairNormal(EdgeContext &c, uint32_t bits)
{
    NormalCache &cache = c.normals;
    const int slot = static_cast<int>((bits * 2654435761u) >> 26);
    if (!cache.valid[slot] || cache.pair[slot] != bits) {
        VectPack pair;
        std::memcpy(&pair, &bits, sizeof(pair));
        unpackNormalInline(pair, cache.normal[slot]);
        cache.pair[slot] = bits;
        cache.valid[slot] = 1;
    }
    return cache.normal[slot];
}

// The cell's normal, decoded from its pair on first use: (0, 0, 0) where no polygon was hit or
// the capture holds no normals.
const float *cellNormal(EdgeContext &c, EdgeCell &cell)
{
    if (cell.normalReady)
        return cell.normal;
    cell.normalReady = 1;
    if (cell.polygon != 0 && c.normalLayer)
        std::memcpy(cell.normal, pairNormal(c, edgeScanPair(&c.scan, cell.line, cell.column)), sizeof(cell.normal));
    return cell.normal;
}

// One cell of the window at band column cx, band row cy (window line `row`), decoded from the
// line's raw records so that only the cells a border test looks at are ever decoded.
void setCell(EdgeContext &c, EdgeCell &cell, int row, int cx, int cy)
{
    TTbuffer *buf = c.buf;
    cell = EdgeCell();
    if (cx < 0 || cx >= buf->mapW || cy < 0 || cy >= c.bandRows) {
        cell.outside = 1;
        return;
    }
    cell.flag = static_cast<uint8_t>(mapBit(buf, buf->flagMap, cx, cy));
    const PrimPack record = unpackBufferRecord(c.window->record[row][cx]);
    int object = record.object;
    if (object != -1) {
        cell.mark = (object & UNSHARED_EDGE_BIT) ? 1 : 0;
        object &= ~UNSHARED_EDGE_BIT;
    }
    cell.object = object;
    cell.surface = record.surface;
    cell.group = recordGroup(c, record);
    cell.polygon = record.polygon;
    cell.line = row;
    cell.column = cx;
    const int bx = c.bandLeft + cx, by = c.bandTop + cy;
    if (c.useLWDepth)
        cell.depth = evalStrokeBuffer(c.db, bx, by, buf, &c.depthBuffer);
    else
        cell.depth = c.useBufferDepth ? c.window->depth[row][cx] : -1.0f;
    if (c.layer->bufferBorder)
        cell.bufValue = evalStrokeBuffer(c.db, bx, by, buf, &c.bufferBuffer);
}

// The centre and its four direct neighbours: the only cells the border tests and the depth
// check read (candidate directions are 0, 2, 4 and 6).
void setMatrix(EdgeContext &c, int x, int y)
{
    static const int read[5][2] = {{1, 1}, {0, 1}, {1, 2}, {2, 1}, {1, 0}};
    for (const auto &cell : read)
        setCell(c, c.cells[cell[0]][cell[1]], cell[0], x + cell[1] - 1, y + cell[0] - 1);
}

bool isTarget(EdgeContext &c, int x, int y)
{
    const PrimPack record = unpackBufferRecord(c.window->record[1][x]);
    if (record.surface == -1 || !groupIn(c.groupMask, recordGroup(c, record)))
        return false;
    if (mapBit(c.buf, c.buf->flagMap, x, y) && !c.layer->overDraw)
        return false;
    return !mapBit(c.buf, c.buf->paintMap, x, y);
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

float slopeOf(int dir, const float *centre, const float *n)
{
    const float cx = centre[0], cy = centre[1];
    const float nx = n[0], ny = n[1];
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

// The normal test proper between the centre's normal and a neighbour's in direction dir:
// BORDER_NORMAL (with its value in *value, where it has one) or BORDER_NONE.
int normalTest(const EdgeContext &c, int dir, const float *centre, const float *n, float *value)
{
    const double d = centre[0] * n[0] + centre[1] * n[1] + centre[2] * n[2];
    const float s = static_cast<float>((d + 1.0) / 2.0);
    const float b = slopeOf(dir, centre, n);
    if (b > 0.0f && d <= c.cosValley) {
        *value = -s;
        return BORDER_NORMAL;
    }
    if (b < 0.0f && d <= c.cosMountain) {
        *value = s;
        return BORDER_NORMAL;
    }
    return b == 0.0f && c.cosMountain == 1.0 && c.cosValley == 1.0 ? BORDER_NORMAL : BORDER_NONE;
}

// One border test against the neighbour n in direction dir: its border kind, or BORDER_NONE.
// Tests that find a border may set c.borderValue.
int borderTest(EdgeContext &c, int test, int dir, EdgeCell &centre, EdgeCell &n)
{
    const EdgeLayerData &l = *c.layer;
    const bool changes = n.polygon != centre.polygon || n.object != centre.object;
    switch (test) {
    case 0:  // outline
        return !groupIn(c.groupMask, n.group) ? BORDER_OUTLINE : BORDER_NONE;
    case 1:  // object
        return n.object != centre.object || (l.objectExpand && n.polygon != centre.polygon && centre.mark)
                   ? BORDER_ID
                   : BORDER_NONE;
    case 2:  // surface
        return n.surface != centre.surface ? BORDER_ID : BORDER_NONE;
    case 3:  // normal
        if (!(l.normalUnit == 1 || changes))
            return BORDER_NONE;
        if (n.polygon == 0)
            return BORDER_NORMAL;
        return normalTest(c, dir, cellNormal(c, centre), cellNormal(c, n), &c.borderValue);
    case 4: {  // depth
        if (!changes)
            return BORDER_NONE;
        const float diff = std::fabs(centre.depth - n.depth);
        if (n.depth < 0.0f || diff > l.depthThreshold) {
            c.borderValue = diff;
            return BORDER_DEPTH;
        }
        return BORDER_NONE;
    }
    case 5: {  // buffer
        if (!(l.bufferAllPixels || changes))
            return BORDER_NONE;
        float v;
        if (l.bufferMode == 1) {
            v = centre.bufValue;
            if (l.bufferInvert)
                v = std::max(0.0f, 1.0f - v);
        } else {
            v = std::fabs(centre.bufValue - n.bufValue);
        }
        if (v >= l.bufferThreshold) {
            c.borderValue = v;
            return BORDER_BUFFER;
        }
        return BORDER_NONE;
    }
    default:  // group
        return n.group != centre.group ? BORDER_ID : BORDER_NONE;
    }
}

// The border tests in their order (the layer's switched-on ones, listed in c.tests); the first
// that finds a direction wins.
int checkAll(EdgeContext &c, const int *dirs, int count, int *direction)
{
    EdgeCell &centre = c.cells[1][1];
    c.borderValue = 0.0f;
    for (int t = 0; t < c.testCount; ++t) {
        const int test = c.tests[t];
        for (int i = 0; i < count; ++i) {
            const int dir = dirs[i];
            EdgeCell &n = c.cells[dirTable[dir][0]][dirTable[dir][1]];
            const int kind = borderTest(c, test, dir, centre, n);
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

// The pen for the stroke at (x, y), which lies on window line `line`, and its opacity; null when
// the FX suppress the stroke.
const TTPen *drawPen(EdgeContext &c, int x, int y, int line, float *opacity)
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
        // The object the stroke is drawn on: the depth check may have moved it off the centre.
        const int object = unpackBufferRecord(c.window->record[line][x]).object & ~UNSHARED_EDGE_BIT;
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
    // The pen's square, as the stamp places it, may now hold ink.
    const int left = x - pen->width / 2, top = y - pen->height / 2;
    markToonInk(buf, buf->toonInk, top, top + pen->height, left, left + pen->width);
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
    c.bothFlat = c.cosMountain == 1.0 && c.cosValley == 1.0;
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
    c.normalLayer = renderBuffer && (renderBuffer->layerFlags & LAYER_NORMAL) ? 1 : 0;
    // The border tests read the window's raw lines; the nine decoded kinds are filled only for
    // the stroke buffers, which may read them.
    bool windowReaders = c.bufferBuffer.source >= 0 || c.depthBuffer.source >= 0;
    for (const TTStrokeBuffer &sb : c.fxBuffer)
        windowReaders = windowReaders || sb.source >= 0;
    c.scan.windowParts = BUFFER_TEMP_RECORDS | (windowReaders ? BUFFER_TEMP_KINDS | BUFFER_TEMP_PAIRS : 0) |
                    (c.useBufferDepth ? BUFFER_TEMP_DEPTH : 0);
    // Where a pixel's surface record equals those of its four direct neighbours, every test that
    // looks only where the polygon or object changes is silent, and so are the outline, object,
    // surface and group tests. A per-pixel normal test is silent too when the normal pairs are
    // equal as well (the slope is then 0), unless both angles are 180 degrees; a buffer test on
    // every pixel is never known to be silent.
    const bool perPixelNormals = layer->normalEdge && layer->normalUnit == 1;
    int &skip = c.scan.skipUniform;
    if (layer->bufferBorder && layer->bufferAllPixels)
        skip = EDGE_SCAN_EVERY_PIXEL;
    else if (!perPixelNormals)
        skip = EDGE_SCAN_SAME_RECORD;
    else
        skip = c.bothFlat ? EDGE_SCAN_EVERY_PIXEL : EDGE_SCAN_SAME_PAIR;
    // The uniform test compares pairs over whole lines, so those are read with the lines.
    if (skip == EDGE_SCAN_SAME_PAIR)
        c.scan.windowParts |= BUFFER_TEMP_PAIRS;
    c.quickQuiet = !layer->depthBorder && !layer->bufferBorder && !perPixelNormals;
    c.lastSurface = 1 << 20;   // no 16-bit surface index: the first lookup always runs
    const int switches[7] = {layer->outline, layer->objectBorder, layer->surfaceBorder, layer->normalEdge,
                             layer->depthBorder, layer->bufferBorder, layer->groupBorder};
    for (int test = 0; test < 7; ++test)
        if (switches[test])
            c.tests[c.testCount++] = test;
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

// Whether a target pixel inside the band (not on its edge) is sure to pass no border test,
// judged from the raw records of its four direct neighbours, for layers whose tests are among
// outline, object, surface, group and the per-polygon normal test (c.quickQuiet). Where a
// neighbour has the centre's object and surface, the outline, object, surface and group tests
// are silent (unless "Expand" meets the centre's mark), and the normal test speaks only where
// the polygon changes: it is run here on the two normals as the full tests run it. Anything
// else leaves the pixel to the full tests.
bool quietNeighbours(EdgeContext &c, int x, int y)
{
    const uint64_t *const *r = c.window->record;
    const uint64_t bits = r[1][x];
    const PrimPack centre = unpackBufferRecord(bits);
    if (c.layer->objectExpand && centre.object != -1 && (centre.object & UNSHARED_EDGE_BIT))
        return false;
    // Directions 0, 2, 4 and 6: up, right, down, left, as (window line, column).
    const int line[4] = {0, 1, 2, 1}, column[4] = {x, x + 1, x, x - 1};
    // The record checks first (a neighbour that is the centre's record passes them unless it hit
    // no polygon); the normal tests after, for the neighbours on another polygon. All must pass,
    // so the order changes nothing.
    int otherPolygon = 0;
    for (int k = 0; k < 4; ++k) {
        const uint64_t around = r[line[k]][column[k]];
        if (around == bits) {
            if (centre.polygon == 0)
                return false;
            continue;
        }
        const PrimPack n = unpackBufferRecord(around);
        if (n.surface != centre.surface || n.object != centre.object || n.polygon == 0)
            return false;
        otherPolygon |= 1 << k;   // the records differ, so the polygons do
    }
    if (!otherPolygon || !c.layer->normalEdge)
        return true;
    static const float none[3] = {0.0f, 0.0f, 0.0f};
    if (!c.normalLayer) {
        // Both normals (0, 0, 0): the test speaks only where both angles are 180 degrees.
        for (int k = 0; k < 4; ++k) {
            float value = 0.0f;
            if ((otherPolygon >> k & 1) && normalTest(c, 2 * k, none, none, &value) != BORDER_NONE)
                return false;
        }
        return true;
    }
    // The test across an edge gives the same result from either side: the dot product is the
    // same, and so is the slope measure (direction 0 from the lower pixel is cy - ny, direction 4
    // from the upper one ny - cy with the roles swapped; likewise 2 and 6). So each edge's
    // result is kept for the pixel on its other side: the edge to the right for the next pixel
    // of the row, the edge below for the pixel under it in the next row.
    const int64_t here = static_cast<int64_t>(y) * c.buf->mapW + x;
    if ((otherPolygon & 1) && c.edgeBelow && y > 0 && c.edgeBelow[x] >> 1 == y - 1) {
        if (c.edgeBelow[x] & 1)
            return false;
        otherPolygon &= ~1;
    }
    if ((otherPolygon & 8) && c.edgeRight >> 1 == here - 1) {
        if (c.edgeRight & 1)
            return false;
        otherPolygon &= ~8;
    }
    const uint32_t centrePair = edgeScanPair(&c.scan, 1, x);
    float centreNormal[3];
    bool haveCentre = false;
    for (int k = 0; k < 4; ++k) {
        if (!(otherPolygon >> k & 1))
            continue;
        const uint32_t pair = edgeScanPair(&c.scan, line[k], column[k]);
        // Equal pairs decode to one normal: the slope is 0 and the dot product plays no part, so
        // the test speaks only where both angles are 180 degrees.
        bool border;
        if (pair == centrePair) {
            border = c.bothFlat;
        } else {
            if (!haveCentre) {
                std::memcpy(centreNormal, pairNormal(c, centrePair), sizeof(centreNormal));
                haveCentre = true;
            }
            float value = 0.0f;
            border = normalTest(c, 2 * k, centreNormal, pairNormal(c, pair), &value) != BORDER_NONE;
        }
        if (k == 1)
            c.edgeRight = here * 2 + (border ? 1 : 0);
        else if (k == 2 && c.edgeBelow)
            c.edgeBelow[x] = y * 2 + (border ? 1 : 0);
        if (border)
            return false;
    }
    return true;
}

// The whole work at one target pixel: border tests, pen and stroke. `inner`: the pixel is not
// on the band's edge.
void visitPixel(EdgeContext &c, int x, int y, bool inner)
{
    if (!isTarget(c, x, y))
        return;
    if (inner && c.quickQuiet && quietNeighbours(c, x, y))
        return;
    setMatrix(c, x, y);
    int dirs[4];
    const int count = candidates(c, dirs);
    if (count == 0)
        return;
    int dir = 0;
    c.borderKind = checkAll(c, dirs, count, &dir);
    if (c.borderKind == BORDER_NONE)
        return;
    int dx, dy;
    zOffset(c, dir, &dx, &dy);
    float opacity = 1.0f;
    if (const TTPen *pen = drawPen(c, x + dx, y + dy, 1 + dy, &opacity))
        drawAll(c, pen, opacity, x + dx, y + dy);
}

void visitScanned(void *context, int x, int y, bool inner)
{
    visitPixel(*static_cast<EdgeContext *>(context), x, y, inner);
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
    EdgeScan &scan = c.scan;
    scan.window = c.window;
    scan.width = buf->mapW;
    scan.bandRows = c.bandRows;
    scan.visit = visitScanned;
    scan.visitData = &c;
    edgeScanStart(&scan);
    c.edgeRight = -1;
    if ((c.edgeBelow = static_cast<int32_t *>(malloc(static_cast<size_t>(c.window->width) * sizeof(int32_t)))))
        std::fill(c.edgeBelow, c.edgeBelow + c.window->width, -1);
    clearPaintMap(buf);
    const int top = renderBuffer->bufY0 + buf->bufY0;
    scan.windowTop = top - 1;
    edgeScanLoadLine(&scan, 0, top - 1);
    edgeScanLoadLine(&scan, 1, top);
    for (int y = 0; y < c.bandRows; ++y) {
        edgeScanLoadLine(&scan, 2, top + y + 1);
        setStrokeRows(c, top + y);
        edgeScanRow(&scan, y);
        edgeScanRoll(&scan);
    }
    edgeScanFinish(&scan);
    free(c.edgeBelow);
    edgeCleanup(c);
    return 1;
}
