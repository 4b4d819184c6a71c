// The preset shelf with a fake client: which client the shelf serves as clients open, close,
// switch and leave; adding a preset stores the client's data, a description and the thumbnail
// under the client's title, cuts long names and comments, keeps every name inside its folder and
// replaces a preset of the same name; applying asks loadOK first and hands load the stored data;
// unknown presets, refusals, damaged data and bad arguments fail with one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/services/preset_shelf.h"
#include "hostapi/hostapi.h"

namespace {

namespace fs = std::filesystem;

// The list ends with a zero entry; save begins its block with the first entry, and load searches
// the whole list, treating a result of 0 as no block found.
constexpr HostBlockIdent kValue[] = {{HOST_ID4('V', 'A', 'L', 'U'), "Value"}, {0, nullptr}};

HostPresetShelfFuncs* shelf() {
    // This is fetched anew on every call rather than kept, so each test reaches the shelf through
    // the host registry.
    return static_cast<HostPresetShelfFuncs*>(vhost::Host::globalLookup(HOST_PRESETSHELF_NAME, HOST_GLOBAL_TRANSIENT));
}

// A client whose data is one block holding an I4; load records what it read.
struct FakeClient {
    int32_t value = 0;
    // This value is returned by loadOK; tests set it to 0 to make the client refuse a load.
    int acceptLoad = 1;
    // When set, save skips endBlock, and the shelf then refuses the preset with a notice that
    // counts the open blocks.
    bool leaveBlockOpen = false;
    // This records each callback in call order, so tests can compare the list exactly, for example
    // {"loadOK", "load"}.
    std::vector<std::string> calls;
    std::vector<int32_t> loaded;

    static int loadOK(void* data) {
        auto* self = static_cast<FakeClient*>(data);
        self->calls.push_back("loadOK");
        return self->acceptLoad;
    }
    static void load(void* data, const HostLoadState* state, const char* filename) {
        auto* self = static_cast<FakeClient*>(data);
        // The suffixes turn a call with a null state or a file name into a different string, so an
        // expected {"save", "save"} also proves that each call had a state and no file name.
        self->calls.push_back(std::string("load") + (state ? "" : " without a state") + (filename ? " with a file" : ""));
        // With no state, or no kValue block found, nothing is read and loaded stays as it was.
        if (!state || state->findBlock(state->readData, kValue) == 0) return;
        int32_t read = 0;
        // A value is recorded only when exactly one I4 was read, so loaded holds only values that
        // actually reached the client.
        if (state->readI4(state->readData, &read, 1) == 1) self->loaded.push_back(read);
        state->endBlock(state->readData);
    }
    static void save(void* data, const HostSaveState* state, const char* filename) {
        auto* self = static_cast<FakeClient*>(data);
        self->calls.push_back(std::string("save") + (state ? "" : " without a state") + (filename ? " with a file" : ""));
        if (!state) return;
        state->beginBlock(state->writeData, &kValue[0], 1);
        state->writeI4(state->writeData, &self->value, 1);
        if (!self->leaveBlockOpen) state->endBlock(state->writeData);
    }
    // The client itself is the data pointer that the static callbacks cast back to FakeClient.
    HostShelfCallbacks callbacks() { return {this, loadOK, load, save}; }
};

class PresetShelfTest : public testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder, named after the test. The folder is removed first, so
        // files left by an earlier run cannot show up in listPresets.
        folder = testing::TempDir() + "preset_shelf_" + testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder);
        // The folder is set before any client subscribes or adds a preset.
        host.presetShelf().setFolder(folder);
    }
    HostShelfClientID subscribe(const char* title, FakeClient& client) {
        const HostShelfCallbacks callbacks = client.callbacks();
        return shelf()->subscribe(title, &callbacks);
    }
    std::string lastNotice() {
        const auto notices = host.messages().hostNotices();
        // This gives an empty string when the host has posted no notice yet.
        return notices.empty() ? std::string() : notices.back();
    }

    vhost::Host host;
    std::string folder;
};

