// The preset shelf: clients, the shown state, presets on disk and their application.
#include "host/services/preset_shelf.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "host/scene/block_io_binary.h"
#include "host/callback_guard.h"
#include "host/services/file_io.h"
#include "host/services/service_binding.h"
#include "host/services/messages.h"
#include "host/services/pixmaps.h"

namespace vhost {
namespace fs = std::filesystem;

namespace {

// A preset is stored as files sharing one stem: the data, a description and an optional thumbnail.
// listPresets finds presets through the description and requires the data file beside it.
constexpr const char* kDataExtension = ".preset";
constexpr const char* kDescriptionExtension = ".json";
constexpr const char* kThumbnailExtension = ".png";
// Longest title a client may subscribe with, in bytes (its file name must stay short).
constexpr size_t kTitleMax = 80;

// Bytes that are escaped in file names: control bytes, DEL, '%' (so decoding is unambiguous), both
// path separators, and a leading '.' so a name can never become "." or "..".
bool escapedInFileName(unsigned char byte, bool first) {
    return byte < 0x20 || byte == 0x7F || byte == '%' || byte == '/' || byte == '\\' || (first && byte == '.');
}

// Accepts hex digits in either case; any other character gives -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool validUtf8(const std::string& text) {
    size_t index = 0;
    while (index < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[index]);
        // The length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx gives 2,
        // 1110xxxx gives 3, 11110xxx gives 4. A stray continuation byte or a byte from 0xF8 upward
        // gives 0, which fails.
        const size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || index + length > text.size()) return false;
        for (size_t next = 1; next < length; ++next)
            if ((static_cast<unsigned char>(text[index + next]) & 0xC0) != 0x80) return false;
        index += length;
    }
    return true;
}

// text cut to at most max bytes, never inside a UTF-8 character.
std::string cutText(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// The top level of a binary block stream is whole blocks that end exactly with the data.
bool wholeBlocks(const std::vector<uint8_t>& bytes) {
    size_t position = 0;
    while (bytes.size() - position >= 8) {
        // Each block starts with an 8-byte header whose bytes 4 to 7 hold the payload length,
        // big-endian. The loop skips the header plus the payload.
        const uint64_t length = (uint64_t(bytes[position + 4]) << 24) | (uint64_t(bytes[position + 5]) << 16) |
                                (uint64_t(bytes[position + 6]) << 8) | uint64_t(bytes[position + 7]);
        // The length is compared with the bytes left instead of being added to position, so a very
        // large length cannot wrap the sum.
        if (length > bytes.size() - position - 8) return false;
        position += 8 + static_cast<size_t>(length);
    }
    // A tail shorter than a header ends the loop with position short of the end, so the stream is
    // rejected.
    return position == bytes.size();
}

// One preset description; false with a reason when it is not one.
bool readDescription(const fs::path& file, PresetEntry& entry, std::string& reason) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        reason = "cannot read it";
        return false;
    }
    // With exceptions turned off, malformed JSON gives a discarded value instead of throwing.
    nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        reason = "not a JSON object";
        return false;
    }
    const auto name = json.find("name");
    const auto comment = json.find("comment");
    if (name == json.end() || !name->is_string() || name->get<std::string>().empty()) {
        reason = "no \"name\"";
        return false;
    }
    entry.name = name->get<std::string>();
    // The comment is optional; when it is missing or not a string, an empty comment is stored.
    entry.comment = comment != json.end() && comment->is_string() ? comment->get<std::string>() : "";
    return true;
}

}  // namespace

