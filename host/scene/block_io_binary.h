// The binary encoding of block-structured load and save states, used for exported settings
// files. A block is its four-character id and a 32-bit big-endian length of its contents
// (for leaf and non-leaf blocks alike), then the contents. Values are big-endian; strings are
// their bytes and a terminating zero; floats are IEEE 754 single precision.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostapi/io.h"

namespace vhost {

class BinaryBlockWriter {
public:
    BinaryBlockWriter();
    BinaryBlockWriter(const BinaryBlockWriter&) = delete;
    BinaryBlockWriter& operator=(const BinaryBlockWriter&) = delete;

    // The save state to hand to a module; its writeData is this writer.
    const HostSaveState& state() const { return state_; }
    // The bytes written; blocks still open have no length yet (0).
    const std::vector<uint8_t>& bytes() const { return out_; }
    int depth() const { return static_cast<int>(open_.size()); }

private:
    static BinaryBlockWriter& self(void* data) { return *static_cast<BinaryBlockWriter*>(data); }
    void putBigEndian(uint64_t value, int bytes);
    template <typename Value>
    static void writeValues(void* data, const Value* values, int count);
    static void writeFloats(void* data, const float* values, int count);
    static void writeRaw(void* data, const char* bytes, int count);
    static void writeString(void* data, const char* text);
    static void beginBlock(void* data, const HostBlockIdent* ident, int leaf);
    static void endBlock(void* data);
    static int depthOf(void* data);

    std::vector<uint8_t> out_;
    std::vector<size_t> open_;  // offsets of the length fields of the open blocks
    HostSaveState state_{};
};

class BinaryBlockReader {
public:
    explicit BinaryBlockReader(std::vector<uint8_t> data);
    BinaryBlockReader(const BinaryBlockReader&) = delete;
    BinaryBlockReader& operator=(const BinaryBlockReader&) = delete;

    // The load state to hand to a module; its readData is this reader.
    const HostLoadState& state() const { return state_; }
    // True once a block header claimed more bytes than its surroundings hold.
    bool damaged() const { return damaged_; }

private:
    static BinaryBlockReader& self(void* data) { return *static_cast<BinaryBlockReader*>(data); }
    size_t limit() const { return ends_.empty() ? data_.size() : ends_.back(); }
    uint64_t getBigEndian(size_t at, int bytes) const;
    template <typename Value>
    static int readValues(void* data, Value* values, int count);
    static int readFloats(void* data, float* values, int count);
    static int readRaw(void* data, char* bytes, int count);
    static int readString(void* data, char* text, int max);
    static uint32_t findBlock(void* data, const HostBlockIdent* list);
    static void endBlock(void* data);
    static int depthOf(void* data);

    std::vector<uint8_t> data_;
    size_t position_ = 0;
    std::vector<size_t> ends_;  // end offsets of the entered blocks
    bool damaged_ = false;
    HostLoadState state_{};
};

}  // namespace vhost
