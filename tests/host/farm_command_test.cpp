// The farm command short of a cluster: the frames it takes from the scene, the frames a resume
// leaves, the requests it refuses, and the command line's usage errors.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/farm/farm_command.h"
#include "host/farm/farm_job.h"
#include "host/render/render_output.h"

namespace {

namespace fs = std::filesystem;

// A scene of frames 1, 3, 5, 7 with no plug-in (so no module is loaded).
const char* kScene = R"({
  "frames": {"start": 1, "end": 7, "step": 2},
  "cameras": [{"name": "Cam", "position": [0, 0, -5], "target": [0, 0, 0], "width": 8, "height": 6}],
  "objects": [{"name": "Box", "primitive": {"type": "box"}}]
})";

// Each test gets a fresh temporary folder holding scene.json. Because the request has dryRun set,
// runFarm writes the batch script to out, and the check in the first test shows a dry run makes no
// log folder.
class FarmCommand : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vhost_farm_command_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::ofstream(root + "/scene.json") << kScene;
        request.scenePath = root + "/scene.json";
        request.outputPath = root + "/out.png";
        // This path is only checked as text in the script, as vhost='...'.
        request.vhostPath = "/opt/vhost/bin/vhost";
        request.dryRun = true;
    }
    void TearDown() override { fs::remove_all(root); }

    // Both streams are cleared, so each call's output is checked on its own.
    int run() {
        out.str("");
        err.str("");
        return vhost::runFarm(request, out, err);
    }

    std::string root;
    vhost::FarmRequest request;
    std::ostringstream out, err;
};

// The whole line must match, so indentation is part of what is compared.
bool hasLine(const std::string& text, const std::string& line) {
    std::istringstream in(text);
    for (std::string each; std::getline(in, each);)
        if (each == line) return true;
    return false;
}

TEST_F(FarmCommand, TheScenesFramesWithItsStepGoToTasksOfTheChunkSize) {
    // Frames 1, 3, 5, 7 in chunks of 3 give {1 3 5} and {7}, so the array is 0-1.
    request.chunk = 3;
    ASSERT_EQ(run(), 0) << err.str();
    const std::string script = out.str();
    EXPECT_TRUE(hasLine(script, "#SBATCH --array=0-1")) << script;
    EXPECT_TRUE(hasLine(script, "  '1 3 5'")) << script;
    EXPECT_TRUE(hasLine(script, "  '7'")) << script;
    // A numbered output gets a four-digit frame number before its extension: frame 7 becomes
    // out_0007.png.
    EXPECT_TRUE(hasLine(script, "  [7]='" + root + "/out_0007.png'")) << script;
    EXPECT_TRUE(hasLine(script, "vhost='/opt/vhost/bin/vhost'")) << script;
    EXPECT_TRUE(hasLine(script, "#SBATCH --output=\"" + root + "/farm-logs/vhost-farm-%A_%a.log\"")) << script;
    EXPECT_FALSE(fs::exists(root + "/farm-logs"));  // a dry run makes nothing

    request.frameRangeGiven = true;
    // A given range replaces the scene's frames, even frame 4, which is off the scene's step of 2.
    request.firstFrame = request.lastFrame = 4;
    ASSERT_EQ(run(), 0) << err.str();
    EXPECT_TRUE(hasLine(out.str(), "  [4]='" + root + "/out.png'")) << out.str();  // one frame: no number
}

TEST_F(FarmCommand, RelativePathsReachTheScriptAbsolute) {
    const fs::path before = fs::current_path();
    fs::current_path(root);
    request.scenePath = "scene.json";
    // "frames" does not exist, yet the script gets root/out.tga, so ".." is resolved without the
    // folder.
    request.outputPath = "frames/../out.tga";
    request.logFolder = "logs";
    request.modulePath = "mods/veltor.so";
    const int status = run();
    // The working folder is restored before any ASSERT can return, so a failure does not leave it
    // inside root, which TearDown removes.
    fs::current_path(before);
    ASSERT_EQ(status, 0) << err.str();
    EXPECT_TRUE(hasLine(out.str(), "scene='" + root + "/scene.json'")) << out.str();
    EXPECT_TRUE(hasLine(out.str(), "  [1]='" + root + "/out_0001.tga'")) << out.str();
    EXPECT_TRUE(hasLine(out.str(), "render_options=('--module' '" + root + "/mods/veltor.so')")) << out.str();
    EXPECT_TRUE(hasLine(out.str(), "#SBATCH --output=\"" + root + "/logs/vhost-farm-%A_%a.log\"")) << out.str();
}

