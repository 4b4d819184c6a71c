// Loading a module: dlopen, the descriptor checks, start-up and shut-down, the server table and
// activation of one server. A Module calls shutdown(serverData) and closes the file when it goes.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "hostapi/module.h"

namespace vhost {

// A module that could not be loaded or a server that could not be found; the message names the
// module file and what was wrong.
class ModuleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServerInfo {
    std::string className;
    std::string name;
};

class Module {
public:
    // Loads the module file at path. Throws ModuleError when the file cannot be opened, has no
    // descriptor, has the wrong sync word, interface generation or machine, a malformed server
    // table, or when its start-up refuses.
    static std::unique_ptr<Module> load(const std::string& path);
    // The same checks and start-up for a module linked into this process (tests, static builds);
    // label names it in messages.
    static std::unique_ptr<Module> fromDescriptor(const HostModuleDescriptor* descriptor, const std::string& label);

    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& label() const { return label_; }
    void* serverData() const { return serverData_; }
    // The servers in table order.
    std::vector<ServerInfo> servers() const;
    const HostServerRecord* findServer(const std::string& className, const std::string& name) const;
    // Activates the server with HOST_ACTIVATE_VERSION and returns its HOST_AFUNC_* result.
    // Throws ModuleError when the module has no such server.
    int activate(const std::string& className, const std::string& name, HostGlobalFunc global, void* local) const;

private:
    struct LibraryCloser {
        void operator()(void* handle) const;
    };
    using LibraryHandle = std::unique_ptr<void, LibraryCloser>;

    Module(LibraryHandle library, const HostModuleDescriptor* descriptor, std::string label);
    static std::unique_ptr<Module> start(LibraryHandle library, const HostModuleDescriptor* descriptor,
                                         const std::string& label);

    LibraryHandle library_;  // null for a linked-in module
    const HostModuleDescriptor* descriptor_ = nullptr;
    std::string label_;
    void* serverData_ = nullptr;
};

// The text of a HOST_AFUNC_* result.
const char* activationResultText(int result);

}  // namespace vhost
