// ZazoDezive settings in block storage: the block tree and its counts, a lossless round trip,
// sub-blocks found by id in any order, the version 120 layout (read from its file), image names
// relative to the content folder, the question about a missing image, damaged streams and the
// damaged files under tests/data/damaged with their outcomes, and the storage field tables
// (every field keeps a value, and values outside a field's range come back inside).
//
// The streams use the binary encoding of exported settings files: a block is its four-character
// id and a 32-bit big-endian length of its contents; values are big-endian, strings end with a
// zero byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "zazodezive/io.h"
#include "zazodezive/layer.h"
#include "zazodezive/pan_flo.h"
#include "zazodezive/pen_tex.h"
#include "zazodezive/toon.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- the binary block encoding ---------------------------------------------------------------

class BlockWriter {
public:
    // Wires every HostSaveState write callback to this writer, so the module's save code appends
    // to `out` in the file encoding. Each typed callback funnels into put(), which emits
    // big-endian bytes. The opaque writeData pointer is this object, and self() turns it back into
    // the writer inside each captureless lambda.
    BlockWriter()
    {
        state_.ioMode = HOST_IO_OBJECT;
        state_.writeData = this;
        // Raw bytes are appended exactly as given, with no byte-order change, unlike the typed
        // writers below.
        state_.write = [](void *w, const char *b, int n) { self(w).out.insert(self(w).out.end(), b, b + n); };
        state_.writeI1 = [](void *w, const int8_t *v, int n) { self(w).put(v, n); };
        state_.writeU1 = [](void *w, const uint8_t *v, int n) { self(w).put(v, n); };
        state_.writeI2 = [](void *w, const int16_t *v, int n) { self(w).put(v, n); };
        state_.writeU2 = [](void *w, const uint16_t *v, int n) { self(w).put(v, n); };
        state_.writeI4 = [](void *w, const int32_t *v, int n) { self(w).put(v, n); };
        state_.writeU4 = [](void *w, const uint32_t *v, int n) { self(w).put(v, n); };
        // Each float is written through its 32-bit pattern rather than its value, so NaN,
        // infinities and every fraction survive unchanged. The bytes come out in the same
        // big-endian order as a U4.
        state_.writeFP = [](void *w, const float *v, int n) {
            for (int i = 0; i < n; ++i) {
                uint32_t bits;
                std::memcpy(&bits, &v[i], 4);
                self(w).put(&bits, 1);
            }
        };
        // The length is strlen + 1, so the zero byte that ends every stored string is written too.
        // For example, "Key" becomes four bytes.
        state_.writeStr = [](void *w, const char *text) {
            self(w).out.insert(self(w).out.end(), text, text + std::strlen(text) + 1);
        };
        // The size argument of beginBlock is ignored. The length field starts as zero and is
        // patched by end() once the contents are known.
        state_.beginBlock = [](void *w, const HostBlockIdent *ident, int) { self(w).begin(ident->id); };
        state_.endBlock = [](void *w) { self(w).end(); };
        // Reports how many blocks are still open. It is 0 between top-level blocks.
        state_.depth = [](void *w) { return static_cast<int>(self(w).open.size()); };
    }
    const HostSaveState *state() const { return &state_; }

    // Writes each value most significant byte first. Widening to uint64_t sign-extends signed
    // types, but only the low sizeof(T) bytes are emitted, so an int16_t of -2 becomes FE FF...
    // wait, it becomes FF FE, and a uint32_t 0x01020304 becomes 01 02 03 04.
    template <typename T>
    void put(const T *values, int count)
    {
        for (int i = 0; i < count; ++i)
            for (int shift = 8 * (static_cast<int>(sizeof(T)) - 1); shift >= 0; shift -= 8)
                out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(values[i]) >> shift));
    }
    // A block header is its id followed by a zero placeholder length. The offset of that
    // placeholder is pushed onto `open` so end() can fill it in.
    void begin(uint32_t id)
    {
        put(&id, 1);
        open.push_back(out.size());
        const uint32_t zero = 0;
        put(&zero, 1);
    }
    // Closes the innermost open block, so calls must nest like begin/end pairs. The length counts
    // only what follows the length field. For example, a block begun on an empty stream has its
    // length field at offsets 4..7 (at = 4); after 6 content bytes the size is 14, so the length
    // is 14 - 4 - 4 = 6.
    void end()
    {
        const size_t at = open.back();
        open.pop_back();
        const uint32_t length = static_cast<uint32_t>(out.size() - at - 4);
        for (int i = 0; i < 4; ++i)
            out[at + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
    }
    // Shorthands for hand-made streams.
    void i4(int32_t v) { put(&v, 1); }
    void u4(uint32_t v) { put(&v, 1); }
    void i2(int16_t v) { put(&v, 1); }
    // Writes the three bytes in the order given, through the same big-endian path as one-byte
    // values.
    void u1(uint8_t a, uint8_t b, uint8_t c)
    {
        const uint8_t v[3] = {a, b, c};
        put(v, 3);
    }
    // fp() and str() reuse the module's callbacks, so hand-built streams encode floats and strings
    // byte for byte like saved ones.
    void fp(float v) { state_.writeFP(this, &v, 1); }
    void str(const char *text) { state_.writeStr(this, text); }

    // `out` is the whole stream written so far. `open` holds the offsets of the length fields of
    // blocks not yet closed; it is empty after a complete save, which save() checks.
    Bytes out;
    std::vector<size_t> open;

private:
    // Recovers the writer from the opaque pointer the host state passes to each callback.
    static BlockWriter &self(void *w) { return *static_cast<BlockWriter *>(w); }
    HostSaveState state_{};
};

class BlockReader {
public:
    // Serves the HostLoadState read callbacks from `data`. `pos` is the read cursor and `ends` is
    // a stack holding the end offsets of the blocks entered through findBlock. Every read is
    // limited to the innermost entered block (see limit()), so a short or damaged value fails
    // instead of reading into the next block.
    explicit BlockReader(Bytes bytes) : data(std::move(bytes))
    {
        state_.ioMode = HOST_IO_OBJECT;
        state_.readData = this;
        // Returns -1 and leaves the cursor where it was when n is negative or fewer than n bytes
        // remain in the current block. Otherwise it copies the bytes and advances.
        state_.read = [](void *r, char *b, int n) -> int {
            if (n < 0 || !self(r).has(n))
                return -1;
            std::memcpy(b, &self(r).data[self(r).pos], static_cast<size_t>(n));
            self(r).pos += static_cast<size_t>(n);
            return n;
        };
        state_.readI1 = [](void *r, int8_t *v, int n) { return self(r).get(v, n); };
        state_.readU1 = [](void *r, uint8_t *v, int n) { return self(r).get(v, n); };
        state_.readI2 = [](void *r, int16_t *v, int n) { return self(r).get(v, n); };
        state_.readU2 = [](void *r, uint16_t *v, int n) { return self(r).get(v, n); };
        state_.readI4 = [](void *r, int32_t *v, int n) { return self(r).get(v, n); };
        state_.readU4 = [](void *r, uint32_t *v, int n) { return self(r).get(v, n); };
        // Reads n 32-bit words big-endian and copies their bit patterns into the floats, mirroring
        // writeFP. A negative n gives an empty buffer, and get() then returns -1 for it.
        state_.readFP = [](void *r, float *v, int n) -> int {
            std::vector<uint32_t> bits(static_cast<size_t>(n > 0 ? n : 0));
            if (self(r).get(bits.data(), n) != n)
                return -1;
            std::memcpy(v, bits.data(), bits.size() * 4);
            return n;
        };
        // Scans for the terminating zero only up to the current block's end. A string with no
        // terminator inside the block, or max < 1, fails with -1 and does not move the cursor. A
        // longer string is cut to max - 1 characters but still consumed through its zero byte. For
        // example, with max 4, "abcdef" yields "abc", returns 3, and leaves pos just past the
        // terminator.
        state_.readStr = [](void *r, char *text, int max) -> int {
            BlockReader &me = self(r);
            size_t end = me.pos;
            while (end < me.limit() && me.data[end])
                ++end;
            if (max < 1 || end >= me.limit())
                return -1;
            const size_t kept = std::min(end - me.pos, static_cast<size_t>(max - 1));
            std::memcpy(text, &me.data[me.pos], kept);
            text[kept] = '\0';
            me.pos = end + 1;
            return static_cast<int>(kept);
        };
        // Walks the sibling blocks from the cursor within the current block. A wanted id is
        // entered: the cursor moves to its contents and its end is pushed. Any other id is skipped
        // whole, and the skipped blocks stay behind the cursor. It returns 0 when fewer than 8
        // header bytes remain, or when a length runs past the enclosing block's end. The id list
        // ends at a zero id.
        state_.findBlock = [](void *r, const HostBlockIdent *list) -> uint32_t {
            BlockReader &me = self(r);
            while (me.limit() - me.pos >= 8) {
                const uint32_t id = me.word(me.pos), length = me.word(me.pos + 4);
                const size_t contents = me.pos + 8;
                if (length > me.limit() - contents)
                    return 0;
                bool wanted = false;
                for (const HostBlockIdent *i = list; i->id; ++i)
                    wanted = wanted || i->id == id;
                if (wanted) {
                    me.pos = contents;
                    me.ends.push_back(contents + length);
                    return id;
                }
                me.pos = contents + length;
            }
            return 0;
        };
        // Jumps to the end of the innermost entered block, so any contents the module did not read
        // are passed over. At top level, with nothing entered, it does nothing.
        state_.endBlock = [](void *r) {
            if (!self(r).ends.empty()) {
                self(r).pos = self(r).ends.back();
                self(r).ends.pop_back();
            }
        };
        // Depth is the number of blocks entered and not yet ended.
        state_.depth = [](void *r) { return static_cast<int>(self(r).ends.size()); };
    }
    const HostLoadState *state() const { return &state_; }

