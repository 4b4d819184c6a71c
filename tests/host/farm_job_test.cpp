// Farm jobs: frames cut into chunks, the batch script run by bash against a stand-in vhost (its
// quoting of awkward paths, the frames each task renders, a failed frame that does not stop the
// others), the script's Slurm header, jobs the script cannot carry, and which frames a resume
// renders again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/farm/farm_job.h"
#include "host/file_replace.h"
#include "host/render/render_output.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own folder under /tmp, which is removed with everything in it afterwards.
class FarmFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vhost_farm_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // Files are read and written in binary mode, so image bytes and line endings pass unchanged.
    static std::string readFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void writeFile(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::string root;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // Splitting on '\n' adds no empty entry after a trailing newline.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool hasLine(const std::string& text, const std::string& line) {
    for (const std::string& each : linesOf(text))
        if (each == line) return true;
    return false;
}

TEST(FarmChunks, FramesAreCutInOrderIntoRunsOfTheChunkSize) {
    using Chunks = std::vector<std::vector<HostFrame>>;
    const struct {
        std::vector<HostFrame> frames;
        int chunk;
        Chunks expected;
    } cases[] = {
        {vhost::framesOfRange(1, 12, 1), 5, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 12}}},
        {vhost::framesOfRange(1, 6, 1), 3, {{1, 2, 3}, {4, 5, 6}}},
        {vhost::framesOfRange(1, 3, 1), 1, {{1}, {2}, {3}}},
        {vhost::framesOfRange(1, 3, 1), 10, {{1, 2, 3}}},
        {vhost::framesOfRange(0, 9, 4), 2, {{0, 4}, {8}}},      // the scene's frame step
        {{2, 5, 9, 10}, 3, {{2, 5, 9}, {10}}},                  // what a resume left
        {{7}, 0, {{7}}},                                        // a chunk below 1 takes one frame
        {{}, 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("chunk " + std::to_string(c.chunk) + " of " + std::to_string(c.frames.size()) + " frames");
        EXPECT_EQ(vhost::chunkFrames(c.frames, c.chunk), c.expected);
    }
    // A range of one frame gives that frame whatever the step.
    EXPECT_EQ(vhost::framesOfRange(4, 4, 3), std::vector<HostFrame>{4});
}

TEST(FarmScript, ShellQuotingKeepsEveryCharacter) {
    // Each quoted text echoed back by bash must come out unchanged.
    const std::vector<std::string> texts = {"plain", "with space", "it's", "\"double\"", "$HOME `id` $(id)",
                                            "back\\slash", "*?[a]", "", "'"};
    std::string script;
    // printf '%s\n' prints its argument unchanged, so any change comes from the quoting.
    for (const std::string& text : texts) script += "printf '%s\\n' " + vhost::shellQuoted(text) + "\n";
    std::vector<std::string> lines;
    std::string error;
    // runProgram takes the arguments, the text fed to stdin, a callback for each output line and
    // an error string, and returns the exit status.
    ASSERT_EQ(vhost::runProgram({"bash", "-s"}, script, [&](const std::string& line) { lines.push_back(line); }, error), 0)
        << error;
    EXPECT_EQ(lines, texts);
}

