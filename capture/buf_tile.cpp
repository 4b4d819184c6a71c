// One tile's block of layers, the three-line cache through which the image filter walks the
// buffers (filled a tile's stretch of a row at a time, straight from the layers: the filter runs
// after the render's writers are done), and the pass that marks borders between polygons of one
// object that share no vertex.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include "module/simd.h"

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
        ok = ok && (cache->record[line] = static_cast<uint64_t *>(calloc(width, 8)));
        ok = ok && (cache->pair[line] = static_cast<uint32_t *>(calloc(width, 4)));
        ok = ok && (cache->runs[line] = static_cast<uint8_t *>(calloc(width / 8 + 1, 1)));
        ok = ok && (cache->runRecord[line] = static_cast<uint64_t *>(calloc(width / 8 + 1, 8)));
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
        free(cache->record[line]);
        free(cache->pair[line]);
        free(cache->runs[line]);
        free(cache->runRecord[line]);
    }
    free(cache);
}

namespace {

// One stretch of a buffer row that lies in one tile: where its entries start in each layer of
// the tile (null for a layer the tile does not hold) and which cache columns it fills. Columns
// that no tile covers give a stretch without a tile.
struct RowStretch {
    const BufferTile *tile;   // null: no tile covers these columns
    size_t index;             // entry of the stretch's first column within each layer
    int begin, end;           // cache columns [begin, end)
};

// Calls take(stretch) for the stretches of a buffer row over cache columns [begin, end), left
// to right.
template <typename Take>
void forEachStretch(const RenderBuffer *rb, int row, int begin, int end, Take take)
{
    const int dy = row - rb->bufY0;
    const int tileRow = rb->tileHeight > 0 ? dy / rb->tileHeight : 0;
    if (!rb->tiles || rb->tileWidth <= 0 || rb->tileHeight <= 0 || tileRow >= rb->tilesDown) {
        take(RowStretch{nullptr, 0, begin, end});
        return;
    }
    const size_t rowIndex = static_cast<size_t>(dy - tileRow * rb->tileHeight) * rb->tileWidth;
    for (int column = begin / rb->tileWidth, at = begin; at < end; ++column) {
        if (column >= rb->tilesAcross) {
            take(RowStretch{nullptr, 0, at, end});
            return;
        }
        const int tileEnd = (column + 1) * rb->tileWidth < end ? (column + 1) * rb->tileWidth : end;
        take(RowStretch{&rb->tiles[column + tileRow * rb->tilesAcross],
                        rowIndex + static_cast<size_t>(at - column * rb->tileWidth), at, tileEnd});
        at = tileEnd;
    }
}

// The raw records of a stretch as the per-entry reads give them (record[k] is that of column
// s.begin + k).
void fillRecords(const RenderBuffer *rb, const RowStretch &s, uint64_t *record)
{
    const int n = s.end - s.begin;
    const BufferTile *tile = s.tile;
    if (tile && (rb->layerFlags & LAYER_SURFACE) && tile->base && tile->surface) {
        memcpy(record, static_cast<const uint64_t *>(tile->surface) + s.index, static_cast<size_t>(n) * 8);
        return;
    }
    const uint64_t empty = packBufferRecord(emptyPrimPack);
    for (int k = 0; k < n; ++k)
        record[k] = empty;
}

// Whether the eight records from r on are one record.
inline uint8_t oneRecord(const uint64_t *r)
{
#if VELTOR_SSE2
    const __m128i v = _mm_set1_epi64x(static_cast<long long>(r[0]));
    __m128i diff = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r)), v);
    for (int k = 2; k < 8; k += 2)
        diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(r + k)), v));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF ? 1 : 0;
#else
    uint64_t diff = 0;
    for (int k = 1; k < 8; ++k)
        diff |= r[k] ^ r[0];
    return diff == 0 ? 1 : 0;
#endif
}

