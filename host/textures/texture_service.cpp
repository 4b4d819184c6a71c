// "Texture Functions 3": the host's textures, their layers and parameters, copies, save and load,
// and the snapshots that evaluations read. Contexts and their callbacks: texture_contexts.cpp.
#include "host/textures/texture_service.h"

#include <algorithm>

namespace vhost {
namespace {

// Holds the most recently constructed service; the destructor clears it only if it still points at
// that service.
std::atomic<TextureService*> currentService{nullptr};
// One counter for every service of the process: an ID kept from an earlier host stays unknown.
std::atomic<std::uintptr_t> nextTextureId{1};

// IDs handed out are counter values cast to handle types, never addresses; key and handle convert
// between the two.
std::uintptr_t key(const void* id) { return reinterpret_cast<std::uintptr_t>(id); }
template <typename Id>
Id handle(std::uintptr_t id) {
    return reinterpret_cast<Id>(id);
}

}  // namespace

TextureService::TextureService(ImageFinder findImage, VMapResolver resolveVMap, ItemNames items)
    : findImage_(std::move(findImage)), resolveVMap_(std::move(resolveVMap)), items_(std::move(items)) {
    currentService.store(this);
}

// compare_exchange clears the pointer only when it still names this service. A service constructed
// later therefore stays current after an older one is destroyed.
TextureService::~TextureService() {
    TextureService* self = this;
    currentService.compare_exchange_strong(self, nullptr);
}

TextureService* TextureService::current() noexcept { return currentService.load(); }

// Textures and layers draw from the same counter, so a layer ID never equals a texture ID. Because
// the counter starts at 1, no null handle is issued.
std::uintptr_t TextureService::newId() { return nextTextureId.fetch_add(1); }

// -- lookups (mutex_ held) ------------------------------------------------------------------------

TextureService::Texture* TextureService::findTexture(const void* id) const {
    // The caller must hold mutex_, shared or exclusive.
    const auto found = textures_.find(key(id));
    return found == textures_.end() ? nullptr : found->second.get();
}

// layerOwner_ gives the owning texture, and the slot is then found by a linear scan. The returned
// pointer points into the layers vector and becomes invalid after any push_back or erase on it.
TextureService::LayerSlot* TextureService::findSlot(const void* layer, Texture** owner) const {
    const auto found = layerOwner_.find(key(layer));
    if (found == layerOwner_.end()) return nullptr;
    Texture* texture = findTexture(handle<void*>(found->second));
    if (!texture) return nullptr;
    for (LayerSlot& slot : texture->layers)
        if (slot.id == found->first) {
            if (owner) *owner = texture;
            return &slot;
        }
    return nullptr;
}

// Returns null when the context was never registered or is no longer in contexts_.
std::shared_ptr<const TextureContextInfo> TextureService::liveContext(const void* context) const {
    const auto found = contexts_.find(key(context));
    return found == contexts_.end() ? nullptr : found->second;
}

// The context's inputs are searched first, so a context input named like a host input wins. Names
// must match exactly. A texture without a live context sees only the host inputs.
bool TextureService::resolveInput(const Texture& texture, const std::string& name, InputChoice& choice) const {
    if (const auto context = liveContext(texture.context)) {
        for (size_t i = 0; i < context->inputs.size(); ++i) {
            const TextureContextInfo::Input& input = context->inputs[i];
            if (input.name != name) continue;
            choice.name = name;
            choice.source = InputSource::Context;
            choice.index = static_cast<int>(i);
            choice.rangeStart = input.rangeStart;
            choice.rangeEnd = input.rangeEnd;
            choice.itemKind = input.itemKind;
            return true;
        }
    }
    for (size_t i = 0; i < hostInputs().size(); ++i)
        if (name == hostInputs()[i].name) {
            choice = hostInputChoice(static_cast<HostInput>(i));
            return true;
        }
    return false;
}

// Both lambdas capture this, and the second also captures texture by reference. They must be used
// only while the texture exists and mutex_ is held, as setParam does.
ParamChecks TextureService::checksFor(const Texture& texture) const {
    ParamChecks checks;
    checks.imageListed = [this](HostImageID image) { return findImage_ && findImage_(image) != nullptr; };
    checks.resolveInput = [this, &texture](const std::string& name, InputChoice& choice) {
        return resolveInput(texture, name, choice);
    };
    return checks;
}

// Builds a new snapshot and swaps it in. Evaluations still holding the old shared_ptr keep reading
// the old one. Layer data is passed only when initedBy is set, so uninitialised slots give null.
// This must run under the exclusive lock after every change to the texture.
void TextureService::publish(Texture& texture) const {
    auto snapshot = std::make_shared<TextureSnapshot>();
    snapshot->colorType = texture.colorType;
    snapshot->context = liveContext(texture.context);
    snapshot->layers.reserve(texture.layers.size());
    for (const LayerSlot& slot : texture.layers)
        snapshot->layers.push_back(makeEvalLayer(slot.id, slot.params, slot.initedBy ? slot.layerData : nullptr));
    texture.snapshot = std::move(snapshot);
}

// Only the shared_ptr is copied under the lock; the caller evaluates it without holding mutex_.
std::shared_ptr<const TextureSnapshot> TextureService::snapshotOf(const void* id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const Texture* texture = findTexture(id);
    return texture ? texture->snapshot : nullptr;
}

// The observers are copied and then called outside observersMutex_, so an observer may itself call
// observeDestroy or stopObserving without deadlock.
void TextureService::notifyDestroyed(HostTextureID texture) {
    std::vector<std::function<void(HostTextureID)>> observers;
    {
        std::lock_guard<std::mutex> lock(observersMutex_);
        for (const auto& entry : observers_) observers.push_back(entry.second);
    }
    for (const auto& observer : observers) observer(texture);
}

int TextureService::observeDestroy(std::function<void(HostTextureID)> observer) {
    std::lock_guard<std::mutex> lock(observersMutex_);
    const int token = nextObserver_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void TextureService::stopObserving(int token) {
    std::lock_guard<std::mutex> lock(observersMutex_);
    observers_.erase(token);
}

// -- textures and layers ------------------------------------------------------------------------

HostTextureID TextureService::create(int colorType, const char* name, void* context) {
    // Any other colour type fails with null, and a null name becomes an empty string.
    if (colorType != HOST_TEXTURE_SCALAR && colorType != HOST_TEXTURE_COLOR) return nullptr;
    auto texture = std::make_unique<Texture>();
    texture->colorType = colorType;
    texture->name = name ? name : "";
    texture->context = context;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    // Publishing before insertion means the texture is never findable without a snapshot.
    publish(*texture);
    const std::uintptr_t id = newId();
    textures_.emplace(id, std::move(texture));
    return handle<HostTextureID>(id);
}

// release gathers context cleanups under the lock, and runCleanups calls them after the lock is
// dropped. Observers hear of the texture only after that. An unknown ID returns with no cleanups
// and no notification.
void TextureService::destroy(HostTextureID id) {
    Cleanups cleanups;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        const auto found = textures_.find(key(id));
        if (found == textures_.end()) return;
        for (LayerSlot& slot : found->second->layers) {
            release(slot, cleanups);
            layerOwner_.erase(slot.id);
        }
        textures_.erase(found);
    }
    runCleanups(cleanups);
    notifyDestroyed(id);
}

const char* TextureService::name(HostTextureID id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const Texture* texture = findTexture(id);
    return texture ? texture->name.c_str() : nullptr;
}

HostTexLayerID TextureService::firstLayer(HostTextureID id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const Texture* texture = findTexture(id);
    if (!texture || texture->layers.empty()) return nullptr;
    return handle<HostTexLayerID>(texture->layers.front().id);
}

// Returns null for the last layer, for an unknown layer, and for a layer of another texture.
HostTexLayerID TextureService::nextLayer(HostTextureID id, HostTexLayerID layer) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const Texture* texture = findTexture(id);
    if (!texture) return nullptr;
    const auto& layers = texture->layers;
    for (size_t i = 0; i + 1 < layers.size(); ++i)
        if (layers[i].id == key(layer)) return handle<HostTexLayerID>(layers[i + 1].id);
    return nullptr;
}

