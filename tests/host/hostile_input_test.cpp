// Hostile input: scene files with numbers far beyond any real scene, mesh files with vertices
// that are not numbers or headers that promise more than the file holds, and damaged binary PLY
// files, each end in one error line naming the file and the place; rays that cannot be traced
// are answered as misses; a mesh import that crashes ends only the child it ran in.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/scene/mesh_file_check.h"
#include "host/scene/mesh_import.h"
#include "host/scene/mesh_import_child.h"
#include "host/scene/primitives.h"
#include "host/render/render_scene.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"

namespace {

// The stored reproducers, beside this file's folder.
const std::string kHostile =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "hostile").string() + "/";

// Reads the whole file as bytes; a missing seed gives an empty string, which the size check below
// catches.
std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(HostileInput, ScenesReachingBeyondTheRangeAreRefusedWithTheFieldPath) {
    const struct {
        const char* file;
        std::string message;  // after "FILE: "
    } cases[] = {
        {"camera_at_1e18.json", "cameras[0].position[2]: expected a number from -1e+09 to 1e+09, got -1e+18"},
        {"object_at_1e19.json", "objects[0].position[0]: expected a number from -1e+09 to 1e+09, got 1e+19"},
        {"light_at_1e20.json", "lights[0].position[1]: expected a number from -1e+09 to 1e+09, got 1e+20"},
        {"key_at_1e18.json", "objects[0].position[1].keys[1][1]: expected a number from -1e+09 to 1e+09, got 1e+18"},
        {"scale_1e308.json", "objects[0].scale[0]: expected a number from -1e+06 to 1e+06, got 1e+308"},
        {"pixel_ratio_1e308.json", "cameras[0].pixelAspect: expected a number from 0.001 to 1000, got 1e+308"},
        {"zoom_1e308.json", "cameras[0].zoom: expected a number from 0.001 to 100000, got 1e+308"},
        {"sphere_radius_1e300.json", "objects[0].primitive.radius: must not be greater than 1e+09"},
        {"point_at_1e30.json", "objects[0].geometry.points[2][1]: expected a number from -1e+09 to 1e+09, got 1e+30"},
        {"frame_65536_square.json", "cameras[0].width: expected a whole number from 1 to 16384, got 65536"},
        {"mesh_nan_vertex.json",
         "objects[0].mesh: '" + kHostile + "ply_nan_vertex_binary.ply': vertex 5 is not a finite point (y = nan)"},
        {"mesh_promises_99999999.json", "objects[0].mesh: '" + kHostile +
                                            "ply_promises_99999999_vertices.ply': the PLY header promises 99999999 "
                                            "\"vertex\" elements"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh Host for each case, so a scene partly loaded by one case cannot affect the next.
        vhost::Host host;
        std::string error;
        EXPECT_FALSE(vhost::loadSceneFile(host, kHostile + c.file, {}, error));
        // rfind with position 0 is a prefix test: the error must begin with the file path, ": "
        // and the field's message, and may carry more text after it.
        EXPECT_EQ(error.rfind(kHostile + c.file + ": " + c.message, 0), 0u) << error;
        // The whole error must stay one line, even when a mesh error is nested inside a scene
        // error.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(HostileInput, ScenesAtTheEdgeOfTheRangeStillLoad) {
    // The largest values allowed: the bounds are inclusive, and a far but sound scene is not refused.
    const std::string text = R"({"cameras": [{"name": "C", "position": [0, 0, -1e9], "zoom": 1e5, "pixelAspect": 0.001,
        "width": 16384, "height": 4096}],
        "objects": [{"name": "O", "primitive": {"type": "box", "width": 1e9}, "scale": [1e6, -1e6, 1],
                     "rotation": [1e6, -1e6, 0]}]})";
    vhost::Host host;
    std::string error;
    // Each value sits exactly on a bound named by the refusals above: position -1e9, zoom 1e5,
    // pixelAspect 0.001, width 16384, scale ±1e6 and box width 1e9, so the load succeeding shows
    // the bounds are inclusive.
    EXPECT_TRUE(vhost::loadSceneText(host, text, "", "edge.json", {}, error)) << error;
}

