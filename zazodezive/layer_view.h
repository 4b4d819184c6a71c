// The outline layers of a frame as drawn, before compositing, published read-only for a host
// that asked for them (hostapi/outline_layers_view.h): each enabled outline layer's ink at output
// resolution, band by band, in render-time memory.
#pragma once
#include <stdint.h>

#include "hostapi/outline_layers_view.h"

struct TTInstance;
struct TTbuffer;

// One filter call's share of the published view; view is null when the host did not ask for the
// layers (or there is no memory for them), and then every call below does nothing.
struct LayerViewShare {
    VeltorOutlineLayersView *view;
    int first;  // this call's first entry in view->layers
    int count;  // its entries
};

// Reserves an entry with an ink image for every enabled outline layer of inst when the host's
// render-time memory holds the request block. A frame other than the view's starts the list
// afresh; another filter of the same frame adds its layers after those already there. Returns
// the share (view null when nothing is published).
LayerViewShare layerViewBegin(const TTInstance *inst, const TTbuffer *buf, int frame);

// Copies count band rows of a layer's toon map (outW bytes each, 255 = no ink), the band's
// first row being output row outY0, into the entry of the layer at list position as ink.
void layerViewBand(const LayerViewShare *share, int position, const uint8_t *const *rows, int outY0, int count);

// Marks the share's entries complete when every band went in (ok), else leaves them marked
// incomplete.
void layerViewEnd(const LayerViewShare *share, int ok);
