// The per-pixel buffers of a frame: colour and alpha averaged over the antialiasing samples,
// the samples taken per pixel, and the extra buffers (HOST_BUF_*) a filter asked for. Each
// buffer is a plane of width x height floats, row 0 at the top, so a row can be handed out as is.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "hostapi/image_filter.h"

namespace vhost {

// What one antialiasing sample of a pixel produced.
struct SampleValues {
    float rgba[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float extra[HOST_BUF_EXTRA_COUNT] = {};
};

// Value of HOST_BUF_DEPTH where a sample hit nothing.
constexpr float kNoDepth = 1e30f;

class FrameBuffers {
public:
    // extraMask: bit (1 << HOST_BUF_*) for each extra buffer to keep.
    FrameBuffers(int width, int height, unsigned int extraMask);

    int width() const { return width_; }
    int height() const { return height_; }
    unsigned int extraMask() const { return extraMask_; }
    bool has(int type) const;

    // Folds a sample into the pixel's running averages (depth keeps the nearest).
    void addSample(int x, int y, const SampleValues& sample);
    // Folds samples[i] into pixel (x + i, y) for i in [0, count) where taken[i] is set (taken
    // null: every one), the same as addSample on each; a render thread folds its row at once,
    // after the row's pixel filters when there are any.
    void addRow(int x, int y, int count, const SampleValues* samples, const char* taken);
    int samples(int x, int y) const { return samples_[index(x, y)]; }
    // The pixel's colour and alpha so far (averages of its samples).
    void color(int x, int y, float rgba[4]) const;
    // Overwrites the pixel's current colour and alpha.
    void setColor(int x, int y, const float rgba[4]);

    // A row of a buffer (32-35 colour and alpha, 0-14 extra); null when not kept or y is out of range.
    const float* row(int type, int y) const;
    float value(int type, int x, int y) const;

private:
    size_t index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }
    std::vector<float>* plane(int type);
    const std::vector<float>* plane(int type) const;

    int width_, height_;
    unsigned int extraMask_;
    std::array<std::vector<float>, 4> color_;  // red, green, blue, alpha
    std::array<std::vector<float>, HOST_BUF_EXTRA_COUNT> extra_;
    std::vector<int> samples_;
};

}  // namespace vhost