    // `pos` never passes limit(): reads stop at it, and findBlock and endBlock only move to
    // offsets inside the enclosing block.
    Bytes data;
    size_t pos = 0;
    std::vector<size_t> ends;

private:
    static BlockReader &self(void *r) { return *static_cast<BlockReader *>(r); }
    // The end of the innermost entered block, or of the whole stream at top level.
    size_t limit() const { return ends.empty() ? data.size() : ends.back(); }
    // Since pos <= limit(), the subtraction cannot wrap; a request of exactly the remaining bytes
    // succeeds.
    bool has(int n) const { return static_cast<size_t>(n) <= limit() - pos; }
    // Assembles a big-endian 32-bit word from four bytes. Callers check that the bytes lie inside
    // the current block first.
    uint32_t word(size_t at) const
    {
        return static_cast<uint32_t>(data[at]) << 24 | static_cast<uint32_t>(data[at + 1]) << 16 |
               static_cast<uint32_t>(data[at + 2]) << 8 | data[at + 3];
    }
    // Checks that all `count` values fit before consuming anything, so a failed read leaves the
    // cursor unmoved. Each value is built big-endian and narrowed to T, so FF FE read as int16_t
    // gives -2.
    template <typename T>
    int get(T *values, int count)
    {
        if (count < 0 || !has(count * static_cast<int>(sizeof(T))))
            return -1;
        for (int i = 0; i < count; ++i) {
            uint64_t v = 0;
            for (size_t b = 0; b < sizeof(T); ++b)
                v = v << 8 | data[pos++];
            values[i] = static_cast<T>(v);
        }
        return count;
    }
    HostLoadState state_{};
};

// ---- the block tree of a stream ----------------------------------------------------------------

uint32_t id4(const char *s) { return HOST_ID4(s[0], s[1], s[2], s[3]); }

// One block of a parsed stream, for inspecting and rebuilding saved settings in tests.
struct Node {
    uint32_t id = 0;
    Bytes values;               // contents of a value block
    std::vector<Node> children; // sub-blocks of a block that holds blocks
};

// The fixed list of ids whose contents are sub-blocks. Every other id, including unknown ones, is
// treated as a value block whose bytes are kept raw.
bool holdsBlocks(uint32_t id)
{
    for (const char *parent : {"OPT1", "ELB1", "HLB1", "EPS1", "EDS1", "EGX1", "EDX1", "EBX1", "HGD1"})
        if (id == id4(parent))
            return true;
    return false;
}

// Parses the blocks between `from` and `to` into a tree, descending into container ids. The first
// expectation flags a block whose length runs past its parent. The last flags leftover bytes too
// few to form a header.
std::vector<Node> parse(const Bytes &b, size_t from, size_t to)
{
    std::vector<Node> nodes;
    while (from + 8 <= to) {
        Node n;
        n.id = static_cast<uint32_t>(b[from]) << 24 | b[from + 1] << 16 | b[from + 2] << 8 | b[from + 3];
        const size_t length = static_cast<size_t>(b[from + 4]) << 24 | b[from + 5] << 16 |
                              b[from + 6] << 8 | b[from + 7];
        const size_t begin = from + 8, end = begin + length;
        EXPECT_LE(end, to);
        if (holdsBlocks(n.id))
            n.children = parse(b, begin, end);
        else
            n.values.assign(b.begin() + static_cast<long>(begin), b.begin() + static_cast<long>(end));
        nodes.push_back(n);
        from = end;
    }
    EXPECT_EQ(from, to);
    return nodes;
}

// Rebuilds a stream from a tree, recomputing every length through begin/end. This way, reordered,
// removed or inserted nodes still give a well-formed stream.
void serialize(const std::vector<Node> &nodes, BlockWriter &w)
{
    for (const Node &n : nodes) {
        w.begin(n.id);
        if (holdsBlocks(n.id))
            serialize(n.children, w);
        else
            w.out.insert(w.out.end(), n.values.begin(), n.values.end());
        w.end();
    }
}

// Convenience form that returns the bytes of a fresh writer.
Bytes serialize(const std::vector<Node> &nodes)
{
    BlockWriter w;
    serialize(nodes, w);
    return w.out;
}

// The ids of one level in order, for comparing block layouts.
std::vector<uint32_t> ids(const std::vector<Node> &nodes)
{
    std::vector<uint32_t> list;
    for (const Node &n : nodes)
        list.push_back(n.id);
    return list;
}

// `index` counts 4-byte values, not bytes: index 1 reads bytes 4..7 as a signed big-endian
// integer.
int32_t i4At(const Bytes &values, size_t index)
{
    return static_cast<int32_t>(static_cast<uint32_t>(values[4 * index]) << 24 | values[4 * index + 1] << 16 |
                                values[4 * index + 2] << 8 | values[4 * index + 3]);
}

// Takes the text up to the first zero byte, so it relies on the block holding a terminated string.
std::string strOf(const Node &n) { return std::string(reinterpret_cast<const char *>(n.values.data())); }

// Finds the nth block with the given id on one level, counting from 0. It returns nullptr when
// fewer than nth + 1 blocks have that id.
const Node *child(const std::vector<Node> &nodes, const char *id, int nth = 0)
{
    for (const Node &n : nodes)
        if (n.id == id4(id) && nth-- == 0)
            return &n;
    return nullptr;
}

