// Block-structured load and save states in both encodings: exact round trips of every type,
// nested and skipped blocks, bounds within blocks, the binary layout, text errors with line
// numbers, and truncated or corrupted input that must neither crash nor hang.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/scene/block_io_binary.h"
#include "host/scene/block_io_text.h"

namespace {

// The binary encoding writes a block's id as its first four bytes, as the layout test below
// expects for 'OUTR' and 'TEST'.
constexpr uint32_t kRoot = HOST_ID4('R', 'O', 'O', 'T');
constexpr uint32_t kValues = HOST_ID4('V', 'A', 'L', 'S');
constexpr uint32_t kSkipped = HOST_ID4('S', 'K', 'I', 'P');
constexpr uint32_t kKids = HOST_ID4('K', 'I', 'D', 'S');
constexpr uint32_t kLeaf = HOST_ID4('L', 'E', 'A', 'F');
constexpr uint32_t kTail = HOST_ID4(0x01, 'T', ' ', '\'');  // not printable: written as hex

// Each ident pairs an id with a name. The text encoding writes the name before the quoted id, as
// in "{ Settings 'SETT'".
const HostBlockIdent kRootIdent = {kRoot, "Root"};
const HostBlockIdent kValuesIdent = {kValues, "Values"};
const HostBlockIdent kSkippedIdent = {kSkipped, "Not Known"};  // a token that needs quoting
const HostBlockIdent kKidsIdent = {kKids, "Kids"};
const HostBlockIdent kLeafIdent = {kLeaf, "Leaf"};
// With no name there is no token to write, so finding TAIL in the round trip shows that a block is
// found by its id alone.
const HostBlockIdent kTailIdent = {kTail, nullptr};

// Each array holds the extremes of its width and sign, so a value written or read with the wrong
// size or sign comes back changed.
const int8_t kI1[] = {-128, 0, 127};
const uint8_t kU1[] = {0, 255};
const int16_t kI2[] = {-32768, 32767, -1};
const uint16_t kU2[] = {65535, 0};
const int32_t kI4[] = {INT32_MIN, INT32_MAX, -1, 0};
const uint32_t kU4[] = {0xFFFFFFFFu, 0};
// The list holds both signed zeros, the smallest normal and subnormal values, a negative
// subnormal, values with no short decimal form, and the infinities. 16777217.0f rounds to 16777216
// as a float. The bit-for-bit memcmp check means that a lost sign of zero or a lost last digit
// fails.
const float kFP[] = {0.0f, -0.0f, FLT_MAX, -FLT_MAX, FLT_MIN, std::numeric_limits<float>::denorm_min(),
                     -3.0e-42f, 0.1f, 1.0f / 3.0f, 16777217.0f, std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity()};
// These bytes end a C string, break a line, open a quoted string, and lie above 127, in that
// order. The read must return all four unchanged.
const char kRawBytes[] = {0, '\n', '"', static_cast<char>(0xFF)};

std::string longString() {
    std::string text;
    // index % 255 runs 0..254, so each character is 1..255: index 254 gives 255 and index 255
    // gives 1 again. Because no NUL occurs, c_str() passes all 5000 characters.
    for (int index = 0; index < 5000; ++index) text += static_cast<char>(1 + index % 255);  // every byte but 0
    return text;
}

// The text starts with "quote " (6 characters), which is where the 7-byte buffer in
// readAndCheckSample cuts it.
const std::string kTricky = "quote \" backslash \\ newline\n tab\t \xE6\x97\xA5\xE6\x9C\xAC end";

template <typename T>
int count(const T& array) {
    // This works only on real arrays; given a pointer, sizeof would count the pointer instead of
    // the elements.
    return static_cast<int>(sizeof array / sizeof array[0]);
}

// This writes ROOT{VALS, SKIP, KIDS{LEAF 7, LEAF 8}} and then a top-level TAIL. The blocks that
// hold blocks are begun with 0 and the blocks that hold values with 1. readAndCheckSample must
// read in exactly this order.
void writeSample(const HostSaveState& s) {
    // The same writer data pointer goes back into every callback, and it carries the nesting depth
    // between calls.
    void* d = s.writeData;
    s.beginBlock(d, &kRootIdent, 0);
    s.beginBlock(d, &kValuesIdent, 1);
    s.writeI1(d, kI1, count(kI1));
    s.writeU1(d, kU1, count(kU1));
    s.writeI2(d, kI2, count(kI2));
    s.writeU2(d, kU2, count(kU2));
    s.writeI4(d, kI4, count(kI4));
    s.writeU4(d, kU4, count(kU4));
    s.writeFP(d, kFP, count(kFP));
    s.write(d, kRawBytes, count(kRawBytes));
    // The empty string comes first, so the reader is checked on a zero-length string that still
    // needs its terminator.
    s.writeStr(d, "");
    s.writeStr(d, longString().c_str());
    s.writeStr(d, kTricky.c_str());
    s.endBlock(d);
    // The reader never asks for SKIP, so findBlock for KIDS has to step over this block and its
    // value.
    s.beginBlock(d, &kSkippedIdent, 1);
    const int32_t ignored = 42;
    s.writeI4(d, &ignored, 1);
    s.endBlock(d);
    s.beginBlock(d, &kKidsIdent, 0);
    for (uint8_t value : {7, 8}) {
        s.beginBlock(d, &kLeafIdent, 1);
        s.writeU1(d, &value, 1);
        s.endBlock(d);
    }
    // Both leaves are closed, which leaves the writer inside ROOT and KIDS.
    EXPECT_EQ(s.depth(d), 2);
    s.endBlock(d);
    s.endBlock(d);
    s.beginBlock(d, &kTailIdent, 1);
    s.writeStr(d, "end");
    s.endBlock(d);
    // The top-level TAIL is closed, so every block begun has also been ended.
    EXPECT_EQ(s.depth(d), 0);
}

template <typename T>
std::vector<T> readArray(int (*reader)(void*, T*, int), void* data, int n) {
    // T is deduced from the reader's signature, so one helper serves every typed read. A short
    // read fails the EXPECT and still returns n elements, zero-filled past the values that were
    // read.
    std::vector<T> values(static_cast<size_t>(n));
    EXPECT_EQ(reader(data, values.data(), n), n);
    return values;
}

void readAndCheckSample(const HostLoadState& l) {
    void* d = l.readData;
    // Each list ends with {0, nullptr}. findBlock enters the first listed block it meets and
    // returns its id, or returns 0 when none is left in the current block.
    const HostBlockIdent rootList[] = {kRootIdent, {0, nullptr}};
    const HostBlockIdent valuesList[] = {kValuesIdent, {0, nullptr}};
    const HostBlockIdent kidsList[] = {kKidsIdent, {0, nullptr}};
    const HostBlockIdent leafList[] = {kLeafIdent, {0, nullptr}};
    const HostBlockIdent tailList[] = {kTailIdent, {0, nullptr}};
    ASSERT_EQ(l.findBlock(d, rootList), kRoot);
    ASSERT_EQ(l.findBlock(d, valuesList), kValues);
    // The reader is now inside ROOT and then VALS.
    EXPECT_EQ(l.depth(d), 2);
    EXPECT_EQ(readArray(l.readI1, d, count(kI1)), std::vector<int8_t>(std::begin(kI1), std::end(kI1)));
    EXPECT_EQ(readArray(l.readU1, d, count(kU1)), std::vector<uint8_t>(std::begin(kU1), std::end(kU1)));
    EXPECT_EQ(readArray(l.readI2, d, count(kI2)), std::vector<int16_t>(std::begin(kI2), std::end(kI2)));
    EXPECT_EQ(readArray(l.readU2, d, count(kU2)), std::vector<uint16_t>(std::begin(kU2), std::end(kU2)));
    // Values written in one call may be read in several.
    EXPECT_EQ(readArray(l.readI4, d, 1), std::vector<int32_t>{INT32_MIN});
    EXPECT_EQ(readArray(l.readI4, d, 3), std::vector<int32_t>(std::begin(kI4) + 1, std::end(kI4)));
    EXPECT_EQ(readArray(l.readU4, d, count(kU4)), std::vector<uint32_t>(std::begin(kU4), std::end(kU4)));
    const std::vector<float> floats = readArray(l.readFP, d, count(kFP));
    ASSERT_EQ(floats.size(), static_cast<size_t>(count(kFP)));
    EXPECT_EQ(std::memcmp(floats.data(), kFP, sizeof kFP), 0) << "floats must come back bit for bit";
    char raw[4] = {};
    EXPECT_EQ(l.read(d, raw, 4), 4);
    EXPECT_EQ(std::memcmp(raw, kRawBytes, 4), 0);
    // The buffer is pre-filled with 'x', so a missing terminator shows up in the string compares.
    std::vector<char> text(6000, 'x');
    // An empty string returns length 0 and still writes the terminator.
    EXPECT_EQ(l.readStr(d, text.data(), 6000), 0);
    EXPECT_STREQ(text.data(), "");
    // The returned length leaves out the terminator.
    EXPECT_EQ(l.readStr(d, text.data(), 6000), 5000);
    EXPECT_EQ(std::string(text.data()), longString());
    char small[7];
    EXPECT_EQ(l.readStr(d, small, sizeof small), 6);  // cut to fit, the rest consumed
    EXPECT_STREQ(small, "quote ");
    // The block is exhausted: reads fail and leave the output alone.
    int32_t untouched = 12345;
    // I4 is asked for here, and -1 means no value was taken and the output was not written.
    EXPECT_EQ(l.readI4(d, &untouched, 1), -1);
    EXPECT_EQ(untouched, 12345);
    EXPECT_EQ(l.readStr(d, small, sizeof small), -1);
    // Ending VALS brings the reader back to depth 1, inside ROOT.
    l.endBlock(d);
    EXPECT_EQ(l.depth(d), 1);
    ASSERT_EQ(l.findBlock(d, kidsList), kKids);  // SKIP is passed over
    for (uint8_t expected : {7, 8}) {
        ASSERT_EQ(l.findBlock(d, leafList), kLeaf);
        uint8_t value = 0;
        EXPECT_EQ(l.readU1(d, &value, 1), 1);
        EXPECT_EQ(value, expected);
        l.endBlock(d);
    }
    // After two leaves KIDS holds nothing more, so the search returns 0.
    EXPECT_EQ(l.findBlock(d, leafList), 0u);
    l.endBlock(d);
    EXPECT_EQ(l.findBlock(d, rootList), 0u);  // nothing more inside ROOT
    l.endBlock(d);
    EXPECT_EQ(l.depth(d), 0);
    // TAIL is found at depth 0 only after ROOT has been ended.
    ASSERT_EQ(l.findBlock(d, tailList), kTail);
    char end[8];
    EXPECT_EQ(l.readStr(d, end, sizeof end), 3);
    EXPECT_STREQ(end, "end");
    l.endBlock(d);
    // TAIL was the last block, so nothing remains at the top level.
    EXPECT_EQ(l.findBlock(d, tailList), 0u);
}

// A reader over either encoding; state is null when the text did not parse.
struct Decoded {
    std::unique_ptr<vhost::TextBlockReader> text;
    std::unique_ptr<vhost::BinaryBlockReader> binary;
    // state points into whichever reader is owned here. Moving a unique_ptr does not move its
    // pointee, so state stays valid when a Decoded is returned by value.
    const HostLoadState* state = nullptr;
    std::string error;
};

struct Encoding {
    const char* name;
    // encode runs the given write function against a fresh writer and returns its output as a
    // string. decode builds a reader from such a string.
    std::function<std::string(const std::function<void(const HostSaveState&)>&)> encode;
    std::function<Decoded(const std::string&)> decode;
};

// Each entry's name is also used to choose the expected ioMode and the checks that apply to one
// encoding only.
const Encoding kEncodings[] = {
    {"text",
     [](const std::function<void(const HostSaveState&)>& write) {
         vhost::TextBlockWriter writer;
         write(writer.state());
         return writer.text();
     },
     [](const std::string& data) {
         Decoded decoded;
         // parse returns null and fills error when the text does not parse. In that case state
         // stays null.
         decoded.text = vhost::TextBlockReader::parse(data, decoded.error);
         if (decoded.text) decoded.state = &decoded.text->state();
         return decoded;
     }},
    {"binary",
     [](const std::function<void(const HostSaveState&)>& write) {
         vhost::BinaryBlockWriter writer;
         write(writer.state());
         return std::string(writer.bytes().begin(), writer.bytes().end());
     },
     [](const std::string& data) {
         Decoded decoded;
         // The binary reader has no parse step, so decode always yields a state. Cut input is only
         // noticed later, through damaged().
         decoded.binary = std::make_unique<vhost::BinaryBlockReader>(std::vector<uint8_t>(data.begin(), data.end()));
         decoded.state = &decoded.binary->state();
         return decoded;
     }},
};

TEST(BlockIO, EveryTypeRoundTripsExactlyInBothEncodings) {
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        const std::string data = encoding.encode(writeSample);
        Decoded decoded = encoding.decode(data);
        ASSERT_NE(decoded.state, nullptr) << decoded.error;
        // A text reader reports HOST_IO_SCENE and a binary reader reports HOST_IO_OBJECT.
        EXPECT_EQ(decoded.state->ioMode, encoding.name == std::string("text") ? HOST_IO_SCENE : HOST_IO_OBJECT);
        readAndCheckSample(*decoded.state);
    }
}

