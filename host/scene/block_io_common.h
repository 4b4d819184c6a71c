// Helpers shared by both block encodings: matching an id against a block list.
#pragma once

#include <cstdint>

#include "hostapi/io.h"

namespace vhost {

// A block list longer than this is taken as unterminated.
constexpr int kMaxBlockListLength = 4096;

inline bool blockListHas(const HostBlockIdent* list, uint32_t id) {
    if (!list || id == 0) return false;
    for (int index = 0; index < kMaxBlockListLength && list[index].id != 0; ++index)
        if (list[index].id == id) return true;
    return false;
}

}  // namespace vhost
