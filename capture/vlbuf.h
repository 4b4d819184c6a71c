// Per-pixel records of the special buffers: the entry formats of the four layers and their read
// and write operations. Coordinates are sub-pixel coordinates of the whole frame.
#pragma once
#include <stdint.h>

// Surface record: which surface and object (map indexes) and which polygon was hit.
struct PrimPack {
    int16_t surface;     // surface map index, -1 = none
    int16_t object;      // object map index, -1 = none; bit 0x4000 marks an unshared edge
    uint32_t polygon;    // host polygon, 0 = none
};

// Camera-space unit normal, x and y times 32760 (z faces the camera and is rebuilt).
struct VectPack {
    int16_t x, y;
};

#define NORMAL_SCALE 32760.0
#define UNSHARED_EDGE_BIT 0x4000

extern const PrimPack emptyPrimPack;

// Packs a camera-space normal; unpacks to x, y and z = -sqrt(1 - x^2 - y^2).
VectPack packNormal(const double normal[3]);
void unpackNormal(VectPack pair, float normal[3]);

void writeRayInfo(int x, int y, float depth, uint32_t polygon);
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
int readBufferPrm(int x, int y, PrimPack *record, VectPack *pair, float *depth);