TEST(BlockIO, BinaryLayoutIsIdLengthAndBigEndianValues) {
    vhost::BinaryBlockWriter writer;
    const HostSaveState& s = writer.state();
    const HostBlockIdent outer = {HOST_ID4('O', 'U', 'T', 'R'), "Outer"}, inner = {HOST_ID4('T', 'E', 'S', 'T'), "T"};
    s.beginBlock(s.writeData, &outer, 0);
    s.beginBlock(s.writeData, &inner, 1);
    const int32_t one = 1;
    const float half = 0.5f;
    s.writeI4(s.writeData, &one, 1);
    s.writeFP(s.writeData, &half, 1);
    s.writeStr(s.writeData, "ab");
    s.endBlock(s.writeData);
    s.endBlock(s.writeData);
    // Trace: TEST's length is 11 = 4 (I4 1 as 0,0,0,1) + 4 (0.5f as 0x3F000000) + 3 ("ab" and
    // NUL). OUTR's length is 19 = 8 for TEST's id and length + 11. Neither name appears in the
    // bytes.
    const std::vector<uint8_t> expected = {'O', 'U', 'T', 'R', 0, 0, 0, 19,  'T', 'E', 'S', 'T', 0,   0,
                                           0,   11,  0,   0,   0, 1, 0x3F, 0x00, 0,  0,   'a', 'b', 0};
    EXPECT_EQ(writer.bytes(), expected);
}

