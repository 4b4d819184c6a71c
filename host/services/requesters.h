// "File Request" and "Color Picker" answered from scripts: tests and the command line queue the
// answers; an unscripted request is cancelled.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/requesters.h"

namespace vhost {

class Requesters {
public:
    void queueFilePath(const std::string& path);
    void queueColor(float red, float green, float blue);
    // The next file request / colour pick is cancelled, as if the user closed it.
    void queueFileCancel();
    void queueColorCancel();
    // Drops the answers nobody asked for (a script's leftovers).
    void clearAnswers();
    // Who answers when no answer is queued (the live host's dialogs); without one such a
    // request is cancelled. Called without the lock held.
    void setFallback(std::function<int(HostFileRequest*)> file, std::function<int(HostColorPick*)> color);
    // Titles of the requests made so far, in order.
    std::vector<std::string> fileRequestTitles() const;
    std::vector<std::string> colorPickTitles() const;

    int requestFile(HostFileRequest* request);
    int pickColor(HostColorPick* pick);

    static const HostFileRequestFuncs& fileTable();
    static const HostColorPickerFuncs& colorTable();

private:
    mutable std::mutex mutex_;
    std::deque<std::optional<std::string>> filePaths_;
    std::deque<std::optional<std::array<float, 3>>> colors_;
    std::function<int(HostFileRequest*)> fileFallback_;
    std::function<int(HostColorPick*)> colorFallback_;
    std::vector<std::string> fileTitles_;
    std::vector<std::string> colorTitles_;
};

}  // namespace vhost
