// "MultiThreading Utilities": real lock groups, each HOST_MT_LOCKS mutexes, tracked so tests can
// count the groups still alive. Render threads lock and unlock many times per sample, so finding
// a group's slots takes no shared lock: each thread keeps the groups it used last, valid until
// any group is destroyed.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "hostapi/mtutil.h"

namespace vhost {

class LockGroups {
public:
    LockGroups() = default;
    ~LockGroups();
    LockGroups(const LockGroups&) = delete;
    LockGroups& operator=(const LockGroups&) = delete;

    HostMTGroupID create();
    void destroy(HostMTGroupID group);
    // 1 once the calling thread holds the lock; 0 for an unknown group or an index out of range.
    int lock(HostMTGroupID group, int index);
    // 1 after release; 0 for an unknown group, a bad index, or a lock the caller does not hold.
    int unlock(HostMTGroupID group, int index);
    int liveCount() const;

    static const HostMTUtilFuncs& table();

private:
    // One lock per cache line: render threads hold different indexes of one group at once.
    // Critical sections are a few table reads or writes taken many times per sample, so a lock
    // is a flag that a waiter spins on (then yields, then naps) rather than a mutex that puts it
    // to sleep and must wake it.
    struct alignas(64) Slot {
        std::atomic<bool> locked{false};
        std::atomic<std::thread::id> owner{};
    };
    struct Group {
        std::array<Slot, HOST_MT_LOCKS> slots;
    };
    Slot* slotOf(HostMTGroupID group, int index) const;
    Group* findGroup(HostMTGroupID group) const;

    mutable std::mutex registryMutex_;
    std::unordered_map<const void*, std::unique_ptr<Group>> groups_;
};

}  // namespace vhost
