// "Texture Functions 3": the host's textures, their layers and the sampling of image layers, and
// the C table the module calls.
#include "host/texture_service.h"

#include <algorithm>
#include <cmath>

#include "host/callback_guard.h"

namespace vhost {
namespace {

// The service every C table entry forwards to. The constructor sets it, and the destructor clears
// it only while it still names that service.
std::atomic<TextureService*> currentService{nullptr};
// One counter for every service of the process: an ID kept from an earlier host stays unknown.
std::atomic<std::uintptr_t> nextTextureId{1};

// Fewest and most samples per axis of an antialiased evaluation.
constexpr int kMinBoxSamples = 4;
// This caps each axis, so one antialiased evaluation takes at most 16 x 16 = 256 samples.
constexpr int kMaxBoxSamples = 16;

// A colour with its alpha, the colour already multiplied by the alpha so that sums of samples
// weigh each colour by how much of it is there.
struct Premultiplied {
    double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
    // This one weighted accumulation serves both the bilinear mix (weights summing to 1) and the
    // box mean (each weight being 1 / sample count).
    void add(const Premultiplied& other, double weight) {
        r += other.r * weight;
        g += other.g * weight;
        b += other.b * weight;
        a += other.a * weight;
    }
};

// Callers must pass x and y already inside the picture. The offset (y * width + x) * channels is
// computed in size_t so large pictures do not overflow int. Three colour bytes are always read.
// Without a fourth channel, alpha is 1. Example: bytes (255, 0, 0, 128) give a ≈ 0.502 and r ≈
// 0.502.
Premultiplied pixelAt(const Image& image, int x, int y) {
    const uint8_t* p = &image.pixels[(static_cast<size_t>(y) * image.width + x) * image.channels];
    Premultiplied out;
    out.a = image.channels == 4 ? p[3] / 255.0 : 1.0;
    out.r = p[0] / 255.0 * out.a;
    out.g = p[1] / 255.0 * out.a;
    out.b = p[2] / 255.0 * out.a;
    return out;
}

// C++ % keeps the sign of the left operand, so under repeat -1 % 4 gives -1, and adding 4 gives 3.
// Every mode but repeat clamps, including reset, so a bilinear neighbour past the edge becomes the
// edge pixel. Size must be above 0.
int wrapIndex(int index, int size, int mode) {
    if (mode == HOST_TXWRAP_REPEAT) {
        index %= size;
        return index < 0 ? index + size : index;
    }
    return std::clamp(index, 0, size - 1);
}

// Brings a picture coordinate into [0, size) by the wrap mode; false when it lies outside and the
// mode shows nothing there.
bool wrapCoordinate(double& coord, int size, int mode) {
    // NaN fails both comparisons, so it reaches the isfinite test and is rejected.
    if (coord >= 0.0 && coord < size) return true;
    if (!std::isfinite(coord) || mode == HOST_TXWRAP_RESET) return false;
    if (mode == HOST_TXWRAP_REPEAT) {
        // Example: coord -0.25 with size 4 gives fmod -0.25, and adding 4 gives 3.75.
        coord = std::fmod(coord, static_cast<double>(size));
        if (coord < 0.0) coord += size;
        if (coord >= size) coord = 0.0;  // a tiny negative remainder rounds up to size
    } else {
        // Edge mode clamps to the largest double below size, so the later int truncation lands on
        // pixel size - 1. Example: 4.7 with size 4 becomes just under 4, which is pixel 3.
        coord = std::clamp(coord, 0.0, std::nextafter(static_cast<double>(size), 0.0));
    }
    return true;
}

// The layer settings sampling needs, copied out of the locked state so that sampling runs without
// mutex_.
struct ImageSampling {
    const Image* image;
    int pixelBlend;
    int wrapU, wrapV;
};

// One sample at picture position (x, y) in pixels.
Premultiplied samplePoint(const ImageSampling& s, double x, double y) {
    const Image& image = *s.image;
    if (!wrapCoordinate(x, image.width, s.wrapU) || !wrapCoordinate(y, image.height, s.wrapV)) return {};
    // x and y now lie in [0, size), so truncation picks the pixel containing the position and
    // stays in range.
    if (!s.pixelBlend) return pixelAt(image, static_cast<int>(x), static_cast<int>(y));
    // The half-pixel shift is needed because pixel centres lie at i + 0.5. Example: x = 2.75 gives
    // fx = 2.25, x0 = 2, a = 0.25, so pixel 2 weighs 0.75 and pixel 3 weighs 0.25.
    const double fx = x - 0.5, fy = y - 0.5;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const double a = fx - x0, b = fy - y0;
    const int ix = static_cast<int>(x0), iy = static_cast<int>(y0);
    // Each neighbour is wrapped on its own. Example: x = 0.2 gives ix = -1, which repeat turns
    // into width - 1 and the other modes turn into 0.
    const int left = wrapIndex(ix, image.width, s.wrapU), right = wrapIndex(ix + 1, image.width, s.wrapU);
    const int top = wrapIndex(iy, image.height, s.wrapV), bottom = wrapIndex(iy + 1, image.height, s.wrapV);
    Premultiplied out;
    out.add(pixelAt(image, left, top), (1 - a) * (1 - b));
    out.add(pixelAt(image, right, top), a * (1 - b));
    out.add(pixelAt(image, left, bottom), (1 - a) * b);
    out.add(pixelAt(image, right, bottom), a * b);
    return out;
}

// The negated test also sends NaN and 0 to the minimum of 4. Otherwise the box width is rounded up
// and capped: 6.2 pixels give 7 samples, 40 pixels give 16. An axis with a zero-sized box still
// takes 4 samples, all at the same offset.
int boxSamples(double pixels) {
    if (!(pixels > kMinBoxSamples)) return kMinBoxSamples;
    return static_cast<int>(std::min<double>(kMaxBoxSamples, std::ceil(pixels)));
}

}  // namespace

// The store is unconditional, so the service made last becomes current.
TextureService::TextureService(ImageFinder findImage) : findImage_(std::move(findImage)) {
    currentService.store(this);
}

TextureService::~TextureService() {
    TextureService* self = this;
    // A newer service that has since become current stays current when an older one dies.
    currentService.compare_exchange_strong(self, nullptr);
}

TextureService* TextureService::current() noexcept { return currentService.load(); }

// Textures and layers share this counter, so their IDs never collide. The counter starts at 1, so
// no ID is ever the null handle.
std::uintptr_t TextureService::newId() { return nextTextureId.fetch_add(1); }

TextureService::Texture* TextureService::findTexture(HostTextureID id) const {
    // Callers hold mutex_. A handle of a destroyed texture is no longer a key here, so the lookup
    // gives null.
    const auto found = textures_.find(reinterpret_cast<std::uintptr_t>(id));
    return found == textures_.end() ? nullptr : found->second.get();
}

// The layer ID maps to its texture ID, and the layer is then found by a linear scan of that
// texture's layers. A leftover owner entry whose texture is gone also yields null.
const TextureService::Layer* TextureService::findLayer(HostTexLayerID id, const Texture** owner) const {
    const auto found = layerOwner_.find(reinterpret_cast<std::uintptr_t>(id));
    if (found == layerOwner_.end()) return nullptr;
    const Texture* texture = findTexture(reinterpret_cast<HostTextureID>(found->second));
    if (!texture) return nullptr;
    for (const Layer& layer : texture->layers)
        if (layer.id == found->first) {
            if (owner) *owner = texture;
            return &layer;
        }
    return nullptr;
}

HostTextureID TextureService::create(int colorType, const char* name, void* context) {
    // Only these two colour types are accepted. For any other, nothing is allocated and null is
    // returned.
    if (colorType != HOST_TEXTURE_SCALAR && colorType != HOST_TEXTURE_COLOR) return nullptr;
    auto texture = std::make_unique<Texture>();
    texture->colorType = colorType;
    // A null name is stored as an empty string, so name() on a live texture never returns null.
    texture->name = name ? name : "";
    texture->context = context;
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uintptr_t id = newId();
    textures_.emplace(id, std::move(texture));
    return reinterpret_cast<HostTextureID>(id);
}

void TextureService::destroy(HostTextureID id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = textures_.find(reinterpret_cast<std::uintptr_t>(id));
    if (found == textures_.end()) return;
    // The texture's layer IDs leave the reverse map in the same locked step, so layerOwner_ keeps
    // no entry for a texture that is gone.
    for (const Layer& layer : found->second->layers) layerOwner_.erase(layer.id);
    textures_.erase(found);
}

const char* TextureService::name(HostTextureID id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Texture* texture = findTexture(id);
    // The pointer refers to the stored name, which lives in the heap-held Texture until destroy()
    // erases it.
    return texture ? texture->name.c_str() : nullptr;
}

HostTexLayerID TextureService::firstLayer(HostTextureID id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Texture* texture = findTexture(id);
    if (!texture || texture->layers.empty()) return nullptr;
    // Layers keep the order in which addLayer appended them.
    return reinterpret_cast<HostTexLayerID>(texture->layers.front().id);
}

HostTexLayerID TextureService::nextLayer(HostTextureID id, HostTexLayerID layer) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Texture* texture = findTexture(id);
    if (!texture) return nullptr;
    const auto& layers = texture->layers;
    // The last layer and unknown layers both give null, which ends a firstLayer/nextLayer walk.
    // Example: layers [7, 9] give next(7) = 9 and next(9) = null.
    for (size_t i = 0; i + 1 < layers.size(); ++i)
        if (layers[i].id == reinterpret_cast<std::uintptr_t>(layer))
            return reinterpret_cast<HostTexLayerID>(layers[i + 1].id);
    return nullptr;
}

