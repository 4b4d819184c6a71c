// The layered OpenEXR of `vhost render --layers`: one file per frame with the beauty, every
// outline layer as the outline filter drew it, and the captured IDs, normal and depth, each
// sampled once per frame pixel. Channel names and sampling rules are in the README ("Layered
// OpenEXR").
#pragma once

#include <string>
#include <vector>

#include "host/render/renderer.h"
#include "host/services/render_memory.h"
#include "hostapi/outline_layers_view.h"

namespace vhost {

// Asks the outline filter to publish its layers for the coming render: made in render-time
// memory before the render starts, it lasts until the render ends. False when the block cannot
// be made.
bool requestOutlineLayers(RenderMemory& memory);

// The outline filter's published layers; null when there are none, or of another version or
// smaller than this host knows.
const VeltorOutlineLayersView* findOutlineLayersView(const RenderMemory& memory);

// The channel prefix of each outline layer name, in order: letters, digits, '_' and '-' stay,
// any other character (dots, spaces, non-ASCII) becomes '_', an empty name is "layer", and a
// name equal (ignoring letter case) to "ID", "N" or an earlier prefix gets "_2", "_3", ...
std::vector<std::string> layerChannelPrefixes(const std::vector<std::string>& layerNames);

// Writes frame to path as one OpenEXR: beauty and outline layers as half (or float when
// asFloat), IDs, normal and depth always as float. Channels the render has nothing for are left
// out and said in warnings. False with a message when the file cannot be written.
bool writeLayeredExr(const std::string& path, bool asFloat, const RenderedFrame& frame, const RenderMemory& memory,
                     std::vector<std::string>& warnings, std::string& error);

}  // namespace vhost
