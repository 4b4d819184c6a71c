// The message log behind "Info Messages 2" and its C table.
#include "host/services/messages.h"

#include "host/callback_guard.h"
#include "host/services/service_binding.h"

namespace vhost {

// These names are the prefix formatMessage writes; a value outside the enum falls through to
// "message".
const char* messageKindName(MessageKind kind) {
    switch (kind) {
        case MessageKind::Info: return "info";
        case MessageKind::Error: return "error";
        case MessageKind::Warning: return "warning";
        case MessageKind::OkCancel: return "ok-cancel";
        case MessageKind::YesNo: return "yes-no";
        case MessageKind::YesNoCancel: return "yes-no-cancel";
    }
    return "message";
}

// A YesNo message with title "Save", line1 "Overwrite?" and answer 1 gives "yes-no: [Save]
// Overwrite? -> 1". The " / " part appears whenever hasLine2 is set, even for an empty second
// line.
std::string formatMessage(const Message& message) {
    std::string text = std::string(messageKindName(message.kind)) + ": ";
    if (!message.title.empty()) text += "[" + message.title + "] ";
    text += message.line1;
    if (message.hasLine2) text += " / " + message.line2;
    if (message.kind == MessageKind::OkCancel || message.kind == MessageKind::YesNo ||
        message.kind == MessageKind::YesNoCancel)
        text += " -> " + std::to_string(message.answer);
    return text;
}

// Answers are queued first in, first out, and each question takes the oldest one.
void MessageLog::queueAnswer(int answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(answer);
}

void MessageLog::record(Message message) {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.push_back(std::move(message));
}

// With nothing queued, the answer is 0.
int MessageLog::ask(MessageKind kind, const char* title, const char* line1, const char* line2) {
    std::lock_guard<std::mutex> lock(mutex_);
    int answer = 0;
    if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
    }
    // The range is 0..1 for OkCancel and YesNo and 0..2 for YesNoCancel, so a queued 2 for YesNo
    // becomes 0. An answer that is replaced is still used up.
    const int highest = kind == MessageKind::YesNoCancel ? 2 : 1;
    if (answer < 0 || answer > highest) answer = 0;
    Message message;
    message.kind = kind;
    message.title = title ? title : "";
    message.line1 = line1 ? line1 : "";
    // hasLine2 separates a null second line from an empty one.
    message.hasLine2 = line2 != nullptr;
    message.line2 = line2 ? line2 : "";
    message.answer = answer;
    entries_.push_back(std::move(message));
    return answer;
}

std::vector<Message> MessageLog::entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

// Queued answers and host notices are cleared too, not only the messages.
void MessageLog::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    entries_.clear();
    answers_.clear();
    hostNotices_.clear();
}

void MessageLog::addHostNotice(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    hostNotices_.push_back(text);
}

std::vector<std::string> MessageLog::hostNotices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hostNotices_;
}

namespace {

// Info, error and warning carry no title and no answer; they are dropped when no log is bound.
void show(MessageKind kind, const char* line1, const char* line2) {
    guardedVoid([&] {
        if (MessageLog* log = bound<MessageLog>()) {
            Message message;
            message.kind = kind;
            message.line1 = line1 ? line1 : "";
            message.hasLine2 = line2 != nullptr;
            message.line2 = line2 ? line2 : "";
            log->record(std::move(message));
        }
    });
}

// With no log bound the answer is 0, the same as when nothing is queued.
int question(MessageKind kind, const char* title, const char* line1, const char* line2) {
    return guarded(0, [&] {
        MessageLog* log = bound<MessageLog>();
        return log ? log->ask(kind, title, line1, line2) : 0;
    });
}

void info(const char* line1, const char* line2) { show(MessageKind::Info, line1, line2); }
void error(const char* line1, const char* line2) { show(MessageKind::Error, line1, line2); }
void warning(const char* line1, const char* line2) { show(MessageKind::Warning, line1, line2); }
int okCancel(const char* t, const char* l1, const char* l2) { return question(MessageKind::OkCancel, t, l1, l2); }
int yesNo(const char* t, const char* l1, const char* l2) { return question(MessageKind::YesNo, t, l1, l2); }
int yesNoCancel(const char* t, const char* l1, const char* l2) { return question(MessageKind::YesNoCancel, t, l1, l2); }

// The entries must follow the field order of HostMessageFuncs.
const HostMessageFuncs kMessageFuncs = {info, error, warning, okCancel, yesNo, yesNoCancel};

}  // namespace

const HostMessageFuncs& MessageLog::table() { return kMessageFuncs; }

}  // namespace vhost
