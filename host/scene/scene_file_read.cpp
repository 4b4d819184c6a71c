// Scene files, reading: the JSON of a scene file into a Scene (items, motion channels, meshes,
// surfaces, vertex maps, images, render settings) and the list of plug-in instances it asks for.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <set>

#include "host/scene/image_codec.h"
#include "host/scene/mesh_import.h"
#include "host/scene/primitives.h"
#include "host/scene/scene_file_parts.h"
#include "hostapi/handler.h"

namespace vhost {

// Absolute paths, and any path when there is no base, are only normalised. Otherwise the path is
// joined to the base: base "scenes" and path "../meshes/a.obj" give "meshes/a.obj".
std::string resolvePath(const std::string& baseDirectory, const std::string& path) {
    const std::filesystem::path given(path);
    if (given.is_absolute() || baseDirectory.empty()) return given.lexically_normal().string();
    return (std::filesystem::path(baseDirectory) / given).lexically_normal().string();
}

namespace {

// Upper bound of 65536 for integer fields such as the radiosity ray count and the limited-region
// bounds.
constexpr int kMaxSize = 1 << 16;  // radiosity rays, region bounds

// How far a scene may reach. Lengths and scales are bounded so that an item placed at the far
// end and scaled up as far as allowed still lies well inside what the ray tracer accepts (about
// 1.8e18 on each axis); the renderer checks the parented result again. The other bounds keep
// cameras, lights and surfaces to values whose products stay finite.
struct Range {
    // The inclusive bounds that numberInRange checks a value against.
    double minimum, maximum;
};
constexpr Range kLength{-1e9, 1e9};          // metres: positions, pivots, targets, points, sizes
constexpr Range kScale{-1e6, 1e6};
constexpr Range kAngle{-1e6, 1e6};           // degrees
constexpr Range kKeyFrame{-1e7, 1e7};
constexpr double kMaxLevel = 1e6;            // colours, intensities and surface values, either sign
constexpr double kMaxZoom = 1e5;
constexpr double kMinZoom = 1e-3;
constexpr double kMaxPixelAspect = 1e3;
constexpr double kMinPixelAspect = 1e-3;
constexpr double kMaxRefractionIndex = 1e3;
constexpr int kMaxFrameSide = 16384;
// Each side may reach 16384, but not both at once: 16384 x 4096 is exactly 67,108,864 pixels and
// passes, while 16384 x 4097 fails.
constexpr long kMaxFramePixels = 8192L * 8192L;  // what the frame buffers of one render may hold
constexpr int kMaxSamples = 1024;

struct VertexMapTypeName {
    VertexMapType type;
    const char* name;
    int dimension;
};
// The names a vertex map's "type" may take, each with the number of values per point that
// readVertexMaps gives the map.
const VertexMapTypeName kVertexMapTypes[] = {
    {VertexMapType::Uv, "uv", 2}, {VertexMapType::Rgb, "rgb", 3}, {VertexMapType::Rgba, "rgba", 4},
    {VertexMapType::Weight, "weight", 1}};

// One keyed or constant channel: a number, or {"keys": [[frame, value], ...], "interpolation": ...}.
void readChannel(const Json& value, const std::string& path, bool angle, Range range, double& constant,
                 Envelope& envelope) {
    // A plain number sets the constant, converted to radians for angle channels, and leaves the
    // envelope as it is. A keyed object leaves the constant at its previous value and fills the
    // envelope instead.
    if (value.is_number()) {
        const double number = numberInRange(value, path, range.minimum, range.maximum);
        constant = angle ? radiansOf(number) : number;
        return;
    }
    if (!value.is_object()) failAt(path, "expected a number or an object with \"keys\"");
    FieldReader reader(value, path);
    const std::string keysPath = reader.pathOf("keys");
    const Json::array_t& keys = arrayAt(reader.require("keys"), keysPath);
    if (keys.empty()) failAt(keysPath, "needs at least one key");
    for (size_t index = 0; index < keys.size(); ++index) {
        const std::string keyPath = elementPath(keysPath, index);
        // numbersAt checks the shape, a pair of numbers, and its result is what is stored. The two
        // numberInRange calls add the bounds, the frame against kKeyFrame and the value against
        // the channel's range.
        const std::vector<double> pair = numbersAt(keys[index], keyPath, 2);
        numberInRange(keys[index][0], elementPath(keyPath, 0), kKeyFrame.minimum, kKeyFrame.maximum);
        numberInRange(keys[index][1], elementPath(keyPath, 1), range.minimum, range.maximum);
        // Frames must rise strictly, so [[0, 1], [0, 2]] fails at the second key. Angles are
        // converted per key value, but frames stay as given.
        if (!envelope.keys.empty() && !(pair[0] > envelope.keys.back().frame))
            failAt(keyPath, "key frames must increase");
        envelope.keys.push_back({pair[0], angle ? radiansOf(pair[1]) : pair[1]});
    }
    const std::string interpolation = reader.string("interpolation", "linear");
    if (interpolation == "linear") envelope.interpolation = Interpolation::Linear;
    else if (interpolation == "step") envelope.interpolation = Interpolation::Step;
    else failAt(reader.pathOf("interpolation"), "expected \"linear\" or \"step\", got \"" + interpolation + "\"");
    reader.finish();
}

// An absent field leaves the constant and the envelopes untouched. Each of the three entries is
// read on its own, so "position": [0, {"keys": [[1, 0], [10, 5]]}, 2] keys only y.
void readVector(FieldReader& reader, const std::string& name, bool angle, Range range, Vec3& constant,
                std::array<Envelope, 3>& envelopes) {
    const Json* value = reader.find(name);
    if (!value) return;
    const std::string path = reader.pathOf(name);
    if (!value->is_array() || value->size() != 3)
        failAt(path, "expected an array of 3 numbers or keyed channels");
    double* components[] = {&constant.x, &constant.y, &constant.z};
    for (size_t axis = 0; axis < 3; ++axis)
        readChannel((*value)[axis], elementPath(path, axis), angle, range, *components[axis], envelopes[axis]);
}

// Builds out_.scene while walking the JSON. Parent names and light exclusions are held in parents_
// and exclusions_ until every item exists. names_ holds every item name seen so far, for the
// uniqueness check.
class SceneReader {
public:
    SceneReader(const std::string& baseDirectory, ReadScene& out) : base_(baseDirectory), out_(out) {}