// A job whose paths hold spaces, quotes and shell characters, with a stand-in vhost that writes
// down its arguments and fails on frame 3.
class FarmScriptRun : public FarmFolder {
protected:
    void SetUp() override {
        FarmFolder::SetUp();
        // The folder name holds a single quote, double quotes and $take, which test quoting in
        // every path built from it.
        const std::string folder = root + "/shot's \"final\" $take";
        fs::create_directories(folder);
        calls = root + "/calls.txt";
        job.vhostPath = folder + "/fake vhost";
        writeFile(job.vhostPath,
                  "#!/bin/bash\n"
                  "for word in \"$@\"; do printf '[%s]' \"$word\"; done >> " + vhost::shellQuoted(calls) + "\n"
                  "echo >> " + vhost::shellQuoted(calls) + "\n"
                  "if [ \"$6\" = 3-3 ]; then echo 'vhost: frame 3 has no camera' >&2; exit 1; fi\n");
        fs::permissions(job.vhostPath, fs::perms::owner_all);
        job.modulePath = folder + "/veltor.so";
        job.scenePath = folder + "/scene `x`.json";
        job.outputPath = folder + "/out $1.png";
        job.logFolder = root + "/task logs";  // #SBATCH lines take no double quote
        job.threads = 2;
        job.renderFlags = {"--exr-float"};
        // Six frames in chunks of 4 give task 0 frames 1-4 and task 1 frames 5-6. Task 2 is past
        // the array.
        job.rangeFrames = vhost::framesOfRange(1, 6, 1);
        job.numbered = true;
        job.frames = job.rangeFrames;
        job.chunk = 4;
    }

    // Runs task of the script as Slurm would; returns its exit status and what it printed.
    int runTask(size_t task, std::vector<std::string>& printed) {
        std::string error;
        const int status = vhost::runProgram(
            {"env", "SLURM_ARRAY_TASK_ID=" + std::to_string(task), "bash", "-c", "exec bash -s 2>&1"},
            vhost::farmBatchScript(job), [&](const std::string& line) { printed.push_back(line); }, error);
        EXPECT_GE(status, 0) << error;
        return status;
    }

    std::string expectedCall(HostFrame frame) const {
        const std::string frames = std::to_string(frame) + "-" + std::to_string(frame);
        // The module, threads and flags follow the frame range in this order.
        return "[render][" + job.scenePath + "][-o][" + vhost::frameFileName(job.outputPath, frame, true) + "][--frames][" +
               frames + "][--module][" + job.modulePath + "][--threads][2][--exr-float]";
    }

    vhost::FarmJob job;
    std::string calls;
};

TEST_F(FarmScriptRun, EachTaskRendersItsFramesOneByOneWithThePathsAsGiven) {
    std::string error;
    ASSERT_TRUE(vhost::farmJobUsable(job, error)) << error;
    std::vector<std::string> printed;
    EXPECT_EQ(runTask(1, printed), 0);
    // Each frame is one call of its own, with a numbered output.
    EXPECT_EQ(linesOf(readFile(calls)), (std::vector<std::string>{expectedCall(5), expectedCall(6)}));
}

TEST_F(FarmScriptRun, AFailedFrameFailsItsTaskButTheOtherFramesStillRender) {
    std::vector<std::string> printed;
    EXPECT_EQ(runTask(0, printed), 1);
    // Frame 3 fails, but frame 4 is still rendered, and the task's status is 1.
    EXPECT_EQ(linesOf(readFile(calls)),
              (std::vector<std::string>{expectedCall(1), expectedCall(2), expectedCall(3), expectedCall(4)}));
    const std::string log = [&] {
        std::string text;
        for (const std::string& line : printed) text += line + "\n";
        return text;
    }();
    EXPECT_TRUE(hasLine(log, "vhost: frame 3 has no camera")) << log;
    EXPECT_TRUE(hasLine(log, "vhost farm: frame 3 failed (exit 1): vhost: frame 3 has no camera")) << log;
    EXPECT_TRUE(hasLine(log, "vhost farm: task 0 failed on frame(s) 3")) << log;
}

TEST_F(FarmScriptRun, ATaskBeyondTheArrayRendersNothing) {
    std::vector<std::string> printed;
    EXPECT_EQ(runTask(2, printed), 1);
    // No call is made at all, so the calls file is never created.
    EXPECT_FALSE(fs::exists(calls));
}

TEST_F(FarmScriptRun, OneFrameGoesToTheOutputNameItself) {
    job.rangeFrames = job.frames = {4};
    job.numbered = false;
    job.modulePath.clear();
    job.threads = 0;
    job.renderFlags.clear();
    std::vector<std::string> printed;
    EXPECT_EQ(runTask(0, printed), 0);
    // Without module, threads or flags, their options are left out. Because numbered is false, the
    // output name is used as given.
    EXPECT_EQ(readFile(calls), "[render][" + job.scenePath + "][-o][" + job.outputPath + "][--frames][4-4]\n");
}

