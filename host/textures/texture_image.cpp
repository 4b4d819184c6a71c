// Image layer sampling: pixels weighted by their alpha, bilinear blending, box antialiasing and
// the wrap modes.
#include "host/textures/texture_image.h"

#include <algorithm>
#include <cmath>

namespace vhost {
namespace {

// Fewest and most samples per axis of an antialiased evaluation.
constexpr int kMinBoxSamples = 4;
constexpr int kMaxBoxSamples = 16;

// A colour with its alpha, the colour already multiplied by the alpha so that sums of samples
// weigh each colour by how much of it is there.
struct Premultiplied {
    double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
    void add(const Premultiplied& other, double weight) {
        r += other.r * weight;
        g += other.g * weight;
        b += other.b * weight;
        a += other.a * weight;
    }
};

Premultiplied pixelAt(const Image& image, int x, int y) {
    const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * image.channels];
    Premultiplied out;
    out.a = image.channels == 4 ? p[3] / 255.0 : 1.0;
    out.r = p[0] / 255.0 * out.a;
    out.g = p[1] / 255.0 * out.a;
    out.b = p[2] / 255.0 * out.a;
    return out;
}

int wrapIndex(int index, int size, int mode) {
    if (mode == HOST_TXWRAP_REPEAT) {
        index %= size;
        return index < 0 ? index + size : index;
    }
    return std::clamp(index, 0, size - 1);
}

// Brings a picture coordinate into [0, size) by the wrap mode; false when it lies outside and the
// mode shows nothing there.
bool wrapCoordinate(double& coord, int size, int mode) {
    if (coord >= 0.0 && coord < size) return true;
    if (!std::isfinite(coord) || mode == HOST_TXWRAP_RESET) return false;
    if (mode == HOST_TXWRAP_REPEAT) {
        coord = std::fmod(coord, static_cast<double>(size));
        if (coord < 0.0) coord += size;
        if (coord >= size) coord = 0.0;  // a tiny negative remainder rounds up to size
    } else {
        coord = std::clamp(coord, 0.0, std::nextafter(static_cast<double>(size), 0.0));
    }
    return true;
}

// One sample at picture position (x, y) in pixels.
Premultiplied samplePoint(const Image& image, const LayerParams& layer, double x, double y) {
    if (!wrapCoordinate(x, image.width, layer.wrapU) || !wrapCoordinate(y, image.height, layer.wrapV)) return {};
    if (!layer.pixelBlend) return pixelAt(image, static_cast<int>(x), static_cast<int>(y));
    const double fx = x - 0.5, fy = y - 0.5;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const double a = fx - x0, b = fy - y0;
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    const int left = wrapIndex(ix, image.width, layer.wrapU), right = wrapIndex(ix + 1, image.width, layer.wrapU);
    const int top = wrapIndex(iy, image.height, layer.wrapV), bottom = wrapIndex(iy + 1, image.height, layer.wrapV);
    Premultiplied out;
    out.add(pixelAt(image, left, top), (1 - a) * (1 - b));
    out.add(pixelAt(image, right, top), a * (1 - b));
    out.add(pixelAt(image, left, bottom), (1 - a) * b);
    out.add(pixelAt(image, right, bottom), a * b);
    return out;
}

int boxSamples(double pixels) {
    if (!(pixels > kMinBoxSamples)) return kMinBoxSamples;
    return static_cast<int>(std::min<double>(kMaxBoxSamples, std::ceil(pixels)));
}

}  // namespace

bool imageUsable(const Image* image) {
    return image && image->width > 0 && image->height > 0 && (image->channels == 3 || image->channels == 4) &&
           image->pixels.size() >= static_cast<size_t>(image->width) * image->height * image->channels;
}

ImageSample sampleImage(const Image& image, const LayerParams& layer, double u, double v, double spotU, double spotV) {
    const double x = u * image.width, y = v * image.height;
    Premultiplied sum;
    const double boxW = layer.antialias ? std::fabs(spotU) * layer.aaStrength * image.width : 0.0;
    const double boxH = layer.antialias ? std::fabs(spotV) * layer.aaStrength * image.height : 0.0;
    if (boxW > 0.0 || boxH > 0.0) {
        const int columns = boxSamples(boxW), rows = boxSamples(boxH);
        const double weight = 1.0 / (static_cast<double>(columns) * rows);
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i)
                sum.add(samplePoint(image, layer, x + ((i + 0.5) / columns - 0.5) * boxW,
                                    y + ((j + 0.5) / rows - 0.5) * boxH),
                        weight);
    } else {
        sum = samplePoint(image, layer, x, y);
    }
    ImageSample out;
    out.alpha = std::clamp(sum.a, 0.0, 1.0);
    if (sum.a > 0.0) {
        out.color[0] = std::clamp(sum.r / sum.a, 0.0, 1.0);
        out.color[1] = std::clamp(sum.g / sum.a, 0.0, 1.0);
        out.color[2] = std::clamp(sum.b / sum.a, 0.0, 1.0);
    }
    return out;
}

}  // namespace vhost
