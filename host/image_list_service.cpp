// The C table of "LW Image List 4" backed by the scene's images.
#include "host/image_list_service.h"

#include "host/callback_guard.h"
#include "host/host.h"
#include "host/image_codec.h"

namespace vhost {

Image* loadImageIntoScene(Scene& scene, MessageLog& log, const std::string& path) {
    DecodedImage decoded;
    std::string error;
    // On a read failure the decoder's error text goes to the log as a host notice and null is
    // returned.
    if (!readImageFile(path, decoded, error)) {
        log.addHostNotice(error);
        return nullptr;
    }
    Image image;
    const size_t slash = path.find_last_of('/');
    // The name is the part after the last slash, so "/img/a.png" gives "a.png"; a path without a
    // slash is kept whole.
    image.name = slash == std::string::npos ? path : path.substr(slash + 1);
    image.filePath = path;
    image.width = decoded.width;
    image.height = decoded.height;
    image.channels = decoded.channels;
    image.pixels = std::move(decoded.pixels);
    return &scene.addImage(std::move(image));
}

namespace {

// Null when there is no current host or the id names no image in its scene.
Image* imageOf(HostImageID id) {
    Host* host = Host::current();
    return host ? host->scene().findImage(id) : nullptr;
}

const uint8_t* pixelOf(const Image* image, int x, int y) {
    // Bounds check first; size_t arithmetic keeps the index from overflowing int. With width 4 and
    // 3 channels, pixel (1, 2) starts at (2*4+1)*3 = 27.
    if (!image || x < 0 || y < 0 || x >= image->width || y >= image->height) return nullptr;
    return &image->pixels[(static_cast<size_t>(y) * image->width + x) * image->channels];
}

HostImageID first() {
    return guarded<HostImageID>(nullptr, []() -> HostImageID {
        Host* host = Host::current();
        if (!host || host->scene().images().empty()) return nullptr;
        return host->scene().images().front().get();
    });
}

HostImageID next(HostImageID id) {
    return guarded<HostImageID>(nullptr, [id]() -> HostImageID {
        Host* host = Host::current();
        if (!host) return nullptr;
        const auto& images = host->scene().images();
        // Linear search that stops one short of the end, so the last image or an unknown id gives
        // null.
        for (size_t index = 0; index + 1 < images.size(); ++index)
            if (images[index].get() == id) return images[index + 1].get();
        return nullptr;
    });
}

HostImageID load(const char* filename) {
    return guarded<HostImageID>(nullptr, [filename]() -> HostImageID {
        Host* host = Host::current();
        if (!host || !filename) return nullptr;
        return loadImageIntoScene(host->scene(), host->messages(), filename);
    });
}

const char* name(HostImageID id) {
    return guarded<const char*>(nullptr, [id]() -> const char* {
        const Image* image = imageOf(id);
        return image ? image->name.c_str() : nullptr;
    });
}

const char* filename(HostImageID id, HostFrame) {
    return guarded<const char*>(nullptr, [id]() -> const char* {
        const Image* image = imageOf(id);
        return image ? image->filePath.c_str() : nullptr;
    });
}

int isColor(HostImageID id) {
    // 1 for any image the scene knows, whatever its channel count.
    return guarded(0, [id] { return imageOf(id) ? 1 : 0; });
}

void size(HostImageID id, int* width, int* height) {
    guardedVoid([&] {
        const Image* image = imageOf(id);
        // Unknown images report 0 by 0; null out-pointers are skipped.
        if (width) *width = image ? image->width : 0;
        if (height) *height = image ? image->height : 0;
    });
}

void rgb(HostImageID id, int x, int y, uint8_t out[3]) {
    guardedVoid([&] {
        if (!out) return;
        const uint8_t* pixel = pixelOf(imageOf(id), x, y);
        // Out-of-range pixels and unknown images read as black.
        for (int channel = 0; channel < 3; ++channel) out[channel] = pixel ? pixel[channel] : 0;
    });
}

uint8_t alpha(HostImageID id, int x, int y) {
    // 255 is only the guarded fallback; an unknown image or an out-of-range pixel gives 0, and an
    // image without a fourth channel reads as opaque 255.
    return guarded<uint8_t>(255, [&]() -> uint8_t {
        const Image* image = imageOf(id);
        const uint8_t* pixel = pixelOf(image, x, y);
        if (!pixel) return 0;
        return image->channels == 4 ? pixel[3] : 255;
    });
}

int hasAlpha(HostImageID id) {
    return guarded(0, [id] {
        const Image* image = imageOf(id);
        return image && image->channels == 4 ? 1 : 0;
    });
}

void clear(HostImageID id) {
    guardedVoid([id] {
        if (Host* host = Host::current()) host->scene().removeImage(id);
    });
}

// Positional initialisation, so the order must match the fields of HostImageList.
const HostImageList kImageList = {first, next, load, name, filename, isColor, size, rgb, alpha, hasAlpha, clear};

}  // namespace

const HostImageList& imageListTable() { return kImageList; }

}  // namespace vhost
