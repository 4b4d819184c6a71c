// "Texture Editor": headless editors on the host's textures, the user's actions in them and the
// C table the module calls.
#include "host/textures/texture_editor.h"

#include <atomic>

#include "host/callback_guard.h"

namespace vhost {
namespace {

// The service the C editor table forwards to. It is set on construction and cleared only by its
// own destructor.
std::atomic<TextureEditorService*> currentService{nullptr};
// Editor IDs are numbers from one process-wide counter, so an ID of a destroyed editor, or of
// an earlier host's, stays unknown.
std::atomic<std::uintptr_t> nextEditorId{1};

std::uintptr_t key(const void* id) { return reinterpret_cast<std::uintptr_t>(id); }

}  // namespace

// Subscribing to texture destruction closes any editor showing a texture once it is destroyed.
// Without a texture service, open() always fails.
TextureEditorService::TextureEditorService(std::shared_ptr<TextureService> textures) : textures_(std::move(textures)) {
    if (textures_) observer_ = textures_->observeDestroy([this](HostTextureID texture) { textureDestroyed(texture); });
    currentService.store(this);
}

TextureEditorService::~TextureEditorService() {
    TextureEditorService* self = this;
    // Observing stops here, so the observer's callback, which captures this, is not invoked for
    // this service after its destruction.
    currentService.compare_exchange_strong(self, nullptr);
    if (textures_) textures_->stopObserving(observer_);
}

TextureEditorService* TextureEditorService::current() noexcept { return currentService.load(); }

TextureEditorService::Editor* TextureEditorService::find(HostTxEditorID editor) const {
    const auto found = editors_.find(key(editor));
    return found == editors_.end() ? nullptr : found->second.get();
}

// Every editor showing the texture is closed, and its title falls back to the creation title.
void TextureEditorService::textureDestroyed(HostTextureID texture) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& entry : editors_)
        if (entry.second->texture == texture) {
            entry.second->texture = nullptr;
            entry.second->shownTitle.clear();
        }
}

HostTxEditorID TextureEditorService::create(const char* title, TextureRemovedCallback removed, void* userData) {
    auto editor = std::make_unique<Editor>();
    editor->title = title ? title : "";
    editor->removed = removed;
    editor->userData = userData;
    std::lock_guard<std::mutex> lock(mutex_);
    // The counter is atomic and shared by every editor service of the process.
    const std::uintptr_t id = nextEditorId.fetch_add(1);
    editors_.emplace(id, std::move(editor));
    return reinterpret_cast<HostTxEditorID>(id);
}

void TextureEditorService::destroy(HostTxEditorID editor) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown ID simply erases nothing.
    editors_.erase(key(editor));
}

int TextureEditorService::open(HostTxEditorID id, HostTextureID texture, const char* title) {
    // Existence is checked through the texture service before mutex_ is taken, so both locks are
    // never held together.
    if (!textures_ || !textures_->exists(texture)) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    Editor* editor = find(id);
    if (!editor) return -1;
    editor->texture = texture;
    // Without a given title, the editor shows the title it was created with.
    editor->shownTitle = title ? title : editor->title;
    return 0;
}

void TextureEditorService::close(HostTxEditorID id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Editor* editor = find(id)) {
        editor->texture = nullptr;
        editor->shownTitle.clear();
    }
}

bool TextureEditorService::isOpen(HostTxEditorID id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Editor* editor = find(id);
    return editor && editor->texture;
}

HostTextureID TextureEditorService::texture(HostTxEditorID id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Editor* editor = find(id);
    return editor ? editor->texture : nullptr;
}

std::vector<HostTxEditorID> TextureEditorService::editors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<HostTxEditorID> out;
    for (const auto& entry : editors_) out.push_back(reinterpret_cast<HostTxEditorID>(entry.first));
    return out;
}

std::string TextureEditorService::title(HostTxEditorID id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Editor* editor = find(id);
    if (!editor) return {};
    // While open, the editor shows the title given to open(); when closed, it shows the creation
    // title.
    return editor->texture ? editor->shownTitle : editor->title;
}

