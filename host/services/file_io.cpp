// "File IO": block states on files, and whole-file reads and writes through a temporary file.
#include "host/services/file_io.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/scene/block_io_binary.h"
#include "host/scene/block_io_text.h"
#include "host/callback_guard.h"
#include "host/file_replace.h"
#include "host/services/service_binding.h"
#include "host/services/messages.h"

namespace vhost {
namespace {

// Closing through unique_ptr lets every early return in this file release the stream.
struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file) std::fclose(file);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Reads errno, so it must run right after the failing call, before anything else can change it.
std::string systemReason() { return std::strerror(errno); }

// Makes an empty file beside path that no one else uses; false with error when the folder
// cannot take one.
bool createTemporaryBeside(const std::string& path, std::string& temporary, std::string& error) {
    static std::atomic<unsigned> counter{0};
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) {
        error = path + ": cannot write the file: it is a folder";
        return false;
    }
    // Names are path + ".part" + process id + "-" + counter, e.g. scene.lws with pid 4242 and
    // counter 7 gives scene.lws.part4242-7. The counter keeps threads apart and the pid keeps
    // processes apart; mode x fails with EEXIST on a name already taken, and up to 100 names are
    // tried. Any other error ends the loop.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".part" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        File file(std::fopen(temporary.c_str(), "wbx"));  // x: never an existing file
        // The file is only reserved here: it is closed empty and filled later, and a failing close
        // counts as failure.
        if (file) return std::fclose(file.release()) == 0;
        if (errno != EEXIST) break;
    }
    error = path + ": cannot write the file: " + systemReason();
    return false;
}

// Writes bytes into temporary and renames it over path; the temporary file is gone afterwards.
bool fillAndRename(const std::string& temporary, const std::string& path, const void* bytes, size_t size,
                   std::string& error) {
    std::string reason;
    if (replaceFileThrough(temporary, path, bytes, size, reason)) return true;
    error = path + ": cannot write the file: " + reason;
    return false;
}

}  // namespace

// A folder is reported by name rather than as a stream error. Reading runs to end of file; only
// bad(), a real read error, fails, since the eofbit set at the end is expected.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) {
        error = path + ": cannot read the file: it is a folder";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot read the file: " + systemReason();
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (file.bad()) {
        error = path + ": cannot read the file";
        return false;
    }
    return true;
}

// The temporary file is reserved before anything is written and the target is only replaced by the
// rename, so the && stops at the first failure.
bool writeWholeFile(const std::string& path, const void* bytes, size_t size, std::string& error) {
    std::string temporary;
    return createTemporaryBeside(path, temporary, error) && fillAndRename(temporary, path, bytes, size, error);
}

// ---- states on files ----------------------------------------------------------------------

struct FileIO::OpenLoad {
    // Exactly one of binary and text is set, chosen by the mode given to openLoad.
    std::unique_ptr<BinaryBlockReader> binary;
    std::unique_ptr<TextBlockReader> text;
    HostLoadState state{};  // a copy of the reader's state; its readData is the reader
};

struct FileIO::OpenSave {
    std::string path;
    std::string temporary;
    std::unique_ptr<BinaryBlockWriter> binary;
    std::unique_ptr<TextBlockWriter> text;
    HostSaveState state{};
};

FileIO::FileIO(MessageLog& log) : log_(log) {}

// Saves never closed still own a reserved temporary file; removal errors are swallowed by the
// error_code.
FileIO::~FileIO() {
    std::error_code code;
    for (const auto& open : saves_) std::filesystem::remove(open.second->temporary, code);
}

// The state lives on the heap inside OpenLoad, so the address of its state member, handed to the
// module and used as the map key, stays valid while the map holds it. The file is read and parsed
// before the lock is taken; only the insertion is locked.
HostLoadState* FileIO::openLoad(const std::string& path, int ioMode) {
    if (ioMode != HOST_IO_OBJECT && ioMode != HOST_IO_SCENE) {
        log_.addHostNotice(path + ": cannot read the file: unknown I/O mode " + std::to_string(ioMode));
        return nullptr;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readWholeFile(path, bytes, error)) {
        log_.addHostNotice(error);
        return nullptr;
    }
    auto open = std::make_unique<OpenLoad>();
    if (ioMode == HOST_IO_OBJECT) {
        open->binary = std::make_unique<BinaryBlockReader>(std::move(bytes));
        open->state = open->binary->state();
    } else {
        // Scene mode expects text blocks; a parse failure frees the half-built state and returns
        // null.
        open->text = TextBlockReader::parse(std::string(bytes.begin(), bytes.end()), error);
        if (!open->text) {
            log_.addHostNotice(path + ": not a text block file: " + error);
            return nullptr;
        }
        open->state = open->text->state();
    }
    HostLoadState* state = &open->state;
    std::lock_guard<std::mutex> lock(mutex_);
    loads_[state] = std::move(open);
    return state;
}

