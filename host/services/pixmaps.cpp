// Pixel maps of "Image Utility" and their C table.
#include "host/services/pixmaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/callback_guard.h"
#include "host/services/messages.h"
#include "host/services/service_binding.h"
#include "host/scene/image_codec.h"

namespace vhost {
namespace {

// Upper limit for width times height, 2^28 pixels. create refuses anything larger, so the buffer
// stays below 2^28 times the largest pixel size.
constexpr long long kMaxPixels = 1ll << 28;

// Bytes of storage per pixel. 0 marks an unknown type, which create treats as a refusal.
size_t bytesPerPixel(int pixelType) {
    switch (pixelType) {
        case HOST_PIXEL_RGB24: return 3;
        case HOST_PIXEL_RGBA32: return 4;
        case HOST_PIXEL_RGBFP: return 3 * sizeof(float);
        case HOST_PIXEL_RGBAFP: return 4 * sizeof(float);
        default: return 0;
    }
}

// Rounds to the nearest byte: 0.5 gives lround(127.5) = 128. Values at or below 0, and NaN, give
// 0; values at or above 1 give 255.
uint8_t toByte(float value) {
    if (!(value > 0.0f)) return 0;  // also NaN
    if (value >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(value * 255.0f));
}

}  // namespace

PixmapStore::Pixmap* PixmapStore::find(HostPixmapID pixmap) const {
    auto found = maps_.find(pixmap);
    return found == maps_.end() ? nullptr : found->second.get();
}

HostPixmapID PixmapStore::create(int width, int height, int pixelType) {
    const size_t pixelBytes = bytesPerPixel(pixelType);
    // The product is taken in long long. For example, 65536 by 65536 is 2^32: it cannot overflow
    // int here and is refused.
    if (width < 1 || height < 1 || pixelBytes == 0 || static_cast<long long>(width) * height > kMaxPixels)
        return nullptr;
    auto map = std::make_unique<Pixmap>();
    map->width = width;
    map->height = height;
    map->pixelType = pixelType;
    map->pixelBytes = pixelBytes;
    map->bytes.assign(static_cast<size_t>(width) * height * pixelBytes, 0);
    // The map's own address serves both as the ID handed to the module and as its key in maps_.
    Pixmap* id = map.get();
    std::lock_guard<std::mutex> lock(mutex_);
    maps_[id] = std::move(map);
    return id;
}

void PixmapStore::destroy(HostPixmapID pixmap) {
    std::lock_guard<std::mutex> lock(mutex_);
    maps_.erase(pixmap);
}

int PixmapStore::save(HostPixmapID pixmap, const char* saver, const char* filename) {
    if (!saver || !filename) return -1;
    const std::string format = saver;
    // Only the exact strings "PNG" and "TGA" are accepted as savers.
    if (format != "PNG" && format != "TGA") return -1;
    // The pixels are copied into image while the lock is held, and the file is written after the
    // lock is released, so other pixmap calls are not blocked by the disk write.
    DecodedImage image;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const Pixmap* map = find(pixmap);
        if (!map) return -1;
        const bool alpha = map->pixelType == HOST_PIXEL_RGBA32 || map->pixelType == HOST_PIXEL_RGBAFP;
        const bool floats = map->pixelType == HOST_PIXEL_RGBFP || map->pixelType == HOST_PIXEL_RGBAFP;
        image.width = map->width;
        image.height = map->height;
        image.channels = alpha ? 4 : 3;
        // count is the number of channel values, not bytes: a 2 by 2 RGBA map gives 16.
        const size_t count = static_cast<size_t>(map->width) * map->height * image.channels;
        image.pixels.resize(count);
        if (floats) {
            for (size_t index = 0; index < count; ++index) {
                float value;
                // Float channels are read with memcpy from the byte buffer, so no float pointer
                // needs to point into it. The byte types already hold one byte per channel, so
                // they are copied as they are.
                std::memcpy(&value, &map->bytes[index * sizeof(float)], sizeof value);
                image.pixels[index] = toByte(value);
            }
        } else {
            std::memcpy(image.pixels.data(), map->bytes.data(), count);
        }
    }
    std::string error;
    const bool written = format == "PNG" ? writePng(filename, image, error) : writeTga(filename, image, error);
    if (!written) {
        // The codec's reason goes to the host notices when a message log is bound; the caller only
        // sees -1.
        if (MessageLog* log = bound<MessageLog>()) log->addHostNotice(error);
        return -1;
    }
    return 0;
}

void PixmapStore::setPixel(HostPixmapID pixmap, int x, int y, const void* pixel) {
    if (!pixel) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Pixmap* map = find(pixmap);
    if (!map || x < 0 || y < 0 || x >= map->width || y >= map->height) return;
    // The offset is row-major. On a map 10 pixels wide with RGB24 pixels, pixel (2,3) starts at
    // byte (3*10+2)*3 = 96.
    std::memcpy(&map->bytes[(static_cast<size_t>(y) * map->width + x) * map->pixelBytes], pixel, map->pixelBytes);
}

void PixmapStore::getPixel(HostPixmapID pixmap, int x, int y, void* pixel) const {
    if (!pixel) return;
    std::lock_guard<std::mutex> lock(mutex_);
    const Pixmap* map = find(pixmap);
    if (!map || x < 0 || y < 0 || x >= map->width || y >= map->height) return;
    std::memcpy(pixel, &map->bytes[(static_cast<size_t>(y) * map->width + x) * map->pixelBytes], map->pixelBytes);
}

void PixmapStore::getInfo(HostPixmapID pixmap, int* width, int* height, int* pixelType) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const Pixmap* map = find(pixmap);
    // An unknown map reports zeros. addPreset relies on this to reject a thumbnail that is not a
    // pixmap.
    if (width) *width = map ? map->width : 0;
    if (height) *height = map ? map->height : 0;
    if (pixelType) *pixelType = map ? map->pixelType : 0;
}

int PixmapStore::liveCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(maps_.size());
}

namespace {

// The wrappers look up the bound store on every call. With no store bound they return the table's
// fallback value.
PixmapStore* store() {
    return bound<PixmapStore>();
}

HostPixmapID create(int width, int height, int type) {
    return guarded<HostPixmapID>(nullptr, [&] { return store() ? store()->create(width, height, type) : nullptr; });
}
void destroy(HostPixmapID map) {
    guardedVoid([map] {
        if (store()) store()->destroy(map);
    });
}
int save(HostPixmapID map, const char* saver, const char* filename) {
    return guarded(-1, [&] { return store() ? store()->save(map, saver, filename) : -1; });
}
void setPixel(HostPixmapID map, int x, int y, const void* pixel) {
    guardedVoid([&] {
        if (store()) store()->setPixel(map, x, y, pixel);
    });
}
void getPixel(HostPixmapID map, int x, int y, void* pixel) {
    guardedVoid([&] {
        if (store()) store()->getPixel(map, x, y, pixel);
    });
}
void getInfo(HostPixmapID map, int* width, int* height, int* type) {
    guardedVoid([&] {
        if (store()) {
            store()->getInfo(map, width, height, type);
        } else {
            // The outputs are still set to zero when no store is bound, matching what an unknown
            // map reports.
            if (width) *width = 0;
            if (height) *height = 0;
            if (type) *type = 0;
        }
    });
}

// The table is initialized by position, so this order must follow the field order of
// HostImageUtil.
const HostImageUtil kImageUtil = {create, destroy, save, setPixel, getPixel, getInfo};

}  // namespace

const HostImageUtil& PixmapStore::table() { return kImageUtil; }

}  // namespace vhost
