// The in-memory scene the host services read: items (objects, lights, cameras) with their
// motion and parent chain, surfaces, meshes, images, render settings, the current time and the
// plug-in server lists. Item and surface ids handed to the module are the addresses of these
// records; the scene checks an id against its index before trusting it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/scene/item_motion.h"
#include "hostapi/light.h"
#include "hostapi/objects.h"
#include "hostapi/scene.h"
#include "hostapi/types.h"

namespace vhost {

enum class ItemType { Object = HOST_ITEM_OBJECT, Light = HOST_ITEM_LIGHT, Camera = HOST_ITEM_CAMERA };

// One plug-in server attached to an item, a surface or a scene filter list.
struct ServerSlot {
    std::string className;
    std::string name;
    bool enabled = true;
};

struct Item {
    explicit Item(ItemType itemType) : type(itemType) {}
    virtual ~Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    const ItemType type;
    std::string name;
    Motion motion;                // the constant motion; keyed channels override it
    MotionEnvelopes envelopes;    // keyframed channels (see Scene::motionAt)
    LookAt lookAt;                // when enabled, heading and pitch aim +z at a world point
    Item* parent = nullptr;  // set through Scene::setParent, which refuses cycles
    std::vector<ServerSlot> servers;
};

struct ObjectItem;

// Base values of a surface; getFlt hands out pointers to these doubles.
struct Surface {
    std::string name;
    const ObjectItem* owner = nullptr;
    double color[3] = {0.78, 0.78, 0.78};
    double luminosity = 0.0;
    double diffuse = 1.0;
    double specular = 0.0;
    double glossiness = 0.4;
    double reflection = 0.0;
    double transparency = 0.0;
    double refractionIndex = 1.0;
    double translucency = 0.0;
    bool smoothing = false;       // smooth normals between polygons meeting within smoothingAngle
    double smoothingAngle = 0.0;  // radians
    bool meshNormals = true;      // polygons whose mesh file gave normals are shaded with those
    std::string bumpImage;        // name of an image of the scene's list; empty: no bump
    double bumpStrength = 1.0;
    std::vector<ServerSlot> shaders;
};

struct MeshPolygon {
    std::vector<uint32_t> vertices;  // 0-based indexes into Mesh::points
    std::string surface;
};

enum class VertexMapType { Uv, Rgb, Rgba, Weight };

// Per-point values of a mesh under a name: UV (2 values), RGB (3), RGBA (4) or weight (1).
// A map may leave points out, and may give a polygon its own value at one of its points (a
// discontinuous map, as a UV seam needs); see host/vertex_maps.h for the lookups.
struct VertexMap {
    std::string name;
    VertexMapType type = VertexMapType::Uv;
    int dimension = 2;
    std::vector<float> values;  // dimension values per point, in point order
    // Empty when every point has a value; else one flag per point, true where the point has
    // none (its entries in values are zeros).
    std::vector<bool> absent;
    // A polygon's own values at its points: key (polygon index, point index), both from 0;
    // dimension values each.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<float>> perPolygon;
    bool imported = false;      // came from the mesh file (a scene file does not repeat it)
};

// Polygons keep the vertex lists they were read with (quads and n-gons stay whole; renderers
// triangulate). Polygon i is HostPolygonID i + 1.
struct Mesh {
    std::vector<std::array<float, 3>> points;
    std::vector<MeshPolygon> polygons;
    std::vector<VertexMap> vertexMaps;
    // The normals a mesh file gives its polygons' corners, in the object's space: x, y, z per
    // corner, the corners of polygon 0 first, each polygon's in its vertex order. Empty when the
    // file gave none; a corner of (0, 0, 0) has none (its polygon smooths by the angle).
    std::vector<float> cornerNormals;
};

// Where an object's mesh came from, so that a scene file can name it again.
struct MeshSource {
    enum class Kind { Inline, File, Primitive };
    Kind kind = Kind::Inline;
    std::string path;       // File: the mesh file as read
    std::string primitive;  // Primitive: its type (see primitives.h), ...
    std::vector<std::pair<std::string, double>> parameters;  // ... its size parameters ...
    std::string surface;    // ... and the surface of its polygons
};

struct ObjectItem : Item {
    ObjectItem() : Item(ItemType::Object) {}
    std::string fileName;  // mesh file path, or the object's name for a primitive
    Mesh mesh;
    MeshSource source;
    std::vector<std::unique_ptr<Surface>> surfaces;
    unsigned int shadowOptions = HOST_OSHAD_SELF | HOST_OSHAD_CAST | HOST_OSHAD_RECEIVE;
    double dissolve = 0.0;
};

struct LightItem : Item {
    LightItem() : Item(ItemType::Light) {}
    int lightType = HOST_LIGHT_DISTANT;
    std::array<double, 3> color{1.0, 1.0, 1.0};
    double intensity = 1.0;
    unsigned int flags = 0;          // HOST_LFL_*
    int shadowType = 1;              // 0 none, 1 ray-traced
    double coneAngle = 0.5235987755982988;   // spot half angle, radians (30 degrees)
    double edgeAngle = 0.0872664625997165;   // spot soft edge, radians (5 degrees)
    // Renderer: names of objects this light does not light.
    std::vector<std::string> excludedObjects;
};

struct CameraItem : Item {
    CameraItem() : Item(ItemType::Camera) {}
    double zoomFactor = 3.2;        // distance to the image plane in half frame heights
    double apertureHeight = 0.015;  // metres; with the zoom factor gives the focal length
    int frameWidth = 640;
    int frameHeight = 480;
    double pixelAspect = 1.0;
    bool limitedRegion = false;
    std::array<int, 4> region{0, 0, 639, 479};  // x0, y0, x1, y1 inclusive
    // Antialiasing and threads of renders through this camera; loading a scene file copies the
    // render camera's values into Scene::render.
    int minSamples = 1;
    int maxSamples = 1;
    int threads = 1;
};

struct RenderSettings {
    int minSamples = 1;
    int maxSamples = 1;
    int threads = 1;
    int recursionDepth = 16;
    int renderOptions = HOST_ROPT_SHADOWTRACE;  // HOST_ROPT_* bits (limited region: camera)
    HostFrame frameStart = 1;
    HostFrame frameEnd = 1;
    HostFrame frameStep = 1;
    double framesPerSecond = 30.0;
    // Renderer settings (README, "Renderer").
    double adaptiveThreshold = 0.1;   // colour difference to a neighbour that earns a pixel more
                                      // passes after minSamples; 0 samples every pixel in every pass
    int radiosityRays = 16;           // cosine-weighted rays per spot when HOST_ROPT_RADIOSITY is on
    double radiosityIntensity = 1.0;  // scale of the gathered indirect light
    double causticsIntensity = 1.0;   // scale of the light let through transparent surfaces
    std::array<double, 3> backdropColor{0.0, 0.0, 0.0};  // colour of rays that hit nothing
};

// An image of the host's image list; pixels row 0 at the top, 8 bits per channel.
struct Image {
    std::string name;
    std::string filePath;
    int width = 0;
    int height = 0;
    int channels = 3;  // 3 RGB or 4 RGBA
    std::vector<uint8_t> pixels;
};

class Scene {
public:
    Scene() = default;
    Scene(Scene&&) = default;
    Scene& operator=(Scene&&) = default;

