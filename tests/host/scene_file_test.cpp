// Scene files: a scene using every section survives load -> save -> load -> save byte for byte
// with instance data passing through the servers' load and save; keyframed channels, look-at
// targets and parents give the expected motion; mesh files come in through assimp with their
// points, polygons, surfaces and vertex maps; bad input gives one line naming the place.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/scene/image_codec.h"
#include "host/scene/mesh_import.h"
#include "host/scene/scene_file.h"
#include "host/scene/scene_json.h"
#include "tests/host/test_module.h"

namespace {

// The scene file gives angles in degrees, while the scene stores radians.
constexpr double kDegree = 3.14159265358979323846 / 180.0;
// This is assimp's sample model folder. The import tests and richScene need these files installed.
const std::string kModels = "/usr/share/assimp/models/";

// A fresh folder under the test temp dir holding a 2x2 PNG "bumps.png".
std::string makeFolder(const std::string& name) {
    // Any earlier folder of this name is removed, so every run starts with only bumps.png in it.
    const std::string folder = testing::TempDir() + "scene_file_" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    vhost::DecodedImage image;
    image.width = 2;
    image.height = 2;
    image.channels = 3;
    // These are three channels per pixel in row order: black, white on the first row and white,
    // black on the second.
    image.pixels = {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0};
    std::string error;
    // EXPECT rather than ASSERT is used because this helper returns a value.
    EXPECT_TRUE(vhost::writePng(folder + "/bumps.png", image, error)) << error;
    return folder;
}

// The file is opened in binary mode so the text is written byte for byte, with no newline
// translation.
void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// This reads the whole file as raw bytes, so round-trip comparisons see every byte. A file that
// cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A host with the linked test module, fresh records.
std::unique_ptr<vhost::Host> testHost() {
    // The module's record is reset before the host exists, so it only holds calls this host
    // causes.
    testmodule::reset();
    auto host = std::make_unique<vhost::Host>();
    host->addLinkedModule(testmodule::descriptor(), "test module");
    return host;
}

// This returns the first item with the given name and throws when there is none. The static_cast
// does no check, so the caller must ask for the item's real kind.
template <typename Kind>
Kind& itemNamed(vhost::Host& host, const std::string& name) {
    for (const auto& item : host.scene().items())
        if (item->name == name) return static_cast<Kind&>(*item);
    throw std::runtime_error("no item " + name);
}

// The raw string is closed and reopened around kModels so the mesh path is absolute. Shader data
// comes as one string with newlines, image filter data as an array of lines. Floor has a polygon
// with no surface, null vertex map entries, per-polygon values, and two maps both named Mask but
// of different types. Spot names Ring as parent before Ring is declared.
std::string richScene() {
    return R"({
  "format": "vhost-scene",
  "version": 1,
  "name": "Everything",
  "frames": {"start": 1, "end": 10, "step": 1, "rate": 25},
  "render": {"camera": "Side", "reflection": true, "transparency": true, "recursionDepth": 6,
             "adaptiveThreshold": 0.05, "backdrop": [0.1, 0.2, 0.3],
             "radiosity": {"enabled": true, "rays": 32, "intensity": 0.7},
             "caustics": {"enabled": true, "intensity": 0.5}},
  "ambient": {"color": [0.9, 0.9, 1], "intensity": 0.1},
  "images": [{"name": "Bumps", "file": "bumps.png"}],
  "cameras": [
    {"name": "Front", "position": [0, {"keys": [[1, 1], [10, 3.5]]}, -6], "target": [0, 1, 0]},
    {"name": "Side", "position": [6, 2, 0], "rotation": [-90, 10.5, 0.1], "zoom": 2.5,
     "width": 320, "height": 240, "pixelAspect": 1.1,
     "limitedRegion": {"enabled": true, "bounds": [10, 20, 300, 200]},
     "antialiasing": {"min": 2, "max": 8}, "threads": 3}
  ],
  "lights": [
    {"name": "Sun", "type": "distant", "rotation": [30, 45, 0], "color": [1, 0.9, 0.8], "intensity": 1.2},
    {"name": "Bulb", "type": "point", "position": [-3, 3, -2], "shadows": false, "noSpecular": true,
     "exclude": ["Floor"]},
    {"name": "Spot", "type": "spot", "position": [0, 5, 0], "target": [{"keys": [[1, 0], [10, 2]]}, 0, 0],
     "coneAngle": 20.5, "edgeAngle": 3, "noDiffuse": true, "parent": "Ring"}
  ],
  "pixelFilters": [{"server": "Test::Pixel", "enabled": false}],
  "imageFilters": [{"server": "Test::Image", "data": ["{ Settings 'TSET'", "  I4 -3", "  FP 1.5", "  Str \"image\"", "}"]}],
  "objects": [
    {"name": "Crate", "mesh": ")" + kModels + R"(OBJ/box.obj", "scale": [0.5, 0.5, 0.5],
     "rotation": [{"keys": [[1, 0], [5, 90], [9, 180]], "interpolation": "step"}, 0, 0],
     "surfaces": [{"name": "Default", "color": [0.2, 0.4, 0.6], "specular": 0.3, "glossiness": 0.7,
                   "reflection": 0.1, "transparency": 0.2, "refractionIndex": 1.33, "translucency": 0.05,
                   "luminosity": 0.01, "diffuse": 0.8, "smoothing": {"enabled": true, "angle": 45.25},
                   "bump": {"image": "Bumps", "strength": 0.75},
                   "shaders": [{"server": "Test::Shader", "data": "{ Settings 'TSET'\n  I4 42\n  FP 0.25\n  Str \"hello\"\n}\n"},
                               {"server": "Test::Shader", "enabled": false}]}]},
    {"name": "Ring", "primitive": {"type": "torus", "radius": 2, "tubeRadius": 0.3, "segments": 12, "sides": 6},
     "parent": "Crate", "position": [0, 1, 0], "pivot": [0.5, 0, 0], "dissolve": 0.25,
     "shadows": {"self": false, "cast": true, "receive": false}},
    {"name": "Floor", "geometry": {"points": [[-1, 0, -1], [1, 0, -1], [1, 0, 1], [-1, 0, 1], [0, 0.1, 0]],
                                   "polygons": [{"vertices": [0, 3, 2, 1], "surface": "Tiles"},
                                                {"vertices": [0, 4, 1]}]},
     "vertexMaps": [{"name": "Paint", "type": "rgb", "values": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 1, 1], [0.1, 0.2, 0.3]]},
                    {"name": "Mask", "type": "weight", "values": [0, 0.25, 0.5, 1, 0.3]},
                    {"name": "Seams", "type": "uv", "values": [[0, 0], null, [1, 1], [0, 1], null],
                     "perPolygon": [{"polygon": 1, "point": 4, "value": [0.5, 0.125]},
                                    {"polygon": 0, "point": 1, "value": [1, 0]}]},
                    {"name": "Mask", "type": "rgba", "values": [[0, 0, 0, 1], [0, 0, 0, 1], [0, 0, 0, 1], [0, 0, 0, 1], [0, 0, 0, 1]],
                     "perPolygon": [{"polygon": 1, "point": 0, "value": [1, 0.5, 0.25, 0]}]},
                    {"name": "Fade", "type": "weight", "values": [null, null, null, null, 1],
                     "perPolygon": [{"polygon": 1, "point": 0, "value": 0.75}]}],
     "surfaces": [{"name": "Tiles", "color": [0.9, 0.9, 0.85]}]}
  ]
})";
}

