// "File Request" and "Color Picker" answered from scripts: tests and the command line queue the
// answers; an unscripted request is cancelled.
#pragma once

#include <array>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "hostapi/requesters.h"

namespace vhost {

class Requesters {
public:
    void queueFilePath(const std::string& path);
    void queueColor(float red, float green, float blue);
    // Titles of the requests made so far, in order.
    std::vector<std::string> fileRequestTitles() const;
    std::vector<std::string> colorPickTitles() const;

    int requestFile(HostFileRequest* request);
    int pickColor(HostColorPick* pick);

    static const HostFileRequestFuncs& fileTable();
    static const HostColorPickerFuncs& colorTable();

private:
    mutable std::mutex mutex_;
    std::deque<std::string> filePaths_;
    std::deque<std::array<float, 3>> colors_;
    std::vector<std::string> fileTitles_;
    std::vector<std::string> colorTitles_;
};

}  // namespace vhost