    // The order of the lists matters. Images come before objects, so surface bumps can find them
    // by name. Cameras come before "render", so its camera name resolves. All items come before
    // resolveReferences, so parents and exclusions may name items that appear later.
    void read(const Json& root) {
        Scene& scene = out_.scene;
        FieldReader top(root, "");
        if (const Json* format = top.find("format"))
            if (stringAt(*format, "format") != "vhost-scene")
                failAt("format", "expected \"vhost-scene\", got \"" + format->get<std::string>() + "\"");
        // The bounds 1 to 1 mean the only version accepted is 1, whether given or defaulted.
        top.integer("version", 1, 1, 1);
        scene.name = top.string("name", scene.name);
        // The module path is resolved against the scene file's folder; loading it is left to
        // makeInstances.
        if (const Json* module = top.find("module")) scene.modulePath = resolvePath(base_, stringAt(*module, "module"));
        if (const Json* frames = top.find("frames")) readFrames(*frames);
        readList(top, "images", [this](const Json& value, const std::string& path) { readImage(value, path); });
        readList(top, "cameras", [this](const Json& value, const std::string& path) { readCamera(value, path); });
        readList(top, "lights", [this](const Json& value, const std::string& path) { readLight(value, path); });
        readList(top, "objects", [this](const Json& value, const std::string& path) { readObject(value, path); });
        resolveReferences();
        if (const Json* render = top.find("render")) readRender(*render);
        if (const Json* ambient = top.find("ambient")) {
            FieldReader reader(*ambient, "ambient");
            scene.ambientColor = reader.color("color", scene.ambientColor, kMaxLevel);
            scene.ambientIntensity = reader.positive("intensity", scene.ambientIntensity, true, kMaxLevel);
            reader.finish();
        }
        // Shader entries were queued while the objects were read. They are set aside so that the
        // pixel and image filters go first, and then appended, giving the order pixel filters,
        // image filters, shaders.
        std::vector<PendingInstance> shaders = std::move(out_.instances);
        out_.instances.clear();
        readFilters(top, "pixelFilters", HandlerKind::PixelFilter);
        readFilters(top, "imageFilters", HandlerKind::ImageFilter);
        for (PendingInstance& shader : shaders) out_.instances.push_back(std::move(shader));
        top.finish();

        // The render camera's antialiasing and threads are the scene's.
        if (const CameraItem* camera = scene.activeCamera()) {
            scene.render.minSamples = camera->minSamples;
            scene.render.maxSamples = camera->maxSamples;
            scene.render.threads = camera->threads;
        }
        // Moving to the start frame also sets the scene time from the frame rate just read.
        scene.setFrame(scene.render.frameStart);
    }

private:
    // A missing list is skipped, and each element is read under its indexed path, so errors can
    // point at it.
    template <typename ReadOne>
    void readList(FieldReader& top, const std::string& name, ReadOne readOne) {
        const Json* list = top.find(name);
        if (!list) return;
        const Json::array_t& entries = arrayAt(*list, name);
        for (size_t index = 0; index < entries.size(); ++index) readOne(entries[index], elementPath(name, index));
    }

    // end may equal start, which gives a single frame; step is at least 1.
    void readFrames(const Json& value) {
        RenderSettings& render = out_.scene.render;
        FieldReader reader(value, "frames");
        render.frameStart = reader.integer("start", render.frameStart, -1000000, 1000000);
        render.frameEnd = reader.integer("end", render.frameEnd, -1000000, 1000000);
        render.frameStep = reader.integer("step", render.frameStep, 1, 1000000);
        render.framesPerSecond = reader.ranged("rate", render.framesPerSecond, 1e-3, 1e6);
        if (render.frameEnd < render.frameStart) failAt(reader.pathOf("end"), "must not be before start");
        reader.finish();
    }