// The new layer is appended at the end of the list with the defaults of its kind and gets a fresh
// ID from the shared counter.
HostTexLayerID TextureService::addLayer(HostTextureID id, int layerType) {
    if (layerType != HOST_TXLAYER_IMAGE && layerType != HOST_TXLAYER_PROCEDURAL && layerType != HOST_TXLAYER_GRADIENT)
        return nullptr;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    Texture* texture = findTexture(id);
    if (!texture) return nullptr;
    LayerSlot slot;
    slot.id = newId();
    slot.params = defaultLayer(layerType);
    texture->layers.push_back(std::move(slot));
    layerOwner_.emplace(texture->layers.back().id, key(id));
    publish(*texture);
    return handle<HostTexLayerID>(texture->layers.back().id);
}

int TextureService::removeLayer(HostTexLayerID layer) {
    Cleanups cleanups;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        Texture* texture = nullptr;
        LayerSlot* slot = findSlot(layer, &texture);
        if (!slot) return -1;
        release(*slot, cleanups);
        layerOwner_.erase(slot->id);
        // The erase index comes from the slot pointer's offset into the vector's data, which is
        // valid because findSlot returned a pointer into this same vector.
        texture->layers.erase(texture->layers.begin() + (slot - texture->layers.data()));
        publish(*texture);
    }
    runCleanups(cleanups);
    return 0;
}

