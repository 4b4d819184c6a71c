// Texture contexts: the module's gradient inputs, and the init / cleanup callbacks their layers
// get on newTime and whenever the data's layer, input, texture or context goes.
#include <set>

#include "host/textures/texture_service.h"

namespace vhost {
namespace {

// More inputs than this in one context is taken as a bad argument.
constexpr int kMaxContextInputs = 1024;

// Turns an opaque handle back into the numeric key the maps use.
std::uintptr_t key(const void* id) { return reinterpret_cast<std::uintptr_t>(id); }
template <typename Id>
Id handle(std::uintptr_t id) {
    return reinterpret_cast<Id>(id);
}

}  // namespace

// A cleanup is queued only for a slot that was initialised. The queued entry holds the context's
// shared_ptr, so the callbacks outlive a concurrent contextDestroy until they have run.
void TextureService::release(LayerSlot& slot, Cleanups& cleanups) {
    if (slot.initedBy) cleanups.push_back({slot.initedBy, slot.initedInput, slot.layerData});
    slot.initedBy.reset();
    slot.initedInput = -1;
    slot.layerData = nullptr;
}

// Callers run this after releasing mutex_, so a cleanup callback may call back into the service.
// Contexts without inputCleanup are skipped.
void TextureService::runCleanups(const Cleanups& cleanups) {
    for (const PendingCleanup& cleanup : cleanups)
        if (cleanup.context && cleanup.context->funcs.inputCleanup)
            cleanup.context->funcs.inputCleanup(cleanup.context->funcs.userData, cleanup.input, cleanup.data);
}

// This works in three phases. Under the lock it stores the time, releases each layer's old data
// and gathers the inits. Without the lock it runs the cleanups and each inputInit. After relocking
// it attaches each result only if the layer still exists with the same generation, is still
// uninitialised and its context is still live; otherwise the new data is cleaned up at once.
void TextureService::newTime(HostTextureID id, HostTime time, HostFrame frame) {
    struct Init {
        std::uintptr_t layer;
        uint64_t generation;
        int input;
        HostItemID item;
        std::string vmapName;
        bool byName;
        void* data;
    };
    Cleanups cleanups;
    std::vector<Init> inits;
    std::shared_ptr<const TextureContextInfo> context;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        Texture* texture = findTexture(id);
        if (!texture) return;
        texture->time = time;
        texture->frame = frame;
        context = liveContext(texture->context);
        for (LayerSlot& slot : texture->layers) {
            release(slot, cleanups);
            const InputChoice& input = slot.params.input;
            // Only gradient layers that read a context input whose index is below the context's
            // input count are initialised.
            if (slot.params.type == HOST_TXLAYER_GRADIENT && input.source == InputSource::Context && context &&
                context->funcs.inputInit && input.index < static_cast<int>(context->inputs.size()))
                inits.push_back({slot.id, slot.generation, input.index, slot.params.item, slot.params.vmapName,
                                 slot.params.hasVMapName, nullptr});
        }
        publish(*texture);
    }
    runCleanups(cleanups);
    cleanups.clear();
    if (inits.empty()) return;
    for (Init& init : inits) {
        // For an input of item kind 4 the item is the vertex map's name.
        HostItemID item = init.byName ? static_cast<HostItemID>(const_cast<char*>(init.vmapName.c_str())) : init.item;
        // inputInit runs without the lock. The item may point into init.vmapName, which lives
        // until this function returns.
        init.data = context->funcs.inputInit(context->funcs.userData, init.input, item, time);
    }
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        Texture* texture = findTexture(id);
        // context is non-null here, because an init is gathered only when it was.
        const bool contextLives = liveContext(handle<void*>(context->id)) != nullptr;
        for (const Init& init : inits) {
            LayerSlot* slot = texture ? findSlot(handle<void*>(init.layer), nullptr) : nullptr;
            // A changed generation means the layer was altered while its data was being made. An
            // initedBy that is already set means another newTime attached data first.
            if (slot && contextLives && slot->generation == init.generation && !slot->initedBy) {
                slot->layerData = init.data;
                slot->initedBy = context;
                slot->initedInput = init.input;
            } else {
                // The layer changed or went while its data was made.
                cleanups.push_back({context, init.input, init.data});
            }
        }
        if (texture) publish(*texture);
    }
    runCleanups(cleanups);
}

// -- contexts ---------------------------------------------------------------------------------

HostTxtrContextID TextureService::contextCreate(const HostTxtrInput* inputs, int count,
                                                const HostTxtrContextFuncs* funcs) {
    // count must be 0 to 1024, and inputs may be null only when count is 0.
    if (!funcs || count < 0 || count > kMaxContextInputs || (count > 0 && !inputs)) return nullptr;
    auto context = std::make_shared<TextureContextInfo>();
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
        const HostTxtrInput& given = inputs[i];
        // A null or repeated name fails the whole call before anything is registered.
        if (!given.name || !names.insert(given.name).second) return nullptr;  // names must be unique
        TextureContextInfo::Input input;
        input.name = given.name;
        input.rangeStart = given.rangeStart;
        input.rangeEnd = given.rangeEnd;
        input.type = given.type;
        input.flags = given.flags;
        input.itemKind = given.itemKind;
        context->inputs.push_back(std::move(input));
    }
    context->funcs = *funcs;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    context->id = newId();
    contexts_.emplace(context->id, context);
    return handle<HostTxtrContextID>(context->id);
}

void TextureService::contextDestroy(HostTxtrContextID id) {
    Cleanups cleanups;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        const auto found = contexts_.find(key(id));
        if (found == contexts_.end()) return;
        contexts_.erase(found);
        for (auto& entry : textures_) {
            Texture& texture = *entry.second;
            // A texture is republished if it names this context or had a layer initialised by it.
            bool touched = key(texture.context) == key(id);
            for (LayerSlot& slot : texture.layers)
                if (slot.initedBy && slot.initedBy->id == key(id)) {
                    release(slot, cleanups);
                    touched = true;
                }
            if (touched) publish(texture);
        }
    }
    // The cleanups run once the lock is gone, each keeping its context alive through the
    // shared_ptr.
    runCleanups(cleanups);
}

}  // namespace vhost
