// Deterministic sampling for the renderer: the sub-pixel offset of each antialiasing pass and a
// small counter-based random generator seeded per pixel, so that an image does not depend on
// which thread rendered which pixel.
#pragma once

#include <cmath>
#include <cstdint>

namespace vhost {

// Offset inside the pixel (0..1, 0..1) that pass number `pass` samples. Pass 0 is the pixel
// centre, so a one-sample render shoots exactly through pixel centres; later passes follow the
// R2 low-discrepancy sequence around it.
inline void passOffset(int pass, double& x, double& y) {
    constexpr double a1 = 0.7548776662466927;  // 1 / plastic number
    constexpr double a2 = 0.5698402909980532;  // 1 / plastic number squared
    x = 0.5 + a1 * pass;
    y = 0.5 + a2 * pass;
    x -= std::floor(x);
    y -= std::floor(y);
}

// A 64-bit mix (splitmix64 finaliser).
inline uint64_t mixBits(uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

// Random numbers from a seed made of the frame, the pixel and the pass; the sequence depends on
// nothing else, so every thread count gives the same numbers for the same sample.
class SampleRandom {
public:
    SampleRandom() = default;
    SampleRandom(int frame, int x, int y, int pass)
        : state_((static_cast<uint64_t>(static_cast<uint32_t>(y)) << 40) ^
                 (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 16) ^
                 (static_cast<uint64_t>(static_cast<uint32_t>(pass)) << 8) ^
                 (static_cast<uint64_t>(static_cast<uint32_t>(frame)) * 0xD1B54A32D192ED03ull)) {}

    // Uniform in [0, 1).
    double next() {
        if (!mixed_) {  // seeds are mixed on first use: most samples never draw a number
            state_ = mixBits(state_);
            mixed_ = true;
        }
        state_ += 0x9E3779B97F4A7C15ull;
        return static_cast<double>(mixBits(state_) >> 11) * (1.0 / 9007199254740992.0);
    }

private:
    uint64_t state_ = 0;
    bool mixed_ = false;
};

}  // namespace vhost
