// Block-average resampling of a toon map from buffer resolution down to output resolution: every
// output byte is the integer mean (rounded down) of its s x s source block.
#pragma once
#include <stdint.h>

// src: at least outH * s rows of at least outW * s bytes; dst: outH rows of at least outW bytes.
// dst may be the same row table as src (the result then overwrites the top-left of the map).
// Returns dst, or null when a table is missing or a size or the factor is below 1.
uint8_t **resizeBlock(const uint8_t *const *src, uint8_t **dst, int outW, int outH, int s);
