/* The callback tables that a server's activation fills: instance life cycle, item references,
 * render life cycle, and the per-class handler and interface tables. */
#pragma once
#include "hostapi/image_filter.h"
#include "hostapi/io.h"
#include "hostapi/shading.h"
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif


/* Instance life cycle. The host owns when each is called; the module owns the instance. */
typedef struct HostInstanceFuncs {
    void *priv; /* host-private; passed to create */
    /* context: the surface (HostSurfaceID) for shaders, null for filters. On failure returns
     * null and sets *error. */
    HostInstance (*create)(void *priv, void *context, HostError *error);
    void (*destroy)(HostInstance instance);
    HostError (*copy)(HostInstance to, HostInstance from);
    HostError (*load)(HostInstance instance, const HostLoadState *state);
    HostError (*save)(HostInstance instance, const HostSaveState *state);
    /* One line shown beside the server's name in the host's lists. */
    const char *(*describe)(HostInstance instance);
} HostInstanceFuncs;

/* Item references of an instance. */
typedef struct HostItemFuncs {
    /* Items the instance depends on, ended by a null item; null when none. */
    const HostItemID *(*useItems)(HostInstance instance);
    /* Pairs of (old, new) item ids, ended by a null item, after the host renumbered items. */
    void (*changeID)(HostInstance instance, const HostItemID *idList);
} HostItemFuncs;

/* Modes of a render init. */
enum {
    HOST_INIT_PREVIEW = 0,
    HOST_INIT_RENDER = 1
};

/* Render life cycle. */
typedef struct HostRenderFuncs {
    /* Called once before a render (mode HOST_INIT_*). */
    HostError (*init)(HostInstance instance, int mode);
    /* Called once after the render. */
    void (*cleanup)(HostInstance instance);
    /* Called before each frame. */
    HostError (*newTime)(HostInstance instance, HostFrame frame, HostTime time);
} HostRenderFuncs;

/* The handler tables below point at three sub-tables that the HOST allocates (zero-filled) before
 * activation and the module fills. A host that does not offer item functions (a host that
 * only previews surfaces) leaves `item` null; the module then keeps out of the scene. */

/* Handler of class ShaderHandler. */
typedef struct HostShaderHandler {
    HostInstanceFuncs *inst;
    HostItemFuncs *item;
    HostRenderFuncs *rend;
    /* Called per shaded spot on the render thread that shades it. */
    void (*evaluate)(HostInstance instance, HostShaderAccess *access);
    /* Which values of the shading record the shader reads or writes (shading.h). */
    unsigned int (*flags)(HostInstance instance);
} HostShaderHandler;

/* Handler of class PixelFilterHandler. */
typedef struct HostPixelFilterHandler {
    HostInstanceFuncs *inst;
    HostItemFuncs *item;
    HostRenderFuncs *rend;
    /* Called per pixel and antialiasing pass on the render thread of that pixel. */
    void (*evaluate)(HostInstance instance, const HostPixelAccess *access);
    /* Extra buffers the filter reads (bit (1 << HOST_BUF_*), image_filter.h). */
    unsigned int (*flags)(HostInstance instance);
} HostPixelFilterHandler;

/* Handler of class ImageFilterHandler. */
typedef struct HostImageFilterHandler {
    HostInstanceFuncs *inst;
    HostItemFuncs *item;
    HostRenderFuncs *rend;
    /* Called once per finished frame. */
    void (*process)(HostInstance instance, const HostFilterAccess *access);
    /* Extra buffers the filter reads (bit (1 << HOST_BUF_*), image_filter.h). */
    unsigned int (*flags)(HostInstance instance);
} HostImageFilterHandler;

/* Interface of classes ShaderInterface, PixelFilterInterface and ImageFilterInterface. */
typedef struct HostInterface {
    HostInstance inst; /* set by the host before activation */
    void *panel;       /* an XPanel the host shows instead of calling options; null if none */
    /* Opens the instance's own editor panel. */
    HostError (*options)(HostInstance instance);
    /* Applies a command line to the instance; null when unsupported. */
    HostError (*command)(HostInstance instance, const char *command);
} HostInterface;

#ifdef __cplusplus
}
#endif