int TextureService::layerType(HostTexLayerID layer) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const LayerSlot* slot = findSlot(layer, nullptr);
    return slot ? slot->params.type : -1;
}

// The change is made on a copy, so a failed check leaves the slot as it was and publishes nothing.
// An input or item change releases the context data made for the old choice and bumps generation.
int TextureService::setParam(HostTexLayerID layer, int tag, const void* value) {
    if (!value) return -1;
    Cleanups cleanups;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        Texture* texture = nullptr;
        LayerSlot* slot = findSlot(layer, &texture);
        if (!slot) return -1;
        LayerParams changed = slot->params;
        if (setLayerParam(changed, tag, value, checksFor(*texture)) != 0) return -1;
        if (tag == HOST_TXTAG_GRADIENT_INPUT || tag == HOST_TXTAG_GRADIENT_ITEM) {
            // The data the context made was for the old input and item.
            release(*slot, cleanups);
            ++slot->generation;
        }
        slot->params = std::move(changed);
        publish(*texture);
    }
    runCleanups(cleanups);
    return 0;
}

int TextureService::getParam(HostTexLayerID layer, int tag, void* value) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const LayerSlot* slot = findSlot(layer, nullptr);
    return slot ? getLayerParam(slot->params, tag, value) : -1;
}

// Only the snapshot pointer is taken under the shared lock, and the layer is evaluated from it
// without the lock. When the layer is unknown or missing from the snapshot, colour and alpha are
// zeroed and -1 is returned.
int TextureService::evaluate(HostTexLayerID layer, const HostTextureSpot& spot, double color[3], double& alpha) const {
    std::shared_ptr<const TextureSnapshot> snapshot;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        const auto owner = layerOwner_.find(key(layer));
        if (owner != layerOwner_.end())
            if (const Texture* texture = findTexture(handle<void*>(owner->second))) snapshot = texture->snapshot;
    }
    if (snapshot)
        for (const EvalLayer& evalLayer : snapshot->layers)
            if (evalLayer.id == key(layer)) return evaluateLayerAt(evalLayer, snapshot->colorType, spot, color, alpha, sources());
    color[0] = color[1] = color[2] = 0.0;
    alpha = 0.0;
    return -1;
}

// -- whole textures -----------------------------------------------------------------------------

double TextureService::evaluateTexture(HostTextureID id, const HostTextureAccess* access, double color[3]) const {
    const std::shared_ptr<const TextureSnapshot> snapshot = snapshotOf(id);
    if (!snapshot) return 0.0;
    return evaluateLayers(*snapshot, access, color, sources());
}

// The copy takes the given context, and its layers get new IDs with no layer data or initedBy, so
// they start uninitialised. Gradient inputs are looked up by name against the new context. An
// input that is not found is marked Missing but keeps its name, range and keys. The item is
// cleared only when the input's kind changes between vertex map (kind 4) and another kind.
HostTextureID TextureService::copy(HostTextureID id, HostTxtrContextID context) {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    const Texture* source = findTexture(id);
    if (!source) return nullptr;
    auto texture = std::make_unique<Texture>();
    texture->colorType = source->colorType;
    texture->name = source->name;
    texture->context = context;
    texture->time = source->time;
    texture->frame = source->frame;
    const std::uintptr_t textureId = newId();
    for (const LayerSlot& from : source->layers) {
        LayerSlot slot;
        slot.id = newId();
        slot.params = from.params;
        LayerParams& params = slot.params;
        InputChoice choice;
        if (params.type == HOST_TXLAYER_GRADIENT && resolveInput(*texture, params.input.name, choice)) {
            // The same name in the new context; range, keys and item stay as they were unless
            // the item no longer fits the input's kind.
            if ((choice.itemKind == 4) != (params.input.itemKind == 4)) {
                params.item = nullptr;
                params.vmapName.clear();
                params.hasVMapName = false;
            }
            params.input = choice;
        } else if (params.type == HOST_TXLAYER_GRADIENT) {
            params.input.source = InputSource::Missing;
        }
        layerOwner_.emplace(slot.id, textureId);
        texture->layers.push_back(std::move(slot));
    }
    publish(*texture);
    textures_.emplace(textureId, std::move(texture));
    return handle<HostTextureID>(textureId);
}

