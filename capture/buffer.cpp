// The render buffer record: creation in render-time memory with the region, sub-pixel and
// tile geometry of the render, and the layer lock groups.
#include "capture/buffer.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "capture/buf_view.h"
#include "capture/vlbuf.h"
#include "module/common.h"
#include "module/database.h"
#include "module/tls.h"
#include "module/global.h"
#include "module/matrix.h"

const int bufferLegth[4] = {8, 4, 4, 1};

namespace {

// Division rounding up; a divisor of zero or less returns a unchanged. For example, 1000 and 64
// give 16.
int ceilDiv(int a, int b)
{
    // In 64 bits: the division comes from stored settings and may be near INT_MAX.
    return b > 0 ? (int)(((long long)a + b - 1) / b) : a;
}

// Tiles are at least 64 sub-pixels on a side unless the buffer itself is smaller.
void tileGeometry(int size, int division, int *count, int *tileSize)
{
    // A size of 1000 with division 4 gives four tiles of 250. A size of 200 with division 8 would
    // give 25, so it becomes four tiles of 64. A size of 50 gives one tile of 50.
    if (division < 1)
        division = 1;
    *count = division;
    *tileSize = ceilDiv(size, division);
    if (*tileSize < 64) {
        if (size > 64) {
            *tileSize = 64;
            *count = ceilDiv(size, 64);
        } else {
            *tileSize = size;
            *count = 1;
        }
    }
}

// Copies the render's geometry from the scene into the record, scales it by the capture factor,
// and leaves every allocated part empty for specialBufferAlloc to fill.
void fillRecord(RenderBuffer *record, const HostSceneInfo *scene, const SceneDataBase *db)
{
    record->threadCount = scene->numThreads;
    record->minSamples = scene->minSamplesPerPixel;
    record->maxSamples = scene->maxSamplesPerPixel;
    record->regionX0 = scene->limitedRegion[0];
    record->regionY0 = scene->limitedRegion[1];
    record->regionX1 = scene->limitedRegion[2];
    record->regionY1 = scene->limitedRegion[3];
    // Region bounds are inclusive, so a region of 0 to 639 is 640 pixels wide.
    record->regionWidth = record->regionX1 - record->regionX0 + 1;
    record->regionHeight = record->regionY1 - record->regionY0 + 1;
    record->frameWidth = scene->frameWidth;
    record->frameHeight = scene->frameHeight;
    record->pixelAspect = scene->pixelAspect;

    const int captureFactor = db ? db->captureFactor : 0;
    // A capture factor of 0 means one sample per pixel, and shaderMode 1 makes bufferShading write
    // records directly. Any other factor makes it write ray info blocks instead.
    if (captureFactor == 0) {
        record->factor = 1;
        shaderMode = 1;
    } else {
        record->factor = captureFactor;
        shaderMode = 0;
    }
    const int f = record->factor;
    // With region 0 to 639 and factor 2, bufWidth is 1280, bufX0 is 0 and bufX1 is 2·640 - 1 =
    // 1279, the last sub-pixel of the last pixel.
    record->bufWidth = record->regionWidth * f;
    record->bufHeight = record->regionHeight * f;
    record->bufX0 = f * record->regionX0;
    record->bufY0 = f * record->regionY0;
    record->bufX1 = f * (record->regionX1 + 1) - 1;
    record->bufY1 = f * (record->regionY1 + 1) - 1;

    const int division = db ? db->tileDivision : 1;
    tileGeometry(record->bufWidth, division, &record->tilesAcross, &record->tileWidth);
    tileGeometry(record->bufHeight, division, &record->tilesDown, &record->tileHeight);

    // The surface layer is always present. The other layers are added only when the scene settings
    // ask for them.
    record->layerFlags = LAYER_SURFACE;
    if (db) {
        if (db->needNormals)
            record->layerFlags |= LAYER_NORMAL;
        if (db->needBufferDepth || db->needLWDepth)
            record->layerFlags |= LAYER_DEPTH;
        if (db->needCel)
            record->layerFlags |= LAYER_CEL;
    }
    // The render matrix stays unclaimed; tiles, counters, tables, maps and lights start empty.
    memset(&record->renderMatrix, 0, sizeof(record->renderMatrix));
    record->tiles = nullptr;
    record->rowPixelCount = nullptr;
    record->rowPass = nullptr;
    record->sasTable = nullptr;
    record->piercingTable = nullptr;
    record->boosterTable = nullptr;
    record->secondaryRayTable = nullptr;
    record->surfaceCount = 0;
    record->surfaceMap = nullptr;
    record->objectCount = 0;
    record->objectMap = nullptr;
    record->lightTable = nullptr;
    record->lightCount = 0;
    record->frameItemInfo = nullptr;
}

} // namespace

