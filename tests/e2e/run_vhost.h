// Runs the vhost executable the way a user does and collects its exit status and everything it
// printed (standard output and error together).
#pragma once
#include <sys/wait.h>

#include <cstdio>
#include <string>

struct VhostRun {
    int status = -1;  // exit status, -1 when it could not run or did not exit normally
    std::string output;
};

// vhost run from folder (the current one when empty), so files the module writes by relative
// name land there.
inline VhostRun runVhostIn(const std::string &folder, const std::string &arguments)
{
    VhostRun run;
    const std::string command =
        (folder.empty() ? std::string() : "cd '" + folder + "' && ") + VHOST_EXE + " " + arguments + " 2>&1";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe))
        run.output.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

inline VhostRun runVhost(const std::string &arguments) { return runVhostIn("", arguments); }