TEST(HostileInput, MeshFilesWithUnusableVerticesNameTheVertex) {
    const struct {
        const char* file;
        std::string message;
    } cases[] = {
        {"ply_nan_vertex_binary.ply", "vertex 5 is not a finite point (y = nan)"},
        {"ply_inf_vertex_ascii.ply", "vertex 3 is not a finite point (x = inf)"},
        {"obj_nan_vertex.obj", "line 4: vertex 3 is not a finite point (y = nan)"},
        {"lwo_nan_vertex.lwo", "layer 1, vertex 1 is not a finite point (x = nan)"},
        {"ply_promises_99999999_vertices.ply",
         "the PLY header promises 99999999 \"vertex\" elements, which with those before them take at least "
         "99999999 bytes, but 2 bytes follow the header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        vhost::ImportedMesh mesh;
        std::string error;
        // importMeshFile gives the bare message; in the scene tests the same text follows
        // "objects[0].mesh: 'path': ".
        EXPECT_FALSE(vhost::importMeshFile(kHostile + c.file, mesh, error));
        EXPECT_EQ(error, c.message);
    }
}

// A few hundred seeded mutants of a small binary PLY (bytes overwritten, flipped, cut off or
// repeated, header counts changed): each import gives a mesh of finite points or one error line,
// and the test process lives through all of them, also when the library reads them unchecked.
TEST(HostileInput, MutatedBinaryPlyFilesNeverTakeTheHostDown) {
    const std::string seed = readFile(kHostile + "seed_cube_binary.ply");
    ASSERT_GT(seed.size(), 100u);
    // 11 is the length of "end_header\n", so headerEnd is the offset of the first data byte.
    const size_t headerEnd = seed.find("end_header\n") + 11;
    const std::string path = testing::TempDir() + "hostile_mutant.ply";
    // A fixed seed makes the same mutants on every run, so a failing mutant number can be
    // reproduced.
    std::mt19937 random(20261213);
    int meshes = 0, errors = 0, libraryCrashes = 0;
    constexpr int kMutants = 200;
    for (int mutant = 0; mutant < kMutants; ++mutant) {
        std::string bytes = seed;
        // random() % 4 gives 0 to 3, so each mutant gets 1 to 4 edits.
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits; ++edit) {
            // Most edits land in the data after the header, where the reader trusts what it finds.
            const size_t anywhere = random() % bytes.size();
            // inData lies in the data when the string is still longer than the header, else it
            // falls back to anywhere; for a size of 300 and headerEnd 200 it falls in 200 to 299.
            const size_t inData = bytes.size() > headerEnd ? headerEnd + random() % (bytes.size() - headerEnd) : anywhere;
            switch (random() % 6) {
                case 0: bytes[inData] = static_cast<char>(random()); break;
                // Flips one bit at any offset, header included.
                case 1: bytes[anywhere] = static_cast<char>(bytes[anywhere] ^ (1 << (random() % 8))); break;
                case 2: bytes[inData] = static_cast<char>(0xFF); break;
                // Cuts the file at inData but keeps at least one byte, so random() % bytes.size()
                // never divides by zero in a later edit.
                case 3: bytes.resize(std::max<size_t>(inData, 1)); break;
                // Repeats up to 31 bytes starting at inData; substr stops at the end of the
                // string, so a copy near the end is shorter.
                case 4: bytes.insert(inData, bytes.substr(inData, random() % 32)); break;
                case 5: {
                    // A count or a size in the header.
                    const size_t digit = bytes.find_first_of("0123456789", random() % std::min(bytes.size(), headerEnd));
                    if (digit != std::string::npos && digit < headerEnd) bytes[digit] = static_cast<char>('0' + random() % 10);
                    break;
                }
            }
        }
        // trunc rewrites the one temporary path for every mutant.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        vhost::ImportedMesh mesh;
        std::string error;
        if (vhost::importMeshFile(path, mesh, error)) {
            ++meshes;
            // An accepted mesh must have polygons and only finite coordinates; the ASSERT ends the
            // test at the first non-finite one.
            EXPECT_FALSE(mesh.mesh.polygons.empty()) << "mutant " << mutant;
            for (const auto& point : mesh.mesh.points)
                for (float coordinate : point) ASSERT_TRUE(std::isfinite(coordinate)) << "mutant " << mutant;
        } else {
            ++errors;
            EXPECT_FALSE(error.empty()) << "mutant " << mutant;
            EXPECT_EQ(error.find('\n'), std::string::npos) << "mutant " << mutant << ": " << error;
        }
        // Where the checks refused the file, the library alone (in a child) gets it too: some of
        // these crash it, which must stay that child's end.
        std::string refusal;
        // The child runs only when checkMeshFile refuses the file, because of the short-circuit; a
        // crash is counted only when importInChild fails with an error starting "the mesh
        // library", which is how its crash and no-answer messages begin.
        if (!vhost::checkMeshFile(path, refusal) &&
            !vhost::importInChild([&path](vhost::ImportedMesh& out, std::string& childError) {
                return vhost::readMeshWithLibrary(path, out, childError);
            }, mesh, error) && error.rfind("the mesh library", 0) == 0)
            ++libraryCrashes;
    }
    // Every mutant takes exactly one branch of the if above, so the two counts sum to the number
    // of mutants.
    EXPECT_EQ(meshes + errors, kMutants);
    // The library crash count is only recorded and printed; no expectation is placed on it.
    RecordProperty("meshes", meshes);
    RecordProperty("errors", errors);
    RecordProperty("libraryCrashes", libraryCrashes);
    std::printf("mutants: %d meshes, %d errors; the library alone crashed on %d\n", meshes, errors, libraryCrashes);
}