// Under lock group 0, joins the named render-time block if it exists or creates and fills it, then
// publishes the capture view. If neither succeeds, renderBuffer is left as it was.
void GetRenderBuffer()
{
    if (!mtutil || !MtID)
        return;
    vl_lock(MtID, 0);
    HostMemoryFuncs *memory = getService<HostMemoryFuncs>(&LWGLOBALPOOL_RENDER_GLOBAL_TBL);
    HostSceneInfo *scene = getService<HostSceneInfo>(&LWSCENEINFO_GLOBAL_TBL);
    if (memory && scene) {
        if (HostMemChunk existing = memory->find(RENDER_BUFFER_BLOCK_NAME)) {
            // Another server of this render made it already.
            renderBuffer = static_cast<RenderBuffer *>(existing);
            publishCaptureView(memory, renderBuffer);
        } else if (HostMemChunk block =
                       memory->create(RENDER_BUFFER_BLOCK_NAME, sizeof(RenderBuffer))) {
            renderBuffer = static_cast<RenderBuffer *>(block);
            fillRecord(renderBuffer, scene, DBA_GetSceneDataBase(0));
            publishCaptureView(memory, renderBuffer);
        }
    }
    // The render matrix is re-flagged on every call, even when no block was found or made.
    RenderMatChanged();
    vl_unlock(MtID, 0);
}

// Creates the master group MtID and the four layer groups only where they are still null, so
// calling this again changes nothing.
void createLayerLockGroups()
{
    if (!mtutil)
        mtutil = getService<HostMTUtilFuncs>(&LWMTUTILFUNCS_GLOBAL_TBL);
    if (!mtutil)
        return;
    if (!MtID)
        MtID = mtutil->create();
    for (HostMTGroupID *group : {&MtID_s, &MtID_g, &MtID_d, &MtID_c})
        if (!*group)
            *group = mtutil->create();
}

// Only the four layer groups are destroyed and nulled; mtutil and MtID are left as they are.
void destroyLayerLockGroups()
{
    for (HostMTGroupID *group : {&MtID_s, &MtID_g, &MtID_d, &MtID_c}) {
        if (mtutil && *group)
            mtutil->destroy(*group);
        *group = nullptr;
    }
}

// ---- tiles over the whole buffer ---------------------------------------------------------------

namespace {

const int PASS_LOCK = 5;
const int LIGHT_LOCK = 1;

bool tracerOn()
{
    const SceneDataBase *db = DBA_GetSceneDataBase(0);
    return db && db->tracerInst && db->tracerEnabled == 1;
}

int tileCount(const RenderBuffer *rb)
{
    return rb->tilesAcross * rb->tilesDown;
}

bool needLights()
{
    const SceneDataBase *db = DBA_GetSceneDataBase(0);
    return db && db->needLightPos == 1;
}

} // namespace

// Needs GetRenderBuffer to have run first. This creates the per-thread tables, and the tiles are
// made once, only with the tracer on and a non-empty tile grid.
void specialBufferAlloc()
{
    if (!mtutil || !MtID)
        return;
    vl_lock(MtID, 0);
    RenderBuffer *rb = renderBuffer;
    if (rb) {
        GetSPBufprm(TLS_CREATE);
        getTBtls(TLS_CREATE);
        getRTtls(TLS_CREATE);
        if (!rb->tiles && tracerOn() && tileCount(rb) > 0) {
            rb->tiles = static_cast<BufferTile *>(
                calloc(static_cast<size_t>(tileCount(rb)), sizeof(BufferTile)));
            for (int i = 0; rb->tiles && i < tileCount(rb); ++i)
                getBufferTile(&rb->tiles[i], rb->tileWidth, rb->tileHeight, rb->layerFlags);
            if (needLights())
                getLightPosPrm(1);
            getRenderPassCount(1);
        }
    }
    vl_unlock(MtID, 0);
}