// The scene is checked after the first load. It is then saved, loaded and saved again, and the two
// saves are compared.
TEST(SceneFile, RoundTripIsByteIdenticalAndKeepsEveryValue) {
    const std::string folder = makeFolder("roundtrip");
    writeFile(folder + "/in.json", richScene());
    auto host = testHost();
    std::string error;
    // The empty options mean the module already linked into the host serves the shaders and
    // filters.
    ASSERT_TRUE(vhost::loadSceneFile(*host, folder + "/in.json", {}, error)) << error;

    // What the file said arrived in the scene.
    vhost::Scene& scene = host->scene();
    const auto& side = itemNamed<vhost::CameraItem>(*host, "Side");
    EXPECT_EQ(scene.activeCamera(), &side);
    // The file's -90 and 10.5 degrees arrive as radians.
    EXPECT_DOUBLE_EQ(side.motion.rotation.x, -90 * kDegree);
    EXPECT_DOUBLE_EQ(side.motion.rotation.y, 10.5 * kDegree);
    EXPECT_EQ(scene.render.minSamples, 2);
    EXPECT_EQ(scene.render.maxSamples, 8);
    EXPECT_EQ(scene.render.threads, 3);
    // Shadow tracing is on although the file never mentions it. The other four flags come from the
    // render, radiosity and caustics fields.
    EXPECT_EQ(scene.render.renderOptions, HOST_ROPT_SHADOWTRACE | HOST_ROPT_REFLECTTRACE | HOST_ROPT_TRANSPARENCYTRACE |
                                              HOST_ROPT_RADIOSITY | HOST_ROPT_CAUSTICS);
    EXPECT_EQ(scene.render.radiosityRays, 32);
    EXPECT_TRUE(side.limitedRegion);
    EXPECT_EQ(side.region, (std::array<int, 4>{10, 20, 300, 200}));
    const auto& bulb = itemNamed<vhost::LightItem>(*host, "Bulb");
    EXPECT_EQ(bulb.excludedObjects, std::vector<std::string>{"Floor"});
    // "shadows": false gives both shadow type 0 and the no-shadow flag. "noSpecular" adds its own
    // flag.
    EXPECT_EQ(bulb.shadowType, 0);
    EXPECT_EQ(bulb.flags, unsigned(HOST_LFL_NO_SHADOW | HOST_LFL_NO_SPECULAR));
    const auto& spot = itemNamed<vhost::LightItem>(*host, "Spot");
    EXPECT_DOUBLE_EQ(spot.coneAngle, 20.5 * kDegree);
    // The parent resolves to Ring even though the lights come before the objects in the file.
    EXPECT_EQ(spot.parent, &itemNamed<vhost::Item>(*host, "Ring"));
    const auto& crate = itemNamed<vhost::ObjectItem>(*host, "Crate");
    ASSERT_EQ(crate.surfaces.size(), 1u);
    const vhost::Surface& crateSurface = *crate.surfaces[0];
    EXPECT_EQ(crateSurface.bumpImage, "Bumps");
    EXPECT_TRUE(crateSurface.smoothing);
    EXPECT_DOUBLE_EQ(crateSurface.smoothingAngle, 45.25 * kDegree);
    const auto& ring = itemNamed<vhost::ObjectItem>(*host, "Ring");
    // The self false, cast true and receive false settings leave only the cast bit.
    EXPECT_EQ(ring.shadowOptions, unsigned(HOST_OSHAD_CAST));
    ASSERT_EQ(ring.surfaces.size(), 1u);
    EXPECT_EQ(ring.surfaces[0]->name, "Ring");  // a primitive's surface defaults to the object's name
    // A torus of 12 segments by 6 sides gives 12 * 6 = 72 polygons.
    EXPECT_EQ(ring.mesh.polygons.size(), 72u);
    const auto& floor = itemNamed<vhost::ObjectItem>(*host, "Floor");
    // All five maps are kept, including the weight and rgba maps that share the name Mask.
    ASSERT_EQ(floor.mesh.vertexMaps.size(), 5u);
    EXPECT_EQ(floor.mesh.vertexMaps[1].values, (std::vector<float>{0, 0.25f, 0.5f, 1, 0.3f}));
    // Points a map leaves out, and a polygon's own values at its points.
    const vhost::VertexMap& seams = floor.mesh.vertexMaps[2];
    // A null entry marks a point as absent from the map. A map with no nulls leaves absent empty
    // rather than filling it with false.
    EXPECT_EQ(seams.absent, (std::vector<bool>{false, true, false, false, true}));
    EXPECT_TRUE(floor.mesh.vertexMaps[1].absent.empty());
    ASSERT_EQ(seams.perPolygon.size(), 2u);
    // Per-polygon values are keyed by {polygon, point}. Polygon 1 at point 4 holds the value the
    // file gave.
    EXPECT_EQ(seams.perPolygon.at({1, 4}), (std::vector<float>{0.5f, 0.125f}));
    EXPECT_EQ(floor.mesh.vertexMaps[4].perPolygon.at({1, 0}), std::vector<float>{0.75f});
    ASSERT_EQ(floor.surfaces.size(), 2u);  // declared "Tiles", then "Floor" from the second polygon
    EXPECT_EQ(floor.surfaces[1]->name, "Floor");

    // Instances: filters first, then shaders; data went through the servers' load callbacks.
    ASSERT_EQ(host->instances().size(), 4u);
    EXPECT_EQ(host->instances()[0]->serverName(), testmodule::kPixel);
    EXPECT_EQ(host->instances()[1]->serverName(), testmodule::kImage);
    EXPECT_EQ(host->shadersOf(crateSurface).size(), 2u);
    EXPECT_FALSE(scene.pixelFilters[0].enabled);
    EXPECT_FALSE(crateSurface.shaders[1].enabled);
    const auto& calls = testmodule::record().calls;
    // Only the shader that had data in the file went through the load callback. The disabled one
    // without data was not loaded.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "load Test::Shader"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "load Test::Image"), 1);

    ASSERT_TRUE(vhost::saveSceneFile(*host, folder + "/once.json", error)) << error;
    const std::string once = readFile(folder + "/once.json");
    // The data are what the servers saved: the loaded values, and defaults for the shader that
    // had none in the file.
    EXPECT_NE(once.find("\"  I4 42\""), std::string::npos);
    EXPECT_NE(once.find("\"  Str \\\"hello\\\"\""), std::string::npos);
    EXPECT_NE(once.find("\"  I4 0\""), std::string::npos);
    EXPECT_NE(once.find("\"  I4 -3\""), std::string::npos);
    // The image path is still written relative to the scene file's folder.
    EXPECT_NE(once.find("\"file\": \"bumps.png\""), std::string::npos);  // still beside the scene

    ASSERT_TRUE(vhost::loadSceneFile(*host, folder + "/once.json", {}, error)) << error;
    ASSERT_TRUE(vhost::saveSceneFile(*host, folder + "/twice.json", error)) << error;
    // Loading the first save and saving again must give the same bytes.
    EXPECT_EQ(readFile(folder + "/twice.json"), once);

    // Saved elsewhere, the paths still reach the same files.
    const std::string elsewhere = makeFolder("roundtrip_elsewhere");
    ASSERT_TRUE(vhost::saveSceneFile(*host, elsewhere + "/moved.json", error)) << error;
    ASSERT_TRUE(vhost::loadSceneFile(*host, elsewhere + "/moved.json", {}, error)) << error;
    // After saving into another folder and loading from there, the image still resolves to the
    // original folder's bumps.png.
    EXPECT_EQ(host->scene().images()[0]->filePath, folder + "/bumps.png");
}