// Example: "a/b" becomes "a%2Fb" and ".x" becomes "%2Ex". presetTextOfFileName turns both back.
std::string presetFileName(const std::string& text) {
    std::string out;
    for (size_t index = 0; index < text.size(); ++index) {
        const unsigned char byte = static_cast<unsigned char>(text[index]);
        if (escapedInFileName(byte, index == 0)) {
            char escape[4];
            // Writes uppercase two-digit hex. The 4-byte buffer holds "%XX" plus the terminator.
            std::snprintf(escape, sizeof escape, "%%%02X", byte);
            out += escape;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

std::string presetTextOfFileName(const std::string& fileName) {
    std::string out;
    for (size_t index = 0; index < fileName.size(); ++index) {
        // Requires two characters after the '%'. A '%' not followed by two hex digits is copied as
        // it is, so "50%" stays "50%".
        if (fileName[index] == '%' && index + 2 < fileName.size() && hexValue(fileName[index + 1]) >= 0 &&
            hexValue(fileName[index + 2]) >= 0) {
            out += static_cast<char>(hexValue(fileName[index + 1]) * 16 + hexValue(fileName[index + 2]));
            index += 2;
        } else {
            out += fileName[index];
        }
    }
    return out;
}

std::string defaultPresetFolder() {
    // A non-empty VHOST_PRESETS wins. Otherwise the folder is $HOME/.vhost/presets, or
    // .vhost/presets under the current directory when HOME is unset or empty.
    const char* configured = std::getenv("VHOST_PRESETS");
    if (configured && *configured) return configured;
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : ".") / ".vhost" / "presets").string();
}

// Expects the layout folder/<escaped client title>/<escaped name>.json. Files at the top level are
// ignored, and a missing folder gives an empty list without any problem report.
std::vector<PresetEntry> listPresets(const std::string& folder, std::vector<std::string>* problems) {
    std::vector<PresetEntry> presets;
    std::error_code code;
    if (!fs::is_directory(folder, code)) return presets;
    std::vector<fs::path> clients;
    // The error_code overloads are used, so a folder that cannot be opened gives no entries
    // instead of throwing.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, code))
        if (entry.is_directory(code)) clients.push_back(entry.path());
    for (const fs::path& clientFolder : clients) {
        std::vector<PresetEntry> ofClient;
        for (const fs::directory_entry& file : fs::directory_iterator(clientFolder, code)) {
            if (file.path().extension() != kDescriptionExtension) continue;
            PresetEntry entry;
            std::string reason;
            if (!readDescription(file.path(), entry, reason)) {
                if (problems) problems->push_back(file.path().string() + ": not a preset description: " + reason);
                continue;
            }
            fs::path stem = file.path();
            stem.replace_extension();
            // The client is taken from the decoded folder name, not from the "client" field in the
            // description.
            entry.client = presetTextOfFileName(clientFolder.filename().string());
            entry.dataPath = stem.string() + kDataExtension;
            if (!fs::is_regular_file(entry.dataPath, code)) {
                if (problems) problems->push_back(file.path().string() + ": the preset's data file " + entry.dataPath + " is missing");
                continue;
            }
            const std::string thumbnail = stem.string() + kThumbnailExtension;
            if (fs::is_regular_file(thumbnail, code)) entry.thumbnailPath = thumbnail;
            ofClient.push_back(std::move(entry));
        }
        presets.insert(presets.end(), ofClient.begin(), ofClient.end());
    }
    // Sorting by client and then by name, byte by byte, makes the order independent of the order
    // in which directories are iterated.
    std::sort(presets.begin(), presets.end(), [](const PresetEntry& a, const PresetEntry& b) {
        return a.client != b.client ? a.client < b.client : a.name < b.name;
    });
    return presets;
}

// ---- the shelf ------------------------------------------------------------------------------

PresetShelf::PresetShelf(PixmapStore& pixmaps, MessageLog& log) : pixmaps_(pixmaps), log_(log) {}

void PresetShelf::setFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty folder means the default; folder() and addPreset resolve it again on every use.
    folder_ = folder;
}

std::string PresetShelf::folder() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return folder_.empty() ? defaultPresetFolder() : folder_;
}

// Linear search by address. The caller holds mutex_.
PresetShelf::Client* PresetShelf::find(HostShelfClientID client) const {
    for (const auto& kept : clients_)
        if (kept.get() == client) return kept.get();
    return nullptr;
}

