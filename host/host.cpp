// The Host facade: current-host installation, service registration, modules, instances, the
// render-start sequence and the host side of the scene editor.
#include "host/host.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

#include "host/callback_guard.h"
#include "host/panels/panel_services.h"
#include "host/services/service_binding.h"
#include "host/services/image_list_service.h"
#include "host/textures/texture_service.h"
#include "host/scene/vertex_maps.h"
#include "hostapi/services.h"

namespace vhost {
namespace {

// The one process-wide host pointer that globalLookup reads; it is atomic so the constructor's
// check-and-set and lookups made on module threads see a single consistent value.
std::atomic<Host*> currentHost{nullptr};

}  // namespace

Host::Host() {
    Host* expected = nullptr;
    // Installs this host only when no host is current; on failure it throws before binding or
    // registering anything, so the existing host's bindings stay untouched.
    if (!currentHost.compare_exchange_strong(expected, this))
        throw std::logic_error("a vhost::Host already exists; the module's lookup function can serve only one");
    // Binding comes before registration because the registered tables reach their state through
    // these bindings.
    bindServiceState(true);
    registerServices();
}

// Instances and modules are cleared explicitly while the bindings still point at live state, so
// instance teardown and module shut-down can still use services; left to member destruction, they
// would run only after the unbinding below.
Host::~Host() {
    instances_.clear();
    modules_.clear();
    bindServiceState(false);
    // Cleared last, so globalLookup keeps answering until the host's teardown is done.
    currentHost.store(nullptr);
}

Host* Host::current() noexcept { return currentHost.load(); }

void* Host::globalLookup(const char* name, int) noexcept {
    // The use-mode argument is ignored, and a lookup with no current host gives null; the work
    // runs through guarded with null as its fallback value.
    return guarded<void*>(nullptr, [name]() -> void* {
        Host* host = current();
        return host ? host->registry_.lookup(name) : nullptr;
    });
}

// Hands the service tables the state they serve, or takes it back when the host goes.
void Host::bindServiceState(bool bind) {
    // Each service type gets the address of this host's member, or null when bind is false.
    ServiceBinding<Scene>::bind(bind ? &scene_ : nullptr);
    ServiceBinding<MessageLog>::bind(bind ? &messages_ : nullptr);
    ServiceBinding<LockGroups>::bind(bind ? &lockGroups_ : nullptr);
    ServiceBinding<RenderMemory>::bind(bind ? &renderMemory_ : nullptr);
    ServiceBinding<SceneEditor>::bind(bind ? &sceneEditor_ : nullptr);
    ServiceBinding<Directories>::bind(bind ? &directories_ : nullptr);
    ServiceBinding<Requesters>::bind(bind ? &requesters_ : nullptr);
    ServiceBinding<PixmapStore>::bind(bind ? &pixmaps_ : nullptr);
    ServiceBinding<MeshAccessPool>::bind(bind ? &meshes_ : nullptr);
    ServiceBinding<SurfaceListCache>::bind(bind ? &surfaceLists_ : nullptr);
    ServiceBinding<PresetShelf>::bind(bind ? &presetShelf_ : nullptr);
    ServiceBinding<FileIO>::bind(bind ? &fileIO_ : nullptr);
    ServiceBinding<InstanceUpdates>::bind(bind ? &instanceUpdates_ : nullptr);
    ServiceBinding<PanelSystem>::bind(bind ? &panels_ : nullptr);
}

void Host::registerServices() {
    registry_.add(HOST_ITEMINFO_NAME, &itemInfoTable());
    // Several names, older interface names among them, map to the same table.
    for (const char* name : {HOST_OBJECTINFO_NAME, HOST_OBJECTINFO_NAME_4, HOST_OBJECTINFO_NAME_3})
        registry_.add(name, &objectInfoTable());
    for (const char* name : {HOST_SCENEINFO_NAME, HOST_SCENEINFO_NAME_3, HOST_SCENEINFO_NAME_2})
        registry_.addProvider(name, [this] { return static_cast<void*>(records_.sceneInfo(scene_)); });
    registry_.add(HOST_CAMERAINFO_NAME, &cameraInfoTable());
    registry_.add(HOST_LIGHTINFO_NAME, &lightInfoTable());
    for (const char* name : {HOST_SURFACEFUNCS_NAME, HOST_SURFACEFUNCS_NAME_2})
        registry_.add(name, &surfaceFuncsTable());
    registry_.add(HOST_MESSAGES_NAME, &MessageLog::table());
    registry_.add(HOST_MTUTIL_NAME, &LockGroups::table());
    registry_.add(HOST_RENDERMEMORY_NAME, &RenderMemory::table());
    registry_.add(HOST_SCENEEDITOR_NAME, &SceneEditor::table());
    registry_.addProvider(HOST_PRODUCTINFO_NAME,
                          [this] { return static_cast<void*>(const_cast<HostProductInfo*>(&product_.record())); });
    registry_.addProvider(HOST_TIMEINFO_NAME, [this] { return static_cast<void*>(records_.timeInfo(scene_)); });
    for (const char* name : {HOST_IMAGELIST_NAME, HOST_IMAGELIST_NAME_3}) registry_.add(name, &imageListTable());
    registry_.add(HOST_IMAGEUTIL_NAME, &PixmapStore::table());
    registry_.add(HOST_FILEREQUEST_NAME, &Requesters::fileTable());
    registry_.add(HOST_COLORPICKER_NAME, &Requesters::colorTable());
    registry_.add(HOST_DIRECTORY_NAME, &Directories::table());
    registry_.add(HOST_PRESETSHELF_NAME, &PresetShelf::table());
    registry_.add(HOST_FILEIO_NAME, &FileIO::table());
    // "Instance Update" is a plain function, handed out as the service itself.
    registry_.add(HOST_INSTUPDATE_NAME, reinterpret_cast<const void*>(InstanceUpdates::function()));
    // Classic panels, rasters and unit conversion (the XPanel table joins them there).
    offerPanelServices(registry_);
    // Textures, their editor, envelope groups and VParms; they live as long as the registry.
    // UV lookups for image layers read the scene's vertex maps; render threads call it at once.
    auto uvAt = [this](HostVMapID vmap, HostItemID object, HostPolygonID polygon, HostPointID point, float uv[2]) {
        // Gives false for an unknown item, a non-object item or a vertex map value that cannot be
        // resolved; only the first two map values become the UV.
        const Item* item = scene_.findItem(object);
        float values[4] = {0, 0, 0, 0};  // the map's whole dimension is written
        if (!item || item->type != ItemType::Object ||
            !resolveVertexMapValue(meshes_.vertexMapKeys(), vmap, static_cast<const ObjectItem&>(*item), polygon, point, values))
            return false;
        uv[0] = values[0];
        uv[1] = values[1];
        return true;
    };
    // Texture services get an image lookup, the UV lookup above and the scene's item names.
    offerTextureServices(registry_,
                         {[this](HostImageID id) { return scene_.findImage(id); }, uvAt, sceneItemNames(scene_)});
}

void Host::setScene(Scene scene) {
    // The scene and time records are rebuilt after the move, so providers describe the new scene.
    scene_ = std::move(scene);
    refreshRecords();
}

void Host::setFrame(HostFrame frame) {
    scene_.setFrame(frame);
    refreshRecords();
}

void Host::refreshRecords() {
    // Both builders are called only for their effect on records_; the returned pointers are
    // dropped.
    records_.sceneInfo(scene_);
    records_.timeInfo(scene_);
}

Module& Host::loadModule(const std::string& path) {
    // Module::load throws before anything is pushed, so a failed load leaves modules_ unchanged;
    // the unique_ptr keeps the returned reference valid as the vector grows.
    modules_.push_back(Module::load(path));
    return *modules_.back();
}

Module& Host::addLinkedModule(const HostModuleDescriptor* descriptor, const std::string& label) {
    modules_.push_back(Module::fromDescriptor(descriptor, label));
    return *modules_.back();
}

ServerInstance& Host::createInstance(const Module& module, const std::string& className,
                                     const std::string& serverName, void* context) {
    // Every instance gets globalLookup, so it reaches services through whichever host is current.
    instances_.push_back(ServerInstance::create(module, className, serverName, context, &Host::globalLookup));
    return *instances_.back();
}

ServerInstance& Host::attachShader(const Module& module, const std::string& serverName, Surface& surface) {
    // Identity check: the surface must be the very object held by the scene, not an equal copy.
    if (scene_.findSurface(&surface) != &surface)
        throw std::invalid_argument("attachShader: the surface is not in the host's scene");
    // The instance is made before the shader entry is appended, so a failed create leaves
    // surface.shaders as it was and keeps it in step with shadersOf.
    ServerInstance& instance = createInstance(module, HOST_CLASS_SHADER_HANDLER, serverName, &surface);
    surface.shaders.push_back({HOST_CLASS_SHADER_HANDLER, serverName, true});
    return instance;
}

ServerInstance& Host::addPixelFilter(const Module& module, const std::string& serverName, bool enabled) {
    // The same order as attachShader: the filter-list entry is added only after the instance
    // exists.
    ServerInstance& instance = createInstance(module, HOST_CLASS_PIXELFILTER_HANDLER, serverName, nullptr);
    scene_.pixelFilters.push_back({HOST_CLASS_PIXELFILTER_HANDLER, serverName, enabled});
    return instance;
}

ServerInstance& Host::addImageFilter(const Module& module, const std::string& serverName, bool enabled) {
    ServerInstance& instance = createInstance(module, HOST_CLASS_IMAGEFILTER_HANDLER, serverName, nullptr);
    scene_.imageFilters.push_back({HOST_CLASS_IMAGEFILTER_HANDLER, serverName, enabled});
    return instance;
}

void Host::destroyInstance(const ServerInstance& instance) {
    auto found = std::find_if(instances_.begin(), instances_.end(),
                              [&instance](const std::unique_ptr<ServerInstance>& kept) { return kept.get() == &instance; });
    // An instance this host does not hold is ignored; surface and filter lists are left as they
    // are.
    if (found != instances_.end()) instances_.erase(found);
}

std::vector<const ServerInstance*> Host::shadersOf(const Surface& surface) const {
    std::vector<const ServerInstance*> shaders;
    for (const auto& instance : instances_)
        if (instance->kind() == HandlerKind::Shader && instance->context() == &surface) shaders.push_back(instance.get());
    return shaders;
}

std::vector<const ServerInstance*> Host::instancesOf(HandlerKind kind) const {
    std::vector<const ServerInstance*> found;
    for (const auto& instance : instances_)
        if (instance->kind() == kind) found.push_back(instance.get());
    return found;
}

RenderStartReport Host::runRenderStart(const std::vector<const ServerInstance*>& instances, HostFrame first,
                                       HostFrame last) {
    RenderStartReport report;
    {
        // The inner block ends the session before the report is returned; frame count and problems
        // are read even when begin failed.
        RenderSession session(*this, instances);
        report.initialised = session.begin(HOST_INIT_RENDER);
        if (report.initialised) {
            // A frameStep of zero or less counts as 1; with first 1, last 10 and step 3 the frames
            // run are 1, 4, 7 and 10, and when first is after last no frame runs but end is still
            // called.
            const HostFrame step = scene_.render.frameStep > 0 ? scene_.render.frameStep : 1;
            for (HostFrame frame = first; frame <= last; frame += step) session.frame(frame);
            session.end();
        }
        report.framesRun = session.framesRun();
        report.problems = session.problems();
    }
    return report;
}

void Host::endRender() { renderMemory_.discardAll(); }

std::vector<SurfaceColumnEntry> Host::surfaceColumn(const std::string& title) {
    std::vector<SurfaceColumnEntry> entries;
    for (Surface* surface : scene_.surfaces()) {
        SurfaceColumnEntry entry;
        entry.surface = surface;
        // The flags and value are queried per surface in the scene's surface order.
        entry.flags = sceneEditor_.flags("Surface", title, surface);
        entry.value = sceneEditor_.query("Surface", title, surface);
        entries.push_back(std::move(entry));
    }
    return entries;
}

int Host::setSurfaceColumn(const std::string& title, Surface& surface, SceneEditorValue& value) {
    // -1 is given without calling apply when the surface is not the scene's own object.
    if (scene_.findSurface(&surface) != &surface) return -1;
    return sceneEditor_.apply("Surface", title, &surface, value);
}

}  // namespace vhost
