/* "Directory Info": the folders the host works in, asked for by kind. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostDirectoryFuncs {
    /* The folder of kind ("Content", "Images", "Scenes", ...), with or without a trailing
     * separator; null when the host does not know that kind. */
    const char *(*directory)(const char *kind);
} HostDirectoryFuncs;

#ifdef __cplusplus
}
#endif