    // The image is named after its file by default, so "textures/brick.png" becomes "brick.png".
    // Names must be unique because bump maps refer to images by name. The file is decoded here, so
    // an unreadable image fails the load.
    void readImage(const Json& value, const std::string& path) {
        FieldReader reader(value, path);
        const std::string file = resolvePath(base_, stringAt(reader.require("file"), reader.pathOf("file")));
        Image image;
        image.name = reader.string("name", std::filesystem::path(file).filename().string());
        image.filePath = file;
        for (const auto& other : out_.scene.images())
            if (other->name == image.name) failAt(reader.pathOf("name"), "a second image named \"" + image.name + "\"");
        DecodedImage decoded;
        std::string error;
        if (!readImageFile(file, decoded, error)) failAt(reader.pathOf("file"), error);
        image.width = decoded.width;
        image.height = decoded.height;
        image.channels = decoded.channels;
        image.pixels = std::move(decoded.pixels);
        reader.finish();
        out_.scene.addImage(std::move(image));
    }

    // Name, parent, motion and look-at, common to all items.
    void readItem(FieldReader& reader, Item& item) {
        readVector(reader, "position", false, kLength, item.motion.position, item.envelopes.position);
        readVector(reader, "rotation", true, kAngle, item.motion.rotation, item.envelopes.rotation);
        readVector(reader, "scale", false, kScale, item.motion.scale, item.envelopes.scale);
        readVector(reader, "pivot", false, kLength, item.motion.pivot, item.envelopes.pivot);
        if (reader.find("target")) {
            item.lookAt.enabled = true;
            readVector(reader, "target", false, kLength, item.lookAt.point, item.lookAt.envelopes);
        }
        if (const Json* parent = reader.find("parent"))
            parents_.push_back({&item, stringAt(*parent, reader.pathOf("parent")), reader.pathOf("parent")});
    }

    // names_ spans cameras, lights and objects alike, so a light and an object cannot share a name
    // that a parent or an exclusion looks up.
    std::string itemName(FieldReader& reader) {
        const std::string path = reader.pathOf("name");
        const std::string& name = stringAt(reader.require("name"), path);
        if (name.empty()) failAt(path, "must not be empty");
        if (!names_.insert(name).second) failAt(path, "a second item named \"" + name + "\"");
        return name;
    }

    // The camera is added to the scene before its fields are checked. On a later failure,
    // loadSceneText throws away the whole ReadScene without installing it.
    void readCamera(const Json& value, const std::string& path) {
        FieldReader reader(value, path);
        CameraItem& camera = out_.scene.addCamera(itemName(reader));
        readItem(reader, camera);
        camera.zoomFactor = reader.ranged("zoom", camera.zoomFactor, kMinZoom, kMaxZoom);
        camera.apertureHeight = reader.positive("apertureHeight", camera.apertureHeight, false, kLength.maximum);
        camera.frameWidth = reader.integer("width", camera.frameWidth, 1, kMaxFrameSide);
        camera.frameHeight = reader.integer("height", camera.frameHeight, 1, kMaxFrameSide);
        if (static_cast<long>(camera.frameWidth) * camera.frameHeight > kMaxFramePixels)
            failAt(reader.pathOf("height"), "the frame has more than " + std::to_string(kMaxFramePixels) +
                                                " pixels (" + std::to_string(camera.frameWidth) + " x " +
                                                std::to_string(camera.frameHeight) + ")");
        // The region is reset to the full frame of the width and height just read, so a frame
        // without "bounds" covers every pixel.
        camera.region = {0, 0, camera.frameWidth - 1, camera.frameHeight - 1};
        camera.pixelAspect = reader.ranged("pixelAspect", camera.pixelAspect, kMinPixelAspect, kMaxPixelAspect);
        if (const Json* region = reader.find("limitedRegion")) {
            FieldReader regionReader(*region, reader.pathOf("limitedRegion"));
            // A "limitedRegion" object turns the region on unless it says "enabled": false.
            camera.limitedRegion = regionReader.boolean("enabled", true);
            if (const Json* bounds = regionReader.find("bounds")) {
                const std::string boundsPath = regionReader.pathOf("bounds");
                const std::vector<double> numbers = numbersAt(*bounds, boundsPath, 4);
                for (size_t index = 0; index < 4; ++index)
                    camera.region[index] = integerAt((*bounds)[index], elementPath(boundsPath, index), 0, kMaxSize);
                // With width 640 and height 480, the bounds [10, 20, 639, 479] pass, while [0, 0,
                // 640, 100] fails because x1 lies outside the frame.
                if (camera.region[2] < camera.region[0] || camera.region[3] < camera.region[1] ||
                    camera.region[2] >= camera.frameWidth || camera.region[3] >= camera.frameHeight)
                    failAt(boundsPath, "expected [x0, y0, x1, y1] with x0 <= x1 < width and y0 <= y1 < height");
            }
            regionReader.finish();
        }
        if (const Json* antialiasing = reader.find("antialiasing")) {
            FieldReader aa(*antialiasing, reader.pathOf("antialiasing"));
            camera.minSamples = aa.integer("min", camera.minSamples, 1, kMaxSamples);
            camera.maxSamples = aa.integer("max", camera.maxSamples, 1, kMaxSamples);
            // min and max are checked only against each other here; read copies them into the
            // render settings afterwards.
            if (camera.maxSamples < camera.minSamples) failAt(aa.pathOf("max"), "must not be less than min");
            aa.finish();
        }
        camera.threads = reader.integer("threads", camera.threads, 1, 1024);
        reader.finish();
    }

