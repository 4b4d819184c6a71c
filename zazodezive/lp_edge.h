// Outline layers: finding the borders in the special buffers and drawing them with the layer's
// pens into the band's toon map.
#pragma once
#include "hostapi/hostapi.h"
#include "zazodezive/l_proc.h"

struct TTInstance;
struct TTLayer;

// How an outline layer is composited: over the band or the frame (colour and alpha source 3),
// pen colour mixed in by the ink (value mode 0, colour mode 1), alpha raised to the ink
// (alpha mode 0), with the layer's pen colour and H/A strength / 100. The toon rows are left as
// they are.
void lpEdgeComposite(const TTLayer *layer, LayerComposite *comp);

// Draws the outline layer into the toon map of the instance's current band (inst->segBuffer)
// and fills comp for the compositing. 1 on success, 0 on failure.
int lpEdgeProcess(TTInstance *inst, TTLayer *layer, const HostFilterAccess *access,
                  LayerComposite *comp);