// A file under tests/data; empty when it cannot be read.
Bytes dataFile(const std::string &name)
{
    // A file that cannot be opened gives an empty range, hence an empty vector. Callers check for
    // that before use.
    std::ifstream file(std::string(VELTOR_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// ---- instances -------------------------------------------------------------------------------------

// An instance record outside the host's life cycle, to load into beside a registered one.
struct LooseInstance {
    // calloc zeroes the record before TTSetDefaults fills it. Copying is deleted so each record's
    // layers are deleted and the memory freed exactly once, by the destructor.
    LooseInstance()
    {
        inst = static_cast<TTInstance *>(calloc(1, sizeof(TTInstance)));
        TTSetDefaults(inst);
    }
    ~LooseInstance()
    {
        DelAllLayer(inst);
        free(inst);
    }
    LooseInstance(const LooseInstance &) = delete;
    LooseInstance &operator=(const LooseInstance &) = delete;
    TTInstance *inst;
};

// Saves through the module's entry point into a fresh writer. Every block begun must have been
// ended.
Bytes save(TTInstance *inst)
{
    BlockWriter w;
    TT_SaveMain(inst, w.state());
    EXPECT_TRUE(w.open.empty());
    return w.out;
}

// Returns TT_LoadMain's result unchanged. The tests expect 1 from loads that proceed and 0 from
// the empty file.
int load(TTInstance *inst, const Bytes &bytes)
{
    BlockReader r(bytes);
    return TT_LoadMain(inst, r.state());
}

// These casts do not check the layer type; callers must already know it.
EdgeLayerData *edge(TTLayer *layer) { return static_cast<EdgeLayerData *>(layer->data); }
ToneLayerData *tone(TTLayer *layer) { return static_cast<ToneLayerData *>(layer->data); }

// Seed-derived values let each gradient differ from the others. floSource is 3 + seed % 29 (3..31)
// and floMode alternates between 1 and 2. Key positions are 0.1 * (k / 2), so keys come in pairs
// at one position; with seed 1 and 3 keys, positions are 0, 0, 0.1 and values 0.7, 1.4, 2.1.
// Because of these shared positions, key order must be kept. floMax = 1/3 + seed is not exact in
// binary, which tests that floats survive bit for bit.
void fillGradient(TTFloParam *p, int seed, int keys)
{
    p->floEnabled = 1;
    p->floSource = 3 + seed % 29;
    p->floMode = 1 + seed % 2;
    p->floMin = -0.25f * static_cast<float>(seed);
    p->floMax = 1.0f / 3.0f + static_cast<float>(seed);
    snprintf(p->floItemName, sizeof(p->floItemName), "Light %d", seed);
    for (int k = 0; k < keys; ++k)
        flo_addKeyLast(p, 0.1f * static_cast<float>(k / 2), 0.7f * static_cast<float>(k + seed), k % 2, k + seed);
}

// Every stored field of an outline layer set away from its default.
void fillEdge(EdgeLayerData *d, int seed)
{
    // The seed makes two outline layers differ in colour, opacity, random ranges and gradients.
    // Stroke FX slot i gets i + 1 keys.
    const float f = static_cast<float>(seed);
    d->penColor[0] = 10;
    d->penColor[1] = 200;
    d->penColor[2] = static_cast<uint8_t>(seed);
    d->opacity = 55.5f + f;
    d->penType = 1;
    d->penSize = 3.25f;
    d->penSizePct = 150;
    d->softness = 0.1f;
    d->stretch = 75;
    d->angle = -30;
    d->space = 12.5f;
    d->penAntialias = 4;
    d->texAntialias = 1;
    d->texAAStrength = 0.3f;
    d->pixelBlending = 1;
    d->haStrength = 33;
    for (int i = 0; i < TT_FX_COUNT; ++i) {
        TTTexInput &t = d->fxTexture[i];
        t.texEnabled = 1;
        t.texMode = 2;
        t.texStrength = 0.5f + static_cast<float>(i);
        t.texShiftX = -3 * i;
        t.texShiftY = 7 + i;
        t.texInvert = 1;
        t.texScreen = 0;
        fillGradient(&d->fxParam[i], seed + i, i + 1);
        TTRandInput &r = d->fxRandom[i];
        r.rndEnabled = 1;
        r.rndMode = 1;
        r.rndMin = -f - static_cast<float>(i);
        r.rndMax = 2.5f * static_cast<float>(i);
    }
    d->sfxDummy = 0;
    fillGradient(&d->distFX, seed + 10, 3);
    d->objectBorder = 0;
    d->objectExpand = 1;
    d->normalEdge = 0;
    d->normalUnit = 1;
    d->normalParam = 0.125f;
    d->mountain = 1.1f;
    d->valley = 2.2f;
    fillGradient(&d->normalFX, seed + 11, 2);
    d->depthBorder = 1;
    d->depthThreshold = 0.07f;
    fillGradient(&d->depthFX, seed + 12, 1);
    d->surfaceBorder = 0;
    d->groupBorder = 1;
    d->bufferBorder = 1;
    d->bufferSource = 12;
    d->bufferAllPixels = 1;
    d->bufferMode = 1;
    d->bufferThreshold = 0.45f;
    d->bufferInvert = 1;
    fillGradient(&d->bufferFX, seed + 13, 4);
    d->outline = 1;
    d->outlineSide = 2;
    // A mask with the top bit set checks that all 32 unsigned bits are stored.
    d->cutMask = 0x80000005u;
    d->overDraw = 1;
    d->zCheck = 0;
}

// Fixed values for every stored halftone field, with a three-key gradient seeded at 20.
void fillTone(ToneLayerData *d)
{
    d->baseMode = 2;
    d->baseColor[0] = 1;
    d->baseColor[1] = 2;
    d->baseColor[2] = 3;
    d->colorMode = 1;
    d->toneColor[0] = 40;
    d->toneColor[1] = 50;
    d->toneColor[2] = 60;
    d->drawMode = 3;
    d->colorDrawMode = 5;
    d->toneType = 4;
    d->thickness = 1.5f;
    d->spaceX = 6;
    d->spaceY = 7.5f;
    d->shiftX = -1;
    d->shiftY = 0.5f;
    d->toneAlpha = 80;
    d->inputBuffer = 1;
    d->inputSource = 21;
    fillGradient(&d->gradient, 20, 3);
    d->toneSmoothing = 0;
}

// Sets every stored instance option; fillRich relies on these being away from the defaults.
void fillOptions(TTInstance *inst)
{
    inst->bufferDivision = 4;
    inst->bufferOptimize = 1;
    inst->mapSegmentMB = 16;
    inst->aaLevel = 3;
    inst->aaAdaptive = 1;
    inst->aaTolerance = 0.0125f;
    inst->aaResampling = 1;
    inst->haAntialias = 0;
    inst->visualEditor = 1;
    inst->useLWDepth = 1;
    inst->toonMapOutput = 2;
    inst->exportLayered = 1;
    inst->disableVavEvorova = 1;
    inst->disableColor = 1;
    inst->disableColorRGB[0] = 9;
    inst->disableColorRGB[1] = 8;
    inst->disableColorRGB[2] = 7;
    snprintf(inst->mapPath, sizeof(inst->mapPath), "/renders/toon/map");
    inst->rtTransparency = 1;
    inst->rtTransparencyLimit = 12.5f;
    inst->rtReflection = 1;
    inst->rtReflectionLimit = 87.5f;
}

// Streams the field's own text into the failure message, so a mismatch names the field.
#define SAME(field) EXPECT_EQ(a.field, b.field) << #field
// The do/while(0) lets SAME3 stand as one statement after an if without braces.
#define SAME3(field)               \
    do {                           \
        SAME(field[0]);            \
        SAME(field[1]);            \
        SAME(field[2]);            \
    } while (0)

// The key counts are asserted equal before walking, so both lists are stepped together and end
// together. Keys are compared in list order, which also checks their order.
void expectSameGradient(const TTFloParam &a, const TTFloParam &b, const char *what)
{
    SCOPED_TRACE(what);
    SAME(target);
    SAME(floEnabled);
    SAME(floSource);
    SAME(floMode);
    SAME(floMin);
    SAME(floMax);
    EXPECT_STREQ(a.floItemName, b.floItemName);
    ASSERT_EQ(flo_getKeyNum(&a), flo_getKeyNum(&b));
    for (const TTFloKey *x = a.floKeys, *y = b.floKeys; x; x = x->next, y = y->next) {
        EXPECT_EQ(x->pos, y->pos);
        EXPECT_EQ(x->value, y->value);
        EXPECT_EQ(x->keyType, y->keyType);
        EXPECT_EQ(x->keyFlag, y->keyFlag);
    }
}

// Image handles are compared as pointer values, so both records must refer to the same host image
// or both be null.
void expectSameEdge(const EdgeLayerData &a, const EdgeLayerData &b)
{
    SAME3(penColor);
    SAME(opacity);
    SAME(penType);
    SAME(penSize);
    SAME(penSizePct);
    SAME(softness);
    SAME(stretch);
    SAME(angle);
    SAME(space);
    SAME(penImage);
    SAME(penAntialias);
    SAME(texAntialias);
    SAME(texAAStrength);
    SAME(pixelBlending);
    SAME(haStrength);
    for (int i = 0; i < TT_FX_COUNT; ++i) {
        SCOPED_TRACE(testing::Message() << "pen value " << i);
        SAME(fxTexture[i].texTarget);
        SAME(fxTexture[i].texEnabled);
        SAME(fxTexture[i].texMode);
        SAME(fxTexture[i].texImage);
        SAME(fxTexture[i].texStrength);
        SAME(fxTexture[i].texShiftX);
        SAME(fxTexture[i].texShiftY);
        SAME(fxTexture[i].texInvert);
        SAME(fxTexture[i].texScreen);
        expectSameGradient(a.fxParam[i], b.fxParam[i], "stroke FX");
        SAME(fxRandom[i].rndTarget);
        SAME(fxRandom[i].rndEnabled);
        SAME(fxRandom[i].rndMode);
        SAME(fxRandom[i].rndMin);
        SAME(fxRandom[i].rndMax);
    }
    SAME(sfxDummy);
    expectSameGradient(a.distFX, b.distFX, "distance");
    SAME(objectBorder);
    SAME(objectExpand);
    SAME(normalEdge);
    SAME(normalUnit);
    SAME(normalParam);
    SAME(mountain);
    SAME(valley);
    expectSameGradient(a.normalFX, b.normalFX, "normal");
    SAME(depthBorder);
    SAME(depthThreshold);
    expectSameGradient(a.depthFX, b.depthFX, "depth");
    SAME(surfaceBorder);
    SAME(groupBorder);
    SAME(bufferBorder);
    SAME(bufferSource);
    SAME(bufferAllPixels);
    SAME(bufferMode);
    SAME(bufferThreshold);
    SAME(bufferInvert);
    expectSameGradient(a.bufferFX, b.bufferFX, "buffer");
    SAME(outline);
    SAME(outlineSide);
    SAME(cutMask);
    SAME(overDraw);
    SAME(zCheck);
}

void expectSameTone(const ToneLayerData &a, const ToneLayerData &b)
{
    SAME(baseMode);
    SAME3(baseColor);
    SAME(colorMode);
    SAME3(toneColor);
    SAME(drawMode);
    SAME(colorDrawMode);
    SAME(toneType);
    SAME(toneImage);
    SAME(thickness);
    SAME(spaceX);
    SAME(spaceY);
    SAME(shiftX);
    SAME(shiftY);
    SAME(toneAlpha);
    SAME(inputBuffer);
    SAME(inputSource);
    expectSameGradient(a.gradient, b.gradient, "tone gradient");
    SAME(toneSmoothing);
}

void expectSameOptions(const TTInstance &a, const TTInstance &b)
{
    SAME(bufferDivision);
    SAME(bufferOptimize);
    SAME(mapSegmentMB);
    SAME(aaLevel);
    SAME(aaAdaptive);
    SAME(aaTolerance);
    SAME(aaResampling);
    SAME(haAntialias);
    SAME(visualEditor);
    SAME(useLWDepth);
    SAME(toonMapOutput);
    SAME(exportLayered);
    SAME(disableVavEvorova);
    SAME(disableColor);
    SAME3(disableColorRGB);
    EXPECT_STREQ(a.mapPath, b.mapPath);
    SAME(rtTransparency);
    SAME(rtTransparencyLimit);
    SAME(rtReflection);
    SAME(rtReflectionLimit);
}

// Asserting equal layer counts lets both lists be walked in step. The type is asserted before the
// data is cast, so edge() and tone() never read a record of the other kind.
void expectSameInstance(TTInstance *a, TTInstance *b)
{
    expectSameOptions(*a, *b);
    ASSERT_EQ(GetLayerNum(a), GetLayerNum(b));
    for (TTLayer *x = a->layerHead, *y = b->layerHead; x; x = x->next, y = y->next) {
        SCOPED_TRACE(x->name);
        EXPECT_STREQ(x->name, y->name);
        EXPECT_EQ(x->enabled, y->enabled);
        EXPECT_EQ(x->groupMask, y->groupMask);
        ASSERT_EQ(x->type, y->type);
        if (x->type == TT_LAYER_EDGE)
            expectSameEdge(*edge(x), *edge(y));
        else
            expectSameTone(*tone(x), *tone(y));
    }
}

// The invariants every later user of an instance relies on.
void expectConsistent(const TTInstance *inst)
{
    // Counts the list to compare with layerCount at the end.
    int count = 0;
    // With no current layer the condition already holds; otherwise the current layer must turn up
    // in the list.
    bool currentListed = inst->currentLayer == nullptr;
    const TTLayer *prev = nullptr;
    for (const TTLayer *layer = inst->layerHead; layer; prev = layer, layer = layer->next, ++count) {
        // Each back link must point at the layer just visited, so the list reads the same in both
        // directions.
        ASSERT_EQ(layer->prev, prev);
        ASSERT_TRUE(layer->type == TT_LAYER_EDGE || layer->type == TT_LAYER_TONE);
        ASSERT_NE(layer->data, nullptr);
        // Names must hold a zero byte inside their buffer, so reading them never runs past it.
        ASSERT_NE(std::memchr(layer->name, 0, sizeof(layer->name)), nullptr);
        currentListed = currentListed || inst->currentLayer == layer;
        std::vector<const TTFloParam *> gradients;
        if (layer->type == TT_LAYER_EDGE) {
            const EdgeLayerData *d = static_cast<const EdgeLayerData *>(layer->data);
            // Indices that later code uses to pick table entries must be inside their counts.
            ASSERT_TRUE(d->penType >= 0 && d->penType < TT_PEN_TYPES);
            ASSERT_TRUE(d->bufferSource >= 0 && d->bufferSource < TT_BUFFER_SOURCES);
            for (const TTFloParam &p : d->fxParam)
                gradients.push_back(&p);
            for (const TTFloParam *p : {&d->distFX, &d->normalFX, &d->depthFX, &d->bufferFX})
                gradients.push_back(p);
        } else {
            const ToneLayerData *d = static_cast<const ToneLayerData *>(layer->data);
            ASSERT_TRUE(d->toneType >= 0 && d->toneType < TT_TONE_TYPES);
            gradients.push_back(&d->gradient);
        }
        for (const TTFloParam *p : gradients) {
            ASSERT_TRUE(p->floSource >= 0 && p->floSource < FLO_SOURCE_COUNT);
            ASSERT_TRUE(p->floMode >= 0 && p->floMode < FLO_MODE_COUNT);
            ASSERT_NE(std::memchr(p->floItemName, 0, sizeof(p->floItemName)), nullptr);
            // Keys must be in non-decreasing position order; equal positions are allowed.
            for (const TTFloKey *k = p->floKeys; k && k->next; k = k->next)
                ASSERT_FALSE(k->next->pos < k->pos) << "keys in position order";
        }
    }
    EXPECT_EQ(inst->layerCount, count);
    EXPECT_TRUE(currentListed);
    EXPECT_NE(std::memchr(inst->mapPath, 0, sizeof(inst->mapPath)), nullptr);
    // The antialias level is held to 0..4.
    EXPECT_TRUE(inst->aaLevel >= 0 && inst->aaLevel <= 4);
}

// Each test gets a filter instance created through the host, plus the handler that made it. The
// handler's load and save callbacks test the same path the host takes, while the free functions
// save() and load() call the module directly.
class ZazoDeziveIoTest : public ModuleTest {
protected:
    void SetUp() override
    {
        // The base fixture sets up the fake host before the instance is created.
        ModuleTest::SetUp();
        filter = static_cast<TTInstance *>(create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive"));
        handler = handlers.back().get();
    }

    // An instance with two outline layers and a halftone layer, every field away from its default.
    void fillRich(TTInstance *inst)
    {
        // Two outline layers with different seeds and one halftone layer make three layers in all,
        // as the truncation test expects for the whole stream.
        fillOptions(inst);
        fillEdge(edge(inst->layerHead), 1);
        TTLayer *tones = AddLayer(inst, TT_LAYER_TONE, -1);
        fillTone(tone(tones));
        tones->groupMask = 0xF0F0F0F0u;
        // The quotes check that names are stored as plain bytes.
        snprintf(tones->name, sizeof(tones->name), "Shading \"tones\"");
        TTLayer *second = AddLayer(inst, TT_LAYER_EDGE, -1);
        fillEdge(edge(second), 2);
        // The second outline layer is disabled so the enabled flag is stored both ways.
        second->enabled = 0;
        // 80 characters is the longest name that survives a round trip, as
        // NamesAreStoredUpToTheirMaximum shows.
        snprintf(second->name, sizeof(second->name), "%s", std::string(80, 'n').c_str());
    }

    TTInstance *filter = nullptr;
    Handler *handler = nullptr;
};

// ---- the block tree ------------------------------------------------------------------------------

TEST_F(ZazoDeziveIoTest, BlockTreeAndItsCounts)
{
    // The filter starts with one outline layer; this adds a halftone layer behind it.
    AddLayer(filter, TT_LAYER_TONE, -1);
    // Three keys in stroke FX slot 2 add three blocks to that group, so its count becomes 9 while
    // the others stay at 6.
    fillGradient(&edge(filter->layerHead)->fxParam[2], 0, 3);
    // Saving twice, once for the bytes and once for their size, also relies on two saves giving
    // the same length.
    const std::vector<Node> root = parse(save(filter), 0, save(filter).size());

    ASSERT_EQ(ids(root), (std::vector<uint32_t>{id4("HED1"), id4("OPT1"), id4("LHD1"), id4("ELB1"),
                                                 id4("LHD1"), id4("HLB1")}));
    // The header's first value is the version (200). The second is the number of root blocks: 6
    // here.
    EXPECT_EQ(i4At(root[0].values, 0), 200);
    EXPECT_EQ(i4At(root[0].values, 1), 6) << "block count for one outline and one halftone layer";
    // The options block holds 7 sub-blocks, and its first one, OHD1, announces that count.
    EXPECT_EQ(root[1].children.size(), 7u);
    EXPECT_EQ(i4At(child(root[1].children, "OHD1")->values, 0), 7);

    // Each layer header announces its layer block's sub-block count: 22 for the outline and 6 for
    // the halftone. The type is the third value. The header is four 4-byte values (16 bytes) plus
    // "Layer1" with its zero byte (7 bytes).
    EXPECT_EQ(i4At(root[2].values, 0), 22);
    EXPECT_EQ(i4At(root[2].values, 2), TT_LAYER_EDGE);
    EXPECT_EQ(root[2].values.size(), 16u + 7u) << "four values and \"Layer1\"";
    EXPECT_EQ(root[3].children.size(), 22u);
    EXPECT_EQ(i4At(root[4].values, 0), 6);
    EXPECT_EQ(root[5].children.size(), 6u);

    // Each FX group announces its own block count; the six stroke FX carry their index.
    for (int i = 0; i < TT_FX_COUNT; ++i) {
        // Stroke FX groups are told apart only by order and by the index in their ESI1 block, so
        // the nth group must carry index n.
        const Node *group = child(root[3].children, "EPS1", i);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->children[0].id, id4("ESI1"));
        EXPECT_EQ(i4At(group->children[0].values, 0), i);
        EXPECT_EQ(i4At(group->children[0].values, 1), static_cast<int>(group->children.size()));
        EXPECT_EQ(group->children.size(), 6u + (i == 2 ? 3u : 0u));
    }
    // The four outline gradients outside the stroke FX have no keys here, so each group has
    // exactly its count, gradient and item blocks.
    for (const char *gradientOnly : {"EDS1", "EGX1", "EDX1", "EBX1"}) {
        const Node *group = child(root[3].children, gradientOnly);
        ASSERT_NE(group, nullptr) << gradientOnly;
        EXPECT_EQ(ids(group->children), (std::vector<uint32_t>{id4("ESI1"), id4("ESG1"), id4("EGI1")}));
        EXPECT_EQ(i4At(group->children[0].values, 1), 3);
    }
    // "OAA1" starts with the antialias level, as settings files patched by tools expect.
    filter->aaLevel = 3;
    // A fresh save after changing the level shows that OAA1's first value follows the field.
    const std::vector<Node> again = parse(save(filter), 0, save(filter).size());
    EXPECT_EQ(i4At(child(again[1].children, "OAA1")->values, 0), 3);
}

// ---- round trip ----------------------------------------------------------------------------------

TEST_F(ZazoDeziveIoTest, SaveThenLoadGivesTheSameInstance)
{
    // Every field is set away from its default, so a field that fails to load shows up as a
    // difference.
    fillRich(filter);
    const Bytes stored = save(filter);
    LooseInstance loaded;
    // Loading into a separate record, rather than back into the filter, means nothing can pass by
    // being left over.
    ASSERT_EQ(load(loaded.inst, stored), 1);
    expectSameInstance(filter, loaded.inst);
    expectConsistent(loaded.inst);
    // Byte-identical re-saving shows that loading lost nothing the save writes.
    EXPECT_EQ(save(loaded.inst), stored) << "a second save writes the same bytes";
}

TEST_F(ZazoDeziveIoTest, NamesAreStoredUpToTheirMaximum)
{
    // 87 characters are written, but only 80 come back, so longer names are cut when stored or
    // loaded.
    snprintf(filter->layerHead->name, sizeof(filter->layerHead->name), "%s", std::string(87, 'a').c_str());
    // A 259-character path comes back whole.
    snprintf(filter->mapPath, sizeof(filter->mapPath), "%s", std::string(259, 'p').c_str());
    LooseInstance loaded;
    ASSERT_EQ(load(loaded.inst, save(filter)), 1);
    EXPECT_EQ(std::string(loaded.inst->layerHead->name), std::string(80, 'a'));
    EXPECT_EQ(std::string(loaded.inst->mapPath), std::string(259, 'p'));
}

TEST_F(ZazoDeziveIoTest, LoadingThroughTheHostRefreshesCountAndCapture)
{
    // A LooseInstance starts with no layers, so this source ends up with a halftone layer and an
    // outline layer.
    LooseInstance source;  // two layers where the filter has one
    AddLayer(source.inst, TT_LAYER_TONE, -1);
    edge(AddLayer(source.inst, TT_LAYER_EDGE, -1))->depthBorder = 1;
    // The scene's depth-buffer request starts off, so it switching on after the load can only come
    // from the loaded outline layer, which has depthBorder set.
    ASSERT_EQ(DBA_GetSceneDataBase(0)->needBufferDepth, 0);
    const Bytes stored = save(source.inst);

    BlockReader reader(stored);
    // Host callbacks return nullptr when no error is reported.
    EXPECT_EQ(handler->inst.load(filter, reader.state()), nullptr);
    EXPECT_EQ(filter->layerCount, 2);
    // After a host load the current layer is reset to the first layer and layerCount matches the
    // list.
    EXPECT_EQ(filter->currentLayer, filter->layerHead);
    EXPECT_EQ(DBA_GetSceneDataBase(0)->needBufferDepth, 1);

    BlockWriter writer;
    EXPECT_EQ(handler->inst.save(filter, writer.state()), nullptr);
    // The host save path writes the same bytes as the direct save of the source.
    EXPECT_EQ(writer.out, stored);
}

TEST_F(ZazoDeziveIoTest, SubBlocksAreFoundByIdInAnyOrderAndUnknownOnesPassedOver)
{
    fillRich(filter);
    const Bytes stored = save(filter);
    std::vector<Node> root = parse(stored, 0, stored.size());
    Node unknown;
    // An unknown value block of six bytes, placed wherever a reader might stumble on it.
    unknown.id = id4("ZZZ9");
    unknown.values = {0, 0, 0, 1, 'x', 0};
    // Reverse every block list below the root ("SFX_ID1" then comes last in its group; gradient
    // keys keep their order, which decides between keys at one position) and put an unknown
    // block first at every level.
    std::function<void(std::vector<Node> &)> shuffle = [&](std::vector<Node> &nodes) {
        // Reversal puts the counted header blocks last, so the module cannot depend on reading
        // them first.
        std::reverse(nodes.begin(), nodes.end());
        std::vector<Node *> keys;
        // The key blocks are reversed a second time in place to restore their original order. For
        // example, [ESI, ESG, EGI, K1, K2] reversed is [K2, K1, EGI, ESG, ESI], and swapping the
        // keys gives [K1, K2, EGI, ESG, ESI].
        for (Node &n : nodes)
            if (n.id == id4("EGK1"))
                keys.push_back(&n);
        for (size_t i = 0; i < keys.size() / 2; ++i)
            std::swap(*keys[i], *keys[keys.size() - 1 - i]);
        for (Node &n : nodes)
            if (holdsBlocks(n.id))
                shuffle(n.children);
        nodes.insert(nodes.begin(), unknown);
    };
    // The root blocks keep their order, since layer headers must precede their layer blocks; only
    // their insides are shuffled.
    for (Node &n : root)
        if (holdsBlocks(n.id))
            shuffle(n.children);
    // At the root, unknown blocks go right after the header and at the very end.
    root.insert(root.begin() + 1, unknown);
    root.push_back(unknown);
    LooseInstance loaded;
    ASSERT_EQ(load(loaded.inst, serialize(root)), 1);
    expectSameInstance(filter, loaded.inst);
}

TEST_F(ZazoDeziveIoTest, MissingBlocksLeaveTheDefaults)
{
    // A header and one outline layer header without its layer block: the layer has every default.
    BlockWriter w;
    // The header's block count of 3 exceeds the two blocks present, so this stream is short by one
    // block.
    w.begin(id4("HED1"));
    w.i4(200);
    w.i4(3);
    w.end();
    // The layer header's values are, in order: the layer block's count, the second value, the
    // type, the group mask, and the name.
    w.begin(id4("LHD1"));
    w.i4(22);
    w.i4(1);
    w.i4(TT_LAYER_EDGE);
    w.u4(6);
    w.str("Bare");
    w.end();
    LooseInstance fresh;
    // Options are set before loading and copied, so their surviving the load shows that a stream
    // with no options block leaves them alone.
    fillOptions(fresh.inst);
    const TTInstance options = *fresh.inst;
    ASSERT_EQ(load(fresh.inst, w.out), 1);
    ASSERT_EQ(GetLayerNum(fresh.inst), 1);
    EXPECT_STREQ(fresh.inst->layerHead->name, "Bare");
    EXPECT_EQ(fresh.inst->layerHead->groupMask, 6u);
    LooseInstance defaults;
    // A freshly added outline layer supplies the default values to compare against.
    AddLayer(defaults.inst, TT_LAYER_EDGE, 0);
    expectSameEdge(*edge(defaults.inst->layerHead), *edge(fresh.inst->layerHead));
    expectSameOptions(options, *fresh.inst);
}

// ---- the version 120 layout -------------------------------------------------------------------------

TEST_F(ZazoDeziveIoTest, Version120FileLoads)
{
    int keyLight = 0;
    // Registers a light named "Key" with the fake host, so a gradient that names it can be linked
    // at load time.
    host.addLight(&keyLight);
    host.itemNames[&keyLight] = "Key";

    // Stored with "LayerDepth" on, an outline layer with "Expand" on, a paint-map layer and a
    // halftone layer whose gradient names the light "Key".
    const Bytes old = dataFile("zazodezive_v120.TT2");
    ASSERT_FALSE(old.empty());
    // The field is set to 1 first, so reading 0 afterwards shows the load wrote it.
    filter->useLWDepth = 1;
    BlockReader reader(old);
    ASSERT_EQ(handler->inst.load(filter, reader.state()), nullptr);
    expectConsistent(filter);

    EXPECT_EQ(filter->useLWDepth, 0);
    EXPECT_EQ(filter->toonMapOutput, 2);
    EXPECT_STREQ(filter->mapPath, "old/map");
    EXPECT_EQ(filter->exportLayered, 1);
    EXPECT_EQ(filter->disableVavEvorova, 1);
    EXPECT_EQ(filter->haAntialias, 0);
    // The file holds three layers but loads as two.
    ASSERT_EQ(GetLayerNum(filter), 2) << "the paint-map layer has no record";

    TTLayer *outline = filter->layerHead;
    EXPECT_STREQ(outline->name, "Old Edge");
    EXPECT_EQ(outline->groupMask, 5u);
    const EdgeLayerData &e = *edge(outline);
    EXPECT_EQ(e.penColor[2], 3);
    EXPECT_EQ(e.opacity, 80);
    EXPECT_EQ(e.penType, 1);
    EXPECT_EQ(e.penSize, 3.0f);
    EXPECT_EQ(e.softness, 50.0f);
    EXPECT_EQ(e.stretch, 90.0f);
    EXPECT_EQ(e.angle, 45.0f);
    EXPECT_EQ(e.penAntialias, 3);
    EXPECT_EQ(e.space, 20.0f);
    EXPECT_EQ(e.penSizePct, 120.0f);
    EXPECT_EQ(e.texAAStrength, 0.75f);
    EXPECT_EQ(e.haStrength, 66);
    EXPECT_EQ(e.objectExpand, 0) << "whatever was stored";
    EXPECT_EQ(e.normalEdge, 0);
    EXPECT_EQ(e.depthBorder, 1);
    EXPECT_EQ(e.depthThreshold, 0.3f);
    EXPECT_EQ(e.normalParam, 0.25f);
    EXPECT_EQ(e.bufferSource, 11);
    EXPECT_EQ(e.zCheck, 1);
    EXPECT_EQ(e.outlineSide, 2);
    EXPECT_EQ(e.cutMask, 0x30u);
    EXPECT_EQ(e.fxRandom[3].rndEnabled, 1);
    EXPECT_EQ(e.fxRandom[3].rndMax, 3.5f);
    EXPECT_EQ(e.sfxDummy, 0);
    EXPECT_EQ(e.fxParam[1].floSource, 22);
    EXPECT_EQ(e.fxParam[1].floMode, 2);
    // Evaluating between keys at 0.5 gives the second key's value outright, so a step key survives
    // the old layout.
    EXPECT_FLOAT_EQ(flo_evalute(&e.fxParam[1], 0.5f), 3) << "second key is a step";

    TTLayer *tones = outline->next;
    EXPECT_STREQ(tones->name, "Old Tone");
    EXPECT_EQ(tones->enabled, 0);
    const ToneLayerData &t = *tone(tones);
    EXPECT_EQ(t.baseMode, 1);
    EXPECT_EQ(t.drawMode, 3);
    EXPECT_EQ(t.colorMode, 1);
    EXPECT_EQ(t.colorDrawMode, 2);
    EXPECT_EQ(t.toneColor[0], 7);
    EXPECT_EQ(t.toneType, 2);
    EXPECT_EQ(t.toneAlpha, 40);
    EXPECT_EQ(t.shiftX, -2.0f);
    EXPECT_EQ(t.gradient.floSource, 31);
    // The stored light name is resolved to the host's item during the load itself.
    EXPECT_EQ(t.gradient.floItem, &keyLight) << "the light is named at once";
    EXPECT_EQ(flo_evalute(&t.gradient, 9), 0.25f);

    // Saved again, the same light's name is stored.
    const Bytes stored = save(filter);
    const std::vector<Node> root = parse(stored, 0, stored.size());
    // The halftone layer's gradient group, where the item name block sits.
    const Node *group = child(child(root, "HLB1")->children, "HGD1");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(strOf(*child(group->children, "EGI1")), "Key");
}

TEST_F(ZazoDeziveIoTest, ForeignOrUnknownStreamsLeaveTheInstance)
{
    fillRich(filter);
    // Every target first loads this rich stream, so any change a bad stream makes shows up against
    // it.
    const Bytes rich = save(filter);
    BlockWriter future;
    future.begin(id4("HED1"));
    future.i4(300);
    future.i4(2);
    future.end();
    BlockWriter foreign;
    foreign.begin(id4("SETT"));
    foreign.i4(1);
    foreign.end();
    // An empty stream, a stream without the settings header, and a header with a later version
    // than 200 are each loaded on top. The load result is ignored; only the instance's contents
    // are checked.
    for (const Bytes &stream : {Bytes{}, foreign.out, future.out}) {
        LooseInstance target;
        ASSERT_EQ(load(target.inst, rich), 1);
        load(target.inst, stream);
        expectSameInstance(filter, target.inst);
    }
}

// ---- image names ---------------------------------------------------------------------------------------

TEST_F(ZazoDeziveIoTest, ImageNamesInsideTheContentFolderAreStoredRelative)
{
    // Each case pairs a content folder with an image file and the name that should be stored for
    // it.
    struct Case {
        const char *content;  // null: no "Content" folder known
        const char *file, *stored;
    } cases[] = {
        {"/work/content", "/work/content/images/pen.png", "\\images\\pen.png"},
        {"/work/content/", "/work/content/images/pen.png", "\\images\\pen.png"},
        {"/work/content", "/work/content2/pen.png", "/work/content2/pen.png"},
        {"/work/content", "/elsewhere/pen.png", "/elsewhere/pen.png"},
        {"C:\\Content", "C:/Content/Images/a.tga", "\\Images\\a.tga"},
        {nullptr, "/work/content/images/pen.png", "/work/content/images/pen.png"},
    };
    // Names inside the content folder are stored with a leading backslash and backslashes as
    // separators. A trailing slash on the folder doesn't matter, and a folder written with
    // backslashes still matches a file written with slashes. "/work/content2" is outside
    // "/work/content", so the match must end at a separator.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Each case starts with no known folders, so an earlier case's folder cannot leak in.
        host.directories.clear();
        if (c.content)
            host.directories["Content"] = c.content;
        HostImageID image = host.addImage(c.file);
        char name[TT_FILE_NAME_SIZE];
        GetTexFileName(&image, name);
        EXPECT_STREQ(name, c.stored);
        EXPECT_NE(image, nullptr);
    }
    // With the directory service removed, the name is stored exactly as the host gives it.
    host.remove(HOST_DIRECTORY_NAME);
    HostImageID image = host.addImage("/work/content/images/pen.png");
    char name[TT_FILE_NAME_SIZE];
    GetTexFileName(&image, name);
    EXPECT_STREQ(name, "/work/content/images/pen.png") << "without the service";
}

TEST_F(ZazoDeziveIoTest, GoneImagesAreStoredEmptyAndTheirReferenceCleared)
{
    HostImageID gone = host.addImage("/img/gone.png");
    HostImageID kept = host.addImage("/img/kept.png");
    // Removing an image from the host leaves a stale id behind.
    host.removeImage(gone);
    for (HostImageID image : {gone, kept}) {
        char name[TT_FILE_NAME_SIZE];
        // GetTexFileName clears a stale id and gives an empty name for it; a live image keeps its
        // id and gets a non-empty name.
        GetTexFileName(&image, name);
        EXPECT_EQ(image == nullptr, name[0] == '\0');
    }
    edge(filter->layerHead)->penImage = gone;
    edge(filter->layerHead)->fxTexture[4].texImage = kept;
    const Bytes stored = save(filter);
    // Saving checks each referenced image, so the removed pen image's reference is cleared in the
    // filter itself.
    EXPECT_EQ(edge(filter->layerHead)->penImage, nullptr);
    EXPECT_EQ(edge(filter->layerHead)->fxTexture[4].texImage, kept);
    const std::vector<Node> root = parse(stored, 0, stored.size());
    const std::vector<Node> &layer = child(root, "ELB1")->children;
    EXPECT_EQ(strOf(*child(layer, "EPI1")), "");
    // The pen image's name block holds an empty string; the texture of stroke FX slot 4 keeps its
    // absolute name.
    EXPECT_EQ(strOf(*child(child(layer, "EPS1", 4)->children, "ETN1")), "/img/kept.png");
}

TEST_F(ZazoDeziveIoTest, RelativeNamesResolveAgainstTheContentFolder)
{
    struct Case {
        // A name stored relative to the content folder, and the path the host should be asked to
        // load.
        const char *content, *stored, *loaded;
    } cases[] = {
        {"/moved", "\\images\\pen.png", "/moved/images/pen.png"},
        {"/moved/", "\\images/sub\\pen.png", "/moved/images/sub/pen.png"},
        {"/moved", "/absolute/pen.png", "/absolute/pen.png"},
        {nullptr, "/absolute/pen.png", "/absolute/pen.png"},
    };
    // Relative names join the current content folder, and both kinds of separator become slashes.
    // For example, "\images/sub\pen.png" under "/moved/" becomes "/moved/images/sub/pen.png".
    // Absolute names are loaded as stored, with or without a folder.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        host.directories.clear();
        if (c.content)
            host.directories["Content"] = c.content;
        // The fake host can load only the files in imageFiles, and it records each load attempt in
        // imageLoads.
        host.imageFiles = {c.loaded};
        HostImageID image = LoadTexImage(c.stored);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(host.imageLoads.back(), c.loaded);
    }
    // Every file here exists, so the user is never asked about a missing image.
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(ZazoDeziveIoTest, ImagesInTheContentFolderAreFoundAfterItMoves)
{
    host.directories["Content"] = "/projects/show";
    EdgeLayerData *d = edge(filter->layerHead);
    d->penImage = host.addImage("/projects/show/images/brush.png");
    d->fxTexture[2].texImage = host.addImage("/library/paper.png");
    TTLayer *tones = AddLayer(filter, TT_LAYER_TONE, -1);
    tone(tones)->toneImage = host.addImage("/projects/show/tones/dots.tga");
    // The pen and halftone images are stored relative to "/projects/show"; the paper texture,
    // outside it, is stored absolute.
    const Bytes stored = save(filter);

    // The project moves; the host starts with an empty image list.
    host.images.clear();
    host.directories["Content"] = "/archive/show";
    host.imageFiles = {"/archive/show/images/brush.png", "/library/paper.png", "/archive/show/tones/dots.tga"};
    LooseInstance loaded;
    ASSERT_EQ(load(loaded.inst, stored), 1);
    // In the fake host, an image id points at the string holding its file name, which is how
    // fileOf reads it.
    auto fileOf = [](HostImageID image) {
        return image ? *static_cast<std::string *>(image) : std::string("(none)");
    };
    EXPECT_EQ(fileOf(edge(loaded.inst->layerHead)->penImage), "/archive/show/images/brush.png");
    EXPECT_EQ(fileOf(edge(loaded.inst->layerHead)->fxTexture[2].texImage), "/library/paper.png");
    EXPECT_EQ(fileOf(tone(GetLayer(loaded.inst, 1))->toneImage), "/archive/show/tones/dots.tga");
    // A texture that was never set stays null after loading.
    EXPECT_EQ(edge(loaded.inst->layerHead)->fxTexture[3].texImage, nullptr);
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(ZazoDeziveIoTest, MissingImageAsksForAnotherFile)
{
    struct Case {
        const char *what;
        int answer;
        std::string picked;  // "" cancels
        bool found;
        size_t requests;
    } cases[] = {
        {"declined", 0, "", false, 0},
        {"picked", 1, "/pick/other.png", true, 1},
        {"cancelled", 1, "", false, 1},
        {"picked but unreadable", 1, "/pick/broken.png", false, 1},
    };
    // "\images\gone.png" resolves under "/c" to a file the host cannot load, so every case reaches
    // the question.
    host.directories = {{"Content", "/c"}, {"Images", "/c/images"}};
    host.imageFiles = {"/pick/other.png"};
    // A "yes" of 0 declines without a file request. A "yes" with a picked file tries that file,
    // and the empty answer cancels. "/pick/broken.png" is not in imageFiles, so picking it still
    // leaves no image.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        host.questions.clear();
        host.fileRequests.clear();
        host.yesNoAnswers = {c.answer};
        host.fileAnswers = {c.picked};
        // The question is asked for every case, and its text quotes the name as stored, not as
        // resolved.
        const HostImageID image = LoadTexImage("\\images\\gone.png");
        ASSERT_EQ(host.questions.size(), 1u);
        EXPECT_EQ(host.questions[0].title, "Veltor Error Load Failed");
        EXPECT_EQ(host.questions[0].line1, "Image< \\images\\gone.png >Not Found");
        EXPECT_EQ(host.questions[0].line2, "Is another file specified?");
        ASSERT_EQ(host.fileRequests.size(), c.requests);
        if (c.requests) {
            EXPECT_EQ(host.fileRequests[0].title, "LoadImage");
            EXPECT_EQ(host.fileRequests[0].fileType, "Images");
            EXPECT_EQ(host.fileRequests[0].bufLen, TT_FILE_NAME_SIZE);
            EXPECT_FALSE(host.fileRequests[0].startPath.empty());
        }
        EXPECT_EQ(image != nullptr, c.found);
        if (c.found) {
            EXPECT_EQ(*static_cast<std::string *>(image), c.picked);
        }
    }
    // The next request starts where the last file was picked.
    host.yesNoAnswers = {1};
    host.fileAnswers = {""};
    host.fileRequests.clear();
    LoadTexImage("/nowhere.png");
    ASSERT_EQ(host.fileRequests.size(), 1u);
    EXPECT_EQ(host.fileRequests[0].startPath, "/pick");
}

TEST_F(ZazoDeziveIoTest, DecliningLeavesTheLoadedReferenceEmpty)
{
    // The pen image is stored under an absolute name that will not load once the host forgets it.
    edge(filter->layerHead)->penImage = host.addImage("/gone/brush.png");
    const Bytes stored = save(filter);
    host.images.clear();
    // Declining at the question gives one question, no file request and a null reference.
    host.yesNoAnswers = {0};
    LooseInstance loaded;
    ASSERT_EQ(load(loaded.inst, stored), 1);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0].line1, "Image< /gone/brush.png >Not Found");
    EXPECT_EQ(edge(loaded.inst->layerHead)->penImage, nullptr);
    EXPECT_TRUE(host.fileRequests.empty());
}

