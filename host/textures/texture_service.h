// "Texture Functions 3": textures the host owns, made of layers that a module sets up by tag and
// evaluates one layer at a texture position or whole over a colour at a spot, with the gradient
// inputs of the module's texture contexts. This comment is the texture model a user can build on.
//
// TEXTURES AND LAYERS
//   A texture is scalar (one value, luminance 0.299 R + 0.587 G + 0.114 B of every layer colour,
//   a grey being exactly its own value) or colour. Its layers are evaluated bottom (first) to top. Each layer gives a colour L and an
//   alpha; the layer's effective alpha a is alpha x opacity x falloff (x the value an ALPHA
//   layer right below hands up), clamped to 0-1.
//   - image:      the picture's colour times HOST_TXTAG_COLOR, alpha the picture's alpha (1 where
//                 it has none; 0 where the wrap mode shows nothing or no picture is set);
//   - procedural: colour HOST_TXTAG_COLOR, alpha the pattern's value 0-1;
//   - gradient:   colour and alpha of the keys at the input's value.
//   Invert replaces L by 1 - L (alpha stays) before a scalar texture takes the luminance.
//
// BLENDING (B the colour below, starting with the colour handed in)
//   NORMAL B + a (L - B)   ADD B + a L   SUBTRACT B - a L   MULTIPLY B (1 - a + a L)
//   DIFFERENCE B + a (|B - L| - B)
//   ALPHA leaves B and hands lum(L) x a up as a factor of the next layer's alpha (an ALPHA layer
//   on top does nothing). Results are not clamped: ADD may pass 1.
//   The whole texture returns its coverage 1 - prod(1 - a) over the layers that are not ALPHA.
//
// TEXTURE SPACE (every kind)
//   p is the access's object position, or its world position with HOST_TXTAG_WORLD_COORDS.
//   d = R^T (p - centre) with R = Ry(heading) Rx(pitch) Rz(bank), and the texture position is
//   q = d / size per axis (a size of 0 counts as 1). Falloff leaves prod_i max(0, 1 - f_i |d_i|).
//   Without an access record every position, normal and value is 0 (object scale 1).
//
// PROJECTIONS (image layers; u runs left to right, v top to bottom of the picture)
//   Per axis the planar coordinates s, t and the height h: X (s, t, h) = (qz, qy, qx);
//   Y (qx, -qz, qy); Z (qx, qy, qz).
//   - planar:      u = 0.5 + s, v = 0.5 - t (a size of 1 shows the picture once, centred);
//   - cylindrical: u = 0.5 + atan2(s, -t) / 2pi, v = 0.5 - h;
//   - spherical:   u as cylindrical, v = 0.5 - asin(h / |q|) / pi (0.5 at the centre);
//   - UV:          the vertex map HOST_TXTAG_VMAP at the access's polygon vertices, mixed by the
//                  vertex weights (plain mean when the weights sum to 0; vertices without a value
//                  are left out; none: no colour, alpha 0); v = 1 - the map's v, because maps
//                  count v up from the bottom. Centre, size and rotation do not move UV lookups.
//   The footprint for antialiasing is the access's spot size over the mean size (0 for UV).
//
// SAMPLING AN IMAGE LAYER (u, v cover the picture from 0 to 1, pixel centres at (i + 0.5) / width)
//   - without pixel blending the pixel under the position; with it the bilinear mix of the four
//     pixel centres around it, colours weighted by their alpha so that transparent pixels lend
//     no colour; neighbours beyond an edge are the edge pixel (repeat wrapping wraps them);
//   - with antialiasing and a strength above 0 the mean of a grid of samples over a box
//     spotU x spotV times the strength, centred on the position: as many samples per axis as
//     the box covers picture pixels, at least 4 and at most 16; colours are again weighted by
//     alpha, alpha is the plain mean;
//   - outside the picture the wrap mode decides per sample: nothing (alpha 0), the picture
//     again, or its edge pixel.
//
// PROCEDURAL PATTERNS (deterministic: the same position always gives the same value)
//   - checker: 1 where floor(qx) + floor(qy) + floor(qz) is even (the cube at the origin is
//     full), else 0;
//   - noise: fractal value noise. Lattice points carry fixed pseudo-random values 0-1 (a hash of
//     their integer coordinates), blended between the 8 corners with 3t^2 - 2t^3; octaves
//     (HOST_TXTAG_PROC_PARAMS[0], rounded, 1-8) double the frequency and halve the weight, each
//     shifted by 17.31 x its index; the weighted mean v becomes clamp(0.5 + (v - 0.5)(1 + 3c))
//     for the contrast c (PROC_PARAMS[1]).
//
// GRADIENTS
//   The input's value x is clamped to the range (HOST_TXTAG_GRADIENT_RANGE, either order); before
//   the first key the first key holds, after the last the last, between two keys colour and
//   alpha are linear. Until keys are set the two default keys (black at the range's start, white
//   at its end, alpha 1) follow the range. Choosing an input resets the item and takes the
//   input's range. Host inputs: "Previous Layer" lum(B) (0-1), "X/Y/Z Coordinate" q (-0.5 to
//   0.5), "Slope" acos of the normal's up component (0 to pi/2), "Incidence Angle"
//   acos(access incidence) (0 to pi/2). An input of the texture's context with the same name
//   comes first; it is evaluated by the context's inputEvaluate with the layer's data.
//   Evaluated alone (evaluate), a gradient layer gives its bar: x runs from the range's start at
//   u = 0 to its end at u = 1; a procedural layer gives its pattern at the position (u, v, 0).
//
// CONTEXTS
//   On newTime, per gradient layer on an input of the texture's context: cleanup of the data it
//   had, then inputInit(input, item, time); for an input of item kind 4 the item is the layer's
//   copy of the vertex map name, valid during the call. Every inputInit is paired with exactly one cleanup
//   (also for null data): before the next init, when the layer's input or item changes, when the
//   layer is removed or replaced by a load, when the texture or the context is destroyed. The
//   callbacks run without any of the service's locks, so they may call back into it. newTime
//   must not run while the same texture is being evaluated (the host calls it between frames).
//   Once its context is destroyed a layer on its input gives the bar's start.
//
// THREADS
//   Every change makes a new immutable snapshot of the texture; evaluations take a shared lock
//   only to pick up the current snapshot and evaluate without locks, so render threads run side
//   by side and never see a half-made change.
//
// SAVE FORMAT (blocks written into the block the caller has open; doubles as 32-bit floats, so
// values round-trip at float precision, and saving what was loaded gives the same bytes)
//   "TXHD" TextureHead (leaf): I4 format 1, I4 colour type, Str name.
//   "TXLY" TextureLayer (one per layer, bottom first), holding:
//     "LKND" LayerKind (leaf, first): I4 HOST_TXLAYER_*;
//     "LPLC" LayerPlace (leaf): FP x3 centre, FP x3 size, FP x3 rotation, FP x3 falloff,
//            I4 world coordinates;
//     "LMIX" LayerMix (leaf): FP opacity, I4 blend, I4 invert, FP x3 colour;
//     "LIMG" LayerImage (leaf, image): I4 projection, I4 axis, I4 antialias, FP strength,
//            I4 pixel blend, I4 wrap u, I4 wrap v;
//     "LPAT" LayerPattern (leaf, procedural): I4 pattern, FP x3 parameters;
//     "LGRD" LayerGradient (leaf, gradient): Str input, FP x2 range, I4 item (0 none, 1 scene
//            item, 2 vertex map name), Str its name, I4 keys set (0: the keys follow the range and
//            are not read), I4 key count, per key FP position, FP x3 colour, FP alpha.
//   Pictures and UV maps are not stored: the module stores its image references itself and sets
//   them again with HOST_TXTAG_IMAGE / HOST_TXTAG_VMAP. A load replaces the colour type, the
//   name and the layers; every value read passes the same checks as setParam (a refused one
//   keeps its default), a layer without "LKND" is dropped, cut data keeps what came before the
//   cut, and an input name the context no longer offers is kept (the layer gives the bar's start).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "host/scene/scene.h"
#include "host/textures/texture_io.h"
#include "host/textures/texture_layers.h"
#include "hostapi/texture.h"

