// "Instance Update": the function a module calls when one of its instances changed outside the
// host's own calls (a panel edit, an applied preset). The host keeps the list of those calls so
// that tests and the command line can see which instances were updated.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "hostapi/presets.h"

namespace vhost {

struct InstanceUpdate {
    std::string className;  // the handler class the module named ("ShaderHandler", ...)
    HostInstance instance = nullptr;
};

class InstanceUpdates {
public:
    void record(const char* className, HostInstance instance);
    // The calls so far, in order.
    std::vector<InstanceUpdate> entries() const;
    void clear();

    // The function the service lookup hands out (as a void pointer).
    static HostInstUpdateFunc function();

private:
    mutable std::mutex mutex_;
    std::vector<InstanceUpdate> entries_;
};

}  // namespace vhost