TEST_F(FarmScriptRun, TheHeaderAsksSlurmForOneTaskPerChunkAndOneLogPerTask) {
    job.rangeFrames = job.frames = vhost::framesOfRange(1, 12, 1);
    job.chunk = 5;
    job.partition = "render";
    job.logFolder = root + "/farm logs";
    const std::string script = vhost::farmBatchScript(job);
    EXPECT_EQ(linesOf(script).front(), "#!/bin/bash");
    // Frames 1-12 in chunks of 5 give three tasks, 0-2. cpus-per-task takes the thread count of 2.
    for (const std::string& line : {std::string("#SBATCH --job-name=vhost-farm"), std::string("#SBATCH --array=0-2"),
                                   "#SBATCH --output=\"" + root + "/farm logs/vhost-farm-%A_%a.log\"",
                                   std::string("#SBATCH --partition=render"), std::string("#SBATCH --cpus-per-task=2")})
        EXPECT_TRUE(hasLine(script, line)) << line << "\n" << script;
    // farmTaskLog fills the job id and task number into the log name: "42" and 2 give
    // vhost-farm-42_2.log.
    EXPECT_EQ(vhost::farmTaskLog(job, "42", 2), root + "/farm logs/vhost-farm-42_2.log");

    job.partition.clear();
    job.threads = 0;
    // With no partition and threads at 0, both header lines are dropped.
    const std::string plain = vhost::farmBatchScript(job);
    EXPECT_EQ(plain.find("--partition"), std::string::npos);
    EXPECT_EQ(plain.find("--cpus-per-task"), std::string::npos);
}

TEST_F(FarmScriptRun, JobsTheScriptCannotCarryAreRefused) {
    const struct {
        const char* what;
        void (*spoil)(vhost::FarmJob&);
        const char* mentions;
    } cases[] = {
        {"line break in the scene", [](vhost::FarmJob& j) { j.scenePath += "\nrm -rf ~"; }, "line break"},
        {"line break in a render option", [](vhost::FarmJob& j) { j.renderFlags.push_back("a\nb"); }, "line break"},
        {"% in the log folder", [](vhost::FarmJob& j) { j.logFolder += "/100%"; }, "--logs"},
        {"quote in the log folder", [](vhost::FarmJob& j) { j.logFolder += "/\"x\""; }, "--logs"},
        {"no log folder", [](vhost::FarmJob& j) { j.logFolder.clear(); }, "--logs"},
        {"space in the partition", [](vhost::FarmJob& j) { j.partition = "gpu nodes"; }, "partition"},
        {"empty job name", [](vhost::FarmJob& j) { j.jobName.clear(); }, "job name"},
        {"no frames", [](vhost::FarmJob& j) { j.frames.clear(); }, "no frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case spoils a copy, so every case starts from the usable job set up above.
        vhost::FarmJob spoilt = job;
        c.spoil(spoilt);
        std::string error;
        EXPECT_FALSE(vhost::farmJobUsable(spoilt, error));
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
    }
}

TEST_F(FarmFolder, ResumeRendersTheFramesWithoutAWholeOutputAndClearsTheirTemporaries) {
    const std::vector<float> rgba(4 * 3 * 4, 0.5f);
    const struct {
        const char* name;
        vhost::ImageFormat format;
    } formats[] = {{"out it's.png", vhost::ImageFormat::Png},
                   {"out.tga", vhost::ImageFormat::Tga},
                   {"out.exr", vhost::ImageFormat::ExrHalf},
                   {"out.exr", vhost::ImageFormat::ExrFloat}};
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        // Each format gets a folder named by its enum value, so the two out.exr cases do not share
        // files.
        const std::string folder = root + "/" + std::to_string(static_cast<int>(f.format));
        fs::create_directories(folder);
        vhost::FarmJob job;
        job.outputPath = folder + "/" + f.name;
        job.rangeFrames = vhost::framesOfRange(1, 6, 1);
        job.numbered = true;
        std::string error;
        for (const HostFrame frame : {1, 2, 3, 6}) {
            ASSERT_TRUE(vhost::writeRenderedImage(vhost::farmFrameFile(job, frame), f.format, 4, 3, rgba,
                                                  vhost::EightBitAlpha::Opaque, error)) << error;
        }
        // The bytes of frame 1 are kept to build the cut copies of frames 2 and 3.
        const std::string whole = readFile(vhost::farmFrameFile(job, 1));
        EXPECT_TRUE(vhost::imageFileWhole(vhost::farmFrameFile(job, 1), f.format));
        // Frame 2 cut short, frame 3 cut by its last byte, frame 4 never written, frame 5 only
        // a temporary a killed writer left.
        writeFile(vhost::farmFrameFile(job, 2), whole.substr(0, whole.size() / 2));
        writeFile(vhost::farmFrameFile(job, 3), whole.substr(0, whole.size() - 1));
        writeFile(vhost::temporaryFileName(vhost::farmFrameFile(job, 5)), whole);
        // Frame 6 is whole and frame 1 is too, so a resume takes 2, 3, 4 and 5.
        EXPECT_EQ(vhost::framesWithoutWholeOutput(job, f.format), (std::vector<HostFrame>{2, 3, 4, 5}));

        // Of the frames 2-5, only frame 5 had a temporary, so one file is removed.
        EXPECT_EQ(vhost::removeStaleTemporaries(job, {2, 3, 4, 5}), 1);
        EXPECT_FALSE(fs::exists(vhost::temporaryFileName(vhost::farmFrameFile(job, 5))));
        // A whole output is left in place.
        EXPECT_TRUE(fs::exists(vhost::farmFrameFile(job, 6)));
    }
}

