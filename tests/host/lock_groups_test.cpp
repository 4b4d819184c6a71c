// Lock groups: real mutual exclusion between threads, independent indexes, bad indexes and
// unknown groups refused, and the count of live groups.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/host.h"
#include "hostapi/hostapi.h"

namespace {

HostMTUtilFuncs* locks() {
    return static_cast<HostMTUtilFuncs*>(vhost::Host::globalLookup(HOST_MTUTIL_NAME, HOST_GLOBAL_TRANSIENT));
}

TEST(LockGroups, ExcludeOtherThreadsFromTheSameIndex) {
    vhost::Host host;
    HostMTGroupID group = locks()->create();
    ASSERT_NE(group, nullptr);
    constexpr int kThreads = 8, kRounds = 2000;
    long counter = 0;               // deliberately not atomic: only the lock protects it
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                ASSERT_EQ(locks()->lock(group, 5), 1);
                const int now = ++inside;
                int seen = mostInside.load();
                while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
                }
                const long read = counter;
                std::this_thread::yield();  // widen the window a missing lock would expose
                counter = read + 1;
                --inside;
                ASSERT_EQ(locks()->unlock(group, 5), 1);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
    EXPECT_EQ(mostInside.load(), 1);
    locks()->destroy(group);
}

TEST(LockGroups, IndexesAndGroupsAreIndependent) {
    vhost::Host host;
    HostMTGroupID first = locks()->create(), second = locks()->create();
    ASSERT_EQ(locks()->lock(first, 1), 1);
    // Another thread takes a different index of the same group and the same index of another
    // group while index 1 of the first group stays held.
    std::thread other([&] {
        EXPECT_EQ(locks()->lock(first, 2), 1);
        EXPECT_EQ(locks()->lock(second, 1), 1);
        EXPECT_EQ(locks()->unlock(first, 1), 0);  // held by the main thread, not this one
        EXPECT_EQ(locks()->unlock(second, 1), 1);
        EXPECT_EQ(locks()->unlock(first, 2), 1);
    });
    other.join();
    EXPECT_EQ(locks()->unlock(first, 1), 1);
    locks()->destroy(first);
    locks()->destroy(second);
}

TEST(LockGroups, RefuseBadIndexesAndUnknownGroups) {
    vhost::Host host;
    HostMTGroupID group = locks()->create();
    int notAGroup = 0;
    for (int index : {-1, HOST_MT_LOCKS, HOST_MT_LOCKS + 1000, -2147483647 - 1}) {
        EXPECT_EQ(locks()->lock(group, index), 0) << index;
        EXPECT_EQ(locks()->unlock(group, index), 0) << index;
    }
    EXPECT_EQ(locks()->lock(&notAGroup, 0), 0);
    EXPECT_EQ(locks()->lock(nullptr, 0), 0);
    EXPECT_EQ(locks()->unlock(group, 0), 0);  // not held
    EXPECT_EQ(locks()->lock(group, HOST_MT_LOCKS - 1), 1);
    EXPECT_EQ(locks()->unlock(group, HOST_MT_LOCKS - 1), 1);
    locks()->destroy(group);
    EXPECT_EQ(locks()->lock(group, 0), 0);  // destroyed
}

TEST(LockGroups, CountsLiveGroups) {
    vhost::Host host;
    EXPECT_EQ(host.lockGroups().liveCount(), 0);
    HostMTGroupID a = locks()->create(), b = locks()->create();
    EXPECT_NE(a, b);
    EXPECT_EQ(host.lockGroups().liveCount(), 2);
    locks()->destroy(a);
    locks()->destroy(a);  // twice is harmless
    EXPECT_EQ(host.lockGroups().liveCount(), 1);
    locks()->destroy(b);
    EXPECT_EQ(host.lockGroups().liveCount(), 0);
}

}  // namespace
