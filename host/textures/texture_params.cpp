// Texture layer parameters: defaults, the host's gradient inputs and the checked set / get by tag.
#include "host/textures/texture_params.h"

#include <algorithm>
#include <cmath>

namespace vhost {
namespace {

// More keys than this on one gradient is taken as a mistake rather than a design.
constexpr int kMaxGradientKeys = 4096;

constexpr double kHalfPi = 1.5707963267948966;

// Reads exactly three doubles from v and fails if any of them is NaN or infinite.
bool finite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }
bool unit(double v) { return v >= 0.0 && v <= 1.0; }  // false for nan too

// Makes two opaque keys, black at range[0] and white at range[1]. The swap keeps the positions
// ascending, which setKeys demands of given keys. For example, range {1, 0} gives white at 0 and
// black at 1, so black still sits at range[0].
void defaultKeys(LayerParams& layer) {
    HostGradientKey start{layer.range[0], {0.0, 0.0, 0.0}, 1.0};
    HostGradientKey end{layer.range[1], {1.0, 1.0, 1.0}, 1.0};
    if (end.position < start.position) std::swap(start, end);
    layer.keys = {start, end};
}

// Only these six modes pass. Any other int makes HOST_TXTAG_BLEND fail and leaves the layer
// unchanged.
bool isBlendMode(int mode) {
    switch (mode) {
    case HOST_TXBLEND_NORMAL:
    case HOST_TXBLEND_SUBTRACT:
    case HOST_TXBLEND_DIFFERENCE:
    case HOST_TXBLEND_MULTIPLY:
    case HOST_TXBLEND_ALPHA:
    case HOST_TXBLEND_ADD:
        return true;
    default:
        return false;
    }
}

// Only the four listed projections pass. Any other value makes HOST_TXTAG_PROJECTION fail.
bool isProjection(int projection) {
    return projection == HOST_TXPROJ_PLANAR || projection == HOST_TXPROJ_CYLINDRICAL ||
           projection == HOST_TXPROJ_SPHERICAL || projection == HOST_TXPROJ_UV;
}

// The value is read as an int, and only 0 or 1 is stored. For example, 2 returns -1 and the field
// keeps its old value.
int setFlag(int& field, const void* value) {
    const int flag = *static_cast<const int*>(value);
    if (flag != 0 && flag != 1) return -1;
    field = flag;
    return 0;
}

// All three components are checked before anything is copied, so a bad third component leaves the
// whole field as it was. nonNegative is used for falloff and unitRange for colour.
int setTriple(std::array<double, 3>& field, const void* value, bool nonNegative, bool unitRange) {
    const double* v = static_cast<const double*>(value);
    if (!finite3(v)) return -1;
    for (int i = 0; i < 3; ++i)
        if ((nonNegative && v[i] < 0.0) || (unitRange && !unit(v[i]))) return -1;
    std::copy(v, v + 3, field.begin());
    return 0;
}

// Accepts 1 to kMaxGradientKeys keys from a non-null array. Positions need only be finite, so they
// may lie outside 0..1, but colour and alpha must be in 0..1. Positions must not decrease, and
// equal neighbours are allowed: {0.2, 0.2} passes, {0.5, 0.3} fails. The keys are copied, so the
// caller's array need not outlive the call. Setting keysSet stops later range changes from
// replacing them.
int setKeys(LayerParams& layer, const HostGradientKeys& given) {
    if (given.count < 1 || given.count > kMaxGradientKeys || !given.keys) return -1;
    for (int i = 0; i < given.count; ++i) {
        const HostGradientKey& key = given.keys[i];
        if (!std::isfinite(key.position) || !unit(key.alpha) || !unit(key.color[0]) || !unit(key.color[1]) ||
            !unit(key.color[2]))
            return -1;
        if (i > 0 && key.position < given.keys[i - 1].position) return -1;
    }
    layer.keys.assign(given.keys, given.keys + given.count);
    layer.keysSet = true;
    return 0;
}

// value points at a pointer. For an input of item kind 4 that pointer is taken as a vertex map
// name and copied into vmapName, and null clears the name. For any other kind it is stored as the
// item. In both branches the other field is cleared, and this case returns 0 for any pointer.
int setItem(LayerParams& layer, const void* value) {
    const void* item = *static_cast<const void* const*>(value);
    if (layer.input.itemKind == 4) {
        layer.item = nullptr;
        layer.hasVMapName = item != nullptr;
        layer.vmapName = item ? static_cast<const char*>(item) : "";
    } else {
        layer.item = const_cast<void*>(item);
        layer.hasVMapName = false;
        layer.vmapName.clear();
    }
    return 0;
}

}  // namespace

