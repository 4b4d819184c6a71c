// Farm jobs: chunks, the batch script, whole-output checks and running sbatch.
#include "host/farm/farm_job.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/file_replace.h"
#include "host/scene/image_codec.h"

namespace vhost {
namespace {

bool hasLineBreak(const std::string& text) { return text.find_first_of("\n\r") != std::string::npos; }

// An empty text is refused. Any other text must consist only of ASCII letters, digits and _ - . ,
// checked byte by byte.
bool plainName(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char letter) {
        return std::isalnum(letter) || letter == '_' || letter == '-' || letter == '.' || letter == ',';
    });
}

// A file that cannot be opened reads as an empty string, which pngWhole and targaWhole reject as
// too short.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool pngWhole(const std::string& path) {
    // The last chunk of every PNG is an empty IEND; decoding alone may stop before it.
    static const unsigned char kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    const std::string bytes = readWholeFile(path);
    // The cheap check comes first: the file's last 12 bytes must equal kEnd. Only then is the
    // whole image decoded through readImageFile.
    if (bytes.size() < sizeof kEnd || std::memcmp(bytes.data() + bytes.size() - sizeof kEnd, kEnd, sizeof kEnd) != 0)
        return false;
    DecodedImage image;
    std::string error;
    return readImageFile(path, image, error);
}

