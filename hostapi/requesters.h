/* "File Request" and "Color Picker": the host's file and colour requesters. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum {
    HOST_FREQ_LOAD = 0,
    HOST_FREQ_SAVE = 1,
    HOST_FREQ_DIRECTORY = 2
};

/* One file request: the module fills the inputs, the host fills the outputs. */
typedef struct HostFileRequest {
    int reqType;          /* HOST_FREQ_* */
    int result;           /* out: 1 picked, 0 cancelled, -1 error */
    const char *title;
    const char *fileType; /* content kind: "Images", "Scenes", ... */
    char *path;           /* in/out: folder shown first and picked */
    char *baseName;       /* in/out: file name without folder */
    char *fullName;       /* out: the whole path picked */
    int bufLen;           /* size of each of the three buffers */
} HostFileRequest;

typedef struct HostFileRequestFuncs {
    /* Shows the requester; returns request->result. */
    int (*request)(HostFileRequest *request);
} HostFileRequestFuncs;

/* One colour pick: the module fills title and colour, the host the picked colour. */
typedef struct HostColorPick {
    const char *title;
    float red, green, blue; /* in/out, 0-1 */
    void *data;             /* passed to hotFunc */
    /* Called while the user drags, with the colour shown; may be null. */
    void (*hotFunc)(void *data, float red, float green, float blue);
    int result;             /* out: 1 accepted, 0 cancelled, -1 error */
} HostColorPick;

typedef struct HostColorPickerFuncs {
    /* Shows the picker; returns pick->result. */
    int (*pick)(HostColorPick *pick);
} HostColorPickerFuncs;

#ifdef __cplusplus
}
#endif