// A function-local static, built once on first call; C++ makes that first initialisation
// thread-safe. The order matches HostInput, so hostInputChoice can index the array by enum value.
// The previous-layer input spans 0..1, the three axes -0.5..0.5, and slope and incidence 0 to a
// right angle.
const std::array<HostInputInfo, 6>& hostInputs() {
    static const std::array<HostInputInfo, 6> inputs = {{
        {HOST_TXINPUT_PREVIOUS_LAYER, 0.0, 1.0},
        {HOST_TXINPUT_X, -0.5, 0.5},
        {HOST_TXINPUT_Y, -0.5, 0.5},
        {HOST_TXINPUT_Z, -0.5, 0.5},
        {HOST_TXINPUT_SLOPE, 0.0, kHalfPi},
        {HOST_TXINPUT_INCIDENCE, 0.0, kHalfPi},
    }};
    return inputs;
}

// Host inputs take no item, so itemKind is -1, and index records the enum value for later lookups.
InputChoice hostInputChoice(HostInput input) {
    const HostInputInfo& info = hostInputs()[static_cast<size_t>(input)];
    InputChoice choice;
    choice.name = info.name;
    choice.source = InputSource::Host;
    choice.index = static_cast<int>(input);
    choice.rangeStart = info.rangeStart;
    choice.rangeEnd = info.rangeEnd;
    choice.itemKind = -1;
    return choice;
}

// A gradient layer starts on the previous-layer input, so its range is 0..1 with default keys
// black at 0 and white at 1. Other kinds keep the struct defaults.
LayerParams defaultLayer(int type) {
    LayerParams layer;
    layer.type = type;
    if (type == HOST_TXLAYER_GRADIENT) chooseInput(layer, hostInputChoice(HostInput::PreviousLayer));
    return layer;
}

// The item and vertex map belong to the old input and are cleared. The range always becomes the
// new input's, but keys are rebuilt only while keysSet is false, so keys a caller set survive an
// input change.
void chooseInput(LayerParams& layer, const InputChoice& choice) {
    layer.input = choice;
    layer.item = nullptr;
    layer.vmapName.clear();
    layer.hasVMapName = false;
    layer.range = {choice.rangeStart, choice.rangeEnd};
    if (!layer.keysSet) defaultKeys(layer);
}

// Placement, opacity, blend and invert belong to every kind, colour to image and procedural
// layers, and the rest to exactly one kind. Unknown tags belong to none.
bool layerHasTag(int type, int tag) {
    switch (tag) {
    case HOST_TXTAG_CENTER:
    case HOST_TXTAG_SIZE:
    case HOST_TXTAG_ROTATION:
    case HOST_TXTAG_FALLOFF:
    case HOST_TXTAG_WORLD_COORDS:
    case HOST_TXTAG_OPACITY:
    case HOST_TXTAG_BLEND:
    case HOST_TXTAG_INVERT:
        return true;
    case HOST_TXTAG_PROJECTION:
    case HOST_TXTAG_AXIS:
    case HOST_TXTAG_VMAP:
    case HOST_TXTAG_IMAGE:
    case HOST_TXTAG_ANTIALIAS:
    case HOST_TXTAG_AA_STRENGTH:
    case HOST_TXTAG_PIXEL_BLEND:
    case HOST_TXTAG_WRAP_U:
    case HOST_TXTAG_WRAP_V:
        return type == HOST_TXLAYER_IMAGE;
    case HOST_TXTAG_COLOR:
        return type == HOST_TXLAYER_IMAGE || type == HOST_TXLAYER_PROCEDURAL;
    case HOST_TXTAG_PROCEDURAL:
    case HOST_TXTAG_PROC_PARAMS:
        return type == HOST_TXLAYER_PROCEDURAL;
    case HOST_TXTAG_GRADIENT_INPUT:
    case HOST_TXTAG_GRADIENT_ITEM:
    case HOST_TXTAG_GRADIENT_RANGE:
    case HOST_TXTAG_GRADIENT_KEYS:
        return type == HOST_TXLAYER_GRADIENT;
    default:
        return false;
    }
}