    std::string name = "Untitled";
    std::string fileName;
    std::string modulePath;  // the module file the scene file names; empty: none
    RenderSettings render;
    std::array<double, 3> ambientColor{1.0, 1.0, 1.0};
    double ambientIntensity = 0.05;
    std::vector<ServerSlot> pixelFilters;  // className HOST_CLASS_PIXELFILTER_HANDLER
    std::vector<ServerSlot> imageFilters;  // className HOST_CLASS_IMAGEFILTER_HANDLER
    HostTime time = 0.0;
    HostFrame frame = 0;
    CameraItem* renderCamera = nullptr;  // null: the first camera

    ObjectItem& addObject(const std::string& name, const std::string& fileName = "");
    LightItem& addLight(const std::string& name, int lightType);
    CameraItem& addCamera(const std::string& name);
    Surface& addSurface(ObjectItem& object, const std::string& name);
    Image& addImage(Image image);
    bool removeImage(const void* id);
    // Makes parent the parent of child; throws std::invalid_argument for a cycle or a foreign item.
    void setParent(Item& child, Item* parent);

    const std::vector<std::unique_ptr<Item>>& items() const { return items_; }
    const std::vector<std::unique_ptr<Image>>& images() const { return images_; }
    std::vector<Surface*> surfaces() const;  // every object's surfaces, in object order

    // The record behind an id the module passed in, or null when it is not one of this scene's.
    Item* findItem(const void* id) const;
    Surface* findSurface(const void* id) const;
    Image* findImage(const void* id) const;

    CameraItem* activeCamera() const;
    int totalPoints() const;
    int totalPolygons() const;
    // Moves the scene to a frame; the time follows from the frame rate.
    void setFrame(HostFrame frame);

    // The item's motion at time: its keyed channels evaluated at time * framesPerSecond, and
    // heading and pitch aimed at its look-at point when it has one.
    Motion motionAt(const Item& item, HostTime time) const;
    // A point / direction of owner's own space in world space (owner null: already world).
    Vec3 worldPoint(const Item* owner, Vec3 point, HostTime time) const;
    Vec3 worldDirection(const Item* owner, Vec3 direction, HostTime time) const;
    // The inverse of worldPoint: a world point in owner's own space (owner null: unchanged).
    Vec3 localPoint(const Item* owner, Vec3 point, HostTime time) const;

private:
    template <typename ItemKind>
    ItemKind& addItem(const std::string& name);

    std::vector<std::unique_ptr<Item>> items_;
    std::vector<std::unique_ptr<Image>> images_;
    std::unordered_map<const void*, Item*> itemIndex_;
    std::unordered_map<const void*, Surface*> surfaceIndex_;
};

}  // namespace vhost
