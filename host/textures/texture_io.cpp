// The block form of textures: writing a texture's name and layers and reading them back from
// whole, cut or damaged data.
#include "host/textures/texture_io.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace vhost {
namespace {

// The longest string read back (names of textures, inputs, items and maps).
constexpr int kMaxString = 4096;
// The most layers and gradient keys read back from one texture.
constexpr int kMaxLayers = 1024;
constexpr int kMaxKeys = 4096;
// Written into every head; readTexture accepts any format from 1 up and reads only the fields this
// format has.
constexpr int kFormat = 1;

// Item references in a gradient block.
enum { kNoItem = 0, kSceneItem = 1, kVMapName = 2 };

// Each block pairs a four-character id with a name; reading matches blocks by id alone.
const HostBlockIdent kHead = {HOST_ID4('T', 'X', 'H', 'D'), "TextureHead"};
const HostBlockIdent kLayer = {HOST_ID4('T', 'X', 'L', 'Y'), "TextureLayer"};
const HostBlockIdent kKind = {HOST_ID4('L', 'K', 'N', 'D'), "LayerKind"};
const HostBlockIdent kPlace = {HOST_ID4('L', 'P', 'L', 'C'), "LayerPlace"};
const HostBlockIdent kMix = {HOST_ID4('L', 'M', 'I', 'X'), "LayerMix"};
const HostBlockIdent kImage = {HOST_ID4('L', 'I', 'M', 'G'), "LayerImage"};
const HostBlockIdent kPattern = {HOST_ID4('L', 'P', 'A', 'T'), "LayerPattern"};
const HostBlockIdent kGradient = {HOST_ID4('L', 'G', 'R', 'D'), "LayerGradient"};
// Ends every list handed to findBlock; a zero result from findBlock is also what ends each read
// loop.
const HostBlockIdent kEnd = {0, nullptr};

// -- writing ------------------------------------------------------------------------------------

void writeLayer(BlockValueWriter& out, const LayerParams& layer, const ItemNames& items) {
    // The layer block holds the part blocks, so it is no leaf; the kind goes first because
    // readLayer asks for it before any other part and drops the layer without it.
    out.begin(kLayer, false);
    out.begin(kKind, true);
    out.i4(layer.type);
    out.end();

    out.begin(kPlace, true);
    out.fp(layer.center.data(), 3);
    out.fp(layer.size.data(), 3);
    out.fp(layer.rotation.data(), 3);
    out.fp(layer.falloff.data(), 3);
    out.i4(layer.worldCoords);
    out.end();

    out.begin(kMix, true);
    out.fp(layer.opacity);
    out.i4(layer.blend);
    out.i4(layer.invert);
    out.fp(layer.color.data(), 3);
    out.end();

    // Only the part of the layer's own type is written, so settings of the other types are not
    // kept.
    if (layer.type == HOST_TXLAYER_IMAGE) {
        out.begin(kImage, true);
        out.i4(layer.projection);
        out.i4(layer.axis);
        out.i4(layer.antialias);
        out.fp(layer.aaStrength);
        out.i4(layer.pixelBlend);
        out.i4(layer.wrapU);
        out.i4(layer.wrapV);
        out.end();
    } else if (layer.type == HOST_TXLAYER_PROCEDURAL) {
        out.begin(kPattern, true);
        out.i4(layer.procedural);
        out.fp(layer.procParams.data(), 3);
        out.end();
    } else if (layer.type == HOST_TXLAYER_GRADIENT) {
        out.begin(kGradient, true);
        out.str(layer.input.name);
        out.fp(layer.range.data(), 2);
        // A UV map name wins over a scene item; a scene item is kept only when nameOf gives a
        // non-empty name, else the kind stays kNoItem. The name is written even when empty so that
        // the fields after it stay in place.
        std::string itemName;
        int itemKind = kNoItem;
        if (layer.hasVMapName) {
            itemKind = kVMapName;
            itemName = layer.vmapName;
        } else if (layer.item && items.nameOf) {
            itemName = items.nameOf(layer.item);
            if (!itemName.empty()) itemKind = kSceneItem;
        }
        out.i4(itemKind);
        out.str(itemName);
        // With the flag 0 the count is still written, but readGradient stops at the flag and keeps
        // the default keys. Each key is five floats: position, three colour values, alpha.
        out.i4(layer.keysSet ? 1 : 0);
        out.i4(static_cast<int>(layer.keys.size()));
        for (const HostGradientKey& key : layer.keys) {
            out.fp(key.position);
            out.fp(key.color, 3);
            out.fp(key.alpha);
        }
        out.end();
    }
    out.end();
}

// -- reading ------------------------------------------------------------------------------------

// Sets a parameter read from the data; a refused value leaves the default.
void apply(LayerParams& layer, int tag, const void* value, const ParamChecks& checks) {
    setLayerParam(layer, tag, value, checks);
}

// Fields are read in written order; once one read fails every later one fails too, so a cut keeps
// the values before it and the rest stay at the layer's defaults.
void readPlace(BlockValueReader& in, LayerParams& layer, const ParamChecks& checks) {
    double triple[3];
    for (int tag : {HOST_TXTAG_CENTER, HOST_TXTAG_SIZE, HOST_TXTAG_ROTATION, HOST_TXTAG_FALLOFF})
        if (in.fp(triple, 3)) apply(layer, tag, triple, checks);
    int flag;
    if (in.i4(flag)) apply(layer, HOST_TXTAG_WORLD_COORDS, &flag, checks);
}

void readMix(BlockValueReader& in, LayerParams& layer, const ParamChecks& checks) {
    double opacity, color[3];
    int mode, flag;
    if (in.fp(opacity)) apply(layer, HOST_TXTAG_OPACITY, &opacity, checks);
    if (in.i4(mode)) apply(layer, HOST_TXTAG_BLEND, &mode, checks);
    if (in.i4(flag)) apply(layer, HOST_TXTAG_INVERT, &flag, checks);
    if (in.fp(color, 3)) apply(layer, HOST_TXTAG_COLOR, color, checks);
}

void readImage(BlockValueReader& in, LayerParams& layer, const ParamChecks& checks) {
    int value;
    double strength;
    if (in.i4(value)) apply(layer, HOST_TXTAG_PROJECTION, &value, checks);
    if (in.i4(value)) apply(layer, HOST_TXTAG_AXIS, &value, checks);
    if (in.i4(value)) apply(layer, HOST_TXTAG_ANTIALIAS, &value, checks);
    if (in.fp(strength)) apply(layer, HOST_TXTAG_AA_STRENGTH, &strength, checks);
    for (int tag : {HOST_TXTAG_PIXEL_BLEND, HOST_TXTAG_WRAP_U, HOST_TXTAG_WRAP_V})
        if (in.i4(value)) apply(layer, tag, &value, checks);
}

void readPattern(BlockValueReader& in, LayerParams& layer, const ParamChecks& checks) {
    int pattern;
    double params[3];
    if (in.i4(pattern)) apply(layer, HOST_TXTAG_PROCEDURAL, &pattern, checks);
    if (in.fp(params, 3)) apply(layer, HOST_TXTAG_PROC_PARAMS, params, checks);
}

// The input name comes first; without it the block gives nothing and the layer keeps its default
// input, range and keys.
void readGradient(BlockValueReader& in, LayerParams& layer, const ParamChecks& checks, const ItemNames& items) {
    std::string input;
    if (!in.str(input)) return;
    InputChoice choice;
    if (!checks.resolveInput || !checks.resolveInput(input, choice)) {
        // Kept by name: the texture still says what it was made with.
        choice = InputChoice{};
        choice.name = input;
        choice.source = InputSource::Missing;
    }
    chooseInput(layer, choice);
    double range[2];
    const bool rangeRead = in.fp(range, 2);
    int itemKind = kNoItem, keysSet = 0, count = 0;
    std::string itemName;
    // Kind and name are read as a pair; an unknown kind, or a scene item with no find function,
    // reads both and keeps neither.
    if (in.i4(itemKind) && in.str(itemName)) {
        if (itemKind == kVMapName) {
            layer.vmapName = itemName;
            layer.hasVMapName = true;
        } else if (itemKind == kSceneItem && items.find) {
            layer.item = items.find(itemName);
        }
    }
    // The range read earlier is applied only now; a failed range read also makes every later read
    // fail, so nothing after it is taken.
    if (rangeRead) apply(layer, HOST_TXTAG_GRADIENT_RANGE, range, checks);
    // Keys are read only when the flag is exactly 1 and the count is there; any other flag leaves
    // the default keys.
    if (!in.i4(keysSet) || keysSet != 1 || !in.i4(count)) return;
    std::vector<HostGradientKey> keys;
    // At most kMaxKeys keys are read and a negative count reads none; a cut inside a key drops
    // that key only, so a count of 3 cut in the third key's colour hands 2 keys to apply.
    for (int i = 0; i < std::min(count, kMaxKeys); ++i) {
        HostGradientKey key{};
        if (!in.fp(key.position) || !in.fp(key.color, 3) || !in.fp(key.alpha)) break;
        keys.push_back(key);
    }
    const HostGradientKeys given{static_cast<int>(keys.size()), keys.data()};
    apply(layer, HOST_TXTAG_GRADIENT_KEYS, &given, checks);
}

// One layer block; false when it gave no layer.
bool readLayer(const HostLoadState& state, LayerParams& layer, const ParamChecks& checks, const ItemNames& items) {
    void* data = state.readData;
    const HostBlockIdent kindList[] = {kKind, kEnd};
    // findBlock is asked for the kind alone; any other answer drops the layer.
    if (state.findBlock(data, kindList) != kKind.id) return false;
    BlockValueReader kindReader(state);
    int kind = -1;
    // A failed read leaves kind at -1, which the type check below refuses.
    kindReader.i4(kind);
    state.endBlock(data);
    if (kind != HOST_TXLAYER_IMAGE && kind != HOST_TXLAYER_PROCEDURAL && kind != HOST_TXLAYER_GRADIENT) return false;
    // Starting from the kind's defaults means any part block that is missing, cut or refused
    // leaves defaults behind.
    layer = defaultLayer(kind);
    const HostBlockIdent parts[] = {kPlace, kMix, kImage, kPattern, kGradient, kEnd};
    // Part blocks are taken in any order and each is closed with endBlock; a later block of the
    // same part overrides earlier values, and a gradient part under another kind is closed unread.
    while (const uint32_t id = state.findBlock(data, parts)) {
        BlockValueReader in(state);
        if (id == kPlace.id) readPlace(in, layer, checks);
        else if (id == kMix.id) readMix(in, layer, checks);
        else if (id == kImage.id) readImage(in, layer, checks);
        else if (id == kPattern.id) readPattern(in, layer, checks);
        else if (id == kGradient.id && kind == HOST_TXLAYER_GRADIENT) readGradient(in, layer, checks, items);
        state.endBlock(data);
    }
    return true;
}

// NaN becomes 0 and anything beyond float range, infinities included, is held at plus or minus
// FLT_MAX, so 1e40 is written as FLT_MAX.
float toFloat(double value) {
    if (std::isnan(value)) return 0.0f;
    return static_cast<float>(std::clamp(value, -static_cast<double>(FLT_MAX), static_cast<double>(FLT_MAX)));
}

}  // namespace