TEST_F(PresetShelfTest, TheShownShelfServesOneClientAtATime) {
    FakeClient a, b;
    HostShelfClientID first = subscribe("Veltor::VavEvorova", a);
    // Two clients may share a title and still get distinct ids.
    HostShelfClientID second = subscribe("Veltor::VavEvorova", b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_FALSE(shelf()->isOpen(first));
    shelf()->setContext(first);  // hidden: nothing changes
    EXPECT_FALSE(shelf()->isOpen(first));
    EXPECT_EQ(host.presetShelf().openClientTitle(), "");

    shelf()->open(first);
    EXPECT_TRUE(shelf()->isOpen(first));
    EXPECT_FALSE(shelf()->isOpen(second));
    // Once the shelf is open, setContext moves it to another client; it no longer serves the first
    // one.
    shelf()->setContext(second);
    EXPECT_TRUE(shelf()->isOpen(second));
    EXPECT_FALSE(shelf()->isOpen(first));
    shelf()->close(first);  // not the client it serves
    EXPECT_TRUE(shelf()->isOpen(second));
    shelf()->close(second);
    EXPECT_FALSE(shelf()->isOpen(second));

    shelf()->open(first);
    shelf()->unsubscribe(first);  // the shelf serving a client that leaves is hidden
    EXPECT_EQ(host.presetShelf().openClientTitle(), "");
    // The remaining count of 1 is client b; the unsubscribed client a is gone.
    EXPECT_EQ(host.presetShelf().clientCount(), 1);
    int stranger = 0;
    // A pointer that subscribe never returned is ignored by open and by unsubscribe, so the count
    // stays at 1.
    shelf()->open(&stranger);
    EXPECT_FALSE(shelf()->isOpen(&stranger));
    shelf()->unsubscribe(&stranger);
    EXPECT_EQ(host.presetShelf().clientCount(), 1);

    const HostShelfCallbacks callbacks = a.callbacks();
    // Subscribing is refused for a null or empty title, for null callbacks, and for an
    // 81-character title.
    EXPECT_EQ(shelf()->subscribe(nullptr, &callbacks), nullptr);
    EXPECT_EQ(shelf()->subscribe("", &callbacks), nullptr);
    EXPECT_EQ(shelf()->subscribe("Title", nullptr), nullptr);
    EXPECT_EQ(shelf()->subscribe(std::string(81, 'x').c_str(), &callbacks), nullptr);
}

TEST_F(PresetShelfTest, AddedPresetsAreStoredListedAndAppliedBack) {
    FakeClient client;
    HostShelfClientID id = subscribe("Veltor::VavEvorova", client);
    auto* util = static_cast<HostImageUtil*>(vhost::Host::globalLookup(HOST_IMAGEUTIL_NAME, HOST_GLOBAL_TRANSIENT));
    // The pixmap is destroyed right after the add, yet its png exists afterwards, so the shelf
    // writes it during addPreset.
    HostPixmapID thumbnail = util->create(128, 64, HOST_PIXEL_RGB24);
    client.value = 11;
    ASSERT_EQ(shelf()->addPreset(id, thumbnail, "Warm skin", "two zones, soft"), 0) << lastNotice();
    util->destroy(thumbnail);
    client.value = 22;
    ASSERT_EQ(shelf()->addPreset(id, nullptr, "Metal", ""), 0) << lastNotice();
    // Each add calls save exactly once, and load is never called.
    EXPECT_EQ(client.calls, (std::vector<std::string>{"save", "save"}));

    // The title "Veltor::VavEvorova" is used as the folder name unchanged.
    const std::string clientFolder = folder + "/Veltor::VavEvorova";
    EXPECT_TRUE(fs::is_regular_file(clientFolder + "/Warm skin.preset"));
    EXPECT_TRUE(fs::is_regular_file(clientFolder + "/Warm skin.json"));
    EXPECT_TRUE(fs::is_regular_file(clientFolder + "/Warm skin.png"));
    EXPECT_FALSE(fs::exists(clientFolder + "/Metal.png"));
    const std::vector<vhost::PresetEntry> listed = vhost::listPresets(folder);
    ASSERT_EQ(listed.size(), 2u);
    // listPresets sorts by name, so "Metal" comes before "Warm skin".
    EXPECT_EQ(listed[0].name, "Metal");  // by name
    EXPECT_EQ(listed[1].comment, "two zones, soft");
    EXPECT_EQ(listed[1].client, "Veltor::VavEvorova");
    EXPECT_EQ(listed[1].thumbnailPath, clientFolder + "/Warm skin.png");
    ASSERT_TRUE(host.presetShelf().lastAdded());
    EXPECT_EQ(host.presetShelf().lastAdded()->name, "Metal");

    // Applied to the client the shown shelf serves: loadOK, then load on the stored data.
    client.calls.clear();
    std::string error;
    // Applying fails while the shelf is shown for no client.
    EXPECT_FALSE(host.presetShelf().apply("Warm skin", error));
    EXPECT_EQ(error, "the preset shelf is not open for any client");
    shelf()->open(id);
    ASSERT_TRUE(host.presetShelf().apply("Warm skin", error)) << error;
    EXPECT_EQ(client.calls, (std::vector<std::string>{"loadOK", "load"}));
    EXPECT_EQ(client.loaded, std::vector<int32_t>{11});
    // The three-argument form picks the client by its title, whether or not the shelf is open for
    // it.
    ASSERT_TRUE(host.presetShelf().apply("Veltor::VavEvorova", "Metal", error)) << error;
    EXPECT_EQ(client.loaded, (std::vector<int32_t>{11, 22}));

    // A preset added again under its name replaces the old one, thumbnail included.
    client.value = 33;
    // Adding again without a thumbnail removes the old png, and the count stays at 2 instead of a
    // second entry appearing.
    ASSERT_EQ(shelf()->addPreset(id, nullptr, "Warm skin", "flat"), 0);
    EXPECT_FALSE(fs::exists(clientFolder + "/Warm skin.png"));
    ASSERT_EQ(vhost::listPresets(folder).size(), 2u);
    ASSERT_TRUE(host.presetShelf().apply("Warm skin", error)) << error;
    EXPECT_EQ(client.loaded.back(), 33);
}

TEST_F(PresetShelfTest, NamesAreCutAndEveryNameStaysInsideItsFolder) {
    FakeClient client;
    HostShelfClientID id = subscribe("A/../Title", client);
    // The cut must not split the three-byte character, so the name read back is the 48 'n's alone.
    const std::string longName = std::string(48, 'n') + "\xE3\x81\x82";  // the last character ends at byte 51
    // The names cover path separators, parent and hidden-file dots, the escape character '%', and
    // a control character.
    const std::string names[] = {"../escape", "a/b\\c", ".hidden", "..", "100%", "tab\tin", longName};
    for (const std::string& name : names)
        EXPECT_EQ(shelf()->addPreset(id, nullptr, name.c_str(), std::string(150, 'c').c_str()), 0) << name << lastNotice();
    // Everything landed in one folder for the client, one level below the shelf.
    std::vector<std::string> top;
    for (const auto& entry : fs::directory_iterator(folder)) top.push_back(entry.path().filename().string());
    // The title's slashes are written as %2F, so "A/../Title" becomes a single folder rather than
    // a path.
    EXPECT_EQ(top, std::vector<std::string>{"A%2F..%2FTitle"});
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const fs::path parent = entry.path().parent_path();
        // Every file must sit inside the client folder, and the client folder directly inside the
        // shelf folder.
        EXPECT_EQ(entry.is_directory() ? parent : parent.parent_path(), fs::path(folder)) << entry.path();
    }

    const std::vector<vhost::PresetEntry> listed = vhost::listPresets(folder);
    ASSERT_EQ(listed.size(), std::size(names));
    std::vector<std::string> listedNames;
    for (const vhost::PresetEntry& entry : listed) {
        listedNames.push_back(entry.name);
        EXPECT_EQ(entry.client, "A/../Title");
        EXPECT_EQ(entry.comment.size(), vhost::kPresetCommentMax);
    }
    // Listed names are the original text decoded from the file name, not the escaped form.
    EXPECT_NE(std::find(listedNames.begin(), listedNames.end(), "../escape"), listedNames.end());
    EXPECT_NE(std::find(listedNames.begin(), listedNames.end(), std::string(48, 'n')), listedNames.end())
        << "cut before the character that does not fit";
    // Encoding and decoding must round-trip, including for a leading dot, '%', '/' and a control
    // byte.
    for (const std::string& text : {std::string("../x"), std::string(".a%b/c\x01")})
        EXPECT_EQ(vhost::presetTextOfFileName(vhost::presetFileName(text)), text);
}

