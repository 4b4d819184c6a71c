// The render life cycle calls, in the order a host makes them.
#include "host/render/render_session.h"

#include "host/host.h"
#include "host/server_instance.h"

namespace vhost {

RenderSession::RenderSession(Host& host, std::vector<const ServerInstance*> instances)
    : host_(host), instances_(std::move(instances)) {}

RenderSession::~RenderSession() {
    if (running_) end();
}

bool RenderSession::begin(int mode) {
    host_.refreshRecords();
    // running_ is set before the loop so that end(), called on a failed init, still runs: it
    // cleans up the instances in initialised_ and ends the host's render.
    running_ = true;
    for (const ServerInstance* instance : instances_) {
        if (HostError error = instance->init(mode)) {
            problems_.push_back({instance->serverName(), "init", error});
            // The failing instance never reached initialised_, so it gets no cleanup, and
            // instances after it are never initialised.
            end();
            return false;
        }
        initialised_.push_back(instance);
    }
    return true;
}

bool RenderSession::frame(HostFrame frameNumber) {
    // A frame before begin() or after end() is refused and not counted.
    if (!running_) return false;
    host_.setFrame(frameNumber);
    const HostTime time = host_.scene().time;
    bool ok = true;
    for (const ServerInstance* instance : initialised_)
        if (HostError error = instance->newTime(frameNumber, time)) {
            problems_.push_back({instance->serverName(), "newTime", error});
            ok = false;
        }
    // Counted even when a newTime call failed.
    ++framesRun_;
    return ok;
}

void RenderSession::end() {
    // Makes a second end() call, including the destructor's, do nothing.
    if (!running_) return;
    running_ = false;
    for (const ServerInstance* instance : initialised_) instance->cleanup();
    initialised_.clear();
    host_.endRender();
}

}  // namespace vhost
