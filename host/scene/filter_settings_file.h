// Exported outline-filter settings files (".TT2"): the settings of a Veltor::ZazoDezive instance
// written through the binary save stream, and read back into an instance all or nothing. These
// are the bytes the filter's editor exports and imports with its "S" and "L" buttons.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace vhost {

// The server whose settings a .TT2 file holds.
constexpr const char* kSettingsFileServer = "Veltor::ZazoDezive";
// Larger files are refused unread; a settings file with thousands of gradient keys stays far
// below this.
constexpr uintmax_t kMaxSettingsFileBytes = 64u << 20;

// The image filter a settings file is exported from or imported into: imageFilters[index] of
// host's scene, or the first Veltor::ZazoDezive when index is negative. chosen receives the
// index. Null with error set ("the scene has no imageFilters[3] ...") when there is no such
// filter or it is another server.
const ServerInstance* settingsFilter(const Host& host, int index, int& chosen, std::string& error);

// instance's settings as the binary save stream writes them.
bool exportFilterSettings(const ServerInstance& instance, std::vector<uint8_t>& bytes, std::string& error);

// Whether bytes are a whole .TT2 stream: top-level blocks that fill it exactly, the first a
// "Header1" of a version the filter reads, and (for the current version) as many top-level
// blocks as that header announces, so a file cut at any byte is caught. error names the fault.
bool checkSettingsStream(const std::vector<uint8_t>& bytes, std::string& error);

// Loads bytes into instance through the binary load stream, all or nothing. A stream that fails
// checkSettingsStream is never offered to the instance; when the instance refuses it, or a block
// inside turns out longer than the block holding it, the instance is given back the settings it
// saved just before.
bool importFilterSettings(const ServerInstance& instance, const std::vector<uint8_t>& bytes, std::string& error);

// Reads a whole settings file; error names the path and the reason.
bool readSettingsFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// Writes a settings file through a temporary file beside it, so a failed write leaves whatever
// was there before; a path that is a symbolic link writes the link's target (the link stays).
// error names the path and the reason.
bool writeSettingsFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace vhost