TEST(BlockIO, TextIsReadableAndTypedValuesDoNotMix) {
    vhost::TextBlockWriter writer;
    const HostSaveState& s = writer.state();
    const HostBlockIdent ident = {HOST_ID4('S', 'E', 'T', 'T'), "Settings"};
    s.beginBlock(s.writeData, &ident, 1);
    const uint8_t bytes[] = {1, 2};
    s.writeU1(s.writeData, bytes, 2);
    s.endBlock(s.writeData);
    // A block opens with "{ name 'ID'", each value line is indented two spaces with its type
    // before its values, and "}" closes the block.
    EXPECT_EQ(writer.text(), "{ Settings 'SETT'\n  U1 1 2\n}\n");

    std::string error;
    auto reader = vhost::TextBlockReader::parse(writer.text(), error);
    ASSERT_NE(reader, nullptr) << error;
    const HostLoadState& l = reader->state();
    const HostBlockIdent list[] = {ident, {0, nullptr}};
    ASSERT_EQ(l.findBlock(l.readData, list), ident.id);
    int8_t signedBytes[2] = {5, 5};
    EXPECT_EQ(l.readI1(l.readData, signedBytes, 2), -1);  // U1 values are not I1 values
    // The failed I1 read left the output alone.
    EXPECT_EQ(signedBytes[0], 5);
    uint8_t three[3] = {};
    EXPECT_EQ(l.readU1(l.readData, three, 3), -1);  // only two in the block
    // This succeeds after the failed reads of I1 and three U1, which shows that a failed read
    // consumes nothing.
    EXPECT_EQ(l.readU1(l.readData, three, 2), 2);
}

