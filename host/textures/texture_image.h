// Sampling an image layer's picture at a texture position: nearest or blended pixels,
// antialiasing over the footprint and the wrap modes. The rules are spelt out in
// host/texture_service.h.
#pragma once

#include "host/scene/scene.h"
#include "host/textures/texture_params.h"

namespace vhost {

// A picture's colour (not premultiplied, 0-1) and alpha at one position.
struct ImageSample {
    double color[3] = {0.0, 0.0, 0.0};
    double alpha = 0.0;
};

// True when image has pixels for its whole size.
bool imageUsable(const Image* image);

// The picture under u, v (0-1 across and down the picture) with footprint spotU x spotV by the
// layer's pixel blending, antialiasing and wrapping. image must be usable.
ImageSample sampleImage(const Image& image, const LayerParams& layer, double u, double v, double spotU, double spotV);

}  // namespace vhost
