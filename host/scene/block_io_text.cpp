// Text block-structured load and save states: the writer and the parser-backed reader.
#include "host/scene/block_io_text.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "host/scene/block_io_common.h"
#include "host/callback_guard.h"

namespace vhost {
namespace {

bool isBareWordChar(char c) {
    // Characters allowed in an unquoted block token; a token with any other character is written
    // quoted.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ':' || c == '.' || c == '-';
}

std::string quoted(const char* text) {
    std::string out = "\"";
    for (const char* c = text; *c; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        switch (byte) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Other control bytes and DEL become \xHH escapes, which quotedString turns back
                // into the same byte; a zero byte cannot reach here because the loop stops at it.
                if (byte < 0x20 || byte == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
                    out += escape;
                } else {
                    out += static_cast<char>(byte);  // UTF-8 text stays readable
                }
        }
    }
    return out + "\"";
}

std::string tokenText(const char* token) {
    // A null or empty token is written as "" so the block line still has a token word for the
    // parser to read.
    if (!token || !*token) return "\"\"";
    for (const char* c = token; *c; ++c)
        if (!isBareWordChar(*c)) return quoted(token);
    return token;
}

std::string idText(uint32_t id) {
    char text[16];
    bool printable = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((id >> shift) & 0xFF);
        // A byte outside printable ASCII, or a single quote or backslash, would break the quoted
        // form, so such an id is written as eight hex digits; e.g. an id made of the letters A, B,
        // C, D prints as 'ABCD'.
        if (c < 0x20 || c > 0x7E || c == '\'' || c == '\\') printable = false;
    }
    if (printable)
        std::snprintf(text, sizeof text, "'%c%c%c%c'", static_cast<char>(id >> 24), static_cast<char>(id >> 16),
                      static_cast<char>(id >> 8), static_cast<char>(id));
    else
        std::snprintf(text, sizeof text, "0x%08X", id);
    return text;
}

std::string floatText(float value) {
    // NaN and the infinities get fixed words that strtof accepts on reading.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));  // 9 digits: exact for float
    return text;
}

// ---- parsing -------------------------------------------------------------------------------

using Element = TextBlockReader::Element;
using Kind = TextBlockReader::Kind;

// Scans one line; at is the index of the next unread character and only moves forward.
struct LineCursor {
    const std::string& line;
    size_t at = 0;

    void skipSpace() {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    }
    // Also moves past trailing spaces, tabs and carriage returns, so a line ending in CR LF parses
    // like one ending in LF.
    bool done() {
        skipSpace();
        return at >= line.size();
    }
    // Returns the next run of non-space characters, or an empty string at the line's end, which
    // the callers then reject.
    std::string word() {
        skipSpace();
        const size_t start = at;
        while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) ++at;
        return line.substr(start, at - start);
    }
    // Reads a "quoted" string with escapes; false when it is malformed.
    bool quotedString(std::string& out) {
        skipSpace();
        if (at >= line.size() || line[at] != '"') return false;
        ++at;
        out.clear();
        while (at < line.size()) {
            const char c = line[at++];
            // The closing quote ends the string; anything after it is left for the caller, which
            // requires the line to end there.
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the line's last character leaves its escape unfinished.
            if (at >= line.size()) return false;
            const char escape = line[at++];
            switch (escape) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'x': {
                    if (at + 2 > line.size() || !std::isxdigit(static_cast<unsigned char>(line[at])) ||
                        !std::isxdigit(static_cast<unsigned char>(line[at + 1])))
                        return false;
                    // Both hex digits were checked just above, so this conversion cannot fail.
                    const int byte = std::stoi(line.substr(at, 2), nullptr, 16);
                    if (byte == 0) return false;  // strings end at a zero byte
                    out += static_cast<char>(byte);
                    at += 2;
                    break;
                }
                default: return false;
            }
        }
        // Reaching the line's end without a closing quote is malformed, since a string cannot span
        // lines.
        return false;
    }
};

