// The in-test host: service tables whose functions read and write the current FakeHost.
#include "fake_host.h"

#include <cmath>
#include <cstring>

// Every service function reads this pointer. The constructor sets it, and the destructor clears it
// only if it still points at that host, so the newest FakeHost is the one served.
FakeHost *FakeHost::current = nullptr;

namespace {

// One group holds HOST_MT_LOCKS mutexes, which lock and unlock address by index.
struct LockGroup {
    std::mutex locks[HOST_MT_LOCKS];
};

// Finds the service by name in the current host's map. A name missing from the map gives null. The
// second argument is ignored.
void *lookup(const char *name, int)
{
    auto found = FakeHost::current->services.find(name);
    return found == FakeHost::current->services.end() ? nullptr : found->second;
}

// Only the image and pixel filter classes have lists. For any other class, server returns null and
// serverFlags reports disabled.
const std::vector<FakeHost::Filter> *filterList(const char *className)
{
    if (std::strcmp(className, HOST_CLASS_IMAGEFILTER_HANDLER) == 0)
        return &FakeHost::current->imageFilters;
    if (std::strcmp(className, HOST_CLASS_PIXELFILTER_HANDLER) == 0)
        return &FakeHost::current->pixelFilters;
    return nullptr;
}

// Only objects and lights can be walked. Cameras are known to type but are never returned by first
// or next.
const std::vector<HostItemID> *itemList(int type)
{
    if (type == HOST_ITEM_OBJECT)
        return &FakeHost::current->objects;
    if (type == HOST_ITEM_LIGHT)
        return &FakeHost::current->lights;
    return nullptr;
}

bool contains(const std::vector<HostItemID> &list, HostItemID item)
{
    for (HostItemID known : list)
        if (known == item)
            return true;
    return false;
}

HostItemInfo itemInfo = [] {
    HostItemInfo info{};
    // Any non-null parent gives null, so items here never have children. Otherwise the result is
    // the head of the list, or null when the list is empty.
    info.first = [](int type, HostItemID parent) -> HostItemID {
        const auto *list = itemList(type);
        return parent || !list || list->empty() ? nullptr : list->front();
    };
    // Searches objects, then lights; both types always have a list. A match returns the next entry
    // of the same list, and the last entry gives null, so walking objects never runs on into
    // lights.
    info.next = [](HostItemID item) -> HostItemID {
        for (int type : {HOST_ITEM_OBJECT, HOST_ITEM_LIGHT}) {
            const auto &list = *itemList(type);
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i] == item)
                    return i + 1 < list.size() ? list[i + 1] : nullptr;
        }
        return nullptr;
    };
    info.type = [](HostItemID item) -> int {
        if (contains(FakeHost::current->objects, item))
            return HOST_ITEM_OBJECT;
        if (contains(FakeHost::current->lights, item))
            return HOST_ITEM_LIGHT;
        if (contains(FakeHost::current->cameras, item))
            return HOST_ITEM_CAMERA;
        return -1;
    };
    info.name = [](HostItemID item) -> const char * {
        auto &names = FakeHost::current->itemNames;
        auto found = names.find(item);
        return found == names.end() ? nullptr : found->second.c_str();
    };
    // Indices are 1-based and only scene-level lookups (null item) are answered. With image
    // filters {Other::Filter, ZazoDezive}, index 2 gives ZazoDezive, while 0 and 3 give null.
    info.server = [](HostItemID item, const char *className, int index) -> const char * {
        const auto *list = filterList(className);
        if (item || !list || index < 1 || index > static_cast<int>(list->size()))
            return nullptr;
        return (*list)[static_cast<size_t>(index - 1)].name.c_str();
    };
    // The same bounds apply. An index out of range reads as disabled, as does a listed entry whose
    // enabled is false.
    info.serverFlags = [](HostItemID item, const char *className, int index) -> unsigned int {
        const auto *list = filterList(className);
        if (item || !list || index < 1 || index > static_cast<int>(list->size()))
            return HOST_SERVER_DISABLED;
        return (*list)[static_cast<size_t>(index - 1)].enabled ? 0u : HOST_SERVER_DISABLED;
    };
    return info;
}();

