// Outline-filter settings files: choosing the filter, the stream check, all-or-nothing import and
// the file itself.
#include "host/scene/filter_settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "host/file_replace.h"
#include "host/scene/block_io_binary.h"

namespace vhost {
namespace {

// The file a path names once symbolic links are followed (also a link whose target does not
// exist yet), so that writing replaces the target and the link stays a link.
std::string linkTarget(const std::string& path) {
    std::filesystem::path current(path);
    std::error_code code;
    // At most 40 links are followed, so a loop of links ends instead of running forever; the last
    // path reached is returned. A path that is not a link leaves the loop at once and comes back
    // unchanged.
    for (int hops = 0; hops < 40 && std::filesystem::is_symlink(current, code); ++hops) {
        const std::filesystem::path target = std::filesystem::read_symlink(current, code);
        // A link whose target cannot be read stops the walk at that link.
        if (code) break;
        // A relative target is resolved against the link's own folder, not the working directory:
        // a link a/b pointing to c leads to a/c.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return current.string();
}

// The filter's stream begins with "Header1": I4 version, I4 number of top-level blocks.
constexpr uint32_t kHeaderId = HOST_ID4('H', 'E', 'D', '1');
constexpr int32_t kCurrentVersion = 200;
// The older layout has no dependable block count; its blocks are only checked to fill the file.
constexpr int32_t kOldVersion = 120;
// Every block starts with a 4-byte id and a 4-byte length, both big-endian, and the length counts
// only the contents after these 8 bytes.
constexpr size_t kBlockHeaderBytes = 8;

// The first byte is the most significant: the bytes 00 00 00 C8 give 200.
uint32_t bigEndian32(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           uint32_t(bytes[at + 3]);
}

// Four printable, non-space ASCII bytes print quoted, such as 'HED1' for the header id; any other
// byte makes the whole id print as eight hex digits instead.
std::string idText(uint32_t id) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((id >> shift) & 0xFF);
        if (c < 0x21 || c > 0x7E) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(id));
            return hex;
        }
        text += c;
    }
    return "'" + text + "'";
}

std::string systemReason() { return std::strerror(errno); }

// The deleter closes the file when a File handle goes out of scope, so every early return below
// closes it too.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// Indexes count only image-filter instances, in the order instancesOf lists them. A negative index
// picks the first one whose server name matches, and chosen reports its position in that list.
const ServerInstance* settingsFilter(const Host& host, int index, int& chosen, std::string& error) {
    const std::vector<const ServerInstance*> filters = host.instancesOf(HandlerKind::ImageFilter);
    if (index < 0) {
        for (size_t at = 0; at < filters.size(); ++at) {
            if (filters[at]->serverName() == kSettingsFileServer) {
                chosen = static_cast<int>(at);
                return filters[at];
            }
        }
        error = std::string("the scene has no ") + kSettingsFileServer + " image filter";
        return nullptr;
    }
    // index is known to be non-negative here, so converting it to size_t keeps its value for the
    // comparison.
    if (static_cast<size_t>(index) >= filters.size()) {
        error = "the scene has no imageFilters[" + std::to_string(index) + "] (it has " +
                std::to_string(filters.size()) + " image filter" + (filters.size() == 1 ? "" : "s") + ")";
        return nullptr;
    }
    const ServerInstance* filter = filters[static_cast<size_t>(index)];
    if (filter->serverName() != kSettingsFileServer) {
        error = "imageFilters[" + std::to_string(index) + "] is " + filter->serverName() + ", not " +
                kSettingsFileServer + " (.TT2 files hold its settings only)";
        return nullptr;
    }
    chosen = index;
    return filter;
}

// bytes is only assigned once the save has succeeded and every block is closed, so on failure it
// keeps what it held before.
bool exportFilterSettings(const ServerInstance& instance, std::vector<uint8_t>& bytes, std::string& error) {
    if (!instance.canSave()) {
        error = instance.serverName() + " cannot save settings";
        return false;
    }
    BinaryBlockWriter writer;
    if (HostError refused = instance.save(writer.state())) {
        error = instance.serverName() + " could not save its settings: " + refused;
        return false;
    }
    // A nonzero depth means the instance began more blocks than it ended, so the stream would not
    // be balanced.
    if (writer.depth() != 0) {
        error = instance.serverName() + " left " + std::to_string(writer.depth()) + " block(s) open";
        return false;
    }
    bytes = writer.bytes();
    return true;
}

