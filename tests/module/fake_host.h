// A small in-test host for module unit tests: the services the scene database, the per-thread
// tables and the render buffer ask for, backed by plain containers and real mutexes.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/hostapi.h"

struct FakeHost {
    FakeHost();
    ~FakeHost();

    // Switches a service off (lookups of its name give null).
    void remove(const std::string &name) { services.erase(name); }

    struct Filter {
        std::string name;
        bool enabled;
    };
    std::vector<Filter> imageFilters, pixelFilters;
    std::vector<std::pair<std::string, std::string>> errors;   // line 1, line 2 ("" for null)
    std::map<void *, std::string> surfaceNames;
    std::vector<const HostSEBank *> banks;
    int liveLockGroups = 0;
    std::map<std::string, std::vector<unsigned char>> memoryBlocks;

    HostSceneInfo scene{};
    HostProductInfo product{};
    std::map<std::string, void *> services;

    static FakeHost *current;
};
HostGlobalFunc fakeHostLookup();