HostShelfClientID PresetShelf::subscribe(const char* title, const HostShelfCallbacks* callbacks) {
    // Validation and logging happen before the lock is taken. The title must be non-empty, valid
    // UTF-8 and at most 80 bytes. A refused title is cut to 80 bytes in the notice.
    if (!title || !*title || !callbacks) return nullptr;
    const std::string text = title;
    if (text.size() > kTitleMax || !validUtf8(text)) {
        log_.addHostNotice("preset shelf: the client title \"" + cutText(text, kTitleMax) +
                           "\" is refused: it must be UTF-8 text of at most " + std::to_string(kTitleMax) + " bytes");
        return nullptr;
    }
    auto client = std::make_unique<Client>();
    client->title = text;
    // The callbacks are copied, so the module's struct need not outlive this call.
    client->callbacks = *callbacks;
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.push_back(std::move(client));
    // The ID is the address of the heap-allocated Client, which does not move when clients_ grows.
    // Duplicate titles are accepted; apply by title then uses the first match.
    return clients_.back().get();
}

void PresetShelf::unsubscribe(HostShelfClientID client) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = std::find_if(clients_.begin(), clients_.end(),
                              [client](const std::unique_ptr<Client>& kept) { return kept.get() == client; });
    if (found == clients_.end()) return;
    // Unsubscribing the context client also hides the shelf, so context_ never points at a removed
    // client.
    if (context_ == found->get()) {
        context_ = nullptr;
        shown_ = false;
    }
    clients_.erase(found);
}

void PresetShelf::open(HostShelfClientID client) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An unknown client changes neither the context nor the shown state.
    if (const Client* found = find(client)) {
        context_ = found;
        shown_ = true;
    }
}

void PresetShelf::close(HostShelfClientID client) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only hides the shelf when the given client is the current context. context_ is kept, but
    // apply refuses while the shelf is hidden.
    if (shown_ && context_ && context_ == find(client)) shown_ = false;
}

bool PresetShelf::isOpen(HostShelfClientID client) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_ && context_ && context_ == find(client);
}

void PresetShelf::setContext(HostShelfClientID client) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The context only moves while the shelf is shown; unknown clients are ignored.
    if (const Client* found = find(client))
        if (shown_) context_ = found;
}

// Every refusal logs a notice naming the preset and returns -1, the C table's failure value.
int PresetShelf::refuseAdd(const std::string& name, const std::string& reason) {
    log_.addHostNotice("preset shelf: cannot add the preset \"" + name + "\": " + reason);
    return -1;
}