namespace vhost {

class TextureService {
public:
    using ImageFinder = TextureImageFinder;

    // Becomes the service the C table works on (the one made last, while it lives). resolveVMap
    // looks up UVs for UV projection (wired in host.cpp); items names the gradient items that are
    // saved. Both may be empty.
    explicit TextureService(ImageFinder findImage, VMapResolver resolveVMap = {}, ItemNames items = {});
    // Frees everything without calling any module callback: the module may be gone already.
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

    HostTxtrContextID contextCreate(const HostTxtrInput* inputs, int count, const HostTxtrContextFuncs* funcs);
    void contextDestroy(HostTxtrContextID context);

    double evaluateTexture(HostTextureID texture, const HostTextureAccess* access, double color[3]) const;
    HostTextureID copy(HostTextureID texture, HostTxtrContextID context);
    HostTxtrContextID context(HostTextureID texture) const;
    int save(HostTextureID texture, const HostSaveState& state) const;
    int load(HostTextureID texture, const HostLoadState& state);
    int removeLayer(HostTexLayerID layer);

    // -- host side ---------------------------------------------------------------------------
    bool exists(HostTextureID texture) const;
    // The texture's layers bottom first; empty for an unknown texture.
    std::vector<HostTexLayerID> layers(HostTextureID texture) const;
    // The texture a layer belongs to, or null.
    HostTextureID textureOf(HostTexLayerID layer) const;
    int liveTextures() const;
    int liveContexts() const;
    // Calls observer (outside the service's locks) after a texture is destroyed. Returns a token
    // for stopObserving.
    int observeDestroy(std::function<void(HostTextureID)> observer);
    void stopObserving(int token);

private:
    struct LayerSlot {
        std::uintptr_t id = 0;
        LayerParams params;
        void* layerData = nullptr;  // valid while initedBy is set
        std::shared_ptr<const TextureContextInfo> initedBy;
        int initedInput = -1;
        uint64_t generation = 0;  // changes with the layer's input or item
    };
    struct Texture {
        int colorType = HOST_TEXTURE_SCALAR;
        std::string name;
        void* context = nullptr;
        HostTime time = 0.0;
        HostFrame frame = 0;
        std::vector<LayerSlot> layers;
        std::shared_ptr<const TextureSnapshot> snapshot;
    };
    struct PendingCleanup {
        std::shared_ptr<const TextureContextInfo> context;
        int input = -1;
        void* data = nullptr;
    };
    using Cleanups = std::vector<PendingCleanup>;

