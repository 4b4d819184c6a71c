// Renders a scene text with the module linked in and keeps the frame's colour, for tests that
// read rendered pixels.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/host.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"

extern "C" HostModuleDescriptor _mod_descrip;

struct Frame {
    int width = 0, height = 0;
    std::vector<float> rgba;  // RGBA per pixel, row 0 at the top
    const float* at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// The first frame of scene text (relative paths from /tmp); a failure is a test failure.
inline Frame renderFrame(const std::string& text)
{
    Frame out;
    vhost::Host host;
    host.addLinkedModule(&_mod_descrip, "veltor");
    std::string error;
    if (!vhost::loadSceneText(host, text, "/tmp", "scene", {}, error)) {
        ADD_FAILURE() << error;
        return out;
    }
    vhost::RenderOptions options;
    options.frameDone = [&](const vhost::RenderedFrame& frame, std::string&) {
        if (out.width == 0) {
            out.width = frame.width;
            out.height = frame.height;
            out.rgba = frame.rgba;
        }
        return true;
    };
    const vhost::RenderReport report = vhost::renderScene(host, options);
    EXPECT_TRUE(report.ok) << report.error;
    return out;
}