TEST(BlockIO, MalformedTextIsRefusedWithItsLine) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"{ Tok 'AB'\n}\n", "line 1: block start without a valid id ('ABCD' or 0x...)"},
        {"# comment\n}\n", "line 2: '}' without an open block"},
        {"\n{ T 'ABCD'\n  I4 1\n", "line 2: block 'T' is not closed"},
        {"I4 2147483648\n", "line 1: '2147483648' is not a I4 value"},
        {"U1 -1\n", "line 1: '-1' is not a U1 value"},
        {"Str \"abc\n", "line 1: malformed string"},
        {"Str \"a\\x00b\"\n", "line 1: malformed string"},
        {"XX 1\n", "line 1: unknown value type 'XX'"},
        {"FP 1.5x\n", "line 1: '1.5x' is not a float"},
        {"I2\n", "line 1: I2 without values"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(vhost::TextBlockReader::parse(c.text, error), nullptr) << c.text;
        EXPECT_EQ(error, c.expected) << c.text;
    }
}

// Reads whatever the state offers, entering every block, with a bound on the work done.
void walk(const HostLoadState& l, int depth, int& steps) {
    static const HostBlockIdent everything[] = {kRootIdent, kValuesIdent, kSkippedIdent, kKidsIdent,
                                                kLeafIdent, kTailIdent,   {0, nullptr}};
    void* d = l.readData;
    char text[64];
    int32_t integers[8];
    float floats[8];
    while (++steps < 100000 && depth < 32) {
        l.readI1(d, reinterpret_cast<int8_t*>(integers), 3);
        l.readI4(d, integers, 8);
        l.readFP(d, floats, 8);
        l.readStr(d, text, sizeof text);
        l.read(d, text, 4);
        // When no listed block is left, the loop returns and the caller ends the block it entered.
        if (!l.findBlock(d, everything)) return;
        walk(l, depth + 1, steps);
        l.endBlock(d);
    }
}

