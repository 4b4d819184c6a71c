// Lock groups of real mutexes and the C table of "MultiThreading Utilities".
#include "host/lock_groups.h"

#include "host/callback_guard.h"
#include "host/host.h"

namespace vhost {

HostMTGroupID LockGroups::create() {
    // The group's own address is its id; the unique_ptr keeps that address stable while the map
    // changes.
    auto group = std::make_unique<Group>();
    Group* id = group.get();
    std::lock_guard<std::mutex> lock(registryMutex_);
    groups_[id] = std::move(group);
    return id;
}

void LockGroups::destroy(HostMTGroupID group) {
    std::lock_guard<std::mutex> lock(registryMutex_);
    // Erasing an unknown id does nothing.
    groups_.erase(group);
}

LockGroups::Slot* LockGroups::slotOf(HostMTGroupID group, int index) const {
    // Valid indexes are 0 to HOST_MT_LOCKS - 1; the returned slot is used after the registry lock
    // is released.
    if (index < 0 || index >= HOST_MT_LOCKS) return nullptr;
    std::lock_guard<std::mutex> lock(registryMutex_);
    auto found = groups_.find(group);
    return found == groups_.end() ? nullptr : &found->second->slots[static_cast<size_t>(index)];
}

int LockGroups::lock(HostMTGroupID group, int index) {
    Slot* slot = slotOf(group, index);
    if (!slot) return 0;
    // Waits outside the registry lock so other groups and indexes stay usable meanwhile.
    slot->mutex.lock();
    // The owner is recorded after the mutex is acquired, so unlock can refuse threads that do not
    // hold it.
    slot->owner.store(std::this_thread::get_id());
    return 1;
}

int LockGroups::unlock(HostMTGroupID group, int index) {
    Slot* slot = slotOf(group, index);
    // Gives 0 without touching the mutex when the group or index is bad or the caller is not the
    // owner.
    if (!slot || slot->owner.load() != std::this_thread::get_id()) return 0;
    // The owner is cleared before unlocking, so it cannot overwrite the id stored by the next
    // thread to lock.
    slot->owner.store(std::thread::id());
    slot->mutex.unlock();
    return 1;
}

int LockGroups::liveCount() const {
    std::lock_guard<std::mutex> lock(registryMutex_);
    return static_cast<int>(groups_.size());
}

namespace {

HostMTGroupID create() {
    // The C entries forward to the current host and give null or 0 when there is none.
    return guarded<HostMTGroupID>(nullptr, [] {
        Host* host = Host::current();
        return host ? host->lockGroups().create() : nullptr;
    });
}

void destroy(HostMTGroupID group) {
    guardedVoid([group] {
        if (Host* host = Host::current()) host->lockGroups().destroy(group);
    });
}

int lock(HostMTGroupID group, int index) {
    return guarded(0, [&] {
        Host* host = Host::current();
        return host ? host->lockGroups().lock(group, index) : 0;
    });
}

int unlock(HostMTGroupID group, int index) {
    return guarded(0, [&] {
        Host* host = Host::current();
        return host ? host->lockGroups().unlock(group, index) : 0;
    });
}

const HostMTUtilFuncs kLockFuncs = {create, destroy, lock, unlock};

}  // namespace

const HostMTUtilFuncs& LockGroups::table() { return kLockFuncs; }

}  // namespace vhost
