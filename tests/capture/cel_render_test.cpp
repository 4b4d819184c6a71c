// Cel shading end to end: scenes rendered by the real renderer with the module linked in,
// the shown colours compared with the zones predicted from the keys, the colour filter and the
// light, and the same frame on one and on several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tests/capture/rendered_frame.h"

namespace {

const double W = 0.2989 + 0.5866 + 0.1144;  // intensity of white
const double S[3] = {0.8, 0.6, 0.4};         // the ball's colour

// A smooth ball of radius 1 at the origin seen from (0, 0, -4), lit by one white distant light
// turned 60 degrees to the right (it shines along (sin 60, 0, cos 60)), no ambient light. Key 2
// multiplies its zone by green.
std::string ballScene(int threads, const std::string& extraShaderData = "", bool outlines = false)
{
    return R"({"format": "vhost-scene", "version": 1,)" +
           std::string(outlines ? R"("imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true}],)" : "") + R"(
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "render": {"camera": "Camera", "shadows": false},
  "ambient": {"color": [1, 1, 1], "intensity": 0},
  "cameras": [{"name": "Camera", "position": [0, 0, -4], "zoom": 3.2, "width": 160, "height": 120,
               "antialiasing": {"min": 1, "max": 1}, "threads": )" +
           std::to_string(threads) + R"(}],
  "lights": [{"name": "Sun", "type": "distant", "rotation": [60, 0, 0], "color": [1, 1, 1], "intensity": 1}],
  "objects": [{"name": "Ball", "primitive": {"type": "sphere", "radius": 1, "segments": 96, "rings": 48, "surface": "Ball"},
    "surfaces": [{"name": "Ball", "color": [0.8, 0.6, 0.4], "diffuse": 1, "specular": 0,
                  "smoothing": {"enabled": true, "angle": 89},
                  "shaders": [{"server": "Veltor::VavEvorova", "data": [
                    "{ CelBase2 'CEL3'", "  I4 4",
                    "  FP 0 0 0.4", "  I4 0", "  FP 1 1 1 1",
                    "  FP 0 0.4 0.4", "  I4 0", "  FP 1 1 1 1",
                    "  FP 0.45 0.95 0.7", "  I4 4", "  FP 0.5 1 0.5 1",
                    "  FP 1 1 1", "  I4 0", "  FP 1 1 1 1",
                    "}")" + extraShaderData + R"(]}]}]}]})";
}


// The ball's normal seen through pixel (x, y), or false off the ball (with a margin).
bool ballNormal(const Frame& frame, int x, int y, double normal[3])
{
    const double h2 = frame.height / 2.0;
    double d[3] = {(x + 0.5 - frame.width / 2.0) / h2, (h2 - (y + 0.5)) / h2, 3.2};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& c : d) c /= length;
    const double o[3] = {0.0, 0.0, -4.0};
    const double b = o[0] * d[0] + o[1] * d[1] + o[2] * d[2];
    const double disc = b * b - (16.0 - 1.0);
    if (disc < 0.02) return false;
    const double t = -b - std::sqrt(disc);
    for (int c = 0; c < 3; ++c) normal[c] = o[c] + t * d[c];
    return true;
}

TEST(CelRender, BallShowsTheZoneColoursPredictedFromTheKeys)
{
    const Frame frame = renderFrame(ballScene(2));
    ASSERT_EQ(frame.width, 160);
    const double key2Filter[3] = {0.5, 1.0, 0.5};
    int checked[2] = {0, 0}, onBall = 0;
    std::map<std::vector<int>, int> colours;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            double n[3];
            if (!ballNormal(frame, x, y, n)) continue;
            ++onBall;
            const float* pixel = frame.at(x, y);
            ++colours[{int(pixel[0] * 255 + 0.5f), int(pixel[1] * 255 + 0.5f), int(pixel[2] * 255 + 0.5f)}];
            const double NdotL = -(n[0] * std::sin(M_PI / 3) + n[2] * std::cos(M_PI / 3));
            const double I = W * (0.001 + W * std::max(0.0, NdotL));
            int zone = -1;
            if (I < 0.38) zone = 0;
            else if (I > 0.47 && I < 0.93) zone = 1;
            if (zone < 0) continue;  // near a transition the tessellation decides
            for (int c = 0; c < 3; ++c) {
                const double expected = zone == 0 ? 0.4 / W * S[c] : 0.7 / W * S[c] * key2Filter[c];
                ASSERT_NEAR(pixel[c], expected, 2e-5) << "pixel " << x << ", " << y << " channel " << c;
            }
            ++checked[zone];
        }
    }
    EXPECT_GT(checked[0], 100);
    EXPECT_GT(checked[1], 1000);
    // Flat zones: a handful of colours cover most of the ball.
    std::vector<int> counts;
    for (const auto& entry : colours) counts.push_back(entry.second);
    std::sort(counts.rbegin(), counts.rend());
    const int topTwo = counts[0] + (counts.size() > 1 ? counts[1] : 0);
    EXPECT_GT(topTwo, onBall * 8 / 10) << colours.size() << " colours";
}

TEST(CelRender, CelSurfacesGetOutlines)
{
    // The cel shader tags its spots, so the outline filter inks the ball's silhouette.
    const Frame plain = renderFrame(ballScene(2));
    const Frame inked = renderFrame(ballScene(2, "", true));
    ASSERT_EQ(plain.rgba.size(), inked.rgba.size());
    // Each row through the ball's middle meets ink at its first covered pixels from the left: the
    // line darkens them well below the zone colour there.
    int rows = 0, inkedRows = 0;
    for (int y = inked.height / 4; y < inked.height * 3 / 4; ++y) {
        int x = 0;
        while (x < plain.width && plain.at(x, y)[3] < 0.5f) ++x;
        if (x >= plain.width - 4) continue;
        ++rows;
        for (int k = x; k < x + 3; ++k) {
            if (inked.at(k, y)[0] < 0.75f * plain.at(k, y)[0]) {
                ++inkedRows;
                break;
            }
        }
    }
    EXPECT_EQ(rows, inked.height / 2);
    EXPECT_EQ(inkedRows, rows);
    // Inside, away from the line, the zones are untouched.
    EXPECT_EQ(plain.at(80, 60)[0], inked.at(80, 60)[0]);
}

TEST(CelRender, OneAndFourThreadsGiveTheSameFrame)
{
    const Frame one = renderFrame(ballScene(1, "", true));
    const Frame four = renderFrame(ballScene(4, "", true));
    ASSERT_EQ(one.rgba.size(), four.rgba.size());
    EXPECT_TRUE(one.rgba == four.rgba);
}

} // namespace
