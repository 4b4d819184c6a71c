// The capture view: its geometry from the render buffer record and its read functions, each a
// thin answer from the module's own per-pixel reads, maps and statistics.
#include "capture/buf_view.h"

#include <math.h>

#include "capture/buf_info.h"
#include "capture/vlbuf.h"

// The layer bits of the record must equal the view's public constants, so view->layers can copy
// layerFlags without conversion.
static_assert(int(LAYER_SURFACE) == VELTOR_CAPTURE_LAYER_SURFACE && int(LAYER_NORMAL) == VELTOR_CAPTURE_LAYER_NORMAL &&
                  int(LAYER_DEPTH) == VELTOR_CAPTURE_LAYER_DEPTH && int(LAYER_CEL) == VELTOR_CAPTURE_LAYER_CEL,
              "the view hands out the record's layer bits as they are");

namespace {

const RenderBuffer *recordOf(const VeltorCaptureView *view)
{
    return view ? static_cast<const RenderBuffer *>(view->moduleRecord) : nullptr;
}

// The record behind the view while it is the render's current one and has its tiles; the
// per-pixel reads work on the current record only.
const RenderBuffer *capturedRecord(const VeltorCaptureView *view)
{
    const RenderBuffer *rb = recordOf(view);
    return rb && rb == renderBuffer && rb->tiles ? rb : nullptr;
}

// x and y are relative to the buffer, starting at 0; the callers add bufX0 and bufY0 to get the
// coordinates the per-pixel reads take. With bufX0 10 and x 3, the read is at 13.
bool holds(const RenderBuffer *rb, int layer, int x, int y)
{
    return rb && (rb->layerFlags & layer) && x >= 0 && y >= 0 && x < rb->bufWidth && y < rb->bufHeight;
}

int viewCaptured(const VeltorCaptureView *view)
{
    return capturedRecord(view) ? 1 : 0;
}

int viewSurface(const VeltorCaptureView *view, int x, int y, VeltorCaptureSurface *out)
{
    const RenderBuffer *rb = capturedRecord(view);
    PrimPack record = emptyPrimPack;
    // When the pixel is not held, record keeps emptyPrimPack and out is still filled from it.
    const int held = holds(rb, LAYER_SURFACE, x, y) && readPrimPack(rb->bufX0 + x, rb->bufY0 + y, &record);
    if (!out)
        return held;
    // A record without an object carries no edge mark: -1 has every bit set.
    const bool none = record.object < 0;
    out->surface = record.surface < 0 ? -1 : record.surface;
    // Clearing the edge bit that markObject sets gives back the plain object index.
    out->object = none ? -1 : record.object & ~UNSHARED_EDGE_BIT;
    out->unsharedEdge = !none && (record.object & UNSHARED_EDGE_BIT) ? 1 : 0;
    out->polygon = record.polygon;
    return held;
}

int viewNormal(const VeltorCaptureView *view, int x, int y, double out[3])
{
    const RenderBuffer *rb = capturedRecord(view);
    VectPack pair = {0, 0};
    const int held = holds(rb, LAYER_NORMAL, x, y) ? 1 : 0;
    if (held)
        readVectPack(rb->bufX0 + x, rb->bufY0 + y, &pair);
    if (out) {
        // Only two scaled components are stored; the third is rebuilt as the negative root of 1 -
        // x² - y², clamped at 0. For x 0.6 and y 0, z is -0.8; an unheld pixel gives (0, 0, -1).
        out[0] = pair.x / NORMAL_SCALE;
        out[1] = pair.y / NORMAL_SCALE;
        const double rest = 1.0 - out[0] * out[0] - out[1] * out[1];
        out[2] = -sqrt(rest > 0.0 ? rest : 0.0);
    }
    return held;
}

int viewDepth(const VeltorCaptureView *view, int x, int y, float *out)
{
    const RenderBuffer *rb = capturedRecord(view);
    const int held = holds(rb, LAYER_DEPTH, x, y) ? 1 : 0;
    if (out)
        *out = held ? readDepthPrm(rb->bufX0 + x, rb->bufY0 + y) : -1.0f;
    return held;
}

int viewCel(const VeltorCaptureView *view, int x, int y, uint8_t *out)
{
    const RenderBuffer *rb = capturedRecord(view);
    const int held = holds(rb, LAYER_CEL, x, y) ? 1 : 0;
    if (out)
        *out = held ? readCelPrm(rb->bufX0 + x, rb->bufY0 + y) : 0;
    return held;
}

int viewSurfaceGroup(const VeltorCaptureView *view, int surface)
{
    // Needs only the surface map, not the tiles, so this works whenever the view's record is the
    // current one.
    return recordOf(view) == renderBuffer ? getLocalGidFromLocalSid(surface) : -1;
}

void viewStats(const VeltorCaptureView *view, VeltorCaptureStats *out)
{
    const RenderBuffer *rb = recordOf(view);
    if (!out)
        return;
    *out = VeltorCaptureStats{};
    if (!rb)
        return;
    // Render threads add to the counts while a frame is under way.
    out->raysTraced = __atomic_load_n(&rb->captureStats.raysTraced, __ATOMIC_RELAXED);
    out->pixelsNone = __atomic_load_n(&rb->captureStats.pixelsNone, __ATOMIC_RELAXED);
    out->pixelsAdaptive = __atomic_load_n(&rb->captureStats.pixelsAdaptive, __ATOMIC_RELAXED);
    out->pixelsFull = __atomic_load_n(&rb->captureStats.pixelsFull, __ATOMIC_RELAXED);
}

const void *viewTileBlock(const VeltorCaptureView *view, int tile, size_t *bytes)
{
    const RenderBuffer *rb = capturedRecord(view);
    if (bytes)
        *bytes = 0;
    // Tiles are indexed row-major over tilesAcross × tilesDown. A tile whose block was never
    // allocated gives null with 0 bytes.
    if (!rb || tile < 0 || tile >= rb->tilesAcross * rb->tilesDown || !rb->tiles[tile].base)
        return nullptr;
    if (bytes)
        *bytes = static_cast<size_t>(rb->tiles[tile].bytesPerPixel) * rb->tileWidth * rb->tileHeight;
    return rb->tiles[tile].base;
}

} // namespace

