// Lock groups of real mutexes and the C table of "MultiThreading Utilities".
#include "host/services/lock_groups.h"

#include <chrono>

#include "host/callback_guard.h"
#include "host/services/service_binding.h"

namespace vhost {
namespace {

// Bumped whenever a group (or a whole set of groups) goes away; a thread's remembered groups are
// only trusted while it is unchanged.
std::atomic<unsigned long> groupsGeneration{1};

struct RememberedGroup {
    const LockGroups* owner = nullptr;
    HostMTGroupID id = nullptr;
    void* group = nullptr;
};

struct RememberedGroups {
    static constexpr int kSize = 8;
    unsigned long generation = 0;
    RememberedGroup entries[kSize];
    int next = 0;
};

thread_local RememberedGroups remembered;

constexpr int kSpinsBeforeYield = 100;
constexpr int kMostPauses = 64;
constexpr int kYieldsBeforeSleep = 1000;

inline void pauseBriefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

LockGroups::~LockGroups() { groupsGeneration.fetch_add(1); }

HostMTGroupID LockGroups::create() {
    auto group = std::make_unique<Group>();
    Group* id = group.get();
    std::lock_guard<std::mutex> lock(registryMutex_);
    groups_[id] = std::move(group);
    return id;
}

void LockGroups::destroy(HostMTGroupID group) {
    std::lock_guard<std::mutex> lock(registryMutex_);
    if (groups_.erase(group) != 0) groupsGeneration.fetch_add(1);
}

LockGroups::Group* LockGroups::findGroup(HostMTGroupID group) const {
    RememberedGroups& cache = remembered;
    const unsigned long generation = groupsGeneration.load(std::memory_order_acquire);
    if (cache.generation != generation) {
        cache = RememberedGroups{};
        cache.generation = generation;
    }
    for (const RememberedGroup& entry : cache.entries)
        if (entry.owner == this && entry.id == group) return static_cast<Group*>(entry.group);
    Group* found = nullptr;
    {
        std::lock_guard<std::mutex> lock(registryMutex_);
        auto at = groups_.find(group);
        if (at != groups_.end()) found = at->second.get();
    }
    if (found) {
        cache.entries[cache.next] = RememberedGroup{this, group, found};
        cache.next = (cache.next + 1) % RememberedGroups::kSize;
    }
    return found;
}

LockGroups::Slot* LockGroups::slotOf(HostMTGroupID group, int index) const {
    if (index < 0 || index >= HOST_MT_LOCKS) return nullptr;
    Group* found = findGroup(group);
    return found ? &found->slots[static_cast<size_t>(index)] : nullptr;
}

int LockGroups::lock(HostMTGroupID group, int index) {
    Slot* slot = slotOf(group, index);
    if (!slot) return 0;
    // A waiter only reads the flag until it sees the lock free, so it does not pull the line
    // away from the holder; after a brief spin it gives its core up, since the holder may be a
    // thread waiting for that core, and after a long wait it sleeps a little between looks.
    int backoff = 1;
    for (int attempt = 0;; ++attempt) {
        if (!slot->locked.load(std::memory_order_relaxed) && !slot->locked.exchange(true, std::memory_order_acquire))
            break;
        if (attempt < kSpinsBeforeYield) {
            for (int pause = 0; pause < backoff; ++pause) pauseBriefly();
            if (backoff < kMostPauses) backoff *= 2;
        } else if (attempt < kSpinsBeforeYield + kYieldsBeforeSleep)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    slot->owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return 1;
}

int LockGroups::unlock(HostMTGroupID group, int index) {
    Slot* slot = slotOf(group, index);
    if (!slot || slot->owner.load(std::memory_order_relaxed) != std::this_thread::get_id()) return 0;
    slot->owner.store(std::thread::id(), std::memory_order_relaxed);
    slot->locked.store(false, std::memory_order_release);
    return 1;
}

int LockGroups::liveCount() const {
    std::lock_guard<std::mutex> lock(registryMutex_);
    return static_cast<int>(groups_.size());
}

namespace {

HostMTGroupID create() {
    return guarded<HostMTGroupID>(nullptr, [] {
        LockGroups* groups = bound<LockGroups>();
        return groups ? groups->create() : nullptr;
    });
}

void destroy(HostMTGroupID group) {
    guardedVoid([group] {
        if (LockGroups* groups = bound<LockGroups>()) groups->destroy(group);
    });
}

int lock(HostMTGroupID group, int index) {
    return guarded(0, [&] {
        LockGroups* groups = bound<LockGroups>();
        return groups ? groups->lock(group, index) : 0;
    });
}

int unlock(HostMTGroupID group, int index) {
    return guarded(0, [&] {
        LockGroups* groups = bound<LockGroups>();
        return groups ? groups->unlock(group, index) : 0;
    });
}

const HostMTUtilFuncs kLockFuncs = {create, destroy, lock, unlock};

}  // namespace

const HostMTUtilFuncs& LockGroups::table() { return kLockFuncs; }

}  // namespace vhost
