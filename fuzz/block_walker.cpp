// The scripted block stream consumer of the block stream targets.
#include "fuzz/block_walker.h"

#include <cstring>
#include <string>

#include "fuzz/block_ids.h"
#include "fuzz/fuzz_host.h"
#include "host/scene/block_io_common.h"

namespace fuzzing {

namespace {

// Counts from the script reach at most 61, so a buffer of kMaxCount + 4 values always leaves
// guarded slots past any requested count.
constexpr int kMaxCount = 64;
// Every byte of a buffer starts at this value, so any byte that differs after a call was written
// by it.
constexpr uint8_t kGuard = 0xA5;

// Calls read with count values into a guarded buffer and checks the contract.
template <typename Value, typename Read>
void checkedRead(const HostLoadState& state, Read read, int count, const char* what) {
    // The buffer is larger than any count asked for, so a write past count lands in guarded bytes
    // inside the buffer, where the scan below sees it.
    Value values[kMaxCount + 4];
    std::memset(values, kGuard, sizeof(values));
    const int got = read(state.readData, values, count);
    if (got != -1 && (got < 0 || got > count)) fail(std::string(what) + " returned a count out of range");
    // On -1 nothing may be written, so the scan starts at byte 0; otherwise it starts after the
    // reported values. For example, readI4 asked for 5 that returns 3 must leave bytes 12 onward
    // untouched.
    const int touchedUpTo = got == -1 ? 0 : got;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values);
    for (size_t at = sizeof(Value) * touchedUpTo; at < sizeof(values); ++at)
        if (bytes[at] != kGuard) fail(std::string(what) + " wrote past the values it reported");
}

void readString(const HostLoadState& state, int max) {
    // 300 bytes exceed the largest max (256), so bytes past max are always inside the buffer and
    // checked.
    char text[300];
    std::memset(text, kGuard, sizeof(text));
    const int length = state.readStr(state.readData, text, max);
    if (length == -1) {
        for (char c : text)
            if (static_cast<uint8_t>(c) != kGuard) fail("readStr wrote text although it failed");
        return;
    }
    // With max > 0 the length must leave room for the terminator. Max 17 allows lengths up to 16,
    // with text[16] holding '\0'. With max 0 the scan below starts at byte 0, so nothing may be
    // written at all.
    if (length < 0 || (max > 0 && length >= max)) fail("readStr returned a length beyond max");
    if (max > 0 && text[length] != '\0') fail("readStr left the text unterminated");
    for (size_t at = static_cast<size_t>(max > 0 ? max : 0); at < sizeof(text); ++at)
        if (static_cast<uint8_t>(text[at]) != kGuard) fail("readStr wrote beyond max");
}

// A found id must deepen by exactly one and belong to the list; 0 must leave the depth alone.
uint32_t enter(const HostLoadState& state, const HostBlockIdent* list) {
    const int before = state.depth(state.readData);
    const uint32_t id = state.findBlock(state.readData, list);
    const int after = state.depth(state.readData);
    if (id != 0 && after != before + 1) fail("findBlock entered a block without deepening");
    if (id == 0 && after != before) fail("findBlock changed the depth without entering");
    if (id != 0 && !vhost::blockListHas(list, id)) fail("findBlock entered a block not in its list");
    return id;
}

// At depth 0 endBlock must change nothing.
void leave(const HostLoadState& state) {
    const int before = state.depth(state.readData);
    state.endBlock(state.readData);
    const int after = state.depth(state.readData);
    if (before > 0 && after != before - 1) fail("endBlock did not leave one block");
    if (before == 0 && after != 0) fail("endBlock at the top changed the depth");
}

// Reads everything left: every block of every level, values skipped by endBlock.
void drain(const HostLoadState& state, int budget) {
    // Each entered block gets half of what remains for its contents, so 4096 allows only about a
    // dozen nested levels, and every loop is bounded by its budget.
    while (budget-- > 0) {
        if (enter(state, allBlockIds()) != 0) {
            checkedRead<int32_t>(state, state.readI4, 1, "readI4");
            drain(state, budget / 2);
            leave(state);
        } else if (state.depth(state.readData) > 0) {
            leave(state);
        } else {
            return;
        }
    }
}

}  // namespace

// Example: 10 bytes ending in 67 give 67 % 64 = 3, a script of bytes 6–8 and a 6-byte stream. A
// script longer than the bytes before it is clipped, which leaves an empty stream.
size_t splitScript(const uint8_t* data, size_t size, const uint8_t*& script, size_t& scriptSize) {
    if (size == 0) {
        script = data;
        scriptSize = 0;
        return 0;
    }
    scriptSize = data[size - 1] % 64;
    if (scriptSize > size - 1) scriptSize = size - 1;
    script = data + size - 1 - scriptSize;
    return size - 1 - scriptSize;
}

void walkBlocks(const HostLoadState& state, const uint8_t* script, size_t scriptSize) {
    for (size_t at = 0; at < scriptSize; ++at) {
        const uint8_t op = script[at];
        // The high nibble 0–15 gives 1, 5, … 61, within kMaxCount.
        const int count = (op >> 4) * 4 + 1;  // 1 .. 61
        switch (op & 15) {
            case 0: checkedRead<char>(state, state.read, count, "read"); break;
            case 1: checkedRead<int8_t>(state, state.readI1, count, "readI1"); break;
            case 2: checkedRead<uint8_t>(state, state.readU1, count, "readU1"); break;
            case 3: checkedRead<int16_t>(state, state.readI2, count, "readI2"); break;
            case 4: checkedRead<uint16_t>(state, state.readU2, count, "readU2"); break;
            case 5: checkedRead<int32_t>(state, state.readI4, count, "readI4"); break;
            case 6: checkedRead<uint32_t>(state, state.readU4, count, "readU4"); break;
            case 7: checkedRead<float>(state, state.readFP, count, "readFP"); break;
            case 8: readString(state, (op >> 4) * 17); break;  // 0 .. 255, 0 included
            case 9: readString(state, 256); break;
            case 10: enter(state, allBlockIds()); break;
            // The high nibble 0–15 goes straight in; blockIdAt wraps it.
            case 11: enter(state, blockIdAt(op >> 4)); break;
            case 12: leave(state); break;
            // A read of zero values may return 0 or -1 but must write nothing.
            case 13: checkedRead<int32_t>(state, state.readI4, 0, "readI4"); break;
            // Ops 14 and 15 drain a few blocks in the middle of the script.
            default: drain(state, 8); break;
        }
    }
    // After the script, everything left is read so that endBlock's skipping is exercised at every
    // level.
    drain(state, 4096);
}

}  // namespace fuzzing