// A scene built in code, with no mesh file, is saved with its points and polygons written inline.
TEST(SceneFile, BuiltInSceneIsWrittenAsInlineGeometryAndReadBackTheSame) {
    auto host = testHost();
    std::string first, second, error;
    {
        vhost::Scene demo;
        vhost::ObjectItem& object = demo.addObject("Tri");
        object.mesh.points = {{0.1f, 0, 0}, {1, 0, 0}, {0, 1.0f / 3.0f, 0}};
        object.mesh.polygons = {{{0, 1, 2}, "S"}};
        demo.addSurface(object, "S").smoothingAngle = 0.3;
        object.motion.rotation = {0.1, -0.2, 3.0};
        host->setScene(std::move(demo));
    }
    // An empty folder argument gives no base for relative paths. The scene has none to write
    // anyway.
    ASSERT_TRUE(vhost::sceneFileText(*host, "", first, error)) << error;
    ASSERT_TRUE(vhost::loadSceneText(*host, first, "", "text", {}, error)) << error;
    const auto& tri = itemNamed<vhost::ObjectItem>(*host, "Tri");
    // 1/3 as a float, and the radian values, are written with enough digits to read back exactly.
    EXPECT_EQ(tri.mesh.points[2][1], 1.0f / 3.0f);  // floats and radians come back exactly
    EXPECT_EQ(tri.motion.rotation.y, -0.2);
    EXPECT_EQ(tri.surfaces[0]->smoothingAngle, 0.3);
    ASSERT_TRUE(vhost::sceneFileText(*host, "", second, error)) << error;
    EXPECT_EQ(first, second);
}