TEST_F(FarmFolder, AnImageOfAnotherFormatOrAFolderIsNoWholeOutput) {
    const std::vector<float> rgba(4 * 2 * 2, 1.0f);
    std::string error;
    ASSERT_TRUE(vhost::writeRenderedImage(root + "/a.png", vhost::ImageFormat::Png, 2, 2, rgba,
                                          vhost::EightBitAlpha::Opaque, error)) << error;
    EXPECT_TRUE(vhost::imageFileWhole(root + "/a.png", vhost::ImageFormat::Png));
    EXPECT_FALSE(vhost::imageFileWhole(root + "/a.png", vhost::ImageFormat::Tga));
    EXPECT_FALSE(vhost::imageFileWhole(root + "/a.png", vhost::ImageFormat::ExrHalf));
    // A folder at the path is not an image of any format.
    EXPECT_FALSE(vhost::imageFileWhole(root, vhost::ImageFormat::Png));
}

TEST(FarmPrograms, ExitStatusAndStartFailuresAreReported) {
    std::string error;
    // The program's own exit code is returned as is.
    EXPECT_EQ(vhost::runProgram({"bash", "-c", "exit 3"}, "", nullptr, error), 3);
    // A program that never reads its input does not take the caller down.
    EXPECT_EQ(vhost::runProgram({"true"}, std::string(1 << 20, 'x'), nullptr, error), 0);
    EXPECT_EQ(vhost::runProgram({"vhost-no-such-program"}, "", nullptr, error), -1);
    EXPECT_NE(error.find("cannot run vhost-no-such-program"), std::string::npos) << error;
    // A program killed by a signal returns -1, and the error names the signal.
    EXPECT_EQ(vhost::runProgram({"bash", "-c", "kill -9 $$"}, "", nullptr, error), -1);
    EXPECT_NE(error.find("signal 9"), std::string::npos) << error;
    // Passing true adds --wait after --parsable.
    EXPECT_EQ(vhost::sbatchCommand(true), (std::vector<std::string>{"sbatch", "--parsable", "--wait"}));
}

}  // namespace