HostTexLayerID TextureService::addLayer(HostTextureID id, int layerType) {
    // Image layers are the kind vhost evaluates; it offers no procedural or gradient layers.
    if (layerType != HOST_TXLAYER_IMAGE) return nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    Texture* texture = findTexture(id);
    if (!texture) return nullptr;
    Layer layer;
    layer.id = newId();
    layer.type = layerType;
    texture->layers.push_back(layer);
    // The reverse entry lets a layer handle alone, without its texture, reach the layer through
    // findLayer.
    layerOwner_.emplace(layer.id, reinterpret_cast<std::uintptr_t>(id));
    return reinterpret_cast<HostTexLayerID>(layer.id);
}

int TextureService::layerType(HostTexLayerID id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Layer* layer = findLayer(id);
    // -1 means the layer is unknown.
    return layer ? layer->type : -1;
}

int TextureService::setParam(HostTexLayerID id, int tag, const void* value) {
    if (!value) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    // findLayer hands back a const pointer, but the layer lives in the texture's vector, which
    // this non-const method may change under the lock.
    Layer* layer = const_cast<Layer*>(findLayer(id));
    if (!layer || layer->type != HOST_TXLAYER_IMAGE) return -1;
    switch (tag) {
    case HOST_TXTAG_IMAGE: {
        const HostImageID image = *static_cast<const HostImageID*>(value);
        // A null image clears the layer's picture. A non-null one must be known to findImage_,
        // which is called here while mutex_ is held.
        if (image && !findImage_(image)) return -1;
        layer->image = image;
        return 0;
    }
    case HOST_TXTAG_ANTIALIAS:
    case HOST_TXTAG_PIXEL_BLEND: {
        const int flag = *static_cast<const int*>(value);
        // Only 0 and 1 are valid flags, so 2 is rejected and the old value stays.
        if (flag != 0 && flag != 1) return -1;
        (tag == HOST_TXTAG_ANTIALIAS ? layer->antialias : layer->pixelBlend) = flag;
        return 0;
    }
    case HOST_TXTAG_AA_STRENGTH: {
        const double strength = *static_cast<const double*>(value);
        // NaN, infinity and negative values are rejected. 0 is accepted and makes the box empty,
        // so evaluation falls back to a single sample.
        if (!std::isfinite(strength) || strength < 0.0) return -1;
        layer->aaStrength = strength;
        return 0;
    }
    case HOST_TXTAG_WRAP_U:
    case HOST_TXTAG_WRAP_V: {
        const int mode = *static_cast<const int*>(value);
        // Any value outside the range from reset to edge leaves the current mode unchanged.
        if (mode < HOST_TXWRAP_RESET || mode > HOST_TXWRAP_EDGE) return -1;
        (tag == HOST_TXTAG_WRAP_U ? layer->wrapU : layer->wrapV) = mode;
        return 0;
    }
    default:
        return -1;
    }
}

