// Activation of a handler server and the life of one of its instances.
#include "host/server_instance.h"

#include "hostapi/module.h"

namespace vhost {

// Sets kind only for the three handler class names and returns true only then; for any other name
// kind is left untouched and the result is false, which create turns into a ModuleError.
bool handlerKindOf(const std::string& className, HandlerKind& kind) {
    if (className == HOST_CLASS_SHADER_HANDLER) kind = HandlerKind::Shader;
    else if (className == HOST_CLASS_PIXELFILTER_HANDLER) kind = HandlerKind::PixelFilter;
    else if (className == HOST_CLASS_IMAGEFILTER_HANDLER) kind = HandlerKind::ImageFilter;
    else return false;
    return true;
}

// Builds the variant alternative for kind and points its inst, item and rend members at this
// object's own tables, which activation later fills; priv is set to this so that the module's
// create callback gets this ServerInstance back as its first argument.
ServerInstance::ServerInstance(const Module& module, HandlerKind kind, std::string className, std::string serverName)
    : module_(module), kind_(kind), className_(std::move(className)), serverName_(std::move(serverName)) {
    // All three handler records start with the inst / item / rend pointers to our tables.
    auto point = [this](auto& handler) {
        handler.inst = &instanceFuncs_;
        handler.item = &itemFuncs_;
        handler.rend = &renderFuncs_;
    };
    switch (kind) {
        case HandlerKind::Shader: handler_ = HostShaderHandler{}; break;
        case HandlerKind::PixelFilter: handler_ = HostPixelFilterHandler{}; break;
        case HandlerKind::ImageFilter: handler_ = HostImageFilterHandler{}; break;
    }
    // The generic lambda compiles once per alternative, which works because all three handler
    // records use these member names; visit runs it on whichever alternative the switch stored.
    std::visit(point, handler_);
    instanceFuncs_.priv = this;
}

// Activation must fill the tables before create and destroy can be checked and called. Any throw
// after the allocation lets the unique_ptr delete the half-built server, and since instance_ is
// still null then, its destructor calls no destroy.
std::unique_ptr<ServerInstance> ServerInstance::create(const Module& module, const std::string& className,
                                                       const std::string& serverName, void* context,
                                                       HostGlobalFunc global) {
    HandlerKind kind;
    if (!handlerKindOf(className, kind))
        throw ModuleError("'" + className + "' is not a handler class this host creates instances of");
    std::unique_ptr<ServerInstance> server(new ServerInstance(module, kind, className, serverName));
    // This address lies inside the heap-allocated, non-copyable server, so the record and the
    // tables it reaches stay put for the server's life.
    void* local = std::visit([](auto& handler) -> void* { return &handler; }, server->handler_);
    const int result = module.activate(className, serverName, global, local);
    const std::string who = className + " \"" + serverName + "\"";
    if (result != HOST_AFUNC_OK)
        throw ModuleError("activation of " + who + " failed: " + activationResultText(result) + " (" +
                          std::to_string(result) + ")");
    if (!server->instanceFuncs_.create || !server->instanceFuncs_.destroy)
        throw ModuleError("activation of " + who + " left no create or destroy function");
    // error stays null unless the module's create writes a reason, hence the fallback text.
    HostError error = nullptr;
    HostInstance instance = server->instanceFuncs_.create(server->instanceFuncs_.priv, context, &error);
    if (!instance)
        throw ModuleError("creating " + who + " failed: " + (error ? error : "no instance and no reason given"));
    server->instance_ = instance;
    server->context_ = context;
    return server;
}

ServerInstance::~ServerInstance() {
    if (instance_ && instanceFuncs_.destroy) instanceFuncs_.destroy(instance_);
}

const HostShaderHandler* ServerInstance::shader() const { return std::get_if<HostShaderHandler>(&handler_); }
const HostPixelFilterHandler* ServerInstance::pixelFilter() const {
    return std::get_if<HostPixelFilterHandler>(&handler_);
}
const HostImageFilterHandler* ServerInstance::imageFilter() const {
    return std::get_if<HostImageFilterHandler>(&handler_);
}

// A null result means success, so an absent init or newTime never stops a render.
HostError ServerInstance::init(int mode) const {
    return renderFuncs_.init ? renderFuncs_.init(instance_, mode) : nullptr;
}

HostError ServerInstance::newTime(HostFrame frame, HostTime time) const {
    return renderFuncs_.newTime ? renderFuncs_.newTime(instance_, frame, time) : nullptr;
}

void ServerInstance::cleanup() const {
    if (renderFuncs_.cleanup) renderFuncs_.cleanup(instance_);
}

const char* ServerInstance::describe() const {
    return instanceFuncs_.describe ? instanceFuncs_.describe(instance_) : nullptr;
}

// Unlike the render calls, an absent load or save gives an error text; canLoad and canSave let a
// caller check first.
HostError ServerInstance::load(const HostLoadState& state) const {
    return instanceFuncs_.load ? instanceFuncs_.load(instance_, &state) : "the server cannot load settings";
}

HostError ServerInstance::save(const HostSaveState& state) const {
    return instanceFuncs_.save ? instanceFuncs_.save(instance_, &state) : "the server cannot save settings";
}

// Replaces the trailing seven characters ("Handler") of the class name with Interface, so
// FooHandler gives FooInterface; out is cleared and given only this instance's handle before the
// module fills it, and the activation code is returned unchanged.
int ServerInstance::activateInterface(HostInterface& out, HostGlobalFunc global) const {
    const std::string handlerSuffix = "Handler";
    const std::string interfaceClass =
        className_.substr(0, className_.size() - handlerSuffix.size()) + "Interface";
    out = HostInterface{};
    out.inst = instance_;
    return module_.activate(interfaceClass, serverName_, global, &out);
}

}  // namespace vhost
