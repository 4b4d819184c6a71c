// Binary block-structured load and save states.
#include "host/scene/block_io_binary.h"

#include <cstring>
#include <type_traits>

#include "host/scene/block_io_common.h"
#include "host/callback_guard.h"

namespace vhost {

// ---- writer ------------------------------------------------------------------------------

BinaryBlockWriter::BinaryBlockWriter() {
    // Each callback gets writeData back as its data argument and turns it into this writer through
    // self, so the writer has to stay at one address while a module holds the state; copying is
    // deleted for that reason.
    state_.ioMode = HOST_IO_OBJECT;
    state_.writeData = this;
    state_.write = writeRaw;
    state_.writeI1 = writeValues<int8_t>;
    state_.writeU1 = writeValues<uint8_t>;
    state_.writeI2 = writeValues<int16_t>;
    state_.writeU2 = writeValues<uint16_t>;
    state_.writeI4 = writeValues<int32_t>;
    state_.writeU4 = writeValues<uint32_t>;
    state_.writeFP = writeFloats;
    state_.writeStr = writeString;
    state_.beginBlock = beginBlock;
    state_.endBlock = endBlock;
    state_.depth = depthOf;
}

void BinaryBlockWriter::putBigEndian(uint64_t value, int bytes) {
    // Emits the low bytes of value, most significant first; e.g. value 0x0102 with bytes 2 appends
    // 01 then 02.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out_.push_back(static_cast<uint8_t>(value >> shift));
}

template <typename Value>
void BinaryBlockWriter::writeValues(void* data, const Value* values, int count) {
    guardedVoid([&] {
        if (!values) return;
        using Unsigned = std::make_unsigned_t<Value>;
        for (int index = 0; index < count; ++index)
            self(data).putBigEndian(static_cast<Unsigned>(values[index]), sizeof(Value));
    });
}

void BinaryBlockWriter::writeFloats(void* data, const float* values, int count) {
    guardedVoid([&] {
        if (!values) return;
        for (int index = 0; index < count; ++index) {
            uint32_t bits;
            // The float's bit pattern is written as a 32-bit big-endian integer, so readFloats
            // restores the exact value, NaN payloads included.
            std::memcpy(&bits, &values[index], sizeof bits);
            self(data).putBigEndian(bits, 4);
        }
    });
}

void BinaryBlockWriter::writeRaw(void* data, const char* bytes, int count) {
    guardedVoid([&] {
        if (!bytes || count <= 0) return;
        self(data).out_.insert(self(data).out_.end(), bytes, bytes + count);
    });
}

void BinaryBlockWriter::writeString(void* data, const char* text) {
    guardedVoid([&] {
        auto& out = self(data).out_;
        if (text) out.insert(out.end(), text, text + std::strlen(text));
        // The terminating zero is written even for a null text, which therefore becomes a one-byte
        // empty string.
        out.push_back(0);
    });
}

void BinaryBlockWriter::beginBlock(void* data, const HostBlockIdent* ident, int) {
    guardedVoid([&] {
        BinaryBlockWriter& writer = self(data);
        // A null ident writes id 0, which blockListHas does not match on reading.
        writer.putBigEndian(ident ? ident->id : 0u, 4);
        // Remembers where the placeholder length sits; open_ is a stack, so endBlock patches the
        // innermost open block first.
        writer.open_.push_back(writer.out_.size());
        writer.putBigEndian(0, 4);  // patched by endBlock
    });
}

void BinaryBlockWriter::endBlock(void* data) {
    guardedVoid([&] {
        BinaryBlockWriter& writer = self(data);
        // An endBlock with no open block is ignored.
        if (writer.open_.empty()) return;
        const size_t lengthAt = writer.open_.back();
        writer.open_.pop_back();
        // The length counts the bytes after the 4-byte length field up to now, nested blocks with
        // their headers included; e.g. a block holding one int32 gets length 4, and its parent 12
        // more for it.
        const uint64_t length = writer.out_.size() - (lengthAt + 4);
        for (int index = 0; index < 4; ++index)
            writer.out_[lengthAt + index] = static_cast<uint8_t>(length >> (24 - 8 * index));
    });
}

int BinaryBlockWriter::depthOf(void* data) {
    return guarded(0, [&] { return self(data).depth(); });
}

// ---- reader ------------------------------------------------------------------------------

BinaryBlockReader::BinaryBlockReader(std::vector<uint8_t> data) : data_(std::move(data)) {
    // As in the writer, readData is this reader and each callback reaches it through self.
    state_.ioMode = HOST_IO_OBJECT;
    state_.readData = this;
    state_.read = readRaw;
    state_.readI1 = readValues<int8_t>;
    state_.readU1 = readValues<uint8_t>;
    state_.readI2 = readValues<int16_t>;
    state_.readU2 = readValues<uint16_t>;
    state_.readI4 = readValues<int32_t>;
    state_.readU4 = readValues<uint32_t>;
    state_.readFP = readFloats;
    state_.readStr = readString;
    state_.findBlock = findBlock;
    state_.endBlock = endBlock;
    state_.depth = depthOf;
}

uint64_t BinaryBlockReader::getBigEndian(size_t at, int bytes) const {
    uint64_t value = 0;
    // No bounds check here: each caller has already checked that at + bytes lies within limit().
    for (int index = 0; index < bytes; ++index) value = (value << 8) | data_[at + index];
    return value;
}

template <typename Value>
int BinaryBlockReader::readValues(void* data, Value* values, int count) {
    return guarded(-1, [&] {
        BinaryBlockReader& reader = self(data);
        if (!values || count < 0) return -1;
        const size_t needed = static_cast<size_t>(count) * sizeof(Value);
        // The check is against the bytes left before the current block's end, not the whole
        // buffer, so reads cannot run into the next block; on failure nothing is consumed.
        if (needed > reader.limit() - reader.position_) return -1;
        for (int index = 0; index < count; ++index) {
            const auto bits = static_cast<std::make_unsigned_t<Value>>(
                reader.getBigEndian(reader.position_ + index * sizeof(Value), sizeof(Value)));
            // Casting back from the unsigned bits restores negative values: FF FF read as int16_t
            // gives -1.
            values[index] = static_cast<Value>(bits);
        }
        reader.position_ += needed;
        return count;
    });
}

int BinaryBlockReader::readFloats(void* data, float* values, int count) {
    return guarded(-1, [&] {
        BinaryBlockReader& reader = self(data);
        if (!values || count < 0) return -1;
        const size_t needed = static_cast<size_t>(count) * 4;
        if (needed > reader.limit() - reader.position_) return -1;
        for (int index = 0; index < count; ++index) {
            const uint32_t bits = static_cast<uint32_t>(reader.getBigEndian(reader.position_ + index * 4, 4));
            std::memcpy(&values[index], &bits, sizeof bits);
        }
        reader.position_ += needed;
        return count;
    });
}

int BinaryBlockReader::readRaw(void* data, char* bytes, int count) {
    return guarded(-1, [&] {
        BinaryBlockReader& reader = self(data);
        if (!bytes || count < 0 || static_cast<size_t>(count) > reader.limit() - reader.position_) return -1;
        if (count > 0) std::memcpy(bytes, &reader.data_[reader.position_], static_cast<size_t>(count));
        reader.position_ += static_cast<size_t>(count);
        return count;
    });
}

int BinaryBlockReader::readString(void* data, char* text, int max) {
    return guarded(-1, [&] {
        BinaryBlockReader& reader = self(data);
        // With position at the block's end there is no string left to read.
        if (!text || max < 1 || reader.position_ >= reader.limit()) return -1;
        const uint8_t* begin = reader.data_.data() + reader.position_;
        const void* zero = std::memchr(begin, 0, reader.limit() - reader.position_);
        if (!zero) return -1;  // unterminated within the block: nothing is consumed
        const size_t length = static_cast<const uint8_t*>(zero) - begin;
        // With max 4 and a 10-byte string, 3 bytes are copied before the zero; the return is the
        // number kept, not the stored length.
        const size_t kept = length < static_cast<size_t>(max) ? length : static_cast<size_t>(max) - 1;
        std::memcpy(text, begin, kept);
        text[kept] = '\0';
        reader.position_ += length + 1;  // a longer string is cut, but all of it is consumed
        return static_cast<int>(kept);
    });
}

uint32_t BinaryBlockReader::findBlock(void* data, const HostBlockIdent* list) {
    return guarded(0u, [&]() -> uint32_t {
        BinaryBlockReader& reader = self(data);
        // Each pass needs a full header, 4 bytes of id and 4 of length.
        while (reader.limit() - reader.position_ >= 8) {
            const uint32_t id = static_cast<uint32_t>(reader.getBigEndian(reader.position_, 4));
            const uint64_t length = reader.getBigEndian(reader.position_ + 4, 4);
            const size_t contents = reader.position_ + 8;
            // A length running past the enclosing block's end marks the reader damaged and returns
            // 0 without moving, so later searches at this level meet the same header.
            if (length > reader.limit() - contents) {
                reader.damaged_ = true;
                return 0;
            }
            const size_t end = contents + static_cast<size_t>(length);
            // A matching block is entered: its end is pushed, and limit() then stops reads there
            // until endBlock.
            if (blockListHas(list, id)) {
                reader.position_ = contents;
                reader.ends_.push_back(end);
                return id;
            }
            reader.position_ = end;  // at least 8 bytes further: the loop ends
        }
        // Fewer than 8 leftover bytes are a truncated header; an exact end is just no more blocks.
        if (reader.position_ != reader.limit()) reader.damaged_ = true;  // a partial header
        return 0;
    });
}

void BinaryBlockReader::endBlock(void* data) {
    guardedVoid([&] {
        BinaryBlockReader& reader = self(data);
        if (reader.ends_.empty()) return;
        // Jumps to the block's end whatever the module left unread, so the enclosing block's end
        // becomes the limit again.
        reader.position_ = reader.ends_.back();
        reader.ends_.pop_back();
    });
}

int BinaryBlockReader::depthOf(void* data) {
    return guarded(0, [&] { return static_cast<int>(self(data).ends_.size()); });
}

}  // namespace vhost
