/* Block-structured load and save states through which instances read and write their settings.
 * The host encodes them as text inside scene files and as binary in exported settings files;
 * both keep every value exactly. */
#pragma once
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Builds a four-character block id, most significant character first. */
#define HOST_ID4(a, b, c, d) \
    (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))

/* Where the state reads from or writes to. */
enum {
    HOST_IO_OBJECT = 0, /* binary stream (exported settings files) */
    HOST_IO_SCENE = 1   /* text inside a scene file */
};

/* A block's identity: its four-character id and its token name. Lists end with id 0. */
typedef struct HostBlockIdent {
    uint32_t id;       /* HOST_ID4 code */
    const char *token; /* name shown in the text encoding */
} HostBlockIdent;

/* Reads values in order. Every read returns the number of values read, or -1 when the data is
 * exhausted or of another type; the outputs are then left untouched. */
typedef struct HostLoadState {
    int ioMode;     /* HOST_IO_* */
    void *readData; /* passed back to every function below */
    int (*read)(void *readData, char *bytes, int count);        /* raw bytes */
    int (*readI1)(void *readData, int8_t *values, int count);
    int (*readU1)(void *readData, uint8_t *values, int count);
    int (*readI2)(void *readData, int16_t *values, int count);
    int (*readU2)(void *readData, uint16_t *values, int count);
    int (*readI4)(void *readData, int32_t *values, int count);
    int (*readU4)(void *readData, uint32_t *values, int count);
    int (*readFP)(void *readData, float *values, int count);
    /* Reads one zero-terminated string into text (at most max bytes including the terminator);
     * returns its length. */
    int (*readStr)(void *readData, char *text, int max);
    /* Enters the next block of the current level whose id is in list (list ends with id 0);
     * blocks of other ids are skipped. Returns the id entered, or 0 when no more blocks. */
    uint32_t (*findBlock)(void *readData, const HostBlockIdent *list);
    /* Leaves the block last entered, skipping whatever of it was not read. */
    void (*endBlock)(void *readData);
    /* Number of blocks currently entered. */
    int (*depth)(void *readData);
} HostLoadState;

/* Writes values in order inside the current block. */
typedef struct HostSaveState {
    int ioMode;      /* HOST_IO_* */
    void *writeData; /* passed back to every function below */
    void (*write)(void *writeData, const char *bytes, int count);
    void (*writeI1)(void *writeData, const int8_t *values, int count);
    void (*writeU1)(void *writeData, const uint8_t *values, int count);
    void (*writeI2)(void *writeData, const int16_t *values, int count);
    void (*writeU2)(void *writeData, const uint16_t *values, int count);
    void (*writeI4)(void *writeData, const int32_t *values, int count);
    void (*writeU4)(void *writeData, const uint32_t *values, int count);
    void (*writeFP)(void *writeData, const float *values, int count);
    void (*writeStr)(void *writeData, const char *text);
    /* Opens a block; a leaf block holds only values, a non-leaf block holds further blocks. */
    void (*beginBlock)(void *writeData, const HostBlockIdent *ident, int leaf);
    /* Closes the block last opened. */
    void (*endBlock)(void *writeData);
    /* Number of blocks currently open. */
    int (*depth)(void *writeData);
} HostSaveState;

#ifdef __cplusplus
}
#endif
