// Where a frame's time went, as the renderer measures it: wall clock per stage of the frame, and
// the rays the pixel filters had traced for them.
#pragma once

#include <chrono>

namespace vhost {

struct FrameTimes {
    double setup = 0.0;         // new time for every instance, the geometry and lights at the frame's time
    double passes = 0.0;        // camera rays and their shading, every antialiasing pass
    double pixelFilters = 0.0;  // the pixel filters on every sample, with the rays they trace
    double imageFilters = 0.0;  // the image filters on the finished passes
    long pixelFilterRays = 0;   // rays the pixel filters traced (the sub-pixel capture's among them)
};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace vhost
