// "Texture Editor": editors a module opens on its textures, what a user does in them (layers,
// parameters, removing the texture, which the module hears of and destroys), editors closing
// when their texture is destroyed, and unknown editors.
#include <gtest/gtest.h>

#include <vector>

#include "host/textures/texture_editor.h"
#include "texture_test_util.h"

namespace {

using texture_test::textureFuncs;

// Fetched through the host's global lookup as a module would; it becomes null once the service is
// removed.
HostTextureEditorFuncs* editorFuncs() {
    return static_cast<HostTextureEditorFuncs*>(
        vhost::Host::globalLookup(HOST_TEXTUREEDITOR_NAME, HOST_GLOBAL_TRANSIENT));
}

// The module's side: destroys a texture the user removed, as the module must.
struct Module {
    HostTextureFuncs* tf = nullptr;
    std::vector<HostTextureID> removed;
    // Records the texture, then destroys it through the texture service as soon as the user
    // removes it.
    static void onRemoved(void* userData, HostTextureID texture) {
        auto& self = *static_cast<Module*>(userData);
        self.removed.push_back(texture);
        self.tf->destroy(texture);
    }
};

class TextureEditorTest : public ::testing::Test {
protected:
    vhost::Host host;
    HostTextureFuncs* tf = textureFuncs();
    HostTextureEditorFuncs* ef = editorFuncs();
    // The user's side of the editors, letting the tests act as the user would.
    vhost::TextureEditorService* user = vhost::TextureEditorService::current();
    // tf is declared before module, so module gets the texture functions already fetched.
    Module module{tf, {}};
};

TEST_F(TextureEditorTest, OpensOnOneTextureAtATimeUnderATitle) {
    ASSERT_NE(ef, nullptr);
    ASSERT_NE(user, nullptr);
    // A new editor starts closed, showing the title given here.
    HostTxEditorID editor = ef->create("Cel Textures", Module::onRemoved, &module);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(ef->isOpen(editor), 0);
    EXPECT_EQ(ef->texture(editor), nullptr);
    EXPECT_EQ(user->title(editor), "Cel Textures");

    HostTextureID first = tf->create(HOST_TEXTURE_COLOR, "first", nullptr);
    HostTextureID second = tf->create(HOST_TEXTURE_COLOR, "second", nullptr);
    // A title passed to open replaces the shown title while this texture is open.
    ASSERT_EQ(ef->open(editor, first, "Key 1"), 0);
    EXPECT_EQ(ef->isOpen(editor), 1);
    EXPECT_EQ(ef->texture(editor), first);
    EXPECT_EQ(user->title(editor), "Key 1");
    ASSERT_EQ(ef->open(editor, second, nullptr), 0);
    EXPECT_EQ(ef->texture(editor), second) << "opening another texture replaces the first";
    EXPECT_EQ(user->title(editor), "Cel Textures") << "no title: the editor's own";

    // Both refusals leave the editor as it was.
    EXPECT_EQ(ef->open(editor, &host, "bad"), -1) << "not a texture";
    EXPECT_EQ(ef->texture(editor), second) << "a refused open changes nothing";
    EXPECT_EQ(ef->open(&host, first, "bad"), -1) << "not an editor";
    ef->close(editor);
    EXPECT_EQ(ef->isOpen(editor), 0);
    EXPECT_EQ(ef->texture(editor), nullptr);
    // After destroy the handle is unknown, so open refuses it.
    ef->destroy(editor);
    EXPECT_EQ(ef->open(editor, first, "gone"), -1);
    // Closing or destroying an editor never reached the removal callback.
    EXPECT_TRUE(module.removed.empty());
}

TEST_F(TextureEditorTest, TheUserEditsTheLayersOfTheTextureShown) {
    HostTxEditorID editor = ef->create("Tone", Module::onRemoved, &module);
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "tone", nullptr);
    HostTextureID other = tf->create(HOST_TEXTURE_SCALAR, "other", nullptr);
    HostTexLayerID foreign = tf->addLayer(other, HOST_TXLAYER_PROCEDURAL);
    EXPECT_EQ(user->addLayer(editor, HOST_TXLAYER_GRADIENT), nullptr) << "closed: nothing to edit";
    ASSERT_EQ(ef->open(editor, texture, "Tone"), 0);

