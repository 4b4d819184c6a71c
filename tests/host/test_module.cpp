// The linked-in test module's servers and their recorded calls.
#include "tests/host/test_module.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace testmodule {
namespace {

// Shared by every server and instance of the module; reset() replaces it with a default Record,
// and tests read it through record().
Record theRecord;
// The host's lookup function, stored by fill and used later by init, newTime and shutdown; reset()
// clears it, and shutdown skips unregistering the bank while it is null.
HostGlobalFunc lookup = nullptr;
// Only its address matters: startup returns it as the server data, so a test can compare
// shutdownData with it.
int serverDataToken = 0;

// One per successful create, held by the host as an opaque handle until destroy deletes it.
struct Instance {
    std::string server;
    // The context given to create; for Test::Shader it keys the surface's entry in
    // theRecord.groups, which destroy erases.
    void* context;
    int32_t number = 0;   // settings kept through load and save
    float fraction = 0.0f;
    std::string label;
};

// Every callback appends one line here, so tests can compare the exact order of host calls.
void log(const std::string& text) { theRecord.calls.push_back(text); }

// ---- the GroupID column ----
int columnFlags(void* item) {
    // Only surfaces present in the group map are shown and editable; any other item gets flags 0.
    return theRecord.groups.count(item) ? HOST_SE_FLAG_SHOW | HOST_SE_FLAG_EDIT : 0;
}
// out is taken as int storage: the stored group is written there and out is returned, while an
// unknown item returns null.
void* columnQuery(void* item, void* out) {
    auto found = theRecord.groups.find(item);
    if (found == theRecord.groups.end()) return nullptr;
    *static_cast<int*>(out) = found->second;
    return out;
}
// Each value is clamped to 0..31 and written back through the pair, so -5 becomes 0 and 40 becomes
// 31 for the caller too; unknown items are clamped but skipped, and notify runs once per stored
// value. Returns how many values were stored.
int columnApply(int count, HostSEValuePair* pairs, void (*notify)(void)) {
    int changed = 0;
    for (int index = 0; index < count; ++index) {
        int* value = static_cast<int*>(pairs[index].value);
        if (*value < 0) *value = 0;      // corrected in place, as the host must see
        if (*value > 31) *value = 31;
        auto found = theRecord.groups.find(pairs[index].item);
        if (found == theRecord.groups.end()) continue;
        found->second = *value;
        ++changed;
        notify();
    }
    return changed;
}
// Compares rather than subtracts, so the sign is right even for values whose difference would
// overflow an int.
int columnCompare(const void* a, const void* b) {
    const int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}
// No-op used for the bank's last two callbacks.
void nothing(void) {}

// One "GroupID" column, then an all-null row that ends the table.
const HostSEColumn kColumns[] = {
    {"GroupID", HOST_SE_INT, "", columnFlags, columnQuery, columnApply, columnCompare, nullptr, nullptr, nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
// Registered by activateShader and unregistered by kBankID in shutdown.
const HostSEBank kBank = {kBankID, "Surface", "Test:Properties", 4, kColumns, nothing, nothing};

// ---- instance and render callbacks ----
HostInstance create(void* priv, void* context, HostError* error) {
    // priv is the server name that fill put in the instance handler, which lets one create serve
    // all servers.
    const char* server = static_cast<const char*>(priv);
    // Test::CreateFails fails before anything is logged or allocated.
    if (std::strcmp(server, kCreateFails) == 0) {
        *error = "no surface for this test";
        return nullptr;
    }
    log(std::string("create ") + server);
    // Only shader instances with a context become surfaces, starting in group 0.
    if (std::strcmp(server, kShader) == 0 && context) theRecord.groups[context] = 0;
    auto* instance = new Instance();
    instance->server = server;
    instance->context = context;
    return instance;
}
void destroy(HostInstance instance) {
    // The unique_ptr deletes the Instance when the function returns, after its name and context
    // are used.
    std::unique_ptr<Instance> owned(static_cast<Instance*>(instance));
    log("destroy " + owned->server);
    theRecord.groups.erase(owned->context);
}
HostError init(HostInstance instance, int mode) {
    const Instance& self = *static_cast<Instance*>(instance);
    log("init " + self.server + " " + std::to_string(mode));
    // Only Test::Pixel can fail, and only when a test has set initError; the pointer returned is
    // the record's own string.
    if (self.server == kPixel && !theRecord.initError.empty()) return theRecord.initError.c_str();
    auto* memory = static_cast<HostMemoryFuncs*>(lookup(HOST_RENDERMEMORY_NAME, HOST_GLOBAL_TRANSIENT));
    // The 64-byte block is created only when missing, so a second init leaves the first block;
    // without the memory service init still succeeds.
    if (memory && !memory->find(kMemoryBlock)) memory->create(kMemoryBlock, 64);
    return nullptr;
}
void cleanup(HostInstance instance) { log("cleanup " + static_cast<Instance*>(instance)->server); }
HostError newTime(HostInstance instance, HostFrame frame, HostTime time) {
    auto* memory = static_cast<HostMemoryFuncs*>(lookup(HOST_RENDERMEMORY_NAME, HOST_GLOBAL_TRANSIENT));
    // Tells tests whether the block made by init is still visible when newTime runs.
    theRecord.memorySeenAtNewTime = memory && memory->find(kMemoryBlock);
    char text[96];
    // Frame 45 at time 1.5 for the shader logs "newTime Test::Shader 45 1.5000".
    std::snprintf(text, sizeof text, "newTime %s %d %.4f", static_cast<Instance*>(instance)->server.c_str(), frame,
                  time);
    log(text);
    return nullptr;
}
const char* describe(HostInstance instance) { return static_cast<Instance*>(instance)->server.c_str(); }

// Settings: one block holding a number, a fraction and a label; loading refuses data without it.
const HostBlockIdent kSettingsBlock[] = {{kSettingsID, "Settings"}, {0, nullptr}};
HostError load(HostInstance instance, const HostLoadState* state) {
    Instance& self = *static_cast<Instance*>(instance);
    // Data without the Settings block is refused before any field changes.
    if (state->findBlock(state->readData, kSettingsBlock) != kSettingsID) return "no Settings block";
    char label[256] = {};
    // Each read must report its count: 1 for the number and the fraction, non-negative for the
    // label; the && chain stops at the first failure, so number or fraction may already be
    // overwritten while the label is not.
    const bool complete = state->readI4(state->readData, &self.number, 1) == 1 &&
                          state->readFP(state->readData, &self.fraction, 1) == 1 &&
                          state->readStr(state->readData, label, sizeof label) >= 0;
    // Runs whether or not the reads succeeded, pairing the findBlock that opened the block.
    state->endBlock(state->readData);
    if (!complete) return "the Settings block is incomplete";
    self.label = label;
    log("load " + self.server);
    return nullptr;
}
HostError save(HostInstance instance, const HostSaveState* state) {
    const Instance& self = *static_cast<Instance*>(instance);
    // Values are written in the order load reads them: I4, FP, then the label string.
    state->beginBlock(state->writeData, &kSettingsBlock[0], 1);
    state->writeI4(state->writeData, &self.number, 1);
    state->writeFP(state->writeData, &self.fraction, 1);
    state->writeStr(state->writeData, self.label.c_str());
    state->endBlock(state->writeData);
    return nullptr;
}

// Fills the handler tables the host allocated; the first three fields are common to all.
template <typename Handler>
int fill(int version, HostGlobalFunc global, void* local, const char* server) {
    // Recorded before any check, so refused versions appear too.
    theRecord.activationVersions.push_back(version);
    if (version != HOST_ACTIVATE_VERSION) return HOST_AFUNC_BADVERSION;
    if (!global) return HOST_AFUNC_BADGLOBAL;
    // Set before the local table is checked, so a BADLOCAL result still leaves lookup stored.
    lookup = global;
    auto* handler = static_cast<Handler*>(local);
    // Both sub-tables must be present; a missing one gives BADLOCAL with priv and the callbacks
    // unset.
    if (!handler || !handler->inst || !handler->rend) return HOST_AFUNC_BADLOCAL;
    handler->inst->priv = const_cast<char*>(server);
    handler->inst->create = create;
    handler->inst->destroy = destroy;
    handler->inst->describe = describe;
    handler->rend->init = init;
    handler->rend->cleanup = cleanup;
    handler->rend->newTime = newTime;
    // Only Test::Shader and Test::Image get load and save; Test::Pixel's slots are left as the
    // host gave them.
    if (std::strcmp(server, kShader) == 0 || std::strcmp(server, kImage) == 0) {
        handler->inst->load = load;
        handler->inst->save = save;
    }
    return HOST_AFUNC_OK;
}

int activateShader(int version, HostGlobalFunc global, void* local, void*) {
    const int result = fill<HostShaderHandler>(version, global, local, kShader);
    if (result == HOST_AFUNC_OK) {
        auto* editor = static_cast<HostSceneEditor*>(global(HOST_SCENEEDITOR_NAME, HOST_GLOBAL_TRANSIENT));
        if (editor) editor->registerBank(&kBank);  // 0 on later activations: already registered
    }
    return result;
}
int activatePixel(int v, HostGlobalFunc g, void* l, void*) { return fill<HostPixelFilterHandler>(v, g, l, kPixel); }
int activateImage(int v, HostGlobalFunc g, void* l, void*) { return fill<HostImageFilterHandler>(v, g, l, kImage); }
// Refuses without calling fill, so its version is not recorded and lookup is not stored.
int activateRefuses(int, HostGlobalFunc, void*, void*) { return HOST_AFUNC_BADAPP; }
// Uses the shader tables under its own name, so create can recognise it by priv.
int activateCreateFails(int v, HostGlobalFunc g, void* l, void*) {
    return fill<HostShaderHandler>(v, g, l, kCreateFails);
}

void* startup() {
    ++theRecord.startups;
    return &serverDataToken;
}
void shutdown(void* data) {
    ++theRecord.shutdowns;
    theRecord.shutdownData = data;
    // With no lookup stored since the last reset, no bank is unregistered.
    if (lookup)
        if (auto* editor = static_cast<HostSceneEditor*>(lookup(HOST_SCENEEDITOR_NAME, HOST_GLOBAL_TRANSIENT)))
            editor->unregisterBank(kBankID);
}

// Each entry pairs a handler class and server name with its activation function; Test::Refuses and
// Test::CreateFails also use the shader class, and the null row ends the list.
HostServerRecord servers[] = {
    {HOST_CLASS_SHADER_HANDLER, kShader, activateShader, nullptr},
    {HOST_CLASS_PIXELFILTER_HANDLER, kPixel, activatePixel, nullptr},
    {HOST_CLASS_IMAGEFILTER_HANDLER, kImage, activateImage, nullptr},
    {HOST_CLASS_SHADER_HANDLER, kRefuses, activateRefuses, nullptr},
    {HOST_CLASS_SHADER_HANDLER, kCreateFails, activateCreateFails, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const HostModuleDescriptor kDescriptor = {HOST_MODULE_SYNC, HOST_MODULE_SYSTEM_VERSION, HOST_MODULE_MACHINE,
                                          startup, shutdown, servers};

}  // namespace

const HostModuleDescriptor* descriptor() { return &kDescriptor; }
Record& record() { return theRecord; }
// Resets only the record and the stored lookup; Instance objects the host still holds are
// untouched.
void reset() {
    theRecord = Record();
    lookup = nullptr;
}

}  // namespace testmodule