    // All of these expect mutex_ held (shared for the const ones).
    Texture* findTexture(const void* id) const;
    LayerSlot* findSlot(const void* layer, Texture** owner) const;
    std::shared_ptr<const TextureContextInfo> liveContext(const void* context) const;
    bool resolveInput(const Texture& texture, const std::string& name, InputChoice& choice) const;
    ParamChecks checksFor(const Texture& texture) const;
    void publish(Texture& texture) const;
    static void release(LayerSlot& slot, Cleanups& cleanups);
    std::shared_ptr<const TextureSnapshot> snapshotOf(const void* texture) const;

    // Without any lock held.
    static void runCleanups(const Cleanups& cleanups);
    void notifyDestroyed(HostTextureID texture);
    LayerSources sources() const { return {findImage_, resolveVMap_}; }

    static std::uintptr_t newId();

    ImageFinder findImage_;
    VMapResolver resolveVMap_;
    ItemNames items_;
    mutable std::shared_mutex mutex_;
    // IDs are numbers from one process-wide counter, never addresses, so an ID of a destroyed
    // texture, layer or context stays unknown instead of naming whatever is allocated there next.
    std::map<std::uintptr_t, std::unique_ptr<Texture>> textures_;
    std::map<std::uintptr_t, std::uintptr_t> layerOwner_;  // layer ID -> texture ID
    std::map<std::uintptr_t, std::shared_ptr<const TextureContextInfo>> contexts_;

    std::mutex observersMutex_;
    int nextObserver_ = 1;
    std::map<int, std::function<void(HostTextureID)>> observers_;
};

class ServiceRegistry;

// What the texture services read of the host: pictures, UV maps and item names.
struct TextureServiceSources {
    TextureService::ImageFinder findImage;
    VMapResolver resolveVMap;
    ItemNames items;
};

// Gradient items named by the items of scene (the first item of a name is found).
ItemNames sceneItemNames(const Scene& scene);

// Makes the texture service, the texture editor and the envelope and VParm services over
// sources and offers them in registry ("Texture Functions 3" and "Texture Functions", "Texture
// Editor", "Envelope Functions", "VParm Functions"); they live as long as the registry.
void offerTextureServices(ServiceRegistry& registry, TextureServiceSources sources);

}  // namespace vhost