TEST(HostileInput, AnImportThatDiesEndsOnlyItsChild) {
    const struct {
        const char* what;
        std::function<bool(vhost::ImportedMesh&, std::string&)> import;
        const char* message;  // how the error starts
    } cases[] = {
        {"abort", [](vhost::ImportedMesh&, std::string&) -> bool { std::abort(); },
         "the mesh library crashed reading the file (signal SIGABRT)"},
        {"kill", [](vhost::ImportedMesh&, std::string&) -> bool { ::raise(SIGKILL); return false; },
         "the mesh library crashed reading the file (signal SIGKILL)"},
        {"exit", [](vhost::ImportedMesh&, std::string&) -> bool { ::_exit(7); },
         "the mesh library stopped reading the file without an answer (exit status 7)"},
        {"error", [](vhost::ImportedMesh&, std::string& error) { error = "cannot read the mesh: bad"; return false; },
         "cannot read the mesh: bad"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        vhost::ImportedMesh mesh;
        std::string error;
        EXPECT_FALSE(vhost::importInChild(c.import, mesh, error));
        // The message is compared whole, not as a prefix.
        EXPECT_EQ(error, c.message);
    }
}

vhost::ImportedMesh sampleMesh() {
    vhost::ImportedMesh imported;
    // One surface with a color and one without, so the color flag has to survive decoding.
    imported.surfaces = {{"Skin", true, {0.25, 0.5, 1.0}}, {"Default", false, {0.0, 0.0, 0.0}}};
    imported.mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0.5f}};
    // A four-sided and two three-sided polygons; the last names a surface that is not in the list,
    // and it must still come back as it was.
    imported.mesh.polygons = {{{0, 1, 2, 3}, "Skin"}, {{0, 2, 1}, "Default"}, {{3, 2, 0}, "Elsewhere"}};
    vhost::VertexMap uv;
    uv.name = "UV";
    uv.type = vhost::VertexMapType::Uv;
    uv.dimension = 2;
    uv.imported = true;
    // Eight values, two for each of the four points, matching dimension 2.
    uv.values = {0, 0, 1, 0, 1, 1, 0, 1};
    imported.mesh.vertexMaps.push_back(uv);
    return imported;
}

TEST(HostileInput, MeshesComeBackFromTheChildWholeAndCutOffAnswersAreRefused) {
    const vhost::ImportedMesh sent = sampleMesh();
    const std::string bytes = vhost::encodeImportedMesh(sent);
    vhost::ImportedMesh got;
    ASSERT_TRUE(vhost::decodeImportedMesh(bytes, got));
    ASSERT_EQ(got.surfaces.size(), 2u);
    EXPECT_EQ(got.surfaces[0].name, "Skin");
    EXPECT_TRUE(got.surfaces[0].hasColor);
    EXPECT_EQ(got.surfaces[0].color, sent.surfaces[0].color);
    EXPECT_EQ(got.mesh.points, sent.mesh.points);
    ASSERT_EQ(got.mesh.polygons.size(), 3u);
    for (size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(got.mesh.polygons[index].surface, sent.mesh.polygons[index].surface);
        EXPECT_EQ(got.mesh.polygons[index].vertices, sent.mesh.polygons[index].vertices);
    }
    ASSERT_EQ(got.mesh.vertexMaps.size(), 1u);
    EXPECT_EQ(got.mesh.vertexMaps[0].name, "UV");
    EXPECT_EQ(got.mesh.vertexMaps[0].dimension, 2);
    EXPECT_TRUE(got.mesh.vertexMaps[0].imported);
    EXPECT_EQ(got.mesh.vertexMaps[0].values, sent.mesh.vertexMaps[0].values);

    // Each prefix from 0 to one byte short must be refused, so the decoder detects the data ending
    // inside any field.
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(vhost::decodeImportedMesh(bytes.substr(0, size), got)) << size;
    // One extra byte is refused too, so the decoder must use up the bytes exactly.
    EXPECT_FALSE(vhost::decodeImportedMesh(bytes + "x", got));
}

