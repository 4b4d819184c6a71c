// Hostile scene and mesh files through the vhost command: `vhost render` and `vhost scene` end
// with one error line naming the file and the field, exit status 1, and no output file, where
// each of these files used to abort the process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/e2e/run_vhost.h"

namespace {

// The trailing slash lets the cases append file names directly. The expected messages embed this
// absolute path, so the tool must print each path exactly as it was given.
const std::string kHostile = std::string(VELTOR_SOURCE_DIR) + "/tests/data/hostile/";

std::string folder(const std::string &name)
{
    // Removing the folder before creating it gives each test an empty directory, so a file left by
    // an earlier run can neither pass nor spoil the no-output check.
    const std::string path = testing::TempDir() + "hostile_e2e_" + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

TEST(HostileInputE2E, RenderAndSceneStopWithOneLineNamingTheFileAndField)
{
    const struct {
        const char *file;
        // The mesh cases also quote the absolute path of the PLY file that the scene points to.
        std::string message;  // after "vhost: FILE: "
    } cases[] = {
        {"camera_at_1e18.json", "cameras[0].position[2]: expected a number from -1e+09 to 1e+09"},
        {"object_at_1e19.json", "objects[0].position[0]: expected a number from -1e+09 to 1e+09"},
        {"light_at_1e20.json", "lights[0].position[1]: expected a number from -1e+09 to 1e+09"},
        {"pixel_ratio_1e308.json", "cameras[0].pixelAspect: expected a number from 0.001 to 1000"},
        {"scale_1e308.json", "objects[0].scale[0]: expected a number from -1e+06 to 1e+06"},
        {"mesh_nan_vertex.json", "objects[0].mesh: '" + kHostile + "ply_nan_vertex_binary.ply': vertex 5 is not a finite point"},
        {"mesh_promises_99999999.json",
         "objects[0].mesh: '" + kHostile + "ply_promises_99999999_vertices.ply': the PLY header promises 99999999"},
    };
    const std::string dir = folder("load");
    for (const auto &c : cases) {
        // Both commands must fail on each file with the same line. The output extension only
        // follows the command.
        for (const std::string command : {"render", "scene"}) {
            SCOPED_TRACE(command + " " + c.file);
            const std::string out = dir + (command == "render" ? "/out.png" : "/out.json");
            const VhostRun run = runVhost(command + " " + kHostile + c.file + " -o " + out);
            EXPECT_EQ(run.status, 1) << run.output;
            // rfind(..., 0) == 0 is a prefix test: the line must start with the message but may go
            // on after it.
            EXPECT_EQ(run.output.rfind("vhost: " + kHostile + c.file + ": " + c.message, 0), 0u) << run.output;
            // The first newline must be the last character, so the output is exactly one line.
            EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
            EXPECT_FALSE(std::filesystem::exists(out));
        }
    }
}

TEST(HostileInputE2E, ParentsCarryingAnObjectOutOfReachStopTheRenderWithItsName)
{
    const std::string out = folder("parents") + "/out.png";
    // This file loads, and the failure comes only while rendering. That is why the message reads
    // "render failed" and may appear anywhere in the output.
    const VhostRun run = runVhost("render " + kHostile + "parents_scale_past_1e18.json -o " + out);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("vhost: render failed: object \"D\" reaches beyond 1e18 m of the origin"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