// ---- damaged streams -----------------------------------------------------------------------------------

TEST_F(ZazoDeziveIoTest, EveryTruncationLoadsIntoAConsistentInstance)
{
    // A pen image that loads makes a truncation inside its name block lead either to a load or to
    // a question, rather than to nothing.
    fillRich(filter);
    edge(filter->layerHead)->penImage = host.addImage("/img/pen.png");
    host.imageFiles = {"/img/pen.png"};
    const Bytes stored = save(filter);
    // Every prefix of the stream, from empty to one byte short, is loaded through the host. The
    // filter is reused, so each load starts from whatever the previous damaged load left.
    for (size_t length = 0; length < stored.size(); ++length) {
        SCOPED_TRACE(testing::Message() << "first " << length << " of " << stored.size() << " bytes");
        const Bytes cut(stored.begin(), stored.begin() + static_cast<long>(length));
        BlockReader reader(cut);
        ASSERT_EQ(handler->inst.load(filter, reader.state()), nullptr);
        ASSERT_NO_FATAL_FAILURE(expectConsistent(filter));
    }
    // The result is not checked here; the layer count shows a full load still works after all the
    // damaged ones.
    BlockReader whole(stored);
    handler->inst.load(filter, whole.state());
    EXPECT_EQ(GetLayerNum(filter), 3) << "the whole stream still loads after the damaged ones";
}

