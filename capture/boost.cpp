// The DARizorav pixel filter: instance life cycle, registration in the scene database, render
// start and new-time, and the per-pixel capture that re-traces a pixel's sub-pixels (none, four
// corners with interpolation, or all of them) and writes their complete records.
#include "capture/boost.h"

#include <math.h>

#include <initializer_list>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "capture/buffer.h"
#include "capture/vlbuf.h"
#include "module/common.h"
#include "module/database.h"
#include "module/global.h"
#include "module/matrix.h"
#include "module/tls.h"

namespace {

// The row pass counters' lock in the general group; it also guards the frame's ray info copy.
const int PASS_COUNTER_LOCK = 5;

// The eight neighbours, from the upper right over the top, left, bottom and right sides.
const int bufMatX[8] = {1, 0, -1, -1, -1, 0, 1, 1};
const int bufMatY[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

// One traced sub-pixel.
struct TBSample {
    int valid;
    PrimPack record;
    VectPack normal;
    double depth;
    uint8_t cel;
};

TBSample emptySample()
{
    TBSample sample;
    sample.valid = 0;
    sample.record = emptyPrimPack;
    sample.normal.x = 0;
    sample.normal.y = 0;
    sample.depth = -1.0;
    sample.cel = 0;
    return sample;
}

// The calling thread's counts of the pixel it is capturing. They reach the frame's counters in
// the render buffer record once the pixel is done: every render thread adding each ray there
// would pass that cache line from core to core for every ray.
thread_local CaptureStats pixelStats = {0, 0, 0, 0};

void addStat(long CaptureStats::*field, long amount)
{
    pixelStats.*field += amount;
}

void flushStats()
{
    RenderBuffer *rb = renderBuffer;
    for (long CaptureStats::*field : {&CaptureStats::raysTraced, &CaptureStats::pixelsNone,
                                      &CaptureStats::pixelsAdaptive, &CaptureStats::pixelsFull}) {
        if (rb && pixelStats.*field)
            __atomic_fetch_add(&(rb->captureStats.*field), pixelStats.*field, __ATOMIC_RELAXED);
        pixelStats.*field = 0;
    }
}

// ---- tracing ---------------------------------------------------------------------------------

// Shades one ray through sub-pixel (X, Y) and takes the sample the hit shaders left in the
// calling thread's booster slot.
TBSample veltorRayshade(const TBInstance *inst, const HostPixelAccess *access, double X, double Y)
{
    const uint32_t thread = vl_threadID();
    initTBtls(thread);

    const RenderMatrix *matrix = inst->renderMatrix;
    if (matrix && access->rayShade) {
        double camera[3];
        camera[0] = (X + 0.5 - inst->halfWidth) * matrix->cameraAspect / inst->halfHeight;
        camera[1] = (inst->halfHeight - (Y + 0.5)) / inst->halfHeight;
        camera[2] = -inst->cameraDistance;
        double direction[3];
        RotCamera(camera, matrix, direction);
        const double length = sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                   direction[2] * direction[2]);
        if (length > 0.0) {
            for (int k = 0; k < 3; ++k)
                direction[k] /= length;
            HostShaderAccess result;
            memset(&result, 0, sizeof(result));
            access->rayShade(matrix->cameraPosition, direction, &result);
            addStat(&CaptureStats::raysTraced, 1);
        }
    }

    BoosterSlot slot;
    if (!takeTBtls(thread, &slot) || slot.hitCount == 0)
        return emptySample();
    TBSample sample;
    sample.valid = 1;
    sample.record.surface = slot.surfaceIndex;
    sample.record.object = slot.objectIndex;
    sample.record.polygon = slot.polygon;
    sample.normal.x = slot.normal[0];
    sample.normal.y = slot.normal[1];
    sample.depth = slot.depth;
    sample.cel = slot.cel;
    return sample;
}

// One sample at sub-pixel (X, Y); a sample on another polygon than the pixel's centre and off its
// depth by more than the tolerance is shaded again a little to the right.
TBSample veltorRayshadeDup(const TBInstance *inst, const HostPixelAccess *access, int X, int Y,
                           float centreDepth, uint32_t centrePolygon)
{
    TBSample sample = veltorRayshade(inst, access, X, Y);
    if (centreDepth != -1.0f && sample.record.polygon != centrePolygon &&
        fabs(static_cast<double>(centreDepth) - sample.depth) > inst->depthTolerance)
        sample = veltorRayshade(inst, access, X + 0.2, Y);
    return sample;
}

// A pixel's block of sub-pixel entries, written to the buffers in one go once it is complete:
// nothing reads them before the frame ends. Blocks wider than MAX_BLOCK_SIDE are written entry
// by entry.
const int MAX_BLOCK_SIDE = 16;

struct CapturedPixel {
    int x0, y0, size;
    CapturedEntry entries[MAX_BLOCK_SIDE * MAX_BLOCK_SIDE];
};

void beginBlock(CapturedPixel &block, int x0, int y0, int size)
{
    block.x0 = x0;
    block.y0 = y0;
    block.size = size;
}

void putEntry(CapturedPixel &block, int i, int j, const PrimPack &record, VectPack pair, double depth,
              uint8_t cel)
{
    CapturedEntry entry;
    entry.record = record;
    entry.pair = pair;
    entry.depth = static_cast<float>(depth);
    entry.cel = cel;
    if (block.size <= MAX_BLOCK_SIDE)
        block.entries[j * block.size + i] = entry;
    else
        writeCapturedBlock(block.x0 + i, block.y0 + j, 1, &entry);
}

void endBlock(const CapturedPixel &block)
{
    if (block.size <= MAX_BLOCK_SIDE)
        writeCapturedBlock(block.x0, block.y0, block.size, block.entries);
}

thread_local CapturedPixel capturedPixel;

// ---- strategies ------------------------------------------------------------------------------

void nonTrace(const TBInstance *inst, int x, int y)
{
    const int f = inst->factor;
    CapturedPixel &block = capturedPixel;
    beginBlock(block, f * x, f * y, f);
    for (int j = 0; j < f; ++j)
        for (int i = 0; i < f; ++i)
            putEntry(block, i, j, inst->emptyRecord, inst->emptyNormal, -1.0, 0);
    endBlock(block);
    addStat(&CaptureStats::pixelsNone, 1);
}

void fullBlockTrace(const TBInstance *inst, const HostPixelAccess *access, int x, int y,
                    float centreDepth, uint32_t centrePolygon)
{
    const int f = inst->factor;
    CapturedPixel &block = capturedPixel;
    beginBlock(block, f * x, f * y, f);
    for (int j = 0; j < f; ++j)
        for (int i = 0; i < f; ++i) {
            const TBSample sample =
                veltorRayshadeDup(inst, access, f * x + i, f * y + j, centreDepth, centrePolygon);
            putEntry(block, i, j, sample.record, sample.normal, sample.depth, sample.cel);
        }
    endBlock(block);
    addStat(&CaptureStats::pixelsFull, 1);
}

// Traces the four corners and blends the rest; below factor 3 there is nothing to blend and the
// block is traced in full (and counted as such).
void adaptiveTrace(const TBInstance *inst, const HostPixelAccess *access, int x, int y,
                   float centreDepth, uint32_t centrePolygon)
{
    const int f = inst->factor;
    if (f < 3) {
        fullBlockTrace(inst, access, x, y, centreDepth, centrePolygon);
        return;
    }
    const int X0 = f * x, Y0 = f * y, last = f - 1;
    const TBSample a = veltorRayshadeDup(inst, access, X0, Y0, centreDepth, centrePolygon);
    const TBSample b = veltorRayshadeDup(inst, access, X0 + last, Y0, centreDepth, centrePolygon);
    const TBSample c = veltorRayshadeDup(inst, access, X0, Y0 + last, centreDepth, centrePolygon);
    const TBSample d =
        veltorRayshadeDup(inst, access, X0 + last, Y0 + last, centreDepth, centrePolygon);

    // The corners' differences are taken once for the whole block, and each row's part once per
    // row; the rest is added per sub-pixel in the order vl_BlendAt adds it, so every value is the
    // one vl_BlendAt gives. Whole-number corners that are all alike blend to their own value
    // everywhere: the blend adds nothing but zeros to it.
    const BilinearBlend normalX = vl_BilinearBlend(a.normal.x, b.normal.x, c.normal.x, d.normal.x);
    const BilinearBlend normalY = vl_BilinearBlend(a.normal.y, b.normal.y, c.normal.y, d.normal.y);
    const BilinearBlend depth = vl_BilinearBlend(a.depth, b.depth, c.depth, d.depth);
    const BilinearBlend cel = vl_BilinearBlend(a.cel, b.cel, c.cel, d.cel);
    const bool flatX = a.normal.x == b.normal.x && a.normal.x == c.normal.x && a.normal.x == d.normal.x;
    const bool flatY = a.normal.y == b.normal.y && a.normal.y == c.normal.y && a.normal.y == d.normal.y;
    const bool flatCel = a.cel == b.cel && a.cel == c.cel && a.cel == d.cel;

    CapturedPixel &block = capturedPixel;
    beginBlock(block, X0, Y0, f);
    const double step = 1.0 / last;
    double v = 0.0;
    for (int j = 0; j < f; ++j, v += step) {
        const long double lv = v;
        const long double startX = normalX.a + lv * normalX.down, startY = normalY.a + lv * normalY.down;
        const long double startDepth = depth.a + lv * depth.down, startCel = cel.a + lv * cel.down;
        double u = 0.0;
        for (int i = 0; i < f; ++i, u += step) {
            const long double lu = u, uv = lu * lv;
            VectPack pair;
            pair.x = flatX ? a.normal.x : vl_BlendShort(startX + uv * normalX.twist + lu * normalX.across);
            pair.y = flatY ? a.normal.y : vl_BlendShort(startY + uv * normalY.twist + lu * normalY.across);
            const double blendedDepth =
                static_cast<double>(startDepth + uv * depth.twist + lu * depth.across);
            const uint8_t blendedCel =
                flatCel ? a.cel : vl_BlendChar(startCel + uv * cel.twist + lu * cel.across);
            putEntry(block, i, j, a.record, pair, blendedDepth, blendedCel);
        }
    }
    endBlock(block);
    addStat(&CaptureStats::pixelsAdaptive, 1);
}

// ---- frame bookkeeping -----------------------------------------------------------------------

// A neighbour block that another pixel's capture has already overwritten holds a surface record
// where its ray info was (the polygon shares the same bytes, the depth does not), and which
// neighbours are already captured depends on the order the host filters the pixels in. So the
// first pass's ray info of the whole region is taken once per frame, by the first filter call
// (the host has then shaded the whole pass), and every strategy choice reads that copy.

void freeBookkeeping(TBInstance *inst)
{
    free(inst->centreDepth);
    free(inst->centrePolygon);
    inst->centreDepth = nullptr;
    inst->centrePolygon = nullptr;
    inst->rayInfoTaken = 0;
}

void allocBookkeeping(TBInstance *inst)
{
    freeBookkeeping(inst);
    if (inst->regionWidth < 1 || inst->regionHeight < 1)
        return;
    const size_t pixels = static_cast<size_t>(inst->regionWidth) * inst->regionHeight;
    inst->centreDepth = static_cast<float *>(malloc(pixels * sizeof(float)));
    inst->centrePolygon = static_cast<uint32_t *>(malloc(pixels * sizeof(uint32_t)));
    if (!inst->centreDepth || !inst->centrePolygon)
        freeBookkeeping(inst);
}

// Copies the ray info of every region pixel's first sub-pixel, once per frame; threads that come
// while it is being taken wait on the pass-counter lock.
void takeRayInfo(TBInstance *inst)
{
    if (__atomic_load_n(&inst->rayInfoTaken, __ATOMIC_ACQUIRE))
        return;
    vl_lock(MtID, PASS_COUNTER_LOCK);
    if (!__atomic_load_n(&inst->rayInfoTaken, __ATOMIC_RELAXED)) {
        const int f = inst->factor;
        for (int cy = 0; cy < inst->regionHeight; ++cy)
            for (int cx = 0; cx < inst->regionWidth; ++cx) {
                const size_t at = static_cast<size_t>(cy) * inst->regionWidth + cx;
                readRayInfo(f * (inst->regionX0 + cx), f * (inst->regionY0 + cy), &inst->centreDepth[at],
                            &inst->centrePolygon[at]);
            }
        __atomic_store_n(&inst->rayInfoTaken, 1, __ATOMIC_RELEASE);
    }
    vl_unlock(MtID, PASS_COUNTER_LOCK);
}

// ---- handler callbacks -----------------------------------------------------------------------

HostInstance TBCreate(void *, void *, HostError *error)
{
    // Every instance would capture into the scene's one set of buffers, each writing its own
    // sub-pixels over the other's: a second capture is refused.
    if (DBA_GetBoosterInst()) {
        if (error)
            *error = "a scene takes one Veltor::DARizorav: it already has one among its pixel filters";
        return nullptr;
    }
    TBInstance *inst = static_cast<TBInstance *>(calloc(1, sizeof(TBInstance)));
    if (!inst) {
        if (error)
            *error = "Data Instance Error!";
        return nullptr;
    }
    strcpy(inst->description, "Veltor::DARizorav");
    inst->registered = DBA_SetBoosterInst(inst);
    if (!inst->registered)
        vl_ErrorDlg("DARizorav : InstanceRegist Error", nullptr);
    return inst;
}

void TBDestroy(HostInstance instance)
{
    if (!instance)
        return;
    DBA_DelBoosterInst(instance);
    freeBookkeeping(static_cast<TBInstance *>(instance));
    free(instance);
}

// The filter has no settings: load, save and copy have nothing to do.
HostError TBLoad(HostInstance, const HostLoadState *) { return nullptr; }
HostError TBSave(HostInstance, const HostSaveState *) { return nullptr; }
HostError TBCopy(HostInstance, HostInstance) { return nullptr; }

const char *TBDescribe(HostInstance instance)
{
    return instance ? static_cast<TBInstance *>(instance)->description : "";
}

const HostItemID *TBUseItems(HostInstance) { return nullptr; }
void TBChangeID(HostInstance, const HostItemID *) {}

HostError TBInit(HostInstance instance, int mode)
{
    TBInstance *inst = static_cast<TBInstance *>(instance);
    if (!inst)
        return nullptr;
    inst->renderMode = mode;
    if (mode == 0 || !inst->registered)
        return nullptr;
    DBA_RenderInit();
    GetRenderBuffer();
    inst->renderMatrix = GetRenderMat(1);
    const SceneDataBase *db = DBA_GetSceneDataBase(0);
    if (db) {
        inst->factor = db->captureFactor;
        inst->adaptiveCheck = db->adaptiveCheck;
        inst->depthTolerance = db->depthTolerance;
    }
    inst->emptyRecord = emptyPrimPack;
    inst->emptyNormal.x = 0;
    inst->emptyNormal.y = 0;
    inst->inverseFactor = inst->factor != 0 ? 1.0 / inst->factor : 0.0;
    int frameWidth = 0, frameHeight = 0;
    RBgetCamereRes(&frameWidth, &frameHeight);
    RBgetRenderRes(&inst->regionWidth, &inst->regionHeight);
    RBgetLWSamplingRate(&inst->minSamples, &inst->maxSamples);
    int x1 = 0, y1 = 0;
    RBgetRenderReason(&inst->regionX0, &inst->regionY0, &x1, &y1);
    if (inst->factor != 0)
        allocBookkeeping(inst);
    else
        freeBookkeeping(inst);
    inst->scaledFrameWidth = static_cast<double>(frameWidth) * inst->factor;
    inst->scaledFrameHeight = static_cast<double>(frameHeight) * inst->factor;
    inst->halfWidth = inst->scaledFrameWidth / 2.0;
    inst->halfHeight = inst->scaledFrameHeight / 2.0;
    inst->doubleWidth = inst->scaledFrameWidth * 2.0;
    inst->doubleHeight = inst->scaledFrameHeight * 2.0;
    inst->scaledAspect =
        inst->scaledFrameHeight != 0.0 ? inst->scaledFrameWidth / inst->scaledFrameHeight : 0.0;
    return nullptr;
}

void TBCleanup(HostInstance instance)
{
    if (instance)
        freeBookkeeping(static_cast<TBInstance *>(instance));
}

HostError TBNewTime(HostInstance instance, HostFrame, HostTime)
{
    TBInstance *inst = static_cast<TBInstance *>(instance);
    if (!inst || inst->renderMode == 0 || !inst->registered || inst->factor == 0 ||
        shaderMode == 1)
        return nullptr;
    const SceneDataBase *db = DBA_GetSceneDataBase(0);
    if (!db || (db->vozuZivuzuCount == 0 && db->vavEvorovaCount == 0))
        return nullptr;
    MakeRenderMatOnly();
    inst->renderMatrix = GetRenderMat(0);
    if (inst->renderMatrix)
        inst->cameraDistance = inst->renderMatrix->negZoom;
    __atomic_store_n(&inst->rayInfoTaken, 0, __ATOMIC_RELEASE);
    return nullptr;
}

// The first-pass ray info of pixel (x, y) from the frame's copy: depth -1 and polygon 0 outside
// the region.
void pixelRayInfo(const TBInstance *inst, int x, int y, float *depth, uint32_t *polygon)
{
    const int cx = x - inst->regionX0, cy = y - inst->regionY0;
    if (!inst->centrePolygon || cx < 0 || cy < 0 || cx >= inst->regionWidth ||
        cy >= inst->regionHeight) {
        *depth = -1.0f;
        *polygon = 0;
        return;
    }
    const size_t at = static_cast<size_t>(cy) * inst->regionWidth + cx;
    *depth = inst->centreDepth[at];
    *polygon = inst->centrePolygon[at];
}

// Chooses and runs the strategy for pixel (x, y) from the first-pass ray info of it and of its
// eight neighbours.
void capturePixel(const TBInstance *inst, const SceneDataBase *db, const HostPixelAccess *access,
                  int x, int y)
{
    float centreDepth = -1.0f;
    uint32_t centrePolygon = 0;
    pixelRayInfo(inst, x, y, &centreDepth, &centrePolygon);

    enum { STRATEGY_NONE, STRATEGY_ADAPTIVE, STRATEGY_FULL } strategy;
    if (centreDepth == -1.0f) {
        strategy = STRATEGY_NONE;
        for (int n = 0; n < 8 && strategy == STRATEGY_NONE; ++n) {
            float depth;
            uint32_t polygon;
            pixelRayInfo(inst, x + bufMatX[n], y + bufMatY[n], &depth, &polygon);
            if (polygon != 0)
                strategy = STRATEGY_FULL;
        }
    } else if (inst->adaptiveCheck == 0) {
        strategy = STRATEGY_FULL;
    } else {
        strategy = STRATEGY_ADAPTIVE;
        for (int n = 0; n < 8 && strategy == STRATEGY_ADAPTIVE; ++n) {
            float depth;
            uint32_t polygon;
            pixelRayInfo(inst, x + bufMatX[n], y + bufMatY[n], &depth, &polygon);
            if (polygon != centrePolygon)
                strategy = STRATEGY_FULL;
        }
        if (strategy == STRATEGY_ADAPTIVE && (db->traceTransparency == 1 || db->traceReflection == 1))
            strategy = STRATEGY_FULL;
    }

    switch (strategy) {
    case STRATEGY_NONE:
        nonTrace(inst, x, y);
        break;
    case STRATEGY_ADAPTIVE:
        adaptiveTrace(inst, access, x, y, centreDepth, centrePolygon);
        break;
    case STRATEGY_FULL:
        fullBlockTrace(inst, access, x, y, centreDepth, centrePolygon);
        break;
    }
}

void TBEvaluate(HostInstance instance, const HostPixelAccess *access)
{
    TBInstance *inst = static_cast<TBInstance *>(instance);
    if (!inst || !access || inst->renderMode == 0 || !inst->registered)
        return;

    // The rendered colour stays as it is.
    float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (access->getValues && access->setValues) {
        access->getValues(HOST_BUF_RED, 4, rgba);
        access->setValues(HOST_BUF_RED, 4, rgba);
    }

    const SceneDataBase *db = DBA_GetSceneDataBase(0);
    if (!db || inst->factor == 0 || shaderMode == 1 ||
        (db->vozuZivuzuCount == 0 && db->vavEvorovaCount == 0))
        return;
    if (!inst->centreDepth || !inst->centrePolygon || !MtID)
        return;

    // Pixel centres lie on whole-number positions.
    const int x = static_cast<int>(access->sx + 0.5);
    const int y = static_cast<int>(access->sy + 0.5);
    if (getCurrentRenderPass(y) >= 2)
        return;

    takeRayInfo(inst);
    vl_setShaderState(1);
    capturePixel(inst, db, access, x, y);
    flushStats();
    incRenderLine(y);
    vl_setShaderState(0);
}

unsigned int TBFlags(HostInstance) { return 0xE0000000u; }

} // namespace

int TBHandler(int version, HostGlobalFunc global, void *local, void *)
{
    static const HandlerFuncs funcs = {
        TBCreate, TBDestroy, TBCopy, TBLoad, TBSave, TBDescribe, // instance
        TBUseItems, TBChangeID,                                  // items
        TBInit, TBCleanup, TBNewTime,                            // render
        nullptr, TBEvaluate, nullptr, TBFlags};                  // per pixel
    return vl_activateHandler(version, global, local, HANDLER_PIXEL_FILTER, &funcs, nullptr);
}