bool targaWhole(const std::string& path) {
    const std::string bytes = readWholeFile(path);
    // 18 is the length of the fixed Targa header. Width and height are little-endian 16-bit values
    // at bytes 12-13 and 14-15, and the bit depth is at byte 16.
    if (bytes.size() < 18) return false;
    const auto byteAt = [&bytes](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const uint64_t width = byteAt(12) | (byteAt(13) << 8);
    const uint64_t height = byteAt(14) | (byteAt(15) << 8);
    const uint64_t bits = byteAt(16);
    // Only uncompressed true-colour files pass: no colour map (byte 1 zero) and image type 2, at
    // 24 or 32 bits with a non-zero size.
    if (byteAt(1) != 0 || byteAt(2) != 2 || (bits != 24 && bits != 32) || width == 0 || height == 0) return false;
    // Byte 0 is the length of the ID field before the pixels. For example, ID length 0 with 4x2
    // pixels at 32 bits needs 18 + 0 + 4*2*4 = 50 bytes.
    return bytes.size() >= 18 + byteAt(0) + width * height * (bits / 8);
}

bool exrWhole(const std::string& path) {
    try {
        Imf::InputFile file(path.c_str());
        // isComplete reports a written offset table. A cut last block only shows when readPixels
        // throws, which the catch below turns into false.
        if (!file.isComplete()) return false;
        // A file cut inside its last block still has a whole offset table: read every scanline,
        // each into the same row (a y stride of 0) so memory stays one row per channel.
        const Imath::Box2i window = file.header().dataWindow();
        const size_t width = static_cast<size_t>(window.max.x - window.min.x + 1);
        Imf::FrameBuffer rows;
        std::vector<std::vector<float>> buffers;
        for (auto channel = file.header().channels().begin(); channel != file.header().channels().end(); ++channel) {
            buffers.emplace_back(width);
            // Shifting the base by min.x makes pixel x land at buffer index x - min.x. For
            // example, a window starting at x = 10 puts pixel 10 in the first float. Every channel
            // is requested as FLOAT, whatever type the file stores.
            char* base = reinterpret_cast<char*>(buffers.back().data() - window.min.x);
            rows.insert(channel.name(), Imf::Slice(Imf::FLOAT, base, sizeof(float), 0));
        }
        file.setFrameBuffer(rows);
        file.readPixels(window.min.y, window.max.y);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::vector<HostFrame> framesOfRange(HostFrame first, HostFrame last, HostFrame step) {
    std::vector<HostFrame> frames;
    if (step < 1) step = 1;
    // Counts in long long and converts each frame back. For example, first 1, last 10, step 4
    // gives 1, 5, 9. A first above last gives no frames.
    for (long long frame = first; frame <= last; frame += step) frames.push_back(static_cast<HostFrame>(frame));
    return frames;
}

std::vector<std::vector<HostFrame>> chunkFrames(const std::vector<HostFrame>& frames, int chunk) {
    // For example, frames {1,2,3,4,5} with chunk 2 give {1,2}, {3,4}, {5}. An empty frame list
    // gives no chunks.
    const size_t size = static_cast<size_t>(std::max(chunk, 1));
    std::vector<std::vector<HostFrame>> chunks;
    for (size_t start = 0; start < frames.size(); start += size)
        chunks.emplace_back(frames.begin() + start, frames.begin() + std::min(frames.size(), start + size));
    return chunks;
}

std::string farmFrameFile(const FarmJob& job, HostFrame frame) {
    return frameFileName(job.outputPath, frame, job.numbered);
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    // Each single quote becomes '\'' (close the quote, an escaped quote, reopen), so it's becomes
    // 'it'\''s'. Nothing else needs escaping inside single quotes.
    for (const char letter : text) quoted += letter == '\'' ? std::string("'\\''") : std::string(1, letter);
    return quoted + "'";
}

bool farmJobUsable(const FarmJob& job, std::string& error) {
    const std::pair<const char*, const std::string*> paths[] = {{"vhost", &job.vhostPath},
                                                                {"module", &job.modulePath},
                                                                {"scene", &job.scenePath},
                                                                {"output", &job.outputPath},
                                                                {"log folder", &job.logFolder}};
    // The checks run in order and the first failure sets error. A line break would end a script
    // line or a bash word early.
    for (const auto& [what, path] : paths) {
        if (hasLineBreak(*path)) {
            error = std::string("the ") + what + " path holds a line break";
            return false;
        }
    }
    // Slurm reads %A, %a ... in the log name and the #SBATCH line ends at a double quote.
    if (job.logFolder.empty() || job.logFolder.find_first_of("%\"\\") != std::string::npos) {
        error = "the log folder '" + job.logFolder + "' must not be empty or hold %, \" or \\ (choose one with --logs)";
        return false;
    }
    if (!plainName(job.jobName)) {
        error = "the job name '" + job.jobName + "' may hold only letters, digits and _ - . ,";
        return false;
    }
    if (!job.partition.empty() && !plainName(job.partition)) {
        error = "the partition '" + job.partition + "' may hold only letters, digits and _ - . ,";
        return false;
    }
    for (const std::string& flag : job.renderFlags) {
        if (hasLineBreak(flag)) {
            error = "a render option holds a line break";
            return false;
        }
    }
    if (job.frames.empty()) {
        error = "no frames to render";
        return false;
    }
    return true;
}

std::string farmBatchScript(const FarmJob& job) {
    const std::vector<std::vector<HostFrame>> chunks = chunkFrames(job.frames, job.chunk);
    std::ostringstream script;
    script << "#!/bin/bash\n";
    script << "#SBATCH --job-name=" << job.jobName << "\n";
    // The array indices run from 0 to the chunk count minus one. For example, 3 chunks give
    // --array=0-2. runFarm calls farmJobUsable first, which refuses an empty frame list.
    script << "#SBATCH --array=0-" << (chunks.empty() ? 0 : chunks.size() - 1) << "\n";
    // Slurm replaces %A with the job id and %a with the task index. This gives the same name
    // farmTaskLog builds once sbatch has printed the id.
    script << "#SBATCH --output=\"" << job.logFolder << "/" << job.jobName << "-%A_%a.log\"\n";
    if (!job.partition.empty()) script << "#SBATCH --partition=" << job.partition << "\n";
    if (job.threads > 0) script << "#SBATCH --cpus-per-task=" << job.threads << "\n";
    script << "#\n"
              "# Written by `vhost farm`: each task of the array renders its chunk of frames with\n"
              "# `vhost render`, one frame at a time, and goes on past a frame that fails; the task\n"
              "# then ends non-zero and its log names the failed frames and why.\n"
              "set -u\n";
    // Single-quoted through shellQuoted, so spaces or $ in these paths reach vhost render
    // unchanged.
    script << "vhost=" << shellQuoted(job.vhostPath) << "\n";
    script << "scene=" << shellQuoted(job.scenePath) << "\n";
    script << "render_options=(";
    bool first = true;
    const auto option = [&](const std::string& word) {
        script << (first ? "" : " ") << shellQuoted(word);
        first = false;
    };
    if (!job.modulePath.empty()) {
        option("--module");
        option(job.modulePath);
    }
    if (job.threads > 0) {
        option("--threads");
        option(std::to_string(job.threads));
    }
    for (const std::string& flag : job.renderFlags) option(flag);
    script << ")\n";
    script << "task_frames=(\n";
    for (const std::vector<HostFrame>& chunk : chunks) {
        // The frames of a chunk become one quoted word, e.g. '1 2'. The script's unquoted
        // ${task_frames[$task]} splits that word back into frames.
        script << "  '";
        for (size_t at = 0; at < chunk.size(); ++at) script << (at ? " " : "") << chunk[at];
        script << "'\n";
    }
    script << ")\n";
    script << "declare -A frame_file=(\n";
    // Keys each frame to the file farmFrameFile names, the same name runFarm checks after a wait.
    for (const HostFrame frame : job.frames) script << "  [" << frame << "]=" << shellQuoted(farmFrameFile(job, frame)) << "\n";
    script << ")\n";
    // Each frame's standard error is caught in a temporary file and copied into the task log. On
    // failure the last non-blank line becomes the reason in the "frame N failed" line that
    // failureReason reads back.
    script << R"SCRIPT(
task="${SLURM_ARRAY_TASK_ID:?this script runs as a task of a Slurm job array}"
if [ "$task" -lt 0 ] || [ "$task" -ge "${#task_frames[@]}" ]; then
  echo "vhost farm: there is no task $task" >&2
  exit 1
fi
errors="$(mktemp)" || exit 1
trap 'rm -f "$errors"' EXIT
failed=()
for frame in ${task_frames[$task]}; do
  echo "vhost farm: task $task renders frame $frame to ${frame_file[$frame]}"
  if "$vhost" render "$scene" -o "${frame_file[$frame]}" --frames "$frame-$frame" "${render_options[@]}" 2>"$errors"; then
    cat "$errors" >&2
  else
    status=$?
    cat "$errors" >&2
    reason="$(grep -v '^[[:space:]]*$' "$errors" | tail -n 1)"
    echo "vhost farm: frame $frame failed (exit $status): ${reason:-no message}" >&2
    failed+=("$frame")
  fi
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "vhost farm: task $task failed on frame(s) ${failed[*]}" >&2
  exit 1
fi
)SCRIPT";
    return script.str();
}

std::string farmTaskLog(const FarmJob& job, const std::string& jobId, size_t task) {
    // For example, logs /r/farm-logs, job vhost-farm, id 123 and task 2 give
    // /r/farm-logs/vhost-farm-123_2.log.
    return job.logFolder + "/" + job.jobName + "-" + jobId + "_" + std::to_string(task) + ".log";
}

bool imageFileWhole(const std::string& path, ImageFormat format) {
    std::error_code code;
    // A missing path or a directory is not whole. The error_code overload reports a failure here
    // instead of throwing.
    if (!std::filesystem::is_regular_file(path, code)) return false;
    switch (format) {
        case ImageFormat::Png: return pngWhole(path);
        case ImageFormat::Tga: return targaWhole(path);
        case ImageFormat::ExrHalf:
        case ImageFormat::ExrFloat: return exrWhole(path);
    }
    // Reached only for a value outside the listed formats.
    return false;
}

std::vector<HostFrame> framesWithoutWholeOutput(const FarmJob& job, ImageFormat format) {
    std::vector<HostFrame> missing;
    // Walks rangeFrames, not frames, so a resume looks at the whole range again.
    for (const HostFrame frame : job.rangeFrames)
        if (!imageFileWhole(farmFrameFile(job, frame), format)) missing.push_back(frame);
    return missing;
}

int removeStaleTemporaries(const FarmJob& job, const std::vector<HostFrame>& frames) {
    int removed = 0;
    for (const HostFrame frame : frames) {
        std::error_code code;
        // remove returns true only when a file existed, so the count includes only .part files
        // actually found.
        if (std::filesystem::remove(temporaryFileName(farmFrameFile(job, frame)), code)) ++removed;
    }
    return removed;
}

int runProgram(const std::vector<std::string>& arguments, const std::string& input,
               const std::function<void(const std::string&)>& onLine, std::string& error) {
    if (arguments.empty()) {
        error = "no program to run";
        return -1;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int toChild[2], fromChild[2], execFailure[2];
    // All pipes are close-on-exec. After exec the child keeps only the stdin and stdout that dup2
    // made, since dup2's copies lose the flag. The write end of execFailure closes at a successful
    // exec.
    if (pipe2(toChild, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return -1;
    }
    if (pipe2(fromChild, O_CLOEXEC) != 0 || pipe2(execFailure, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        close(toChild[0]);
        close(toChild[1]);
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        execvp(argv[0], argv.data());
        const int failure = errno;
        (void)!write(execFailure[1], &failure, sizeof failure);
        _exit(127);
    }
    // The parent closes the child's ends. Reading fromChild then reaches end of file once the
    // child closes its stdout.
    close(toChild[0]);
    close(fromChild[1]);
    close(execFailure[1]);
    if (child < 0) {
        error = std::strerror(errno);
        close(toChild[1]);
        close(fromChild[0]);
        close(execFailure[0]);
        return -1;
    }
    // A program that exits without reading its input must not take this process down with it.
    struct sigaction ignore {}, previous {};
    ignore.sa_handler = SIG_IGN;
    // SIGPIPE is ignored only while the input is written. A child that closed its stdin makes
    // write fail (count < 0), which ends the loop.
    sigaction(SIGPIPE, &ignore, &previous);
    // Repeats partial writes and retries on EINTR until all of the input is written.
    for (size_t written = 0; written < input.size();) {
        const ssize_t count = write(toChild[1], input.data() + written, input.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        written += static_cast<size_t>(count);
    }
    // Closing the write end lets the child see end of input.
    close(toChild[1]);
    sigaction(SIGPIPE, &previous, nullptr);

    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(fromChild[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        pending.append(buffer, static_cast<size_t>(count));
        // Hands each complete line to onLine without its '\n'. Text after the last newline waits
        // in pending for the next read.
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            if (onLine) onLine(pending.substr(0, end));
    }
    // A last line without a newline is still handed over.
    if (!pending.empty() && onLine) onLine(pending);
    close(fromChild[0]);

    int failure = 0;
    // The read gets 0 bytes after a successful exec. After a failed one it gets the errno the
    // child wrote.
    const bool execFailed = read(execFailure[0], &failure, sizeof failure) == static_cast<ssize_t>(sizeof failure);
    close(execFailure[0]);
    int status = 0;
    // Waits for the child, retrying on EINTR, so its status is known.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A failed exec is reported with its errno, not as the child's exit status 127.
    if (execFailed) {
        error = "cannot run " + arguments[0] + ": " + std::strerror(failure);
        return -1;
    }
    if (!WIFEXITED(status)) {
        error = arguments[0] + " was stopped by signal " + std::to_string(WTERMSIG(status));
        return -1;
    }
    return WEXITSTATUS(status);
}

std::vector<std::string> sbatchCommand(bool wait) {
    // --parsable makes sbatch print only "id" or "id;cluster". --wait keeps sbatch running until
    // the array ends.
    std::vector<std::string> command = {"sbatch", "--parsable"};
    if (wait) command.push_back("--wait");
    return command;
}

}  // namespace vhost