TEST_F(FarmCommand, RenderOptionsArePassedOnToEveryTask) {
    request.outputPath = root + "/out.exr";
    request.exrFloat = request.transparentBackdrop = request.layers = true;
    ASSERT_EQ(run(), 0) << err.str();
    // The three flags reach render_options in this order.
    EXPECT_TRUE(hasLine(out.str(), "render_options=('--exr-float' '--transparent-backdrop' '--layers')")) << out.str();
}

TEST_F(FarmCommand, ResumeTakesOnlyTheFramesWithoutAWholeOutput) {
    std::string error;
    const std::vector<float> rgba(8 * 6 * 4, 0.25f);
    for (const HostFrame frame : {1, 5})
        ASSERT_TRUE(vhost::writeRenderedImage(vhost::frameFileName(request.outputPath, frame, true), vhost::ImageFormat::Png,
                                              8, 6, rgba, vhost::EightBitAlpha::Opaque, error)) << error;
    // This file starts like a PNG but is not a whole image, so a resume renders frame 3 again.
    std::ofstream(vhost::frameFileName(request.outputPath, 3, true)) << "\x89PNG half";
    request.resume = true;
    request.chunk = 5;
    ASSERT_EQ(run(), 0) << err.str();
    // Frames 1 and 5 are whole, which leaves 3 and 7. With a chunk of 5 they form one task, array
    // 0-0.
    EXPECT_TRUE(hasLine(out.str(), "  '3 7'")) << out.str();
    EXPECT_TRUE(hasLine(out.str(), "#SBATCH --array=0-0")) << out.str();

    for (const HostFrame frame : {3, 7})
        ASSERT_TRUE(vhost::writeRenderedImage(vhost::frameFileName(request.outputPath, frame, true), vhost::ImageFormat::Png,
                                              8, 6, rgba, vhost::EightBitAlpha::Opaque, error)) << error;
    ASSERT_EQ(run(), 0) << err.str();
    // Once every frame is whole, only this message is written.
    EXPECT_EQ(out.str(), "vhost farm: every frame of 1-7 has a whole output; nothing to render\n");
}

TEST_F(FarmCommand, RequestsThatCannotBeRenderedAreRefusedWithTheReason) {
    const struct {
        const char* what;
        void (*spoil)(vhost::FarmRequest&, const std::string&);
        const char* mentions;
    } cases[] = {
        {"no such scene", [](vhost::FarmRequest& r, const std::string& root) { r.scenePath = root + "/none.json"; },
         "none.json"},
        {"unknown image format", [](vhost::FarmRequest& r, const std::string& root) { r.outputPath = root + "/out.jpg"; },
         "unknown output format"},
        {"no output folder", [](vhost::FarmRequest& r, const std::string& root) { r.outputPath = root + "/no/out.png"; },
         "does not exist"},
        {"chunk of 0", [](vhost::FarmRequest& r, const std::string&) { r.chunk = 0; }, "--chunk"},
        {"reversed frames",
         [](vhost::FarmRequest& r, const std::string&) {
             r.frameRangeGiven = true;
             r.firstFrame = 5;
             r.lastFrame = 2;
         },
         "5-2"},
        {"% in the log folder", [](vhost::FarmRequest& r, const std::string& root) { r.logFolder = root + "/100%"; },
         "--logs"},
        {"layers into a PNG", [](vhost::FarmRequest& r, const std::string&) { r.layers = true; }, "OUT.exr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Restoring the saved request after each case keeps the spoilt fields from carrying into
        // the next case.
        vhost::FarmRequest saved = request;
        c.spoil(request, root);
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(out.str(), "");
        // rfind with position 0 matches only at the start, so this checks that err begins with the
        // prefix.
        EXPECT_EQ(err.str().rfind("vhost farm: ", 0), 0u) << err.str();
        EXPECT_NE(err.str().find(c.mentions), std::string::npos) << err.str();
        request = saved;
    }
}

TEST(FarmCommandLine, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
    const struct {
        const char* arguments;
        const char* mentions;
    } cases[] = {
        {"farm scene.json", "-o OUT"},
        {"farm scene.json -o out.png --chunk 0", "--chunk"},
        {"farm scene.json -o out.png --chunk many", "--chunk"},
        {"farm scene.json -o out.png --threads 0", "--threads"},
        {"farm scene.json -o out.png --frames 9-2", "--frames"},
        {"farm scene.json -o out.png --dry-run --wait", "--dry-run"},
        {"farm scene.json -o out.png --nodes 4", "unknown option --nodes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        // The built executable runs with stderr merged into the pipe, so each message is searched
        // for in one text.
        FILE* pipe = popen((std::string(VHOST_EXE) + " " + c.arguments + " 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[1024];
        while (size_t count = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, count);
        const int status = pclose(pipe);
        // The exit code is read only after checking the program exited normally and was not killed
        // by a signal.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 2) << output;
        EXPECT_NE(output.find(c.mentions), std::string::npos) << output;
    }
}

}  // namespace
