// Scene files, writing: a Scene with its plug-in instances (their data from each instance's save
// callback through the text block encoding) as the JSON that scene_file_read.cpp reads back.
#include <filesystem>

#include "host/scene/block_io_text.h"
#include "host/host.h"
#include "host/scene/primitives.h"
#include "host/scene/scene_file_parts.h"

namespace vhost {

// Returns path relative to directory when the path lies at or below that folder, and the absolute
// path otherwise. An empty directory stands for the current working directory. For example, with
// directory "/scenes", the path "/scenes/meshes/box.obj" becomes "meshes/box.obj". The path
// "/other/box.obj" gives "../other/box.obj", which starts with "..", so the absolute form is
// written instead.
std::string pathForDirectory(const std::string& path, const std::string& directory) {
    namespace fs = std::filesystem;
    std::error_code code;
    // Both sides are normalized lexically, so "." and ".." segments are folded away as text only
    // and symlinks are not resolved before the comparison.
    const fs::path absolute = fs::absolute(fs::path(path), code).lexically_normal();
    const fs::path folder = fs::absolute(fs::path(directory.empty() ? "." : directory), code).lexically_normal();
    const fs::path relative = absolute.lexically_relative(folder);
    // An empty result means lexically_relative found no relation between the two paths, such as
    // different roots. That case also falls back to the absolute path.
    if (!relative.empty() && *relative.begin() != "..") return relative.string();
    return absolute.string();
}

namespace {

// The return after the switch covers values outside the four enumerators, which are written as
// "uv".
const char* vertexMapTypeName(VertexMapType type) {
    switch (type) {
        case VertexMapType::Uv: return "uv";
        case VertexMapType::Rgb: return "rgb";
        case VertexMapType::Rgba: return "rgba";
        case VertexMapType::Weight: return "weight";
    }
    return "uv";
}

// Reads exactly three doubles, so the caller must pass an array of at least three.
Json colorJson(const double* color) { return Json::array({color[0], color[1], color[2]}); }

// An unkeyed envelope is written as a bare number. A keyed one becomes {"keys": [[frame, value],
// ...], "interpolation": ...}, where every mode other than Step is written as "linear". When angle
// is set, both the constant and each key value go through degreesOf.
Json channelJson(double constant, const Envelope& envelope, bool angle) {
    auto value = [angle](double number) { return angle ? degreesOf(number) : number; };
    if (!envelope.keyed()) return value(constant);
    Json keys = Json::array();
    for (const Key& key : envelope.keys) keys.push_back(Json::array({key.frame, value(key.value)}));
    Json channel = Json::object();
    channel["keys"] = std::move(keys);
    channel["interpolation"] = envelope.interpolation == Interpolation::Step ? "step" : "linear";
    return channel;
}

// Each axis is chosen independently, so a vector can mix forms, for example [0, {"keys": [...]},
// 2], with envelopes[0..2] matched to x, y and z.
Json vectorJson(Vec3 constant, const std::array<Envelope, 3>& envelopes, bool angle) {
    return Json::array({channelJson(constant.x, envelopes[0], angle), channelJson(constant.y, envelopes[1], angle),
                        channelJson(constant.z, envelopes[2], angle)});
}

// Bytes that are not UTF-8 can only stand inside the text encoding's quoted strings, where \xHH
// spells them; JSON strings must be UTF-8.
std::string utf8Safe(const std::string& line) {
    // Scans one lead byte at a time and derives the sequence length from its high bits: 0xxxxxxx
    // gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4. Any other lead gives 0,
    // which marks it invalid.
    std::string out;
    size_t index = 0;
    while (index < line.size()) {
        const unsigned char lead = static_cast<unsigned char>(line[index]);
        size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        // A sequence cut off by the end of the line is treated as invalid, just like a bad
        // continuation byte (one not of the form 10xxxxxx).
        bool valid = length > 0 && index + length <= line.size();
        for (size_t next = 1; valid && next < length; ++next)
            valid = (static_cast<unsigned char>(line[index + next]) & 0xC0) == 0x80;
        // For example, the bytes C3 A9 are copied unchanged, while a lone FF becomes the four
        // characters \xFF.
        if (valid) {
            out.append(line, index, length);
            index += length;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[lead >> 4];
            out += kHex[lead & 0xF];
            // Only the lead byte is escaped. The bytes after it are examined again on their own,
            // so a broken sequence is escaped one byte at a time.
            ++index;
        }
    }
    return out;
}

// Holds the host and its scene for the length of a single write() call. directory_ is the base
// against which module, image and mesh paths are made relative.
class SceneWriter {
public:
    SceneWriter(Host& host, const std::string& directory) : host_(host), scene_(host.scene()), directory_(directory) {}

