// The parameters of one texture layer: their defaults per layer kind, the host's own gradient
// inputs, and setting / reading a parameter by tag with the checks the texture functions promise.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "hostapi/texture.h"

namespace vhost {

// Where a gradient layer's input comes from.
enum class InputSource {
    Host,     // one of the host's own inputs (HostInput)
    Context,  // input inputIndex of the texture's context
    Missing   // a name that neither offers (a destroyed context's input, or unknown after a load)
};

// The host's own gradient inputs, in the order of hostInputs().
enum class HostInput { PreviousLayer = 0, X, Y, Z, Slope, Incidence };

struct HostInputInfo {
    const char* name;
    double rangeStart, rangeEnd;
};
// The six host inputs, indexed by HostInput.
const std::array<HostInputInfo, 6>& hostInputs();

// What a gradient input name stands for, as the texture service resolves it.
struct InputChoice {
    std::string name;
    InputSource source = InputSource::Host;
    int index = 0;  // HostInput value or the context's input index
    double rangeStart = 0.0, rangeEnd = 1.0;
    int itemKind = -1;
};

struct LayerParams {
    int type = HOST_TXLAYER_IMAGE;
    // Placement, every kind.
    std::array<double, 3> center{0.0, 0.0, 0.0};
    std::array<double, 3> size{1.0, 1.0, 1.0};
    std::array<double, 3> rotation{0.0, 0.0, 0.0};
    std::array<double, 3> falloff{0.0, 0.0, 0.0};
    int worldCoords = 0;
    // Image layers.
    int projection = HOST_TXPROJ_PLANAR;
    int axis = 2;
    HostVMapID vmap = nullptr;
    HostImageID image = nullptr;
    int antialias = 0;
    double aaStrength = 1.0;
    int pixelBlend = 0;
    int wrapU = HOST_TXWRAP_REPEAT;
    int wrapV = HOST_TXWRAP_REPEAT;
    // Mixing, every kind.
    double opacity = 1.0;
    int blend = HOST_TXBLEND_NORMAL;
    int invert = 0;
    // Image and procedural layers.
    std::array<double, 3> color{1.0, 1.0, 1.0};
    // Procedural layers.
    int procedural = HOST_TXPROC_CHECKER;
    std::array<double, 3> procParams{3.0, 0.5, 0.0};
    // Gradient layers.
    InputChoice input;
    HostItemID item = nullptr;     // the chosen item of an input of item kind 0-2
    std::string vmapName;          // the chosen vertex map of an input of item kind 4
    bool hasVMapName = false;
    std::array<double, 2> range{0.0, 1.0};
    std::vector<HostGradientKey> keys;
    bool keysSet = false;          // false: the two default keys follow the range
};

// A layer of kind type with every default; kind must be one of HOST_TXLAYER_*.
LayerParams defaultLayer(int type);
// The choice of a host input by index.
InputChoice hostInputChoice(HostInput input);
// Makes choice the layer's input: the chosen item goes, the range becomes the input's and
// default keys follow it.
void chooseInput(LayerParams& layer, const InputChoice& choice);
// True when tag is a parameter of layers of kind type.
bool layerHasTag(int type, int tag);

// What setting a parameter needs to know beyond the layer.
struct ParamChecks {
    // True when image is in the host's image list.
    std::function<bool(HostImageID)> imageListed;
    // Resolves a gradient input name; false when neither the host nor the context offers it.
    std::function<bool(const std::string&, InputChoice&)> resolveInput;
};

// Sets / reads one parameter as the texture functions describe: 0 on success, -1 for a tag the
// kind lacks, a null value or a value out of range (the layer is then unchanged).
int setLayerParam(LayerParams& layer, int tag, const void* value, const ParamChecks& checks);
int getLayerParam(const LayerParams& layer, int tag, void* value);

}  // namespace vhost
