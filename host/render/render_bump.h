// Bump mapping: a surface's bump image, placed on the mesh by its UV map, read as a height
// field (brightness 0-1 per texture unit times the strength) that tilts the smoothed normal
// against the height's slope across the polygon.
#pragma once

#include "host/scene/item_motion.h"
#include "host/scene/scene.h"

namespace vhost {

// The normal of a spot with weights w on a triangle with world points p and texture
// coordinates uv, bumped by image. Returns normal unchanged when the triangle's UVs are
// degenerate.
Vec3 bumpedNormal(const Image& image, double strength, Vec3 normal, const Vec3 p[3], const double uv[3][2],
                  const double w[3]);

// Brightness (0-1) of image at texture coordinates (u, v), bilinear, repeating; v = 0 is the
// bottom row.
double imageHeight(const Image& image, double u, double v);

}  // namespace vhost