TEST_F(ZazoDeziveIoTest, GarbageLoadsIntoAConsistentInstance)
{
    fillRich(filter);
    const Bytes stored = save(filter);
    // A fixed seed makes every round repeatable, and the trace names the round that fails.
    std::mt19937 random(2024);
    for (int round = 0; round < 3000; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Bytes bytes;
        // Every third round builds a valid header whose version alternates with the round's
        // parity: round 0 uses 120, round 3 uses 200. It has a random block count under 50 and up
        // to 399 random bytes behind it.
        if (round % 3 == 0) {
            // Noise behind a valid header.
            BlockWriter w;
            w.begin(id4("HED1"));
            w.i4(round % 2 ? 200 : 120);
            w.i4(static_cast<int32_t>(random() % 50));
            w.end();
            bytes = w.out;
            for (size_t n = random() % 400; n > 0; --n)
                bytes.push_back(static_cast<uint8_t>(random()));
        } else {
            // The saved stream with a few bytes changed.
            bytes = stored;
            for (int n = 1 + static_cast<int>(random() % 6); n > 0; --n)
                bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        }
        BlockReader reader(bytes);
        ASSERT_EQ(handler->inst.load(filter, reader.state()), nullptr);
        ASSERT_NO_FATAL_FAILURE(expectConsistent(filter));
        // Whatever a damaged load produced must save into a stream that a fresh instance loads
        // with result 1.
        BlockWriter writer;
        handler->inst.save(filter, writer.state());
        LooseInstance again;
        ASSERT_EQ(load(again.inst, writer.out), 1) << "whatever was loaded saves and loads";
    }
}

