// One tile's block of layers, the three-line cache through which the image filter walks the
// buffers, and the pass that marks borders between polygons of one object that share no vertex.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "capture/buf_info.h"
#include "capture/buffer.h"
#include "capture/vlbuf.h"
#include "module/global.h"

namespace {

int bytesPerPixel(int layerFlags)
{
    int bytes = 0;
    for (int layer = 0; layer < 4; ++layer)
        if (layerFlags & (1 << layer))
            bytes += bufferLegth[layer];
    return bytes;
}

} // namespace

int getBufferTile(BufferTile *tile, int width, int height, int layerFlags)
{
    if (!tile || width <= 0 || height <= 0)
        return 0;
    const size_t entries = static_cast<size_t>(width) * static_cast<size_t>(height);
    tile->bytesPerPixel = bytesPerPixel(layerFlags);
    tile->written = 0;
    // 8-byte entries first keep every layer aligned for whole-word access.
    tile->base = static_cast<uint8_t *>(calloc(entries, static_cast<size_t>(tile->bytesPerPixel)));
    tile->surface = tile->normal = tile->depth = tile->cel = nullptr;
    if (!tile->base)
        return 0;
    uint8_t *next = tile->base;
    void **layers[4] = {&tile->surface, &tile->normal, &tile->depth, &tile->cel};
    for (int layer = 0; layer < 4; ++layer) {
        if (!(layerFlags & (1 << layer)))
            continue;
        *layers[layer] = next;
        next += entries * static_cast<size_t>(bufferLegth[layer]);
    }
    return 1;
}

void clearBufferTile(BufferTile *tile, int, int count, int rayInfoMode)
{
    if (!tile || !tile->base)
        return;
    tile->written = 0;
    if (tile->surface) {
        uint8_t empty[8];
        if (rayInfoMode) {
            const float depth = -1.0f;
            const uint32_t polygon = 0;
            memcpy(empty, &depth, 4);
            memcpy(empty + 4, &polygon, 4);
        } else {
            memcpy(empty, &emptyPrimPack, sizeof(empty));
        }
        uint8_t *entry = static_cast<uint8_t *>(tile->surface);
        for (int i = 0; i < count; ++i)
            memcpy(entry + 8 * i, empty, 8);
    }
    if (tile->normal)
        memset(tile->normal, 0, static_cast<size_t>(count) * 4);
    if (tile->depth) {
        float *depth = static_cast<float *>(tile->depth);
        for (int i = 0; i < count; ++i)
            depth[i] = -1.0f;
    }
    if (tile->cel)
        memset(tile->cel, 0, static_cast<size_t>(count));
}

void delBufferTile(BufferTile *tile)
{
    if (!tile)
        return;
    free(tile->base);
    tile->base = nullptr;
    tile->surface = tile->normal = tile->depth = tile->cel = nullptr;
}

// ---- line cache --------------------------------------------------------------------------------

BufferTemp *createBufferTemp()
{
    if (!renderBuffer || renderBuffer->bufWidth <= 0)
        return nullptr;
    BufferTemp *cache = static_cast<BufferTemp *>(calloc(1, sizeof(BufferTemp)));
    if (!cache)
        return nullptr;
    const size_t width = static_cast<size_t>(renderBuffer->bufWidth);
    cache->width = renderBuffer->bufWidth;
    bool ok = true;
    for (int line = 0; line < 3; ++line) {
        ok = ok && (cache->surface[line] = static_cast<int16_t *>(calloc(width, 2)));
        ok = ok && (cache->object[line] = static_cast<int16_t *>(calloc(width, 2)));
        ok = ok && (cache->polygon[line] = static_cast<uint32_t *>(calloc(width, 4)));
        ok = ok && (cache->group[line] = static_cast<uint8_t *>(calloc(width, 1)));
        ok = ok && (cache->normalX[line] = static_cast<float *>(calloc(width, 4)));
        ok = ok && (cache->normalY[line] = static_cast<float *>(calloc(width, 4)));
        ok = ok && (cache->normalZ[line] = static_cast<float *>(calloc(width, 4)));
        ok = ok && (cache->depth[line] = static_cast<float *>(calloc(width, 4)));
        ok = ok && (cache->cel[line] = static_cast<uint8_t *>(calloc(width, 1)));
    }
    if (!ok) {
        destroyBufferTemp(cache);
        return nullptr;
    }
    return cache;
}

void destroyBufferTemp(BufferTemp *cache)
{
    if (!cache)
        return;
    for (int line = 0; line < 3; ++line) {
        free(cache->surface[line]);
        free(cache->object[line]);
        free(cache->polygon[line]);
        free(cache->group[line]);
        free(cache->normalX[line]);
        free(cache->normalY[line]);
        free(cache->normalZ[line]);
        free(cache->depth[line]);
        free(cache->cel[line]);
    }
    free(cache);
}

