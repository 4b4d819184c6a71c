// What the example tests share: running vhost in a chosen folder, reading an example scene and
// writing a changed copy of it (a value of one block in the outline filter's data, a filter
// switched off), reading frames, telling line pixels from a render without the outline filter,
// and projecting a world point the way the renderer's camera does.
#pragma once
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/scene/image_codec.h"
#include "host/scene/scene_json.h"
#include "tests/e2e/run_vhost.h"

namespace examples {

using vhost::Json;

inline std::string examplePath(const std::string &name)
{
    return std::string(VELTOR_SOURCE_DIR "/examples/") + name + ".json";
}

inline Json readScene(const std::string &path)
{
    std::ifstream in(path);
    return Json::parse(in);
}

inline void writeScene(const Json &scene, const std::string &path)
{
    std::ofstream(path) << scene.dump(2) << "\n";
}

inline Json &filterData(Json &scene)
{
    return scene["imageFilters"][0]["data"];
}

// In the outline filter's data, inside the block `token` of the layer named `layer` (the first
// such block after the layer's header; any layer when `layer` is empty), replaces the first
// value line `from` (without its indentation) by `to`. False when there is no such line.
inline bool setBlockLine(Json &scene, const std::string &layer, const std::string &token, const std::string &from,
                         const std::string &to)
{
    Json &data = filterData(scene);
    size_t at = 0;
    if (!layer.empty()) {
        while (at < data.size() && data[at].get<std::string>().find("Str \"" + layer + "\"") == std::string::npos)
            ++at;
    }
    while (at < data.size() && data[at].get<std::string>().find("{ " + token + " ") == std::string::npos)
        ++at;
    for (++at; at < data.size(); ++at) {
        const std::string line = data[at].get<std::string>();
        const size_t start = line.find_first_not_of(' ');
        if (start == std::string::npos || line[start] == '#')
            continue;
        if (line[start] == '}' || line[start] == '{')
            return false;
        if (line.substr(start) == from) {
            data[at] = line.substr(0, start) + to;
            return true;
        }
    }
    return false;
}

inline void disableOutlines(Json &scene)
{
    scene["imageFilters"][0]["enabled"] = false;
}

struct Frame {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels;
    int at(int x, int y, int c) const { return pixels[(static_cast<size_t>(y) * width + x) * channels + c]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

inline Frame readFrame(const std::string &path)
{
    vhost::DecodedImage image;
    std::string error;
    EXPECT_TRUE(vhost::readImageFile(path, image, error)) << error;
    return Frame{image.width, image.height, image.channels, image.pixels};
}

// Per pixel, how far the colour moved from the render without outlines (largest channel
// difference, 0-255): line ink shows here and nothing else does.
inline std::vector<int> inkOf(const Frame &lines, const Frame &plain)
{
    std::vector<int> ink(static_cast<size_t>(lines.width) * lines.height, 0);
    if (lines.width != plain.width || lines.height != plain.height)
        return ink;
    for (int y = 0; y < lines.height; ++y)
        for (int x = 0; x < lines.width; ++x)
            for (int c = 0; c < 3; ++c)
                ink[y * lines.width + x] = std::max(ink[y * lines.width + x], std::abs(lines.at(x, y, c) - plain.at(x, y, c)));
    return ink;
}

const int kInk = 40;  // a pixel whose colour moved this far carries a line

// The scene's camera, which the examples aim straight along +z (the target at the camera's own
// x and y), so a world point projects without a rotation.
struct Camera {
    double x = 0, y = 0, z = 0, zoom = 0;
    int width = 0, height = 0;

    // Frame position of a world point.
    void project(double px, double py, double pz, double &sx, double &sy) const
    {
        const double depth = pz - z, half = height / 2.0;
        sx = width / 2.0 + zoom * (px - x) / depth * half;
        sy = half - zoom * (py - y) / depth * half;
    }
    // Radius in pixels of a sphere's outline around its projected centre.
    double sphereRadius(double radius, double pz) const
    {
        const double depth = pz - z;
        return zoom * radius / std::sqrt(depth * depth - radius * radius) * height / 2.0;
    }
};

inline Camera cameraOf(const Json &scene)
{
    const Json &json = scene["cameras"][0];
    Camera camera;
    camera.x = json["position"][0];
    camera.y = json["position"][1];
    camera.z = json["position"][2];
    EXPECT_EQ(json["target"][0].get<double>(), camera.x) << "the camera looks straight along +z";
    EXPECT_EQ(json["target"][1].get<double>(), camera.y) << "the camera looks straight along +z";
    camera.zoom = json["zoom"];
    camera.width = json["width"];
    camera.height = json["height"];
    return camera;
}

inline const Json &objectNamed(const Json &scene, const std::string &name)
{
    for (const Json &object : scene["objects"])
        if (object["name"] == name)
            return object;
    ADD_FAILURE() << "no object " << name;
    return scene["objects"][0];
}

}  // namespace examples
