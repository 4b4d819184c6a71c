// The host's lighting of rendered spots: a sphere under a distant light against the Lambert
// value, light flags, exclusions, shadows, ambient, highlights, radiosity and caustics on a
// floor with known values, and a shader whose flat colour comes through unlit.
#include <gtest/gtest.h>

#include <functional>

#include "host/host.h"
#include "tests/host/render_test_module.h"
#include "tests/host/render_test_util.h"

namespace {

using namespace rendertest;

// Compares only the colour channels; alpha is checked separately. The label names the failing
// pixel or case.
void expectColor(const float* pixel, vhost::Vec3 expected, double tolerance, const std::string& where) {
    EXPECT_NEAR(pixel[0], expected.x, tolerance) << where;
    EXPECT_NEAR(pixel[1], expected.y, tolerance) << where;
    EXPECT_NEAR(pixel[2], expected.z, tolerance) << where;
}

TEST(RenderLighting, SphereUnderADistantLightMatchesLambert) {
    vhost::Host host;
    vhost::Scene scene = emptyScene();
    const double color[3] = {0.8, 0.6, 0.4};
    addSphere(scene, "Ball", {0.0, 0.0, 0.0}, 1.0, color);
    // An 81 x 61 view from 5 units in front of the unit sphere at the origin.
    const vhost::CameraItem& camera = addCamera(scene, {0.0, 0.0, -5.0}, 81, 61);
    const vhost::LightItem& light = addDistantLight(scene, "Sun", 30.0 * kDegree, 20.0 * kDegree, 0.9);
    host.setScene(std::move(scene));

    const Capture capture = renderCapture(host);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;
    ASSERT_EQ(capture.frames.size(), 1u);
    const FrameCopy& frame = capture.frames[0];
    // Light travels along the light's forward axis, so the direction from a spot towards the light
    // is that axis reversed.
    const vhost::Vec3 toLight = vhost::axesFromRotation(light.motion.rotation).forward * -1.0;
    int checked = 0;
    // Every third pixel in both directions keeps the analytic check cheap while still covering the
    // sphere.
    for (int y = 0; y < frame.height; y += 3)
        for (int x = 0; x < frame.width; x += 3) {
            const PinholeRay ray = pinholeRay(host.scene(), camera, x + 0.5, y + 0.5);
            // Analytic hit with the exact unit sphere through the pixel centre; a negative t is a
            // miss.
            const double t = hitSphere(ray, {0.0, 0.0, 0.0}, 1.0);
            const std::string where = "pixel " + std::to_string(x) + "," + std::to_string(y);
            if (t < 0.0) {
                // Only pixels that miss even a sphere 3% larger must be empty. Pixels between
                // radius 1 and 1.03 may or may not be covered by the tessellated mesh and are
                // skipped.
                if (hitSphere(ray, {0.0, 0.0, 0.0}, 1.03) < 0.0) {
                    EXPECT_EQ(frame.pixel(x, y)[3], 0.0f) << where;
                }
                continue;
            }
            const vhost::Vec3 normal = vhost::normalized(ray.origin + ray.direction * t);
            // Hits where the cosine between the view ray and the normal is below 0.3 (about 73
            // degrees) are skipped.
            if (-vhost::dot(normal, ray.direction) < 0.3) continue;  // the tessellated rim differs most
            // Lambert term max(0, N.L) times intensity 0.9 with no ambient, so spots facing away
            // from the light expect black.
            const double lambert = std::max(0.0, vhost::dot(normal, toLight)) * 0.9;
            // A tolerance of 0.02 absorbs the normals of the tessellated mesh differing from the
            // exact sphere's.
            expectColor(frame.pixel(x, y), {color[0] * lambert, color[1] * lambert, color[2] * lambert}, 0.02, where);
            EXPECT_EQ(frame.pixel(x, y)[3], 1.0f) << where;
            ++checked;
        }
    // At least 60 checked points, so the test cannot pass by skipping nearly every pixel.
    EXPECT_GT(checked, 60);
}

// A floor seen from straight above through the centre of an odd-sized frame; the centre pixel
// sees the floor's origin with the normal (0, 1, 0) towards the camera.
struct FloorCase {
    // Also becomes the test name after non-alphanumeric characters are replaced.
    const char* name;
    // Runs after the floor, its 0.8 diffuse and the camera are set up and before setScene, so
    // whatever it changes is what the host renders.
    std::function<void(vhost::Scene&, vhost::ObjectItem& floor, vhost::Surface& surface)> setUp;
    vhost::Vec3 expected;
};

// Distinct channels, so a light's colour shows its effect on each channel separately.
const double kFloorColor[3] = {0.5, 0.25, 1.0};
// cos 45 degrees, the N.L a 45-degree sun gives on the flat floor.
const double kHalf = 0.7071067811865476;

// A 90-degree pitch points the light straight down, so N.L = 1 at the floor. Lit from above then
// gives colour x 0.8, for example red 0.5 x 0.8 = 0.4.
void sunFromAbove(vhost::Scene& scene, double intensity = 1.0) { addDistantLight(scene, "Sun", 0.0, 90.0 * kDegree, intensity); }

// A light coming down at 45 degrees from -z, and a box that stands in its way to the floor's
// origin (seen by the camera beside the centre pixel, not on it).
vhost::ObjectItem& slantedSunAndBlocker(vhost::Scene& scene) {
    addDistantLight(scene, "Sun", 0.0, 45.0 * kDegree);
    vhost::ObjectItem& box = scene.addObject("Blocker");
    box.mesh = vhost::makeBoxMesh(0.5, 0.5, 0.5, "Blocker");
    // From the floor's origin towards the light the path rises along (0, 1, -1) / sqrt 2 and
    // reaches height 1 at z = -1, inside the box centred at (0, 1, -0.9).
    box.motion.position = {0.0, 1.0, -0.9};
    scene.addSurface(box, "Blocker");
    return box;
}

// Scales every channel by one factor, e.g. 0.8 gives (0.4, 0.2, 0.8).
vhost::Vec3 floorTimes(double factor) { return {kFloorColor[0] * factor, kFloorColor[1] * factor, kFloorColor[2] * factor}; }

// Each expected colour is floor colour x diffuse 0.8 x the light terms of the case. Cases
// expecting black rely on the base scene contributing no light of its own.
const FloorCase kFloorCases[] = {
    {"lit from above", [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) { sunFromAbove(s); }, floorTimes(0.8)},
    {"light colour and intensity",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         sunFromAbove(s, 0.5);
         // The light just added is the last item. Intensity 0.5 times colour (1, 0.5, 0.25) gives
         // red 0.5 x 0.8 x 0.5 = 0.2.
         static_cast<vhost::LightItem&>(*s.items().back()).color = {1.0, 0.5, 0.25};
     },
     {0.5 * 0.8 * 0.5, 0.25 * 0.8 * 0.25, 1.0 * 0.8 * 0.125}},
    {"light without diffuse",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         sunFromAbove(s);
         // Assigning the flag replaces all the light's flags; without diffuse light the floor
         // receives nothing.
         static_cast<vhost::LightItem&>(*s.items().back()).flags = HOST_LFL_NO_DIFFUSE;
     },
     {0.0, 0.0, 0.0}},
    {"object excluded from the light",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         sunFromAbove(s);
         // Exclusion is by object name, so listing "Floor" removes this light from the floor
         // alone.
         static_cast<vhost::LightItem&>(*s.items().back()).excludedObjects = {"Floor"};
     },
     {0.0, 0.0, 0.0}},
    {"point light above",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         // Straight above the centre, so N.L = 1. The expected 0.8 factor, equal to the sun's,
         // shows no falloff is applied at distance 2.
         s.addLight("Bulb", HOST_LIGHT_POINT).motion.position = {0.0, 2.0, 0.0};
     },
     floorTimes(0.8)},
    {"spot light pointing away",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         vhost::LightItem& spot = s.addLight("Spot", HOST_LIGHT_SPOT);
         spot.motion.position = {0.0, 2.0, 0.0};
         spot.motion.rotation = {0.0, -90.0 * kDegree, 0.0};  // shining up
     },
     {0.0, 0.0, 0.0}},
    {"ambient only",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         s.ambientColor = {1.0, 1.0, 0.5};
         // Ambient is colour x intensity x diffuse: blue 1.0 x 0.8 x (0.5 x 0.2) = 0.08.
         s.ambientIntensity = 0.2;
     },
     {0.5 * 0.8 * 0.2, 0.25 * 0.8 * 0.2, 1.0 * 0.8 * 0.1}},
    {"luminous, no light", [](vhost::Scene&, vhost::ObjectItem&, vhost::Surface& f) { f.luminosity = 0.5; },
     floorTimes(0.5)},
    {"highlight facing the camera",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface& f) {
         sunFromAbove(s);
         // The highlight adds 1 to every channel regardless of surface colour, so red reaches 0.4
         // + 1 = 1.4 without clamping.
         f.specular = 1.0;
     },
     {0.5 * 0.8 + 1.0, 0.25 * 0.8 + 1.0, 1.0 * 0.8 + 1.0}},
    {"light without specular",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface& f) {
         sunFromAbove(s);
         // With specular switched off on the light, only the diffuse 0.8 term remains despite the
         // surface's specular of 1.
         static_cast<vhost::LightItem&>(*s.items().back()).flags = HOST_LFL_NO_SPECULAR;
         f.specular = 1.0;
     },
     floorTimes(0.8)},
    {"shadow of a box", [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) { slantedSunAndBlocker(s); },
     {0.0, 0.0, 0.0}},
    {"shadow option off",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         slantedSunAndBlocker(s);
         // Clearing the shadow trace option lets the light reach the floor: 0.8 x 0.7071 per
         // channel.
         s.render.renderOptions &= ~HOST_ROPT_SHADOWTRACE;
     },
     floorTimes(0.8 * kHalf)},
    {"light without shadows",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         slantedSunAndBlocker(s);
         for (const auto& item : s.items())
             if (item->type == vhost::ItemType::Light) static_cast<vhost::LightItem&>(*item).shadowType = 0;
     },
     floorTimes(0.8 * kHalf)},
    {"blocker that casts no shadow",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         // The blocker only receives shadows and casts none, so the floor stays lit.
         slantedSunAndBlocker(s).shadowOptions = HOST_OSHAD_RECEIVE;
     },
     floorTimes(0.8 * kHalf)},
    {"floor that receives no shadow",
     [](vhost::Scene& s, vhost::ObjectItem& floor, vhost::Surface&) {
         slantedSunAndBlocker(s);
         // The floor only casts shadows and receives none, so the box's shadow does not darken it.
         floor.shadowOptions = HOST_OSHAD_CAST;
     },
     floorTimes(0.8 * kHalf)},
    {"caustics through a tinted pane",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         vhost::ObjectItem& pane = slantedSunAndBlocker(s);
         // Red: 0.5 x 0.8 x 0.7071 x 2 x 0.25 = 0.1414. The blue factor of 0.0625 is (0.5 x 0.5)
         // squared.
         pane.surfaces[0]->transparency = 0.5;
         pane.surfaces[0]->color[0] = 1.0;
         pane.surfaces[0]->color[1] = 0.5;
         pane.surfaces[0]->color[2] = 0.5;
         s.render.renderOptions |= HOST_ROPT_CAUSTICS;
         s.render.causticsIntensity = 2.0;
     },
     // Two faces of the box: (0.5 colour x 0.5) squared, times N.L and the intensity.
     {0.5 * 0.8 * kHalf * 2.0 * 0.25, 0.25 * 0.8 * kHalf * 2.0 * 0.0625, 1.0 * 0.8 * kHalf * 2.0 * 0.0625}},
    {"radiosity from the backdrop",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         // Radiosity rays that reach the backdrop bring its colour times intensity 0.5: red 0.5 x
         // 0.8 x 0.5 x 0.5 = 0.1.
         s.render.renderOptions |= HOST_ROPT_RADIOSITY;
         s.render.backdropColor = {0.5, 0.4, 0.2};
         s.render.radiosityRays = 8;
         s.render.radiosityIntensity = 0.5;
     },
     {0.5 * 0.8 * 0.5 * 0.5, 0.25 * 0.8 * 0.4 * 0.5, 1.0 * 0.8 * 0.2 * 0.5}},
    {"radiosity under a luminous ceiling",
     [](vhost::Scene& s, vhost::ObjectItem&, vhost::Surface&) {
         s.render.renderOptions |= HOST_ROPT_RADIOSITY;
         vhost::ObjectItem& ceiling = s.addObject("Ceiling");
         // A plane this large at height 20 catches every upward ray from the centre spot. Its 0.6
         // glow with diffuse 0 gives colour x 0.8 x 0.6.
         ceiling.mesh = vhost::makePlaneMesh(1e5, 1, "Ceiling");
         ceiling.motion.position = {0.0, 20.0, 0.0};
         vhost::Surface& glow = s.addSurface(ceiling, "Ceiling");
         glow.luminosity = 1.0;
         glow.diffuse = 0.0;
         glow.color[0] = glow.color[1] = glow.color[2] = 0.6;
     },
     floorTimes(0.8 * 0.6)},
};

