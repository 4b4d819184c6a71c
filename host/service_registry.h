// The registry of host services by name. A service is either a fixed table or a provider that
// refreshes a record before handing it out. Tests switch services off by name so that the
// module's "service missing" paths run; lookup of a switched-off or unknown name gives null.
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
    // How often each name was asked for (also unknown names), for tests and diagnostics.
    int lookupCount(const std::string& name) const;

private:
    // One name's entry; entries are never erased, so a lookup can use one after the map lock.
    struct Entry {
        std::shared_ptr<const Provider> provider;  // null for a name only ever asked for
        std::atomic<bool> switchedOff{false};
        std::atomic<int> lookups{0};
    };
    Entry& entry(const std::string& name);

    // Render threads look services up for every sample: lookups share the lock.
    mutable std::shared_mutex mutex_;
    std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

}  // namespace vhost