TEST(SceneFile, AnglesConvertBackToTheSameRadians) {
    // This includes values with no short decimal form, such as 2/3 and 2*pi. Each must survive
    // radians -> degrees -> radians exactly.
    for (double radians : {0.1, -0.2, 1.0, 3.0, 2.0 / 3.0, 1e-9, 6.283185307179586, 0.7853981633974483}) {
        const double degrees = vhost::degreesOf(radians);
        EXPECT_EQ(vhost::radiansOf(degrees), radians) << radians;
    }
    // A degree value written in a file must come back unchanged after a load and save, such as 15
    // and 10.5.
    EXPECT_EQ(vhost::degreesOf(vhost::radiansOf(15.0)), 15.0);  // a written 15 stays 15
    EXPECT_EQ(vhost::degreesOf(vhost::radiansOf(10.5)), 10.5);
}

TEST(SceneFile, EnvelopesInterpolateLinearlyOrStepAndHoldOutside) {
    vhost::Envelope linear;
    // The keys are (1, 0), (11, 10) and (21, 0). Linear at 3.5 gives (3.5 - 1) / 10 * 10 = 2.5, at
    // 16 gives 5 and at 20.5 gives 0.5. Step holds the last key reached, so 3.5 gives 0 and 16
    // gives 10.
    linear.keys = {{1, 0}, {11, 10}, {21, 0}};
    vhost::Envelope step = linear;
    step.interpolation = vhost::Interpolation::Step;
    const struct {
        double frame, linear, step;
    } cases[] = {{-5, 0, 0}, {1, 0, 0}, {3.5, 2.5, 0}, {11, 10, 10}, {16, 5, 10}, {20.5, 0.5, 10}, {21, 0, 0}, {99, 0, 0}};
    for (const auto& c : cases) {
        // The second argument, 7, is used only when there are no keys.
        EXPECT_DOUBLE_EQ(linear.valueAt(c.frame, 7), c.linear) << c.frame;
        EXPECT_DOUBLE_EQ(step.valueAt(c.frame, 7), c.step) << c.frame;
    }
    EXPECT_EQ(vhost::Envelope().valueAt(3, 7), 7);  // no keys: the constant
}

