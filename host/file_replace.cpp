// Whole-file writes through a temporary file and a rename.
#include "host/file_replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace vhost {

// For example, "a.exr" becomes "a.exr.part".
std::string temporaryFileName(const std::string& path) { return path + ".part"; }

bool replaceFile(const std::string& path, const void* data, size_t size, std::string& reason) {
    return replaceFileThrough(temporaryFileName(path), path, data, size, reason);
}

bool replaceFileThrough(const std::string& temporary, const std::string& path, const void* data, size_t size,
                        std::string& reason) {
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        reason = std::strerror(errno);
        std::error_code code;
        // A temporary file the caller made beforehand is removed even when it cannot be opened.
        std::filesystem::remove(temporary, code);  // one the caller made beforehand
        return false;
    }
    reason.clear();
    // A size of 0 skips fwrite and leaves an empty file.
    if (size && std::fwrite(data, 1, size, file) != size) reason = std::strerror(errno);
    // A failed close is kept only when no earlier write error was recorded.
    if (std::fclose(file) != 0 && reason.empty()) reason = std::strerror(errno);
    std::error_code code;
    if (reason.empty()) {
        // The rename happens only after a complete write and close. Any error then removes the
        // temporary file.
        std::filesystem::rename(temporary, path, code);
        if (code) reason = code.message();
    }
    if (reason.empty()) return true;
    std::filesystem::remove(temporary, code);
    return false;
}

bool writeThroughTemporary(const std::string& path,
                           const std::function<bool(const std::string& temporary, std::string& error)>& write,
                           std::string& error) {
    const std::string temporary = temporaryFileName(path);
    std::error_code code;
    if (write(temporary, error)) {
        std::filesystem::rename(temporary, path, code);
        if (!code) return true;
        error = "cannot write '" + path + "': " + code.message();
    } else {
        // The writers name the file they wrote; the user asked for the frame's name.
        const size_t at = error.find(temporary);
        if (at != std::string::npos) error.replace(at, temporary.size(), path);
    }
    std::filesystem::remove(temporary, code);
    return false;
}

}  // namespace vhost