HostMessageFuncs messages = [] {
    HostMessageFuncs funcs{};
    funcs.error = [](const char *line1, const char *line2) {
        // Null lines are stored as empty strings, which is how a test can expect "" for a missing
        // second line.
        FakeHost::current->errors.emplace_back(line1 ? line1 : "", line2 ? line2 : "");
    };
    // Every question is recorded. Queued answers are used front first, and when none are left the
    // answer is 0.
    funcs.yesNo = [](const char *title, const char *line1, const char *line2) -> int {
        FakeHost &host = *FakeHost::current;
        host.questions.push_back({title ? title : "", line1 ? line1 : "", line2 ? line2 : ""});
        if (host.yesNoAnswers.empty())
            return 0;
        const int answer = host.yesNoAnswers.front();
        host.yesNoAnswers.erase(host.yesNoAnswers.begin());
        return answer;
    };
    return funcs;
}();

// The image list: an image is the address of its entry in FakeHost::images.
int imageIndex(HostImageID image)
{
    // A linear search by address, giving -1 for an image that was never added or has since been
    // removed.
    const auto &images = FakeHost::current->images;
    for (size_t i = 0; i < images.size(); ++i)
        if (images[i].get() == image)
            return static_cast<int>(i);
    return -1;
}

// Pixels of a listed image that has some, else null.
const FakeHost::ImagePixels *imagePixels(HostImageID image)
{
    // Checking the list first keeps pixels stored for a cleared image from being returned.
    if (imageIndex(image) < 0)
        return nullptr;
    auto found = FakeHost::current->imagePixels.find(image);
    return found == FakeHost::current->imagePixels.end() ? nullptr : &found->second;
}

// The four bytes of pixel (x, y), or null outside the image.
const unsigned char *imagePixel(HostImageID image, int x, int y)
{
    const FakeHost::ImagePixels *pixels = imagePixels(image);
    if (!pixels || x < 0 || y < 0 || x >= pixels->width || y >= pixels->height)
        return nullptr;
    // The pixels are row-major with four bytes each. For width 3, pixel (2, 1) starts at byte (1 *
    // 3 + 2) * 4 = 20.
    return &pixels->rgba[(static_cast<size_t>(y) * static_cast<size_t>(pixels->width) +
                          static_cast<size_t>(x)) * 4];
}

HostImageList imageList = [] {
    HostImageList list{};
    list.first = []() -> HostImageID {
        const auto &images = FakeHost::current->images;
        return images.empty() ? nullptr : images.front().get();
    };
    list.next = [](HostImageID image) -> HostImageID {
        const auto &images = FakeHost::current->images;
        const int i = imageIndex(image);
        return i < 0 || i + 1 >= static_cast<int>(images.size()) ? nullptr
                                                                 : images[static_cast<size_t>(i + 1)].get();
    };
    // Every attempt is logged, including failed ones. Only names listed in imageFiles load, and
    // loading the same file twice returns the existing entry through addImage.
    list.load = [](const char *filename) -> HostImageID {
        FakeHost &host = *FakeHost::current;
        const std::string file = filename ? filename : "";
        host.imageLoads.push_back(file);
        for (const std::string &known : host.imageFiles)
            if (known == file)
                return host.addImage(file);
        return nullptr;
    };
    list.filename = [](HostImageID image, HostFrame) -> const char * {
        const int i = imageIndex(image);
        return i < 0 ? nullptr : FakeHost::current->images[static_cast<size_t>(i)]->c_str();
    };
    // Returns the part after the last slash, e.g. "maps/skin.png" gives "skin.png". The pointer
    // points into the stored string.
    list.name = [](HostImageID image) -> const char * {
        const int i = imageIndex(image);
        if (i < 0)
            return nullptr;
        const std::string &file = *FakeHost::current->images[static_cast<size_t>(i)];
        const size_t slash = file.find_last_of('/');
        return file.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    };
    list.clear = [](HostImageID image) { FakeHost::current->removeImage(image); };
    // An unknown image, or one without pixels, reports 0 by 0.
    list.size = [](HostImageID image, int *width, int *height) {
        const FakeHost::ImagePixels *pixels = imagePixels(image);
        *width = pixels ? pixels->width : 0;
        *height = pixels ? pixels->height : 0;
    };
    // Pixels outside the image, or in an image without pixels, read as black.
    list.RGB = [](HostImageID image, int x, int y, uint8_t rgb[3]) {
        const unsigned char *pixel = imagePixel(image, x, y);
        for (int c = 0; c < 3; ++c)
            rgb[c] = pixel ? pixel[c] : 0;
    };
    list.alpha = [](HostImageID image, int x, int y) -> uint8_t {
        const FakeHost::ImagePixels *pixels = imagePixels(image);
        const unsigned char *pixel = imagePixel(image, x, y);
        // The result is 255 when there is no pixel or the image has no alpha, so such pixels count
        // as opaque.
        return pixel && pixels->hasAlpha ? pixel[3] : 255;
    };
    list.hasAlpha = [](HostImageID image) -> int {
        const FakeHost::ImagePixels *pixels = imagePixels(image);
        return pixels && pixels->hasAlpha ? 1 : 0;
    };
    list.isColor = [](HostImageID image) -> int { return imagePixels(image) ? 1 : 0; };
    return list;
}();