class FloorLighting : public ::testing::TestWithParam<FloorCase> {};

TEST_P(FloorLighting, CentrePixelHasTheExpectedColour) {
    const FloorCase& floorCase = GetParam();
    vhost::Host host;
    vhost::Scene scene = emptyScene();
    // A 1e4 floor fills the whole view.
    vhost::ObjectItem& floor = addFloor(scene, "Floor", 1e4, kFloorColor);
    vhost::Surface& surface = *floor.surfaces[0];
    surface.diffuse = 0.8;
    // An odd 41 x 41 frame puts the centre exactly on pixel (20, 20).
    addTopCamera(scene, 5.0, 41, 41);
    floorCase.setUp(scene, floor, surface);
    host.setScene(std::move(scene));
    const Capture capture = renderCapture(host);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;
    // A tolerance of 1e-4 holds because the centre values are exact products with no sampling
    // noise.
    expectColor(capture.frames[0].pixel(20, 20), floorCase.expected, 1e-4, floorCase.name);
}

// Case names become test names, with every non-alphanumeric character turned into '_': "lit from
// above" becomes "lit_from_above".
INSTANTIATE_TEST_SUITE_P(Cases, FloorLighting, ::testing::ValuesIn(kFloorCases),
                         [](const ::testing::TestParamInfo<FloorCase>& info) {
                             std::string name = info.param.name;
                             for (char& letter : name)
                                 if (!std::isalnum(static_cast<unsigned char>(letter))) letter = '_';
                             return name;
                         });