bool checkSettingsStream(const std::vector<uint8_t>& bytes, std::string& error) {
    const size_t size = bytes.size();
    if (size == 0) {
        error = "the file is empty, not a .TT2 settings file";
        return false;
    }
    // Judge the first id on the bytes there are, so a file cut inside it still reads as cut.
    const size_t idBytes = size < 4 ? size : 4;
    for (size_t at = 0; at < idBytes; ++at) {
        if (bytes[at] != static_cast<uint8_t>(kHeaderId >> (24 - 8 * at))) {
            error = "not a .TT2 settings file: it does not begin with a \"Header1\" block";
            return false;
        }
    }
    size_t position = 0;
    int32_t version = 0, announced = 0;
    long blocks = 0;
    while (position < size) {
        // Fewer than 8 remaining bytes cannot hold a block's id and length.
        if (size - position < kBlockHeaderBytes) {
            error = "the file is truncated: it ends inside the header of top-level block " + std::to_string(blocks + 1) +
                    " (at byte " + std::to_string(position) + " of " + std::to_string(size) + ")";
            return false;
        }
        const uint32_t id = bigEndian32(bytes, position);
        const size_t length = bigEndian32(bytes, position + 4);
        const size_t contents = position + kBlockHeaderBytes;
        // Comparing against size - contents instead of testing contents + length > size means a
        // huge length cannot wrap around and slip past.
        if (length > size - contents) {
            error = "the file is truncated: top-level block " + std::to_string(blocks + 1) + " " + idText(id) +
                    " at byte " + std::to_string(position) + " needs " + std::to_string(length) + " bytes, " +
                    std::to_string(size - contents) + " are left";
            return false;
        }
        // Only the first block is read as the header: its first 8 content bytes are the version
        // and the announced block count, and any longer contents are not looked at.
        if (blocks == 0) {
            if (length < 8) {
                error = "not a .TT2 settings file: its \"Header1\" block holds " + std::to_string(length) +
                        " bytes, not a version and a block count";
                return false;
            }
            version = static_cast<int32_t>(bigEndian32(bytes, contents));
            announced = static_cast<int32_t>(bigEndian32(bytes, contents + 4));
            if (version != kCurrentVersion && version != kOldVersion) {
                error = "the file holds settings version " + std::to_string(version) + "; versions " +
                        std::to_string(kCurrentVersion) + " and " + std::to_string(kOldVersion) + " can be read";
                return false;
            }
        }
        ++blocks;
        position = contents + length;
    }
    // Only the current version is held to the count. With a header announcing 3, a file holding 2
    // blocks is reported as truncated and one holding 4 as damaged.
    if (version == kCurrentVersion && blocks != announced) {
        error = blocks < announced ? "the file is truncated: its header announces " + std::to_string(announced) +
                                         " top-level blocks, the file holds " + std::to_string(blocks)
                                   : "the file is damaged: it holds " + std::to_string(blocks) +
                                         " top-level blocks where its header announces " + std::to_string(announced);
        return false;
    }
    return true;
}

bool importFilterSettings(const ServerInstance& instance, const std::vector<uint8_t>& bytes, std::string& error) {
    // Saving is required as well, because the current settings are exported before the load so
    // that they can be restored.
    if (!instance.canLoad() || !instance.canSave()) {
        error = instance.serverName() + " cannot load and save settings";
        return false;
    }
    if (!checkSettingsStream(bytes, error)) return false;
    // The filter empties its layer list before it reads, so a stream that fails halfway would
    // leave it half loaded: what it holds now is kept to be put back.
    std::vector<uint8_t> before;
    if (!exportFilterSettings(instance, before, error)) return false;
    BinaryBlockReader reader(bytes);
    const HostError refused = instance.load(reader.state());
    // Success needs both the instance to report no error and the reader to find no inner block
    // running past its outer one.
    if (!refused && !reader.damaged()) return true;
    // The settings exported before the attempt are loaded into the instance again.
    BinaryBlockReader restore(std::move(before));
    instance.load(restore.state());
    error = refused ? instance.serverName() + " could not load the settings: " + refused
                    : "the file is damaged: a block inside it is longer than the block that holds it";
    error += "; the filter keeps its settings";
    return false;
}

bool readSettingsFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code code;
    // A folder is caught before fopen so that it gets its own message instead of a system error
    // from opening or reading it.
    if (std::filesystem::is_directory(path, code)) {
        error = path + ": cannot read the settings file: it is a folder";
        return false;
    }
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = path + ": cannot read the settings file: " + systemReason();
        return false;
    }
    // If the size cannot be queried, this check is skipped and the limit inside the read loop
    // still applies.
    const uintmax_t size = std::filesystem::file_size(path, code);
    if (!code && size > kMaxSettingsFileBytes) {
        error = path + ": " + std::to_string(size) + " bytes is too large for a settings file";
        return false;
    }
    bytes.clear();
    uint8_t buffer[65536];
    size_t got = 0;
    // The file is read in 64 KiB chunks, and the limit is checked after each one, so a file that
    // grows while it is read stops at most one chunk past kMaxSettingsFileBytes.
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
        if (bytes.size() > kMaxSettingsFileBytes) {
            error = path + ": the file is too large for a settings file";
            return false;
        }
    }
    // fread returns 0 both at end of file and on an error; ferror tells the two apart.
    if (std::ferror(file.get())) {
        error = path + ": cannot read the settings file: " + systemReason();
        return false;
    }
    return true;
}

bool writeSettingsFile(const std::string& requested, const std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code code;
    // The link is resolved first, so the folder check and replaceFile both act on the target, and
    // the link itself remains a link.
    const std::string path = linkTarget(requested);
    if (std::filesystem::is_directory(path, code)) {
        error = path + ": cannot write the settings file: it is a folder";
        return false;
    }
    std::string reason;
    if (!replaceFile(path, bytes.data(), bytes.size(), reason)) {
        error = path + ": cannot write the settings file: " + reason;
        return false;
    }
    return true;
}

}  // namespace vhost
