// A consumer for the block stream targets: it drives a load state the way a module would, with
// the calls taken from a script at the end of the input (so the stream's own bytes stay in front
// and the seeds are real streams). Every read's result is checked against what the load state
// promises: a count read or -1, outputs untouched on -1, strings terminated within max, a depth
// that follows the blocks entered and left.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostapi/io.h"

namespace fuzzing {

// Splits the input: the last byte gives the script length n (0-63), the n bytes before it are
// the script, the rest is the stream. Returns the stream's size.
size_t splitScript(const uint8_t* data, size_t size, const uint8_t*& script, size_t& scriptSize);

// Runs the script against state, then reads every remaining block of every level to the end.
void walkBlocks(const HostLoadState& state, const uint8_t* script, size_t scriptSize);

}  // namespace fuzzing
