/* "Global Render Memory": named, zero-filled memory blocks that live until the end of the render. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque memory block. */
typedef void *HostMemChunk;

typedef struct HostMemoryFuncs {
    HostMemChunk (*first)(void);
    HostMemChunk (*next)(HostMemChunk chunk);
    /* The block's name. */
    const char *(*ID)(HostMemChunk chunk);
    /* The block's size in bytes. */
    int (*size)(HostMemChunk chunk);
    /* The block named name, or null. */
    HostMemChunk (*find)(const char *name);
    /* A new zero-filled block of size bytes under name, or null on failure. The chunk is the
     * address of its memory. */
    HostMemChunk (*create)(const char *name, int size);
} HostMemoryFuncs;

#ifdef __cplusplus
}
#endif
