// The Host facade: one process-wide current host that owns the service registry, the scene,
// every service's state, the loaded modules and the server instances. The module reaches the
// host only through Host::globalLookup (a plain C function), which forwards to the current host;
// the service tables reach the state they serve through the bindings the host sets up.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/services/directories.h"
#include "host/services/file_io.h"
#include "host/services/instance_update.h"
#include "host/services/lock_groups.h"
#include "host/services/messages.h"
#include "host/module_loader.h"
#include "host/panels/panel_model.h"
#include "host/services/pixmaps.h"
#include "host/services/preset_shelf.h"
#include "host/services/product_info.h"
#include "host/services/render_memory.h"
#include "host/render/render_session.h"
#include "host/services/requesters.h"
#include "host/scene/scene.h"
#include "host/services/scene_editor.h"
#include "host/services/scene_services.h"
#include "host/server_instance.h"
#include "host/service_registry.h"

namespace vhost {

// One surface's value in a scene-editor column.
struct SurfaceColumnEntry {
    Surface* surface = nullptr;
    int flags = 0;                          // HOST_SE_FLAG_* from the column
    std::optional<SceneEditorValue> value;  // none when the surface is not shown in the column
};

class Host {
public:
    // Becomes the current host. Only one host may exist at a time, because the module's lookup
    // function carries no context: a second one throws std::logic_error.
    Host();
    // Destroys the instances, then unloads the modules (their shut-down may still use services),
    // then stops being current.
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host* current() noexcept;
    // The HostGlobalFunc handed to modules: the current host's service under name, or null.
    static void* globalLookup(const char* name, int useMode) noexcept;

    // -- scene -------------------------------------------------------------------------------
    Scene& scene() { return scene_; }
    // Replaces the scene; instances made for the old scene's surfaces must be destroyed first.
    void setScene(Scene scene);
    // Moves the scene to frame and refreshes the time and scene records.
    void setFrame(HostFrame frame);
    void refreshRecords();

    // -- services ----------------------------------------------------------------------------
    ServiceRegistry& services() { return registry_; }
    // Switches a service off (lookup gives null) or on again.
    void removeService(const std::string& name) { registry_.remove(name); }
    void restoreService(const std::string& name) { registry_.restore(name); }
    MessageLog& messages() { return messages_; }
    LockGroups& lockGroups() { return lockGroups_; }
    RenderMemory& renderMemory() { return renderMemory_; }
    SceneEditor& sceneEditor() { return sceneEditor_; }
    ProductInfo& product() { return product_; }
    Directories& directories() { return directories_; }
    Requesters& requesters() { return requesters_; }
    PixmapStore& pixmaps() { return pixmaps_; }
    MeshAccessPool& meshes() { return meshes_; }
    SurfaceListCache& surfaceLists() { return surfaceLists_; }
    PresetShelf& presetShelf() { return presetShelf_; }
    FileIO& fileIO() { return fileIO_; }
    InstanceUpdates& instanceUpdates() { return instanceUpdates_; }
    PanelSystem& panels() { return panels_; }

    // -- modules and instances ----------------------------------------------------------------
    // Loads a module file; throws ModuleError with a message naming the file.
    Module& loadModule(const std::string& path);
    // Adopts a module linked into this process (tests); same checks and start-up.
    Module& addLinkedModule(const HostModuleDescriptor* descriptor, const std::string& label);
    const std::vector<std::unique_ptr<Module>>& modules() const { return modules_; }

    // Creates an instance of a handler server; throws ModuleError when activation or create fails.
    ServerInstance& createInstance(const Module& module, const std::string& className,
                                   const std::string& serverName, void* context);
    // A shader instance on surface, also listed among the surface's shaders.
    ServerInstance& attachShader(const Module& module, const std::string& serverName, Surface& surface);
    // A filter instance, also entered in the scene's pixel- or image-filter list.
    ServerInstance& addPixelFilter(const Module& module, const std::string& serverName, bool enabled = true);
    ServerInstance& addImageFilter(const Module& module, const std::string& serverName, bool enabled = true);
    void destroyInstance(const ServerInstance& instance);
    const std::vector<std::unique_ptr<ServerInstance>>& instances() const { return instances_; }
    // The shader instances made for surface, in creation order, which is the order of
    // surface.shaders (entry i of both is the same shader; check surface.shaders[i].enabled).
    std::vector<const ServerInstance*> shadersOf(const Surface& surface) const;
    // The pixel- or image-filter instances in creation order, the order of the scene's
    // pixelFilters / imageFilters lists (kind Shader gives every shader instance).
    std::vector<const ServerInstance*> instancesOf(HandlerKind kind) const;

    // -- render life cycle -------------------------------------------------------------------
    // init(HOST_INIT_RENDER) for all, then per frame first..last the time and newTime for all,
    // then cleanup for all and the end of render memory.
    RenderStartReport runRenderStart(const std::vector<const ServerInstance*>& instances, HostFrame first,
                                     HostFrame last);
    // The end of a render: discards all render-time memory blocks.
    void endRender();

    // -- scene editor, host side ---------------------------------------------------------------
    // Every surface's value in the "Surface" column titled title, in surface order.
    std::vector<SurfaceColumnEntry> surfaceColumn(const std::string& title);
    // Sets surface's value through the column's apply; returns apply's result or -1 (see
    // SceneEditor::apply). value receives the corrected value.
    int setSurfaceColumn(const std::string& title, Surface& surface, SceneEditorValue& value);

private:
    void bindServiceState(bool bind);
    void registerServices();

    // Declaration order is destruction order in reverse: instances go first, then modules, and
    // the service state the modules use on their way out goes last.
    ServiceRegistry registry_;
    Scene scene_;
    MessageLog messages_;
    LockGroups lockGroups_;
    RenderMemory renderMemory_;
    SceneEditor sceneEditor_;
    ProductInfo product_;
    Directories directories_;
    Requesters requesters_;
    PixmapStore pixmaps_;
    MeshAccessPool meshes_;
    SurfaceListCache surfaceLists_;
    PresetShelf presetShelf_{pixmaps_, messages_};
    FileIO fileIO_{messages_};
    InstanceUpdates instanceUpdates_;
    PanelSystem panels_;
    SceneRecords records_;
    std::vector<std::unique_ptr<Module>> modules_;
    std::vector<std::unique_ptr<ServerInstance>> instances_;
};

}  // namespace vhost
