// Block-average resampling of a toon map from buffer resolution down to output resolution: every
// output byte is the integer mean (rounded down) of its s x s source block.
#pragma once
#include <stdint.h>

// src: at least outH * s rows of at least outW * s bytes; dst: outH rows of at least outW bytes.
// dst may be the same row table as src (the result then overwrites the top-left of the map).
// Returns dst, or null when a table is missing or a size or the factor is below 1.
uint8_t **resizeBlock(const uint8_t *const *src, uint8_t **dst, int outW, int outH, int s);
// The same over a map with an ink mask of inkWords words per source row (bit k % 64 of word k / 64:
// columns 64k ... 64k + 63 may differ from 255): where a block's rows all lie in columns without
// marks the mean is 255 and is written without reading them. Factors that do not divide 64, or
// no mask, resample everything.
uint8_t **resizeBlockInk(const uint8_t *const *src, uint8_t **dst, int outW, int outH, int s,
                         const uint64_t *srcInk, int inkWords);
