// What the fuzz targets share: one process-wide host with the module linked in and a one-surface
// scene for shader instances, a block stream made from the input in the encoding its first byte
// shows (text streams start with '{', '#' or white space; anything else is read as binary), and
// the save of an instance after a load, so settings a hostile stream left behind are written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/scene/block_io_binary.h"
#include "host/scene/block_io_text.h"
#include "host/host.h"
#include "hostapi/io.h"

namespace fuzzing {

// The host every input of a target goes through; made on first use and kept for the process,
// because only one host may exist at a time.
vhost::Host& host();
const vhost::Module& module();
// The scene's only surface, the context of shader instances.
vhost::Surface& surface();

// A load state over the input: a parsed text stream or a binary one. Null state when the text
// does not parse (the reader's own refusal, not a fault).
class InputStream {
public:
    InputStream(const uint8_t* data, size_t size);
    const HostLoadState* state() const;
    bool isText() const { return text_ != nullptr || textRefused_; }

private:
    std::unique_ptr<vhost::TextBlockReader> text_;
    std::unique_ptr<vhost::BinaryBlockReader> binary_;
    bool textRefused_ = false;
};

bool looksLikeText(const uint8_t* data, size_t size);

// Saves instance in both encodings; the save must close every block it opens.
void saveBothWays(const vhost::ServerInstance& instance);

// Creates an instance of serverName (a shader on surface(), filters without context), loads the
// input into it through the host's load state and saves it; a second fresh instance loads that
// save and must save the same bytes. Both are destroyed.
void loadIntoFreshInstance(const std::string& className, const std::string& serverName, const uint8_t* data,
                           size_t size);

// Empties the scene's image list (images that references in a stream loaded) and the message
// log, so one input leaves nothing behind for the next.
void forgetLoadedImages();

// Stops the run with a message: a broken invariant the sanitizers cannot see.
[[noreturn]] void fail(const std::string& message);

}  // namespace fuzzing
