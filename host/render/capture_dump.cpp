// Capture dump: walks the captured layers sub-pixel by sub-pixel (the buffer's own resolution)
// through the module's capture view and writes one PNG per layer.
#include "host/render/capture_dump.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "host/scene/image_codec.h"

namespace vhost {
namespace {

// A distinct, stable colour per index; black for "none".
void falseColour(int index, uint8_t* rgb) {
    // A negative index means "none" and stays black.
    if (index < 0) {
        rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    // The product is a multiplicative hash that wraps modulo 2^32, so neighbouring indexes get
    // far-apart colours. Adding 1 first keeps index 0 from hashing to 0.
    uint32_t h = static_cast<uint32_t>(index + 1) * 2654435761u;
    // Each channel lands in 64..255, so any real index stays visibly brighter than the black of
    // "none".
    rgb[0] = static_cast<uint8_t>(64 + (h >> 24) % 192);
    rgb[1] = static_cast<uint8_t>(64 + (h >> 16) % 192);
    rgb[2] = static_cast<uint8_t>(64 + (h >> 8) % 192);
}

std::string framePath(const std::string& directory, const char* layer, HostFrame frame) {
    char name[64];
    // Example: layer "depth" at frame 7 gives "/depth_0007.png", which is appended to directory.
    std::snprintf(name, sizeof(name), "/%s_%04d.png", layer, static_cast<int>(frame));
    return directory + name;
}

}  // namespace

// The checks run in this order: the chunk exists, the chunk is at least as large as the struct,
// and the view's own version and size fields match. The pointer returned points into the chunk.
const VeltorCaptureView* findCaptureView(const RenderMemory& memory) {
    const HostMemChunk chunk = memory.find(VELTOR_CAPTURE_VIEW_NAME);
    if (!chunk || memory.size(chunk) < static_cast<int>(sizeof(VeltorCaptureView))) return nullptr;
    const auto* view = static_cast<const VeltorCaptureView*>(chunk);
    if (view->version != VELTOR_CAPTURE_VIEW_VERSION || view->size < static_cast<int>(sizeof(VeltorCaptureView)))
        return nullptr;
    return view;
}

bool dumpCapturedBuffers(const RenderMemory& memory, const std::string& directory, HostFrame frame,
                         std::vector<std::string>& files, std::string& error) {
    const VeltorCaptureView* view = findCaptureView(memory);
    // A view whose captured callback returns false is treated like no view at all. An empty buffer
    // is also rejected.
    if (!view || !view->captured(view) || view->bufferWidth <= 0 || view->bufferHeight <= 0) {
        error = "no captured buffers for frame " + std::to_string(frame) +
                " (the scene needs Veltor::VozuZivuzu shaders and an enabled Veltor::ZazoDezive)";
        return false;
    }
    const int width = view->bufferWidth, height = view->bufferHeight;
    // Every image starts zeroed, so sub-pixels that are skipped below stay black.
    auto blank = [&] {
        DecodedImage image;
        image.width = width;
        image.height = height;
        image.channels = 3;
        image.pixels.assign(static_cast<size_t>(width) * height * 3, 0);
        return image;
    };
    DecodedImage surfaces = blank(), objects = blank(), groups = blank(), normals = blank(), depth = blank();
    // Only positive depths widen this range. Pixels that have no depth are kept out of the
    // normalisation.
    float nearest = std::numeric_limits<float>::max(), farthest = 0.0f;
    // -1 marks a sub-pixel with no depth, so the grey pass below skips it.
    std::vector<float> depths(static_cast<size_t>(width) * height, -1.0f);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            VeltorCaptureSurface record;
            const size_t at = (static_cast<size_t>(y) * width + x) * 3;
            // Polygon 0 means nothing was hit, and a failed lookup is treated the same way. Both
            // leave the pixel black in every layer.
            if (!view->surface(view, x, y, &record) || record.polygon == 0)
                continue;
            falseColour(record.surface, &surfaces.pixels[at]);
            falseColour(record.object, &objects.pixels[at]);
            // Unshared edges are painted white over the object's colour in the object layer only.
            if (record.unsharedEdge)
                objects.pixels[at] = objects.pixels[at + 1] = objects.pixels[at + 2] = 255;
            falseColour(view->surfaceGroup(view, record.surface), &groups.pixels[at]);
            double normal[3];
            view->normal(view, x, y, normal);
            // Each normal component is mapped from [-1, 1] to [0, 255]: -1 gives 0, 0 gives 128
            // (127.5 rounded) and 1 gives 255. Z is negated before the mapping.
            normals.pixels[at] = static_cast<uint8_t>(std::lround((normal[0] * 0.5 + 0.5) * 255));
            normals.pixels[at + 1] = static_cast<uint8_t>(std::lround((normal[1] * 0.5 + 0.5) * 255));
            normals.pixels[at + 2] = static_cast<uint8_t>(std::lround((-normal[2] * 0.5 + 0.5) * 255));
            float entryDepth = -1.0f;
            // The callback's return value is ignored. entryDepth stays -1 if the callback does not
            // write it, and -1 fails the > 0 test.
            view->depth(view, x, y, &entryDepth);
            if (entryDepth > 0.0f) {
                depths[static_cast<size_t>(y) * width + x] = entryDepth;
                nearest = std::min(nearest, entryDepth);
                farthest = std::max(farthest, entryDepth);
            }
        }
    }
    // Depth as grey: near is white, far is dark, nothing is black.
    const float range = farthest > nearest ? farthest - nearest : 1.0f;
    // Example: nearest 2 and farthest 10 give a range of 8, so depth 2 is 255, depth 6 is 155 and
    // depth 10 is 55. When every depth is equal, the range is 1 and all of them are white.
    for (size_t i = 0; i < depths.size(); ++i) {
        if (depths[i] <= 0.0f)
            continue;
        const auto grey = static_cast<uint8_t>(std::lround(255.0 - 200.0 * (depths[i] - nearest) / range));
        depth.pixels[i * 3] = depth.pixels[i * 3 + 1] = depth.pixels[i * 3 + 2] = grey;
    }
    // Normals and depth are computed for every pixel, but they are written only when their
    // capture-layer flag is set.
    struct Output {
        const char* layer;
        const DecodedImage* image;
        bool present;
    } outputs[] = {
        {"surface", &surfaces, true},
        {"object", &objects, true},
        {"group", &groups, true},
        {"normal", &normals, (view->layers & VELTOR_CAPTURE_LAYER_NORMAL) != 0},
        {"depth", &depth, (view->layers & VELTOR_CAPTURE_LAYER_DEPTH) != 0},
    };
    for (const Output& output : outputs) {
        if (!output.present)
            continue;
        const std::string path = framePath(directory, output.layer, frame);
        // Writing stops at the first failure. files still lists the PNGs that were written before
        // it.
        if (!writePng(path, *output.image, error))
            return false;
        files.push_back(path);
    }
    return true;
}

}  // namespace vhost