bool parseId(const std::string& text, uint32_t& id) {
    // The quoted form is exactly four characters between single quotes, the first in the high
    // byte; a result of 0 is rejected because findBlock and blockListHas treat id 0 as no block.
    if (text.size() == 6 && text.front() == '\'' && text.back() == '\'') {
        id = 0;
        for (size_t index = 1; index <= 4; ++index) id = (id << 8) | static_cast<unsigned char>(text[index]);
        return id != 0;
    }
    // The hex form needs exactly eight digits after the prefix, so a shorter number such as 0x41
    // is rejected.
    if (text.size() == 10 && (text.compare(0, 2, "0x") == 0 || text.compare(0, 2, "0X") == 0)) {
        for (size_t index = 2; index < text.size(); ++index)
            if (!std::isxdigit(static_cast<unsigned char>(text[index]))) return false;
        id = static_cast<uint32_t>(std::strtoul(text.c_str() + 2, nullptr, 16));
        return id != 0;
    }
    return false;
}

bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    if (text.empty()) return false;
    // errno is cleared so that only this call's overflow rejects the word; the end check rejects
    // trailing text such as 12abc, and the range check the type's limits, e.g. 300 for U1.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

bool parseFloat(const std::string& text, float& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // Denormals set ERANGE yet parse exactly; only the whole-word check decides.
    value = std::strtof(text.c_str(), &end);
    // Trailing text such as 1.5x or a space-free suffix makes the word invalid.
    return *end == '\0';
}

struct IntegerType {
    const char* name;
    Kind kind;
    int64_t low, high;
};

// Each integer type's name, element kind and the range its values must fall in when parsed; values
// are kept as int64_t and narrowed only when read.
const IntegerType kIntegerTypes[] = {
    {"I1", Kind::I1, INT8_MIN, INT8_MAX},   {"U1", Kind::U1, 0, UINT8_MAX},
    {"I2", Kind::I2, INT16_MIN, INT16_MAX}, {"U2", Kind::U2, 0, UINT16_MAX},
    {"I4", Kind::I4, INT32_MIN, INT32_MAX}, {"U4", Kind::U4, 0, UINT32_MAX},
};

}  // namespace

// ---- writer ------------------------------------------------------------------------------

TextBlockWriter::TextBlockWriter() {
    // Scene mode, where the binary encoding uses object mode; the callbacks reach this writer
    // through writeData as in the binary writer.
    state_.ioMode = HOST_IO_SCENE;
    state_.writeData = this;
    state_.write = writeRaw;
    state_.writeI1 = writeI1;
    state_.writeU1 = writeU1;
    state_.writeI2 = writeI2;
    state_.writeU2 = writeU2;
    state_.writeI4 = writeI4;
    state_.writeU4 = writeU4;
    state_.writeFP = writeFloats;
    state_.writeStr = writeString;
    state_.beginBlock = beginBlock;
    state_.endBlock = endBlock;
    state_.depth = depthOf;
}

void TextBlockWriter::line(const std::string& content) {
    // Two spaces of indent per open block; the parser ignores leading spaces.
    text_.append(static_cast<size_t>(depth_) * 2, ' ');
    text_ += content;
    text_ += '\n';
}

template <typename Value>
void TextBlockWriter::writeIntegers(void* data, const Value* values, int count, const char* type) {
    guardedVoid([&] {
        // Writing nothing produces no line, because the parser rejects a type word with no values.
        if (!values || count <= 0) return;
        std::string content = type;
        // Widening to int64_t first makes I1 and U1 values print as numbers rather than
        // characters.
        for (int index = 0; index < count; ++index) content += ' ' + std::to_string(static_cast<int64_t>(values[index]));
        self(data).line(content);
    });
}

