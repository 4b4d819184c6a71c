/* The module descriptor, the server table and the activation entry that a host reads from a
 * module file. A module exports one data symbol, HOST_MODULE_SYMBOL, of type
 * HostModuleDescriptor. */
#pragma once
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_MODULE_SYMBOL "_mod_descrip"
/* The descriptor's sync word: anything else is not a module of this interface. */
#define HOST_MODULE_SYNC 0x04121994u
/* The interface generation a module is written for. */
#define HOST_MODULE_SYSTEM_VERSION 3u
/* The machine word of the platform the module was built for. */
#define HOST_MODULE_MACHINE 0x300u

/* The handler and interface version the host activates servers with. */
#define HOST_ACTIVATE_VERSION 4

/* Results of an activate function. */
enum {
    HOST_AFUNC_OK = 0,
    HOST_AFUNC_BADVERSION = 1,
    HOST_AFUNC_BADGLOBAL = 2,
    HOST_AFUNC_BADLOCAL = 3,
    HOST_AFUNC_BADAPP = 4
};

/* Server class names. */
#define HOST_CLASS_IMAGEFILTER_HANDLER "ImageFilterHandler"
#define HOST_CLASS_IMAGEFILTER_INTERFACE "ImageFilterInterface"
#define HOST_CLASS_PIXELFILTER_HANDLER "PixelFilterHandler"
#define HOST_CLASS_PIXELFILTER_INTERFACE "PixelFilterInterface"
#define HOST_CLASS_SHADER_HANDLER "ShaderHandler"
#define HOST_CLASS_SHADER_INTERFACE "ShaderInterface"

/* Fills the local record (a handler or interface table of the server's class) for version.
 * serverData is what the module's start-up returned. Returns one of HOST_AFUNC_*. */
typedef int (*HostActivateFunc)(int version, HostGlobalFunc global, void *local,
                                void *serverData);

/* One server of the module; a table of these ends with an all-zero record. */
typedef struct HostServerRecord {
    const char *className;     /* one of HOST_CLASS_* */
    const char *name;          /* the server's name, unique within its class */
    HostActivateFunc activate; /* fills the class's handler or interface table */
    const void *tags;          /* optional tag list; null when the server has none */
} HostServerRecord;

/* What the host reads first from a module file. */
typedef struct HostModuleDescriptor {
    uint32_t sync;                  /* HOST_MODULE_SYNC */
    uint32_t systemVersion;         /* HOST_MODULE_SYSTEM_VERSION */
    uint32_t machine;               /* HOST_MODULE_MACHINE */
    void *(*startup)(void);         /* called once after loading; null result = refuse to load */
    void (*shutdown)(void *serverData); /* called once before unloading */
    HostServerRecord *servers;      /* the server table, ended by an all-zero record */
} HostModuleDescriptor;

#ifdef __cplusplus
}
#endif