std::vector<HostTexLayerID> TextureEditorService::layers(HostTxEditorID id) const {
    // The shown texture is read under mutex_, and the texture service is then asked without
    // holding it.
    const HostTextureID shown = texture(id);
    return shown ? textures_->layers(shown) : std::vector<HostTexLayerID>{};
}

HostTextureID TextureEditorService::shownTextureOf(HostTxEditorID id, HostTexLayerID layer) const {
    const HostTextureID shown = texture(id);
    // The layer must belong to the texture this editor shows. Otherwise the result is null, and
    // edits through the editor fail with -1.
    return shown && textures_->textureOf(layer) == shown ? shown : nullptr;
}

HostTexLayerID TextureEditorService::addLayer(HostTxEditorID id, int layerType) {
    const HostTextureID shown = texture(id);
    return shown ? textures_->addLayer(shown, layerType) : nullptr;
}

int TextureEditorService::removeLayer(HostTxEditorID id, HostTexLayerID layer) {
    return shownTextureOf(id, layer) ? textures_->removeLayer(layer) : -1;
}

int TextureEditorService::setParam(HostTxEditorID id, HostTexLayerID layer, int tag, const void* value) {
    return shownTextureOf(id, layer) ? textures_->setParam(layer, tag, value) : -1;
}

int TextureEditorService::removeTexture(HostTxEditorID id) {
    TextureRemovedCallback removed = nullptr;
    void* userData = nullptr;
    HostTextureID texture = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Editor* editor = find(id);
        // A closed or unknown editor has nothing to remove.
        if (!editor || !editor->texture) return -1;
        texture = editor->texture;
        removed = editor->removed;
        userData = editor->userData;
        // The editor is closed before the callback runs, so it no longer shows the texture being
        // removed.
        editor->texture = nullptr;
        editor->shownTitle.clear();
    }
    // Outside the lock: the module destroys the texture from here, which reaches this editor
    // service again through the texture service's observer.
    if (removed) removed(userData, texture);
    return 0;
}

namespace {

// Wraps a body in guarded and runs it on the current service, giving failure when there is none.
template <typename Result, typename Body>
Result withService(Result failure, Body&& body) noexcept {
    return guarded<Result>(failure, [&]() -> Result {
        TextureEditorService* service = TextureEditorService::current();
        return service ? body(*service) : failure;
    });
}

HostTxEditorID create(const char* title, void (*removed)(void*, HostTextureID), void* userData) {
    return withService<HostTxEditorID>(nullptr,
                                       [&](TextureEditorService& s) { return s.create(title, removed, userData); });
}
void destroy(HostTxEditorID editor) {
    // The void entries return a dummy 0 so they fit withService's result type.
    withService(0, [&](TextureEditorService& s) {
        s.destroy(editor);
        return 0;
    });
}
int open(HostTxEditorID editor, HostTextureID texture, const char* title) {
    return withService(-1, [&](TextureEditorService& s) { return s.open(editor, texture, title); });
}
void close(HostTxEditorID editor) {
    withService(0, [&](TextureEditorService& s) {
        s.close(editor);
        return 0;
    });
}
int isOpen(HostTxEditorID editor) {
    // The bool is turned into the 1 or 0 the C table returns.
    return withService(0, [&](TextureEditorService& s) { return s.isOpen(editor) ? 1 : 0; });
}
HostTextureID texture(HostTxEditorID editor) {
    return withService<HostTextureID>(nullptr, [&](TextureEditorService& s) { return s.texture(editor); });
}

// The initialisation is positional, so this order must follow HostTextureEditorFuncs.
const HostTextureEditorFuncs kEditorFuncs = {create, destroy, open, close, isOpen, texture};

}  // namespace

const HostTextureEditorFuncs& TextureEditorService::table() { return kEditorFuncs; }

}  // namespace vhost