int PresetShelf::addPreset(HostShelfClientID clientID, HostPixmapID thumbnail, const char* nameText,
                           const char* commentText) {
    // The client is copied while locked, so the save callback runs without mutex_ held; a callback
    // that calls back into the shelf would otherwise block on it.
    Client client;
    std::string shelf;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Client* found = find(clientID);
        if (!found) return refuseAdd(nameText ? nameText : "", "the shelf has no such client");
        client = *found;
        shelf = folder_.empty() ? defaultPresetFolder() : folder_;
    }
    // The name and comment are cut before validation. cutText never splits a character, so a long
    // valid name stays valid after cutting.
    const std::string name = cutText(nameText ? nameText : "", kPresetNameMax);
    const std::string comment = cutText(commentText ? commentText : "", kPresetCommentMax);
    if (name.empty()) return refuseAdd(name, "a preset needs a name");
    if (!validUtf8(name) || !validUtf8(comment)) return refuseAdd(name, "its name and comment must be UTF-8 text");
    if (!client.callbacks.save) return refuseAdd(name, "the client has no save callback");
    if (thumbnail) {
        int width = 0, height = 0, type = 0;
        pixmaps_.getInfo(thumbnail, &width, &height, &type);
        // getInfo reports a size of 0 for unknown IDs, which is how a foreign thumbnail is
        // detected.
        if (width <= 0 || height <= 0) return refuseAdd(name, "the thumbnail is not a pixel map of the image utility");
    }

    BinaryBlockWriter writer;
    client.callbacks.save(client.callbacks.userData, &writer.state(), nullptr);
    // Refused before anything reaches disk, because unclosed blocks would fail the whole-block
    // check when the preset is applied.
    if (writer.depth() != 0)
        return refuseAdd(name, "the client's save left " + std::to_string(writer.depth()) + " block(s) open");

    // The files go into the client's escaped title folder, which listPresets decodes back to the
    // title.
    const fs::path folder = fs::path(shelf) / presetFileName(client.title);
    std::error_code code;
    fs::create_directories(folder, code);
    if (!fs::is_directory(folder, code)) return refuseAdd(name, "cannot make the folder " + folder.string());
    const std::string stem = (folder / presetFileName(name)).string();
    // An existing preset with the same name has the same stem, so its files are replaced.
    PresetEntry entry{client.title, name, comment, stem + kDataExtension, ""};

    std::string error;
    const std::vector<uint8_t>& data = writer.bytes();
    // The description is written last. A new preset only becomes listed once every other file has
    // been written.
    if (!writeWholeFile(entry.dataPath, data.data(), data.size(), error)) return refuseAdd(name, error);
    const std::string thumbnailPath = stem + kThumbnailExtension;
    if (thumbnail) {
        // Saved beside and renamed, like the data, so an old thumbnail stays until a new one is whole.
        const std::string partial = thumbnailPath + ".part";
        if (pixmaps_.save(thumbnail, "PNG", partial.c_str()) != 0) {
            fs::remove(partial, code);
            return refuseAdd(name, "cannot write the thumbnail " + thumbnailPath);
        }
        // The rename's error code is checked separately, so a failed rename is reported with its
        // message.
        fs::rename(partial, thumbnailPath, code);
        if (code) return refuseAdd(name, "cannot write the thumbnail " + thumbnailPath + ": " + code.message());
        entry.thumbnailPath = thumbnailPath;
    } else {
        // Errors are ignored here; a missing old thumbnail is the normal case.
        fs::remove(thumbnailPath, code);  // a replaced preset keeps no old picture
    }
    const nlohmann::json description = {{"name", name}, {"comment", comment}, {"client", client.title}};
    const std::string text = description.dump(2) + "\n";
    if (!writeWholeFile(stem + kDescriptionExtension, text.data(), text.size(), error)) return refuseAdd(name, error);

    std::lock_guard<std::mutex> lock(mutex_);
    // lastAdded_ is set only after every file was written.
    lastAdded_ = entry;
    return 0;
}

std::string PresetShelf::openClientTitle() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_ && context_ ? context_->title : std::string();
}

std::vector<PresetEntry> PresetShelf::presetsOf(const std::string& title) const {
    // The disk is scanned again on every call. folder() takes mutex_, so this must not be called
    // while mutex_ is held.
    std::vector<PresetEntry> presets = listPresets(folder());
    presets.erase(std::remove_if(presets.begin(), presets.end(),
                                 [&title](const PresetEntry& entry) { return entry.client != title; }),
                  presets.end());
    return presets;
}

bool PresetShelf::apply(const std::string& name, std::string& error) {
    Client client;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Applies to the current context client, and only while the shelf is shown.
        if (!shown_ || !context_) {
            error = "the preset shelf is not open for any client";
            return false;
        }
        client = *context_;
    }
    return applyTo(client, name, error);
}

bool PresetShelf::apply(const std::string& clientTitle, const std::string& name, std::string& error) {
    Client client;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Matches the first client with that exact title.
        auto found = std::find_if(clients_.begin(), clients_.end(),
                                  [&clientTitle](const std::unique_ptr<Client>& kept) { return kept->title == clientTitle; });
        if (found == clients_.end()) {
            error = "the preset shelf has no client \"" + clientTitle + "\"";
            return false;
        }
        client = **found;
    }
    return applyTo(client, name, error);
}

