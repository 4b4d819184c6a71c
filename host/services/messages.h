// "Info Messages 2": the log of messages and questions the module showed, with scripted answers
// to questions, plus notices the host itself raises (for example an unreadable image).
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "hostapi/messages.h"

namespace vhost {

enum class MessageKind { Info, Error, Warning, OkCancel, YesNo, YesNoCancel };

struct Message {
    MessageKind kind = MessageKind::Info;
    std::string title;   // questions only
    std::string line1;
    std::string line2;
    bool hasLine2 = false;
    int answer = 0;      // questions only: the answer the module received
};

const char* messageKindName(MessageKind kind);
// "error: line1 / line2" (the second part only when there was a second line).
std::string formatMessage(const Message& message);

class MessageLog {
public:
    // The next question of any kind receives answer (FIFO). Without a scripted answer, or when the
    // scripted answer is not one the question can give, a question gets 0: No / Cancel.
    void queueAnswer(int answer);

    void record(Message message);
    int ask(MessageKind kind, const char* title, const char* line1, const char* line2);
    std::vector<Message> entries() const;
    void clear();

    void addHostNotice(const std::string& text);
    std::vector<std::string> hostNotices() const;

    static const HostMessageFuncs& table();

private:
    mutable std::mutex mutex_;
    std::vector<Message> entries_;
    std::deque<int> answers_;
    std::vector<std::string> hostNotices_;
};

}  // namespace vhost
