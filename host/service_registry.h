// The registry of host services by name. A service is either a fixed table or a provider that
// refreshes a record before handing it out. Tests switch services off by name so that the
// module's "service missing" paths run; lookup of a switched-off or unknown name gives null.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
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
    mutable std::mutex mutex_;
    std::map<std::string, Provider> providers_;
    std::set<std::string> switchedOff_;
    mutable std::map<std::string, int> lookups_;
};

}  // namespace vhost
