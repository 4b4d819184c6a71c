// "Directory Info": the folders the host works in. The content folder defaults to the working
// directory; a loaded scene file sets it to the scene's folder unless it was set explicitly.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "hostapi/directory.h"

namespace vhost {

class Directories {
public:
    Directories();
    // Sets the content folder; "Images" and "Scenes" follow it unless set on their own.
    void setContent(const std::string& folder, bool explicitly = true);
    void set(const std::string& kind, const std::string& folder);
    bool contentSetExplicitly() const { return contentExplicit_; }
    // The folder of kind, or null when unknown; the text stays valid until the folder changes.
    const char* find(const std::string& kind) const;

    static const HostDirectoryFuncs& table();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> folders_;
    bool contentExplicit_ = false;
};

}  // namespace vhost
