// A module linked into the test binary for renderer tests: a shader, a pixel filter and an
// image filter whose evaluate / process calls and flags are hooks a test sets, so a test can
// change the shading record, read what a filter was given, and write the output.
#pragma once

#include <functional>

#include "hostapi/hostapi.h"

namespace rendermodule {

struct Hooks {
    // instance: 0 for the first instance the module made, 1 for the next, ...
    std::function<void(int instance, HostShaderAccess& access)> shade;
    unsigned int shaderFlags = 0;
    std::function<void(int instance, const HostPixelAccess& access)> pixel;
    unsigned int pixelFlags = 0;
    std::function<void(int instance, const HostFilterAccess& access)> image;
    unsigned int imageFlags = 0;
};

// The hooks the servers call; reset() clears them and the instance numbering.
Hooks& hooks();
void reset();

const HostModuleDescriptor* descriptor();

constexpr const char* kShader = "Render::Shader";
constexpr const char* kPixel = "Render::Pixel";
constexpr const char* kImage = "Render::Image";

}  // namespace rendermodule
