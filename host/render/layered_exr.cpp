// Layered OpenEXR: gathers the frame's planes (beauty, outline layers, captured IDs, normal and
// depth) at frame resolution and writes them as one scan-line file through OpenEXR.
#include "host/render/layered_exr.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfPixelType.h>
#include <half.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/file_replace.h"
#include "host/render/capture_dump.h"
#include "hostapi/capture_view.h"

namespace vhost {
namespace {

// One channel of the file with a value per frame pixel, row 0 at the top.
struct Plane {
    std::string name;
    bool alwaysFloat = false;  // IDs, normal and depth; the rest follow the file's choice
    // Holds width * height values, row by row.
    std::vector<float> values;
};

// Gives a lowercase copy, used for the case-blind prefix comparison in layerChannelPrefixes.
std::string lowered(std::string text) {
    for (char& letter : text) letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    return text;
}

// Beauty channels straight from the rendered frame.
void addBeauty(const RenderedFrame& frame, std::vector<Plane>& planes) {
    // frame.rgba interleaves 4 floats per pixel. Each loop pass copies one of those channels into
    // its own plane.
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    const char* names[4] = {"R", "G", "B", "A"};
    for (int channel = 0; channel < 4; ++channel) {
        Plane plane{names[channel], false, std::vector<float>(pixels)};
        for (size_t at = 0; at < pixels; ++at) plane.values[at] = frame.rgba[at * 4 + channel];
        planes.push_back(std::move(plane));
    }
}

// Each published layer as premultiplied RGBA: pen colour times ink, alpha the ink; nothing
// (all 0) outside the region the filter drew.
void addOutlineLayers(const RenderedFrame& frame, const RenderMemory& memory, std::vector<Plane>& planes,
                      std::vector<std::string>& warnings) {
    const VeltorOutlineLayersView* view = findOutlineLayersView(memory);
    const std::string frameText = "frame " + std::to_string(frame.frame) + ": ";
    // A view left from another frame is treated as absent, so stale layers are never written.
    if (!view || view->frame != frame.frame || view->layerCount < 1) {
        warnings.push_back(frameText + "no outline layer was drawn (no enabled Veltor::ZazoDezive with an enabled " +
                           "outline layer), so the file has no layer channels");
        return;
    }
    // The count is clamped to the fixed array size, whatever layerCount claims.
    const int count = std::min(view->layerCount, VELTOR_OUTLINE_LAYERS_MAX);
    std::vector<std::string> names;
    for (int index = 0; index < count; ++index)
        names.emplace_back(view->layers[index].name, strnlen(view->layers[index].name, VELTOR_OUTLINE_LAYER_NAME_SIZE));
    // Prefixes are made for every layer, including those skipped for having no ink, so the "_2"
    // numbering depends on all the names.
    const std::vector<std::string> prefixes = layerChannelPrefixes(names);
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    for (int index = 0; index < count; ++index) {
        const VeltorOutlineLayerImage& layer = view->layers[index];
        if (!layer.ink) continue;
        if (!layer.complete)
            warnings.push_back(frameText + "outline layer \"" + names[index] + "\" was not drawn to the end");
        Plane rgba[4];
        const char* suffix[4] = {".R", ".G", ".B", ".A"};
        for (int channel = 0; channel < 4; ++channel) {
            rgba[channel].name = prefixes[index] + suffix[channel];
            rgba[channel].values.assign(pixels, 0.0f);
        }
        // Layer pixel (x, y) lands on frame pixel (regionX0 + x, regionY0 + y), and anything
        // outside the frame is dropped. For example, with regionX0 = -2, layer columns 0 and 1 are
        // skipped.
        for (int y = 0; y < view->height; ++y) {
            const int frameY = view->regionY0 + y;
            if (frameY < 0 || frameY >= frame.height) continue;
            for (int x = 0; x < view->width; ++x) {
                const int frameX = view->regionX0 + x;
                if (frameX < 0 || frameX >= frame.width) continue;
                // Ink bytes 0..255 become 0..1. For example, ink 128 gives alpha about 0.502 and
                // colour penColor * 0.502.
                const float ink = layer.ink[static_cast<size_t>(y) * view->width + x] / 255.0f;
                const size_t at = static_cast<size_t>(frameY) * frame.width + frameX;
                for (int channel = 0; channel < 3; ++channel) rgba[channel].values[at] = layer.penColor[channel] * ink;
                rgba[3].values[at] = ink;
            }
        }
        for (Plane& plane : rgba) planes.push_back(std::move(plane));
    }
}

// IDs, normal and depth from the capture, one sub-pixel per frame pixel: the one that holds the
// pixel's centre (for an even factor the one right of and below it), so IDs are never blended.
// Where nothing was hit, and outside the captured region: IDs -1, normal 0 0 0, depth 0.
void addCapture(const RenderedFrame& frame, const RenderMemory& memory, std::vector<Plane>& planes,
                std::vector<std::string>& warnings) {
    const std::string frameText = "frame " + std::to_string(frame.frame) + ": ";
    const VeltorCaptureView* view = findCaptureView(memory);
    // factor is rejected below 1 because it maps frame pixels to sub-pixels.
    if (!view || !view->captured(view) || view->bufferWidth <= 0 || view->bufferHeight <= 0 || view->factor < 1) {
        warnings.push_back(frameText + "nothing was captured (the scene needs Veltor::VozuZivuzu shaders and an " +
                           "enabled Veltor::ZazoDezive), so the file has no ID, N or Z channels");
        return;
    }
    const bool normals = (view->layers & VELTOR_CAPTURE_LAYER_NORMAL) != 0;
    const bool depth = (view->layers & VELTOR_CAPTURE_LAYER_DEPTH) != 0;
    if (!normals)
        warnings.push_back(frameText + "the capture holds no normals (no outline layer asks for them), so the file " +
                           "has no N channels");
    if (!depth)
        warnings.push_back(frameText + "the capture holds no depth (no outline layer asks for it), so the file " +
                           "has no Z channel");
    const size_t pixels = static_cast<size_t>(frame.width) * frame.height;
    const auto plane = [&](const char* name, float empty) { return Plane{name, true, std::vector<float>(pixels, empty)}; };
    Plane object = plane("ID.object", -1.0f), surface = plane("ID.surface", -1.0f), group = plane("ID.group", -1.0f);
    Plane normalX = plane("N.X", 0.0f), normalY = plane("N.Y", 0.0f), normalZ = plane("N.Z", 0.0f);
    Plane distance = plane("Z", 0.0f);
    const int factor = view->factor;
    for (int y = 0; y < frame.height; ++y) {
        // bufferY0 is where the buffer starts in sub-pixel rows. Example: factor 3 with bufferY0 0
        // maps row 2 to sub-row 7, the middle of sub-rows 6..8. Factor 2 maps row 2 to sub-row 5,
        // the lower of the two centre rows.
        const int subY = y * factor + factor / 2 - view->bufferY0;
        if (subY < 0 || subY >= view->bufferHeight) continue;
        for (int x = 0; x < frame.width; ++x) {
            const int subX = x * factor + factor / 2 - view->bufferX0;
            if (subX < 0 || subX >= view->bufferWidth) continue;
            VeltorCaptureSurface record;
            // Pixels with no hit keep their defaults: IDs -1, normal 0 0 0, depth 0.
            if (!view->surface(view, subX, subY, &record) || record.polygon == 0) continue;
            const size_t at = static_cast<size_t>(y) * frame.width + x;
            object.values[at] = static_cast<float>(record.object);
            surface.values[at] = static_cast<float>(record.surface);
            group.values[at] = static_cast<float>(view->surfaceGroup(view, record.surface));
            if (normals) {
                double normal[3];
                view->normal(view, subX, subY, normal);
                normalX.values[at] = static_cast<float>(normal[0]);
                normalY.values[at] = static_cast<float>(normal[1]);
                normalZ.values[at] = static_cast<float>(normal[2]);
            }
            float entryDepth = -1.0f;
            // Depth is stored only when the depth layer exists, the lookup succeeds and the value
            // is positive. Otherwise Z stays 0.
            if (depth && view->depth(view, subX, subY, &entryDepth) && entryDepth > 0.0f)
                distance.values[at] = entryDepth;
        }
    }
    // The ID planes are always kept once a capture exists. The normal and Z planes are filled only
    // when their layer flags are set, and are dropped otherwise.
    for (Plane* kept : {&object, &surface, &group}) planes.push_back(std::move(*kept));
    if (normals)
        for (Plane* kept : {&normalX, &normalY, &normalZ}) planes.push_back(std::move(*kept));
    if (depth) planes.push_back(std::move(distance));
}

bool writePlanes(const std::string& path, bool asFloat, int width, int height, const std::vector<Plane>& planes,
                 std::string& error) {
    try {
        Imf::Header header(width, height);
        Imf::FrameBuffer buffer;
        // The half copies must live until writePixels. reserve keeps the outer vector from
        // reallocating while slices still point into its elements.
        std::vector<std::vector<half>> halves;
        halves.reserve(planes.size());
        for (const Plane& plane : planes) {
            if (plane.alwaysFloat || asFloat) {
                header.channels().insert(plane.name, Imf::Channel(Imf::FLOAT));
                // Float planes are written straight from plane.values. The x stride is one float
                // and the y stride is one row. The const_cast is there only because Slice takes a
                // char pointer.
                buffer.insert(plane.name, Imf::Slice(Imf::FLOAT, const_cast<char*>(reinterpret_cast<const char*>(plane.values.data())),
                                                     sizeof(float), sizeof(float) * width));
            } else {
                // Non-float planes are converted to half copies. OpenEXR then reads those copies,
                // not the floats.
                halves.emplace_back(plane.values.begin(), plane.values.end());
                header.channels().insert(plane.name, Imf::Channel(Imf::HALF));
                buffer.insert(plane.name, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves.back().data()), sizeof(half),
                                                     sizeof(half) * width));
            }
        }
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(buffer);
        // All rows are written in a single call, because every slice covers the whole frame.
        file.writePixels(height);
        return true;
    } catch (const std::exception& failure) {
        error = "cannot write OpenEXR '" + path + "': " + failure.what();
        return false;
    }
}

}  // namespace

