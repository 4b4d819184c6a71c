// The registry of host services by name. A service is either a fixed table or a provider that
// refreshes a record before handing it out. Tests switch services off by name so that the
// module's "service missing" paths run; lookup of a switched-off or unknown name gives null.
// Shaders look services up for every shaded spot, so a lookup takes no lock once the calling
// thread has seen the name: each thread remembers the entries it found.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <vector>

namespace vhost {

class ServiceRegistry {
public:
    using Provider = std::function<void*()>;

    // Offers table under name (replacing any earlier entry of that name).
    void add(const std::string& name, const void* table);
    void addProvider(const std::string& name, Provider provider);
    // Switches a service off / on again; the entry itself is kept.
    void remove(const std::string& name);
    void restore(const std::string& name);

    // The service under name, or null when unknown or switched off. Safe from any thread.
    void* lookup(const char* name) const;
    bool offers(const std::string& name) const;
    // Every registered name, including switched-off ones, in name order.
    std::vector<std::string> names() const;

    ServiceRegistry();
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

private:
    // What a name offers: a fixed table, or a provider called on every lookup.
    struct Service {
        void* table = nullptr;
        Provider provider;
    };
    // One name's entry. Entries are never erased and a replaced service is kept until the
    // registry goes, so a lookup may use both without holding the map lock.
    struct Entry {
        std::string name;
        std::atomic<const Service*> service{nullptr};  // null for a name only ever asked for
        std::atomic<bool> switchedOff{false};
    };
    Entry& entry(const std::string& name);
    Entry* find(const char* name) const;
    void offer(const std::string& name, Service service);

    // Tells this registry apart from an earlier one at the same address in the threads' caches.
    const unsigned long long id_;
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
    std::vector<std::unique_ptr<const Service>> services_;
};

}  // namespace vhost
