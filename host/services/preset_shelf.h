// The preset shelf ("PresetShelfFuncs"): the clients modules subscribe, whether the shelf is
// shown and which client it serves, and the presets it keeps on disk, one folder per client
// title:
//
//   SHELF/TITLE/NAME.preset   the preset's data: the binary block stream the client's save wrote
//   SHELF/TITLE/NAME.json     {"name": ..., "comment": ..., "client": ...}
//   SHELF/TITLE/NAME.png      the thumbnail, when the client gave one
//
// TITLE and NAME are the client's title and the preset's name as file names: '%', '/', '\',
// control characters and a leading '.' are written as %XX, so every title and name stays one
// plain entry inside its folder ("../x" cannot leave it). SHELF is set by the host (the command
// line's --shelf), else $VHOST_PRESETS, else ~/.vhost/presets.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/presets.h"

namespace vhost {

class MessageLog;
class PixmapStore;

// Longest name and comment kept, in bytes; UTF-8 text is cut at a character boundary.
constexpr size_t kPresetNameMax = 50;
constexpr size_t kPresetCommentMax = 100;

struct PresetEntry {
    std::string client;  // the client's title
    std::string name;
    std::string comment;
    std::string dataPath;
    std::string thumbnailPath;  // empty when the preset has no thumbnail
};

// A title or name as a file name, and back.
std::string presetFileName(const std::string& text);
std::string presetTextOfFileName(const std::string& fileName);

// The shelf folder when the host sets none: $VHOST_PRESETS, else ~/.vhost/presets.
std::string defaultPresetFolder();

// Every preset under folder, by client title and then name. A description that cannot be read,
// or one whose data file is missing, is left out and told in problems (one line each).
std::vector<PresetEntry> listPresets(const std::string& folder, std::vector<std::string>* problems = nullptr);

class PresetShelf {
public:
    // Thumbnails are pixel maps of pixmaps; failures are told to the user in log.
    PresetShelf(PixmapStore& pixmaps, MessageLog& log);
    PresetShelf(const PresetShelf&) = delete;
    PresetShelf& operator=(const PresetShelf&) = delete;

    // The folder presets are kept in; empty goes back to defaultPresetFolder().
    void setFolder(const std::string& folder);
    std::string folder() const;

    // -- what the module reaches through the table (see hostapi/presets.h) --------------------
    HostShelfClientID subscribe(const char* title, const HostShelfCallbacks* callbacks);
    void unsubscribe(HostShelfClientID client);
    void open(HostShelfClientID client);
    // Hides the shelf when it serves client.
    void close(HostShelfClientID client);
    bool isOpen(HostShelfClientID client) const;
    // Makes the shelf serve client when it is shown; nothing when it is hidden.
    void setContext(HostShelfClientID client);
    // Stores a preset of client: its save writes the data into a state the shelf gives. A preset
    // of the same name and client is replaced. 0, or -1 and a host notice telling why.
    int addPreset(HostShelfClientID client, HostPixmapID thumbnail, const char* name, const char* comment);

    // -- the host's side --------------------------------------------------------------------
    // The title of the client the shown shelf serves; empty when the shelf is hidden.
    std::string openClientTitle() const;
    // The presets of the client titled title.
    std::vector<PresetEntry> presetsOf(const std::string& title) const;
    // Applies the preset named name to the client the shown shelf serves: checks its data, asks
    // the client's loadOK and then runs its load on a state over the data. False with error (one
    // line) when the shelf is hidden, there is no such preset, its data is missing or damaged,
    // or the client refuses.
    bool apply(const std::string& name, std::string& error);
    // The same for the first subscribed client titled clientTitle, shown or not.
    bool apply(const std::string& clientTitle, const std::string& name, std::string& error);
    // The preset addPreset stored last.
    std::optional<PresetEntry> lastAdded() const;
    int clientCount() const;

    static const HostPresetShelfFuncs& table();

private:
    struct Client {
        std::string title;
        HostShelfCallbacks callbacks{};
    };
    Client* find(HostShelfClientID client) const;  // the caller holds mutex_
    bool applyTo(const Client& client, const std::string& name, std::string& error);
    int refuseAdd(const std::string& name, const std::string& reason);

    PixmapStore& pixmaps_;
    MessageLog& log_;
    mutable std::mutex mutex_;
    std::string folder_;  // empty: defaultPresetFolder()
    std::vector<std::unique_ptr<Client>> clients_;
    const Client* context_ = nullptr;  // the client the shelf serves
    bool shown_ = false;
    std::optional<PresetEntry> lastAdded_;
};

}  // namespace vhost
