// "Texture Editor": the host's editor for a module's textures, headless. An editor is opened on
// one texture under a title; what a user does there (add, remove and set up layers, remove the
// whole texture) is a method that tests and panels call. Removing the texture closes the editor
// and hands the texture to the module's removed callback, which destroys it. An editor whose
// texture is destroyed by anyone closes itself.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/textures/texture_service.h"
#include "hostapi/texture.h"

namespace vhost {

using TextureRemovedCallback = void (*)(void* userData, HostTextureID texture);

class TextureEditorService {
public:
    // Becomes the service the C table works on (the one made last, while it lives).
    explicit TextureEditorService(std::shared_ptr<TextureService> textures);
    // Frees the editors without calling any module callback.
    ~TextureEditorService();
    TextureEditorService(const TextureEditorService&) = delete;
    TextureEditorService& operator=(const TextureEditorService&) = delete;

    static TextureEditorService* current() noexcept;
    static const HostTextureEditorFuncs& table();

    // -- the module's side ---------------------------------------------------------------------
    HostTxEditorID create(const char* title, TextureRemovedCallback removed, void* userData);
    void destroy(HostTxEditorID editor);
    int open(HostTxEditorID editor, HostTextureID texture, const char* title);
    void close(HostTxEditorID editor);
    bool isOpen(HostTxEditorID editor) const;
    HostTextureID texture(HostTxEditorID editor) const;

    // -- the user's side -----------------------------------------------------------------------
    std::vector<HostTxEditorID> editors() const;
    // The title shown: the one open was given, else the editor's own; empty for an unknown editor.
    std::string title(HostTxEditorID editor) const;
    // The layers of the texture shown, bottom first (empty while closed).
    std::vector<HostTexLayerID> layers(HostTxEditorID editor) const;
    // Layer edits on the texture shown; null / -1 while closed or for a layer of another texture.
    HostTexLayerID addLayer(HostTxEditorID editor, int layerType);
    int removeLayer(HostTxEditorID editor, HostTexLayerID layer);
    int setParam(HostTxEditorID editor, HostTexLayerID layer, int tag, const void* value);
    // The user removes the texture shown: the editor closes and the module's removed callback
    // gets the texture. -1 while closed.
    int removeTexture(HostTxEditorID editor);

private:
    struct Editor {
        std::string title;
        std::string shownTitle;
        TextureRemovedCallback removed = nullptr;
        void* userData = nullptr;
        HostTextureID texture = nullptr;  // null while closed
    };
    Editor* find(HostTxEditorID editor) const;  // mutex_ held
    // The texture shown when layer belongs to it, else null.
    HostTextureID shownTextureOf(HostTxEditorID editor, HostTexLayerID layer) const;
    void textureDestroyed(HostTextureID texture);

    std::shared_ptr<TextureService> textures_;
    int observer_ = 0;
    mutable std::mutex mutex_;
    std::map<std::uintptr_t, std::unique_ptr<Editor>> editors_;
};

}  // namespace vhost
