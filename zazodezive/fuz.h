// H/A edge smoothing of a toon map (bytes, 255 = no ink) at buffer resolution: finds runs along
// which the map changes sharply between neighbouring rows (or columns), places the run's step
// from a local slope measure and blends a linear ramp across the step. Over maps with ink masks
// it copies and looks only where there is ink.
#pragma once
#include <stdint.h>

// 1 when |a - b| > threshold.
int cmpdata_a(int a, int b, int threshold);
// |a - b|.
int kata_s_a(int a, int b);
// Slope measure at (x, y): the differences across the "\" diagonal minus those across the "/"
// diagonal of the 3 x 3 neighbourhood; 0 when x < 1, y < 1, x >= xmax or y >= ymax (callers pass
// width - 1 and height - 1).
int katamuki_a(const uint8_t *const *map, int x, int y, int xmax, int ymax);
// Blend of a toward b by weight c (0..256), then of a toward that by strength g (0..256).
int mix(int a, int g, int c, int b);

// The ramp blends of the four scans, for a run from g to end with its step at f, on row `line`
// (scans 1, 2) or column `line` (scans 3, 4; g, f and end are then row numbers). They read src
// (and dst for the step pixel's neighbours) and write dst.
void smooth1_a(const uint8_t *const *src, uint8_t **dst, int g, int f, int end, int line,
               float strength);
void smooth2_a(const uint8_t *const *src, uint8_t **dst, int g, int f, int end, int line,
               float strength);
void smooth3_a(const uint8_t *const *src, uint8_t **dst, int g, int f, int end, int line,
               float strength);
void smooth4_a(const uint8_t *const *src, uint8_t **dst, int g, int f, int end, int line,
               float strength);

// Copies src into dst (both height rows of width bytes, distinct) and runs the four scans,
// each reading src and writing dst. strength is clamped to 0..1. Returns 1, or 0 on a missing
// table or a size below 1.
int HAantiProcess(const uint8_t *const *src, uint8_t **dst, int width, int height,
                  float strength);
// HAantiProcess over maps that are mostly 255 (no ink), with ink masks of inkWords words per row
// (bit k % 64 of word k / 64: columns 64k ... 64k + 63 may differ from 255; a clear bit promises
// they do not). The destination is copied only where its mask or the source's has marks, and
// the loud places are looked for only where the source has; dstInk is then set to cover what
// the destination may hold other than 255. Without srcInk (or with too few words) the whole
// source is copied and dstInk, when given, marked all over.
int HAantiProcessInk(const uint8_t *const *src, uint8_t **dst, int width, int height, float strength,
                     const uint64_t *srcInk, uint64_t *dstInk, int inkWords);