    // Builds the whole document in one pass. Cameras, lights and objects are gathered in a single
    // loop over the scene's items, while filters and images come from their own lists.
    Json write() {
        Json root = Json::object();
        root["format"] = "vhost-scene";
        root["version"] = 1;
        root["name"] = scene_.name;
        if (!scene_.modulePath.empty()) root["module"] = pathForDirectory(scene_.modulePath, directory_);
        const RenderSettings& render = scene_.render;
        root["frames"] = Json::object(
            {{"start", render.frameStart}, {"end", render.frameEnd}, {"step", render.frameStep}, {"rate", render.framesPerSecond}});
        root["render"] = renderJson();
        root["ambient"] = Json::object({{"color", Json::array({scene_.ambientColor[0], scene_.ambientColor[1], scene_.ambientColor[2]})},
                                        {"intensity", scene_.ambientIntensity}});
        Json images = Json::array();
        for (const auto& image : scene_.images())
            images.push_back(Json::object({{"name", image->name}, {"file", pathForDirectory(image->filePath, directory_)}}));
        root["images"] = std::move(images);
        Json cameras = Json::array(), lights = Json::array(), objects = Json::array();
        for (const auto& item : scene_.items()) {
            switch (item->type) {
                // The static_cast depends on item->type matching the item's real class. An item
                // whose type is none of the three cases is left out.
                case ItemType::Camera: cameras.push_back(cameraJson(static_cast<const CameraItem&>(*item))); break;
                case ItemType::Light: lights.push_back(lightJson(static_cast<const LightItem&>(*item))); break;
                case ItemType::Object: objects.push_back(objectJson(static_cast<const ObjectItem&>(*item))); break;
            }
        }
        root["cameras"] = std::move(cameras);
        root["lights"] = std::move(lights);
        root["pixelFilters"] = filtersJson(scene_.pixelFilters, HandlerKind::PixelFilter);
        root["imageFilters"] = filtersJson(scene_.imageFilters, HandlerKind::ImageFilter);
        root["objects"] = std::move(objects);
        return root;
    }

private:
    // Expands the renderOptions bit flags into named booleans. The "camera" key is omitted when
    // the scene has no active camera.
    Json renderJson() const {
        const RenderSettings& render = scene_.render;
        const int options = render.renderOptions;
        Json json = Json::object();
        if (const CameraItem* camera = scene_.activeCamera()) json["camera"] = camera->name;
        json["shadows"] = (options & HOST_ROPT_SHADOWTRACE) != 0;
        json["reflection"] = (options & HOST_ROPT_REFLECTTRACE) != 0;
        json["refraction"] = (options & HOST_ROPT_REFRACTTRACE) != 0;
        json["transparency"] = (options & HOST_ROPT_TRANSPARENCYTRACE) != 0;
        json["recursionDepth"] = render.recursionDepth;
        json["adaptiveThreshold"] = render.adaptiveThreshold;
        json["backdrop"] = Json::array({render.backdropColor[0], render.backdropColor[1], render.backdropColor[2]});
        json["radiosity"] = Json::object({{"enabled", (options & HOST_ROPT_RADIOSITY) != 0},
                                          {"rays", render.radiosityRays},
                                          {"intensity", render.radiosityIntensity}});
        json["caustics"] = Json::object(
            {{"enabled", (options & HOST_ROPT_CAUSTICS) != 0}, {"intensity", render.causticsIntensity}});
        return json;
    }