bool requestOutlineLayers(RenderMemory& memory) {
    // Only the block's presence under the request name is checked or created here, and its int is
    // never written. An existing block counts as success.
    return memory.find(VELTOR_OUTLINE_LAYERS_REQUEST_NAME) ||
           memory.create(VELTOR_OUTLINE_LAYERS_REQUEST_NAME, static_cast<int>(sizeof(int)));
}

const VeltorOutlineLayersView* findOutlineLayersView(const RenderMemory& memory) {
    const HostMemChunk chunk = memory.find(VELTOR_OUTLINE_LAYERS_VIEW_NAME);
    if (!chunk || memory.size(chunk) < static_cast<int>(sizeof(VeltorOutlineLayersView))) return nullptr;
    const auto* view = static_cast<const VeltorOutlineLayersView*>(chunk);
    if (view->version != VELTOR_OUTLINE_LAYERS_VERSION || view->size < static_cast<int>(sizeof(VeltorOutlineLayersView)))
        return nullptr;
    return view;
}

std::vector<std::string> layerChannelPrefixes(const std::vector<std::string>& layerNames) {
    // "id" and "n" start out taken, lowercase, so a layer named "ID" or "N" gets "_2". Example:
    // {"N", "n", "My layer"} gives "N_2", "n_3" and "My_layer".
    std::vector<std::string> taken = {"id", "n"};
    std::vector<std::string> prefixes;
    for (const std::string& name : layerNames) {
        std::string safe;
        for (const char letter : name) {
            const auto byte = static_cast<unsigned char>(letter);
            // Bytes 0x80..0xBF are UTF-8 continuation bytes and are dropped. A lead byte of 0xC0
            // or above becomes one '_', so "é" turns into a single '_'.
            if (byte >= 0x80 && byte < 0xc0) continue;  // a UTF-8 character becomes one '_', at its lead byte
            safe += byte < 0x80 && (std::isalnum(byte) || letter == '_' || letter == '-') ? letter : '_';
        }
        // A name becomes empty only when it was empty or held nothing but continuation bytes.
        if (safe.empty()) safe = "layer";
        std::string prefix = safe;
        // Numbering starts at 2 and goes up until the lowercased candidate is not taken.
        for (int number = 2; std::find(taken.begin(), taken.end(), lowered(prefix)) != taken.end(); ++number)
            prefix = safe + "_" + std::to_string(number);
        taken.push_back(lowered(prefix));
        prefixes.push_back(prefix);
    }
    return prefixes;
}

bool writeLayeredExr(const std::string& path, bool asFloat, const RenderedFrame& frame, const RenderMemory& memory,
                     std::vector<std::string>& warnings, std::string& error) {
    // rgba must hold exactly width * height * 4 floats. addBeauty indexes it on that assumption.
    if (frame.width < 1 || frame.height < 1 || frame.rgba.size() != static_cast<size_t>(frame.width) * frame.height * 4) {
        error = "no image to write to '" + path + "'";
        return false;
    }
    std::vector<Plane> planes;
    // Planes are gathered as beauty, then outline layers, then capture. Each step can add
    // warnings, but only writing can fail.
    addBeauty(frame, planes);
    addOutlineLayers(frame, memory, planes, warnings);
    addCapture(frame, memory, planes, warnings);
    // Through a temporary name, as every frame image: a render killed while writing leaves no half
    // file under the frame's name.
    return writeThroughTemporary(
        path,
        [&](const std::string& temporary, std::string& failure) {
            return writePlanes(temporary, asFloat, frame.width, frame.height, planes, failure);
        },
        error);
}

}  // namespace vhost