HostTxtrContextID TextureService::context(HostTextureID id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const Texture* texture = findTexture(id);
    return texture ? texture->context : nullptr;
}

int TextureService::save(HostTextureID id, const HostSaveState& state) const {
    SavedTexture saved;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        const Texture* texture = findTexture(id);
        if (!texture) return -1;
        saved.colorType = texture->colorType;
        saved.name = texture->name;
        for (const LayerSlot& slot : texture->layers) saved.layers.push_back(slot.params);
    }
    // Parameters are copied under the lock and written after it is released.
    writeTexture(state, saved, items_);
    return 0;
}

// Runs in three phases: copy what reading needs under a shared lock, read with no lock held, then
// install the result under the exclusive lock. If the texture disappears during the read, -1 is
// returned. The old layers are cleared even when reading is not usable; the name and colour type
// then stay as they were, and an invalid colour type read from the state is ignored.
int TextureService::load(HostTextureID id, const HostLoadState& state) {
    SavedTexture read;
    void* contextId = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        const Texture* texture = findTexture(id);
        if (!texture) return -1;
        read.name = texture->name;
        read.colorType = texture->colorType;
        contextId = texture->context;
    }
    // Input names are resolved against the context as it is while reading; the service's lock is
    // not held while the block state runs.
    ParamChecks checks;
    // The probe texture exists only to carry the context ID into resolveInput, which looks up that
    // context again under the shared lock.
    checks.resolveInput = [this, contextId](const std::string& name, InputChoice& choice) {
        std::shared_lock<std::shared_mutex> lock(mutex_);
        Texture probe;
        probe.context = contextId;
        return resolveInput(probe, name, choice);
    };
    const bool usable = readTexture(state, read, checks, items_);
    Cleanups cleanups;
    {
        std::unique_lock<std::shared_mutex> lock(mutex_);
        Texture* texture = findTexture(id);
        if (!texture) return -1;
        for (LayerSlot& slot : texture->layers) {
            release(slot, cleanups);
            layerOwner_.erase(slot.id);
        }
        texture->layers.clear();
        if (usable) {
            texture->name = read.name;
            if (read.colorType == HOST_TEXTURE_SCALAR || read.colorType == HOST_TEXTURE_COLOR)
                texture->colorType = read.colorType;
            for (LayerParams& params : read.layers) {
                LayerSlot slot;
                slot.id = newId();
                slot.params = std::move(params);
                layerOwner_.emplace(slot.id, key(id));
                texture->layers.push_back(std::move(slot));
            }
        }
        publish(*texture);
    }
    runCleanups(cleanups);
    return usable ? 0 : -1;
}

// -- host side --------------------------------------------------------------------------------

bool TextureService::exists(HostTextureID id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return findTexture(id) != nullptr;
}

// Returns a copy of the IDs at the time of the call; it is empty for an unknown texture.
std::vector<HostTexLayerID> TextureService::layers(HostTextureID id) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    std::vector<HostTexLayerID> out;
    if (const Texture* texture = findTexture(id))
        for (const LayerSlot& slot : texture->layers) out.push_back(handle<HostTexLayerID>(slot.id));
    return out;
}

// Answered from layerOwner_ alone, without checking that the texture still exists.
HostTextureID TextureService::textureOf(HostTexLayerID layer) const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    const auto found = layerOwner_.find(key(layer));
    return found == layerOwner_.end() ? nullptr : handle<HostTextureID>(found->second);
}

int TextureService::liveTextures() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return static_cast<int>(textures_.size());
}

int TextureService::liveContexts() const {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return static_cast<int>(contexts_.size());
}

}  // namespace vhost
