// Capture dump: walks the captured layers sub-pixel by sub-pixel (the buffer's own resolution)
// through the published block layout and writes one PNG per layer.
#include "host/render/capture_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "host/scene/image_codec.h"
#include "hostapi/render_buffer.h"

namespace vhost {
namespace {

struct Entry {
    bool valid = false;  // inside an allocated tile
    PrimPack record{-1, -1, 0};
    VectPack normal{0, 0};
    float depth = -1.0f;
};

Entry entryAt(const RenderBuffer& rb, int x, int y) {
    Entry entry;
    const int dx = x - rb.bufX0, dy = y - rb.bufY0;
    const int column = dx / rb.tileWidth, row = dy / rb.tileHeight;
    if (column >= rb.tilesAcross || row >= rb.tilesDown)
        return entry;
    const BufferTile& tile = rb.tiles[column + row * rb.tilesAcross];
    if (!tile.base)
        return entry;
    const size_t index = static_cast<size_t>((dy - row * rb.tileHeight) * rb.tileWidth + (dx - column * rb.tileWidth));
    entry.valid = true;
    if (tile.surface)
        std::memcpy(&entry.record, static_cast<const uint8_t*>(tile.surface) + 8 * index, 8);
    if (tile.normal)
        std::memcpy(&entry.normal, static_cast<const uint8_t*>(tile.normal) + 4 * index, 4);
    if (tile.depth)
        std::memcpy(&entry.depth, static_cast<const uint8_t*>(tile.depth) + 4 * index, 4);
    return entry;
}

// A distinct, stable colour per index; black for "none".
void falseColour(int index, uint8_t* rgb) {
    if (index < 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    uint32_t h = static_cast<uint32_t>(index + 1) * 2654435761u;
    rgb[0] = static_cast<uint8_t>(64 + (h >> 24) % 192);
    rgb[1] = static_cast<uint8_t>(64 + (h >> 16) % 192);
    rgb[2] = static_cast<uint8_t>(64 + (h >> 8) % 192);
}

std::string framePath(const std::string& directory, const char* layer, HostFrame frame) {
    char name[64];
    std::snprintf(name, sizeof(name), "/%s_%04d.png", layer, static_cast<int>(frame));
    return directory + name;
}

}  // namespace

bool dumpCapturedBuffers(const RenderMemory& memory, const std::string& directory, HostFrame frame,
                         std::vector<std::string>& files, std::string& error) {
    const auto* rb = static_cast<const RenderBuffer*>(memory.find(VELTOR_RENDER_BUFFER_NAME));
    if (!rb || !rb->tiles || rb->bufWidth <= 0 || rb->bufHeight <= 0 || rb->tileWidth <= 0 ||
        rb->tileHeight <= 0) {
        error = "no captured buffers for frame " + std::to_string(frame) +
                " (the scene needs Veltor::VozuZivuzu shaders and an enabled Veltor::ZazoDezive)";
        return false;
    }
    const int width = rb->bufWidth, height = rb->bufHeight;
    auto blank = [&] {
        DecodedImage image;
        image.width = width;
        image.height = height;
        image.channels = 3;
        image.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
        return image;
    };
    DecodedImage surfaces = blank(), objects = blank(), groups = blank(), normals = blank(), depth = blank();
    float nearest = std::numeric_limits<float>::max(), farthest = 0.0f;
    std::vector<float> depths(static_cast<size_t>(width) * height, -1.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Entry entry = entryAt(*rb, rb->bufX0 + x, rb->bufY0 + y);
            const size_t at = (static_cast<size_t>(y) * width + x) * 3;
            if (!entry.valid || entry.record.polygon == 0)
                continue;
            falseColour(entry.record.surface, &surfaces.pixels[at]);
            falseColour(entry.record.object & ~0x4000, &objects.pixels[at]);
            if (entry.record.object & 0x4000)
                objects.pixels[at] = objects.pixels[at + 1] = objects.pixels[at + 2] = 255;
            const int s = entry.record.surface;
            const int group = rb->surfaceMap && s >= 0 && s < rb->surfaceCount ? rb->surfaceMap[s].group : -1;
            falseColour(group, &groups.pixels[at]);
            const double nx = entry.normal.x / 32760.0, ny = entry.normal.y / 32760.0;
            const double nz = -std::sqrt(std::max(0.0, 1.0 - nx * nx - ny * ny));
            normals.pixels[at] = static_cast<uint8_t>(std::lround((nx * 0.5 + 0.5) * 255));
            normals.pixels[at + 1] = static_cast<uint8_t>(std::lround((ny * 0.5 + 0.5) * 255));
            normals.pixels[at + 2] = static_cast<uint8_t>(std::lround((-nz * 0.5 + 0.5) * 255));
            if (entry.depth > 0.0f) {
                depths[static_cast<size_t>(y) * width + x] = entry.depth;
                nearest = std::min(nearest, entry.depth);
                farthest = std::max(farthest, entry.depth);
            }
        }
    }
    // Depth as grey: near is white, far is dark, nothing is black.
    const float range = farthest > nearest ? farthest - nearest : 1.0f;
    for (size_t i = 0; i < depths.size(); ++i) {
        if (depths[i] <= 0.0f)
            continue;
        const auto grey = static_cast<uint8_t>(std::lround(255.0 - 200.0 * (depths[i] - nearest) / range));
        depth.pixels[i * 3] = depth.pixels[i * 3 + 1] = depth.pixels[i * 3 + 2] = grey;
    }
    struct Output {
        const char* layer;
        const DecodedImage* image;
        bool present;
    } outputs[] = {
        {"surface", &surfaces, true},
        {"object", &objects, true},
        {"group", &groups, true},
        {"normal", &normals, (rb->layerFlags & LAYER_NORMAL) != 0},
        {"depth", &depth, (rb->layerFlags & LAYER_DEPTH) != 0},
    };
    for (const Output& output : outputs) {
        if (!output.present)
            continue;
        const std::string path = framePath(directory, output.layer, frame);
        if (!writePng(path, *output.image, error))
            return false;
        files.push_back(path);
    }
    return true;
}

}  // namespace vhost