// The records of a stretch into the record line (line[column]), with the runs of eight that lie
// wholly in the stretch: each run is checked as it is copied, while the next ones are still on
// their way from memory. The same columns of the next buffer row, which follow in the tile, are
// asked for on the way (into the second-level cache): a reader walking down the rows fills that
// line next, after its work on this one, and finds them there.
void fillRecordLine(const RenderBuffer *rb, const RowStretch &s, uint64_t *line, uint8_t *runs,
                    uint64_t *runRecord)
{
    const BufferTile *tile = s.tile;
    if (!(tile && (rb->layerFlags & LAYER_SURFACE) && tile->base && tile->surface)) {
        fillRecords(rb, s, line + s.begin);
        for (int run = (s.begin + 7) / 8; run * 8 + 8 <= s.end; ++run) {
            runs[run] = 1;
            runRecord[run] = line[run * 8];
        }
        return;
    }
    // from[k] is the entry of column s.begin + k.
    const uint64_t *from = static_cast<const uint64_t *>(tile->surface) + s.index;
    const bool nextInTile = s.index / static_cast<size_t>(rb->tileWidth) + 1 < static_cast<size_t>(rb->tileHeight);
    const uint64_t *next = nextInTile ? from + rb->tileWidth : nullptr;
    int column = s.begin;
    const int head = std::min(s.end, (s.begin + 7) & ~7);
    memcpy(line + column, from, static_cast<size_t>(head - column) * 8);
    for (column = head; column + 8 <= s.end; column += 8) {
        const uint64_t *in = from + (column - s.begin);
        if (next)
            __builtin_prefetch(next + (column - s.begin), 0, 1);
#if VELTOR_SSE2
        const __m128i first = _mm_set1_epi64x(static_cast<long long>(in[0]));
        __m128i diff = _mm_setzero_si128();
        for (int k = 0; k < 8; k += 2) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + k));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(line + column + k), v);
            diff = _mm_or_si128(diff, _mm_xor_si128(v, first));
        }
        runs[column >> 3] = _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF ? 1 : 0;
#else
        memcpy(line + column, in, 64);
        runs[column >> 3] = oneRecord(line + column);
#endif
        runRecord[column >> 3] = in[0];
    }
    memcpy(line + column, from + (column - s.begin), static_cast<size_t>(s.end - column) * 8);
}

// The raw normal pairs of a stretch; 0 where the normal layer gives nothing.
void fillPairs(const RenderBuffer *rb, const RowStretch &s, uint32_t *pair)
{
    const int n = s.end - s.begin;
    const BufferTile *tile = s.tile;
    if (tile && (rb->layerFlags & LAYER_NORMAL) && tile->base && tile->normal)
        memcpy(pair, static_cast<const uint32_t *>(tile->normal) + s.index, static_cast<size_t>(n) * 4);
    else
        memset(pair, 0, static_cast<size_t>(n) * 4);
}

// The depth of a stretch: the layer's value, -1 from a tile without a block or without the
// layer, and 0 where no tile covers a layer that exists (as the per-entry read gives it).
void fillDepth(const RenderBuffer *rb, const RowStretch &s, float *depth)
{
    const BufferTile *tile = s.tile;
    if (tile && (rb->layerFlags & LAYER_DEPTH) && tile->base && tile->depth) {
        memcpy(depth + s.begin, static_cast<const float *>(tile->depth) + s.index,
               static_cast<size_t>(s.end - s.begin) * 4);
        return;
    }
    const float value = !tile && (rb->layerFlags & LAYER_DEPTH) ? 0.0f : -1.0f;
    for (int i = s.begin; i < s.end; ++i)
        depth[i] = value;
}