void TextBlockWriter::writeI1(void* d, const int8_t* v, int n) { writeIntegers(d, v, n, "I1"); }
void TextBlockWriter::writeU1(void* d, const uint8_t* v, int n) { writeIntegers(d, v, n, "U1"); }
void TextBlockWriter::writeI2(void* d, const int16_t* v, int n) { writeIntegers(d, v, n, "I2"); }
void TextBlockWriter::writeU2(void* d, const uint16_t* v, int n) { writeIntegers(d, v, n, "U2"); }
void TextBlockWriter::writeI4(void* d, const int32_t* v, int n) { writeIntegers(d, v, n, "I4"); }
void TextBlockWriter::writeU4(void* d, const uint32_t* v, int n) { writeIntegers(d, v, n, "U4"); }

void TextBlockWriter::writeFloats(void* data, const float* values, int count) {
    guardedVoid([&] {
        if (!values || count <= 0) return;
        std::string content = "FP";
        for (int index = 0; index < count; ++index) content += ' ' + floatText(values[index]);
        self(data).line(content);
    });
}

void TextBlockWriter::writeRaw(void* data, const char* bytes, int count) {
    guardedVoid([&] {
        if (!bytes || count <= 0) return;
        std::string content = "Raw";
        char hex[4];
        for (int index = 0; index < count; ++index) {
            // Each byte becomes two lowercase hex digits; the parser accepts either case.
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[index]));
            content += ' ';
            content += hex;
        }
        self(data).line(content);
    });
}

void TextBlockWriter::writeString(void* data, const char* text) {
    // A null text is written as an empty string.
    guardedVoid([&] { self(data).line("Str " + quoted(text ? text : "")); });
}

void TextBlockWriter::beginBlock(void* data, const HostBlockIdent* ident, int) {
    guardedVoid([&] {
        TextBlockWriter& writer = self(data);
        // Writes the block start with its token and id; the leaf flag is not recorded, and the
        // matching closing brace comes from endBlock.
        writer.line("{ " + tokenText(ident ? ident->token : nullptr) + " " + idText(ident ? ident->id : 0u));
        ++writer.depth_;
    });
}

void TextBlockWriter::endBlock(void* data) {
    guardedVoid([&] {
        TextBlockWriter& writer = self(data);
        // An endBlock with no open block writes nothing, keeping depth_ from going below 0.
        if (writer.depth_ == 0) return;
        --writer.depth_;
        writer.line("}");
    });
}

int TextBlockWriter::depthOf(void* data) {
    return guarded(0, [&] { return self(data).depth_; });
}

// ---- reader ------------------------------------------------------------------------------