FakeHost::Texture *textureOf(HostTextureID id)
{
    for (auto &texture : FakeHost::current->textures)
        if (texture.get() == id)
            return texture.get();
    return nullptr;
}

FakeHost::Texture *ownerOf(HostTexLayerID id)
{
    for (auto &texture : FakeHost::current->textures)
        for (auto &layer : texture->layers)
            if (layer.get() == id)
                return texture.get();
    return nullptr;
}

HostTextureFuncs textureFuncs = [] {
    HostTextureFuncs funcs{};
    // texturesCreated counts every creation, and destroy does not lower it.
    funcs.create = [](int colorType, const char *name, void *) -> HostTextureID {
        FakeHost &host = *FakeHost::current;
        auto texture = std::make_unique<FakeHost::Texture>();
        texture->colorType = colorType;
        texture->name = name ? name : "";
        host.textures.push_back(std::move(texture));
        ++host.texturesCreated;
        return host.textures.back().get();
    };
    // Erasing the owning pointer frees the texture and its layers together. An unknown id does
    // nothing.
    funcs.destroy = [](HostTextureID id) {
        auto &textures = FakeHost::current->textures;
        for (auto it = textures.begin(); it != textures.end(); ++it)
            if (it->get() == id) {
                textures.erase(it);
                return;
            }
    };
    funcs.name = [](HostTextureID id) -> const char * {
        FakeHost::Texture *texture = textureOf(id);
        return texture ? texture->name.c_str() : nullptr;
    };
    funcs.firstLayer = [](HostTextureID id) -> HostTexLayerID {
        FakeHost::Texture *texture = textureOf(id);
        return texture && !texture->layers.empty() ? texture->layers.front().get() : nullptr;
    };
    funcs.nextLayer = [](HostTextureID id, HostTexLayerID layer) -> HostTexLayerID {
        FakeHost::Texture *texture = textureOf(id);
        if (!texture)
            return nullptr;
        // The loop stops one short of the end, so the last layer, or a layer that is not found,
        // gives null.
        for (size_t i = 0; i + 1 < texture->layers.size(); ++i)
            if (texture->layers[i].get() == layer)
                return texture->layers[i + 1].get();
        return nullptr;
    };
    funcs.addLayer = [](HostTextureID id, int type) -> HostTexLayerID {
        FakeHost::Texture *texture = textureOf(id);
        // Only image layers can be added. Any other type, or an unknown texture, gives null.
        if (!texture || type != HOST_TXLAYER_IMAGE)
            return nullptr;
        texture->layers.push_back(std::make_unique<FakeHost::TexLayer>());
        return texture->layers.back().get();
    };
    funcs.layerType = [](HostTexLayerID id) -> int {
        FakeHost::TexLayer *layer = FakeHost::current->texLayer(id);
        return layer ? layer->type : -1;
    };
    // Each tag reads value as its own type: a HostImageID for the image, a double for the
    // strength, and ints otherwise. An unknown layer, a null value, an unknown tag, or an image
    // that is not listed gives -1. A null image is accepted and clears the layer.
    funcs.setParam = [](HostTexLayerID id, int tag, const void *value) -> int {
        FakeHost::TexLayer *layer = FakeHost::current->texLayer(id);
        if (!layer || !value)
            return -1;
        switch (tag) {
        case HOST_TXTAG_IMAGE: {
            const HostImageID image = *static_cast<const HostImageID *>(value);
            if (image && imageIndex(image) < 0)
                return -1;
            layer->image = image;
            return 0;
        }
        case HOST_TXTAG_ANTIALIAS: layer->antialias = *static_cast<const int *>(value); return 0;
        case HOST_TXTAG_AA_STRENGTH: layer->aaStrength = *static_cast<const double *>(value); return 0;
        case HOST_TXTAG_PIXEL_BLEND: layer->pixelBlend = *static_cast<const int *>(value); return 0;
        case HOST_TXTAG_WRAP_U: layer->wrapU = *static_cast<const int *>(value); return 0;
        case HOST_TXTAG_WRAP_V: layer->wrapV = *static_cast<const int *>(value); return 0;
        default: return -1;
        }
    };
    funcs.evaluate = [](HostTexLayerID id, const HostTextureSpot *spot, double color[3],
                        double *alpha) -> int {
        // Outputs are zeroed first, so every early return leaves black with alpha 0.
        color[0] = color[1] = color[2] = 0.0;
        *alpha = 0.0;
        FakeHost::TexLayer *layer = FakeHost::current->texLayer(id);
        const FakeHost::ImagePixels *pixels = layer ? imagePixels(layer->image) : nullptr;
        if (!pixels || pixels->width <= 0 || pixels->height <= 0)
            return -1;
        // A spot is logged only when the layer has pixels to sample.
        FakeHost::current->textureSpots.push_back(*spot);
        // Takes floor(t * size). With reset wrapping, an index outside the image fails, and
        // evaluate returns 0 with the zeroed outputs; other wrap modes clamp to the edge. For
        // width 4, u = 0.6 gives 2, and u = 1.2 gives 4, which clamps to 3.
        auto pixelIndex = [](double t, int size, int wrap, int *index) {
            const double p = std::floor(t * size);
            if ((p < 0 || p >= size) && wrap == HOST_TXWRAP_RESET)
                return false;
            *index = p < 0 ? 0 : p >= size ? size - 1 : static_cast<int>(p);
            return true;
        };
        int x = 0, y = 0;
        if (!pixelIndex(spot->u, pixels->width, layer->wrapU, &x) ||
            !pixelIndex(spot->v, pixels->height, layer->wrapV, &y))
            return 0;
        const unsigned char *p = imagePixel(layer->image, x, y);
        for (int c = 0; c < 3; ++c)
            color[c] = p[c] / 255.0;
        *alpha = pixels->hasAlpha ? p[3] / 255.0 : 1.0;
        // Scalar textures replace all three channels with the weighted sum. Pure red (1, 0, 0)
        // becomes 0.299 in each. ownerOf finds the texture here because texLayer searched the same
        // lists.
        if (ownerOf(id)->colorType == HOST_TEXTURE_SCALAR)
            color[0] = color[1] = color[2] = 0.299 * color[0] + 0.587 * color[1] + 0.114 * color[2];
        return 0;
    };
    funcs.newTime = [](HostTextureID, HostTime, HostFrame) {};
    return funcs;
}();

