// The renderer tests' linked-in module: servers that forward to the test's hooks.
#include "tests/host/render_test_module.h"

#include <atomic>
#include <memory>

namespace rendermodule {
namespace {

// This is the hook table shared by every server callback below. startup() hands out its address,
// and reset() replaces its contents.
Hooks theHooks;
// This counter numbers instances in the order create() runs. Because it is atomic, creates on
// different threads still get distinct numbers.
std::atomic<int> instancesMade{0};

struct Instance {
    int number;
};

// The handle must be one that create() returned, since it is cast straight back to Instance.
int numberOf(HostInstance instance) { return static_cast<Instance*>(instance)->number; }

// The post-increment gives the first instance 0 and the next 1, matching the numbering the hooks'
// instance argument documents.
HostInstance create(void*, void*, HostError*) { return new Instance{instancesMade++}; }
// The unique_ptr takes the handle over and deletes the Instance when it goes out of scope.
void destroy(HostInstance instance) { std::unique_ptr<Instance> owned(static_cast<Instance*>(instance)); }

void shade(HostInstance instance, HostShaderAccess* access) {
    // When a test has not set a shade hook, shading is a no-op.
    if (theHooks.shade) theHooks.shade(numberOf(instance), *access);
}
// The flags are read from the hooks on every call, so a test may change them after the servers
// were activated.
unsigned int shaderFlags(HostInstance) { return theHooks.shaderFlags; }
void pixel(HostInstance instance, const HostPixelAccess* access) {
    if (theHooks.pixel) theHooks.pixel(numberOf(instance), *access);
}
unsigned int pixelFlags(HostInstance) { return theHooks.pixelFlags; }
void image(HostInstance instance, const HostFilterAccess* access) {
    if (theHooks.image) theHooks.image(numberOf(instance), *access);
}
unsigned int imageFlags(HostInstance) { return theHooks.imageFlags; }

template <typename Handler>
bool fillCommon(int version, HostGlobalFunc global, void* local) {
    auto* handler = static_cast<Handler*>(local);
    if (version != HOST_ACTIVATE_VERSION || !global || !handler || !handler->inst) return false;
    handler->inst->create = create;
    handler->inst->destroy = destroy;
    return true;
}

int activateShader(int version, HostGlobalFunc global, void* local, void*) {
    // The server-specific callbacks are installed only after the common checks pass. On failure
    // the handler is left as it was.
    if (!fillCommon<HostShaderHandler>(version, global, local)) return HOST_AFUNC_BADLOCAL;
    static_cast<HostShaderHandler*>(local)->evaluate = shade;
    static_cast<HostShaderHandler*>(local)->flags = shaderFlags;
    return HOST_AFUNC_OK;
}
int activatePixel(int version, HostGlobalFunc global, void* local, void*) {
    if (!fillCommon<HostPixelFilterHandler>(version, global, local)) return HOST_AFUNC_BADLOCAL;
    static_cast<HostPixelFilterHandler*>(local)->evaluate = pixel;
    static_cast<HostPixelFilterHandler*>(local)->flags = pixelFlags;
    return HOST_AFUNC_OK;
}
int activateImage(int version, HostGlobalFunc global, void* local, void*) {
    if (!fillCommon<HostImageFilterHandler>(version, global, local)) return HOST_AFUNC_BADLOCAL;
    static_cast<HostImageFilterHandler*>(local)->process = image;
    static_cast<HostImageFilterHandler*>(local)->flags = imageFlags;
    return HOST_AFUNC_OK;
}

// The module's startup data is the hook table itself. shutdown has nothing to release.
void* startup() { return &theHooks; }
void shutdown(void*) {}

// The host walks this table up to the all-null record, so that record must stay last.
HostServerRecord servers[] = {
    {HOST_CLASS_SHADER_HANDLER, kShader, activateShader, nullptr},
    {HOST_CLASS_PIXELFILTER_HANDLER, kPixel, activatePixel, nullptr},
    {HOST_CLASS_IMAGEFILTER_HANDLER, kImage, activateImage, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const HostModuleDescriptor kDescriptor = {HOST_MODULE_SYNC, HOST_MODULE_SYSTEM_VERSION, HOST_MODULE_MACHINE,
                                          startup, shutdown, servers};

}  // namespace

Hooks& hooks() { return theHooks; }
// This restores the default hooks (no callbacks, all flags 0) and restarts instance numbering at
// 0. A test that relies on instance numbers calls it before making a host.
void reset() {
    theHooks = Hooks();
    instancesMade = 0;
}
const HostModuleDescriptor* descriptor() { return &kDescriptor; }

}  // namespace rendermodule
