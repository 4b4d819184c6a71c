// Lanczos (window 3) resampling of a toon map: a horizontal pass into scratch rows, then a
// vertical pass back into the source rows. Weights are 16.16 fixed point; each output byte is
// (sum of weight x source byte + 0x8000) >> 16, clamped to 0..255.
#pragma once
#include <stdint.h>

// The filter: 1 at 0, 0 from |x| >= 3, else sin(pi x) sin(pi x / 3) / (pi^2 x^2 / 3).
double lanczosWeight(double x);

// Weights for one pass along one axis: for each destination index, `taps` source indices
// (clamped to 0..srcLen - 1) and their weights (16.16, each rounded down after dividing by the
// sum of the destination's weights).
struct LanczosTable {
    int srcLen;
    int dstLen;
    int taps;
    int *index;      // dstLen * taps
    int32_t *weight; // dstLen * taps
};

// Fills the table for srcLen -> dstLen; 1 on success, 0 on a bad size or no memory (the table is
// then empty). Free it with lanczosTableFree.
int lanczosTableMake(LanczosTable *table, int srcLen, int dstLen);
void lanczosTableFree(LanczosTable *table);

// Resamples srcW x srcH to outW x outH. src must have max(srcH, outH) rows of max(srcW, outW)
// bytes; scratch srcH rows of outW bytes. Returns src, now holding the outW x outH result, or null
// (src untouched) on a bad argument or no memory for the weight tables.
uint8_t **resizeLanczos(uint8_t **src, uint8_t **scratch, int srcW, int srcH, int outW, int outH);