std::unique_ptr<TextBlockReader> TextBlockReader::parse(const std::string& text, std::string& error) {
    // The whole text is parsed up front into one flat list of elements, each Begin storing in
    // match the index of its End, so the reader can skip a block in one step; open is the stack of
    // Begins still waiting for their End.
    std::vector<Element> elements;
    std::vector<std::pair<size_t, int>> open;  // (index of Begin, line number)
    int lineNumber = 0;
    size_t lineStart = 0;
    auto fail = [&](const std::string& what) {
        // Errors name the one-based line on which parsing stopped.
        error = "line " + std::to_string(lineNumber) + ": " + what;
        return nullptr;
    };
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        const std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        ++lineNumber;
        LineCursor cursor{line};
        // Blank lines and lines whose first non-space character is # are skipped.
        if (cursor.done() || line[cursor.at] == '#') continue;
        const std::string type = cursor.word();
        if (type == "{") {
            Element begin;
            begin.kind = Kind::Begin;
            cursor.skipSpace();
            // A quoted token is read with its escapes, so tokens written through quoted come back
            // unchanged.
            if (cursor.at < line.size() && line[cursor.at] == '"') {
                if (!cursor.quotedString(begin.text)) return fail("malformed block token");
            } else {
                begin.text = cursor.word();
                if (begin.text.empty()) return fail("block start without token");
            }
            if (!parseId(cursor.word(), begin.id)) return fail("block start without a valid id ('ABCD' or 0x...)");
            if (!cursor.done()) return fail("unexpected text after block id");
            open.emplace_back(elements.size(), lineNumber);
            elements.push_back(std::move(begin));
        } else if (type == "}") {
            if (open.empty()) return fail("'}' without an open block");
            if (!cursor.done()) return fail("unexpected text after '}'");
            // Links the innermost open Begin to the End about to be appended.
            elements[open.back().first].match = elements.size();
            open.pop_back();
            Element end;
            end.kind = Kind::End;
            elements.push_back(std::move(end));
        } else if (type == "Str") {
            Element value;
            value.kind = Kind::Str;
            if (!cursor.quotedString(value.text)) return fail("malformed string");
            if (!cursor.done()) return fail("unexpected text after string");
            elements.push_back(std::move(value));
        } else if (type == "FP") {
            if (cursor.done()) return fail("FP without values");
            // Every value becomes its own element, so how values were grouped on lines does not
            // matter to reads; e.g. FP 1 2 followed by FP 3 can be read by one readFP of 3.
            while (!cursor.done()) {
                Element value;
                value.kind = Kind::FP;
                const std::string word = cursor.word();
                if (!parseFloat(word, value.real)) return fail("'" + word + "' is not a float");
                elements.push_back(std::move(value));
            }
        } else if (type == "Raw") {
            if (cursor.done()) return fail("Raw without bytes");
            while (!cursor.done()) {
                const std::string word = cursor.word();
                if (word.size() != 2 || !std::isxdigit(static_cast<unsigned char>(word[0])) ||
                    !std::isxdigit(static_cast<unsigned char>(word[1])))
                    return fail("'" + word + "' is not a hex byte");
                Element value;
                value.kind = Kind::Raw;
                // The word is two checked hex digits, so this conversion cannot fail.
                value.integer = std::stoi(word, nullptr, 16);
                elements.push_back(std::move(value));
            }
        } else {
            const IntegerType* integerType = nullptr;
            for (const IntegerType& candidate : kIntegerTypes)
                if (type == candidate.name) integerType = &candidate;
            if (!integerType) return fail("unknown value type '" + type + "'");
            if (cursor.done()) return fail(type + " without values");
            while (!cursor.done()) {
                Element value;
                value.kind = integerType->kind;
                const std::string word = cursor.word();
                if (!parseInteger(word, integerType->low, integerType->high, value.integer))
                    return fail("'" + word + "' is not a " + type + " value");
                elements.push_back(std::move(value));
            }
        }
    }
    if (!open.empty()) {
        // Reports the line of the innermost block left open.
        lineNumber = open.back().second;
        return fail("block '" + elements[open.back().first].text + "' is not closed");
    }
    // A reader is created only when the whole text parsed; error is not touched on success.
    return std::unique_ptr<TextBlockReader>(new TextBlockReader(std::move(elements)));
}

TextBlockReader::TextBlockReader(std::vector<Element> elements) : elements_(std::move(elements)) {
    state_.ioMode = HOST_IO_SCENE;
    state_.readData = this;
    state_.read = readRaw;
    // Each integer callback is instantiated with its own kind, so a value written as I4 can be
    // read only by readI4, not by readU4 or readI2.
    state_.readI1 = readIntegers<int8_t, Kind::I1>;
    state_.readU1 = readIntegers<uint8_t, Kind::U1>;
    state_.readI2 = readIntegers<int16_t, Kind::I2>;
    state_.readU2 = readIntegers<uint16_t, Kind::U2>;
    state_.readI4 = readIntegers<int32_t, Kind::I4>;
    state_.readU4 = readIntegers<uint32_t, Kind::U4>;
    state_.readFP = readFloats;
    state_.readStr = readString;
    state_.findBlock = findBlock;
    state_.endBlock = endBlock;
    state_.depth = depthOf;
}