    // The type is read before the light is added because addLight takes it; "distant" is the
    // default.
    void readLight(const Json& value, const std::string& path) {
        FieldReader reader(value, path);
        const std::string name = itemName(reader);
        const std::string typePath = reader.pathOf("type");
        const std::string type = reader.string("type", "distant");
        int lightType = HOST_LIGHT_DISTANT;
        if (type == "point") lightType = HOST_LIGHT_POINT;
        else if (type == "spot") lightType = HOST_LIGHT_SPOT;
        else if (type != "distant") failAt(typePath, "expected \"distant\", \"point\" or \"spot\", got \"" + type + "\"");
        LightItem& light = out_.scene.addLight(name, lightType);
        readItem(reader, light);
        light.color = reader.color("color", light.color, kMaxLevel);
        light.intensity = reader.ranged("intensity", light.intensity, -kMaxLevel, kMaxLevel);
        // "shadows" drives both shadowType and the HOST_LFL_NO_SHADOW bit, so the two always agree
        // after loading.
        const bool shadows = reader.boolean("shadows", true);
        light.shadowType = shadows ? 1 : 0;
        light.flags = (shadows ? 0u : unsigned(HOST_LFL_NO_SHADOW)) |
                      (reader.boolean("noDiffuse", false) ? unsigned(HOST_LFL_NO_DIFFUSE) : 0u) |
                      (reader.boolean("noSpecular", false) ? unsigned(HOST_LFL_NO_SPECULAR) : 0u);
        // The file gives angles in degrees. The defaults are the stored radians converted back to
        // degrees (30 and 5), and the values read are stored as radians again.
        light.coneAngle = radiansOf(reader.positive("coneAngle", degreesOf(light.coneAngle), false, kAngle.maximum));
        light.edgeAngle = radiansOf(reader.positive("edgeAngle", degreesOf(light.edgeAngle), true, kAngle.maximum));
        // Exclusions are only checked once every item exists, because objects are read after
        // lights.
        if (const Json* exclude = reader.find("exclude")) {
            const std::string excludePath = reader.pathOf("exclude");
            const Json::array_t& names = arrayAt(*exclude, excludePath);
            for (size_t index = 0; index < names.size(); ++index) {
                light.excludedObjects.push_back(stringAt(names[index], elementPath(excludePath, index)));
                exclusions_.push_back({light.excludedObjects.back(), elementPath(excludePath, index)});
            }
        }
        reader.finish();
    }

    // The mesh is read first because the vertex maps need its point count and the surfaces need
    // the surface names its polygons use. fileSurfaces carries the colours a mesh file gives its
    // surfaces.
    void readObject(const Json& value, const std::string& path) {
        FieldReader reader(value, path);
        ObjectItem& object = out_.scene.addObject(itemName(reader));
        readItem(reader, object);
        std::vector<ImportedSurface> fileSurfaces;
        readMesh(reader, object, fileSurfaces);
        if (const Json* shadows = reader.find("shadows")) {
            FieldReader shadowReader(*shadows, reader.pathOf("shadows"));
            object.shadowOptions = (shadowReader.boolean("self", true) ? unsigned(HOST_OSHAD_SELF) : 0u) |
                                   (shadowReader.boolean("cast", true) ? unsigned(HOST_OSHAD_CAST) : 0u) |
                                   (shadowReader.boolean("receive", true) ? unsigned(HOST_OSHAD_RECEIVE) : 0u);
            shadowReader.finish();
        }
        object.dissolve = reader.number("dissolve", object.dissolve);
        if (object.dissolve < 0.0 || object.dissolve > 1.0) failAt(reader.pathOf("dissolve"), "must be from 0 to 1");
        readVertexMaps(reader, object);
        readSurfaces(reader, object, fileSurfaces);
        reader.finish();
    }

    void readMesh(FieldReader& reader, ObjectItem& object, std::vector<ImportedSurface>& fileSurfaces) {
        const Json* mesh = reader.find("mesh");
        const Json* primitive = reader.find("primitive");
        const Json* geometry = reader.find("geometry");
        // Each comparison counts 1 when the field is present, so the sum is the number of mesh
        // sources given.
        if ((mesh != nullptr) + (primitive != nullptr) + (geometry != nullptr) != 1)
            failAt(reader.path(), "needs exactly one of \"mesh\", \"primitive\" and \"geometry\"");
        if (mesh) {
            const std::string meshPath = reader.pathOf("mesh");
            const std::string file = resolvePath(base_, stringAt(*mesh, meshPath));
            ImportedMesh imported;
            std::string error;
            if (!importMeshFile(file, imported, error)) failAt(meshPath, "'" + file + "': " + error);
            object.mesh = std::move(imported.mesh);
            object.fileName = file;
            object.source.kind = MeshSource::Kind::File;
            object.source.path = file;
            fileSurfaces = std::move(imported.surfaces);
        } else if (primitive) {
            readPrimitive(*primitive, reader.pathOf("primitive"), object);
        } else {
            readGeometry(*geometry, reader.pathOf("geometry"), object);
        }
    }

