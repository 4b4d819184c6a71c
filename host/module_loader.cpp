// dlopen-based module loading, descriptor validation and server activation.
#include "host/module_loader.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace vhost {
namespace {

// A server table longer than this is taken as unterminated.
constexpr int kMaxServers = 4096;

std::string hex(uint32_t value) {
    char text[16];
    // Always eight hex digits, e.g. 42 gives "0x0000002A"; the 16-byte buffer holds those 11
    // characters.
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

bool isEndRecord(const HostServerRecord& record) {
    // The end record has all four fields null.
    return !record.className && !record.name && !record.activate && !record.tags;
}

void checkDescriptor(const HostModuleDescriptor* descriptor, const std::string& label) {
    // Checks run in a fixed order: descriptor, sync word, interface generation, machine, start-up
    // and shut-down, server table, then each record.
    if (!descriptor) throw ModuleError("module '" + label + "': no descriptor");
    if (descriptor->sync != HOST_MODULE_SYNC)
        throw ModuleError("'" + label + "' is not a module of this interface: sync word " + hex(descriptor->sync) +
                          ", expected " + hex(HOST_MODULE_SYNC));
    if (descriptor->systemVersion != HOST_MODULE_SYSTEM_VERSION)
        throw ModuleError("module '" + label + "' is written for interface generation " +
                          std::to_string(descriptor->systemVersion) + ", this host offers " +
                          std::to_string(HOST_MODULE_SYSTEM_VERSION));
    if (descriptor->machine != HOST_MODULE_MACHINE)
        throw ModuleError("module '" + label + "' is built for machine " + hex(descriptor->machine) +
                          ", this host is " + hex(HOST_MODULE_MACHINE));
    if (!descriptor->startup || !descriptor->shutdown)
        throw ModuleError("module '" + label + "' has no start-up or shut-down function");
    if (!descriptor->servers) throw ModuleError("module '" + label + "' has no server table");
    for (int index = 0;; ++index) {
        // The bound keeps a table with no end record from being read past kMaxServers entries.
        if (index >= kMaxServers)
            throw ModuleError("module '" + label + "': server table has no end record within " +
                              std::to_string(kMaxServers) + " entries");
        const HostServerRecord& record = descriptor->servers[index];
        if (isEndRecord(record)) break;
        if (!record.className || !record.name || !record.activate)
            throw ModuleError("module '" + label + "': server record " + std::to_string(index) +
                              " lacks a class, a name or an activate function");
    }
}

}  // namespace

void Module::LibraryCloser::operator()(void* handle) const {
    if (handle) dlclose(handle);
}

Module::Module(LibraryHandle library, const HostModuleDescriptor* descriptor, std::string label)
    : library_(std::move(library)), descriptor_(descriptor), label_(std::move(label)) {}

Module::~Module() {
    if (descriptor_ && descriptor_->shutdown) descriptor_->shutdown(serverData_);
    // library_ closes after shut-down returned.
}

std::unique_ptr<Module> Module::load(const std::string& path) {
    // Clears any stale error so the reason read below comes from this dlopen.
    dlerror();
    // RTLD_NOW resolves all symbols at load, so unresolved ones fail here; RTLD_LOCAL keeps this
    // module's symbols out of later loads.
    LibraryHandle library(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!library) {
        const char* reason = dlerror();
        throw ModuleError("cannot load module '" + path + "': " + (reason ? reason : "unknown reason"));
    }
    // Cleared again because dlsym can succeed with a null value; in that case dlerror gives null
    // and the message says so.
    dlerror();
    void* symbol = dlsym(library.get(), HOST_MODULE_SYMBOL);
    if (!symbol) {
        const char* reason = dlerror();
        throw ModuleError("'" + path + "' is not a module: no symbol " HOST_MODULE_SYMBOL + std::string(" (") +
                          (reason ? reason : "symbol is null") + ")");
    }
    // If start throws, the moved handle is destroyed inside it and the library is closed.
    return start(std::move(library), static_cast<const HostModuleDescriptor*>(symbol), path);
}

std::unique_ptr<Module> Module::fromDescriptor(const HostModuleDescriptor* descriptor, const std::string& label) {
    // The null handle makes the closer do nothing for modules linked into the process.
    return start(LibraryHandle(nullptr), descriptor, label);
}

std::unique_ptr<Module> Module::start(LibraryHandle library, const HostModuleDescriptor* descriptor,
                                      const std::string& label) {
    checkDescriptor(descriptor, label);
    // Start-up runs only after the descriptor passed every check; a null result refuses the
    // module.
    void* serverData = descriptor->startup();
    if (!serverData) throw ModuleError("module '" + label + "' refused to start (start-up returned null)");
    std::unique_ptr<Module> module(new Module(std::move(library), descriptor, label));
    module->serverData_ = serverData;
    return module;
}

std::vector<ServerInfo> Module::servers() const {
    std::vector<ServerInfo> list;
    // Relies on the end record that checkDescriptor already found.
    for (const HostServerRecord* record = descriptor_->servers; !isEndRecord(*record); ++record)
        list.push_back({record->className, record->name});
    return list;
}

const HostServerRecord* Module::findServer(const std::string& className, const std::string& name) const {
    for (const HostServerRecord* record = descriptor_->servers; !isEndRecord(*record); ++record)
        if (className == record->className && name == record->name) return record;
    return nullptr;
}

int Module::activate(const std::string& className, const std::string& name, HostGlobalFunc global,
                     void* local) const {
    const HostServerRecord* record = findServer(className, name);
    if (!record)
        throw ModuleError("module '" + label_ + "' has no server " + className + " \"" + name + "\"");
    // Returns the server's raw result code, which activationResultText turns into text; the
    // module's start-up data goes along as the last argument.
    return record->activate(HOST_ACTIVATE_VERSION, global, local, serverData_);
}

const char* activationResultText(int result) {
    switch (result) {
        case HOST_AFUNC_OK: return "ok";
        case HOST_AFUNC_BADVERSION: return "unsupported activation version";
        case HOST_AFUNC_BADGLOBAL: return "a required host service is missing";
        case HOST_AFUNC_BADLOCAL: return "bad local record";
        case HOST_AFUNC_BADAPP: return "refused by the server";
        default: return "unknown activation result";
    }
}

}  // namespace vhost
