// One instance of a module's handler server: the handler tables the host allocates and the
// module's activation fills, the module's instance created with a context, and its destruction.
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "host/module_loader.h"
#include "hostapi/handler.h"

namespace vhost {

enum class HandlerKind { Shader, PixelFilter, ImageFilter };

// The handler class names (HOST_CLASS_*_HANDLER) and their kinds; false for other classes.
bool handlerKindOf(const std::string& className, HandlerKind& kind);

class ServerInstance {
public:
    // Activates className/serverName of module and creates an instance with context (the
    // surface for shaders, null for filters). Throws ModuleError naming the server and the
    // activation result or the module's error text.
    static std::unique_ptr<ServerInstance> create(const Module& module, const std::string& className,
                                                  const std::string& serverName, void* context,
                                                  HostGlobalFunc global);
    ~ServerInstance();
    ServerInstance(const ServerInstance&) = delete;
    ServerInstance& operator=(const ServerInstance&) = delete;

    HandlerKind kind() const { return kind_; }
    const std::string& className() const { return className_; }
    const std::string& serverName() const { return serverName_; }
    const Module& module() const { return module_; }
    HostInstance handle() const { return instance_; }
    void* context() const { return context_; }

    // The filled handler of this instance's class, or null for another class.
    const HostShaderHandler* shader() const;
    const HostPixelFilterHandler* pixelFilter() const;
    const HostImageFilterHandler* imageFilter() const;

    // Render life cycle; a missing callback counts as success.
    HostError init(int mode) const;
    HostError newTime(HostFrame frame, HostTime time) const;
    void cleanup() const;
    // Instance life cycle extras; a missing callback gives null / an error text.
    const char* describe() const;
    HostError load(const HostLoadState& state) const;
    HostError save(const HostSaveState& state) const;
    // Whether the server has load / save callbacks at all.
    bool canLoad() const { return instanceFuncs_.load != nullptr; }
    bool canSave() const { return instanceFuncs_.save != nullptr; }
    // Activates the matching interface class ("...Interface") for this instance into out.
    int activateInterface(HostInterface& out, HostGlobalFunc global) const;

private:
    ServerInstance(const Module& module, HandlerKind kind, std::string className, std::string serverName);

    const Module& module_;
    HandlerKind kind_;
    std::string className_;
    std::string serverName_;
    // The tables the handler points at; the instance is not movable, so the pointers hold.
    HostInstanceFuncs instanceFuncs_{};
    HostItemFuncs itemFuncs_{};
    HostRenderFuncs renderFuncs_{};
    std::variant<HostShaderHandler, HostPixelFilterHandler, HostImageFilterHandler> handler_;
    HostInstance instance_ = nullptr;
    void* context_ = nullptr;
};

}  // namespace vhost
