// Name-to-service lookup with switch-off for tests.
#include "host/service_registry.h"

#include <mutex>

namespace vhost {

ServiceRegistry::Entry& ServiceRegistry::entry(const std::string& name) {
    std::unique_ptr<Entry>& slot = entries_[name];
    if (!slot) slot = std::make_unique<Entry>();
    return *slot;
}

void ServiceRegistry::add(const std::string& name, const void* table) {
    void* service = const_cast<void*>(table);  // the C lookup hands out void*; tables stay read-only
    addProvider(name, [service] { return service; });
}

void ServiceRegistry::addProvider(const std::string& name, Provider provider) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    std::atomic_store(&entry(name).provider, std::make_shared<const Provider>(std::move(provider)));
}

void ServiceRegistry::remove(const std::string& name) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    entry(name).switchedOff = true;
}

void ServiceRegistry::restore(const std::string& name) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    entry(name).switchedOff = false;
}

void* ServiceRegistry::lookup(const char* name) const {
    if (!name) return nullptr;
    Entry* found = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        auto at = entries_.find(name);
        if (at != entries_.end()) found = at->second.get();
    }
    if (!found) {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        found = &const_cast<ServiceRegistry*>(this)->entry(name);
    }
    found->lookups.fetch_add(1, std::memory_order_relaxed);
    if (found->switchedOff.load()) return nullptr;
    const std::shared_ptr<const Provider> provider = std::atomic_load(&found->provider);
    // Called outside the lock: a provider may refresh a record that takes its own lock.
    return provider ? (*provider)() : nullptr;
}

bool ServiceRegistry::offers(const std::string& name) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    auto at = entries_.find(name);
    return at != entries_.end() && std::atomic_load(&at->second->provider) && !at->second->switchedOff.load();
}

std::vector<std::string> ServiceRegistry::names() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    std::vector<std::string> all;
    for (const auto& [name, found] : entries_)
        if (std::atomic_load(&found->provider)) all.push_back(name);
    return all;
}

int ServiceRegistry::lookupCount(const std::string& name) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    auto at = entries_.find(name);
    return at == entries_.end() ? 0 : at->second->lookups.load();
}

}  // namespace vhost
