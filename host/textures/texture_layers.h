// Evaluation of texture layers: placement in texture space, projections, procedural patterns,
// gradients on host and context inputs, blending, and the whole texture over a colour. Works on
// an immutable snapshot of a texture so that render threads evaluate without locks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/scene/scene.h"
#include "host/textures/texture_params.h"
#include "hostapi/texture.h"

namespace vhost {

// Finds the picture behind an image ID, or null when it is not in the image list.
using TextureImageFinder = std::function<const Image*(HostImageID)>;
// The UV of vertex map vmap at point of polygon of object; false when there is none. Called from
// several render threads at once.
using VMapResolver = std::function<bool(HostVMapID vmap, HostItemID object, HostPolygonID polygon,
                                        HostPointID point, float uv[2])>;

// A module's texture context as the host keeps it: a copy of its inputs and callbacks.
struct TextureContextInfo {
    struct Input {
        std::string name;
        double rangeStart = 0.0, rangeEnd = 1.0;
        int type = 0, flags = 0, itemKind = -1;
    };
    std::uintptr_t id = 0;
    std::vector<Input> inputs;
    HostTxtrContextFuncs funcs{};
};

// One layer as evaluations see it.
struct EvalLayer {
    std::uintptr_t id = 0;
    LayerParams params;
    void* layerData = nullptr;        // what the context's inputInit gave this layer
    std::array<double, 9> turn{};     // rotation of heading, pitch and bank, row-major
};

// A texture frozen for evaluation; a change to the texture makes a new one.
struct TextureSnapshot {
    int colorType = HOST_TEXTURE_SCALAR;
    std::vector<EvalLayer> layers;
    std::shared_ptr<const TextureContextInfo> context;  // null: none, or destroyed
};

EvalLayer makeEvalLayer(std::uintptr_t id, const LayerParams& params, void* layerData);

// What evaluations read beyond the texture.
struct LayerSources {
    TextureImageFinder findImage;
    VMapResolver resolveVMap;
};

// The access an evaluation without one sees: everything at the origin, unit scale and identity
// transforms, no polygon.
const HostTextureAccess& originAccess();

// One layer at a texture position, as the texture functions' evaluate gives it. 0 on success,
// -1 for an image layer without a usable picture (colour and alpha 0).
int evaluateLayerAt(const EvalLayer& layer, int colorType, const HostTextureSpot& spot, double color[3],
                    double& alpha, const LayerSources& sources);

// Every layer of texture bottom first over color (in and out); the coverage of all layers.
double evaluateLayers(const TextureSnapshot& texture, const HostTextureAccess* access, double color[3],
                      const LayerSources& sources);

}  // namespace vhost