void publishCaptureView(HostMemoryFuncs *memory, const RenderBuffer *record)
{
    if (!memory || !record)
        return;
    // An existing block under the view name is reused, so each render rewrites the same view in
    // place.
    HostMemChunk block = memory->find(VELTOR_CAPTURE_VIEW_NAME);
    if (!block)
        block = memory->create(VELTOR_CAPTURE_VIEW_NAME, sizeof(VeltorCaptureView));
    if (!block)
        return;
    VeltorCaptureView *view = static_cast<VeltorCaptureView *>(block);
    view->version = VELTOR_CAPTURE_VIEW_VERSION;
    // Both version and size are stored so that a reader can tell which layout of the view it has
    // been given.
    view->size = static_cast<int>(sizeof(VeltorCaptureView));
    view->frameWidth = record->frameWidth;
    view->frameHeight = record->frameHeight;
    view->regionX0 = record->regionX0;
    view->regionY0 = record->regionY0;
    view->regionX1 = record->regionX1;
    view->regionY1 = record->regionY1;
    view->factor = record->factor;
    view->bufferWidth = record->bufWidth;
    view->bufferHeight = record->bufHeight;
    view->bufferX0 = record->bufX0;
    view->bufferY0 = record->bufY0;
    view->layers = record->layerFlags;
    view->tileCount = record->tilesAcross * record->tilesDown;
    // Every read through the view compares moduleRecord with the current renderBuffer, so a view
    // left over from an earlier render answers as not captured.
    view->moduleRecord = record;
    view->captured = viewCaptured;
    view->surface = viewSurface;
    view->normal = viewNormal;
    view->depth = viewDepth;
    view->cel = viewCel;
    view->surfaceGroup = viewSurfaceGroup;
    view->stats = viewStats;
    view->tileBlock = viewTileBlock;
}