// ---- damaged files ---------------------------------------------------------------------------------------

// Builds the pens of every outline layer as the band loop would, so values that reach the
// pen arithmetic are exercised (the sanitizer build stops on overflow there).
void buildPens(TTInstance *inst)
{
    // Only outline layers have pens; halftone layers are skipped.
    for (TTLayer *layer = inst->layerHead; layer; layer = layer->next) {
        if (layer->type != TT_LAYER_EDGE)
            continue;
        TTPen pen;
        // The pen is zeroed before PenFromLayer fills it. The four null arguments leave out every
        // optional input.
        std::memset(&pen, 0, sizeof(pen));
        PenFromLayer(&pen, edge(layer), nullptr, nullptr, nullptr, nullptr);
        MakePen(&pen, TT_PEN_BUILD, 1.0f);
        // Pens built from loaded values must stay within 4096 pixels on each side.
        EXPECT_LE(pen.width, 4096);
        EXPECT_LE(pen.height, 4096);
        DeletePen(&pen);
    }
}

// Valid only when the first layer is an outline layer; the cases that call it expect one.
const EdgeLayerData &firstEdge(const TTInstance &inst) { return *edge(inst.layerHead); }

TEST_F(ZazoDeziveIoTest, DamagedFilesGiveTheirOutcome)
{
    // A sentinel for `layers`: the instance must save the same bytes as before the load.
    const int UNCHANGED = -1;  // the instance keeps what it had
    struct Case {
        const char *file;
        int result;   // of the load
        int layers;   // after it, or UNCHANGED
        // `check` may be null when the count or the sameness test says enough.
        std::function<void(const TTInstance &)> check;
    } cases[] = {
        {"stretch_nan.TT2", 1, 1, [](const TTInstance &i) { EXPECT_EQ(firstEdge(i).stretch, 100.0f); }},
        {"stretch_inf.TT2", 1, 1, [](const TTInstance &i) { EXPECT_EQ(firstEdge(i).stretch, 100.0f); }},
        {"stretch_minus_inf.TT2", 1, 1, [](const TTInstance &i) { EXPECT_EQ(firstEdge(i).stretch, 0.0f); }},
        {"stretch_huge.TT2", 1, 1, [](const TTInstance &i) { EXPECT_EQ(firstEdge(i).stretch, 100.0f); }},
        {"angle_nan.TT2", 1, 1, [](const TTInstance &i) { EXPECT_EQ(firstEdge(i).angle, 0.0f); }},
        {"pen_size_inf.TT2", 1, 1, [](const TTInstance &i) { EXPECT_EQ(firstEdge(i).penSize, 1.0f); }},
        {"gradient_key_nan_inf.TT2", 1, 1,
         [](const TTInstance &i) {
             const TTFloKey *k = firstEdge(i).fxParam[TT_FX_STRETCH].floKeys;
             ASSERT_EQ(flo_getKeyNum(&firstEdge(i).fxParam[TT_FX_STRETCH]), 2);
             EXPECT_EQ(k->pos, 0.0f) << "a position that is not a number takes the default";
             EXPECT_EQ(k->value, 1.0f);
             EXPECT_EQ(k->next->pos, 5.0f);
             EXPECT_EQ(k->next->value, 0.0f) << "an infinite value takes the default";
         }},
        {"buffer_division_int_max.TT2", 1, 0,
         [](const TTInstance &i) {
             EXPECT_EQ(i.bufferDivision, 100);
             EXPECT_EQ(i.mapSegmentMB, 2048);
         }},
        {"buffer_division_negative.TT2", 1, 0,
         [](const TTInstance &i) {
             EXPECT_EQ(i.bufferDivision, 1);
             EXPECT_EQ(i.mapSegmentMB, 1);
         }},
        {"count_two_billion.TT2", 1, 1,
         [](const TTInstance &i) {
             EXPECT_EQ(firstEdge(i).opacity, 80.0f);
             EXPECT_EQ(flo_getKeyNum(&firstEdge(i).distFX), 1) << "the keys the stream holds";
         }},
        {"old_key_count_two_billion.TT2", 1, 1,
         [](const TTInstance &i) {
             ASSERT_EQ(flo_getKeyNum(&firstEdge(i).fxParam[0]), 1);
             EXPECT_EQ(firstEdge(i).fxParam[0].floKeys->value, 4.0f);
         }},
        {"truncated_block.TT2", 1, 1, [](const TTInstance &i) { EXPECT_EQ(firstEdge(i).opacity, 80.0f); }},
        {"truncated_values.TT2", 1, 1,
         [](const TTInstance &i) {
             const EdgeLayerData &e = firstEdge(i);
             EXPECT_EQ(e.penColor[0], 9);
             EXPECT_EQ(e.penType, 1);
             EXPECT_EQ(e.opacity, 40.0f);
             EXPECT_EQ(e.penSizePct, 100.0f) << "read before the cut";
             EXPECT_EQ(e.softness, 100.0f) << "cut: the default stays";
         }},
        {"wrong_version.TT2", 1, UNCHANGED, nullptr},
        {"empty_layer_list.TT2", 1, 0, nullptr},
        {"empty_file.TT2", 0, UNCHANGED, nullptr},
        {"unknown_block_ids.TT2", 1, 1, [](const TTInstance &i) { EXPECT_EQ(firstEdge(i).opacity, 80.0f); }},
        {"unknown_layer_type.TT2", 1, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = dataFile(std::string("damaged/") + c.file);
        // The target starts with one outline layer, so a load that leaves the instance alone still
        // has a layer.
        LooseInstance target;
        AddLayer(target.inst, TT_LAYER_EDGE, -1);
        // The bytes saved before the load are compared later for UNCHANGED cases.
        const Bytes before = save(target.inst);
        ASSERT_EQ(load(target.inst, bytes), c.result);
        ASSERT_NO_FATAL_FAILURE(expectConsistent(target.inst));
        if (c.layers == UNCHANGED)
            EXPECT_EQ(save(target.inst), before);
        else
            EXPECT_EQ(GetLayerNum(target.inst), c.layers);
        if (c.check)
            c.check(*target.inst);
        // Pens are built for every case, so values that passed the loader also pass through the
        // pen arithmetic.
        buildPens(target.inst);
    }
}

// ---- the field tables ------------------------------------------------------------------------------------

// The record of inst a stored table describes (the first of the six stroke FX slots).
void *recordOf(TTInstance *inst, int record)
{
    // Only the first outline layer and the first halftone layer are picked.
    EdgeLayerData *e = nullptr;
    ToneLayerData *t = nullptr;
    for (TTLayer *layer = inst->layerHead; layer; layer = layer->next) {
        if (layer->type == TT_LAYER_EDGE && !e)
            e = edge(layer);
        if (layer->type == TT_LAYER_TONE && !t)
            t = tone(layer);
    }
    // Texture, gradient, key and random records come from stroke FX slot 0 of the first outline
    // layer. The key record is that gradient's first key, so it needs at least one key. Unknown
    // record kinds give nullptr.
    switch (record) {
    case TT_RECORD_INSTANCE: return inst;
    case TT_RECORD_EDGE: return e;
    case TT_RECORD_TONE: return t;
    case TT_RECORD_TEXTURE: return &e->fxTexture[0];
    case TT_RECORD_GRADIENT: return &e->fxParam[0];
    case TT_RECORD_KEY: return e->fxParam[0].floKeys;
    case TT_RECORD_RANDOM: return &e->fxRandom[0];
    default: return nullptr;
    }
}

// An instance with one outline and one halftone layer, and one key in the first stroke FX.
void addProbeLayers(TTInstance *inst)
{
    // Any existing layers are removed, so both instances in a test have the same layout.
    DelAllLayer(inst);
    TTLayer *outline = AddLayer(inst, TT_LAYER_EDGE, -1);
    AddLayer(inst, TT_LAYER_TONE, -1);
    // One linear key at 0 gives the key table a record to write into and read from.
    flo_addKeyLast(&edge(outline)->fxParam[0], 0, 0, FLO_KEY_LINEAR, 0);
    // layerCount is set from the list so it matches what expectConsistent checks.
    inst->layerCount = GetLayerNum(inst);
}

std::vector<TTStoredFields> storedTables()
{
    const TTStoredFields *list = nullptr;
    // The module hands back a pointer to its table list and returns the count; the tables are
    // copied into a vector.
    const int count = TT_StoredFieldTables(&list);
    return std::vector<TTStoredFields>(list, list + count);
}

// A value of field that is not its default and that it keeps through storage.
double probeValue(const FieldDesc &field)
{
    // For range-checked fields, reals use the point a quarter of the way from min to max, or max
    // when that equals the default; integers use max, or min when max is the default. For example,
    // a float with range 0..100 and default 25 gets 100, and one with default 0 gets 25.
    if (field.flags & (FIELD_CLAMP | FIELD_FALLBACK)) {
        if (field.member == FIELD_FLOAT || field.member == FIELD_DOUBLE)
            return field.def != field.min + (field.max - field.min) / 4 ? field.min + (field.max - field.min) / 4
                                                                        : field.max;
        return field.def != field.max ? field.max : field.min;
    }
    // Unchecked fields just need a value other than the default: a real gets def + 1.25. A byte
    // takes 201 unless that is the default, then 17. A 32-bit unsigned field gets a value with its
    // top bit set. Any other integer takes -7, or 3 when -7 is the default.
    if (field.member == FIELD_FLOAT || field.member == FIELD_DOUBLE)
        return field.def + 1.25;
    if (field.member == FIELD_UINT8)
        return field.def == 201 ? 17 : 201;
    if (field.member == FIELD_UINT32)
        return 0x80000001u;
    return field.def == -7 ? 3 : -7;
}

TEST_F(ZazoDeziveIoTest, EveryTableFieldKeepsAValueThroughSaveAndLoad)
{
    LooseInstance source, loaded;
    addProbeLayers(source.inst);
    const std::vector<TTStoredFields> tables = storedTables();
    for (const TTStoredFields &stored : tables) {
        void *record = recordOf(source.inst, stored.record);
        for (int f = 0; f < stored.fields->count; ++f) {
            const FieldDesc &field = stored.fields->fields[f];
            // Character fields get a distinct text per field index, written directly because
            // FT_set takes a number.
            if (field.member == FIELD_CHARS) {
                std::snprintf(static_cast<char *>(record) + field.offset, field.size, "probe %d", f);
                continue;
            }
            FT_set(&field, record, probeValue(field));
            // For byte arrays, FT_set is relied on for the first element; elements 1 onward get
            // their index so each position is told apart.
            if (field.member == FIELD_UINT8)
                for (int e = 1; e < field.elements; ++e)
                    static_cast<uint8_t *>(record)[field.offset + static_cast<size_t>(e)] = static_cast<uint8_t>(e);
        }
    }
    // One save and load carries every table at once.
    ASSERT_EQ(load(loaded.inst, save(source.inst)), 1);
    for (const TTStoredFields &stored : tables) {
        void *want = recordOf(source.inst, stored.record), *got = recordOf(loaded.inst, stored.record);
        ASSERT_NE(got, nullptr);
        // FT_firstDifference gives -1 when the records agree on every field of the table,
        // otherwise the index of the first field that differs, named in the message.
        const int differs = FT_firstDifference(stored.fields, want, got);
        EXPECT_EQ(differs, -1) << (differs >= 0 ? stored.fields->fields[differs].name : "");
        for (int f = 0; f < stored.fields->count; ++f) {
            const FieldDesc &field = stored.fields->fields[f];
            // Checks that each numeric field really left its default. Otherwise a field that
            // failed to store would match by falling back to its default in both records.
            if (field.member != FIELD_CHARS && field.member != FIELD_CONST) {
                EXPECT_NE(FT_get(&field, got), field.def) << field.name << " was set away from its default";
            }
        }
    }
}

TEST_F(ZazoDeziveIoTest, StoredValuesOutsideTheRangeComeBackInside)
{
    const double nan = std::nan("");
    const std::vector<TTStoredFields> tables = storedTables();
    int checked = 0;
    for (const TTStoredFields &stored : tables) {
        for (int f = 0; f < stored.fields->count; ++f) {
            const FieldDesc &field = stored.fields->fields[f];
            // Only fields with a range check are tried here.
            if (!(field.flags & (FIELD_CLAMP | FIELD_FALLBACK)))
                continue;
            const bool real = field.member == FIELD_FLOAT || field.member == FIELD_DOUBLE;
            // Five stored values per field: one below min and one above max. Reals also get NaN
            // and both infinities; integers also get the 32-bit extremes and min - 1000.
            for (double wild : {field.min - 1, field.max + 1, real ? nan : -2147483648.0,
                                real ? HUGE_VAL : 2147483647.0, real ? -HUGE_VAL : field.min - 1000}) {
                SCOPED_TRACE(testing::Message() << field.name << " stored as " << wild);
                LooseInstance source, loaded;
                addProbeLayers(source.inst);
                // FT_set may already limit the value in the source; the expectation below compares
                // against FT_stored of what the source actually holds.
                FT_set(&field, recordOf(source.inst, stored.record), wild);
                ASSERT_EQ(load(loaded.inst, save(source.inst)), 1);
                const double value = FT_get(&field, recordOf(loaded.inst, stored.record));
                // The loaded value must lie in range and equal what FT_stored makes of the
                // source's value.
                EXPECT_TRUE(value >= field.min && value <= field.max) << value;
                EXPECT_EQ(value, FT_stored(&field, FT_get(&field, recordOf(source.inst, stored.record))));
                ++checked;
            }
        }
    }
    // With five values per field, more than 100 checks means at least 21 range-checked fields were
    // covered.
    EXPECT_GT(checked, 100);
}

} // namespace
