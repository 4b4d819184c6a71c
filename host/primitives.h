// Meshes built from a few numbers: a ground plane and a sphere. Polygons are listed clockwise
// seen from their front side, so (v1 - v0) x (v2 - v1) points out of the front.
#pragma once

#include <string>

#include "host/scene.h"

namespace vhost {

// A square of side size in the y = 0 plane, centred on the origin, facing +y, cut into
// divisions x divisions quads, all of surface surfaceName.
Mesh makePlaneMesh(double size, int divisions, const std::string& surfaceName);

// A sphere of radius about the origin with segments around and rings from pole to pole.
Mesh makeSphereMesh(double radius, int segments, int rings, const std::string& surfaceName);

}  // namespace vhost