    // Rotation is the only angle channel and is therefore written in degrees. "target" is written
    // only while look-at is enabled. The parent is stored by name, so reading the file back
    // depends on item names to resolve it.
    void itemJson(const Item& item, Json& json) const {
        json["name"] = item.name;
        if (item.parent) json["parent"] = item.parent->name;
        json["position"] = vectorJson(item.motion.position, item.envelopes.position, false);
        json["rotation"] = vectorJson(item.motion.rotation, item.envelopes.rotation, true);
        if (item.lookAt.enabled) json["target"] = vectorJson(item.lookAt.point, item.lookAt.envelopes, false);
        json["scale"] = vectorJson(item.motion.scale, item.envelopes.scale, false);
        json["pivot"] = vectorJson(item.motion.pivot, item.envelopes.pivot, false);
    }

    // The item fields after those already in json (name first, then a light's type or an
    // object's mesh).
    void appendItemJson(const Item& item, Json& json) const {
        Json fields = Json::object();
        itemJson(item, fields);
        for (auto it = fields.begin(); it != fields.end(); ++it)
            if (!json.contains(it.key())) json[it.key()] = *it;
    }

    Json cameraJson(const CameraItem& camera) const {
        Json json = Json::object();
        itemJson(camera, json);
        json["zoom"] = camera.zoomFactor;
        json["apertureHeight"] = camera.apertureHeight;
        json["width"] = camera.frameWidth;
        json["height"] = camera.frameHeight;
        json["pixelAspect"] = camera.pixelAspect;
        json["limitedRegion"] = Json::object(
            {{"enabled", camera.limitedRegion},
             {"bounds", Json::array({camera.region[0], camera.region[1], camera.region[2], camera.region[3]})}});
        // The render camera's values live in the scene's render settings.
        const bool active = &camera == scene_.activeCamera();
        json["antialiasing"] = Json::object({{"min", active ? scene_.render.minSamples : camera.minSamples},
                                             {"max", active ? scene_.render.maxSamples : camera.maxSamples}});
        json["threads"] = active ? scene_.render.threads : camera.threads;
        return json;
    }

    Json lightJson(const LightItem& light) const {
        Json json = Json::object();
        json["name"] = light.name;
        // Any light type other than point or spot is written as "distant".
        json["type"] = light.lightType == HOST_LIGHT_POINT ? "point" : light.lightType == HOST_LIGHT_SPOT ? "spot" : "distant";
        appendItemJson(light, json);
        json["color"] = Json::array({light.color[0], light.color[1], light.color[2]});
        json["intensity"] = light.intensity;
        // Any nonzero shadowType counts as true. Cone and edge angles are written in degrees for
        // every light type.
        json["shadows"] = light.shadowType != 0;
        json["noDiffuse"] = (light.flags & HOST_LFL_NO_DIFFUSE) != 0;
        json["noSpecular"] = (light.flags & HOST_LFL_NO_SPECULAR) != 0;
        json["coneAngle"] = degreesOf(light.coneAngle);
        json["edgeAngle"] = degreesOf(light.edgeAngle);
        json["exclude"] = light.excludedObjects;
        return json;
    }