HostFileRequestFuncs fileRequest = [] {
    HostFileRequestFuncs funcs{};
    // Every request is logged. One queued answer is used, if there is one. An empty answer, or one
    // whose length reaches bufLen and leaves no room for the terminator, gives result 0.
    funcs.request = [](HostFileRequest *request) -> int {
        FakeHost &host = *FakeHost::current;
        host.fileRequests.push_back({request->title ? request->title : "",
                                     request->fileType ? request->fileType : "",
                                     request->path ? request->path : "", request->bufLen});
        std::string answer;
        if (!host.fileAnswers.empty()) {
            answer = host.fileAnswers.front();
            host.fileAnswers.erase(host.fileAnswers.begin());
        }
        if (answer.empty() || static_cast<int>(answer.size()) >= request->bufLen) {
            request->result = 0;
            return 0;
        }
        // Splits the answer at its last slash. For "/a/b.txt", path becomes "/a" and baseName
        // "b.txt". Without a slash, path is empty.
        const size_t slash = answer.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "" : answer.substr(0, slash);
        std::strcpy(request->fullName, answer.c_str());
        std::strcpy(request->path, folder.c_str());
        std::strcpy(request->baseName, answer.c_str() + (slash == std::string::npos ? 0 : slash + 1));
        request->result = 1;
        return 1;
    };
    return funcs;
}();

HostDirectoryFuncs directoryInfo = [] {
    HostDirectoryFuncs funcs{};
    funcs.directory = [](const char *kind) -> const char * {
        auto &known = FakeHost::current->directories;
        // A null kind finds nothing.
        auto found = kind ? known.find(kind) : known.end();
        return found == known.end() ? nullptr : found->second.c_str();
    };
    return funcs;
}();

