/* "SceneEditorGlobal": banks of columns that a module adds to the host's scene editor, one value
 * per item of a category. */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Value types of a column (four-character codes). */
#define HOST_SE_INT 0x5F494E54u   /* '_INT': a 32-bit int */
#define HOST_SE_FLOAT 0x5F464C54u /* '_FLT': a 64-bit float */
#define HOST_SE_STRING 0x5F535452u /* '_STR': a zero-terminated string */

/* Bits returned by a column's flags callback. */
#define HOST_SE_FLAG_SHOW 1   /* the item has a value in this column */
#define HOST_SE_FLAG_EDIT 2   /* the value may be edited */

/* One (item, value) pair handed to apply; value points to the column's value type. */
typedef struct HostSEValuePair {
    void *item;
    void *value;
} HostSEValuePair;

/* One column; a column list ends with a column whose title is null. */
typedef struct HostSEColumn {
    const char *title;
    uint32_t valueType;  /* HOST_SE_* */
    const char *unit;    /* unit text shown after values */
    int (*flags)(void *item);
    /* Writes the item's value into out and returns out; null when the item has none. */
    void *(*query)(void *item, void *out);
    /* Applies count new values (each may be corrected in place); calls notify after changing
     * items. Returns the number of items changed. */
    int (*apply)(int count, HostSEValuePair *pairs, void (*notify)(void));
    /* -1, 0 or 1 as value a sorts before, with or after value b. */
    int (*compare)(const void *a, const void *b);
    /* Opens whatever edits the item. */
    void (*jumpTo)(void *item);
    /* Slots the host offers for custom drawing and editing; null when unused. */
    void *customDraw;
    void *customEdit;
} HostSEColumn;

/* A bank: the columns one module adds for one item category. */
typedef struct HostSEBank {
    uint32_t bankID;            /* four-character code naming the bank */
    const char *itemCategory;   /* "Surface", "Object", ... */
    const char *title;          /* shown above the bank's columns */
    int version;                /* bank record version (4) */
    const HostSEColumn *columns;
    void (*beginProcess)(void);
    void (*endProcess)(void);
} HostSEBank;

typedef struct HostSceneEditor {
    /* Adds bank; 1 on success, 0 when a bank of that id exists or the bank is malformed. */
    int (*registerBank)(const HostSEBank *bank);
    /* Removes the bank of that id. */
    void (*unregisterBank)(uint32_t bankID);
} HostSceneEditor;

#ifdef __cplusplus
}
#endif
