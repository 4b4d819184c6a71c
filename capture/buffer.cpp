// The render buffer record: creation in render-time memory with the region, sub-pixel and
// tile geometry of the render, and the layer lock groups.
#include "capture/buffer.h"

#include <string.h>

#include <initializer_list>

#include "module/database.h"
#include "module/global.h"

const int bufferLegth[4] = {8, 4, 4, 1};

RenderBuffer *renderBuffer = nullptr;

namespace {

int ceilDiv(int a, int b)
{
    return b > 0 ? (a + b - 1) / b : a;
}

// Tiles are at least 64 sub-pixels on a side unless the buffer itself is smaller.
void tileGeometry(int size, int division, int *count, int *tileSize)
{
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

void fillRecord(RenderBuffer *record, const HostSceneInfo *scene, const SceneDataBase *db)
{
    record->threadCount = scene->numThreads;
    record->minSamples = scene->minSamplesPerPixel;
    record->maxSamples = scene->maxSamplesPerPixel;
    record->regionX0 = scene->limitedRegion[0];
    record->regionY0 = scene->limitedRegion[1];
    record->regionX1 = scene->limitedRegion[2];
    record->regionY1 = scene->limitedRegion[3];
    record->regionWidth = record->regionX1 - record->regionX0 + 1;
    record->regionHeight = record->regionY1 - record->regionY0 + 1;
    record->frameWidth = scene->frameWidth;
    record->frameHeight = scene->frameHeight;
    record->pixelAspect = scene->pixelAspect;

    const int captureFactor = db ? db->captureFactor : 0;
    if (captureFactor == 0) {
        record->factor = 1;
        shaderMode = 1;
    } else {
        record->factor = captureFactor;
        shaderMode = 0;
    }
    const int f = record->factor;
    record->bufWidth = record->regionWidth * f;
    record->bufHeight = record->regionHeight * f;
    record->bufX0 = f * record->regionX0;
    record->bufY0 = f * record->regionY0;
    record->bufX1 = f * (record->regionX1 + 1) - 1;
    record->bufY1 = f * (record->regionY1 + 1) - 1;

    const int division = db ? db->tileDivision : 1;
    tileGeometry(record->bufWidth, division, &record->tilesAcross, &record->tileWidth);
    tileGeometry(record->bufHeight, division, &record->tilesDown, &record->tileHeight);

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
}

} // namespace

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
        } else if (HostMemChunk block =
                       memory->create(RENDER_BUFFER_BLOCK_NAME, sizeof(RenderBuffer))) {
            renderBuffer = static_cast<RenderBuffer *>(block);
            fillRecord(renderBuffer, scene, DBA_GetSceneDataBase(0));
        }
    }
    vl_unlock(MtID, 0);
}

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

void destroyLayerLockGroups()
{
    for (HostMTGroupID *group : {&MtID_s, &MtID_g, &MtID_d, &MtID_c}) {
        if (mtutil && *group)
            mtutil->destroy(*group);
        *group = nullptr;
    }
}