HostMTUtilFuncs mtutil = [] {
    HostMTUtilFuncs funcs{};
    funcs.create = []() -> HostMTGroupID {
        // liveLockGroups rises on create and falls on destroy, which lets tests count the groups
        // that are still alive.
        ++FakeHost::current->liveLockGroups;
        return new LockGroup;
    };
    funcs.destroy = [](HostMTGroupID group) {
        --FakeHost::current->liveLockGroups;
        delete static_cast<LockGroup *>(group);
    };
    funcs.lock = [](HostMTGroupID group, int index) -> int {
        // A null group, or an index outside 0 to HOST_MT_LOCKS - 1, returns 0 without touching a
        // mutex.
        if (!group || index < 0 || index >= HOST_MT_LOCKS)
            return 0;
        static_cast<LockGroup *>(group)->locks[index].lock();
        return 1;
    };
    funcs.unlock = [](HostMTGroupID group, int index) -> int {
        if (!group || index < 0 || index >= HOST_MT_LOCKS)
            return 0;
        static_cast<LockGroup *>(group)->locks[index].unlock();
        return 1;
    };
    return funcs;
}();

HostMemoryFuncs memory = [] {
    HostMemoryFuncs funcs{};
    funcs.find = [](const char *name) -> HostMemChunk {
        auto &blocks = FakeHost::current->memoryBlocks;
        auto found = blocks.find(name);
        return found == blocks.end() ? nullptr : found->second.data();
    };
    // Creating under an existing name replaces that block with size zero bytes.
    funcs.create = [](const char *name, int size) -> HostMemChunk {
        auto &block = FakeHost::current->memoryBlocks[name];
        block.assign(static_cast<size_t>(size), 0);
        return block.data();
    };
    return funcs;
}();

HostSurfaceFuncs surfaces = [] {
    HostSurfaceFuncs funcs{};
    funcs.name = [](HostSurfaceID surface) -> const char * {
        auto &names = FakeHost::current->surfaceNames;
        auto found = names.find(surface);
        return found == names.end() ? nullptr : found->second.c_str();
    };
    funcs.first = []() -> HostSurfaceID {
        const auto &list = FakeHost::current->surfaceList;
        return list.empty() ? nullptr : list.front();
    };
    funcs.next = [](HostSurfaceID surface) -> HostSurfaceID {
        const auto &list = FakeHost::current->surfaceList;
        // The last surface, or an unknown one, gives null.
        for (size_t i = 0; i + 1 < list.size(); ++i)
            if (list[i] == surface)
                return list[i + 1];
        return nullptr;
    };
    // Returns the null-terminated surface array that addObject stored for the object's file.
    funcs.byObject = [](const char *objectName) -> const HostSurfaceID * {
        auto &byFile = FakeHost::current->objectSurfaces;
        auto found = objectName ? byFile.find(objectName) : byFile.end();
        return found == byFile.end() ? nullptr : found->second.data();
    };
    return funcs;
}();

HostObjectInfo objectInfo = [] {
    HostObjectInfo info{};
    info.filename = [](HostItemID object) -> const char * {
        auto &files = FakeHost::current->objectFiles;
        auto found = files.find(object);
        return found == files.end() ? nullptr : found->second.c_str();
    };
    return info;
}();

const FakeHost::Light *lightOf(HostItemID light)
{
    auto &settings = FakeHost::current->lightSettings;
    auto found = settings.find(light);
    return found == settings.end() ? nullptr : &found->second;
}

HostLightInfo lightInfo = [] {
    HostLightInfo info{};
    info.ambient = [](HostTime, double color[3]) {
        for (int c = 0; c < 3; ++c)
            color[c] = FakeHost::current->ambient[c];
    };
    // Every light with settings reports the distant type. Any other item reports -1.
    info.type = [](HostItemID light) -> int { return lightOf(light) ? HOST_LIGHT_DISTANT : -1; };
    info.color = [](HostItemID light, HostTime, double color[3]) {
        const FakeHost::Light *settings = lightOf(light);
        for (int c = 0; c < 3; ++c)
            color[c] = settings ? settings->color[c] : 0.0;
    };
    info.flags = [](HostItemID light) -> unsigned int {
        const FakeHost::Light *settings = lightOf(light);
        return settings ? settings->flags : 0u;
    };
    // Returns 1 only when the light has settings that list the object as excluded.
    info.excludes = [](HostItemID light, HostItemID object) -> int {
        const FakeHost::Light *settings = lightOf(light);
        return settings && contains(settings->excluded, object) ? 1 : 0;
    };
    return info;
}();

