// A small in-test host for module unit tests: the services the scene database, the per-thread
// tables and the render buffer ask for, backed by plain containers and real mutexes.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/hostapi.h"
#include "hostapi/texture.h"

struct FakeHost {
    FakeHost();
    ~FakeHost();

    // Switches a service off (lookups of its name give null).
    void remove(const std::string &name) { services.erase(name); }

    struct Filter {
        std::string name;
        bool enabled;
    };
    std::vector<Filter> imageFilters, pixelFilters;
    std::vector<std::pair<std::string, std::string>> errors;   // line 1, line 2 ("" for null)
    std::map<void *, std::string> surfaceNames;
    std::vector<const HostSEBank *> banks;
    int liveLockGroups = 0;
    std::map<std::string, std::vector<unsigned char>> memoryBlocks;

    // Scene items and surfaces, in the host's enumeration order. addObject also lists the
    // object's surfaces (those not listed yet go to the end of the scene's surface list).
    std::vector<HostItemID> objects, lights, cameras;
    std::map<HostItemID, std::string> objectFiles;
    std::vector<HostSurfaceID> surfaceList;
    std::map<std::string, std::vector<HostSurfaceID>> objectSurfaces;  // by file, null-ended
    void addObject(HostItemID object, const std::string &file,
                   const std::vector<HostSurfaceID> &surfaces);

    // Light info: the ambient colour and, per light, its flags and the objects it does not light.
    struct Light {
        unsigned int flags = 0;
        double color[3] = {1, 1, 1};
        std::vector<HostItemID> excluded;
    };
    std::map<HostItemID, Light> lightSettings;
    double ambient[3] = {0, 0, 0};
    void addLight(HostItemID light, unsigned int flags = 0);

    // Item names for the item service's name().
    std::map<HostItemID, std::string> itemNames;

    // The image list: files that load() accepts, every path it was asked for, and the images
    // loaded (an image's ID is its entry; the same path gives the same image).
    std::vector<std::string> imageFiles;
    std::vector<std::string> imageLoads;
    std::vector<std::unique_ptr<std::string>> images;
    HostImageID addImage(const std::string &file);
    void removeImage(HostImageID image);
    // Pixels of listed images, for size(), RGB(), alpha() and hasAlpha(): rgba holds four bytes
    // per pixel, row 0 at the top. An image without pixels has size 0 x 0.
    struct ImagePixels {
        int width = 0, height = 0;
        bool hasAlpha = false;
        std::vector<unsigned char> rgba;
    };
    std::map<HostImageID, ImagePixels> imagePixels;

    // Questions asked through yesNo(), answered from yesNoAnswers in order (then "no").
    struct Question {
        std::string title, line1, line2;
    };
    std::vector<Question> questions;
    std::vector<int> yesNoAnswers;

    // File requests, answered from fileAnswers in order: a full path picks that file, an empty
    // text (or no answer left) cancels.
    struct FileRequest {
        std::string title, fileType, startPath;
        int bufLen;
    };
    std::vector<FileRequest> fileRequests;
    std::vector<std::string> fileAnswers;

    // "Texture Functions 3": live textures (an ID is the record's address, a layer's ID its
    // layer's) with each image layer's settings as set. An image layer gives the pixel under the
    // position (the host's blending and antialiasing are left to vhost), its luminance for
    // scalar textures, and the image's alpha; off the picture nothing with HOST_TXWRAP_RESET,
    // the edge pixel otherwise. Every evaluated spot is kept in textureSpots.
    struct TexLayer {
        int type = HOST_TXLAYER_IMAGE;
        HostImageID image = nullptr;
        int antialias = 0;
        double aaStrength = 1.0;
        int pixelBlend = 0;
        int wrapU = HOST_TXWRAP_REPEAT, wrapV = HOST_TXWRAP_REPEAT;
    };
    struct Texture {
        int colorType = HOST_TEXTURE_SCALAR;
        std::string name;
        std::vector<std::unique_ptr<TexLayer>> layers;
    };
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<HostTextureSpot> textureSpots;
    int texturesCreated = 0;
    TexLayer *texLayer(HostTexLayerID id);

    // "Directory Info": folders by kind; kinds not listed are unknown.
    std::map<std::string, std::string> directories;

    HostSceneInfo scene{};
    HostProductInfo product{};
    std::map<std::string, void *> services;

    static FakeHost *current;
};
HostGlobalFunc fakeHostLookup();
