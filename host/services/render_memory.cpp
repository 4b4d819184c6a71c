// Render-time memory blocks and the C table of "Global Render Memory".
#include "host/services/render_memory.h"

#include "host/callback_guard.h"
#include "host/services/service_binding.h"

namespace vhost {

// Finds a chunk by comparing its pointer with each block's array, in creation order. A null chunk
// gives -1 without scanning.
int RenderMemory::indexOf(HostMemChunk chunk) const {
    if (!chunk) return -1;
    for (size_t index = 0; index < blocks_.size(); ++index)
        if (blocks_[index].bytes.get() == chunk) return static_cast<int>(index);
    return -1;
}

// The name and size are checked before the lock is taken. Returned pointers stay valid as blocks_
// grows, because the vector moves the unique_ptrs and not the arrays they own. For example, size
// 16 gives 16 zero bytes, and size() reports 16 for that chunk.
HostMemChunk RenderMemory::create(const char* name, int size) {
    if (!name || !*name || size < 1) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    // A name already in use gives null and leaves the existing block untouched.
    for (const Block& block : blocks_)
        if (block.name == name) return nullptr;
    Block block;
    block.name = name;
    block.bytes.reset(new unsigned char[static_cast<size_t>(size)]());  // value-initialised: zeros
    block.size = size;
    blocks_.push_back(std::move(block));
    return blocks_.back().bytes.get();
}

HostMemChunk RenderMemory::find(const char* name) const {
    if (!name) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Block& block : blocks_)
        if (block.name == name) return block.bytes.get();
    return nullptr;
}

HostMemChunk RenderMemory::first() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.empty() ? nullptr : blocks_.front().bytes.get();
}

// Walks blocks in creation order. With three blocks, next(third) finds index 2, and 2 + 1 >= 3
// gives null. An unknown chunk also gives null.
HostMemChunk RenderMemory::next(HostMemChunk chunk) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const int index = indexOf(chunk);
    if (index < 0 || index + 1 >= static_cast<int>(blocks_.size())) return nullptr;
    return blocks_[static_cast<size_t>(index) + 1].bytes.get();
}

const char* RenderMemory::id(HostMemChunk chunk) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const int index = indexOf(chunk);
    return index < 0 ? nullptr : blocks_[static_cast<size_t>(index)].name.c_str();
}

int RenderMemory::size(HostMemChunk chunk) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const int index = indexOf(chunk);
    return index < 0 ? 0 : blocks_[static_cast<size_t>(index)].size;
}

int RenderMemory::blockCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(blocks_.size());
}

// Every chunk pointer handed out before this call no longer points into a block, and find, id,
// size and next treat it as unknown.
void RenderMemory::discardAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    blocks_.clear();
}

namespace {

// Null when no RenderMemory is bound, so each table function below returns its empty value: null,
// or 0 for size.
RenderMemory* memory() {
    return bound<RenderMemory>();
}

HostMemChunk first() {
    return guarded<HostMemChunk>(nullptr, [] { return memory() ? memory()->first() : nullptr; });
}
HostMemChunk next(HostMemChunk chunk) {
    return guarded<HostMemChunk>(nullptr, [chunk] { return memory() ? memory()->next(chunk) : nullptr; });
}
const char* id(HostMemChunk chunk) {
    return guarded<const char*>(nullptr, [chunk] { return memory() ? memory()->id(chunk) : nullptr; });
}
int size(HostMemChunk chunk) {
    return guarded(0, [chunk] { return memory() ? memory()->size(chunk) : 0; });
}
HostMemChunk find(const char* name) {
    return guarded<HostMemChunk>(nullptr, [name] { return memory() ? memory()->find(name) : nullptr; });
}
HostMemChunk create(const char* name, int bytes) {
    return guarded<HostMemChunk>(nullptr, [&] { return memory() ? memory()->create(name, bytes) : nullptr; });
}

// Aggregate initialisation is positional, so this order must match the field order of
// HostMemoryFuncs.
const HostMemoryFuncs kMemoryFuncs = {first, next, id, size, find, create};

}  // namespace

const HostMemoryFuncs& RenderMemory::table() { return kMemoryFuncs; }

}  // namespace vhost
