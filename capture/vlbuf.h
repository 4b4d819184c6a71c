// Per-pixel records of the special buffers: the entry formats of the four layers and their read
// and write operations. Coordinates are sub-pixel coordinates of the whole frame.
#pragma once
#include <stdint.h>

#include "module/render_buffer.h"

#define NORMAL_SCALE 32760.0
#define UNSHARED_EDGE_BIT 0x4000

extern const PrimPack emptyPrimPack;

// Packs a camera-space normal; unpacks to x, y and z = -sqrt(1 - x^2 - y^2).
VectPack packNormal(const double normal[3]);
void unpackNormal(VectPack pair, float normal[3]);

// unpackNormal in line, for scans that decode many pairs. A component is the packed value divided
// by NORMAL_SCALE, rounded to a float; multiplying by the reciprocal instead rounds to the same
// float for every 16-bit value, and costs far less than the division.
inline void unpackNormalInline(VectPack pair, float normal[3])
{
    const double inverse = 1.0 / NORMAL_SCALE;
    const float x = static_cast<float>(pair.x * inverse);
    const float y = static_cast<float>(pair.y * inverse);
    const float rest = 1.0f - x * x - y * y;
    normal[0] = x;
    normal[1] = y;
    normal[2] = rest > 0.0f ? -__builtin_sqrtf(rest) : 0.0f;
}

void writeRayInfo(int x, int y, float depth, uint32_t polygon);
// writeRayInfo for each of the size x size sub-pixels from (x0, y0).
void writeRayInfoBlock(int x0, int y0, int size, float depth, uint32_t polygon);
void readRayInfo(int x, int y, float *depth, uint32_t *polygon);
void writePrimPack(int x, int y, const PrimPack *record);
int readPrimPack(int x, int y, PrimPack *record);
int readDirectGroupID(int x, int y);
void writeVectPack(int x, int y, VectPack pair);
void readVectPack(int x, int y, VectPack *pair);
void writeDepthPrm(int x, int y, float depth);
float readDepthPrm(int x, int y);
void writeCelPrm(int x, int y, uint8_t cel);
uint8_t readCelPrm(int x, int y);
void writeBufferPrm(int x, int y, const PrimPack *record, VectPack pair, float depth, uint8_t cel);
// A complete record of one sub-pixel, as writeBufferPrm takes it.
struct CapturedEntry {
    PrimPack record;
    VectPack pair;
    float depth;
    uint8_t cel;
};

// writeBufferPrm for the size x size sub-pixels from (x0, y0) of the pixel the calling thread is
// capturing (entries row by row), without the lock: the host filters each pixel once per pass on
// one thread, and a pixel's sub-pixels belong to it alone, so no other thread writes them
// meanwhile; the render's end orders the writes before any reader.
void writeCapturedBlock(int x0, int y0, int size, const CapturedEntry *entries);
int readBufferPrm(int x, int y, PrimPack *record, VectPack *pair, float *depth);