// value must point to the type the tag stands for: HostImageID, int or double, matching setParam.
int TextureService::getParam(HostTexLayerID id, int tag, void* value) const {
    if (!value) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    const Layer* layer = findLayer(id);
    if (!layer || layer->type != HOST_TXLAYER_IMAGE) return -1;
    switch (tag) {
    case HOST_TXTAG_IMAGE: *static_cast<HostImageID*>(value) = layer->image; return 0;
    case HOST_TXTAG_ANTIALIAS: *static_cast<int*>(value) = layer->antialias; return 0;
    case HOST_TXTAG_AA_STRENGTH: *static_cast<double*>(value) = layer->aaStrength; return 0;
    case HOST_TXTAG_PIXEL_BLEND: *static_cast<int*>(value) = layer->pixelBlend; return 0;
    case HOST_TXTAG_WRAP_U: *static_cast<int*>(value) = layer->wrapU; return 0;
    case HOST_TXTAG_WRAP_V: *static_cast<int*>(value) = layer->wrapV; return 0;
    default: return -1;
    }
}

int TextureService::evaluate(HostTexLayerID id, const HostTextureSpot& spot, double color[3], double& alpha) const {
    // The outputs are zeroed first, so every failure below leaves black with alpha 0.
    color[0] = color[1] = color[2] = 0.0;
    alpha = 0.0;
    Layer layer;
    int colorType = HOST_TEXTURE_SCALAR;
    {
        // Settings are copied out so that evaluations on several threads sample side by side.
        std::lock_guard<std::mutex> lock(mutex_);
        const Texture* texture = nullptr;
        const Layer* found = findLayer(id, &texture);
        if (!found) return -1;
        // A copy is taken, so the image lookup and sampling below run without the lock, and a
        // concurrent setParam cannot change them mid-evaluation.
        layer = *found;
        colorType = texture->colorType;
    }
    const Image* image = layer.image ? findImage_(layer.image) : nullptr;
    // The buffer must cover width * height * channels bytes for pixelAt to stay in bounds.
    // Example: a 4 x 2 RGBA picture needs 32 bytes.
    if (!image || image->width <= 0 || image->height <= 0 ||
        image->pixels.size() < static_cast<size_t>(image->width) * image->height * image->channels)
        return -1;
    const ImageSampling sampling{image, layer.pixelBlend, layer.wrapU, layer.wrapV};
    // Example: u = 0.5 on a width of 8 gives x = 4, the boundary between pixels 3 and 4.
    const double x = spot.u * image->width, y = spot.v * image->height;
    Premultiplied sum;
    // The box size is in picture pixels. Example: spotU 0.1, strength 1 and width 64 give 6.4
    // pixels, hence 7 columns.
    const double boxW = layer.antialias ? std::fabs(spot.spotU) * layer.aaStrength * image->width : 0.0;
    const double boxH = layer.antialias ? std::fabs(spot.spotV) * layer.aaStrength * image->height : 0.0;
    if (boxW > 0.0 || boxH > 0.0) {
        const int columns = boxSamples(boxW), rows = boxSamples(boxH);
        const double weight = 1.0 / (static_cast<double>(columns) * rows);
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i)
                sum.add(samplePoint(sampling, x + ((i + 0.5) / columns - 0.5) * boxW,
                                    y + ((j + 0.5) / rows - 0.5) * boxH),
                        weight);
    } else {
        sum = samplePoint(sampling, x, y);
    }
    // Samples that reset wrapping leaves empty add 0 to the alpha sum, which lowers the mean alpha
    // without tinting the colour.
    alpha = std::clamp(sum.a, 0.0, 1.0);
    // Dividing by the summed alpha undoes the premultiplication. With alpha 0 the colour stays
    // black.
    if (sum.a > 0.0) {
        color[0] = std::clamp(sum.r / sum.a, 0.0, 1.0);
        color[1] = std::clamp(sum.g / sum.a, 0.0, 1.0);
        color[2] = std::clamp(sum.b / sum.a, 0.0, 1.0);
    }
    if (colorType == HOST_TEXTURE_SCALAR)
        color[0] = color[1] = color[2] = 0.299 * color[0] + 0.587 * color[1] + 0.114 * color[2];
    return 0;
}