TEST(HostileInput, RaysThatCannotBeTracedMissInsteadOfReachingTheTracer) {
    vhost::Scene scene;
    vhost::ObjectItem& box = scene.addObject("Box");
    box.mesh = vhost::makeBoxMesh(1, 1, 1, "Box");
    // An Embree device limited to one thread.
    const vhost::EmbreeDevice device("threads=1");
    const vhost::RenderScene geometry(device, scene, 0.0);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    const vhost::Vec3 from{0, 0, -5}, ahead{0, 0, 1};
    vhost::RayHit hit;
    // A ray from z = -5 along +z must hit the box, so that the misses below come from the bad
    // input, not from the scene.
    ASSERT_TRUE(geometry.intersect(from, ahead, 0.0, inf, hit));  // a sound ray still hits
    ASSERT_TRUE(geometry.occluded(from, ahead, 0.0, inf, -1));

    const struct {
        const char* what;
        vhost::Vec3 origin, direction;
        double tnear;
    } cases[] = {
        {"origin not a number", {nan, 0, -5}, ahead, 0.0},
        {"origin infinite", {0, 0, -inf}, ahead, 0.0},
        {"origin beyond 1e18", {0, 0, -2e18}, ahead, 0.0},
        {"direction not a number", from, {0, nan, 1}, 0.0},
        {"direction infinite", from, {0, 0, inf}, 0.0},
        {"tnear negative", from, ahead, -1.0},
        {"tnear not a number", from, ahead, nan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(geometry.intersect(c.origin, c.direction, c.tnear, inf, hit));
        EXPECT_FALSE(geometry.occluded(c.origin, c.direction, c.tnear, inf, -1));
        // Both values of the last argument of occluded are tried for each bad ray.
        EXPECT_FALSE(geometry.occluded(c.origin, c.direction, c.tnear, inf, 0));
        EXPECT_TRUE(geometry.shadowHits(c.origin, c.direction, c.tnear, inf, 4).empty());
        // intersectRow takes no tnear, so only the cases whose bad value lies in the origin or
        // direction apply; found starts at 1, so a call that left it untouched would fail.
        if (c.tnear == 0.0) {
            char found = 1;
            geometry.intersectRow(c.origin, &c.direction, 1, nullptr, &hit, &found);
            EXPECT_EQ(found, 0);
        }
    }
}

TEST(HostileInput, ParentsThatCarryAnObjectBeyondTheTracersReachStopTheRender) {
    vhost::Host host;
    std::string error;
    // The scene loads, so each field is in range; only the render, which combines the parents'
    // scales, refuses object D.
    ASSERT_TRUE(vhost::loadSceneFile(host, kHostile + "parents_scale_past_1e18.json", {}, error)) << error;
    const vhost::RenderReport report = vhost::renderScene(host, {});
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.error.rfind("render failed: object \"D\" reaches beyond 1e18 m of the origin", 0), 0u)
        << report.error;
}

TEST(HostileInput, ACameraCarriedBeyondTheTracersReachStopsTheRender) {
    // Each field is in range; the parents' scales carry the camera to 1e21 m.
    const std::string text = R"({"objects": [{"name": "A", "primitive": {"type": "box"}, "scale": [1e6, 1e6, 1e6]},
        {"name": "B", "primitive": {"type": "box"}, "scale": [1e6, 1e6, 1e6], "parent": "A"}],
        "cameras": [{"name": "C", "position": [0, 0, -1e9], "parent": "B", "width": 8, "height": 6}]})";
    vhost::Host host;
    std::string error;
    // Two parent scales of 1e6 applied to a position of 1e9 give 1e6 × 1e6 × 1e9 = 1e21 m, beyond
    // 1e18.
    ASSERT_TRUE(vhost::loadSceneText(host, text, "", "far.json", {}, error)) << error;
    const vhost::RenderReport report = vhost::renderScene(host, {});
    EXPECT_FALSE(report.ok);
    // Compared whole, including the frame number.
    EXPECT_EQ(report.error, "frame 1: the render camera lies beyond 1e18 m of the origin or has no direction");
}

}  // namespace
