// Scripted file and colour requesters and their C tables.
#include "host/services/requesters.h"

#include <cstring>

#include "host/callback_guard.h"
#include "host/services/service_binding.h"

namespace vhost {
namespace {

// Needs room for the text plus its terminator. With room 8, "abc.txt" (7 bytes) copies 8 bytes,
// while "abcd.txt" (8 bytes) fails and leaves the buffer untouched.
bool copyInto(char* buffer, int room, const std::string& text) {
    if (!buffer || room <= 0 || text.size() >= static_cast<size_t>(room)) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

// Answers are used first in, first out, one for each request, whatever the request's title.
void Requesters::queueFilePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    filePaths_.push_back(path);
}

void Requesters::queueColor(float red, float green, float blue) {
    std::lock_guard<std::mutex> lock(mutex_);
    colors_.push_back(std::array<float, 3>{red, green, blue});
}

void Requesters::queueFileCancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    // A nullopt entry means the next request is cancelled, which is different from an empty queue:
    // only an empty queue reaches the fallback.
    filePaths_.push_back(std::nullopt);
}

void Requesters::queueColorCancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    colors_.push_back(std::nullopt);
}

void Requesters::clearAnswers() {
    std::lock_guard<std::mutex> lock(mutex_);
    filePaths_.clear();
    colors_.clear();
}

void Requesters::setFallback(std::function<int(HostFileRequest*)> file, std::function<int(HostColorPick*)> color) {
    std::lock_guard<std::mutex> lock(mutex_);
    fileFallback_ = std::move(file);
    colorFallback_ = std::move(color);
}

std::vector<std::string> Requesters::fileRequestTitles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fileTitles_;
}

std::vector<std::string> Requesters::colorPickTitles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return colorTitles_;
}

// The title is recorded before anything else, so cancelled and failed requests appear in
// fileRequestTitles() too, and a null title is recorded as "". The fallback is copied under the
// lock but called after the lock is released, so it can reach back into this object without
// blocking on the non-recursive mutex.
int Requesters::requestFile(HostFileRequest* request) {
    if (!request) return -1;
    std::optional<std::string> answer;
    std::function<int(HostFileRequest*)> fallback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        fileTitles_.push_back(request->title ? request->title : "");
        if (filePaths_.empty()) {
            fallback = fileFallback_;
        } else {
            answer = filePaths_.front();
            filePaths_.pop_front();
            if (!answer) return request->result = 0;
        }
    }
    // Having no answer here can only mean the queue was empty, because a queued cancel has already
    // returned 0.
    if (!answer) return request->result = fallback ? fallback(request) : 0;
    const std::string picked = *answer;
    // The path splits at its last '/'. "/tmp/a.png" gives folder "/tmp" and base "a.png". "a.png"
    // gives folder "" and base "a.png". "/a.png" gives folder "" too.
    const size_t slash = picked.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : picked.substr(0, slash);
    const std::string baseName = slash == std::string::npos ? picked : picked.substr(slash + 1);
    // Every buffer must take its part whole; a cut path would silently name another file.
    if (!copyInto(request->fullName, request->bufLen, picked) || !copyInto(request->path, request->bufLen, folder) ||
        !copyInto(request->baseName, request->bufLen, baseName))
        return request->result = -1;
    // 1 means accepted, 0 cancelled and -1 a buffer too small. The same value is both stored in
    // the request and returned.
    return request->result = 1;
}

// Follows the same order as requestFile: the title is recorded first, a queued cancel returns 0,
// and an empty queue hands the pick to the fallback outside the lock.
int Requesters::pickColor(HostColorPick* pick) {
    if (!pick) return -1;
    std::optional<std::array<float, 3>> answer;
    std::function<int(HostColorPick*)> fallback;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        colorTitles_.push_back(pick->title ? pick->title : "");
        if (colors_.empty()) {
            fallback = colorFallback_;
        } else {
            answer = colors_.front();
            colors_.pop_front();
            if (!answer) return pick->result = 0;
        }
    }
    if (!answer) return pick->result = fallback ? fallback(pick) : 0;
    const std::array<float, 3> color = *answer;
    // A user drags to the colour before accepting it: the hot callback sees it once.
    if (pick->hotFunc) pick->hotFunc(pick->data, color[0], color[1], color[2]);
    pick->red = color[0];
    pick->green = color[1];
    pick->blue = color[2];
    return pick->result = 1;
}

namespace {

// With no Requesters bound this returns -1, which callers can tell apart from a cancel (0).
int request(HostFileRequest* fileRequest) {
    return guarded(-1, [fileRequest] {
        Requesters* requesters = bound<Requesters>();
        return requesters ? requesters->requestFile(fileRequest) : -1;
    });
}

int pick(HostColorPick* colorPick) {
    return guarded(-1, [colorPick] {
        Requesters* requesters = bound<Requesters>();
        return requesters ? requesters->pickColor(colorPick) : -1;
    });
}

const HostFileRequestFuncs kFileFuncs = {request};
const HostColorPickerFuncs kColorFuncs = {pick};

}  // namespace

const HostFileRequestFuncs& Requesters::fileTable() { return kFileFuncs; }
const HostColorPickerFuncs& Requesters::colorTable() { return kColorFuncs; }

}  // namespace vhost
