// The `vhost farm` command: reads the scene for its frames, picks the frames to render (all, or
// on resume those without a whole output), then prints the batch script or submits it with
// sbatch and, when asked, waits for the array and reports the frames that failed.
#pragma once

#include <ostream>
#include <string>

#include "hostapi/types.h"

namespace vhost {

struct FarmRequest {
    std::string scenePath;
    std::string outputPath;
    std::string modulePath;          // empty: each task picks the module as a local render does
    std::string fallbackModulePath;  // the module beside this vhost, for reading the scene here
    std::string vhostPath;           // the vhost the tasks run
    std::string logFolder;           // empty: farm-logs beside the output
    std::string partition;           // empty: the cluster's default
    std::string jobName = "vhost-farm";
    bool frameRangeGiven = false;    // else the scene's range
    HostFrame firstFrame = 0;
    HostFrame lastFrame = 0;
    int chunk = 1;
    int threads = 0;                 // 0: the scene's
    bool exrFloat = false;
    bool transparentBackdrop = false;
    bool layers = false;             // `vhost render --layers`: one multi-channel .exr per frame
    bool dryRun = false;
    bool resume = false;
    bool wait = false;
};

// Runs the command; what it did goes to out, problems to err. Returns the process exit status:
// 0 when the script was printed, the array submitted (or, waiting, every frame written) or
// nothing was left to render; 1 otherwise.
int runFarm(const FarmRequest& request, std::ostream& out, std::ostream& err);

}  // namespace vhost