// Each case validates before writing, so a -1 result leaves the layer as it was.
int setLayerParam(LayerParams& layer, int tag, const void* value, const ParamChecks& checks) {
    if (!value || !layerHasTag(layer.type, tag)) return -1;
    switch (tag) {
    case HOST_TXTAG_CENTER: return setTriple(layer.center, value, false, false);
    case HOST_TXTAG_SIZE: return setTriple(layer.size, value, false, false);
    case HOST_TXTAG_ROTATION: return setTriple(layer.rotation, value, false, false);
    case HOST_TXTAG_FALLOFF: return setTriple(layer.falloff, value, true, false);
    case HOST_TXTAG_COLOR: return setTriple(layer.color, value, false, true);
    case HOST_TXTAG_WORLD_COORDS: return setFlag(layer.worldCoords, value);
    case HOST_TXTAG_ANTIALIAS: return setFlag(layer.antialias, value);
    case HOST_TXTAG_PIXEL_BLEND: return setFlag(layer.pixelBlend, value);
    case HOST_TXTAG_INVERT: return setFlag(layer.invert, value);
    case HOST_TXTAG_PROJECTION: {
        const int projection = *static_cast<const int*>(value);
        if (!isProjection(projection)) return -1;
        layer.projection = projection;
        return 0;
    }
    case HOST_TXTAG_AXIS: {
        const int axis = *static_cast<const int*>(value);
        // Only 0, 1 and 2 are accepted.
        if (axis < 0 || axis > 2) return -1;
        layer.axis = axis;
        return 0;
    }
    case HOST_TXTAG_VMAP: layer.vmap = *static_cast<const HostVMapID*>(value); return 0;
    case HOST_TXTAG_IMAGE: {
        const HostImageID image = *static_cast<const HostImageID*>(value);
        // A null image is accepted and clears the picture. A non-null one must be listed, and a
        // missing imageListed check rejects it.
        if (image && !(checks.imageListed && checks.imageListed(image))) return -1;
        layer.image = image;
        return 0;
    }
    case HOST_TXTAG_AA_STRENGTH: {
        const double strength = *static_cast<const double*>(value);
        if (!std::isfinite(strength) || strength < 0.0) return -1;
        layer.aaStrength = strength;
        return 0;
    }
    case HOST_TXTAG_WRAP_U:
    case HOST_TXTAG_WRAP_V: {
        const int mode = *static_cast<const int*>(value);
        // Any value from HOST_TXWRAP_RESET through HOST_TXWRAP_EDGE inclusive is accepted. One
        // case serves both tags and writes only the field the tag names.
        if (mode < HOST_TXWRAP_RESET || mode > HOST_TXWRAP_EDGE) return -1;
        (tag == HOST_TXTAG_WRAP_U ? layer.wrapU : layer.wrapV) = mode;
        return 0;
    }
    case HOST_TXTAG_OPACITY: {
        const double opacity = *static_cast<const double*>(value);
        if (!unit(opacity)) return -1;
        layer.opacity = opacity;
        return 0;
    }
    case HOST_TXTAG_BLEND: {
        const int mode = *static_cast<const int*>(value);
        if (!isBlendMode(mode)) return -1;
        layer.blend = mode;
        return 0;
    }
    case HOST_TXTAG_PROCEDURAL: {
        const int pattern = *static_cast<const int*>(value);
        if (pattern != HOST_TXPROC_CHECKER && pattern != HOST_TXPROC_NOISE) return -1;
        layer.procedural = pattern;
        return 0;
    }
    case HOST_TXTAG_PROC_PARAMS: {
        const double* v = static_cast<const double*>(value);
        // The first value must be in 1..8, the second in 0..1, and the third only finite. The
        // default {3, 0.5, 0} passes.
        if (!finite3(v) || v[0] < 1.0 || v[0] > 8.0 || !unit(v[1])) return -1;
        std::copy(v, v + 3, layer.procParams.begin());
        return 0;
    }
    case HOST_TXTAG_GRADIENT_INPUT: {
        const char* name = *static_cast<const char* const*>(value);
        InputChoice choice;
        // Fails on a null name, a missing resolver or an unknown name. On success chooseInput
        // resets the range to the new input's.
        if (!name || !checks.resolveInput || !checks.resolveInput(name, choice)) return -1;
        chooseInput(layer, choice);
        return 0;
    }
    case HOST_TXTAG_GRADIENT_ITEM: return setItem(layer, value);
    case HOST_TXTAG_GRADIENT_RANGE: {
        const double* v = static_cast<const double*>(value);
        // Any finite pair is accepted, including start greater than end, which defaultKeys handles
        // by swapping.
        if (!std::isfinite(v[0]) || !std::isfinite(v[1])) return -1;
        layer.range = {v[0], v[1]};
        if (!layer.keysSet) defaultKeys(layer);
        return 0;
    }
    case HOST_TXTAG_GRADIENT_KEYS: return setKeys(layer, *static_cast<const HostGradientKeys*>(value));
    default:
        return -1;
    }
}

