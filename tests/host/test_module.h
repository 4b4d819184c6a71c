// A module linked into the test binary: a descriptor with shader, pixel-filter and image-filter
// servers that record every call the host makes, keep a few settings through load and save,
// reach host services through the lookup function like a real module, and register a "GroupID"
// scene-editor column for surfaces.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "hostapi/hostapi.h"

namespace testmodule {

// The module's descriptor; a fresh state is made by each start-up.
const HostModuleDescriptor* descriptor();

// What the module saw, reset by reset().
struct Record {
    std::vector<std::string> calls;     // "init Test::Shader", "newTime Test::Pixel 3", ...
    std::vector<int> activationVersions;
    int startups = 0;
    int shutdowns = 0;
    void* shutdownData = nullptr;
    std::map<void*, int> groups;        // surface -> group, edited through the column
    bool memorySeenAtNewTime = false;   // the render memory block existed when newTime ran
    std::string initError;              // when set, Test::Pixel's init returns it
};
Record& record();
void reset();

// Server names.
constexpr const char* kShader = "Test::Shader";
constexpr const char* kPixel = "Test::Pixel";
constexpr const char* kImage = "Test::Image";
constexpr const char* kRefuses = "Test::Refuses";       // activation returns HOST_AFUNC_BADAPP
constexpr const char* kCreateFails = "Test::CreateFails";  // create returns null and an error
constexpr const char* kMemoryBlock = "Test_RenderBlock";
constexpr uint32_t kBankID = HOST_ID4('t', 'G', 'I', 'D');
// Test::Shader and Test::Image save and load one block 'TSET' holding I4, FP and Str values;
// Test::Pixel has no load or save.
constexpr uint32_t kSettingsID = HOST_ID4('T', 'S', 'E', 'T');

}  // namespace testmodule
