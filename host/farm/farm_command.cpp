// `vhost farm`: from the command's request to a submitted Slurm job array and its outcome.
#include "host/farm/farm_command.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/farm/farm_job.h"
#include "host/host.h"
#include "host/scene/scene_file.h"

namespace vhost {
namespace {

// Makes the path absolute and lexically normal, e.g. "out/../a.png" from /r gives "/r/a.png". The
// job's paths are meant as the cluster's nodes see them. An empty path stays empty, so "not given"
// keeps its meaning. A path that cannot be made absolute is returned as given.
std::string absolutePath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(path, code);
    return code ? path : absolute.lexically_normal().string();
}

// For a bare name such as "a.png" this gives ".", so the default log folder is "./farm-logs" until
// absolutePath resolves it.
std::string folderOf(const std::string& path) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? "." : parent.string();
}

// Joins the frames with single spaces, e.g. {1, 5, 9} gives "1 5 9".
std::string frameListText(const std::vector<HostFrame>& frames) {
    std::ostringstream text;
    for (size_t at = 0; at < frames.size(); ++at) text << (at ? " " : "") << frames[at];
    return text.str();
}

// What follows "frame N failed" in a report: the exit status and reason the task's log gives.
std::string failureReason(const std::string& logPath, HostFrame frame) {
    std::ifstream log(logPath);
    if (!log) return ": the task left no log (was it cancelled before it ran?)";
    // The batch script echoes "vhost farm: frame 5 failed (exit 2): reason" for each failed frame.
    // The text after this marker, " (exit 2): reason", is returned, and the fallback texts start
    // with ": " so the report reads alike either way.
    const std::string marker = "vhost farm: frame " + std::to_string(frame) + " failed";
    for (std::string line; std::getline(log, line);)
        if (line.compare(0, marker.size(), marker) == 0) return line.substr(marker.size());
    return ": its task's log names no failure (was the task cancelled or killed?)";
}

// Builds the job from the request and the scene; false with error when something is wrong.
bool makeJob(const FarmRequest& request, FarmJob& job, ImageFormat& format, std::string& error) {
    if (request.chunk < 1) {
        error = "--chunk must be at least 1";
        return false;
    }
    job.outputPath = absolutePath(request.outputPath);
    if (!outputFormatOf(job.outputPath, request.exrFloat, format, error) || !outputPathUsable(job.outputPath, error))
        return false;
    if (request.layers && format != ImageFormat::ExrHalf && format != ImageFormat::ExrFloat) {
        error = "--layers writes one multi-channel OpenEXR per frame: give -o OUT.exr";
        return false;
    }
    job.scenePath = absolutePath(request.scenePath);
    // The scene is read in this process only for its render settings. Each task loads it again
    // through `vhost render`.
    Host host;
    SceneLoadOptions load;
    load.modulePath = request.modulePath;
    load.fallbackModulePath = request.fallbackModulePath;
    if (!loadSceneFile(host, job.scenePath, load, error)) return false;
    const RenderSettings& settings = host.scene().render;
    // An explicit --frames range overrides the scene's start and end. The step always comes from
    // the scene, and a step of 0 or less counts as 1.
    const HostFrame first = request.frameRangeGiven ? request.firstFrame : settings.frameStart;
    const HostFrame last = request.frameRangeGiven ? request.lastFrame : settings.frameEnd;
    const HostFrame step = settings.frameStep > 0 ? settings.frameStep : 1;
    // Refusing a negative or reversed range also means rangeFrames holds at least one frame, which
    // runFarm needs for rangeFrames.front() and back().
    if (first < 0 || last < first) {
        error = "the frames " + std::to_string(first) + "-" + std::to_string(last) +
                " are no range from 0 up (give --frames A-B)";
        return false;
    }
    job.rangeFrames = framesOfRange(first, last, step);
    // Range 1-2 with step 1 gives 1 >= 1, so the files are numbered. Range 1-3 with step 5 renders
    // only frame 1, and 2 < 5, so its single file is unnumbered.
    job.numbered = last - first >= step;  // as `vhost render` numbers its files

    job.vhostPath = absolutePath(request.vhostPath);
    job.modulePath = absolutePath(request.modulePath);
    job.logFolder = absolutePath(request.logFolder.empty() ? folderOf(job.outputPath) + "/farm-logs" : request.logFolder);
    job.jobName = request.jobName;
    job.partition = request.partition;
    job.threads = request.threads;
    job.chunk = request.chunk;
    if (request.exrFloat) job.renderFlags.push_back("--exr-float");
    if (request.transparentBackdrop) job.renderFlags.push_back("--transparent-backdrop");
    if (request.layers) job.renderFlags.push_back("--layers");
    // On resume only the frames without a whole file are rendered. rangeFrames keeps the full
    // range, so numbering matches a first submission.
    job.frames = request.resume ? framesWithoutWholeOutput(job, format) : job.rangeFrames;
    return true;
}

}  // namespace

