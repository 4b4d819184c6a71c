// "Instance Update": the recorded list and the C function that feeds it.
#include "host/services/instance_update.h"

#include "host/callback_guard.h"
#include "host/services/service_binding.h"

namespace vhost {

// A null className is stored as the empty string. Every call adds an entry, so repeats for one
// instance are kept in call order.
void InstanceUpdates::record(const char* className, HostInstance instance) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back({className ? className : "", instance});
}

// A copy is returned under the lock, so the caller can read it while modules keep recording.
std::vector<InstanceUpdate> InstanceUpdates::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

void InstanceUpdates::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
}

namespace {

// When no InstanceUpdates is bound, the call is dropped.
void instanceUpdate(const char* className, HostInstance instance) {
    guardedVoid([&] {
        if (InstanceUpdates* updates = bound<InstanceUpdates>()) updates->record(className, instance);
    });
}

}  // namespace

HostInstUpdateFunc InstanceUpdates::function() { return instanceUpdate; }

}  // namespace vhost