// The other eight kinds of a stretch, from its raw records and pairs (record[k] and pair[k] are
// those of column s.begin + k). Neighbouring entries of one polygon mostly repeat their surface
// and normal pair, so the last lookups are reused.
void fillKinds(const RenderBuffer *rb, const RowStretch &s, BufferTemp *cache, int line,
               const uint64_t *record, const uint32_t *pair)
{
    const BufferTile *tile = s.tile;
    const uint8_t *cel =
        tile && tile->base && tile->cel ? static_cast<const uint8_t *>(tile->cel) + s.index : nullptr;
    const bool normals = (rb->layerFlags & LAYER_NORMAL) != 0;
    int lastSurface = -2;
    uint8_t lastGroup = 255;
    uint32_t lastPair = 0;
    float lastNormal[3] = {0, 0, 0};
    bool haveNormal = false;
    for (int i = s.begin, k = 0; i < s.end; ++i, ++k) {
        const PrimPack r = unpackBufferRecord(record[k]);
        uint8_t group = 255;
        float normal[3] = {0, 0, 0};
        if (r.polygon != 0) {
            if (r.surface != lastSurface) {
                const int g = getLocalGidFromLocalSid(r.surface);
                lastGroup = g < 0 ? 255 : static_cast<uint8_t>(g);
                lastSurface = r.surface;
            }
            group = lastGroup;
            if (normals) {
                if (!haveNormal || pair[k] != lastPair) {
                    VectPack p;
                    memcpy(&p, &pair[k], sizeof(p));
                    unpackNormal(p, lastNormal);
                    lastPair = pair[k];
                    haveNormal = true;
                }
                normal[0] = lastNormal[0];
                normal[1] = lastNormal[1];
                normal[2] = lastNormal[2];
            }
        }
        cache->surface[line][i] = r.surface;
        cache->object[line][i] = r.object;
        cache->polygon[line][i] = r.polygon;
        cache->group[line][i] = group;
        cache->normalX[line][i] = normal[0];
        cache->normalY[line][i] = normal[1];
        cache->normalZ[line][i] = normal[2];
        cache->cel[line][i] = cel ? cel[k] : 0;
    }
}

} // namespace

void getBufferTempParts(int row, BufferTemp *cache, int line, int parts, int begin, int end)
{
    const RenderBuffer *rb = renderBuffer;
    if (!rb || !cache || line < 0 || line > 2 || row < rb->bufY0 || row > rb->bufY1)
        return;
    const int width = cache->width < rb->bufWidth ? cache->width : rb->bufWidth;
    if (begin < 0)
        begin = 0;
    if (end > width)
        end = width;
    const bool kinds = (parts & BUFFER_TEMP_KINDS) != 0;
    const bool records = (parts & BUFFER_TEMP_RECORDS) != 0 && cache->record[line];
    const bool pairs = (parts & BUFFER_TEMP_PAIRS) != 0 && cache->pair[line];
    const bool depth = kinds || (parts & BUFFER_TEMP_DEPTH);
    const bool runs = records && cache->runs[line] && cache->runRecord[line];
    if (begin >= end || !(kinds || records || pairs || depth))
        return;
    // A last run that the line does not fill holds no eight records.
    if (runs && end == width && width % 8)
        cache->runs[line][width / 8] = 0;
    forEachStretch(rb, row, begin, end, [&](const RowStretch &s) {
        if (depth)
            fillDepth(rb, s, cache->depth[line]);
        if (records && runs) {
            fillRecordLine(rb, s, cache->record[line], cache->runs[line], cache->runRecord[line]);
            // A run that began in the stretch before ends in this one.
            const int run = s.begin / 8;
            if (s.begin % 8 && run * 8 >= begin && run * 8 + 8 <= s.end) {
                cache->runs[line][run] = oneRecord(cache->record[line] + run * 8);
                cache->runRecord[line][run] = cache->record[line][run * 8];
            }
        } else if (records) {
            fillRecords(rb, s, cache->record[line] + s.begin);
        }
        if (pairs)
            fillPairs(rb, s, cache->pair[line] + s.begin);
        if (!kinds)
            return;
        if (records && pairs) {
            fillKinds(rb, s, cache, line, cache->record[line] + s.begin, cache->pair[line] + s.begin);
            return;
        }
        // The nine kinds are decoded from raw records and pairs read a piece at a time.
        uint64_t record[256];
        uint32_t pair[256];
        for (int at = s.begin; at < s.end; at += 256) {
            RowStretch piece = s;
            piece.begin = at;
            piece.end = at + 256 < s.end ? at + 256 : s.end;
            piece.index = s.index + static_cast<size_t>(at - s.begin);
            fillRecords(rb, piece, record);
            fillPairs(rb, piece, pair);
            fillKinds(rb, piece, cache, line, record, pair);
        }
    });
}

void getBufferTempLine(int row, BufferTemp *cache, int line)
{
    getBufferTempParts(row, cache, line, BUFFER_TEMP_KINDS, 0, cache ? cache->width : 0);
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
    roll(cache->record);
    roll(cache->pair);
    roll(cache->runs);
    roll(cache->runRecord);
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