int runFarm(const FarmRequest& request, std::ostream& out, std::ostream& err) {
    FarmJob job;
    ImageFormat format = ImageFormat::Png;
    std::string error;
    if (!makeJob(request, job, format, error)) {
        err << "vhost farm: " << error << "\n";
        return 1;
    }
    // makeJob always yields a non-empty range, so only a resume can reach this; it counts as
    // success.
    if (job.frames.empty()) {
        out << "vhost farm: every frame of " << job.rangeFrames.front() << "-" << job.rangeFrames.back()
            << " has a whole output; nothing to render\n";
        return 0;
    }
    if (!farmJobUsable(job, error)) {
        err << "vhost farm: " << error << "\n";
        return 1;
    }
    const std::string script = farmBatchScript(job);
    // A dry run stops here, before the log folder is made, temporaries are removed or anything is
    // submitted.
    if (request.dryRun) {
        out << script;
        return 0;
    }

    std::error_code code;
    // The folder is made before submission because each task's --output log goes into it. Success
    // is judged only by whether a directory exists afterwards, so an existing folder passes.
    std::filesystem::create_directories(job.logFolder, code);
    if (!std::filesystem::is_directory(job.logFolder, code)) {
        err << "vhost farm: cannot make the log folder '" << job.logFolder << "'\n";
        return 1;
    }
    if (request.resume) {
        const int removed = removeStaleTemporaries(job, job.frames);
        if (removed) out << "vhost farm: removed " << removed << " temporary file(s) left by killed tasks\n";
    }

    const size_t tasks = chunkFrames(job.frames, job.chunk).size();
    std::string jobId;
    // sbatch reads the script on standard input, and only its first printed line sets jobId. The
    // report is flushed at once because with --wait sbatch keeps running until the array ends.
    const int status = runProgram(sbatchCommand(request.wait), script, [&](const std::string& line) {
        if (!jobId.empty()) return;
        jobId = line.substr(0, line.find(';'));  // "id" or "id;cluster"
        out << "vhost farm: submitted job " << jobId << ": " << tasks << " task(s) for frame(s) "
            << frameListText(job.frames) << "; logs "
            << job.logFolder << "/" << job.jobName << "-" << jobId << "_*.log\n";
        out.flush();
    }, error);
    if (status < 0) {
        err << "vhost farm: " << error << "\n";
        return 1;
    }
    if (jobId.empty()) {
        err << "vhost farm: sbatch submitted nothing (exit status " << status << ")\n";
        return 1;
    }
    if (!request.wait) return status == 0 ? 0 : 1;

    const std::vector<std::vector<HostFrame>> chunks = chunkFrames(job.frames, job.chunk);
    std::vector<HostFrame> failed;
    // The chunks are rebuilt exactly as the script built them, so task equals the array index %a
    // in the log name farmTaskLog gives.
    for (size_t task = 0; task < chunks.size(); ++task) {
        for (const HostFrame frame : chunks[task]) {
            // A frame counts as failed whenever its file is not a whole image, whatever the task's
            // exit status was.
            if (imageFileWhole(farmFrameFile(job, frame), format)) continue;
            failed.push_back(frame);
            const std::string log = farmTaskLog(job, jobId, task);
            err << "vhost farm: frame " << frame << " failed" << failureReason(log, frame) << " (log: " << log << ")\n";
        }
    }
    if (!failed.empty()) {
        err << "vhost farm: job " << jobId << ": " << failed.size() << " of " << job.frames.size()
            << " frame(s) failed: " << frameListText(failed) << "; `vhost farm --resume` with the same options renders them again\n";
        return 1;
    }
    if (status != 0) err << "vhost farm: sbatch ended with status " << status << ", but every frame was written\n";
    out << "vhost farm: job " << jobId << " done: " << job.frames.size() << " frame(s) written\n";
    return 0;
}

}  // namespace vhost