    // Writes exactly one of three geometry forms: a "mesh" path for file sources, a "primitive"
    // object with its parameters, or the full inline "geometry" for every other kind.
    Json objectJson(const ObjectItem& object) const {
        Json json = Json::object();
        json["name"] = object.name;
        const MeshSource& source = object.source;
        if (source.kind == MeshSource::Kind::File) {
            json["mesh"] = pathForDirectory(source.path, directory_);
        } else if (source.kind == MeshSource::Kind::Primitive) {
            Json primitive = Json::object({{"type", source.primitive}});
            // known is null for an unrecognized primitive type. In that case no parameter is
            // treated as a count, and all are written as plain numbers.
            const std::vector<PrimitiveParameter>* known = primitiveParameters(source.primitive);
            for (const auto& parameter : source.parameters) {
                bool count = false;
                for (size_t index = 0; known && index < known->size(); ++index)
                    count = count || (parameter.first == (*known)[index].name && (*known)[index].count);
                // A parameter whose known entry has count set is written as an integer after
                // truncation, so 12.0 becomes 12. Every other parameter keeps its floating-point
                // value.
                if (count) primitive[parameter.first] = static_cast<long long>(parameter.second);
                else primitive[parameter.first] = parameter.second;
            }
            primitive["surface"] = source.surface;
            json["primitive"] = std::move(primitive);
        } else {
            json["geometry"] = geometryJson(object.mesh);
        }
        appendItemJson(object, json);
        json["shadows"] = Json::object({{"self", (object.shadowOptions & HOST_OSHAD_SELF) != 0},
                                        {"cast", (object.shadowOptions & HOST_OSHAD_CAST) != 0},
                                        {"receive", (object.shadowOptions & HOST_OSHAD_RECEIVE) != 0}});
        json["dissolve"] = object.dissolve;
        Json maps = Json::array();
        // Maps flagged imported are left out. The "vertexMaps" key is dropped entirely when none
        // remain.
        for (const VertexMap& map : object.mesh.vertexMaps)
            if (!map.imported) maps.push_back(vertexMapJson(map));
        if (!maps.empty()) json["vertexMaps"] = std::move(maps);
        Json surfaces = Json::array();
        for (const auto& surface : object.surfaces) surfaces.push_back(surfaceJson(*surface));
        json["surfaces"] = std::move(surfaces);
        return json;
    }

    // Coordinates go through shortestOf, and polygons keep their surface index and vertex list as
    // stored.
    static Json geometryJson(const Mesh& mesh) {
        Json points = Json::array();
        for (const auto& point : mesh.points)
            points.push_back(Json::array({shortestOf(point[0]), shortestOf(point[1]), shortestOf(point[2])}));
        Json polygons = Json::array();
        for (const MeshPolygon& polygon : mesh.polygons)
            polygons.push_back(Json::object({{"surface", polygon.surface}, {"vertices", polygon.vertices}}));
        return Json::object({{"points", std::move(points)}, {"polygons", std::move(polygons)}});
    }

    // One value of a map: a plain number for a weight map, else an array.
    static Json vertexMapValueJson(const float* value, size_t dimension) {
        if (dimension == 1) return shortestOf(value[0]);
        Json entry = Json::array();
        for (size_t index = 0; index < dimension; ++index) entry.push_back(shortestOf(value[index]));
        return entry;
    }

    // map.values is a flat array read in chunks of dimension floats, one chunk per point. With
    // dimension 2 and five floats, two entries are written and the trailing float is dropped. A
    // dimension of 0 writes no values at all.
    static Json vertexMapJson(const VertexMap& map) {
        Json values = Json::array();
        const size_t dimension = static_cast<size_t>(map.dimension);
        for (size_t start = 0, point = 0; dimension > 0 && start + dimension <= map.values.size();
             start += dimension, ++point) {
            // A point is written as null only if its flag is set. Points beyond the end of the
            // absent list count as present.
            const bool absent = point < map.absent.size() && map.absent[point];
            values.push_back(absent ? Json(nullptr) : vertexMapValueJson(&map.values[start], dimension));
        }
        Json json = Json::object({{"name", map.name}, {"type", vertexMapTypeName(map.type)}, {"values", std::move(values)}});
        // If perPolygon holds entries, the key is written even when every entry is skipped, for
        // example when dimension is 0, leaving an empty array.
        if (!map.perPolygon.empty()) {
            Json perPolygon = Json::array();
            // Each entry is keyed by a (polygon, point) pair. Entries holding fewer than dimension
            // floats are skipped.
            for (const auto& entry : map.perPolygon)
                if (dimension > 0 && entry.second.size() >= dimension)
                    perPolygon.push_back(Json::object({{"polygon", entry.first.first},
                                                       {"point", entry.first.second},
                                                       {"value", vertexMapValueJson(entry.second.data(), dimension)}}));
            json["perPolygon"] = std::move(perPolygon);
        }
        return json;
    }