    // A "count" parameter is read as an integer from 1 up, and any other parameter as a length.
    // The values are kept in source.parameters, so that the scene file can name them again, and
    // the primitive's polygons get "surface", which defaults to the object's name.
    void readPrimitive(const Json& value, const std::string& path, ObjectItem& object) {
        FieldReader reader(value, path);
        const std::string typePath = reader.pathOf("type");
        const std::string& type = stringAt(reader.require("type"), typePath);
        const std::vector<PrimitiveParameter>* parameters = primitiveParameters(type);
        if (!parameters) {
            std::string known;
            // The message lists every known type, separated by commas.
            for (const std::string& name : primitiveTypes()) known += (known.empty() ? "" : ", ") + name;
            failAt(typePath, "unknown primitive \"" + type + "\" (known: " + known + ")");
        }
        MeshSource& source = object.source;
        source.kind = MeshSource::Kind::Primitive;
        source.primitive = type;
        source.surface = reader.string("surface", object.name);
        for (const PrimitiveParameter& parameter : *parameters) {
            const double number = parameter.count ? reader.integer(parameter.name, static_cast<int>(parameter.defaultValue), 1, INT_MAX)
                                                  : reader.positive(parameter.name, parameter.defaultValue, false,
                                                                    kLength.maximum);
            source.parameters.emplace_back(parameter.name, number);
        }
        reader.finish();
        // Parameter values that the primitive itself rejects are reported against the "primitive"
        // field.
        try {
            object.mesh = makePrimitiveMesh(type, source.parameters, source.surface);
        } catch (const std::invalid_argument& error) {
            failAt(path, error.what());
        }
    }

    // Points are stored as floats after their bounds are checked as doubles. Vertex indexes must
    // lie in 0 to points - 1, so with no points the upper bound is -1 and every polygon fails.
    void readGeometry(const Json& value, const std::string& path, ObjectItem& object) {
        FieldReader reader(value, path);
        const std::string pointsPath = reader.pathOf("points");
        const Json::array_t& points = arrayAt(reader.require("points"), pointsPath);
        for (size_t index = 0; index < points.size(); ++index) {
            const std::string pointPath = elementPath(pointsPath, index);
            const std::vector<double> xyz = numbersAt(points[index], pointPath, 3);
            for (size_t axis = 0; axis < 3; ++axis)
                numberInRange(points[index][axis], elementPath(pointPath, axis), kLength.minimum, kLength.maximum);
            object.mesh.points.push_back(
                {static_cast<float>(xyz[0]), static_cast<float>(xyz[1]), static_cast<float>(xyz[2])});
        }
        const std::string polygonsPath = reader.pathOf("polygons");
        const Json::array_t& polygons = arrayAt(reader.require("polygons"), polygonsPath);
        for (size_t index = 0; index < polygons.size(); ++index) {
            FieldReader polygonReader(polygons[index], elementPath(polygonsPath, index));
            MeshPolygon polygon;
            polygon.surface = polygonReader.string("surface", object.name);
            const std::string verticesPath = polygonReader.pathOf("vertices");
            const Json::array_t& vertices = arrayAt(polygonReader.require("vertices"), verticesPath);
            if (vertices.size() < 3) failAt(verticesPath, "a polygon needs at least 3 vertices");
            for (size_t corner = 0; corner < vertices.size(); ++corner)
                polygon.vertices.push_back(static_cast<uint32_t>(integerAt(
                    vertices[corner], elementPath(verticesPath, corner), 0, static_cast<int>(points.size()) - 1)));
            polygonReader.finish();
            object.mesh.polygons.push_back(std::move(polygon));
        }
        // A geometry without polygons is loaded with a warning, not refused.
        if (polygons.empty())
            out_.warnings.push_back(polygonsPath + ": the geometry has no polygons, so \"" + object.name +
                                    "\" renders nothing");
        reader.finish();
    }

