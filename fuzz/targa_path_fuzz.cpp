// Feeds the module's Targa file naming and writing (capture/targaio, the outline filter's map
// files): base name, frame, layer name, region and size from the input build
// "<base>[_<frame>][_<layer>][_<a> - <b>].tga" inside a scratch folder ('/' in the input's names
// becomes '_' so nothing lands outside it). An opened file must be at the name the parts give,
// hold the header and every row written, and is removed again.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture/targaio.h"
#include "fuzz/fuzz_host.h"

namespace {

const std::string& scratchFolder() {
    static const std::string folder = [] {
        std::string path = "/tmp/veltor-fuzz-targa-" + std::to_string(getpid());
        mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

// The next name from the input: bytes up to a zero (or the end), '/' replaced.
std::string takeName(const uint8_t*& data, size_t& size, size_t longest) {
    std::string name;
    while (size > 0 && *data != 0 && name.size() < longest) {
        name.push_back(*data == '/' ? '_' : static_cast<char>(*data));
        ++data;
        --size;
    }
    if (size > 0 && *data == 0) {
        ++data;
        --size;
    }
    return name;
}

int32_t takeInt(const uint8_t*& data, size_t& size) {
    uint32_t value = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) value = (value << 8) | *data;
    return static_cast<int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = *data++;
    --size;
    const int32_t frame = takeInt(data, size);
    const int32_t regionA = takeInt(data, size);
    const int32_t regionB = takeInt(data, size);
    const int width = static_cast<int>(takeInt(data, size) % 40);   // negative sizes stay negative
    const int height = static_cast<int>(takeInt(data, size) % 40);
    const std::string base = scratchFolder() + "/" + takeName(data, size, 1200);
    const std::string layer = takeName(data, size, 1200);

    TargaFile* targa = createTargaFile(base.c_str());
    if (!targa) {
        if (base.size() <= TARGA_BASE_NAME_MAX) fuzzing::fail("a base name that fits was refused");
        return 0;
    }
    if (base.size() > TARGA_BASE_NAME_MAX) fuzzing::fail("a base name too long was taken");
    setTargaFileNameFlag(targa, flags & 1, flags & 2, flags & 4);
    setFrameCount(targa, frame);
    setLayerName(targa, (flags & 8) ? nullptr : layer.c_str());
    setReason(targa, regionA, regionB);
    const int opened = openTargaFile(targa, width, height);

    std::string expected = base;
    if (flags & 1) {
        char part[32];
        std::snprintf(part, sizeof part, "_%04d", frame);
        expected += part;
    }
    if (flags & 2) expected += "_" + ((flags & 8) ? std::string() : layer);
    if (flags & 4) expected += "_" + std::to_string(regionA) + " - " + std::to_string(regionB);
    expected += ".tga";

    if (opened) {
        std::vector<uint8_t> rows(static_cast<size_t>(width) * (height + 1), 0x5A);
        writeTargaFile(targa, rows.data(), height + 1);
        const uint8_t pixel[3] = {1, 2, 3};
        writeTargaFilePix(targa, pixel);
    }
    closeTargaFile(targa);
    if (opened) {
        struct stat found;
        if (stat(expected.c_str(), &found) != 0) fuzzing::fail("the Targa file is not at " + expected);
        const off_t rowBytes = static_cast<off_t>(3) * width * height;
        if (found.st_size < 18 + rowBytes) fuzzing::fail("the Targa file lacks rows it was given");
        std::remove(expected.c_str());
    }
    return 0;
}
