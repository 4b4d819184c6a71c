// Module-wide state shared by every server: the host's lookup function, the host version,
// the service name entries tried newest first, and the render mode flags.
#pragma once
#include "hostapi/hostapi.h"

// One host service asked for by up to three names, newest first (null for unused names).
struct GlobalServiceEntry {
    const char *names[3];
};

extern const GlobalServiceEntry LWITEMINFO_GLOBAL_TBL;
extern const GlobalServiceEntry LWOBJECTINFO_GLOBAL_TBL;
extern const GlobalServiceEntry LWSCENEINFO_GLOBAL_TBL;
extern const GlobalServiceEntry LWCAMERAINFO_GLOBAL_TBL;
extern const GlobalServiceEntry LWLIGHTINFO_GLOBAL_TBL;
extern const GlobalServiceEntry LWSURFACEFUNCS_GLOBAL_TBL;
extern const GlobalServiceEntry LWMESSAGEFUNCS_GLOBAL_TBL;
extern const GlobalServiceEntry LWMTUTILFUNCS_GLOBAL_TBL;
extern const GlobalServiceEntry LWGLOBALPOOL_RENDER_GLOBAL_TBL;
extern const GlobalServiceEntry LWSCENEEDITOR_GLOBAL_TBL;
extern const GlobalServiceEntry LWPRODUCTINFO_GLOBAL_TBL;
extern const GlobalServiceEntry LWTIMEINFO_GLOBAL_TBL;
extern const GlobalServiceEntry LWIMAGELIST_GLOBAL_TBL;
extern const GlobalServiceEntry LWIMAGEUTIL_GLOBAL_TBL;
extern const GlobalServiceEntry LWFILEREQFUNC_GLOBAL_TBL;
extern const GlobalServiceEntry LWCOLORPICKFUNC_GLOBAL_TBL;
extern const GlobalServiceEntry LWXPANELFUNCS_GLOBAL_TBL;
extern const GlobalServiceEntry LWPANELFUNCS_GLOBAL_TBL;
extern const GlobalServiceEntry LWRASTERFUNCS_GLOBAL_TBL;
extern const GlobalServiceEntry LWDYNACONVERT_GLOBAL_TBL;
extern const GlobalServiceEntry LWDIRINFOFUNC_GLOBAL_TBL;

// The host's lookup function, stored by every handler activation; null before the first.
extern HostGlobalFunc global_func;

// Host version times ten (96 for 9.6); 0 until a handler activation has read it.
extern int LightWaveVer;

// 1: the shaders write complete records into the special buffers themselves.
extern int shaderMode;
// 1 when the render takes a single sample per pixel (set at render start).
extern int scount;
// Frame whose render matrix is current; -65536 forces a rebuild on the next new-time.
extern int CurrentFrame;
// Time of the frame being rendered (seconds), stored by the shaders' new-time.
extern double CurrentTime;

// Asks the host for entry's names in order (transient use) and returns the first service
// offered, or null when there is none or no lookup function yet.
void *getGlobalFunc(const GlobalServiceEntry *entry);

// Typed shorthand: getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL).
template <typename Service>
inline Service *getService(const GlobalServiceEntry *entry)
{
    return static_cast<Service *>(getGlobalFunc(entry));
}

// Reads "Product Info" and sets LightWaveVer = major * 10 + minor (unchanged without it).
void vl_setLightWaveVer();

// Identity of the calling OS thread, never 0; the key of every per-thread record.
unsigned int vl_threadID();

// Classes of handler server.
enum HandlerClass {
    HANDLER_SHADER,       // ShaderHandler: HostShaderHandler, evaluateSpot
    HANDLER_PIXEL_FILTER, // PixelFilterHandler: HostPixelFilterHandler, evaluatePixel
    HANDLER_IMAGE_FILTER  // ImageFilterHandler: HostImageFilterHandler, process
};

// What a handler server hands the host at activation. Only the call of the server's own class
// is used; item functions go in only when the host offers them.
struct HandlerFuncs {
    HostInstance (*create)(void *priv, void *context, HostError *error);
    void (*destroy)(HostInstance instance);
    HostError (*copy)(HostInstance to, HostInstance from);
    HostError (*load)(HostInstance instance, const HostLoadState *state);
    HostError (*save)(HostInstance instance, const HostSaveState *state);
    const char *(*describe)(HostInstance instance);
    const HostItemID *(*useItems)(HostInstance instance);
    void (*changeID)(HostInstance instance, const HostItemID *idList);
    HostError (*init)(HostInstance instance, int mode);
    void (*cleanup)(HostInstance instance);
    HostError (*newTime)(HostInstance instance, HostFrame frame, HostTime time);
    void (*evaluateSpot)(HostInstance instance, HostShaderAccess *access);
    void (*evaluatePixel)(HostInstance instance, const HostPixelAccess *access);
    void (*process)(HostInstance instance, const HostFilterAccess *access);
    unsigned int (*flags)(HostInstance instance);
};

// The handler activation of every server: refuses a version other than 4
// (HOST_AFUNC_BADVERSION), keeps the lookup function, reads the host version, then fills the
// local record of handlerClass from funcs (HOST_AFUNC_BADLOCAL without the record, its instance
// or render table, or funcs). On success *itemsOffered, when given, becomes 1 when the host
// offers item functions, else 0. Returns HOST_AFUNC_OK.
int vl_activateHandler(int version, HostGlobalFunc global, void *local, HandlerClass handlerClass,
                       const HandlerFuncs *funcs, int *itemsOffered);

// Interface activation of a server without a panel of its own yet: refuses a version other
// than 4, keeps the lookup function and leaves every hook null.
int vl_interfaceActivate(int version, HostGlobalFunc global, void *local);

// 1 while the pixel filter traces its own rays on the calling render thread. Each thread has its
// own value, so one thread's tracing never changes how another thread's shaders store samples.
int vl_getShaderState();
void vl_setShaderState(int state);