// Enters the blocks that hold blocks (inside a leaf there are only values) and skips the rest.
void enterAll(const HostLoadState& l, int depth, int& steps) {
    // Only ROOT and KIDS are listed, so findBlock passes over the other blocks without entering
    // them.
    static const HostBlockIdent containers[] = {kRootIdent, kKidsIdent, {0, nullptr}};
    while (++steps < 100000 && depth < 32 && l.findBlock(l.readData, containers)) {
        enterAll(l, depth + 1, steps);
        l.endBlock(l.readData);
    }
}

TEST(BlockIO, TruncatedAndCorruptedInputNeverCrashesOrHangs) {
    for (const Encoding& encoding : kEncodings) {
        SCOPED_TRACE(encoding.name);
        const std::string data = encoding.encode(writeSample);
        int refused = 0, intactPrefixes = 0;
        // Each strict prefix is tried, from empty up to one byte short of the whole.
        for (size_t length = 0; length < data.size(); ++length) {
            Decoded decoded = encoding.decode(data.substr(0, length));
            // Only the text encoding can refuse input; the binary decode always gives a state.
            if (!decoded.state) {
                ++refused;
                continue;
            }
            int steps = 0;
            walk(*decoded.state, 0, steps);
            EXPECT_LT(steps, 100000) << "at length " << length;
            // Each block walk entered was ended, so the reader is back at depth 0 even on cut
            // input.
            EXPECT_EQ(decoded.state->depth(decoded.state->readData), 0) << "at length " << length;
            // The empty prefix is left out, so the one intact prefix expected below is the one
            // that ends right after ROOT.
            if (decoded.binary && length > 0) {
                // Entering blocks only (no value reads that would eat header bytes), a cut
                // block must be noticed.
                Decoded structure = encoding.decode(data.substr(0, length));
                int structureSteps = 0;
                enterAll(*structure.state, 0, structureSteps);
                if (!structure.binary->damaged()) ++intactPrefixes;
            }
        }
        if (encoding.name == std::string("text")) {
            EXPECT_GT(refused, 0);
        }
        // Only the prefix that ends right after the first top-level block holds no cut block.
        if (encoding.name == std::string("binary")) {
            // The whole data is never tried, so the prefix that ends after TAIL is not counted.
            EXPECT_EQ(intactPrefixes, 1);
        }
        for (size_t at = 0; at < data.size(); at += 3) {
            std::string corrupted = data;
            // XOR with 0xA5 flips four bits, so every third byte is always changed. Only the bound
            // on work is checked here, not the depth.
            corrupted[at] = static_cast<char>(corrupted[at] ^ 0xA5);
            Decoded decoded = encoding.decode(corrupted);
            if (!decoded.state) continue;
            int steps = 0;
            walk(*decoded.state, 0, steps);
            EXPECT_LT(steps, 100000) << "corrupted at " << at;
        }
    }
}

}  // namespace