    // Two maps may share a name when their types differ, such as a "base" UV map and a "base" RGB
    // map. "values" needs one entry per point.
    void readVertexMaps(FieldReader& reader, ObjectItem& object) {
        const Json* list = reader.find("vertexMaps");
        if (!list) return;
        const std::string listPath = reader.pathOf("vertexMaps");
        const Json::array_t& maps = arrayAt(*list, listPath);
        for (size_t index = 0; index < maps.size(); ++index) {
            FieldReader mapReader(maps[index], elementPath(listPath, index));
            VertexMap map;
            map.name = stringAt(mapReader.require("name"), mapReader.pathOf("name"));
            const std::string type = stringAt(mapReader.require("type"), mapReader.pathOf("type"));
            bool known = false;
            for (const VertexMapTypeName& entry : kVertexMapTypes)
                if (type == entry.name) {
                    map.type = entry.type;
                    map.dimension = entry.dimension;
                    known = true;
                }
            if (!known) failAt(mapReader.pathOf("type"), "expected \"uv\", \"rgb\", \"rgba\" or \"weight\", got \"" + type + "\"");
            for (const VertexMap& other : object.mesh.vertexMaps)
                if (other.name == map.name && other.type == map.type)
                    failAt(mapReader.pathOf("name"), "the object already has a " + type + " map named \"" + map.name + "\"");
            const std::string valuesPath = mapReader.pathOf("values");
            const Json::array_t& values = arrayAt(mapReader.require("values"), valuesPath);
            if (values.size() != object.mesh.points.size())
                failAt(valuesPath, "expected one entry per point (" + std::to_string(object.mesh.points.size()) +
                                       "), got " + std::to_string(values.size()));
            for (size_t point = 0; point < values.size(); ++point) {
                const std::string entryPath = elementPath(valuesPath, point);
                // The absent flags are made on the first null, and the null point still gets
                // dimension zeros, so each point's values stay at index point * dimension. A UV
                // map [[0, 0], null, [1, 1]] gives values {0, 0, 0, 0, 1, 1} and absent {false,
                // true, false}.
                if (values[point].is_null()) {
                    // A point the map leaves out.
                    if (map.absent.empty()) map.absent.assign(values.size(), false);
                    map.absent[point] = true;
                    map.values.insert(map.values.end(), static_cast<size_t>(map.dimension), 0.0f);
                    continue;
                }
                appendVertexMapValue(values[point], entryPath, map.dimension, map.values);
            }
            if (const Json* perPolygon = mapReader.find("perPolygon"))
                readPerPolygonValues(*perPolygon, mapReader.pathOf("perPolygon"), object.mesh, map);
            mapReader.finish();
            object.mesh.vertexMaps.push_back(std::move(map));
        }
    }

    // One value of a map: a plain number for a weight map, else an array of dimension numbers.
    static void appendVertexMapValue(const Json& value, const std::string& path, int dimension, std::vector<float>& out) {
        // A weight map accepts a bare number as well as a one-element array; other types need an
        // array of exactly dimension numbers.
        if (dimension == 1 && value.is_number()) {
            out.push_back(static_cast<float>(numberInRange(value, path, -kMaxLevel, kMaxLevel)));
            return;
        }
        numbersAt(value, path, static_cast<size_t>(dimension));
        for (size_t index = 0; index < static_cast<size_t>(dimension); ++index)
            out.push_back(static_cast<float>(numberInRange(value[index], elementPath(path, index), -kMaxLevel, kMaxLevel)));
    }

    // [{"polygon": P, "point": Q, "value": V}, ...]: polygon P's own value at its point Q.
    static void readPerPolygonValues(const Json& list, const std::string& listPath, const Mesh& mesh, VertexMap& map) {
        const Json::array_t& entries = arrayAt(list, listPath);
        for (size_t index = 0; index < entries.size(); ++index) {
            FieldReader entry(entries[index], elementPath(listPath, index));
            // The empty checks come first because with no polygons or points the upper bound of
            // the range check would be -1.
            if (mesh.polygons.empty()) failAt(entry.pathOf("polygon"), "the object has no polygons");
            const int polygon = integerAt(entry.require("polygon"), entry.pathOf("polygon"), 0,
                                          static_cast<int>(mesh.polygons.size()) - 1);
            if (mesh.points.empty()) failAt(entry.pathOf("point"), "the object has no points");
            const int point =
                integerAt(entry.require("point"), entry.pathOf("point"), 0, static_cast<int>(mesh.points.size()) - 1);
            // The key uses the point's index in the mesh, not the corner's position within the
            // polygon, so the point must be one of the polygon's vertices.
            const std::vector<uint32_t>& corners = mesh.polygons[static_cast<size_t>(polygon)].vertices;
            if (std::find(corners.begin(), corners.end(), static_cast<uint32_t>(point)) == corners.end())
                failAt(entry.pathOf("point"), "point " + std::to_string(point) + " is not a vertex of polygon " +
                                                  std::to_string(polygon));
            std::vector<float> value;
            appendVertexMapValue(entry.require("value"), entry.pathOf("value"), map.dimension, value);
            if (!map.perPolygon.emplace(std::make_pair(uint32_t(polygon), uint32_t(point)), std::move(value)).second)
                failAt(entry.path(), "a second value for polygon " + std::to_string(polygon) + " at point " +
                                         std::to_string(point));
            entry.finish();
        }
    }

