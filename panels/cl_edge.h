// The edge page of the ZazoDezive editor (an outline layer's pen and edge tests) and the
// pieces the halftone page shares with it: the "Image" popups and the preview canvases.
#pragma once

#include "hostapi/panel.h"
#include "zazodezive/toon.h"

// Slots of the six stroke-variation buttons in TT_FX_* order.
extern const int FollowID[TT_FX_COUNT];

// The current layer's outline record, or null when the current layer is not an outline layer.
EdgeLayerData *EDG_CurrentEdge(TTInstance *inst);

// An "Image" popup was set to index: the trailing "(Load Image)" entry loads an image through
// the host and rebuilds the editor's image list; any other entry stores that image (the
// leading entry stores null). Returns 1 when *image changed.
int EDG_PickImage(TTInstance *inst, int index, HostImageID *image);
// Drops an image the host no longer lists and returns its popup index.
int EDG_ImageIndex(TTInstance *inst, HostImageID *image);

// The slider position of a value (value x 10, truncated), kept inside the int range whatever a
// stored file held.
int EDG_SliderOf(float value);

// Redraws a canvas control through its draw callback.
void EDG_RedrawCanvas(HostControlID ctl);
// Luminance 0..1 of an image pixel.
float EDG_ImageLuminance(HostImageList *list, HostImageID image, int x, int y);

// The 48 x 48 pen preview into grey (row by row, 255 = white): the current pen's mask centred
// for circle and square pens, the sampled picture for image pens. 0 when there is nothing to
// show (the grey stays white).
int EDG_PenPreview(const EdgeLayerData *edge, unsigned char grey[48 * 48]);
