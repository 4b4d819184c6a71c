// "Texture Functions 3": textures the host owns, made of layers that a module sets up by tag and
// evaluates at texture positions. Image layers sample the host's image list.
//
// How an image layer samples its picture (u, v cover the picture from 0 to 1, pixel centres at
// (i + 0.5) / width):
//   - without pixel blending the pixel under the position; with it the bilinear mix of the four
//     pixel centres around it, colours weighted by their alpha so that transparent pixels lend
//     no colour; neighbours beyond an edge are the edge pixel (repeat wrapping wraps them);
//   - with antialiasing and a strength above 0 the mean of a grid of samples over a box
//     spotU x spotV times the strength, centred on the position: as many samples per axis as
//     the box covers picture pixels, at least 4 and at most 16; colours are again weighted by
//     alpha, alpha is the plain mean;
//   - outside the picture the wrap mode decides per sample: nothing (alpha 0), the picture
//     again, or its edge pixel;
//   - a scalar texture gives luminance 0.299 R + 0.587 G + 0.114 B in all three channels.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/scene.h"
#include "hostapi/texture.h"

namespace vhost {

class TextureService {
public:
    // Finds the picture behind an image ID, or null when it is not in the image list.
    using ImageFinder = std::function<const Image*(HostImageID)>;

    // Becomes the service the C table works on (the one made last, while it lives).
    explicit TextureService(ImageFinder findImage);
    ~TextureService();
    TextureService(const TextureService&) = delete;
    TextureService& operator=(const TextureService&) = delete;

    static TextureService* current() noexcept;
    static const HostTextureFuncs& table();

    HostTextureID create(int colorType, const char* name, void* context);
    void destroy(HostTextureID texture);
    const char* name(HostTextureID texture) const;
    HostTexLayerID firstLayer(HostTextureID texture) const;
    HostTexLayerID nextLayer(HostTextureID texture, HostTexLayerID layer) const;
    HostTexLayerID addLayer(HostTextureID texture, int layerType);
    int layerType(HostTexLayerID layer) const;
    int setParam(HostTexLayerID layer, int tag, const void* value);
    int getParam(HostTexLayerID layer, int tag, void* value) const;
    int evaluate(HostTexLayerID layer, const HostTextureSpot& spot, double color[3], double& alpha) const;
    void newTime(HostTextureID texture, HostTime time, HostFrame frame);

    int liveTextures() const;

private:
    struct Layer {
        std::uintptr_t id = 0;
        int type = HOST_TXLAYER_IMAGE;
        HostImageID image = nullptr;
        int antialias = 0;
        double aaStrength = 1.0;
        int pixelBlend = 0;
        int wrapU = HOST_TXWRAP_REPEAT;
        int wrapV = HOST_TXWRAP_REPEAT;
    };
    struct Texture {
        int colorType = HOST_TEXTURE_SCALAR;
        std::string name;
        void* context = nullptr;
        HostTime time = 0.0;
        HostFrame frame = 0;
        std::vector<Layer> layers;
    };
    // The layer behind id and the texture holding it; null when unknown. Caller holds mutex_.
    const Layer* findLayer(HostTexLayerID id, const Texture** owner = nullptr) const;
    Texture* findTexture(HostTextureID id) const;
    static std::uintptr_t newId();

    ImageFinder findImage_;
    mutable std::mutex mutex_;
    // IDs are numbers from one process-wide counter, never addresses, so an ID of a destroyed
    // texture or layer stays unknown instead of naming whatever is allocated there next.
    std::map<std::uintptr_t, std::unique_ptr<Texture>> textures_;
    std::map<std::uintptr_t, std::uintptr_t> layerOwner_;  // layer ID -> texture ID
};

}  // namespace vhost
