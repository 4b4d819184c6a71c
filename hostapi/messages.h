/* "Info Messages 2": messages and questions shown to the user. Every second line may be null. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostMessageFuncs {
    void (*info)(const char *line1, const char *line2);
    void (*error)(const char *line1, const char *line2);
    void (*warning)(const char *line1, const char *line2);
    /* 1 for OK, 0 for Cancel. */
    int (*okCancel)(const char *title, const char *line1, const char *line2);
    /* 1 for Yes, 0 for No. */
    int (*yesNo)(const char *title, const char *line1, const char *line2);
    /* 2 for Yes, 1 for No, 0 for Cancel. */
    int (*yesNoCancel)(const char *title, const char *line1, const char *line2);
} HostMessageFuncs;

#ifdef __cplusplus
}
#endif