    // used lists each surface name the polygons use, in order of first use. The object's surfaces
    // become the declared entries in file order, then the remaining used names in polygon order,
    // with default values.
    void readSurfaces(FieldReader& reader, ObjectItem& object, const std::vector<ImportedSurface>& fileSurfaces) {
        Scene& scene = out_.scene;
        auto fileColor = [&fileSurfaces](const std::string& name, Surface& surface) {
            for (const ImportedSurface& imported : fileSurfaces)
                if (imported.name == name && imported.hasColor)
                    for (int channel = 0; channel < 3; ++channel) surface.color[channel] = imported.color[channel];
        };
        // A surface entry names a surface the polygons use: any other name (a misspelling, a
        // material the mesh file calls otherwise) would never be shaded.
        std::vector<std::string> used;
        for (const MeshPolygon& polygon : object.mesh.polygons)
            if (std::find(used.begin(), used.end(), polygon.surface) == used.end()) used.push_back(polygon.surface);
        std::set<std::string> declared;
        if (const Json* list = reader.find("surfaces")) {
            const std::string listPath = reader.pathOf("surfaces");
            const Json::array_t& surfaces = arrayAt(*list, listPath);
            for (size_t index = 0; index < surfaces.size(); ++index) {
                FieldReader surfaceReader(surfaces[index], elementPath(listPath, index));
                const std::string name = stringAt(surfaceReader.require("name"), surfaceReader.pathOf("name"));
                if (!declared.insert(name).second)
                    failAt(surfaceReader.pathOf("name"), "a second surface named \"" + name + "\" on this object");
                if (std::find(used.begin(), used.end(), name) == used.end()) {
                    std::string names;
                    for (const std::string& usedName : used) names += (names.empty() ? "\"" : ", \"") + usedName + "\"";
                    failAt(surfaceReader.pathOf("name"),
                           "no polygon of \"" + object.name + "\" uses a surface \"" + name + "\" (" +
                               (used.empty() ? std::string("the object has no polygons") : "its surfaces: " + names) + ")");
                }
                Surface& surface = scene.addSurface(object, name);
                // The mesh file's colour is applied before readSurface, so a "color" in the scene
                // file overrides it.
                fileColor(name, surface);
                readSurface(surfaceReader, surface);
                surfaceReader.finish();
            }
        }
        for (const MeshPolygon& polygon : object.mesh.polygons)
            if (declared.insert(polygon.surface).second) fileColor(polygon.surface, scene.addSurface(object, polygon.surface));
    }

    void readSurface(FieldReader& reader, Surface& surface) {
        // The default is the surface's current colour, which may be the mesh file's colour set
        // just before.
        const std::array<double, 3> color =
            reader.color("color", {surface.color[0], surface.color[1], surface.color[2]}, kMaxLevel);
        for (int channel = 0; channel < 3; ++channel) surface.color[channel] = color[channel];
        surface.luminosity = reader.ranged("luminosity", surface.luminosity, -kMaxLevel, kMaxLevel);
        surface.diffuse = reader.ranged("diffuse", surface.diffuse, -kMaxLevel, kMaxLevel);
        surface.specular = reader.ranged("specular", surface.specular, -kMaxLevel, kMaxLevel);
        surface.glossiness = reader.ranged("glossiness", surface.glossiness, -kMaxLevel, kMaxLevel);
        surface.reflection = reader.ranged("reflection", surface.reflection, -kMaxLevel, kMaxLevel);
        surface.transparency = reader.ranged("transparency", surface.transparency, -kMaxLevel, kMaxLevel);
        surface.refractionIndex = reader.ranged("refractionIndex", surface.refractionIndex, 1.0 / kMaxRefractionIndex,
                                                kMaxRefractionIndex);
        surface.translucency = reader.ranged("translucency", surface.translucency, -kMaxLevel, kMaxLevel);
        if (const Json* smoothing = reader.find("smoothing")) {
            FieldReader smoothingReader(*smoothing, reader.pathOf("smoothing"));
            surface.smoothing = smoothingReader.boolean("enabled", true);
            // A "smoothing" object turns smoothing on by default, with an angle of 89.5 degrees
            // that replaces the surface's default of 0.
            surface.smoothingAngle = radiansOf(smoothingReader.positive("angle", 89.5, true, kAngle.maximum));
            surface.meshNormals = smoothingReader.boolean("meshNormals", surface.meshNormals);
            smoothingReader.finish();
        }
        if (const Json* bump = reader.find("bump")) {
            FieldReader bumpReader(*bump, reader.pathOf("bump"));
            surface.bumpImage = stringAt(bumpReader.require("image"), bumpReader.pathOf("image"));
            bool found = false;
            // Only images listed before the objects can match, and read loads all of them first.
            for (const auto& image : out_.scene.images()) found = found || image->name == surface.bumpImage;
            if (!found) failAt(bumpReader.pathOf("image"), "no image named \"" + surface.bumpImage + "\" in \"images\"");
            surface.bumpStrength = bumpReader.ranged("strength", surface.bumpStrength, -kMaxLevel, kMaxLevel);
            bumpReader.finish();
        }
        if (const Json* shaders = reader.find("shaders")) {
            const std::string listPath = reader.pathOf("shaders");
            const Json::array_t& entries = arrayAt(*shaders, listPath);
            for (size_t index = 0; index < entries.size(); ++index) {
                PendingInstance pending = readInstance(entries[index], elementPath(listPath, index), HandlerKind::Shader);
                // Surfaces live in unique_ptr records, so this pointer stays valid as the object
                // gains more surfaces and when the Scene is moved.
                pending.surface = &surface;
                out_.instances.push_back(std::move(pending));
            }
        }
    }

    // "data" is either one string or an array of lines, each given a trailing newline: ["a", "b"]
    // becomes "a\nb\n". hasData tells an absent field from empty data.
    PendingInstance readInstance(const Json& value, const std::string& path, HandlerKind kind) {
        FieldReader reader(value, path);
        PendingInstance pending;
        pending.kind = kind;
        pending.path = path;
        pending.server = stringAt(reader.require("server"), reader.pathOf("server"));
        pending.enabled = reader.boolean("enabled", true);
        if (const Json* data = reader.find("data")) {
            pending.hasData = true;
            const std::string dataPath = reader.pathOf("data");
            if (data->is_string()) {
                pending.data = data->get<std::string>();
            } else {
                const Json::array_t& lines = arrayAt(*data, dataPath);
                for (size_t index = 0; index < lines.size(); ++index)
                    pending.data += stringAt(lines[index], elementPath(dataPath, index)) + "\n";
            }
        }
        reader.finish();
        return pending;
    }

