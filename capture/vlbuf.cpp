// Per-pixel layer access. Entries are read and written as whole words with relaxed atomic
// operations, so readers that take no lock see either the old or the new entry, never a torn one.
// Only a shader's write of a whole record (several layers) serialises per tile row through the
// lock groups; the capture's writer of a pixel's own sub-pixels needs no lock.
#include "capture/vlbuf.h"

#include <string.h>

#include "capture/buf_info.h"
#include "capture/buffer.h"
#include "module/database.h"

const PrimPack emptyPrimPack = {-1, -1, 0};

namespace {

// Where an entry lives; null tile for a coordinate outside the buffer.
struct Address {
    BufferTile *tile;
    int index;       // entry within each layer of the tile
    int lockIndex;   // tile row modulo 10
};

Address locate(int x, int y)
{
    Address at = {nullptr, 0, 0};
    const RenderBuffer *rb = renderBuffer;
    if (!rb || !rb->tiles || x < rb->bufX0 || x > rb->bufX1 || y < rb->bufY0 || y > rb->bufY1)
        return at;
    const int dx = x - rb->bufX0, dy = y - rb->bufY0;
    const int column = dx / rb->tileWidth, row = dy / rb->tileHeight;
    if (column >= rb->tilesAcross || row >= rb->tilesDown)
        return at;
    at.tile = &rb->tiles[column + row * rb->tilesAcross];
    at.index = (dy - row * rb->tileHeight) * rb->tileWidth + (dx - column * rb->tileWidth);
    at.lockIndex = row % 10;
    return at;
}

uint64_t packSurface(const PrimPack &record)
{
    uint64_t bits = 0;
    memcpy(&bits, &record, sizeof(record));
    return bits;
}

PrimPack unpackSurface(uint64_t bits)
{
    PrimPack record;
    memcpy(&record, &bits, sizeof(record));
    return record;
}

uint64_t packRayInfo(float depth, uint32_t polygon)
{
    uint64_t bits = 0;
    memcpy(&bits, &depth, sizeof(depth));
    memcpy(reinterpret_cast<char *>(&bits) + 4, &polygon, sizeof(polygon));
    return bits;
}

template <typename Word>
Word load(const void *layer, int index)
{
    return __atomic_load_n(static_cast<const Word *>(layer) + index, __ATOMIC_RELAXED);
}

template <typename Word>
void store(void *layer, int index, Word value)
{
    __atomic_store_n(static_cast<Word *>(layer) + index, value, __ATOMIC_RELAXED);
}

uint32_t floatBits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float bitsFloat(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t pairBits(VectPack pair)
{
    uint32_t bits;
    memcpy(&bits, &pair, sizeof(bits));
    return bits;
}

VectPack bitsPair(uint32_t bits)
{
    VectPack pair;
    memcpy(&pair, &bits, sizeof(pair));
    return pair;
}

// Notes that the tile holds a written entry. Looked at first: every write of every thread in the
// tile would otherwise store into this one shared word.
void markWritten(BufferTile *tile)
{
    if (!__atomic_load_n(&tile->written, __ATOMIC_RELAXED))
        __atomic_store_n(&tile->written, 1, __ATOMIC_RELAXED);
}

// Whether an entry can be written: the layer exists, and so do the host's lock groups (without
// them the buffers are not written at all).
bool writable(HostMTGroupID group, const Address &at, const void *layer)
{
    return at.tile && at.tile->base && layer && mtutil && group;
}

// Runs a write of several layers of one entry under (group, tile row mod 10), so that writers of
// the same entry never leave a mix of their records.
template <typename Store>
void lockedWrite(HostMTGroupID group, const Address &at, void *layer, Store put)
{
    if (!writable(group, at, layer))
        return;
    vl_lock(group, at.lockIndex);
    put();
    markWritten(at.tile);
    vl_unlock(group, at.lockIndex);
}

// A write of one word of one layer. The store is atomic by itself, so a lock around it would
// only choose which of two writers of the same entry lands last, which it cannot make certain
// either; readers take no lock and find their order in the end of the render pass.
template <typename Store>
void wordWrite(HostMTGroupID group, const Address &at, void *layer, bool marks, Store put)
{
    if (!writable(group, at, layer))
        return;
    put();
    if (marks)
        markWritten(at.tile);
}

} // namespace

VectPack packNormal(const double normal[3])
{
    VectPack pair;
    pair.x = static_cast<int16_t>(normal[0] * NORMAL_SCALE);
    pair.y = static_cast<int16_t>(normal[1] * NORMAL_SCALE);
    return pair;
}

void unpackNormal(VectPack pair, float normal[3])
{
    unpackNormalInline(pair, normal);
}

void writeRayInfo(int x, int y, float depth, uint32_t polygon)
{
    const Address at = locate(x, y);
    void *layer = at.tile ? at.tile->surface : nullptr;
    wordWrite(MtID_s, at, layer, false,
              [&] { store<uint64_t>(layer, at.index, packRayInfo(depth, polygon)); });
}

void writeRayInfoBlock(int x0, int y0, int size, float depth, uint32_t polygon)
{
    const RenderBuffer *rb = renderBuffer;
    if (!rb || !rb->tiles || rb->tileWidth <= 0)
        return;
    const uint64_t bits = packRayInfo(depth, polygon);
    for (int y = y0; y < y0 + size; ++y) {
        // Entries of a row are next to each other within a tile: it is located again only where
        // the row enters the next tile.
        Address at = {nullptr, 0, 0};
        for (int x = x0; x < x0 + size; ++x, ++at.index) {
            if (!at.tile || x < rb->bufX0 || x > rb->bufX1 || (x - rb->bufX0) % rb->tileWidth == 0)
                at = locate(x, y);
            if (writable(MtID_s, at, at.tile ? at.tile->surface : nullptr))
                store<uint64_t>(at.tile->surface, at.index, bits);
        }
    }
}

void readRayInfo(int x, int y, float *depth, uint32_t *polygon)
{
    float d = -1.0f;
    uint32_t p = 0;
    const Address at = locate(x, y);
    if (at.tile && at.tile->base && at.tile->surface) {
        const uint64_t bits = load<uint64_t>(at.tile->surface, at.index);
        memcpy(&d, &bits, sizeof(d));
        memcpy(&p, reinterpret_cast<const char *>(&bits) + 4, sizeof(p));
    }
    if (depth)
        *depth = d;
    if (polygon)
        *polygon = p;
}

void writePrimPack(int x, int y, const PrimPack *record)
{
    if (!record)
        return;
    const Address at = locate(x, y);
    void *layer = at.tile ? at.tile->surface : nullptr;
    wordWrite(MtID_s, at, layer, true, [&] { store<uint64_t>(layer, at.index, packSurface(*record)); });
}

int readPrimPack(int x, int y, PrimPack *record)
{
    const Address at = locate(x, y);
    if (!at.tile || !(renderBuffer->layerFlags & LAYER_SURFACE))
        return 0;
    PrimPack value = emptyPrimPack;
    if (at.tile->base && at.tile->surface)
        value = unpackSurface(load<uint64_t>(at.tile->surface, at.index));
    if (record)
        *record = value;
    return 1;
}

int readDirectGroupID(int x, int y)
{
    const Address at = locate(x, y);
    if (!at.tile || !at.tile->base || !at.tile->surface)
        return -1;
    const PrimPack record = unpackSurface(load<uint64_t>(at.tile->surface, at.index));
    return record.surface == -1 ? -1 : getLocalGidFromLocalSid(record.surface);
}

void writeVectPack(int x, int y, VectPack pair)
{
    const Address at = locate(x, y);
    void *layer = at.tile ? at.tile->normal : nullptr;
    wordWrite(MtID_g, at, layer, true, [&] { store<uint32_t>(layer, at.index, pairBits(pair)); });
}

void readVectPack(int x, int y, VectPack *pair)
{
    const Address at = locate(x, y);
    if (!at.tile || !pair || !(renderBuffer->layerFlags & LAYER_NORMAL))
        return;
    if (!at.tile->base || !at.tile->normal) {
        pair->x = pair->y = 0;
        return;
    }
    *pair = bitsPair(load<uint32_t>(at.tile->normal, at.index));
}

void writeDepthPrm(int x, int y, float depth)
{
    const Address at = locate(x, y);
    void *layer = at.tile ? at.tile->depth : nullptr;
    wordWrite(MtID_d, at, layer, true, [&] { store<uint32_t>(layer, at.index, floatBits(depth)); });
}

float readDepthPrm(int x, int y)
{
    const Address at = locate(x, y);
    if (!at.tile || !(renderBuffer->layerFlags & LAYER_DEPTH))
        return 0.0f;
    if (!at.tile->base || !at.tile->depth)
        return -1.0f;
    return bitsFloat(load<uint32_t>(at.tile->depth, at.index));
}

void writeCelPrm(int x, int y, uint8_t cel)
{
    const Address at = locate(x, y);
    void *layer = at.tile ? at.tile->cel : nullptr;
    wordWrite(MtID_c, at, layer, true, [&] { store<uint8_t>(layer, at.index, cel); });
}

uint8_t readCelPrm(int x, int y)
{
    const Address at = locate(x, y);
    if (!at.tile || !at.tile->base || !at.tile->cel)
        return 0;
    return load<uint8_t>(at.tile->cel, at.index);
}

namespace {

// Stores a complete record into every layer the tile has.
void storeRecord(const Address &at, const PrimPack &record, VectPack pair, float depth, uint8_t cel)
{
    BufferTile *tile = at.tile;
    store<uint64_t>(tile->surface, at.index, packSurface(record));
    if (tile->normal)
        store<uint32_t>(tile->normal, at.index, pairBits(pair));
    if (tile->depth)
        store<uint32_t>(tile->depth, at.index, floatBits(depth));
    if (tile->cel)
        store<uint8_t>(tile->cel, at.index, cel);
}

} // namespace

void writeBufferPrm(int x, int y, const PrimPack *record, VectPack pair, float depth, uint8_t cel)
{
    if (!record)
        return;
    const Address at = locate(x, y);
    lockedWrite(MtID_s, at, at.tile ? at.tile->surface : nullptr,
                [&] { storeRecord(at, *record, pair, depth, cel); });
}

void writeCapturedBlock(int x0, int y0, int size, const CapturedEntry *entries)
{
    const RenderBuffer *rb = renderBuffer;
    if (!rb || !rb->tiles || rb->tileWidth <= 0 || !entries)
        return;
    for (int j = 0; j < size; ++j) {
        const int y = y0 + j;
        // As in writeRayInfoBlock, a row is located again only where it enters the next tile.
        Address at = {nullptr, 0, 0};
        for (int i = 0; i < size; ++i, ++at.index) {
            const int x = x0 + i;
            if (!at.tile || x < rb->bufX0 || x > rb->bufX1 || (x - rb->bufX0) % rb->tileWidth == 0) {
                at = locate(x, y);
                if (writable(MtID_s, at, at.tile ? at.tile->surface : nullptr))
                    markWritten(at.tile);
            }
            if (!writable(MtID_s, at, at.tile ? at.tile->surface : nullptr))
                continue;
            const CapturedEntry &entry = entries[j * size + i];
            storeRecord(at, entry.record, entry.pair, entry.depth, entry.cel);
        }
    }
}

int readBufferPrm(int x, int y, PrimPack *record, VectPack *pair, float *depth)
{
    const Address at = locate(x, y);
    if (!at.tile || !mtutil || !MtID_s)
        return 0;
    PrimPack r = emptyPrimPack;
    VectPack p = {0, 0};
    float d = -1.0f;
    vl_lock(MtID_s, at.lockIndex);
    if (at.tile->base) {
        if (at.tile->surface)
            r = unpackSurface(load<uint64_t>(at.tile->surface, at.index));
        if (at.tile->normal)
            p = bitsPair(load<uint32_t>(at.tile->normal, at.index));
        if (at.tile->depth)
            d = bitsFloat(load<uint32_t>(at.tile->depth, at.index));
    }
    vl_unlock(MtID_s, at.lockIndex);
    if (record)
        *record = r;
    if (pair)
        *pair = p;
    if (depth)
        *depth = d;
    return 1;
}
