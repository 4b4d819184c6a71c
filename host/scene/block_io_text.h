// The text encoding of block-structured load and save states, used inside scene files. One line
// per block start, block end or written value group, indented by depth:
//
//   { Settings 'SETT'
//     I4 3 -7
//     FP 0.100000001 -0 inf
//     Str "a \"quoted\" line\n"
//     { Layer 'LAYR'
//       U1 1 2 255
//     }
//   }
//
// A block start names its token (a bare word, or a quoted string when it is not one) and its id
// ('ABCD' when printable, else 0x hex). Value lines start with their type: I1 U1 I2 U2 I4 U4
// (decimal), FP (9 significant digits, which gives back the same 32-bit float; nan and inf
// spelt out), Str (quoted, with \" \\ \n \r \t and \xHH escapes) or Raw (hex bytes). Empty lines
// and lines starting with # are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostapi/io.h"

namespace vhost {

class TextBlockWriter {
public:
    TextBlockWriter();
    TextBlockWriter(const TextBlockWriter&) = delete;
    TextBlockWriter& operator=(const TextBlockWriter&) = delete;

    const HostSaveState& state() const { return state_; }
    const std::string& text() const { return text_; }
    int depth() const { return depth_; }

private:
    static TextBlockWriter& self(void* data) { return *static_cast<TextBlockWriter*>(data); }
    void line(const std::string& content);
    template <typename Value>
    static void writeIntegers(void* data, const Value* values, int count, const char* type);
    static void writeI1(void* data, const int8_t* values, int count);
    static void writeU1(void* data, const uint8_t* values, int count);
    static void writeI2(void* data, const int16_t* values, int count);
    static void writeU2(void* data, const uint16_t* values, int count);
    static void writeI4(void* data, const int32_t* values, int count);
    static void writeU4(void* data, const uint32_t* values, int count);
    static void writeFloats(void* data, const float* values, int count);
    static void writeRaw(void* data, const char* bytes, int count);
    static void writeString(void* data, const char* text);
    static void beginBlock(void* data, const HostBlockIdent* ident, int leaf);
    static void endBlock(void* data);
    static int depthOf(void* data);

    std::string text_;
    int depth_ = 0;
    HostSaveState state_{};
};

class TextBlockReader {
public:
    // Parses text; null with error set ("line N: ...") when it is not well formed.
    static std::unique_ptr<TextBlockReader> parse(const std::string& text, std::string& error);
    TextBlockReader(const TextBlockReader&) = delete;
    TextBlockReader& operator=(const TextBlockReader&) = delete;

    const HostLoadState& state() const { return state_; }

    enum class Kind { I1, U1, I2, U2, I4, U4, FP, Str, Raw, Begin, End };
    struct Element {
        Kind kind = Kind::I4;
        int64_t integer = 0;
        float real = 0.0f;
        std::string text;     // Str contents, or a block's token
        uint32_t id = 0;      // Begin: the block id
        size_t match = 0;     // Begin: index of its End
    };

private:
    explicit TextBlockReader(std::vector<Element> elements);
    static TextBlockReader& self(void* data) { return *static_cast<TextBlockReader*>(data); }
    size_t limit() const { return ends_.empty() ? elements_.size() : ends_.back(); }
    bool available(Kind kind, int count) const;
    template <typename Value, Kind kKind>
    static int readIntegers(void* data, Value* values, int count);
    static int readFloats(void* data, float* values, int count);
    static int readRaw(void* data, char* bytes, int count);
    static int readString(void* data, char* text, int max);
    static uint32_t findBlock(void* data, const HostBlockIdent* list);
    static void endBlock(void* data);
    static int depthOf(void* data);

    std::vector<Element> elements_;
    size_t position_ = 0;
    std::vector<size_t> ends_;  // indexes of the End elements of the entered blocks
    HostLoadState state_{};
};

}  // namespace vhost