bool BlockValueReader::i4(int& value) {
    int32_t read = 0;
    // The read counts only when readI4 exists and returns exactly one value; on failure value is
    // left as it was.
    ok_ = ok_ && state_.readI4 && state_.readI4(state_.readData, &read, 1) == 1;
    if (ok_) value = read;
    return ok_;
}

bool BlockValueReader::fp(double& value) { return fp(&value, 1); }

bool BlockValueReader::fp(double* values, int count) {
    float read[4] = {};
    // Values pass through the four-float buffer in chunks, so a count of 6 is read as 4 then 2; a
    // failed chunk stops the loop and the call returns false.
    for (int done = 0; ok_ && done < count; done += 4) {
        const int n = std::min(4, count - done);
        ok_ = state_.readFP && state_.readFP(state_.readData, read, n) == n;
        if (ok_)
            for (int i = 0; i < n; ++i) values[done + i] = read[i];
    }
    return ok_;
}

bool BlockValueReader::str(std::string& value) {
    std::vector<char> text(kMaxString, '\0');
    // The buffer starts zeroed and holds kMaxString chars; readStr must return 0 or more, and
    // value takes the text up to the first NUL.
    ok_ = ok_ && state_.readStr && state_.readStr(state_.readData, text.data(), kMaxString) >= 0;
    if (ok_) value.assign(text.data());
    return ok_;
}