    // Shader slots are paired with the host's instances for this surface. Bump data is written
    // only when an image name is set.
    Json surfaceJson(const Surface& surface) const {
        Json json = Json::object();
        json["name"] = surface.name;
        json["color"] = colorJson(surface.color);
        json["luminosity"] = surface.luminosity;
        json["diffuse"] = surface.diffuse;
        json["specular"] = surface.specular;
        json["glossiness"] = surface.glossiness;
        json["reflection"] = surface.reflection;
        json["transparency"] = surface.transparency;
        json["refractionIndex"] = surface.refractionIndex;
        json["translucency"] = surface.translucency;
        json["smoothing"] = Json::object({{"enabled", surface.smoothing}, {"angle", degreesOf(surface.smoothingAngle)}});
        // Written only when off, so that files written before it existed keep their bytes.
        if (!surface.meshNormals) json["smoothing"]["meshNormals"] = false;
        if (!surface.bumpImage.empty())
            json["bump"] = Json::object({{"image", surface.bumpImage}, {"strength", surface.bumpStrength}});
        json["shaders"] = slotsJson(surface.shaders, host_.shadersOf(surface));
        return json;
    }

    // Pixel and image filters share the slot pairing below, with instances looked up by handler
    // kind.
    Json filtersJson(const std::vector<ServerSlot>& slots, HandlerKind kind) const {
        return slotsJson(slots, host_.instancesOf(kind));
    }

    // Slot i pairs with instance i; a slot without an instance is written without data.
    Json slotsJson(const std::vector<ServerSlot>& slots, const std::vector<const ServerInstance*>& instances) const {
        Json list = Json::array();
        for (size_t index = 0; index < slots.size(); ++index) {
            Json entry = Json::object({{"server", slots[index].name}, {"enabled", slots[index].enabled}});
            const ServerInstance* instance = index < instances.size() ? instances[index] : nullptr;
            // Data is attached only when the instance at the same index carries the slot's server
            // name and reports that it can save. Otherwise the entry keeps just "server" and
            // "enabled".
            if (instance && instance->serverName() == slots[index].name && instance->canSave())
                entry["data"] = dataJson(*instance);
            list.push_back(std::move(entry));
        }
        return list;
    }

    // Lets the instance save into a TextBlockWriter, then splits the resulting text into one JSON
    // string per line. For example, "a\n\nb\n" becomes ["a", "", "b"]. A trailing newline adds no
    // empty line, so "a" and "a\n" both give ["a"]. Empty text gives []. A failed save throws
    // SceneFileError naming the server.
    static Json dataJson(const ServerInstance& instance) {
        TextBlockWriter writer;
        if (HostError error = instance.save(writer.state()))
            throw SceneFileError("", "server " + instance.serverName() + " could not save its data: " + error);
        Json lines = Json::array();
        const std::string& text = writer.text();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines.push_back(utf8Safe(text.substr(start, end - start)));
            start = end + 1;
        }
        return lines;
    }

    // Used to find the plug-in instances for shaders and filters. scene_ is bound once, in the
    // constructor, to host.scene().
    Host& host_;
    const Scene& scene_;
    std::string directory_;
};

}  // namespace

// Builds a fresh writer for each call. directory is the folder against which stored file paths are
// made relative.
Json writeSceneJson(Host& host, const std::string& directory) { return SceneWriter(host, directory).write(); }

}  // namespace vhost
