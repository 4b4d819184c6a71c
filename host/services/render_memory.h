// "Global Render Memory": named zero-filled blocks that live until the host ends the render.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostapi/memory.h"

namespace vhost {

class RenderMemory {
public:
    // A new zero-filled block; null for a null or empty name, a size below 1, a name already
    // in use, or when memory runs out.
    HostMemChunk create(const char* name, int size);
    HostMemChunk find(const char* name) const;
    HostMemChunk first() const;
    HostMemChunk next(HostMemChunk chunk) const;
    const char* id(HostMemChunk chunk) const;  // null for an unknown block
    int size(HostMemChunk chunk) const;        // 0 for an unknown block
    int blockCount() const;
    // Frees every block (the end of a render).
    void discardAll();

    static const HostMemoryFuncs& table();

private:
    struct Block {
        std::string name;
        std::unique_ptr<unsigned char[]> bytes;
        int size = 0;
    };
    int indexOf(HostMemChunk chunk) const;  // -1 when unknown; caller holds mutex_

    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
};

}  // namespace vhost