TEST_F(PresetShelfTest, RefusalsAndDamageFailWithOneLine) {
    FakeClient client;
    HostShelfClientID id = subscribe("Client", client);
    int notAMap = 0;
    // Adding: each refusal is -1 and a notice, and stores nothing.
    EXPECT_EQ(shelf()->addPreset(id, nullptr, "", ""), -1);
    EXPECT_NE(lastNotice().find("a preset needs a name"), std::string::npos) << lastNotice();
    EXPECT_EQ(shelf()->addPreset(id, nullptr, nullptr, nullptr), -1);
    // This is a pointer that is not a pixmap.
    EXPECT_EQ(shelf()->addPreset(id, &notAMap, "Bad thumbnail", ""), -1);
    EXPECT_NE(lastNotice().find("thumbnail"), std::string::npos) << lastNotice();
    // A lone 0xFF byte is not valid UTF-8, so the name is refused.
    EXPECT_EQ(shelf()->addPreset(id, nullptr, "Bad\xFF", ""), -1);
    // An id that subscribe never returned is refused.
    EXPECT_EQ(shelf()->addPreset(&notAMap, nullptr, "No client", ""), -1);
    client.leaveBlockOpen = true;
    EXPECT_EQ(shelf()->addPreset(id, nullptr, "Open block", ""), -1);
    EXPECT_NE(lastNotice().find("left 1 block(s) open"), std::string::npos) << lastNotice();
    // None of the refused adds left a preset behind.
    EXPECT_TRUE(vhost::listPresets(folder).empty());
    client.leaveBlockOpen = false;

    // Applying.
    ASSERT_EQ(shelf()->addPreset(id, nullptr, "Kept", ""), 0);
    shelf()->open(id);
    client.calls.clear();
    std::string error;
    EXPECT_FALSE(host.presetShelf().apply("Nope", error));
    // The error names the shelf folder and lists the presets that do exist for the client.
    EXPECT_EQ(error, "no preset \"Nope\" for \"Client\" on the shelf " + folder + " (it has \"Kept\")");
    EXPECT_FALSE(host.presetShelf().apply("Stranger", "Kept", error));
    EXPECT_EQ(error, "the preset shelf has no client \"Stranger\"");
    client.acceptLoad = 0;
    EXPECT_FALSE(host.presetShelf().apply("Kept", error));
    EXPECT_EQ(error, "the client \"Client\" refused to load the preset \"Kept\"");
    // After a refusal only loadOK ran; load was never called.
    EXPECT_EQ(client.calls, std::vector<std::string>{"loadOK"});
    client.acceptLoad = 1;

    // A data file cut inside its block is refused before the client is asked.
    const std::string data = folder + "/Client/Kept.preset";
    const auto size = fs::file_size(data);
    // Removing the last byte cuts the file inside its block.
    fs::resize_file(data, size - 1);
    client.calls.clear();
    EXPECT_FALSE(host.presetShelf().apply("Kept", error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    // The empty call list shows the damage check runs before loadOK.
    EXPECT_TRUE(client.calls.empty());
    // A description that is not JSON, and one whose data file is gone, are left out and told.
    std::ofstream(folder + "/Client/Broken.json") << "{";
    fs::remove(data);
    std::vector<std::string> problems;
    // Neither Broken, with invalid JSON, nor Kept, whose data file is gone, is listed, and each
    // adds one problem.
    EXPECT_TRUE(vhost::listPresets(folder, &problems).empty());
    ASSERT_EQ(problems.size(), 2u);
    // A folder that does not exist gives an empty list rather than an error.
    EXPECT_EQ(vhost::listPresets(folder + "/nowhere").size(), 0u);
}

TEST(PresetShelfFolder, DefaultsToTheEnvironmentThenTheHomeFolder) {
    const char* saved = std::getenv("VHOST_PRESETS");
    // The value is copied because setenv may overwrite the storage that getenv returned.
    const std::string restore = saved ? saved : "";
    setenv("VHOST_PRESETS", "/somewhere/presets", 1);
    EXPECT_EQ(vhost::defaultPresetFolder(), "/somewhere/presets");
    unsetenv("VHOST_PRESETS");
    const char* home = std::getenv("HOME");
    // The home-folder check is skipped when HOME is unset or empty.
    if (home && *home) {
        EXPECT_EQ(vhost::defaultPresetFolder(), std::string(home) + "/.vhost/presets");
    }
    // If the variable was not set before, it stays unset after the unsetenv above.
    if (saved) setenv("VHOST_PRESETS", restore.c_str(), 1);
}

}  // namespace