// Each writer call is skipped when the save state lacks the matching function.
void BlockValueWriter::i4(int value) {
    const int32_t written = value;
    if (state_.writeI4) state_.writeI4(state_.writeData, &written, 1);
}

void BlockValueWriter::fp(double value) { fp(&value, 1); }

void BlockValueWriter::fp(const double* values, int count) {
    if (!state_.writeFP) return;
    std::vector<float> written(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) written[static_cast<size_t>(i)] = toFloat(values[i]);
    state_.writeFP(state_.writeData, written.data(), count);
}

void BlockValueWriter::str(const std::string& value) {
    if (state_.writeStr) state_.writeStr(state_.writeData, value.c_str());
}

void BlockValueWriter::begin(const HostBlockIdent& ident, bool leaf) {
    if (state_.beginBlock) state_.beginBlock(state_.writeData, &ident, leaf ? 1 : 0);
}

void BlockValueWriter::end() {
    if (state_.endBlock) state_.endBlock(state_.writeData);
}

// The head comes first with format, colour type and name, then one layer block per layer in stored
// order.
void writeTexture(const HostSaveState& state, const SavedTexture& texture, const ItemNames& items) {
    BlockValueWriter out(state);
    out.begin(kHead, true);
    out.i4(kFormat);
    out.i4(texture.colorType);
    out.str(texture.name);
    out.end();
    for (const LayerParams& layer : texture.layers) writeLayer(out, layer, items);
}

bool readTexture(const HostLoadState& state, SavedTexture& out, const ParamChecks& checks, const ItemNames& items) {
    // Without findBlock and endBlock nothing can be walked, so out is left untouched.
    if (!state.findBlock || !state.endBlock) return false;
    void* data = state.readData;
    bool usable = false;
    // Only the layers are cleared; colorType and name keep the caller's values unless a head is
    // read.
    out.layers.clear();
    const HostBlockIdent list[] = {kHead, kLayer, kEnd};
    while (const uint32_t id = state.findBlock(data, list)) {
        if (id == kHead.id) {
            BlockValueReader in(state);
            int format = 0, colorType = 0;
            std::string name;
            // A later format keeps this one's fields first; what follows them is left unread.
            if (in.i4(format) && format >= 1 && in.i4(colorType) && in.str(name)) {
                out.colorType = colorType;
                out.name = name;
                usable = true;
            }
        } else if (static_cast<int>(out.layers.size()) < kMaxLayers) {
            LayerParams layer;
            if (readLayer(state, layer, checks, items)) {
                out.layers.push_back(std::move(layer));
                usable = true;
            }
        }
        state.endBlock(data);
    }
    return usable;
}

}  // namespace vhost