// Erasing frees the reader and its state; an unknown pointer is a no-op.
void FileIO::closeLoad(HostLoadState* state) {
    std::lock_guard<std::mutex> lock(mutex_);
    loads_.erase(state);
}

HostSaveState* FileIO::openSave(const std::string& path, int ioMode) {
    if (ioMode != HOST_IO_OBJECT && ioMode != HOST_IO_SCENE) {
        log_.addHostNotice(path + ": cannot write the file: unknown I/O mode " + std::to_string(ioMode));
        return nullptr;
    }
    auto open = std::make_unique<OpenSave>();
    std::string error;
    // The temporary file is reserved on opening, so a folder or an unwritable place fails here
    // instead of when the module closes the save.
    if (!createTemporaryBeside(path, open->temporary, error)) {
        log_.addHostNotice(error);
        return nullptr;
    }
    open->path = path;
    if (ioMode == HOST_IO_OBJECT) {
        open->binary = std::make_unique<BinaryBlockWriter>();
        open->state = open->binary->state();
    } else {
        open->text = std::make_unique<TextBlockWriter>();
        open->state = open->text->state();
    }
    HostSaveState* state = &open->state;
    std::lock_guard<std::mutex> lock(mutex_);
    saves_[state] = std::move(open);
    return state;
}

// The entry is moved out under the lock and written without it; from here on the state pointer is
// invalid whatever the outcome. An unknown state gives -1.
int FileIO::closeSave(HostSaveState* state) {
    std::unique_ptr<OpenSave> open;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = saves_.find(state);
        if (found == saves_.end()) return -1;
        open = std::move(found->second);
        saves_.erase(found);
    }
    std::error_code code;
    const int depth = open->binary ? open->binary->depth() : open->text->depth();
    // A nonzero depth means begun blocks were never ended; the target file is then left as it was
    // and the temporary is removed.
    if (depth != 0) {
        std::filesystem::remove(open->temporary, code);
        log_.addHostNotice(open->path + ": not written: " + std::to_string(depth) + " block(s) were left open");
        return -1;
    }
    std::string error;
    const bool written =
        open->binary ? fillAndRename(open->temporary, open->path, open->binary->bytes().data(), open->binary->bytes().size(), error)
                     : fillAndRename(open->temporary, open->path, open->text->text().data(), open->text->text().size(), error);
    if (!written) {
        log_.addHostNotice(error);
        return -1;
    }
    return 0;
}

int FileIO::openCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(loads_.size() + saves_.size());
}

// ---- the C table --------------------------------------------------------------------------

namespace {

// A null filename or no bound FileIO gives null; closeSave gives -1 in the same case.
HostLoadState* openLoad(const char* filename, int ioMode) {
    return guarded<HostLoadState*>(nullptr, [&]() -> HostLoadState* {
        FileIO* fileIO = bound<FileIO>();
        return fileIO && filename ? fileIO->openLoad(filename, ioMode) : nullptr;
    });
}

void closeLoad(HostLoadState* state) {
    guardedVoid([state] {
        if (FileIO* fileIO = bound<FileIO>()) fileIO->closeLoad(state);
    });
}

HostSaveState* openSave(const char* filename, int ioMode) {
    return guarded<HostSaveState*>(nullptr, [&]() -> HostSaveState* {
        FileIO* fileIO = bound<FileIO>();
        return fileIO && filename ? fileIO->openSave(filename, ioMode) : nullptr;
    });
}

int closeSave(HostSaveState* state) {
    return guarded(-1, [state] {
        FileIO* fileIO = bound<FileIO>();
        return fileIO ? fileIO->closeSave(state) : -1;
    });
}

const HostFileIOFuncs kFileIO = {openLoad, closeLoad, openSave, closeSave};

}  // namespace

const HostFileIOFuncs& FileIO::table() { return kFileIO; }

}  // namespace vhost