TEST(RenderLighting, AShaderSettingLuminousOneAndDiffuseZeroShowsItsColourFlat) {
    rendermodule::reset();
    rendermodule::hooks().shade = [](int, HostShaderAccess& access) {
        access.color[0] = 0.2;
        access.color[1] = 0.5;
        access.color[2] = 0.8;
        // Luminous 1 with diffuse and specular 0 override the surface's own specular of 1 and the
        // scene's 0.3 ambient. Every covered pixel is then exactly the shader's colour, whatever
        // the light.
        access.luminous = 1.0;
        access.diffuse = 0.0;
        access.specular = 0.0;
    };
    vhost::Host host;
    vhost::Scene scene = emptyScene();
    const double red[3] = {1.0, 0.0, 0.0};
    vhost::Surface& ball = addSphere(scene, "Ball", {0.0, 0.0, 0.0}, 1.0, red);
    ball.specular = 1.0;
    scene.ambientIntensity = 0.3;
    addCamera(scene, {0.0, 0.0, -5.0}, 40, 30);
    addDistantLight(scene, "Sun", 30.0 * kDegree, 20.0 * kDegree);
    host.setScene(std::move(scene));
    vhost::Module& module = host.addLinkedModule(rendermodule::descriptor(), "render");
    host.attachShader(module, rendermodule::kShader, *host.scene().surfaces()[0]);

    const Capture capture = renderCapture(host);
    ASSERT_TRUE(capture.report.ok) << capture.report.error;
    const FrameCopy& frame = capture.frames[0];
    int covered = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const float* pixel = frame.pixel(x, y);
            // Alpha 0 marks the backdrop, which is not checked.
            if (pixel[3] == 0.0f) continue;
            ++covered;
            // ASSERT stops at the first wrong pixel instead of reporting hundreds.
            ASSERT_FLOAT_EQ(pixel[0], 0.2f) << x << "," << y;
            ASSERT_FLOAT_EQ(pixel[1], 0.5f) << x << "," << y;
            ASSERT_FLOAT_EQ(pixel[2], 0.8f) << x << "," << y;
        }
    // More than 100 covered pixels shows the sphere was actually rendered.
    EXPECT_GT(covered, 100);
}

}  // namespace
