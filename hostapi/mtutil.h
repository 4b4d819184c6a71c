/* "MultiThreading Utilities": lock groups, each a set of mutexes addressed by a small index. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque lock group. */
typedef void *HostMTGroupID;

/* Number of lock indexes in one group; indexes are 0 .. HOST_MT_LOCKS - 1. */
#define HOST_MT_LOCKS 128

typedef struct HostMTUtilFuncs {
    /* A new lock group, or null on failure. */
    HostMTGroupID (*create)(void);
    void (*destroy)(HostMTGroupID group);
    /* Blocks until the calling thread holds (group, index). 1 on success, 0 on a bad index. */
    int (*lock)(HostMTGroupID group, int index);
    /* Releases (group, index). 1 on success, 0 on a bad index. */
    int (*unlock)(HostMTGroupID group, int index);
} HostMTUtilFuncs;

#ifdef __cplusplus
}
#endif
