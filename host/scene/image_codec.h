// Reading and writing image files: PNG through libpng, Targa written by hand. Pixels are 8-bit,
// row 0 at the top, 3 (RGB) or 4 (RGBA) channels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vhost {

struct DecodedImage {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<uint8_t> pixels;
};

// Reads a PNG file; on failure returns false and sets error to a message naming the file.
bool readImageFile(const std::string& path, DecodedImage& image, std::string& error);
bool writePng(const std::string& path, const DecodedImage& image, std::string& error);
// Uncompressed Targa, top-left origin, 24 or 32 bits.
bool writeTga(const std::string& path, const DecodedImage& image, std::string& error);

}  // namespace vhost