// Resets the per-thread tables, blanks each tile and the pass counters, moves the lights to this
// frame's time, and zeroes the capture statistics.
void specialBufferClear(double time, double)
{
    if (!mtutil || !MtID)
        return;
    vl_lock(MtID, 0);
    RenderBuffer *rb = renderBuffer;
    if (rb) {
        GetSPBufprm(TLS_RESET);
        getTBtls(TLS_RESET);
        getRTtls(TLS_RESET);
        const SceneDataBase *db = DBA_GetSceneDataBase(0);
        const int rayInfoMode = db && db->captureFactor != 0 ? 1 : 0;
        for (int i = 0; rb->tiles && i < tileCount(rb); ++i) {
            BufferTile *tile = &rb->tiles[i];
            // A tile with no base is given storage again before it is cleared.
            if (!tile->base)
                getBufferTile(tile, rb->tileWidth, rb->tileHeight, rb->layerFlags);
            clearBufferTile(tile, rb->layerFlags, rb->tileWidth * rb->tileHeight, rayInfoMode);
        }
        if (needLights())
            CalcLightUVW(time, 0);
        clearRenderPassCount();
        memset(&rb->captureStats, 0, sizeof(rb->captureStats));
        // Fetched once per frame so bufferShading can use it rather than asking for the service on
        // every spot.
        rb->frameItemInfo = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    }
    vl_unlock(MtID, 0);
}

// Releases everything specialBufferAlloc made, but the record itself stays in render-time memory.
void specialBufferFree()
{
    if (!mtutil || !MtID)
        return;
    vl_lock(MtID, 0);
    RenderBuffer *rb = renderBuffer;
    if (rb) {
        DeleteSPBufprm();
        deleteTBtls();
        deleteRTtls();
        for (int i = 0; rb->tiles && i < tileCount(rb); ++i)
            delBufferTile(&rb->tiles[i]);
        free(rb->tiles);
        rb->tiles = nullptr;
        DeleteLightPosPrm();
        deleteRenderPassCount();
        rb->frameItemInfo = nullptr;
    }
    vl_unlock(MtID, 0);
}

// Drops tiles nothing was written to. This runs without the lock, so it must not overlap the calls
// that allocate or clear tiles.
void specialBufferOptimize()
{
    RenderBuffer *rb = renderBuffer;
    if (!rb || !rb->tiles)
        return;
    for (int i = 0; i < tileCount(rb); ++i)
        if (!rb->tiles[i].written)
            delBufferTile(&rb->tiles[i]);
}

// ---- render pass counters ----------------------------------------------------------------------

int getRenderPassCount(int create)
{
    // Both row arrays are made together on request and kept. The return value only says whether
    // the table exists now.
    RenderBuffer *rb = renderBuffer;
    if (!rb || !mtutil || !MtID)
        return 0;
    vl_lock(MtID, PASS_LOCK);
    if (!rb->rowPass && create == 1 && rb->regionHeight > 0) {
        const size_t rows = static_cast<size_t>(rb->regionHeight);
        rb->rowPixelCount = static_cast<uint16_t *>(calloc(rows, sizeof(uint16_t)));
        rb->rowPass = static_cast<int8_t *>(calloc(rows, sizeof(int8_t)));
        // If either allocation fails, both are freed, so the two arrays always exist together or
        // not at all.
        if (!rb->rowPixelCount || !rb->rowPass) {
            free(rb->rowPixelCount);
            free(rb->rowPass);
            rb->rowPixelCount = nullptr;
            rb->rowPass = nullptr;
        } else {
            // Every row starts on pass 1, which is also what getCurrentRenderPass reports without
            // a table.
            for (size_t i = 0; i < rows; ++i)
                rb->rowPass[i] = 1;
        }
    }
    const int exists = rb->rowPass ? 1 : 0;
    vl_unlock(MtID, PASS_LOCK);
    return exists;
}

void clearRenderPassCount()
{
    RenderBuffer *rb = renderBuffer;
    if (!rb || !mtutil || !MtID)
        return;
    vl_lock(MtID, PASS_LOCK);
    for (int i = 0; rb->rowPass && i < rb->regionHeight; ++i) {
        rb->rowPixelCount[i] = 0;
        __atomic_store_n(&rb->rowPass[i], static_cast<int8_t>(1), __ATOMIC_RELEASE);
    }
    vl_unlock(MtID, PASS_LOCK);
}