    HostTexLayerID gradient = user->addLayer(editor, HOST_TXLAYER_GRADIENT);
    HostTexLayerID pattern = user->addLayer(editor, HOST_TXLAYER_PROCEDURAL);
    ASSERT_TRUE(gradient && pattern);
    // The user's layers are listed in the order they were added.
    EXPECT_EQ(user->layers(editor), (std::vector<HostTexLayerID>{gradient, pattern}));
    EXPECT_EQ(tf->firstLayer(texture), gradient) << "the module sees the user's layers";
    const double half = 0.5;
    EXPECT_EQ(user->setParam(editor, pattern, HOST_TXTAG_OPACITY, &half), 0);
    double opacity = 0;
    ASSERT_EQ(tf->getParam(pattern, HOST_TXTAG_OPACITY, &opacity), 0);
    EXPECT_EQ(opacity, 0.5);
    const double tooMuch = 2.0;
    // 2.0 is refused where 0.5 was accepted.
    EXPECT_EQ(user->setParam(editor, pattern, HOST_TXTAG_OPACITY, &tooMuch), -1);
    // The editor acts only on layers of the texture it shows: the foreign layer can be neither set
    // nor removed.
    EXPECT_EQ(user->setParam(editor, foreign, HOST_TXTAG_OPACITY, &half), -1) << "a layer of another texture";
    EXPECT_EQ(user->removeLayer(editor, foreign), -1);
    EXPECT_EQ(tf->layerType(foreign), HOST_TXLAYER_PROCEDURAL);
    EXPECT_EQ(user->removeLayer(editor, gradient), 0);
    EXPECT_EQ(user->layers(editor), (std::vector<HostTexLayerID>{pattern}));
}

TEST_F(TextureEditorTest, RemovingTheTextureTellsTheModuleWhichDestroysIt) {
    HostTxEditorID editor = ef->create("Keys", Module::onRemoved, &module);
    HostTextureID texture = tf->create(HOST_TEXTURE_COLOR, "key", nullptr);
    EXPECT_EQ(user->removeTexture(editor), -1) << "closed: nothing to remove";
    ASSERT_EQ(ef->open(editor, texture, "Key"), 0);
    // Removal runs onRemoved, which destroys the texture; the editor ends up closed.
    ASSERT_EQ(user->removeTexture(editor), 0);
    EXPECT_EQ(module.removed, std::vector<HostTextureID>{texture});
    EXPECT_EQ(tf->name(texture), nullptr) << "the module destroyed it";
    EXPECT_EQ(ef->isOpen(editor), 0);

    // Without a callback the editor just closes; the texture stays the module's.
    HostTxEditorID silent = ef->create("Silent", nullptr, nullptr);
    HostTextureID kept = tf->create(HOST_TEXTURE_COLOR, "kept", nullptr);
    ASSERT_EQ(ef->open(silent, kept, nullptr), 0);
    ASSERT_EQ(user->removeTexture(silent), 0);
    EXPECT_EQ(ef->isOpen(silent), 0);
    EXPECT_STREQ(tf->name(kept), "kept");
}

TEST_F(TextureEditorTest, AnEditorClosesWhenItsTextureIsDestroyed) {
    HostTxEditorID a = ef->create("A", Module::onRemoved, &module);
    HostTxEditorID b = ef->create("B", Module::onRemoved, &module);
    HostTextureID shared = tf->create(HOST_TEXTURE_COLOR, "shared", nullptr);
    HostTextureID own = tf->create(HOST_TEXTURE_COLOR, "own", nullptr);
    ASSERT_EQ(ef->open(a, shared, "A"), 0);
    ASSERT_EQ(ef->open(b, own, "B"), 0);
    // Only the editor showing the destroyed texture closes, and onRemoved is not called because
    // the user removed nothing.
    tf->destroy(shared);
    EXPECT_EQ(ef->isOpen(a), 0);
    EXPECT_EQ(ef->texture(a), nullptr);
    EXPECT_EQ(ef->texture(b), own) << "the other editor stays";
    EXPECT_TRUE(module.removed.empty()) << "the module destroyed it itself: no callback";
}

TEST_F(TextureEditorTest, UnknownEditorsAndAMissingService) {
    int junk = 0;
    // Null and a pointer no editor was made from must both be ignored.
    for (void* id : {static_cast<void*>(nullptr), static_cast<void*>(&junk)}) {
        ef->destroy(id);
        ef->close(id);
        EXPECT_EQ(ef->isOpen(id), 0);
        EXPECT_EQ(ef->texture(id), nullptr);
        EXPECT_EQ(user->title(id), "");
        EXPECT_TRUE(user->layers(id).empty());
        EXPECT_EQ(user->removeTexture(id), -1);
    }
    EXPECT_EQ(user->editors().size(), 0u);
    // A null title is shown as "".
    HostTxEditorID editor = ef->create(nullptr, nullptr, nullptr);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(user->editors(), std::vector<HostTxEditorID>{editor});
    EXPECT_EQ(user->title(editor), "");
    // While the service is removed the lookup gives null; restoring it brings back the same
    // function table.
    host.removeService(HOST_TEXTUREEDITOR_NAME);
    EXPECT_EQ(editorFuncs(), nullptr);
    host.restoreService(HOST_TEXTUREEDITOR_NAME);
    EXPECT_EQ(editorFuncs(), ef);
}

}  // namespace
