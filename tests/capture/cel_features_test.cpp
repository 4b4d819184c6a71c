// Cel shading features that need the whole host: gap weights from a weight vertex map, the
// SAS ratio of the shadow pass-through servers on every spot of a frame, and global
// illumination folded into the zones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/capture/rendered_frame.h"

namespace {

const double W = 0.2989 + 0.5866 + 0.1144;  // intensity of white


std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

// A white-lit square of colour (0.8, 0.6, 0.4) filling the view, facing a camera at the origin;
// the light shines straight at it with the given intensity. shaders is the surface's list;
// extra adds fields to the scene's top level.
std::string cardScene(double light, const std::string& shaders, const std::string& vertexMaps = "",
                      const std::string& extra = "")
{
    return R"({"format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "render": {"camera": "Camera", "shadows": false)" + extra + R"(},
  "ambient": {"color": [1, 1, 1], "intensity": 0},
  "cameras": [{"name": "Camera", "zoom": 2.0, "width": 40, "height": 30, "antialiasing": {"min": 1, "max": 1},
               "threads": 2}],
  "lights": [{"name": "Sun", "type": "distant", "color": [1, 1, 1], "intensity": )" +
           number(light) + R"(}],
  "objects": [{"name": "Card", "position": [0, 0, 3],
    "geometry": {"points": [[-4, -4, 0], [4, -4, 0], [4, 4, 0], [-4, 4, 0]],
                 "polygons": [{"vertices": [3, 2, 1, 0], "surface": "Card"}]},)" +
           vertexMaps + R"(
    "surfaces": [{"name": "Card", "color": [0.8, 0.6, 0.4], "diffuse": 1, "specular": 0, "shaders": [)" +
           shaders + "]}]}]}";
}

// The light intensity that puts the card at cel intensity I.
double lightFor(double I) { return (I / W - 0.001) / W; }

void expectUniform(const Frame& frame, const double expected[3], const char* what)
{
    ASSERT_GT(frame.width, 0);
    int wrong = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (std::fabs(frame.at(x, y)[c] - expected[c]) > 1e-4) ++wrong;
    EXPECT_EQ(wrong, 0) << what << ": pixel (0, 0) shows " << frame.at(0, 0)[0] << " " << frame.at(0, 0)[1] << " "
                        << frame.at(0, 0)[2];
}

TEST(CelFeatures, AGapWeightKeepsTheTransitionInTheLowerZone)
{
    // I = 0.42 lies in the default keys' transition from key 1 (0.4) to key 2 (0.45, 0.7); the
    // gap width there is 0.025.
    const std::string plain = R"({"server": "Veltor::VavEvorova"})";
    const std::string gapped = R"({"server": "Veltor::VavEvorova", "data": [
        "{ GapWeight 'GAP1'", "  I4 1", "  Str \"Gap\"", "}"]})";
    const std::string weights = R"("vertexMaps": [{"name": "Gap", "type": "weight", "values": [1, 1, 1, 1]}],)";
    const double light = lightFor(0.42);
    const double t = (0.42 - 0.4) / 0.05;
    const double blended = ((1 - t) * 0.4 + t * 0.7) / W, lower = 0.4 / W;
    const double S[3] = {0.8, 0.6, 0.4};
    double expected[3];
    for (int c = 0; c < 3; ++c) expected[c] = blended * S[c];
    expectUniform(renderFrame(cardScene(light, plain, weights)), expected, "no gap map");
    for (int c = 0; c < 3; ++c) expected[c] = lower * S[c];
    expectUniform(renderFrame(cardScene(light, gapped, weights)), expected, "gap weight 1");
    // A map at 0 gives no gap.
    const std::string zero = R"("vertexMaps": [{"name": "Gap", "type": "weight", "values": [0, 0, 0, 0]}],)";
    for (int c = 0; c < 3; ++c) expected[c] = blended * S[c];
    expectUniform(renderFrame(cardScene(light, gapped, zero)), expected, "gap weight 0");
}

TEST(CelFeatures, EverySpotOfAFrameGetsItsShadowRatio)
{
    // The receiver's ratio is the arriving colour over the dispatcher's lit colour: 1 / 0.5 here,
    // which lifts intensity 0.5 (key 2) to about 1.0 (key 3) on every pixel of the frame.
    const double light = 0.5;
    const std::string cel = R"({"server": "Veltor::VavEvorova"})";
    const std::string sas = R"({"server": "Veltor::SasShadowDispatcher"}, {"server": "Veltor::SasShadowReceiver"}, )" + cel;
    const double S[3] = {0.8, 0.6, 0.4};
    const double I = W * (0.001 + W * light);
    ASSERT_GT(I, 0.45);
    ASSERT_LT(I, 0.95);
    double expected[3];
    for (int c = 0; c < 3; ++c) expected[c] = 0.7 / W * S[c];
    expectUniform(renderFrame(cardScene(light, cel)), expected, "without the SAS servers");
    const double lifted = I / light;
    ASSERT_GE(lifted, 1.0);
    for (int c = 0; c < 3; ++c) expected[c] = 1.0 / W * S[c];
    expectUniform(renderFrame(cardScene(light, sas)), expected, "with the SAS servers");
}

TEST(CelFeatures, RadiosityAddsToTheZones)
{
    // Mode 3 "Add": the gathered light, grey with light colour mode 0, is added to the zone colour.
    const std::string off = R"({"server": "Veltor::VavEvorova"})";
    const std::string add = R"({"server": "Veltor::VavEvorova", "data": [
        "{ Expansion2 'EXT2'", "  I4 0", "  I4 3", "  FP 0.5", "  I4 0", "  FP 1", "}"]})";
    const std::string radiosity = R"(, "backdrop": [0.5, 0.5, 0.5], "radiosity": {"enabled": true, "rays": 8, "intensity": 1})";
    const double light = lightFor(0.6);
    const Frame plain = renderFrame(cardScene(light, off, "", radiosity));
    const Frame added = renderFrame(cardScene(light, add, "", radiosity));
    ASSERT_EQ(plain.rgba.size(), added.rgba.size());
    // The card faces away from the backdrop behind the camera only partly: every pixel gains
    // the same grey in all three channels, and more than nothing.
    const float gain = added.at(20, 15)[0] - plain.at(20, 15)[0];
    EXPECT_GT(gain, 0.01f);
    for (int c = 1; c < 3; ++c) EXPECT_NEAR(added.at(20, 15)[c] - plain.at(20, 15)[c], gain, 1e-4);
}

}  // namespace