void TextureService::newTime(HostTextureID id, HostTime time, HostFrame frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (Texture* texture = findTexture(id)) {
        texture->time = time;
        texture->frame = frame;
    }
}

int TextureService::liveTextures() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(textures_.size());
}

namespace {

// Each C entry runs inside guarded with its failure value, and gives that same value when no
// service is current.
HostTextureID create(int colorType, const char* name, void* context) {
    return guarded<HostTextureID>(nullptr, [&]() -> HostTextureID {
        TextureService* service = TextureService::current();
        return service ? service->create(colorType, name, context) : nullptr;
    });
}
void destroy(HostTextureID texture) {
    guardedVoid([&] {
        if (TextureService* service = TextureService::current()) service->destroy(texture);
    });
}
const char* name(HostTextureID texture) {
    return guarded<const char*>(nullptr, [&]() -> const char* {
        TextureService* service = TextureService::current();
        return service ? service->name(texture) : nullptr;
    });
}
HostTexLayerID firstLayer(HostTextureID texture) {
    return guarded<HostTexLayerID>(nullptr, [&]() -> HostTexLayerID {
        TextureService* service = TextureService::current();
        return service ? service->firstLayer(texture) : nullptr;
    });
}
HostTexLayerID nextLayer(HostTextureID texture, HostTexLayerID layer) {
    return guarded<HostTexLayerID>(nullptr, [&]() -> HostTexLayerID {
        TextureService* service = TextureService::current();
        return service ? service->nextLayer(texture, layer) : nullptr;
    });
}
HostTexLayerID addLayer(HostTextureID texture, int layerType) {
    return guarded<HostTexLayerID>(nullptr, [&]() -> HostTexLayerID {
        TextureService* service = TextureService::current();
        return service ? service->addLayer(texture, layerType) : nullptr;
    });
}
int layerType(HostTexLayerID layer) {
    return guarded(-1, [&] {
        TextureService* service = TextureService::current();
        return service ? service->layerType(layer) : -1;
    });
}
int setParam(HostTexLayerID layer, int tag, const void* value) {
    return guarded(-1, [&] {
        TextureService* service = TextureService::current();
        return service ? service->setParam(layer, tag, value) : -1;
    });
}
int getParam(HostTexLayerID layer, int tag, void* value) {
    return guarded(-1, [&] {
        TextureService* service = TextureService::current();
        return service ? service->getParam(layer, tag, value) : -1;
    });
}
int evaluate(HostTexLayerID layer, const HostTextureSpot* spot, double color[3], double* alpha) {
    return guarded(-1, [&] {
        // Null pointers are rejected before anything is written. With no service, the outputs are
        // zeroed first.
        if (!spot || !color || !alpha) return -1;
        TextureService* service = TextureService::current();
        if (!service) {
            color[0] = color[1] = color[2] = 0.0;
            *alpha = 0.0;
            return -1;
        }
        return service->evaluate(layer, *spot, color, *alpha);
    });
}
void newTime(HostTextureID texture, HostTime time, HostFrame frame) {
    guardedVoid([&] {
        if (TextureService* service = TextureService::current()) service->newTime(texture, time, frame);
    });
}

// The initialisation is positional, so this order must follow the field order of HostTextureFuncs.
const HostTextureFuncs kTextureFuncs = {create,   destroy,  name,     firstLayer, nextLayer, addLayer,
                                        layerType, setParam, getParam, evaluate,   newTime};

}  // namespace

// The table is a single static shared by every service, and its calls always reach whichever
// service is current.
const HostTextureFuncs& TextureService::table() { return kTextureFuncs; }

}  // namespace vhost
