/* "PresetShelfFuncs": the host's shelf of stored presets, each an instance's saved data with a
 * name, a comment and a thumbnail. "File IO": block-structured load and save states opened on a
 * file. "Instance Update": tells the host that an instance changed outside its own calls. */
#pragma once
#include "hostapi/io.h"
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A module's client of the shelf; its presets are kept apart from other clients'. */
typedef void *HostShelfClientID;

/* What the shelf asks of its client. state may be null: the client then opens filename through
 * "File IO" itself (and closes it). */
typedef struct HostShelfCallbacks {
    void *userData;
    /* Before a preset is applied: 1 to go on, 0 to refuse (nothing is loaded then). */
    int (*loadOK)(void *userData);
    /* Applies the preset whose data state (or filename) holds. */
    void (*load)(void *userData, const HostLoadState *state, const char *filename);
    /* Writes the data of a preset being added into state (or filename). */
    void (*save)(void *userData, const HostSaveState *state, const char *filename);
} HostShelfCallbacks;

typedef struct HostPresetShelfFuncs {
    /* A client whose presets are filed under title (copied); callbacks are copied. Null on a
     * bad argument. */
    HostShelfClientID (*subscribe)(const char *title, const HostShelfCallbacks *callbacks);
    void (*unsubscribe)(HostShelfClientID client);
    /* Shows the shelf for client / hides it. */
    void (*open)(HostShelfClientID client);
    void (*close)(HostShelfClientID client);
    /* 1 while the shelf is shown and serves client, else 0. */
    int (*isOpen)(HostShelfClientID client);
    /* Makes an open shelf serve client. */
    void (*setContext)(HostShelfClientID client);
    /* Adds a preset: asks the client's save for its data, stores it with name (at most 50
     * characters kept), comment (at most 100) and a copy of thumbnail (a pixel map of the image
     * utility, may be null). 0 on success, -1 (a message tells why). */
    int (*addPreset)(HostShelfClientID client, HostPixmapID thumbnail, const char *name, const char *comment);
} HostPresetShelfFuncs;

typedef struct HostFileIOFuncs {
    /* A load state reading filename in ioMode (HOST_IO_OBJECT binary, HOST_IO_SCENE text), or
     * null when the file cannot be read. */
    HostLoadState *(*openLoad)(const char *filename, int ioMode);
    void (*closeLoad)(HostLoadState *state);
    /* A save state writing filename; the file is written whole on close (through a temporary
     * file). Null when it cannot be created. */
    HostSaveState *(*openSave)(const char *filename, int ioMode);
    /* Writes the file; 0 on success, -1 when it could not be written. */
    int (*closeSave)(HostSaveState *state);
} HostFileIOFuncs;

/* "Instance Update" is this function: className is the handler class ("ShaderHandler", ...). */
typedef void (*HostInstUpdateFunc)(const char *className, HostInstance instance);

#ifdef __cplusplus
}
#endif
