// Rendered-image files: extension checks, frame numbering, 8-bit conversion and the writers.
#include "host/render/render_output.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <ImfPixelType.h>
#include <half.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/file_replace.h"
#include "host/scene/image_codec.h"

namespace vhost {
namespace {

// Returns the lowercased extension with its dot, or empty when the last dot comes before the last
// slash: "dir.v2/image" gives "", and "out.PNG" gives ".png".
std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
    return extension;
}

uint8_t toByte(float value) {
    // Written as a negated comparison so that NaN, which fails every comparison, maps to 0.
    if (!(value > 0.0f)) return 0;  // also NaN
    if (value >= 1.0f) return 255;
    // Rounds to nearest: 0.5 becomes 127.5 and then 128.
    return static_cast<uint8_t>(std::lround(value * 255.0f));
}

bool writeExr(const std::string& path, bool asFloat, int width, int height, const std::vector<float>& rgba,
              std::string& error) {
    try {
        // The header's data window is width x height, matching the rgba size checked in
        // writeRenderedImage.
        Imf::Header header(width, height);
        const Imf::PixelType type = asFloat ? Imf::FLOAT : Imf::HALF;
        const char* names[4] = {"R", "G", "B", "A"};
        for (const char* name : names) header.channels().insert(name, Imf::Channel(type));
        Imf::FrameBuffer frame;
        // halves is declared outside the branch because the half slices point into it until
        // writePixels has run.
        std::vector<half> halves;
        if (asFloat) {
            // Each channel slice starts at its offset in the interleaved buffer and steps 16 bytes
            // per pixel and 16 * width bytes per row; the const_cast is only for the Slice type,
            // and the pixels are only read.
            for (size_t channel = 0; channel < 4; ++channel)
                frame.insert(names[channel],
                             Imf::Slice(Imf::FLOAT, const_cast<char*>(reinterpret_cast<const char*>(rgba.data() + channel)),
                                        sizeof(float) * 4, sizeof(float) * 4 * width));
        } else {
            halves.assign(rgba.begin(), rgba.end());
            for (size_t channel = 0; channel < 4; ++channel)
                frame.insert(names[channel], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(halves.data() + channel),
                                                        sizeof(half) * 4, sizeof(half) * 4 * width));
        }
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writePixels(height);
        return true;
    } catch (const std::exception& failure) {
        error = "cannot write OpenEXR '" + path + "': " + failure.what();
        return false;
    }
}

bool writeEightBit(const std::string& path, ImageFormat format, int width, int height, const std::vector<float>& rgba,
                   EightBitAlpha alpha, std::string& error) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.channels = 4;
    image.pixels.resize(rgba.size());
    std::transform(rgba.begin(), rgba.end(), image.pixels.begin(), toByte);
    // Opaque forces every alpha byte to 255 after conversion.
    if (alpha == EightBitAlpha::Opaque)
        for (size_t at = 3; at < image.pixels.size(); at += 4) image.pixels[at] = 255;
    // Any format other than Png is written as TGA; the caller only passes Png or Tga here.
    return format == ImageFormat::Png ? writePng(path, image, error) : writeTga(path, image, error);
}

}  // namespace

bool outputFormatOf(const std::string& path, bool exrFloat, ImageFormat& format, std::string& error) {
    const std::string extension = lowerExtension(path);
    if (extension == ".png") format = ImageFormat::Png;
    else if (extension == ".tga") format = ImageFormat::Tga;
    else if (extension == ".exr") format = exrFloat ? ImageFormat::ExrFloat : ImageFormat::ExrHalf;
    else {
        // With no extension, the whole path is named in the message.
        error = "unknown output format '" + (extension.empty() ? path : extension) + "' (use .png, .tga or .exr)";
        return false;
    }
    return true;
}

bool outputPathUsable(const std::string& path, std::string& error) {
    struct stat info {};
    // An existing folder at the path is refused; a path that does not exist yet is fine.
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        error = "output '" + path + "' is a folder";
        return false;
    }
    const size_t slash = path.find_last_of('/');
    // Folder part: "out.png" gives ".", "/out.png" gives "/", and "a/b/out.png" gives "a/b".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    return folderWritable(folder, error);
}

bool folderWritable(const std::string& folder, std::string& error) {
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = "output folder '" + folder + "' does not exist";
        return false;
    }
    // Creating and removing a real file tests write permission on the folder itself.
    std::string probe = (folder.empty() ? std::string(".") : folder) + "/.vhost-write-check-XXXXXX";
    const int fd = mkstemp(probe.data());
    if (fd < 0) {
        error = "output folder '" + folder + "' is not writable: " + std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

std::string frameFileName(const std::string& path, HostFrame frame, bool numbered) {
    if (!numbered) return path;
    const size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // With no extension, the number goes at the end.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    char number[32];
    // Frame 7 turns "shots/img.png" into "shots/img_0007.png"; frames over 9999 get more digits.
    std::snprintf(number, sizeof number, "_%04d", frame);
    return path.substr(0, dot) + number + path.substr(dot);
}

bool writeRenderedImage(const std::string& path, ImageFormat format, int width, int height,
                        const std::vector<float>& rgba, EightBitAlpha alpha, std::string& error) {
    // The buffer must hold exactly 4 floats per pixel, since the writers read it with that layout.
    if (width < 1 || height < 1 || rgba.size() != static_cast<size_t>(width) * height * 4) {
        error = "no image to write to '" + path + "'";
        return false;
    }
    // Every writer goes to a temporary name that then takes the frame's place, so a render killed
    // while writing leaves no half image under the frame's name.
    return writeThroughTemporary(
        path,
        [&](const std::string& temporary, std::string& failure) {
            // ExrHalf and ExrFloat share writeExr; every other format takes the 8-bit path.
            if (format == ImageFormat::ExrHalf || format == ImageFormat::ExrFloat)
                return writeExr(temporary, format == ImageFormat::ExrFloat, width, height, rgba, failure);
            return writeEightBit(temporary, format, width, height, rgba, alpha, failure);
        },
        error);
}

}  // namespace vhost