// Runs without mutex_ held, since presetsOf and folder() lock it themselves, and the client's
// callbacks are called here.
bool PresetShelf::applyTo(const Client& client, const std::string& name, std::string& error) {
    const std::vector<PresetEntry> presets = presetsOf(client.title);
    auto preset = std::find_if(presets.begin(), presets.end(), [&name](const PresetEntry& entry) { return entry.name == name; });
    if (preset == presets.end()) {
        // The message lists the names that do exist, for example: no preset "x" for "T" on the
        // shelf /p (it has "a", "b").
        error = "no preset \"" + name + "\" for \"" + client.title + "\" on the shelf " + folder();
        if (!presets.empty()) {
            error += " (it has";
            for (size_t index = 0; index < presets.size(); ++index)
                error += (index ? ", \"" : " \"") + presets[index].name + "\"";
            error += ")";
        }
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!readWholeFile(preset->dataPath, bytes, error)) return false;
    // Checked before loadOK and load, so data that is not whole blocks never reaches the client.
    if (!wholeBlocks(bytes)) {
        error = preset->dataPath + ": the preset's data is damaged (not whole blocks)";
        return false;
    }
    if (!client.callbacks.load) {
        error = "the client \"" + client.title + "\" has no load callback";
        return false;
    }
    // loadOK is optional; when it is missing, the load goes ahead.
    if (client.callbacks.loadOK && !client.callbacks.loadOK(client.callbacks.userData)) {
        error = "the client \"" + client.title + "\" refused to load the preset \"" + name + "\"";
        return false;
    }
    // The bytes are moved into the reader, which lives until load returns.
    BinaryBlockReader reader(std::move(bytes));
    client.callbacks.load(client.callbacks.userData, &reader.state(), nullptr);
    return true;
}

std::optional<PresetEntry> PresetShelf::lastAdded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastAdded_;
}

int PresetShelf::clientCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(clients_.size());
}

// ---- the C table --------------------------------------------------------------------------

namespace {

// The C wrappers look up the bound shelf on every call and return their fallback value when none
// is bound.
PresetShelf* shelf() {
    return bound<PresetShelf>();
}

HostShelfClientID subscribe(const char* title, const HostShelfCallbacks* callbacks) {
    return guarded<HostShelfClientID>(nullptr, [&]() -> HostShelfClientID {
        PresetShelf* found = shelf();
        return found ? found->subscribe(title, callbacks) : nullptr;
    });
}

void unsubscribe(HostShelfClientID client) {
    guardedVoid([client] {
        if (PresetShelf* found = shelf()) found->unsubscribe(client);
    });
}

void openShelf(HostShelfClientID client) {
    guardedVoid([client] {
        if (PresetShelf* found = shelf()) found->open(client);
    });
}

void closeShelf(HostShelfClientID client) {
    guardedVoid([client] {
        if (PresetShelf* found = shelf()) found->close(client);
    });
}

int isOpen(HostShelfClientID client) {
    return guarded(0, [client] {
        PresetShelf* found = shelf();
        // Gives 1 or 0 because the C table reports the open state as an int.
        return found && found->isOpen(client) ? 1 : 0;
    });
}

void setContext(HostShelfClientID client) {
    guardedVoid([client] {
        if (PresetShelf* found = shelf()) found->setContext(client);
    });
}

int addPreset(HostShelfClientID client, HostPixmapID thumbnail, const char* name, const char* comment) {
    return guarded(-1, [&] {
        PresetShelf* found = shelf();
        return found ? found->addPreset(client, thumbnail, name, comment) : -1;
    });
}

// The table is initialized by position, so this order must follow the field order of
// HostPresetShelfFuncs.
const HostPresetShelfFuncs kPresetShelf = {subscribe, unsubscribe, openShelf, closeShelf, isOpen, setContext, addPreset};

}  // namespace

const HostPresetShelfFuncs& PresetShelf::table() { return kPresetShelf; }

}  // namespace vhost
