// The folders behind "Directory Info".
#include "host/services/directories.h"

#include <filesystem>
#include <system_error>

#include "host/callback_guard.h"
#include "host/services/service_binding.h"

namespace vhost {

// When the working directory cannot be read the content folder falls back to "."; it is marked as
// not set explicitly, so a loaded scene may still replace it.
Directories::Directories() {
    std::error_code error;
    const std::filesystem::path cwd = std::filesystem::current_path(error);
    setContent(error ? std::string(".") : cwd.string(), false);
}

// Each call rewrites Images and Scenes: Images becomes the Images subfolder only if that exists as
// a folder at this moment, else the content folder itself.
void Directories::setContent(const std::string& folder, bool explicitly) {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_["Content"] = folder;
    const std::filesystem::path images = std::filesystem::path(folder) / "Images";
    std::error_code error;
    folders_["Images"] = std::filesystem::is_directory(images, error) ? images.string() : folder;
    folders_["Scenes"] = folder;
    contentExplicit_ = explicitly;
}

void Directories::set(const std::string& kind, const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    folders_[kind] = folder;
}

const char* Directories::find(const std::string& kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = folders_.find(kind);
    return found == folders_.end() ? nullptr : found->second.c_str();
}

namespace {

// Null when kind is null, no Directories is bound or the kind is unknown.
const char* directory(const char* kind) {
    return guarded(static_cast<const char*>(nullptr), [kind]() -> const char* {
        Directories* dirs = bound<Directories>();
        return dirs && kind ? dirs->find(kind) : nullptr;
    });
}

const HostDirectoryFuncs kDirectoryFuncs = {directory};

}  // namespace

const HostDirectoryFuncs& Directories::table() { return kDirectoryFuncs; }

}  // namespace vhost