void getBufferTempLine(int row, BufferTemp *cache, int line)
{
    const RenderBuffer *rb = renderBuffer;
    if (!rb || !cache || line < 0 || line > 2 || row < rb->bufY0 || row > rb->bufY1)
        return;
    const int width = cache->width < rb->bufWidth ? cache->width : rb->bufWidth;
    for (int i = 0; i < width; ++i) {
        const int x = rb->bufX0 + i;
        PrimPack record = emptyPrimPack;
        float normal[3] = {0, 0, 0};
        float depth = -1.0f;
        uint8_t cel = 0;
        uint8_t group = 255;
        if (rb->tiles && readPrimPack(x, row, &record) && record.polygon != 0) {
            const int g = getLocalGidFromLocalSid(record.surface);
            group = g < 0 ? 255 : static_cast<uint8_t>(g);
            if (rb->layerFlags & LAYER_NORMAL) {
                VectPack pair = {0, 0};
                readVectPack(x, row, &pair);
                unpackNormal(pair, normal);
            }
        }
        if (rb->layerFlags & LAYER_DEPTH)
            depth = readDepthPrm(x, row);
        cel = readCelPrm(x, row);
        cache->surface[line][i] = record.surface;
        cache->object[line][i] = record.object;
        cache->polygon[line][i] = record.polygon;
        cache->group[line][i] = group;
        cache->normalX[line][i] = normal[0];
        cache->normalY[line][i] = normal[1];
        cache->normalZ[line][i] = normal[2];
        cache->depth[line][i] = depth;
        cache->cel[line][i] = cel;
    }
}

namespace {

template <typename Value>
void roll(Value *lines[3])
{
    Value *first = lines[0];
    lines[0] = lines[1];
    lines[1] = lines[2];
    lines[2] = first;
}

} // namespace

void rollUpBufferTempLine(BufferTemp *cache)
{
    if (!cache)
        return;
    roll(cache->surface);
    roll(cache->object);
    roll(cache->polygon);
    roll(cache->group);
    roll(cache->normalX);
    roll(cache->normalY);
    roll(cache->normalZ);
    roll(cache->depth);
    roll(cache->cel);
}

// ---- unshared edges ----------------------------------------------------------------------------

namespace {

bool shareVertex(HostMeshInfo *mesh, uint32_t a, uint32_t b)
{
    const int sizeA = mesh->polSize(mesh, a), sizeB = mesh->polSize(mesh, b);
    for (int i = 0; i < sizeA; ++i) {
        const HostPointID p = mesh->polVertex(mesh, a, i);
        for (int j = 0; j < sizeB; ++j)
            if (mesh->polVertex(mesh, b, j) == p)
                return true;
    }
    return false;
}

void markObject(HostMeshInfo *mesh, int object)
{
    const RenderBuffer *rb = renderBuffer;
    const int offsets[2][2] = {{0, 1}, {1, 0}};
    for (int y = rb->bufY0; y <= rb->bufY1; ++y) {
        for (int x = rb->bufX0; x <= rb->bufX1; ++x) {
            PrimPack centre;
            if (!readPrimPack(x, y, &centre) || centre.object != object)
                continue;
            for (const auto &offset : offsets) {
                const int nx = x + offset[0], ny = y + offset[1];
                PrimPack neighbour;
                if (!readPrimPack(nx, ny, &neighbour) || neighbour.object != object ||
                    neighbour.polygon == centre.polygon)
                    continue;
                if (shareVertex(mesh, centre.polygon, neighbour.polygon))
                    continue;
                // The nearer of the two sub-pixels carries the mark.
                const bool centreNearer = readDepthPrm(nx, ny) > readDepthPrm(x, y);
                const int mx = centreNearer ? x : nx, my = centreNearer ? y : ny;
                PrimPack marked = centreNearer ? centre : neighbour;
                marked.object = static_cast<int16_t>(marked.object | UNSHARED_EDGE_BIT);
                writePrimPack(mx, my, &marked);
                if (centreNearer)
                    centre = marked;
            }
        }
    }
}

} // namespace

void specialBufferAdditState()
{
    const RenderBuffer *rb = renderBuffer;
    HostObjectInfo *objects = getService<HostObjectInfo>(&LWOBJECTINFO_GLOBAL_TBL);
    if (!rb || !rb->tiles || !objects || !objects->meshInfo)
        return;
    for (int o = 0; o < rb->objectCount; ++o) {
        HostItemID object = GetObjectID(o);
        if (!object)
            continue;
        HostMeshInfo *mesh = objects->meshInfo(object, 0);
        if (!mesh)
            continue;
        markObject(mesh, o);
        mesh->destroy(mesh);
    }
}