TEST(SceneFile, MotionFollowsKeysTargetsAndParents) {
    auto host = testHost();
    std::string error;
    // At 10 frames per second, a key frame f is time f / 10. The camera's x moves 0 -> 10 over
    // frames 0..10, and the base turns 180 degrees over frames 0..20.
    ASSERT_TRUE(vhost::loadSceneText(*host, R"({
      "frames": {"rate": 10},
      "cameras": [{"name": "Cam", "position": [{"keys": [[0, 0], [10, 10]]}, 0, -5], "target": [0, 0, 0]}],
      "objects": [
        {"name": "Base", "primitive": {"type": "box"}, "position": [0, 1, 0],
         "rotation": [{"keys": [[0, 0], [20, 180]]}, 0, 0]},
        {"name": "Arm", "parent": "Base", "primitive": {"type": "box"}, "position": [2, 0, 0],
         "scale": [1, {"keys": [[0, 1], [10, 3]], "interpolation": "step"}, 1]}
      ]})", "", "motion", {}, error)) << error;
    const vhost::Scene& scene = host->scene();
    const auto& camera = itemNamed<vhost::CameraItem>(*host, "Cam");
    const auto& arm = itemNamed<vhost::ObjectItem>(*host, "Arm");
    // Frame 5 is time 0.5 at 10 frames per second.
    const vhost::Motion cameraAt5 = scene.motionAt(camera, 0.5);
    EXPECT_DOUBLE_EQ(cameraAt5.position.x, 5.0);
    EXPECT_DOUBLE_EQ(cameraAt5.rotation.x, std::atan2(-5.0, 5.0));  // heading towards the origin
    EXPECT_DOUBLE_EQ(cameraAt5.rotation.y, 0.0);
    // The camera's +z turned by -45 degrees heading becomes (-sqrt(0.5), 0, sqrt(0.5)).
    const vhost::Vec3 forward = scene.worldDirection(&camera, {0, 0, 1}, 0.5);
    EXPECT_NEAR(forward.x, -std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(forward.z, std::sqrt(0.5), 1e-12);
    // The arm rides on the base, which has turned 90 degrees by frame 10: +x becomes -z.
    const vhost::Vec3 armOrigin = scene.worldPoint(&arm, {0, 0, 0}, 1.0);
    EXPECT_NEAR(armOrigin.x, 0.0, 1e-12);
    EXPECT_NEAR(armOrigin.y, 1.0, 1e-12);
    EXPECT_NEAR(armOrigin.z, -2.0, 1e-12);
    // Time 0.95 is frame 9.5. The step key at frame 10 has not been reached, so the scale is still
    // 1.
    EXPECT_DOUBLE_EQ(scene.motionAt(arm, 0.95).scale.y, 1.0);  // step: holds until frame 10
    EXPECT_DOUBLE_EQ(scene.motionAt(arm, 1.0).scale.y, 3.0);
    // localPoint undoes worldPoint through the chain.
    const vhost::Vec3 local = scene.localPoint(&arm, scene.worldPoint(&arm, {0.3, -0.7, 1.1}, 0.7), 0.7);
    EXPECT_NEAR(local.x, 0.3, 1e-12);
    EXPECT_NEAR(local.y, -0.7, 1e-12);
    EXPECT_NEAR(local.z, 1.1, 1e-12);
}

TEST(SceneFile, MeshFilesKeepTheirPolygonsPointsSurfacesAndVertexMaps) {
    const struct {
        const char* file;
        // polygonSize 0 means the polygons are of mixed sizes, and the per-polygon size check is
        // skipped.
        size_t points, polygons, polygonSize;  // polygonSize 0: mixed
        std::vector<std::string> surfaces;
        std::vector<std::string> maps;  // "type:name:dimension"
    } cases[] = {
        {"OBJ/box.obj", 8, 6, 4, {"Default"}, {}},
        {"PLY/cube.ply", 8, 6, 4, {"Default"}, {}},
        {"PLY/cube_uv.ply", 20, 6, 4, {"Default"}, {"uv:UV:2"}},
        {"OBJ/cube_with_vertexcolors.obj", 8, 12, 3, {"DefaultMaterial"}, {"rgba:Color:4"}},
        {"LWO/LWO2/boxuv.lwo", 24, 6, 4, {"boxSurface"}, {"uv:UV:2"}},
        {"LWO/LWO2/hierarchy.lwo", 290, 306, 0, {"Default", "BoxOnLayer3", "RedBox"}, {}},
        {"LWO/LWO2/concave_polygon.lwo", 64, 1, 66, {"test_Smoothing"}, {}},
        {"glTF2/BoxTextured-glTF/BoxTextured.gltf", 21, 12, 3, {"Texture"}, {"uv:UV:2"}},
    };
    // map.type is used as an index, so this order must match the vertex map type enum's order.
    const char* typeNames[] = {"uv", "rgb", "rgba", "weight"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        vhost::ImportedMesh imported;
        std::string error;
        // Some files give more points than corners, such as cube_uv.ply's 20. The concave LWO
        // polygon stays one polygon of 66 corners.
        ASSERT_TRUE(vhost::importMeshFile(kModels + c.file, imported, error)) << error;
        const vhost::Mesh& mesh = imported.mesh;
        EXPECT_EQ(mesh.points.size(), c.points);
        EXPECT_EQ(mesh.polygons.size(), c.polygons);
        for (const vhost::MeshPolygon& polygon : mesh.polygons) {
            if (c.polygonSize) {
                EXPECT_EQ(polygon.vertices.size(), c.polygonSize);
            }
            // Every corner must index an existing point. ASSERT stops at the first bad index
            // instead of reading further.
            for (uint32_t vertex : polygon.vertices) ASSERT_LT(vertex, mesh.points.size());
        }
        std::vector<std::string> surfaces;
        for (const auto& surface : imported.surfaces) surfaces.push_back(surface.name);
        EXPECT_EQ(surfaces, c.surfaces);
        std::vector<std::string> maps;
        for (const vhost::VertexMap& map : mesh.vertexMaps) {
            maps.push_back(std::string(typeNames[static_cast<int>(map.type)]) + ":" + map.name + ":" +
                           std::to_string(map.dimension));
            // Each map holds dimension floats for every point, even for points the file gave no
            // value.
            EXPECT_EQ(map.values.size(), mesh.points.size() * map.dimension);
            // Maps that come from a mesh file are flagged as imported.
            EXPECT_TRUE(map.imported);
        }
        EXPECT_EQ(maps, c.maps);
    }
}

// A file's vertex normals arrive per corner, in the host's handedness and the polygon's corner
// order; a file without normals gives none. A surface can turn them off, and a scene written
// back says so only then.
TEST(SceneFile, MeshFileNormalsArrivePerCornerAndASurfaceMayTurnThemOff) {
    const std::string folder = makeFolder("mesh_normals");
    // This is one triangle whose three corners use normals (1, 0, 0), (0, 1, 0) and (0, 0, 1) in
    // turn.
    writeFile(folder + "/tri.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 1 0 0\nvn 0 1 0\nvn 0 0 1\nf 1//1 2//2 3//3\n");
    vhost::ImportedMesh imported;
    std::string error;
    ASSERT_TRUE(vhost::importMeshFile(folder + "/tri.obj", imported, error)) << error;
    ASSERT_EQ(imported.mesh.polygons.size(), 1u);
    // The first corner stays first, the others go the other way round; z is negated.
    EXPECT_EQ(imported.mesh.cornerNormals, (std::vector<float>{1, 0, 0, 0, 0, -1, 0, 1, 0}));
    ASSERT_TRUE(vhost::importMeshFile(kModels + "OBJ/box.obj", imported, error)) << error;
    // Importing into the same ImportedMesh again must clear the previous normals when the new file
    // has none.
    EXPECT_TRUE(imported.mesh.cornerNormals.empty());
    ASSERT_TRUE(vhost::importMeshFile(kModels + "PLY/Wuson.ply", imported, error)) << error;
    size_t corners = 0;
    for (const vhost::MeshPolygon& polygon : imported.mesh.polygons) corners += polygon.vertices.size();
    // There are three floats for every polygon corner, counted over the whole mesh.
    EXPECT_EQ(imported.mesh.cornerNormals.size(), corners * 3);

    // The scene's surface name must match the OBJ's default material, or the load fails as unused.
    // Only meshNormals false is written back.
    for (const bool meshNormals : {true, false}) {
        SCOPED_TRACE(meshNormals);
        writeFile(folder + "/s.json", std::string("{\"objects\": [{\"name\": \"T\", \"mesh\": \"tri.obj\", \"surfaces\": "
                                                  "[{\"name\": \"DefaultMaterial\", \"smoothing\": {\"meshNormals\": ") +
                                                      (meshNormals ? "true" : "false") + "}}]}]}");
        auto host = testHost();
        ASSERT_TRUE(vhost::loadSceneFile(*host, folder + "/s.json", {}, error)) << error;
        ASSERT_EQ(host->scene().surfaces().size(), 1u);
        EXPECT_EQ(host->scene().surfaces()[0]->meshNormals, meshNormals);
        std::string text;
        ASSERT_TRUE(vhost::sceneFileText(*host, folder, text, error)) << error;
        // The setting appears in the saved text only when it is off, which is the case that
        // differs from the default.
        EXPECT_EQ(text.find("meshNormals") != std::string::npos, !meshNormals) << text;
    }
}

TEST(SceneFile, ImportedPolygonsFaceOutwardAndUvValuesArrive) {
    for (const char* file : {"OBJ/box.obj", "PLY/cube.ply", "LWO/LWO2/boxuv.lwo"}) {
        SCOPED_TRACE(file);
        vhost::ImportedMesh imported;
        std::string error;
        ASSERT_TRUE(vhost::importMeshFile(kModels + file, imported, error)) << error;
        const vhost::Mesh& mesh = imported.mesh;
        vhost::Vec3 centre;
        // The centre is the mean of all points. The outward test below relies on these meshes
        // being convex around it.
        for (const auto& p : mesh.points) centre = centre + vhost::Vec3{p[0], p[1], p[2]} * (1.0 / mesh.points.size());
        for (const vhost::MeshPolygon& polygon : mesh.polygons) {
            auto at = [&](size_t corner) {
                const auto& p = mesh.points[polygon.vertices[corner]];
                return vhost::Vec3{p[0], p[1], p[2]};
            };
            const vhost::Vec3 a = at(1) - at(0), b = at(2) - at(1);
            const vhost::Vec3 normal{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
            // The normal of the first three corners must point away from the centre, as seen from
            // the first corner.
            EXPECT_GT(vhost::dot(normal, at(0) - centre), 0.0);  // (v1 - v0) x (v2 - v1) points out
        }
    }
    vhost::ImportedMesh uv;
    std::string error;
    ASSERT_TRUE(vhost::importMeshFile(kModels + "PLY/cube_uv.ply", uv, error)) << error;
    // The file's first face: x y z and s t per vertex; z is negated on the way in.
    const float face[4][5] = {{1, 1, -1, 0, 0}, {1, -1, -1, 1, 0}, {-1, -1, -1, 1, 1}, {-1, 1, -1, 0, 1}};
    const std::vector<float>& values = uv.mesh.vertexMaps.at(0).values;
    for (const auto& vertex : face) {
        bool found = false;
        for (size_t point = 0; point < uv.mesh.points.size(); ++point) {
            const auto& p = uv.mesh.points[point];
            // A vertex matches only when its position and its uv are both found at the same point
            // index. The uv values are stored in pairs, so point p's are at 2p and 2p + 1.
            found = found || (p[0] == vertex[0] && p[1] == vertex[1] && p[2] == -vertex[2] &&
                              values[2 * point] == vertex[3] && values[2 * point + 1] == vertex[4]);
        }
        EXPECT_TRUE(found) << vertex[0] << " " << vertex[1] << " " << vertex[2];
    }
}

// Each malformed input and the one-line message it must give.
TEST(SceneFile, MalformedInputGivesOneLineNamingTheFieldOrLine) {
    const std::string folder = makeFolder("malformed");
    const std::string box = "\"mesh\": \"" + kModels + "OBJ/box.obj\"";
    // A message may be only a prefix when its tail comes from the JSON parser, the image reader or
    // the server. Each one starts with the file name and then the line and column or the field
    // path.
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "bad.json: line 1, column 1: "},
        {"{\"objects\": [\n  {\"name\": \"A\",\n", "bad.json: line 3, column 1: "},
        {"{\n  \"name\": \"x\",\n  \"frames\": {\"start\": 1,, \"end\": 2}\n}", "bad.json: line 3, column 25: "},
        {"[]", "bad.json: the scene: expected an object, got an array"},
        {"{\"objects\": [{\"name\": \"A\", " + box + ", \"surfaces\": [{\"name\": \"Default\", \"color\": \"red\"}]}]}",
         "bad.json: objects[0].surfaces[0].color: expected an array of 3 numbers, got a string"},
        {"{\"objects\": [{\"name\": \"A\", " + box + ", \"surfaces\": [{\"name\": \"Default\", \"color\": [1, 2]}]}]}",
         "bad.json: objects[0].surfaces[0].color: expected an array of 3 numbers, got 2 elements"},
        // A surface no polygon uses (a misspelling) would never be shaded.
        {"{\"objects\": [{\"name\": \"A\", " + box + ", \"surfaces\": [{\"name\": \"Defualt\"}]}]}",
         "bad.json: objects[0].surfaces[0].name: no polygon of \"A\" uses a surface \"Defualt\" (its surfaces: \"Default\")"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\", \"surface\": \"Crate\"}, \"surfaces\": [{\"name\": \"Crate\"}, {\"name\": \"crate\"}]}]}",
         "bad.json: objects[0].surfaces[1].name: no polygon of \"A\" uses a surface \"crate\" (its surfaces: \"Crate\")"},
        {"{\"objects\": [{\"name\": \"A\", \"geometry\": {\"points\": [], \"polygons\": []}, \"surfaces\": [{\"name\": \"A\"}]}]}",
         "bad.json: objects[0].surfaces[0].name: no polygon of \"A\" uses a surface \"A\" (the object has no polygons)"},
        {"{\"objects\": [{\"name\": \"A\", " + box + ", \"colour\": [1, 1, 1]}]}", "bad.json: objects[0].colour: unknown field"},
        {"{\"frame\": {}}", "bad.json: frame: unknown field"},
        {"{\"objects\": [{\"name\": \"A\", \"mesh\": \"nowhere.obj\"}]}",
         "bad.json: objects[0].mesh: '" + folder + "/nowhere.obj': no such file"},
        {"{\"objects\": [{\"name\": \"A\", \"mesh\": \"bumps.png\"}]}", "bad.json: objects[0].mesh: '" + folder + "/bumps.png': cannot read the mesh"},
        {"{\"images\": [{\"file\": \"missing.png\"}]}", "bad.json: images[0].file: "},
        {"{\"objects\": [{\"name\": \"A\"}]}", "bad.json: objects[0]: needs exactly one of \"mesh\", \"primitive\" and \"geometry\""},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"cone\"}}]}",
         "bad.json: objects[0].primitive.type: unknown primitive \"cone\""},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"sphere\", \"segments\": 2.5}}]}",
         "bad.json: objects[0].primitive.segments: expected a whole number, got 2.5"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"sphere\", \"segments\": 100000}}]}",
         "bad.json: objects[0].primitive: sphere: segments must be a whole number up to 1024"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"parent\": \"B\"}]}",
         "bad.json: objects[0].parent: no item named \"B\""},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"parent\": \"B\"},"
         " {\"name\": \"B\", \"primitive\": {\"type\": \"box\"}, \"parent\": \"A\"}]}",
         "bad.json: objects[1].parent: \"A\" would make \"B\" its own ancestor"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}}, {\"name\": \"A\", \"primitive\": {\"type\": \"box\"}}]}",
         "bad.json: objects[1].name: a second item named \"A\""},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"position\": [0, {\"keys\": [[2, 0], [2, 1]]}, 0]}]}",
         "bad.json: objects[0].position[1].keys[1]: key frames must increase"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"rotation\": [0, 0]}]}",
         "bad.json: objects[0].rotation: expected an array of 3 numbers or keyed channels"},
        {"{\"objects\": [{\"name\": \"A\", \"geometry\": {\"points\": [[0, 0, 0]], \"polygons\": [{\"vertices\": [0, 0, 1]}]}}]}",
         "bad.json: objects[0].geometry.polygons[0].vertices[2]: expected a whole number from 0 to 0, got 1"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"vertexMaps\": [{\"name\": \"W\", \"type\": \"weight\", \"values\": [1]}]}]}",
         "bad.json: objects[0].vertexMaps[0].values: expected one entry per point (8), got 1"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"vertexMaps\": [{\"name\": \"W\", \"type\": \"weight\", \"values\": [1, 1, 1, 1, 1, 1, 1, 1], \"perPolygon\": [{\"polygon\": 6, \"point\": 0, \"value\": 1}]}]}]}",
         "bad.json: objects[0].vertexMaps[0].perPolygon[0].polygon: expected a whole number from 0 to 5, got 6"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"vertexMaps\": [{\"name\": \"W\", \"type\": \"weight\", \"values\": [1, 1, 1, 1, 1, 1, 1, 1], \"perPolygon\": [{\"polygon\": 0, \"point\": 7, \"value\": 1}]}]}]}",
         "bad.json: objects[0].vertexMaps[0].perPolygon[0].point: point 7 is not a vertex of polygon 0"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"vertexMaps\": [{\"name\": \"U\", \"type\": \"uv\", \"values\": [null, null, null, null, null, null, null, null], \"perPolygon\": [{\"polygon\": 0, \"point\": 0, \"value\": 1}]}]}]}",
         "bad.json: objects[0].vertexMaps[0].perPolygon[0].value: expected an array of 2 numbers"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"vertexMaps\": [{\"name\": \"W\", \"type\": \"weight\", \"values\": [1, 1, 1, 1, 1, 1, 1, 1], \"perPolygon\": [{\"polygon\": 0, \"point\": 0, \"value\": 1}, {\"polygon\": 0, \"point\": 0, \"value\": 0}]}]}]}",
         "bad.json: objects[0].vertexMaps[0].perPolygon[1]: a second value for polygon 0 at point 0"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"vertexMaps\": [{\"name\": \"W\", \"type\": \"weight\", \"values\": [1, 1, 1, 1, 1, 1, 1, 1], \"perPolygon\": [{\"polygon\": 0, \"point\": 0, \"value\": 1, \"seam\": true}]}]}]}",
         "bad.json: objects[0].vertexMaps[0].perPolygon[0].seam: unknown field"},
        {"{\"lights\": [{\"name\": \"L\", \"exclude\": [\"Nobody\"]}]}", "bad.json: lights[0].exclude[0]: no object named \"Nobody\""},
        {"{\"lights\": [{\"name\": \"L\", \"type\": \"area\"}]}", "bad.json: lights[0].type: expected \"distant\", \"point\" or \"spot\""},
        {"{\"render\": {\"camera\": \"Nobody\"}}", "bad.json: render.camera: no camera named \"Nobody\""},
        {"{\"cameras\": [{\"name\": \"C\", \"width\": 0}]}", "bad.json: cameras[0].width: expected a whole number from 1 to"},
        {"{\"cameras\": [{\"name\": \"C\", \"width\": 100, \"limitedRegion\": {\"bounds\": [0, 0, 100, 10]}}]}",
         "bad.json: cameras[0].limitedRegion.bounds: expected [x0, y0, x1, y1]"},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"surfaces\": [{\"name\": \"A\", \"bump\": {\"image\": \"None\"}}]}]}",
         "bad.json: objects[0].surfaces[0].bump.image: no image named \"None\""},
        {"{\"imageFilters\": [{\"server\": \"Test::Nope\"}]}",
         "bad.json: imageFilters[0].server: unknown server \"Test::Nope\" (no ImageFilterHandler of that name in test module)"},
        {"{\"pixelFilters\": [{\"server\": \"Test::Image\"}]}", "bad.json: pixelFilters[0].server: unknown server \"Test::Image\""},
        {"{\"objects\": [{\"name\": \"A\", \"primitive\": {\"type\": \"box\"}, \"surfaces\": [{\"name\": \"A\", \"shaders\": [{\"server\": \"Test::CreateFails\"}]}]}]}",
         "bad.json: objects[0].surfaces[0].shaders[0].server: "},
        {"{\"imageFilters\": [{\"server\": \"Test::Image\", \"data\": [\"{ Settings 'TSET'\", \"  Q9 1\", \"}\"]}]}",
         "bad.json: imageFilters[0].data: line 2: "},
        {"{\"imageFilters\": [{\"server\": \"Test::Image\", \"data\": []}]}",
         "bad.json: imageFilters[0].data: the server could not load it: no Settings block"},
        {"{\"pixelFilters\": [{\"server\": \"Test::Pixel\", \"data\": []}]}",
         "bad.json: pixelFilters[0].data: the server could not load it: the server cannot load settings"},
        {"{\"imageFilters\": [{\"server\": \"Test::Image\", \"enabled\": \"yes\"}]}",
         "bad.json: imageFilters[0].enabled: expected true or false, got a string"},
    };
    // Every case gets a fresh host with the module linked and an empty scene, so no case sees
    // another's items or instances.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(folder + "/bad.json", c.text);
        auto host = testHost();
        host->setScene(vhost::Scene());
        std::string error;
        EXPECT_FALSE(vhost::loadSceneFile(*host, folder + "/bad.json", {}, error));
        // The error names the file by folder + "/bad.json" before its message.
        EXPECT_NE(error.find(folder + "/" + c.message), std::string::npos) << error;
        // The whole error must fit on one line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        // A failed load leaves no server instance behind, even in cases where the failure comes
        // after a server was named.
        EXPECT_TRUE(host->instances().empty());
    }
}

