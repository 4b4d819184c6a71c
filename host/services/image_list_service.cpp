// The C table of "LW Image List 4" backed by the scene's images, and image references in block
// states.
#include "host/services/image_list_service.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "host/callback_guard.h"
#include "host/services/directories.h"
#include "host/services/messages.h"
#include "host/services/service_binding.h"
#include "host/scene/image_codec.h"

namespace vhost {

namespace {

// Adds a decoded picture to the scene's image list under name, read from path.
Image* addDecodedImage(Scene& scene, std::string name, const std::string& path, DecodedImage& decoded) {
    Image image;
    image.name = std::move(name);
    image.filePath = path;
    image.width = decoded.width;
    image.height = decoded.height;
    image.channels = decoded.channels;
    image.pixels = std::move(decoded.pixels);
    return &scene.addImage(std::move(image));
}

// Both paths are made absolute against the current directory and normalised lexically, so
// "a/../b.png" and "b.png" compare equal. Symbolic links are not resolved, so two link names for
// one file still differ. Both calls share the one error code.
bool sameFile(const std::string& a, const std::string& b) {
    std::error_code code;
    return std::filesystem::absolute(a, code).lexically_normal() == std::filesystem::absolute(b, code).lexically_normal();
}

}  // namespace

// The lookup by file runs before any read. Loading a file that is already listed costs no decode
// and adds no notice. Images with an empty filePath are never matched.
Image* loadImageIntoScene(Scene& scene, MessageLog& log, const std::string& path) {
    // A file already in the list is that image: a second entry of the same name would make the
    // saved scene unreadable.
    for (const auto& image : scene.images())
        if (!image->filePath.empty() && sameFile(image->filePath, path)) return image.get();
    DecodedImage decoded;
    std::string error;
    // On a failed read the reader's error text becomes a host notice and the scene is left
    // unchanged.
    if (!readImageFile(path, decoded, error)) {
        log.addHostNotice(error);
        return nullptr;
    }
    // The name is the text after the last '/', so "/tex/wood.png" gives "wood.png", and a path
    // with no slash is used whole. Only '/' is looked for, so a backslash-separated path keeps its
    // folders in the name.
    const size_t slash = path.find_last_of('/');
    return addDecodedImage(scene, slash == std::string::npos ? path : path.substr(slash + 1), path, decoded);
}

namespace {

// The folder relative references are taken from (see resolveImageReference).
std::filesystem::path referenceFolder(const Scene& scene, Directories* directories) {
    // A scene that has a file name wins: "scenes/a.lws" makes relative references resolve against
    // "scenes".
    if (!scene.fileName.empty()) return std::filesystem::path(scene.fileName).parent_path();
    // Without a scene file, the "Content" entry of directories is used. With neither, the folder
    // is empty and the relative path stays relative to the current directory.
    const char* content = directories ? directories->find("Content") : nullptr;
    return content ? std::filesystem::path(content) : std::filesystem::path();
}

// One notice per text: a file that many references name is reported once.
void noticeOnce(MessageLog& log, const std::string& text) {
    // The whole notice list is copied and searched. The check and the add are two separate locked
    // calls on the log.
    const std::vector<std::string> notices = log.hostNotices();
    if (std::find(notices.begin(), notices.end(), text) == notices.end()) log.addHostNotice(text);
}

// base, or base with " (2)", " (3)", ... when an image of the list has that name already: the
// scene file keeps images by name.
std::string unusedImageName(const Scene& scene, const std::string& base) {
    // taken scans the whole image list, once for each candidate name.
    auto taken = [&scene](const std::string& name) {
        for (const auto& image : scene.images())
            if (image->name == name) return true;
        return false;
    };
    std::string name = base;
    // With "wood.png" and "wood.png (2)" already taken, base "wood.png" gives "wood.png (3)".
    for (int number = 2; taken(name); ++number) name = base + " (" + std::to_string(number) + ")";
    return name;
}

}  // namespace

Image* resolveImageReference(Scene& scene, MessageLog& log, Directories* directories, const std::string& name,
                             const std::string& path) {
    // The lookup by name comes first, so a named reference gets the listed image of that name even
    // when that image's file differs from path. An empty name skips this step.
    for (const auto& image : scene.images())
        if (!name.empty() && image->name == name) return image.get();
    // A name that is not listed and comes with no path leaves nothing to load.
    if (path.empty()) {
        noticeOnce(log, "the image \"" + name + "\" is not in the image list and its reference names no file");
        return nullptr;
    }
    std::filesystem::path file(path);
    // A relative path is joined to referenceFolder before it is normalised and compared.
    if (file.is_relative()) file = referenceFolder(scene, directories) / file;
    const std::string full = file.lexically_normal().string();
    // The second lookup, by resolved file, reuses a listed image even when the reference's name
    // differs, so no duplicate entry is added.
    for (const auto& image : scene.images())
        if (!image->filePath.empty() && sameFile(image->filePath, full)) return image.get();
    DecodedImage decoded;
    std::string error;
    // The failure goes through noticeOnce, so many references to one unreadable file give one
    // notice. Every such reference still returns null.
    if (!readImageFile(full, decoded, error)) {
        noticeOnce(log, "cannot load a referenced image: " + error + "; references to it get no image");
        return nullptr;
    }
    // An unnamed reference takes the file's name, made unique. A named one keeps its name, which
    // the first lookup showed is not in the list.
    return addDecodedImage(scene, name.empty() ? unusedImageName(scene, file.filename().string()) : name, full,
                           decoded);
}

namespace {

// Longest name or path a reference reads back.
constexpr int kMaxReferenceText = 4096;
// The U1 tag that starts a reference: 0 means nothing follows, 1 means name and path strings
// follow.
constexpr uint8_t kNoImage = 0;
constexpr uint8_t kImageByNameAndFile = 1;

// Image ids are the Image pointers themselves. This gives null when no scene is bound or the id is
// not one of its images.
Image* imageOf(HostImageID id) {
    Scene* scene = bound<Scene>();
    return scene ? scene->findImage(id) : nullptr;
}

// After the bounds check the offset is row-major: (y*width + x)*channels. With width 10 and 3
// channels, pixel (2,1) starts at byte 36. y is widened to size_t before the multiply.
const uint8_t* pixelOf(const Image* image, int x, int y) {
    if (!image || x < 0 || y < 0 || x >= image->width || y >= image->height) return nullptr;
    return &image->pixels[(static_cast<size_t>(y) * image->width + x) * image->channels];
}

// Enumeration starts at the list's front. It gives null when no scene is bound or the list is
// empty.
HostImageID first() {
    return guarded<HostImageID>(nullptr, []() -> HostImageID {
        Scene* scene = bound<Scene>();
        if (!scene || scene->images().empty()) return nullptr;
        return scene->images().front().get();
    });
}

// This searches linearly for id and returns the entry after it. The last image, or an id not in
// the list, gives null, which ends the walk. A full walk is therefore quadratic in the list
// length.
HostImageID next(HostImageID id) {
    return guarded<HostImageID>(nullptr, [id]() -> HostImageID {
        Scene* scene = bound<Scene>();
        if (!scene) return nullptr;
        const auto& images = scene->images();
        for (size_t index = 0; index + 1 < images.size(); ++index)
            if (images[index].get() == id) return images[index + 1].get();
        return nullptr;
    });
}

// This goes through loadImageIntoScene, so loading a file that is already listed returns the
// existing image.
HostImageID load(const char* filename) {
    return guarded<HostImageID>(nullptr, [filename]() -> HostImageID {
        Scene* scene = bound<Scene>();
        MessageLog* log = bound<MessageLog>();
        if (!(scene && log) || !filename) return nullptr;
        return loadImageIntoScene(*scene, *log, filename);
    });
}

// The pointer is into the image's own name string.
const char* name(HostImageID id) {
    return guarded<const char*>(nullptr, [id]() -> const char* {
        const Image* image = imageOf(id);
        return image ? image->name.c_str() : nullptr;
    });
}

// The frame argument is not used: every frame reports the same file.
const char* filename(HostImageID id, HostFrame) {
    return guarded<const char*>(nullptr, [id]() -> const char* {
        const Image* image = imageOf(id);
        return image ? image->filePath.c_str() : nullptr;
    });
}

// Every listed image reports colour; only an unknown id gives 0.
int isColor(HostImageID id) {
    return guarded(0, [id] { return imageOf(id) ? 1 : 0; });
}

// An unknown id writes 0 to both outputs. Either output pointer may be null.
void size(HostImageID id, int* width, int* height) {
    guardedVoid([&] {
        const Image* image = imageOf(id);
        if (width) *width = image ? image->width : 0;
        if (height) *height = image ? image->height : 0;
    });
}

// An unknown id or a pixel out of range writes 0,0,0.
void rgb(HostImageID id, int x, int y, uint8_t out[3]) {
    guardedVoid([&] {
        if (!out) return;
        const uint8_t* pixel = pixelOf(imageOf(id), x, y);
        for (int channel = 0; channel < 3; ++channel) out[channel] = pixel ? pixel[channel] : 0;
    });
}

// There are three outcomes. An unknown id or an out-of-range pixel gives 0. A 4-channel image
// gives its fourth byte. Any other image gives 255.
uint8_t alpha(HostImageID id, int x, int y) {
    return guarded<uint8_t>(255, [&]() -> uint8_t {
        const Image* image = imageOf(id);
        const uint8_t* pixel = pixelOf(image, x, y);
        if (!pixel) return 0;
        return image->channels == 4 ? pixel[3] : 255;
    });
}

// Only a four-channel image reports alpha, matching what alpha() reads.
int hasAlpha(HostImageID id) {
    return guarded(0, [id] {
        const Image* image = imageOf(id);
        return image && image->channels == 4 ? 1 : 0;
    });
}

// The image is removed from the bound scene's list; with no scene bound, nothing happens.
void clear(HostImageID id) {
    guardedVoid([id] {
        if (Scene* scene = bound<Scene>()) scene->removeImage(id);
    });
}

// The layout is U1 kind, then for kind 1 the name Str and the path Str; loadRef reads them in this
// order. When a writer function is missing, nothing is written, not even the kind.
void saveRef(const HostSaveState* state, HostImageID id) {
    guardedVoid([&] {
        if (!state || !state->writeU1 || !state->writeStr) return;
        const Image* image = imageOf(id);
        const uint8_t kind = image ? kImageByNameAndFile : kNoImage;
        state->writeU1(state->writeData, &kind, 1);
        if (!image) return;
        // Absolute, so that the reference means the same file wherever it is read again.
        std::error_code code;
        const std::filesystem::path file = std::filesystem::absolute(image->filePath, code);
        // When absolute fails or the image has no file, the stored path is written unchanged and
        // may be empty.
        const bool keepAsIs = code || image->filePath.empty();
        state->writeStr(state->writeData, image->name.c_str());
        state->writeStr(state->writeData, (keepAsIs ? image->filePath : file.lexically_normal().string()).c_str());
    });
}

HostImageID loadRef(const HostLoadState* state) {
    return guarded<HostImageID>(nullptr, [state]() -> HostImageID {
        Scene* scene = bound<Scene>();
        MessageLog* log = bound<MessageLog>();
        if (!scene || !log || !state || !state->readU1 || !state->readStr) return nullptr;
        uint8_t kind = kNoImage;
        // A short read, kind 0, or any other tag gives null, and no strings are read after it.
        if (state->readU1(state->readData, &kind, 1) != 1 || kind != kImageByNameAndFile) return nullptr;
        // Both buffers hold kMaxReferenceText bytes, the size that is passed to readStr.
        std::vector<char> name(kMaxReferenceText), path(kMaxReferenceText);
        // A negative result from readStr abandons the reference.
        if (state->readStr(state->readData, name.data(), kMaxReferenceText) < 0) return nullptr;
        if (state->readStr(state->readData, path.data(), kMaxReferenceText) < 0) return nullptr;
        // Directories is null when none is bound; referenceFolder then falls back to the scene
        // file or an empty folder.
        return resolveImageReference(*scene, *log, bound<Directories>(), name.data(), path.data());
    });
}

// The entries must follow the field order of HostImageList.
const HostImageList kImageList = {first,  next,     load,  name,  filename, isColor, size,
                                  rgb,    alpha,    hasAlpha, clear, saveRef, loadRef};

}  // namespace

const HostImageList& imageListTable() { return kImageList; }

}  // namespace vhost
