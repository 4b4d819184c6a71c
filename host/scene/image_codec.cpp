// PNG input/output through libpng's simplified API (no setjmp across C++ frames) and a Targa
// writer.
#include "host/scene/image_codec.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace vhost {
namespace {

// Larger images are refused rather than risking an allocation the machine cannot give.
constexpr uint64_t kMaxPixels = 1ull << 28;

// Only the first 8 bytes are read; a shorter file fails because gcount stays below 8, whatever
// png_sig_cmp would say about the bytes that are there.
bool hasPngSignature(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char signature[8] = {};
    file.read(reinterpret_cast<char*>(signature), sizeof signature);
    return file.gcount() == sizeof signature && png_sig_cmp(signature, 0, sizeof signature) == 0;
}

// Rows must be packed with no padding: a 2 by 3 RGB image needs exactly 2 * 3 * 3 = 18 bytes, and
// any other count is refused.
bool validShape(const DecodedImage& image, std::string& error) {
    if (image.width < 1 || image.height < 1 || (image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.channels) {
        error = "image has no pixels or an inconsistent size";
        return false;
    }
    return true;
}

}  // namespace

bool readImageFile(const std::string& path, DecodedImage& image, std::string& error) {
    // Opening the file first lets a file that cannot be opened get its own message before the
    // signature check.
    std::ifstream probe(path, std::ios::binary);
    if (!probe) {
        error = "cannot open image '" + path + "'";
        return false;
    }
    if (!hasPngSignature(path)) {
        error = "unsupported image format in '" + path + "' (PNG only)";
        return false;
    }
    png_image png;
    // libpng's simplified API expects a zeroed png_image with its version set before the read
    // begins.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) {
        error = "cannot read PNG '" + path + "': " + png.message;
        return false;
    }
    // The product is taken in 64 bits so two 32-bit sizes cannot overflow before the comparison
    // with kMaxPixels (2^28).
    if (static_cast<uint64_t>(png.width) * png.height > kMaxPixels) {
        png_image_free(&png);
        error = "PNG '" + path + "' is too large";
        return false;
    }
    const bool alpha = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    // The output is always 8-bit RGB or RGBA, keeping alpha only when the file has it; libpng
    // converts grey and palette images into this form.
    png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE uses the format just set, so the buffer holds 3 or 4 bytes per pixel to
    // match.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    // A row stride of 0 asks libpng for packed rows, the same layout that validShape requires.
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
        error = "cannot read PNG '" + path + "': " + png.message;
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.channels = alpha ? 4 : 3;
    image.pixels = std::move(pixels);
    return true;
}

bool writePng(const std::string& path, const DecodedImage& image, std::string& error) {
    if (!validShape(image, error)) return false;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr)) {
        error = "cannot write PNG '" + path + "': " + png.message;
        return false;
    }
    return true;
}

bool writeTga(const std::string& path, const DecodedImage& image, std::string& error) {
    if (!validShape(image, error)) return false;
    std::ofstream file(path, std::ios::binary);
    if (!file) {
        error = "cannot write Targa '" + path + "'";
        return false;
    }
    uint8_t header[18] = {};
    header[2] = 2;  // uncompressed true-colour
    // Width and height are stored little-endian in two bytes each: a width of 640 (0x280) becomes
    // 0x80 then 0x02.
    header[12] = static_cast<uint8_t>(image.width & 0xFF);
    header[13] = static_cast<uint8_t>(image.width >> 8);
    header[14] = static_cast<uint8_t>(image.height & 0xFF);
    header[15] = static_cast<uint8_t>(image.height >> 8);
    header[16] = static_cast<uint8_t>(image.channels * 8);
    // Bit 0x20 marks a top-left origin, so rows are written top row first; RGBA images also
    // declare 8 alpha bits.
    header[17] = static_cast<uint8_t>(0x20 | (image.channels == 4 ? 8 : 0));  // top-left origin
    // Sizes above 65535 do not fit the two-byte fields; this check runs before anything is written
    // to the stream.
    if (image.width > 0xFFFF || image.height > 0xFFFF) {
        error = "image too large for Targa";
        return false;
    }
    file.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<uint8_t> row(static_cast<size_t>(image.width) * image.channels);
    for (int y = 0; y < image.height; ++y) {
        // row.size() equals the byte count of one source row, so it also serves as the stride into
        // image.pixels.
        const uint8_t* source = &image.pixels[static_cast<size_t>(y) * row.size()];
        for (int x = 0; x < image.width; ++x) {
            const uint8_t* pixel = source + x * image.channels;
            uint8_t* out = &row[static_cast<size_t>(x) * image.channels];
            out[0] = pixel[2];  // Targa stores blue, green, red
            out[1] = pixel[1];
            out[2] = pixel[0];
            if (image.channels == 4) out[3] = pixel[3];
        }
        file.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    // A failed write of any row leaves the stream in a failed state, so one check after the loop
    // covers the header and every row.
    if (!file) {
        error = "cannot write Targa '" + path + "'";
        return false;
    }
    return true;
}

}  // namespace vhost
