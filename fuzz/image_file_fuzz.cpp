// Feeds the host's image loading: the input as a PNG file through readImageFile (libpng behind
// it), and as an image reference (name and path, as a block stream carries one) resolved against
// the host's image list, where the path may name that same file. A decoded image must have the
// size it claims.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz/fuzz_host.h"
#include "host/scene/image_codec.h"
#include "host/services/image_list_service.h"

namespace {

const std::string& scratchFile() {
    static const std::string path = "/tmp/veltor-fuzz-image-" + std::to_string(getpid()) + ".png";
    return path;
}

void checkShape(const vhost::DecodedImage& image) {
    if (image.width < 1 || image.height < 1 || (image.channels != 3 && image.channels != 4) ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.channels)
        fuzzing::fail("a decoded image whose pixels do not match its size");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = scratchFile();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) fuzzing::fail("cannot write the scratch image " + path);
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    vhost::DecodedImage image;
    std::string error;
    if (vhost::readImageFile(path, image, error)) checkShape(image);
    else if (error.empty()) fuzzing::fail("an image refused without a reason");

    // The same bytes as a reference: "name\0path"; a path "@" stands for the scratch file.
    const std::string text(reinterpret_cast<const char*>(data), size < 512 ? size : 512);
    const size_t cut = text.find('\0');
    const std::string name = text.substr(0, cut);
    std::string reference = cut == std::string::npos ? std::string() : text.substr(cut + 1);
    reference = reference.substr(0, reference.find('\0'));
    if (reference == "@") reference = path;
    vhost::Host& host = fuzzing::host();
    if (vhost::Image* found = vhost::resolveImageReference(host.scene(), host.messages(), &host.directories(), name, reference)) {
        if (found->width < 1 || found->height < 1 ||
            found->pixels.size() != static_cast<size_t>(found->width) * found->height * found->channels)
            fuzzing::fail("an image in the list whose pixels do not match its size");
    }
    fuzzing::forgetLoadedImages();
    std::remove(path.c_str());
    return 0;
}
