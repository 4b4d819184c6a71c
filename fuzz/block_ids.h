// The block ids the module reads and writes, as lists a load state's findBlock takes: all of
// them at once, or one at a time.
#pragma once

#include <cstdint>

#include "hostapi/io.h"

namespace fuzzing {

// Every known id; ends with id 0.
const HostBlockIdent* allBlockIds();
// A one-id list of the index-th of the ids most blocks use (index taken modulo their count).
const HostBlockIdent* blockIdAt(int index);

}  // namespace fuzzing