void deleteRenderPassCount()
{
    RenderBuffer *rb = renderBuffer;
    if (!rb || !mtutil || !MtID)
        return;
    vl_lock(MtID, PASS_LOCK);
    free(rb->rowPixelCount);
    free(rb->rowPass);
    rb->rowPixelCount = nullptr;
    rb->rowPass = nullptr;
    vl_unlock(MtID, PASS_LOCK);
}

// Every pixel of the row counts itself in, so a lock here would be taken once per pixel by every
// render thread. The count and the pass change by compare-and-swap instead: of the pixels that
// count in at once exactly one completes the row, and only that one moves the row's pass on. The
// table itself is made, reset and freed under the lock, between frames.
int incRenderLine(int row)
{
    RenderBuffer *rb = renderBuffer;
    if (!rb || !mtutil || !MtID)
        return 1;
    // Rows are region-relative; a row outside the region, or a missing table, reports pass 1.
    const int r = row - rb->regionY0;
    if (!rb->rowPass || r < 0 || r >= rb->regionHeight)
        return 1;
    uint16_t count = __atomic_load_n(&rb->rowPixelCount[r], __ATOMIC_RELAXED);
    uint16_t next;
    do {
        // The count wraps to 0 on the row's last pixel. With regionWidth 640, the 640th call gives
        // next = 0 and that caller advances the pass.
        next = count + 1 >= rb->regionWidth ? 0 : static_cast<uint16_t>(count + 1);
    } while (!__atomic_compare_exchange_n(&rb->rowPixelCount[r], &count, next, true, __ATOMIC_ACQ_REL,
                                          __ATOMIC_RELAXED));
    int8_t pass = __atomic_load_n(&rb->rowPass[r], __ATOMIC_ACQUIRE);
    // The pass stops at 127, the largest int8_t, so the counter never wraps negative.
    if (next == 0)
        while (pass < 127 && !__atomic_compare_exchange_n(&rb->rowPass[r], &pass, static_cast<int8_t>(pass + 1),
                                                          true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        }
    // The pixel completing the row gets the new pass, and any other pixel gets the current one.
    return next == 0 && pass < 127 ? pass + 1 : pass;
}

// A row's pass is one byte, changed only under the lock and read whole: the lock would add no
// more than a moment's order to the read, and every pixel of every pass asks for it.
int getCurrentRenderPass(int row)
{
    RenderBuffer *rb = renderBuffer;
    if (!rb || !mtutil || !MtID)
        return 1;
    const int r = row - rb->regionY0;
    if (rb->rowPass && r >= 0 && r < rb->regionHeight)
        return __atomic_load_n(&rb->rowPass[r], __ATOMIC_ACQUIRE);
    return 1;
}

// ---- light table -------------------------------------------------------------------------------

LightTableEntry *getLightPosPrm(int create)
{
    RenderBuffer *rb = renderBuffer;
    if (!rb || !mtutil || !MtID)
        return nullptr;
    vl_lock(MtID, LIGHT_LOCK);
    HostItemInfo *items = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    // The light list is walked twice, once to count and once to fill. The n < count guard keeps
    // the second walk inside the table.
    if (!rb->lightTable && create == 1 && items) {
        int count = 0;
        for (HostItemID l = items->first(HOST_ITEM_LIGHT, nullptr); l; l = items->next(l))
            ++count;
        if (count > 0) {
            rb->lightTable = static_cast<LightTableEntry *>(
                calloc(static_cast<size_t>(count), sizeof(LightTableEntry)));
            if (rb->lightTable) {
                int n = 0;
                for (HostItemID l = items->first(HOST_ITEM_LIGHT, nullptr); l && n < count;
                     l = items->next(l))
                    rb->lightTable[n++].light = l;
                rb->lightCount = count;
            }
        }
    }
    LightTableEntry *table = rb->lightTable;
    vl_unlock(MtID, LIGHT_LOCK);
    return table;
}

void DeleteLightPosPrm()
{
    RenderBuffer *rb = renderBuffer;
    if (!rb || !mtutil || !MtID)
        return;
    vl_lock(MtID, LIGHT_LOCK);
    free(rb->lightTable);
    rb->lightTable = nullptr;
    rb->lightCount = 0;
    vl_unlock(MtID, LIGHT_LOCK);
}

void CalcLightUVW(double time, int)
{
    RenderBuffer *rb = renderBuffer;
    if (!rb || !mtutil || !MtID)
        return;
    vl_lock(MtID, LIGHT_LOCK);
    HostItemInfo *items = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    HostLightInfo *lights = getService<HostLightInfo>(&LWLIGHTINFO_GLOBAL_TBL);
    for (int i = 0; rb->lightTable && i < rb->lightCount; ++i) {
        LightTableEntry &entry = rb->lightTable[i];
        double vector[4];
        // Distant lights keep their vector as given. Other lights are projected through the
        // record's render matrix, and the third screen component is later compared with the stored
        // depth.
        entry.type = CSgetLightVector(items, lights, entry.light, time, vector);
        if (entry.type == HOST_LIGHT_DISTANT) {
            for (int k = 0; k < 3; ++k)
                entry.position[k] = static_cast<float>(vector[k]);
        } else {
            double screen[3] = {0, 0, 0};
            calcScreenPos(vector, &rb->renderMatrix, screen, 0);
            for (int k = 0; k < 3; ++k)
                entry.position[k] = static_cast<float>(screen[k]);
        }
    }
    vl_unlock(MtID, LIGHT_LOCK);
}

namespace {

const LightTableEntry *findLight(HostItemID light)
{
    const RenderBuffer *rb = renderBuffer;
    for (int i = 0; rb && rb->lightTable && i < rb->lightCount; ++i)
        if (rb->lightTable[i].light == light)
            return &rb->lightTable[i];
    return nullptr;
}

// Maps pixel x to a view coordinate scaled by frame height. With a 640×480 frame and aspect 1, x =
// 640 gives 320/240 ≈ 1.333.
double viewX(const RenderBuffer *rb, double x)
{
    return rb->pixelAspect * (x - rb->frameWidth / 2.0) / (rb->frameHeight / 2.0);
}

// Flipped so the top row is +1: with frame height 480, y = 0 gives 1 and y = 480 gives -1.
double viewY(const RenderBuffer *rb, double y)
{
    return -(y - rb->frameHeight / 2.0) / (rb->frameHeight / 2.0);
}

// The light queries take buffer coordinates, which are sub-pixels when the frame is captured
// at a factor above 1 (the normal and depth they read are stored per sub-pixel), while the
// lights' screen positions are frame pixels: a sub-pixel's frame position is its index / factor.
double framePosition(const RenderBuffer *rb, int bufferCoordinate)
{
    // At factor 3, buffer coordinate 7 is frame position 7/3 ≈ 2.333.
    return rb->factor > 1 ? static_cast<double>(bufferCoordinate) / rb->factor : bufferCoordinate;
}

// Whether buffer position (x, y) lies in the rendered region: with the region's last pixel
// (inclusive) or up to it only (exclusive), in sub-pixels of the region's pixels.
bool inRegion(const RenderBuffer *rb, int x, int y, bool inclusive)
{
    const int f = rb->factor > 1 ? rb->factor : 1;
    const int x0 = rb->regionX0 * f, y0 = rb->regionY0 * f;
    // At factor 2 with regionX1 = 9, the inclusive bound is 19. The exclusive bound is 17, which
    // leaves out the last pixel's sub-pixels.
    const int x1 = inclusive ? rb->regionX1 * f + f - 1 : rb->regionX1 * f - 1;
    const int y1 = inclusive ? rb->regionY1 * f + f - 1 : rb->regionY1 * f - 1;
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

void normalise(double v[3])
{
    const double length = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0)
        for (int k = 0; k < 3; ++k)
            v[k] /= length;
}

} // namespace

int getLightPrmVec(HostItemID light, int x, int y, float vector[3])
{
    const RenderBuffer *rb = renderBuffer;
    const LightTableEntry *entry = findLight(light);
    if (!rb || !entry || !vector)
        return 0;
    double v[3];
    // A distant light's stored vector is used directly. Other lights give the normalised offset
    // from the light's screen position to the spot, in view coordinates, with the stored depth as
    // the third axis.
    if (entry->type == HOST_LIGHT_DISTANT) {
        for (int k = 0; k < 3; ++k)
            v[k] = entry->position[k];
    } else {
        v[0] = viewX(rb, framePosition(rb, x)) - viewX(rb, entry->position[0]);
        v[1] = viewY(rb, framePosition(rb, y)) - viewY(rb, entry->position[1]);
        v[2] = readDepthPrm(x, y) - entry->position[2];
    }
    normalise(v);
    for (int k = 0; k < 3; ++k)
        vector[k] = static_cast<float>(v[k]);
    return 1;
}

double getLightPntAngle(HostItemID light, int x, int y)
{
    const RenderBuffer *rb = renderBuffer;
    if (!rb || !inRegion(rb, x, y, true))
        return 0.0;
    float l[3];
    if (!getLightPrmVec(light, x, y, l))
        return 0.0;
    PrimPack record = emptyPrimPack;
    VectPack pair = {0, 0};
    float n[3] = {0, 0, 0};
    // Without a polygon the normal stays zero, so dot is 0 and the angle comes out near 90.
    if (readPrimPack(x, y, &record) && record.polygon != 0) {
        readVectPack(x, y, &pair);
        unpackNormal(pair, n);
    }
    const double dot = n[0] * l[0] + n[1] * l[1] + n[2] * l[2];
    // A linear map of dot to degrees: dot -1 gives 0, dot 0 about 90, and dot 1 about 180.
    return (-1.0 - dot) * -1.5707963268 * 57.29577951308232;
}

double getLightCameraAngle(HostItemID light, int x, int y)
{
    const RenderBuffer *rb = renderBuffer;
    if (!rb || !inRegion(rb, x, y, false))
        return 0.0;
    float l[3];
    if (!getLightPrmVec(light, x, y, l))
        return 0.0;
    double v[3] = {viewX(rb, framePosition(rb, x)), viewY(rb, framePosition(rb, y)), readDepthPrm(x, y)};
    normalise(v);
    const double dot = v[0] * l[0] + v[1] * l[1] + v[2] * l[2];
    // dot 1, with the light vector along the view ray, gives 0, and dot -1 gives about 180.
    return (dot - 1.0) * -1.5707963268 * 57.29577951308232;
}

// ---- accessors ---------------------------------------------------------------------------------

void RBgetCamereRes(int *width, int *height)
{
    if (!renderBuffer)
        return;
    if (width)
        *width = renderBuffer->frameWidth;
    if (height)
        *height = renderBuffer->frameHeight;
}

void RBgetRenderRes(int *width, int *height)
{
    if (!renderBuffer)
        return;
    if (width)
        *width = renderBuffer->regionWidth;
    if (height)
        *height = renderBuffer->regionHeight;
}

void RBgetRenderResBoost(int *width, int *height)
{
    if (!renderBuffer)
        return;
    if (width)
        *width = renderBuffer->bufWidth;
    if (height)
        *height = renderBuffer->bufHeight;
}

void RBgetRenderReason(int *x0, int *y0, int *x1, int *y1)
{
    if (!renderBuffer)
        return;
    if (x0) *x0 = renderBuffer->regionX0;
    if (y0) *y0 = renderBuffer->regionY0;
    if (x1) *x1 = renderBuffer->regionX1;
    if (y1) *y1 = renderBuffer->regionY1;
}

void RBgetRenderReasonBoost(int *x0, int *y0, int *x1, int *y1)
{
    if (!renderBuffer)
        return;
    if (x0) *x0 = renderBuffer->bufX0;
    if (y0) *y0 = renderBuffer->bufY0;
    if (x1) *x1 = renderBuffer->bufX1;
    if (y1) *y1 = renderBuffer->bufY1;
}

int RBgetSamplingRate()
{
    return renderBuffer ? renderBuffer->factor : 1;
}

void RBgetLWSamplingRate(int *minSamples, int *maxSamples)
{
    if (!renderBuffer)
        return;
    if (minSamples)
        *minSamples = renderBuffer->minSamples;
    if (maxSamples)
        *maxSamples = renderBuffer->maxSamples;
}

int RBgetBufferFlag()
{
    return renderBuffer ? renderBuffer->layerFlags : 0;
}

// Reports 1 only while tiles are allocated, that is between specialBufferAlloc with the tracer on
// and specialBufferFree.
int RBgetBufferEnable()
{
    return renderBuffer && renderBuffer->tiles ? 1 : 0;
}
