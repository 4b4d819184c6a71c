// Rendering a frame range on a Slurm cluster: the frames cut into chunks, one job-array task per
// chunk, the batch script each task runs (`vhost render` once per frame), which frames still lack
// a whole output, and the calls to sbatch.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/render/render_output.h"
#include "hostapi/types.h"

namespace vhost {

// One submission: every path absolute, as the cluster's nodes see them on the shared file system.
struct FarmJob {
    std::string vhostPath;
    std::string modulePath;  // empty: each task's vhost picks the module as a local render does
    std::string scenePath;
    std::string outputPath;  // as given to `vhost render -o`
    std::string logFolder;   // one log per task: <jobName>-<job id>_<task>.log
    std::string jobName = "vhost-farm";
    std::string partition;   // empty: the cluster's default partition
    int threads = 0;         // render threads per task (and the CPUs asked for); 0: the scene's
    std::vector<std::string> renderFlags;  // passed to every `vhost render`, e.g. --exr-float
    // The frames the whole range renders, and whether their files are numbered (a range of more
    // than one frame), exactly as a local `vhost render --frames A-B` would write them.
    std::vector<HostFrame> rangeFrames;
    bool numbered = false;
    // The frames this submission renders (all of rangeFrames, or those a resume found missing),
    // and how many each task takes.
    std::vector<HostFrame> frames;
    int chunk = 1;
};

// first, first + step, ... up to last.
std::vector<HostFrame> framesOfRange(HostFrame first, HostFrame last, HostFrame step);

// The frames cut into runs of chunk frames in order (the last may be shorter); chunk < 1 counts
// as 1.
std::vector<std::vector<HostFrame>> chunkFrames(const std::vector<HostFrame>& frames, int chunk);

// The file a frame of the job goes to.
std::string farmFrameFile(const FarmJob& job, HostFrame frame);

// Text as one bash word that stands for exactly that text (single quotes).
std::string shellQuoted(const std::string& text);

// Whether the job can be written as a batch script: paths without line breaks, a log folder
// that Slurm's file-name patterns and #SBATCH lines take as it is, a job name and partition of
// plain characters, frames to render.
bool farmJobUsable(const FarmJob& job, std::string& error);

// The batch script of the job: an array of one task per chunk, each rendering its frames one by
// one, going on past a failed frame, and ending non-zero with the failed frames named in its log.
std::string farmBatchScript(const FarmJob& job);

// The log file of one task of a submitted array.
std::string farmTaskLog(const FarmJob& job, const std::string& jobId, size_t task);

// Whether the file at path is a whole image of the format: a PNG that decodes to its end, a
// Targa as long as its header says, an OpenEXR file with every scanline written.
bool imageFileWhole(const std::string& path, ImageFormat format);

// The frames of job.rangeFrames whose file is missing or not whole.
std::vector<HostFrame> framesWithoutWholeOutput(const FarmJob& job, ImageFormat format);

// Removes the temporary files (frame file + ".part") that killed writers left for these frames;
// returns how many there were.
int removeStaleTemporaries(const FarmJob& job, const std::vector<HostFrame>& frames);

// Runs a program found on PATH with argument vector arguments (arguments[0] is the program),
// writes input to its standard input and hands each line it prints on standard output to
// onLine as it comes; its standard error stays the caller's. Returns the exit status, or -1
// with error set when it could not be started or was killed by a signal.
int runProgram(const std::vector<std::string>& arguments, const std::string& input,
               const std::function<void(const std::string&)>& onLine, std::string& error);

// The sbatch command that submits the job's script on standard input and prints the job id
// (waiting for the array to end when wait is set).
std::vector<std::string> sbatchCommand(bool wait);

}  // namespace vhost