    void readFilters(FieldReader& top, const std::string& name, HandlerKind kind) {
        // Filters are queued directly in out_.instances, which read has emptied of shaders
        // beforehand.
        readList(top, name, [this, kind](const Json& value, const std::string& path) {
            out_.instances.push_back(readInstance(value, path, kind));
        });
    }

    // Item names are unique, so at most one camera matches; a name that belongs to a light or an
    // object is not found.
    void readRender(const Json& value) {
        Scene& scene = out_.scene;
        RenderSettings& render = scene.render;
        FieldReader reader(value, "render");
        if (const Json* camera = reader.find("camera")) {
            const std::string& name = stringAt(*camera, reader.pathOf("camera"));
            scene.renderCamera = nullptr;
            for (const auto& item : scene.items())
                if (item->type == ItemType::Camera && item->name == name)
                    scene.renderCamera = static_cast<CameraItem*>(item.get());
            if (!scene.renderCamera) failAt(reader.pathOf("camera"), "no camera named \"" + name + "\"");
        }
        // Each option is set or cleared whether or not its field is present. A missing
        // "reflection" clears that bit, and a missing "shadows" sets shadow tracing.
        auto option = [&reader, &render](const char* field, int bit, bool fallback) {
            const bool on = reader.boolean(field, fallback);
            render.renderOptions = on ? render.renderOptions | bit : render.renderOptions & ~bit;
        };
        option("shadows", HOST_ROPT_SHADOWTRACE, true);
        option("reflection", HOST_ROPT_REFLECTTRACE, false);
        option("refraction", HOST_ROPT_REFRACTTRACE, false);
        option("transparency", HOST_ROPT_TRANSPARENCYTRACE, false);
        render.recursionDepth = reader.integer("recursionDepth", render.recursionDepth, 0, 256);
        render.adaptiveThreshold = reader.positive("adaptiveThreshold", render.adaptiveThreshold, true, kMaxLevel);
        render.backdropColor = reader.color("backdrop", render.backdropColor, kMaxLevel);
        // The radiosity and caustics bits change only when their object is present, and then
        // default to on.
        if (const Json* radiosity = reader.find("radiosity")) {
            FieldReader sub(*radiosity, reader.pathOf("radiosity"));
            const bool on = sub.boolean("enabled", true);
            render.renderOptions = on ? render.renderOptions | HOST_ROPT_RADIOSITY : render.renderOptions & ~HOST_ROPT_RADIOSITY;
            render.radiosityRays = sub.integer("rays", render.radiosityRays, 1, kMaxSize);
            render.radiosityIntensity = sub.positive("intensity", render.radiosityIntensity, true, kMaxLevel);
            sub.finish();
        }
        if (const Json* caustics = reader.find("caustics")) {
            FieldReader sub(*caustics, reader.pathOf("caustics"));
            const bool on = sub.boolean("enabled", true);
            render.renderOptions = on ? render.renderOptions | HOST_ROPT_CAUSTICS : render.renderOptions & ~HOST_ROPT_CAUSTICS;
            render.causticsIntensity = sub.positive("intensity", render.causticsIntensity, true, kMaxLevel);
            sub.finish();
        }
        reader.finish();
    }

    // Parents and light exclusions name items that may come later in the file.
    void resolveReferences() {
        Scene& scene = out_.scene;
        auto named = [&scene](const std::string& name) -> Item* {
            for (const auto& item : scene.items())
                if (item->name == name) return item.get();
            return nullptr;
        };
        for (const ParentLink& link : parents_) {
            Item* parent = named(link.name);
            if (!parent) failAt(link.path, "no item named \"" + link.name + "\"");
            try {
                scene.setParent(*link.child, parent);
            } catch (const std::invalid_argument&) {
                failAt(link.path, "\"" + link.name + "\" would make \"" + link.child->name + "\" its own ancestor");
            }
        }
        for (const auto& exclusion : exclusions_) {
            const Item* item = named(exclusion.first);
            // An exclusion must name an object; a light or camera name fails just like an unknown
            // one.
            if (!item || item->type != ItemType::Object) failAt(exclusion.second, "no object named \"" + exclusion.first + "\"");
        }
    }

    // child points into an item held by unique_ptr, so it stays valid while later items are added.
    struct ParentLink {
        Item* child;
        std::string name;
        std::string path;
    };

    std::string base_;
    ReadScene& out_;
    std::set<std::string> names_;
    std::vector<ParentLink> parents_;
    std::vector<std::pair<std::string, std::string>> exclusions_;  // object name, field path
};

}  // namespace

// On a throw, out is left partly filled; loadSceneText then discards it.
void readSceneJson(const Json& root, const std::string& baseDirectory, ReadScene& out) {
    SceneReader(baseDirectory, out).read(root);
}

}  // namespace vhost
