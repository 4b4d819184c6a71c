// The halftone page of the ZazoDezive editor (a halftone layer's colours, screen and input
// buffer) and the tone tile its preview shows.
#pragma once
#include <stdint.h>

#include "zazodezive/layer.h"

// One tile of a dot or line screen: cells of (thickness + spacing) pixels, 255 = no ink.
struct TonePrev {
    int width, height;
    uint8_t *pixels;   // width x height, row by row; null when not made
};

// Makes the tile of tone's screen ("dot", "Horizontal" or "Vertical"; thickness and spacings
// truncated to whole pixels). 1 on success; 0 for another type or without memory (the tile is
// then empty). A tile made before is freed first.
int MakeTonePrev(TonePrev *tile, const ToneLayerData *tone);
void DeleteTonePrev(TonePrev *tile);

// The 80 x 80 preview into rgb (three bytes per pixel, row by row): the tile under the
// opacity, the texture's luminance under the opacity, or a plain grey box when there is
// neither.
void HLF_TonePreview(const ToneLayerData *tone, uint8_t rgb[80 * 80 * 3]);
