// Making the texture, texture editor, envelope and VParm services and offering them by name.
#include "host/service_registry.h"
#include "host/textures/texture_editor.h"
#include "host/textures/texture_service.h"
#include "host/services/vparm_service.h"
#include "hostapi/services.h"

namespace vhost {

// Both lambdas capture scene by reference, so the scene must outlive the returned ItemNames.
// nameOf gives an empty string for an unknown ID. find scans every item and returns the first with
// that exact name, or null when none matches.
ItemNames sceneItemNames(const Scene& scene) {
    ItemNames names;
    names.nameOf = [&scene](HostItemID id) {
        const Item* item = scene.findItem(id);
        return item ? item->name : std::string();
    };
    names.find = [&scene](const std::string& name) -> HostItemID {
        for (const auto& item : scene.items())
            if (item->name == name) return item.get();
        return nullptr;
    };
    return names;
}

// One TextureService is shared by the editor and VParm services. Both texture-function names hand
// out the same table. Each lambda's captured shared_ptr keeps its service alive while the registry
// holds the provider.
void offerTextureServices(ServiceRegistry& registry, TextureServiceSources sources) {
    auto textures = std::make_shared<TextureService>(std::move(sources.findImage), std::move(sources.resolveVMap),
                                                     std::move(sources.items));
    auto editors = std::make_shared<TextureEditorService>(textures);
    auto vparms = std::make_shared<VParmService>(textures);
    // Each provider keeps its service alive for as long as the registry hands out the table.
    for (const char* name : {HOST_TEXTUREFUNCS_NAME, HOST_TEXTUREFUNCS_NAME_1})
        registry.addProvider(name, [textures] { return const_cast<HostTextureFuncs*>(&TextureService::table()); });
    registry.addProvider(HOST_TEXTUREEDITOR_NAME,
                         [editors] { return const_cast<HostTextureEditorFuncs*>(&TextureEditorService::table()); });
    registry.addProvider(HOST_ENVELOPEFUNCS_NAME,
                         [vparms] { return const_cast<HostEnvelopeFuncs*>(&VParmService::envelopeTable()); });
    registry.addProvider(HOST_VPARMFUNCS_NAME,
                         [vparms] { return const_cast<HostVParmFuncs*>(&VParmService::vparmTable()); });
}

}  // namespace vhost
