// Name-to-service lookup with switch-off for tests.
#include "host/service_registry.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace vhost {

namespace {

std::atomic<unsigned long long> nextRegistryId{1};

// A thread's remembered lookups, indexed by the address of the name asked for. A hit is checked
// against the entry's name, since another string may later sit at the same address.
struct CachedLookup {
    unsigned long long registry = 0;
    const char* name = nullptr;
    void* entry = nullptr;
};
constexpr size_t kCachedLookups = 64;
thread_local CachedLookup cachedLookups[kCachedLookups];

CachedLookup& cacheSlot(const char* name) {
    return cachedLookups[(reinterpret_cast<uintptr_t>(name) >> 3) % kCachedLookups];
}

}  // namespace

ServiceRegistry::ServiceRegistry() : id_(nextRegistryId++) {}

ServiceRegistry::Entry& ServiceRegistry::entry(const std::string& name) {
    std::unique_ptr<Entry>& slot = entries_[name];
    if (!slot) {
        slot = std::make_unique<Entry>();
        slot->name = name;
    }
    return *slot;
}

void ServiceRegistry::offer(const std::string& name, Service service) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    services_.push_back(std::make_unique<const Service>(std::move(service)));
    entry(name).service.store(services_.back().get(), std::memory_order_release);
}

void ServiceRegistry::add(const std::string& name, const void* table) {
    // The C lookup hands out void*; tables stay read-only.
    offer(name, Service{const_cast<void*>(table), nullptr});
}

void ServiceRegistry::addProvider(const std::string& name, Provider provider) {
    offer(name, Service{nullptr, std::move(provider)});
}

void ServiceRegistry::remove(const std::string& name) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    entry(name).switchedOff = true;
}

void ServiceRegistry::restore(const std::string& name) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    entry(name).switchedOff = false;
}

ServiceRegistry::Entry* ServiceRegistry::find(const char* name) const {
    CachedLookup& cached = cacheSlot(name);
    if (cached.registry == id_ && cached.name == name) {
        Entry* entry = static_cast<Entry*>(cached.entry);
        if (std::strcmp(entry->name.c_str(), name) == 0) return entry;
    }
    Entry* found = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        auto at = entries_.find(name);
        if (at != entries_.end()) found = at->second.get();
    }
    if (!found) {
        // Unknown names get an entry too, so that a service offered later is found.
        std::unique_lock<std::shared_mutex> lock(mutex_);
        found = &const_cast<ServiceRegistry*>(this)->entry(name);
    }
    cached = CachedLookup{id_, name, found};
    return found;
}

void* ServiceRegistry::lookup(const char* name) const {
    if (!name) return nullptr;
    const Entry* found = find(name);
    if (found->switchedOff.load(std::memory_order_acquire)) return nullptr;
    const Service* service = found->service.load(std::memory_order_acquire);
    if (!service) return nullptr;
    // Called outside the lock: a provider may refresh a record that takes its own lock.
    return service->provider ? service->provider() : service->table;
}

bool ServiceRegistry::offers(const std::string& name) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    auto at = entries_.find(name);
    return at != entries_.end() && at->second->service.load() && !at->second->switchedOff.load();
}

std::vector<std::string> ServiceRegistry::names() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    std::vector<std::string> all;
    for (const auto& [name, found] : entries_)
        if (found->service.load()) all.push_back(name);
    return all;
}

}  // namespace vhost
