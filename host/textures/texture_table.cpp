// The C table of "Texture Functions 3": each entry finds the current texture service and keeps
// every exception on the host's side of the plug-in boundary.
#include "host/callback_guard.h"
#include "host/textures/texture_service.h"

namespace vhost {
namespace {

// Runs body on the current service, or gives failure when there is none.
template <typename Result, typename Body>
Result withService(Result failure, Body&& body) noexcept {
    // The service is looked up anew on every call rather than cached, so an entry reaches
    // whichever service is current at that moment. When there is none, failure is returned and
    // body never runs.
    return guarded<Result>(failure, [&]() -> Result {
        TextureService* service = TextureService::current();
        return service ? body(*service) : failure;
    });
}

// Same lookup for entries that return nothing: with no current service the call does nothing and
// the caller gets no sign of it.
template <typename Body>
void withServiceVoid(Body&& body) noexcept {
    guardedVoid([&] {
        if (TextureService* service = TextureService::current()) body(*service);
    });
}

// Null comes back when no service exists, the same value a refused create gives.
HostTextureID create(int colorType, const char* name, void* context) {
    return withService<HostTextureID>(nullptr, [&](TextureService& s) { return s.create(colorType, name, context); });
}
void destroy(HostTextureID texture) {
    withServiceVoid([&](TextureService& s) { s.destroy(texture); });
}
const char* name(HostTextureID texture) {
    return withService<const char*>(nullptr, [&](TextureService& s) { return s.name(texture); });
}
HostTexLayerID firstLayer(HostTextureID texture) {
    return withService<HostTexLayerID>(nullptr, [&](TextureService& s) { return s.firstLayer(texture); });
}
HostTexLayerID nextLayer(HostTextureID texture, HostTexLayerID layer) {
    return withService<HostTexLayerID>(nullptr, [&](TextureService& s) { return s.nextLayer(texture, layer); });
}
HostTexLayerID addLayer(HostTextureID texture, int layerType) {
    return withService<HostTexLayerID>(nullptr, [&](TextureService& s) { return s.addLayer(texture, layerType); });
}
int layerType(HostTexLayerID layer) {
    // Integer entries use -1 as their failure value, both for a missing service and inside the
    // service.
    return withService(-1, [&](TextureService& s) { return s.layerType(layer); });
}
int setParam(HostTexLayerID layer, int tag, const void* value) {
    return withService(-1, [&](TextureService& s) { return s.setParam(layer, tag, value); });
}
int getParam(HostTexLayerID layer, int tag, void* value) {
    return withService(-1, [&](TextureService& s) { return s.getParam(layer, tag, value); });
}
// The three pointers are checked before any lookup because the service takes spot and alpha as
// references. With a null one, -1 comes back and nothing is written. With no service, colour and
// alpha are zeroed, so the caller still reads black with alpha 0.
int evaluate(HostTexLayerID layer, const HostTextureSpot* spot, double color[3], double* alpha) {
    return guarded(-1, [&] {
        if (!spot || !color || !alpha) return -1;
        TextureService* service = TextureService::current();
        if (!service) {
            color[0] = color[1] = color[2] = 0.0;
            *alpha = 0.0;
            return -1;
        }
        return service->evaluate(layer, *spot, color, *alpha);
    });
}
void newTime(HostTextureID texture, HostTime time, HostFrame frame) {
    withServiceVoid([&](TextureService& s) { s.newTime(texture, time, frame); });
}
HostTxtrContextID contextCreate(const HostTxtrInput* inputs, int count, const HostTxtrContextFuncs* funcs) {
    return withService<HostTxtrContextID>(nullptr,
                                          [&](TextureService& s) { return s.contextCreate(inputs, count, funcs); });
}
void contextDestroy(HostTxtrContextID context) {
    withServiceVoid([&](TextureService& s) { s.contextDestroy(context); });
}
// A null colour gives coverage 0.0 before the lookup. A null access is passed through, since the
// service evaluates without an access record.
double evaluateTexture(HostTextureID texture, const HostTextureAccess* access, double color[3]) {
    if (!color) return 0.0;
    return withService(0.0, [&](TextureService& s) { return s.evaluateTexture(texture, access, color); });
}
HostTextureID copy(HostTextureID texture, HostTxtrContextID context) {
    return withService<HostTextureID>(nullptr, [&](TextureService& s) { return s.copy(texture, context); });
}
HostTxtrContextID context(HostTextureID texture) {
    return withService<HostTxtrContextID>(nullptr, [&](TextureService& s) { return s.context(texture); });
}
// A null state gives -1 before the lookup because save and load take the state by reference. The
// same holds for load below.
int save(HostTextureID texture, const HostSaveState* state) {
    if (!state) return -1;
    return withService(-1, [&](TextureService& s) { return s.save(texture, *state); });
}
int load(HostTextureID texture, const HostLoadState* state) {
    if (!state) return -1;
    return withService(-1, [&](TextureService& s) { return s.load(texture, *state); });
}
int removeLayer(HostTexLayerID layer) {
    return withService(-1, [&](TextureService& s) { return s.removeLayer(layer); });
}

// Aggregate initialisation is positional, so this order must follow the field order of
// HostTextureFuncs. Two entries with the same signature could be swapped and still compile.
const HostTextureFuncs kTextureFuncs = {create,       destroy,        name,       firstLayer,      nextLayer,
                                        addLayer,     layerType,      setParam,   getParam,        evaluate,
                                        newTime,      contextCreate,  contextDestroy, evaluateTexture, copy,
                                        context,      save,           load,       removeLayer};

}  // namespace

// The table belongs to no instance: each entry resolves the current service when it is called. It
// can therefore be handed out before any service exists, and it outlives every service.
const HostTextureFuncs& TextureService::table() { return kTextureFuncs; }

}  // namespace vhost