HostSceneEditor sceneEditor = [] {
    HostSceneEditor editor{};
    // A bank whose ID is already registered is turned away with 0. Only the pointer is stored, so
    // the bank has to stay alive while it is registered.
    editor.registerBank = [](const HostSEBank *bank) -> int {
        for (const HostSEBank *known : FakeHost::current->banks)
            if (known->bankID == bank->bankID)
                return 0;
        FakeHost::current->banks.push_back(bank);
        return 1;
    };
    // Removes the first bank with the given ID and ignores an unknown one.
    editor.unregisterBank = [](uint32_t bankID) {
        auto &banks = FakeHost::current->banks;
        for (auto it = banks.begin(); it != banks.end(); ++it)
            if ((*it)->bankID == bankID) {
                banks.erase(it);
                return;
            }
    };
    return editor;
}();

} // namespace

// The scene defaults to 200 by 100, with the limited region ending at the last pixel indices, 199
// and 99. The version word packs 9 into the field from bit 20 and 6 into the field from bit 16.
FakeHost::FakeHost()
{
    current = this;
    scene.frameWidth = 200;
    scene.frameHeight = 100;
    scene.pixelAspect = 1.0;
    scene.minSamplesPerPixel = 1;
    scene.maxSamplesPerPixel = 1;
    scene.limitedRegion[2] = 199;
    scene.limitedRegion[3] = 99;
    scene.recursionDepth = 4;
    scene.numThreads = 4;
    product.versionWord = (9u << 20) | (6u << 16);
    // The test's remove calls take entries out of this map, and lookup then finds nothing for
    // them.
    services = {
        {HOST_ITEMINFO_NAME, &itemInfo},      {HOST_MESSAGES_NAME, &messages},
        {HOST_MTUTIL_NAME, &mtutil},          {HOST_RENDERMEMORY_NAME, &memory},
        {HOST_SURFACEFUNCS_NAME, &surfaces},  {HOST_SCENEEDITOR_NAME, &sceneEditor},
        {HOST_SCENEINFO_NAME, &scene},        {HOST_PRODUCTINFO_NAME, &product},
        {HOST_OBJECTINFO_NAME, &objectInfo},  {HOST_LIGHTINFO_NAME, &lightInfo},
    };
    services[HOST_IMAGELIST_NAME] = &imageList;
    services[HOST_FILEREQUEST_NAME] = &fileRequest;
    services[HOST_DIRECTORY_NAME] = &directoryInfo;
    services[HOST_TEXTUREFUNCS_NAME] = &textureFuncs;
}

FakeHost::TexLayer *FakeHost::texLayer(HostTexLayerID id)
{
    for (auto &texture : textures)
        for (auto &layer : texture->layers)
            if (layer.get() == id)
                return layer.get();
    return nullptr;
}

// Each file name is stored once. Because each string sits behind its own unique_ptr, an image id
// stays valid while the vector grows.
HostImageID FakeHost::addImage(const std::string &file)
{
    for (const auto &image : images)
        if (*image == file)
            return image.get();
    images.push_back(std::make_unique<std::string>(file));
    return images.back().get();
}

// Erasing frees the string, so afterwards the id matches nothing and imageIndex gives -1.
void FakeHost::removeImage(HostImageID image)
{
    const int i = imageIndex(image);
    if (i >= 0)
        images.erase(images.begin() + i);
}

void FakeHost::addObject(HostItemID object, const std::string &file,
                         const std::vector<HostSurfaceID> &surfaces)
{
    objects.push_back(object);
    objectFiles[object] = file;
    // The per-file list gets a null terminator for byObject. A second object with the same file
    // overwrites it.
    std::vector<HostSurfaceID> &list = objectSurfaces[file];
    list = surfaces;
    list.push_back(nullptr);
    // The scene's surface list gains only surfaces it does not have yet, which keeps the order in
    // which they were first seen.
    for (HostSurfaceID surface : surfaces)
        if (!contains(surfaceList, surface))
            surfaceList.push_back(surface);
}

void FakeHost::addLight(HostItemID light, unsigned int flags)
{
    lights.push_back(light);
    // Creates the settings entry if it is missing and sets only its flags.
    lightSettings[light].flags = flags;
}

FakeHost::~FakeHost()
{
    if (current == this)
        current = nullptr;
}

// Returns lookup, which answers from whichever FakeHost is current at the time of each call.
HostGlobalFunc fakeHostLookup() { return lookup; }
