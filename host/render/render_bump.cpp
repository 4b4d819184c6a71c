// Height lookups in a bump image and the slope that tilts the normal.
#include "host/render/render_bump.h"

#include <cmath>

namespace vhost {
namespace {

double texel(const Image& image, int x, int y) {
    x = ((x % image.width) + image.width) % image.width;
    y = ((y % image.height) + image.height) % image.height;
    const uint8_t* pixel = &image.pixels[(static_cast<size_t>(y) * image.width + x) * image.channels];
    return (0.2126 * pixel[0] + 0.7152 * pixel[1] + 0.0722 * pixel[2]) / 255.0;
}

}  // namespace

double imageHeight(const Image& image, double u, double v) {
    const double x = u * image.width - 0.5;
    const double y = (1.0 - v) * image.height - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const double fx = x - x0, fy = y - y0;
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    return (texel(image, ix, iy) * (1 - fx) + texel(image, ix + 1, iy) * fx) * (1 - fy) +
           (texel(image, ix, iy + 1) * (1 - fx) + texel(image, ix + 1, iy + 1) * fx) * fy;
}

Vec3 bumpedNormal(const Image& image, double strength, Vec3 normal, const Vec3 p[3], const double uv[3][2],
                  const double w[3]) {
    const double u = uv[0][0] * w[0] + uv[1][0] * w[1] + uv[2][0] * w[2];
    const double v = uv[0][1] * w[0] + uv[1][1] * w[1] + uv[2][1] * w[2];
    if (!std::isfinite(u) || !std::isfinite(v) || std::fabs(u) > 1e6 || std::fabs(v) > 1e6) return normal;
    // Slope of the height in texture space, one texel either side.
    const double du = 1.0 / image.width, dv = 1.0 / image.height;
    const double hu = (imageHeight(image, u + du, v) - imageHeight(image, u - du, v)) / (2.0 * du);
    const double hv = (imageHeight(image, u, v + dv) - imageHeight(image, u, v - dv)) / (2.0 * dv);
    // The same slope in world space: the gradient g in the triangle's plane with g.e1 and g.e2
    // equal to the height change along the edges e1, e2.
    const Vec3 e1 = p[1] - p[0], e2 = p[2] - p[0];
    const double h1 = hu * (uv[1][0] - uv[0][0]) + hv * (uv[1][1] - uv[0][1]);
    const double h2 = hu * (uv[2][0] - uv[0][0]) + hv * (uv[2][1] - uv[0][1]);
    const double a = dot(e1, e1), b = dot(e1, e2), c = dot(e2, e2);
    const double determinant = a * c - b * b;
    if (!(std::fabs(determinant) > 1e-20)) return normal;
    const double s = (c * h1 - b * h2) / determinant, t = (a * h2 - b * h1) / determinant;
    const Vec3 gradient = e1 * s + e2 * t;
    const Vec3 bumped = normal - gradient * strength;
    return length(bumped) > 0.0 ? normalized(bumped) : normal;
}

}  // namespace vhost
