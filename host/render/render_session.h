// The render life cycle over a set of instances: init for all, per frame the time and newTime
// for all, then cleanup for all and the end of render-time memory. The renderer will run its
// frames between frame() and the next frame() on the same session.
#pragma once

#include <string>
#include <vector>

#include "hostapi/handler.h"
#include "hostapi/types.h"

namespace vhost {

class Host;
class ServerInstance;

// A server call that returned an error text.
struct RenderProblem {
    std::string server;  // the server's name
    std::string phase;   // "init" or "newTime"
    std::string message;
};

class RenderSession {
public:
    RenderSession(Host& host, std::vector<const ServerInstance*> instances);
    ~RenderSession();  // ends the render if begin() succeeded and end() was not called
    RenderSession(const RenderSession&) = delete;
    RenderSession& operator=(const RenderSession&) = delete;

    // Calls init(mode) on every instance. When one fails, the ones already initialised are
    // cleaned up, the render ends, and false is returned.
    bool begin(int mode = HOST_INIT_RENDER);
    // Moves the scene to frame and calls newTime on every instance; false when one failed (the
    // rest are still told, as a host tells every server of the new time).
    bool frame(HostFrame frame);
    // Calls cleanup on every initialised instance and discards render-time memory.
    void end();

    const std::vector<RenderProblem>& problems() const { return problems_; }
    int framesRun() const { return framesRun_; }

private:
    Host& host_;
    std::vector<const ServerInstance*> instances_;
    std::vector<const ServerInstance*> initialised_;
    std::vector<RenderProblem> problems_;
    bool running_ = false;
    int framesRun_ = 0;
};

// The outcome of a render-start run.
struct RenderStartReport {
    int framesRun = 0;
    bool initialised = false;
    std::vector<RenderProblem> problems;
};

}  // namespace vhost