// The pointers handed out for the input name, the vertex map name and the keys point into layer
// itself, so they stay valid only while the layer is alive and unchanged.
int getLayerParam(const LayerParams& layer, int tag, void* value) {
    if (!value || !layerHasTag(layer.type, tag)) return -1;
    const auto putTriple = [value](const std::array<double, 3>& field) {
        std::copy(field.begin(), field.end(), static_cast<double*>(value));
    };
    switch (tag) {
    case HOST_TXTAG_CENTER: putTriple(layer.center); return 0;
    case HOST_TXTAG_SIZE: putTriple(layer.size); return 0;
    case HOST_TXTAG_ROTATION: putTriple(layer.rotation); return 0;
    case HOST_TXTAG_FALLOFF: putTriple(layer.falloff); return 0;
    case HOST_TXTAG_COLOR: putTriple(layer.color); return 0;
    case HOST_TXTAG_PROC_PARAMS: putTriple(layer.procParams); return 0;
    case HOST_TXTAG_WORLD_COORDS: *static_cast<int*>(value) = layer.worldCoords; return 0;
    case HOST_TXTAG_PROJECTION: *static_cast<int*>(value) = layer.projection; return 0;
    case HOST_TXTAG_AXIS: *static_cast<int*>(value) = layer.axis; return 0;
    case HOST_TXTAG_VMAP: *static_cast<HostVMapID*>(value) = layer.vmap; return 0;
    case HOST_TXTAG_IMAGE: *static_cast<HostImageID*>(value) = layer.image; return 0;
    case HOST_TXTAG_ANTIALIAS: *static_cast<int*>(value) = layer.antialias; return 0;
    case HOST_TXTAG_AA_STRENGTH: *static_cast<double*>(value) = layer.aaStrength; return 0;
    case HOST_TXTAG_PIXEL_BLEND: *static_cast<int*>(value) = layer.pixelBlend; return 0;
    case HOST_TXTAG_WRAP_U: *static_cast<int*>(value) = layer.wrapU; return 0;
    case HOST_TXTAG_WRAP_V: *static_cast<int*>(value) = layer.wrapV; return 0;
    case HOST_TXTAG_OPACITY: *static_cast<double*>(value) = layer.opacity; return 0;
    case HOST_TXTAG_BLEND: *static_cast<int*>(value) = layer.blend; return 0;
    case HOST_TXTAG_INVERT: *static_cast<int*>(value) = layer.invert; return 0;
    case HOST_TXTAG_PROCEDURAL: *static_cast<int*>(value) = layer.procedural; return 0;
    case HOST_TXTAG_GRADIENT_INPUT: *static_cast<const char**>(value) = layer.input.name.c_str(); return 0;
    // Mirrors setItem: the vertex map name goes out as a pointer when one is set, otherwise the
    // item.
    case HOST_TXTAG_GRADIENT_ITEM:
        *static_cast<void**>(value) =
            layer.hasVMapName ? static_cast<void*>(const_cast<char*>(layer.vmapName.c_str())) : layer.item;
        return 0;
    case HOST_TXTAG_GRADIENT_RANGE:
        static_cast<double*>(value)[0] = layer.range[0];
        static_cast<double*>(value)[1] = layer.range[1];
        return 0;
    case HOST_TXTAG_GRADIENT_KEYS: {
        HostGradientKeys& keys = *static_cast<HostGradientKeys*>(value);
        keys.count = static_cast<int>(layer.keys.size());
        keys.keys = layer.keys.data();
        return 0;
    }
    default:
        return -1;
    }
}

}  // namespace vhost