bool TextBlockReader::available(Kind kind, int count) const {
    // The count has to fit before limit() and every element in that range has to be of the
    // requested kind, so a read can neither mix kinds nor run into a block's End; when the check
    // fails nothing is consumed.
    if (count < 0 || static_cast<size_t>(count) > limit() - position_) return false;
    for (size_t index = position_; index < position_ + static_cast<size_t>(count); ++index)
        if (elements_[index].kind != kind) return false;
    return true;
}

template <typename Value, TextBlockReader::Kind kKind>
int TextBlockReader::readIntegers(void* data, Value* values, int count) {
    return guarded(-1, [&] {
        TextBlockReader& reader = self(data);
        if (!values || !reader.available(kKind, count)) return -1;
        for (int index = 0; index < count; ++index)
            values[index] = static_cast<Value>(reader.elements_[reader.position_ + static_cast<size_t>(index)].integer);
        reader.position_ += static_cast<size_t>(count);
        return count;
    });
}

int TextBlockReader::readFloats(void* data, float* values, int count) {
    return guarded(-1, [&] {
        TextBlockReader& reader = self(data);
        if (!values || !reader.available(Kind::FP, count)) return -1;
        for (int index = 0; index < count; ++index)
            values[index] = reader.elements_[reader.position_ + static_cast<size_t>(index)].real;
        reader.position_ += static_cast<size_t>(count);
        return count;
    });
}

int TextBlockReader::readRaw(void* data, char* bytes, int count) {
    return guarded(-1, [&] {
        TextBlockReader& reader = self(data);
        if (!bytes || !reader.available(Kind::Raw, count)) return -1;
        for (int index = 0; index < count; ++index)
            bytes[index] = static_cast<char>(reader.elements_[reader.position_ + static_cast<size_t>(index)].integer);
        reader.position_ += static_cast<size_t>(count);
        return count;
    });
}

int TextBlockReader::readString(void* data, char* text, int max) {
    return guarded(-1, [&] {
        TextBlockReader& reader = self(data);
        if (!text || max < 1 || !reader.available(Kind::Str, 1)) return -1;
        const std::string& value = reader.elements_[reader.position_].text;
        // A string longer than max - 1 bytes is cut, but its whole element is consumed.
        const size_t kept = value.size() < static_cast<size_t>(max) ? value.size() : static_cast<size_t>(max) - 1;
        std::memcpy(text, value.data(), kept);
        text[kept] = '\0';
        ++reader.position_;
        return static_cast<int>(kept);
    });
}

uint32_t TextBlockReader::findBlock(void* data, const HostBlockIdent* list) {
    return guarded(0u, [&]() -> uint32_t {
        TextBlockReader& reader = self(data);
        while (reader.position_ < reader.limit()) {
            const Element& element = reader.elements_[reader.position_];
            if (element.kind != Kind::Begin) {
                // Values at this level not yet read are skipped on the way to the next Begin.
                ++reader.position_;  // unread values of this level are skipped
                continue;
            }
            if (blockListHas(list, element.id)) {
                // The End's index is pushed, so reads inside stop there and endBlock can move past
                // it.
                reader.ends_.push_back(element.match);
                ++reader.position_;
                return element.id;
            }
            // A block not in the list is skipped to just past its End, together with every block
            // nested in it.
            reader.position_ = element.match + 1;
        }
        // Without a match the position is left at the limit, so findBlock at this level keeps
        // returning 0 until endBlock.
        return 0;
    });
}

void TextBlockReader::endBlock(void* data) {
    guardedVoid([&] {
        TextBlockReader& reader = self(data);
        if (reader.ends_.empty()) return;
        // Moves past the End element, whatever the module left unread inside the block.
        reader.position_ = reader.ends_.back() + 1;
        reader.ends_.pop_back();
    });
}

int TextBlockReader::depthOf(void* data) {
    // Depth is the number of blocks entered and not yet ended.
    return guarded(0, [&] { return static_cast<int>(self(data).ends_.size()); });
}

}  // namespace vhost