TEST(SceneFile, AGeometryWithoutPolygonsLoadsWithAWarningNamingIt) {
    const std::string folder = makeFolder("no_polygons");
    // Pivot has one point and no polygons, which is allowed. Box is a primitive and gives no
    // warning.
    writeFile(folder + "/s.json",
              "{\"objects\": [{\"name\": \"Pivot\", \"geometry\": {\"points\": [[0, 0, 0]], \"polygons\": []}},"
              " {\"name\": \"Box\", \"primitive\": {\"type\": \"box\"}}]}");
    auto host = testHost();
    std::string error;
    ASSERT_TRUE(vhost::loadSceneFile(*host, folder + "/s.json", {}, error)) << error;
    std::vector<std::string> warnings;
    // Only warnings are counted, and each one's first line is compared.
    for (const vhost::Message& message : host->messages().entries())
        if (message.kind == vhost::MessageKind::Warning) warnings.push_back(message.line1);
    ASSERT_EQ(warnings.size(), 1u);
    // The warning names the file, the field path and the object's name.
    EXPECT_EQ(warnings[0], folder + "/s.json: objects[0].geometry.polygons: the geometry has no polygons, so \"Pivot\" "
                                    "renders nothing");
}

TEST(SceneFile, ModuleComesFromTheOptionsBeforeTheScene) {
    const std::string folder = makeFolder("module");
    writeFile(folder + "/s.json", "{\"module\": \"no_such_module.so\", \"imageFilters\": [{\"server\": \"Test::Image\"}]}");
    {
        // No module loaded: the scene's module is tried and its failure named.
        vhost::Host host;
        // This plain host has no module. The scene's "module" is resolved against the scene's
        // folder, and the error names both the field and that path.
        std::string error;
        EXPECT_FALSE(vhost::loadSceneFile(host, folder + "/s.json", {}, error));
        EXPECT_NE(error.find(folder + "/s.json: module: "), std::string::npos) << error;
        EXPECT_NE(error.find(folder + "/no_such_module.so"), std::string::npos) << error;
        // An option naming a module wins over the scene's.
        vhost::SceneLoadOptions options;
        // A module path in the options is tried instead of the scene's, so the failure names
        // option_module.so.
        options.modulePath = folder + "/option_module.so";
        EXPECT_FALSE(vhost::loadSceneFile(host, folder + "/s.json", options, error));
        EXPECT_NE(error.find("option_module.so"), std::string::npos) << error;
    }
    // A module already in the host is used, and the scene keeps naming its own.
    auto host = testHost();
    std::string error, text;
    // The host already holds the linked module, so the load succeeds without loading the scene's
    // module. The saved text still names the module the scene gave.
    ASSERT_TRUE(vhost::loadSceneFile(*host, folder + "/s.json", {}, error)) << error;
    ASSERT_TRUE(vhost::sceneFileText(*host, folder, text, error)) << error;
    EXPECT_NE(text.find("\"module\": \"no_such_module.so\""), std::string::npos);
}

TEST(SceneFile, SavingToAnUnwritablePlaceFailsWithTheFileName) {
    auto host = testHost();
    std::string error, text;
    // A scene of "{}" loads and turns into text without error. Only the write itself can then make
    // the save fail.
    ASSERT_TRUE(vhost::loadSceneText(*host, "{}", "", "empty", {}, error)) << error;
    ASSERT_TRUE(vhost::sceneFileText(*host, "", text, error)) << error;
    EXPECT_FALSE(vhost::saveSceneFile(*host, "/nonexistent_folder/x.json", error));
    // The error starts with the path that could not be written.
    EXPECT_NE(error.find("/nonexistent_folder/x.json: cannot write"), std::string::npos) << error;
}

}  // namespace
