// "File IO": block-structured load and save states opened on whole files, in the binary
// encoding (HOST_IO_OBJECT) or the text encoding (HOST_IO_SCENE), and the whole-file reads and
// writes through a temporary file that the preset shelf shares.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostapi/presets.h"

namespace vhost {

class MessageLog;

// Reads the whole file; false with error naming the path and the reason.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);
// Writes bytes to path through a temporary file beside it that is then renamed over path, so a
// failed write leaves whatever was there; false with error naming the path and the reason.
bool writeWholeFile(const std::string& path, const void* bytes, size_t size, std::string& error);

class FileIO {
public:
    // Failures are told to the user as host notices in log.
    explicit FileIO(MessageLog& log);
    // Removes the temporary files of saves that were never closed.
    ~FileIO();
    FileIO(const FileIO&) = delete;
    FileIO& operator=(const FileIO&) = delete;

    // A load state over the whole file; null (and a notice) when it cannot be read, is not
    // well-formed text, or ioMode is neither HOST_IO_OBJECT nor HOST_IO_SCENE.
    HostLoadState* openLoad(const std::string& path, int ioMode);
    void closeLoad(HostLoadState* state);
    // A save state for path; the temporary file beside path is made now, so a path that cannot
    // be written gives null (and a notice) at once.
    HostSaveState* openSave(const std::string& path, int ioMode);
    // Writes what the state holds over its path; 0 on success, -1 (and a notice) when the file
    // cannot be written or blocks were left open. The state is gone either way.
    int closeSave(HostSaveState* state);
    // States opened and not yet closed.
    int openCount() const;

    static const HostFileIOFuncs& table();

private:
    struct OpenLoad;
    struct OpenSave;

    MessageLog& log_;
    mutable std::mutex mutex_;
    std::unordered_map<const HostLoadState*, std::unique_ptr<OpenLoad>> loads_;
    std::unordered_map<const HostSaveState*, std::unique_ptr<OpenSave>> saves_;
};

}  // namespace vhost
