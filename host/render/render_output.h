// Writing rendered frames: PNG (8-bit RGBA through libpng), Targa (8-bit RGBA) and OpenEXR
// (half or float RGBA), chosen by the file name's extension, and the per-frame file names of
// a multi-frame render.
#pragma once

#include <string>
#include <vector>

#include "hostapi/types.h"

namespace vhost {

enum class ImageFormat { Png, Tga, ExrHalf, ExrFloat };

// The format a file name asks for (.png, .tga, .exr, any letter case); exrFloat picks 32-bit
// float channels for .exr. False with a message for any other extension.
bool outputFormatOf(const std::string& path, bool exrFloat, ImageFormat& format, std::string& error);

// Whether a file can be made at path (its folder exists and takes a new file, path is not a
// folder).
bool outputPathUsable(const std::string& path, std::string& error);

// Whether folder exists and takes a new file: a file is made in it and removed again, so a
// read-only file system or a folder only root could write counts as what it is.
bool folderWritable(const std::string& folder, std::string& error);

// The file of one frame: path itself, or with numbered set "name_0001.ext" for frame 1.
std::string frameFileName(const std::string& path, HostFrame frame, bool numbered);

// What an 8-bit file does with the rendered alpha: every pixel opaque (the backdrop's colour is
// already in the colour of the pixels it shows through), or the alpha as rendered (0 where
// only the backdrop was seen). OpenEXR always keeps the rendered alpha.
enum class EightBitAlpha { Opaque, AsRendered };

// Writes width x height RGBA floats (row 0 at the top). 8-bit formats clamp to 0-1 and round;
// no gamma is applied to any format. The image goes to temporaryFileName(path) first and is
// renamed into place, so path never holds half an image.
bool writeRenderedImage(const std::string& path, ImageFormat format, int width, int height,
                        const std::vector<float>& rgba, EightBitAlpha alpha, std::string& error);

}  // namespace vhost
