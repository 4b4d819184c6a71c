// Running averages of a frame's samples.
#include "host/render/render_buffers.h"

#include <algorithm>
#include <iterator>

namespace vhost {

// Only bits below HOST_BUF_EXTRA_COUNT survive the mask, so has() and the extra loop in addRow
// never meet a type with no plane in extra_.
FrameBuffers::FrameBuffers(int width, int height, unsigned int extraMask)
    : width_(width), height_(height), extraMask_(extraMask & ((1u << HOST_BUF_EXTRA_COUNT) - 1)) {
    // The pixel count is made a size_t before the multiply so a large frame does not overflow int;
    // every plane and the sample counts share this length and the index(x, y) layout.
    const size_t count = static_cast<size_t>(width) * height;
    for (auto& channel : color_) channel.assign(count, 0.0f);
    for (int type = 0; type < HOST_BUF_EXTRA_COUNT; ++type)
        if (has(type)) extra_[type].assign(count, type == HOST_BUF_DEPTH ? kNoDepth : 0.0f);
    samples_.assign(count, 0);
}

// Colour and alpha types are always kept; an extra type is kept only when its bit is set in the
// mask.
bool FrameBuffers::has(int type) const {
    if (type >= HOST_BUF_RED && type <= HOST_BUF_ALPHA) return true;
    return type >= 0 && type < HOST_BUF_EXTRA_COUNT && (extraMask_ & (1u << type));
}

// Shares the const lookup; the const_cast only removes the const that the static_cast added.
std::vector<float>* FrameBuffers::plane(int type) {
    return const_cast<std::vector<float>*>(static_cast<const FrameBuffers*>(this)->plane(type));
}

const std::vector<float>* FrameBuffers::plane(int type) const {
    if (!has(type)) return nullptr;
    // Colour types map to color_[0..3] by their offset from HOST_BUF_RED.
    return type >= HOST_BUF_RED ? &color_[static_cast<size_t>(type - HOST_BUF_RED)] : &extra_[type];
}

void FrameBuffers::addSample(int x, int y, const SampleValues& sample) { addRow(x, y, 1, &sample, nullptr); }

// No bounds are checked: pixels x..x+count-1 of row y must lie inside the frame, and samples (and
// taken, when given) must hold count entries.
void FrameBuffers::addRow(int x, int y, int count, const SampleValues* samples, const char* taken) {
    const size_t start = index(x, y);
    int* counts = samples_.data() + start;
    float* planes[4];
    for (size_t channel = 0; channel < 4; ++channel) planes[channel] = color_[channel].data() + start;
    for (int at = 0; at < count; ++at) {
        if (taken && !taken[at]) continue;
        const float* rgba = samples[at].rgba;
        // The count is raised before averaging, so seen is the sample count including this one.
        const int seen = ++counts[at];
        // The first sample replaces the plane's start value rather than averaging with it.
        if (seen == 1) {
            for (size_t channel = 0; channel < 4; ++channel) planes[channel][at] = rgba[channel];
            continue;
        }
        // Running mean: mean += (new - mean) / n. With a mean of 0.5 after one sample and a second
        // sample of 1.0, seen is 2 and the mean becomes 0.5 + 0.5 * 0.5 = 0.75.
        const float weight = 1.0f / static_cast<float>(seen);
        for (size_t channel = 0; channel < 4; ++channel) planes[channel][at] += (rgba[channel] - planes[channel][at]) * weight;
    }
    // The extra buffers plane by plane, after the counts above include this pass.
    for (int type = 0; extraMask_ && type < HOST_BUF_EXTRA_COUNT; ++type) {
        if (!(extraMask_ & (1u << type))) continue;
        float* kept = extra_[type].data() + start;
        for (int at = 0; at < count; ++at) {
            if (taken && !taken[at]) continue;
            const float value = samples[at].extra[type];
            // counts[at] already includes this pass, so 1 marks the pixel's first sample; depth
            // keeps the smallest value seen, and the other buffers use the same running mean as
            // colour.
            if (counts[at] == 1) kept[at] = value;
            else if (type == HOST_BUF_DEPTH) kept[at] = std::min(kept[at], value);
            else kept[at] += (value - kept[at]) * (1.0f / static_cast<float>(counts[at]));
        }
    }
}

void FrameBuffers::color(int x, int y, float rgba[4]) const {
    const size_t at = index(x, y);
    for (size_t channel = 0; channel < 4; ++channel) rgba[channel] = color_[channel][at];
}

void FrameBuffers::setColor(int x, int y, const float rgba[4]) {
    const size_t at = index(x, y);
    for (size_t channel = 0; channel < 4; ++channel) color_[channel][at] = rgba[channel];
}

const float* FrameBuffers::row(int type, int y) const {
    const std::vector<float>* found = plane(type);
    if (!found || y < 0 || y >= height_) return nullptr;
    return found->data() + static_cast<size_t>(y) * width_;
}

// A buffer that is not kept or a pixel outside the frame reads as 0.
float FrameBuffers::value(int type, int x, int y) const {
    const float* line = row(type, y);
    return line && x >= 0 && x < width_ ? line[x] : 0.0f;
}

}  // namespace vhost
