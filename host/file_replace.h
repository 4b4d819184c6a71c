// Writing a whole file so that a failure never leaves half of it: the bytes go to a temporary
// file beside the target, which then takes the target's place.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vhost {

// The temporary file beside path that a whole-file write goes through: path + ".part". A writer
// killed half way leaves only this name behind, never a half file at path.
std::string temporaryFileName(const std::string& path);

// Writes size bytes to path through temporaryFileName(path) and a rename. On failure the temporary file
// is removed, whatever was at path stays as it was, and reason says why (without the path).
bool replaceFile(const std::string& path, const void* data, size_t size, std::string& reason);

// replaceFile through a temporary file of the caller's choosing (one it made itself, e.g. under a
// name no other writer uses); the temporary file is gone afterwards.
bool replaceFileThrough(const std::string& temporary, const std::string& path, const void* data, size_t size,
                        std::string& reason);

// For writers that write by file name (image libraries): write(temporary, error) writes the whole
// file at temporaryFileName(path), which then takes path's place. On failure the temporary file is
// removed, whatever was at path stays, and error names path (never the temporary name).
bool writeThroughTemporary(const std::string& path,
                           const std::function<bool(const std::string& temporary, std::string& error)>& write,
                           std::string& error);

}  // namespace vhost
