// "Image Utility": pixel maps in memory that a module creates, fills, reads and saves.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostapi/images.h"

namespace vhost {

class PixmapStore {
public:
    // A zero-filled map, or null for a non-positive or huge size or an unknown pixel type.
    HostPixmapID create(int width, int height, int pixelType);
    void destroy(HostPixmapID pixmap);
    // 0 on success, -1 for an unknown map or saver, or a file that cannot be written. Float
    // pixels are clamped to 0-1 and stored as 8 bits.
    int save(HostPixmapID pixmap, const char* saver, const char* filename);
    // Out-of-range coordinates and unknown maps are ignored (getPixel then leaves pixel alone).
    void setPixel(HostPixmapID pixmap, int x, int y, const void* pixel);
    void getPixel(HostPixmapID pixmap, int x, int y, void* pixel) const;
    void getInfo(HostPixmapID pixmap, int* width, int* height, int* pixelType) const;
    int liveCount() const;

    static const HostImageUtil& table();

private:
    struct Pixmap {
        int width = 0;
        int height = 0;
        int pixelType = HOST_PIXEL_RGB24;
        size_t pixelBytes = 3;
        std::vector<unsigned char> bytes;
    };
    Pixmap* find(HostPixmapID pixmap) const;  // caller holds mutex_

    mutable std::mutex mutex_;
    std::unordered_map<const void*, std::unique_ptr<Pixmap>> maps_;
};

}  // namespace vhost
