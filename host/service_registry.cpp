// Name-to-service lookup with switch-off for tests.
#include "host/service_registry.h"

namespace vhost {

void ServiceRegistry::add(const std::string& name, const void* table) {
    void* entry = const_cast<void*>(table);  // the C lookup hands out void*; tables stay read-only
    addProvider(name, [entry] { return entry; });
}

void ServiceRegistry::addProvider(const std::string& name, Provider provider) {
    std::lock_guard<std::mutex> lock(mutex_);
    providers_[name] = std::move(provider);
}

void ServiceRegistry::remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    switchedOff_.insert(name);
}

void ServiceRegistry::restore(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    switchedOff_.erase(name);
}

void* ServiceRegistry::lookup(const char* name) const {
    if (!name) return nullptr;
    Provider provider;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++lookups_[name];
        auto found = providers_.find(name);
        if (found == providers_.end() || switchedOff_.count(name)) return nullptr;
        provider = found->second;
    }
    // Called outside the lock: a provider may refresh a record that takes its own lock.
    return provider();
}

bool ServiceRegistry::offers(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return providers_.count(name) && !switchedOff_.count(name);
}

std::vector<std::string> ServiceRegistry::names() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> all;
    for (const auto& entry : providers_) all.push_back(entry.first);
    return all;
}

int ServiceRegistry::lookupCount(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = lookups_.find(name);
    return found == lookups_.end() ? 0 : found->second;
}

}  // namespace vhost
