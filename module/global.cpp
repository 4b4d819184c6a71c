// Module-wide state and the host service lookup with its newest-first name lists.
#include "module/global.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "module/render_buffer.h"

// Each table lists service names newest first and may end early with null. getGlobalFunc tries
// them in that order, so a host without the newest name is served by an older one.
const GlobalServiceEntry LWITEMINFO_GLOBAL_TBL = {{HOST_ITEMINFO_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWOBJECTINFO_GLOBAL_TBL = {
    {HOST_OBJECTINFO_NAME, HOST_OBJECTINFO_NAME_4, HOST_OBJECTINFO_NAME_3}};
const GlobalServiceEntry LWSCENEINFO_GLOBAL_TBL = {
    {HOST_SCENEINFO_NAME, HOST_SCENEINFO_NAME_3, HOST_SCENEINFO_NAME_2}};
const GlobalServiceEntry LWCAMERAINFO_GLOBAL_TBL = {{HOST_CAMERAINFO_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWLIGHTINFO_GLOBAL_TBL = {{HOST_LIGHTINFO_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWSURFACEFUNCS_GLOBAL_TBL = {
    {HOST_SURFACEFUNCS_NAME, HOST_SURFACEFUNCS_NAME_2, nullptr}};
const GlobalServiceEntry LWMESSAGEFUNCS_GLOBAL_TBL = {{HOST_MESSAGES_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWMTUTILFUNCS_GLOBAL_TBL = {{HOST_MTUTIL_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWGLOBALPOOL_RENDER_GLOBAL_TBL = {
    {HOST_RENDERMEMORY_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWSCENEEDITOR_GLOBAL_TBL = {{HOST_SCENEEDITOR_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWPRODUCTINFO_GLOBAL_TBL = {{HOST_PRODUCTINFO_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWTIMEINFO_GLOBAL_TBL = {{HOST_TIMEINFO_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWIMAGELIST_GLOBAL_TBL = {
    {HOST_IMAGELIST_NAME, HOST_IMAGELIST_NAME_3, nullptr}};
const GlobalServiceEntry LWIMAGEUTIL_GLOBAL_TBL = {{HOST_IMAGEUTIL_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWFILEREQFUNC_GLOBAL_TBL = {{HOST_FILEREQUEST_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWCOLORPICKFUNC_GLOBAL_TBL = {{HOST_COLORPICKER_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWXPANELFUNCS_GLOBAL_TBL = {{HOST_XPANELFUNCS_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWPANELFUNCS_GLOBAL_TBL = {{HOST_PANELFUNCS_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWRASTERFUNCS_GLOBAL_TBL = {{HOST_RASTERFUNCS_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWDYNACONVERT_GLOBAL_TBL = {{HOST_DYNACONVERT_NAME, nullptr, nullptr}};
const GlobalServiceEntry LWDIRINFOFUNC_GLOBAL_TBL = {{HOST_DIRECTORY_NAME, nullptr, nullptr}};

// Stored on every activation. Until then getGlobalFunc returns null for every service.
HostGlobalFunc global_func = nullptr;
int LightWaveVer = 0;
int shaderMode = 0;
int scount = 0;
int CurrentFrame = -65536;
double CurrentTime = 0.0;
RenderBuffer *renderBuffer = nullptr;

void *getGlobalFunc(const GlobalServiceEntry *entry)
{
    if (!entry || !global_func)
        return nullptr;
    // The first null name ends the search. When the host returns nothing for a name, the next,
    // older name is tried.
    for (const char *name : entry->names) {
        if (!name)
            break;
        if (void *service = global_func(name, HOST_GLOBAL_TRANSIENT))
            return service;
    }
    return nullptr;
}

void vl_setLightWaveVer()
{
    const HostProductInfo *product = getService<HostProductInfo>(&LWPRODUCTINFO_GLOBAL_TBL);
    if (!product)
        return;
    // The version is combined as major times ten plus minor, so 11.5 gives 115. It stays unchanged
    // when the product service is missing.
    LightWaveVer = static_cast<int>(HOST_PRODUCT_MAJOR(product->versionWord) * 10 +
                                    HOST_PRODUCT_MINOR(product->versionWord));
}

unsigned int vl_threadID()
{
    // The kernel's thread id: unique among live threads and never 0, like the Windows one. It is
    // asked for several times per shading sample, so each thread asks the kernel once.
    static thread_local unsigned int id = 0;
    if (id == 0)
        id = static_cast<unsigned int>(syscall(SYS_gettid));
    return id;
}

namespace {

// The three tables every handler class starts with.
void fillCommonTables(HostInstanceFuncs *inst, HostItemFuncs *item, HostRenderFuncs *rend,
                      const HandlerFuncs *funcs)
{
    // The instance, item and render tables are filled the same way for all three handler classes;
    // only the class's own entry point differs.
    inst->create = funcs->create;
    inst->destroy = funcs->destroy;
    inst->copy = funcs->copy;
    inst->load = funcs->load;
    inst->save = funcs->save;
    inst->describe = funcs->describe;
    // The item table is optional. A handler without one gets no item callbacks and reports 0 items
    // offered.
    if (item) {
        item->useItems = funcs->useItems;
        item->changeID = funcs->changeID;
    }
    rend->init = funcs->init;
    rend->cleanup = funcs->cleanup;
    rend->newTime = funcs->newTime;
}

// Fills one class's record; false when the record or one of the host's tables is missing.
template <typename Handler, typename Call>
bool fillHandler(void *local, const HandlerFuncs *funcs, Call Handler::*call, Call value, int *itemsOffered)
{
    Handler *handler = static_cast<Handler *>(local);
    if (!handler || !handler->inst || !handler->rend)
        return false;
    fillCommonTables(handler->inst, handler->item, handler->rend, funcs);
    // call points at the class's own entry member (evaluate or process), so one template fills all
    // three handler kinds.
    handler->*call = value;
    handler->flags = funcs->flags;
    if (itemsOffered)
        *itemsOffered = handler->item ? 1 : 0;
    return true;
}

} // namespace

int vl_activateHandler(int version, HostGlobalFunc global, void *local, HandlerClass handlerClass,
                       const HandlerFuncs *funcs, int *itemsOffered)
{
    // The version is checked before anything is stored, so a mismatch leaves global_func as it
    // was.
    if (version != HOST_ACTIVATE_VERSION)
        return HOST_AFUNC_BADVERSION;
    // global_func is stored and the host version is read even when funcs then turns out to be
    // missing.
    global_func = global;
    vl_setLightWaveVer();
    if (!funcs)
        return HOST_AFUNC_BADLOCAL;
    bool filled = false;
    switch (handlerClass) {
    case HANDLER_SHADER:
        filled = fillHandler(local, funcs, &HostShaderHandler::evaluate, funcs->evaluateSpot, itemsOffered);
        break;
    case HANDLER_PIXEL_FILTER:
        filled = fillHandler(local, funcs, &HostPixelFilterHandler::evaluate, funcs->evaluatePixel, itemsOffered);
        break;
    case HANDLER_IMAGE_FILTER:
        filled = fillHandler(local, funcs, &HostImageFilterHandler::process, funcs->process, itemsOffered);
        break;
    }
    // A handler class outside the three cases leaves filled false and reports a bad local record.
    return filled ? HOST_AFUNC_OK : HOST_AFUNC_BADLOCAL;
}

int vl_interfaceActivate(int version, HostGlobalFunc global, void *local)
{
    if (version != HOST_ACTIVATE_VERSION)
        return HOST_AFUNC_BADVERSION;
    global_func = global;
    HostInterface *ui = static_cast<HostInterface *>(local);
    if (!ui)
        return HOST_AFUNC_BADLOCAL;
    // All three interface entries are cleared, so the host finds no panel, options or command for
    // this class.
    ui->panel = nullptr;
    ui->options = nullptr;
    ui->command = nullptr;
    return HOST_AFUNC_OK;
}

namespace {
// The state is per thread, so a state one shading thread sets is not seen by another, and every
// thread starts at 0.
thread_local int threadShaderState = 0;
}

int vl_getShaderState()
{
    return threadShaderState;
}

void vl_setShaderState(int state)
{
    threadShaderState = state;
}
