// Mesh files through assimp: the checks before it reads, the import in a child process, node
// transforms, handedness, point welding, surfaces and vertex maps.
#include "host/scene/mesh_import.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <unordered_map>

#include "host/scene/mesh_file_check.h"
#include "host/scene/mesh_import_child.h"
#include "host/scene/scene_json.h"

namespace vhost {
namespace {

// Where one of an assimp mesh's channels goes among the imported vertex maps.
struct ChannelTarget {
    size_t map;          // index into Mesh::vertexMaps
    unsigned int channel;
    bool color;          // a colour set, else texture coordinates
};

// Turns one assimp scene into out_. run calls collectMaps before walking the node tree from the
// root with an identity transform, because pointOf looks up channels_ for each assimp mesh.
class Importer {
public:
    Importer(const aiScene& scene, ImportedMesh& out) : scene_(scene), out_(out) {}

    // False with error set when a vertex is not finite or lies too far out once placed (formats
    // that checkMeshFile does not read; numbered as the library numbers them).
    bool run(std::string& error) {
        collectMaps();
        addNode(*scene_.mRootNode, aiMatrix4x4());
        // Every corner gets a normal, zero where unusable. When no corner got a usable normal, the
        // list is emptied altogether.
        if (!anyNormal_) out_.mesh.cornerNormals.clear();
        // Points added after a map's last write have no values yet. This pads each map with zeros
        // to dimension floats per point.
        for (VertexMap& map : out_.mesh.vertexMaps) map.values.resize(out_.mesh.points.size() * map.dimension, 0.0f);
        error = problem_;
        return problem_.empty();
    }

private:
    // Maps are shared across meshes by type and name, so two meshes with a channel named UV fill
    // one map. The first caller's dimension stays.
    size_t mapIndex(VertexMapType type, const std::string& name, int dimension) {
        auto key = std::make_pair(static_cast<int>(type), name);
        auto found = mapIndex_.find(key);
        if (found != mapIndex_.end()) return found->second;
        VertexMap map;
        map.name = name;
        map.type = type;
        map.dimension = dimension;
        map.imported = true;
        out_.mesh.vertexMaps.push_back(std::move(map));
        return mapIndex_[key] = out_.mesh.vertexMaps.size() - 1;
    }

    void collectMaps() {
        channels_.resize(scene_.mNumMeshes);
        for (unsigned int index = 0; index < scene_.mNumMeshes; ++index) {
            const aiMesh& mesh = *scene_.mMeshes[index];
            for (unsigned int channel = 0; channel < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++channel) {
                if (!mesh.HasTextureCoords(channel)) continue;
                std::string name = mesh.HasTextureCoordsName(channel) ? mesh.GetTextureCoordsName(channel)->C_Str() : "";
                // Unnamed texture coordinate channels become UV, UV1, UV2 and so on by channel
                // number.
                if (name.empty()) name = channel == 0 ? "UV" : "UV" + std::to_string(channel);
                channels_[index].push_back({mapIndex(VertexMapType::Uv, name, 2), channel, false});
            }
            for (unsigned int channel = 0; channel < AI_MAX_NUMBER_OF_COLOR_SETS; ++channel) {
                if (!mesh.HasVertexColors(channel)) continue;
                // Colour sets are always named by channel number, as RGBA maps of dimension 4.
                const std::string name = channel == 0 ? "Color" : "Color" + std::to_string(channel);
                channels_[index].push_back({mapIndex(VertexMapType::Rgba, name, 4), channel, true});
            }
        }
    }

    // Finds or adds a surface by material name. The name is Default when the material has none or
    // the material index is out of range. A surface takes its colour from the first mesh that
    // names it.
    const std::string& surfaceOf(const aiMesh& mesh) {
        std::string name;
        aiColor3D color;
        bool hasColor = false;
        if (mesh.mMaterialIndex < scene_.mNumMaterials) {
            const aiMaterial& material = *scene_.mMaterials[mesh.mMaterialIndex];
            aiString text;
            if (material.Get(AI_MATKEY_NAME, text) == AI_SUCCESS) name = text.C_Str();
            hasColor = material.Get(AI_MATKEY_COLOR_DIFFUSE, color) == AI_SUCCESS;
        }
        if (name.empty()) name = "Default";
        for (const ImportedSurface& surface : out_.surfaces)
            if (surface.name == name) return surface.name;
        ImportedSurface surface;
        surface.name = name;
        surface.hasColor = hasColor;
        surface.color = {shortestOf(color.r), shortestOf(color.g), shortestOf(color.b)};  // 0.6f reads as 0.6
        out_.surfaces.push_back(surface);
        return out_.surfaces.back().name;
    }

    // The welded point of vertex of mesh (mesh number meshIndex) under transform.
    uint32_t pointOf(const aiMesh& mesh, unsigned int meshIndex, unsigned int vertex, const aiMatrix4x4& transform) {
        // transform holds the accumulated node transforms, so positions land in the scene root's
        // space.
        const aiVector3D p = transform * mesh.mVertices[vertex];
        const std::array<float, 3> position{p.x, p.y, -p.z};  // right-handed to left-handed
        // Only the first bad vertex is recorded, and importing goes on; run reports it after the
        // walk. The negated test also fails a NaN coordinate.
        if (problem_.empty())
            for (float coordinate : position)
                if (!(std::fabs(coordinate) <= kMaxMeshCoordinate)) {
                    problem_ = "vertex " + std::to_string(vertex) + " of part " + std::to_string(meshIndex) +
                               " (as the mesh library numbers them) is not finite or lies beyond 1e+09 of the origin";
                    break;
                }
        std::vector<float> values;
        // The weld key is the position's raw bytes, then each channel's map index, then all
        // channel values. Two corners share a point only when all of these match bit for bit, so a
        // UV or colour seam keeps separate points.
        std::string key(reinterpret_cast<const char*>(position.data()), sizeof position);
        for (const ChannelTarget& target : channels_[meshIndex]) {
            if (target.color) {
                const aiColor4D& c = mesh.mColors[target.channel][vertex];
                values.insert(values.end(), {c.r, c.g, c.b, c.a});
            } else {
                const aiVector3D& uv = mesh.mTextureCoords[target.channel][vertex];
                values.insert(values.end(), {uv.x, uv.y});
            }
            key.append(reinterpret_cast<const char*>(&target.map), sizeof target.map);
        }
        key.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
        auto found = welded_.find(key);
        if (found != welded_.end()) return found->second;
        const uint32_t index = static_cast<uint32_t>(out_.mesh.points.size());
        out_.mesh.points.push_back(position);
        size_t offset = 0;
        for (const ChannelTarget& target : channels_[meshIndex]) {
            VertexMap& map = out_.mesh.vertexMaps[target.map];
            // Pads the map with zeros up to this point's slot first, covering earlier points from
            // meshes without this channel.
            map.values.resize(static_cast<size_t>(index) * map.dimension, 0.0f);
            map.values.insert(map.values.end(), values.begin() + offset, values.begin() + offset + map.dimension);
            offset += map.dimension;
        }
        welded_.emplace(std::move(key), index);
        return index;
    }

    // The file's normal of vertex under the node's normal transform, in the host's handedness
    // and of unit length; (0, 0, 0) when the part has none or it is not a usable direction.
    static std::array<float, 3> normalOf(const aiMesh& mesh, unsigned int vertex, const aiMatrix3x3& normalTransform) {
        if (!mesh.HasNormals()) return {0.0f, 0.0f, 0.0f};
        const aiVector3D n = normalTransform * mesh.mNormals[vertex];
        const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
        if (!(length > 1e-20) || !std::isfinite(length)) return {0.0f, 0.0f, 0.0f};
        return {static_cast<float>(n.x / length), static_cast<float>(n.y / length), static_cast<float>(-n.z / length)};
    }

    void addCorner(const aiMesh& mesh, unsigned int meshIndex, unsigned int vertex, const aiMatrix4x4& transform,
                   const aiMatrix3x3& normalTransform, MeshPolygon& polygon) {
        polygon.vertices.push_back(pointOf(mesh, meshIndex, vertex, transform));
        const std::array<float, 3> normal = normalOf(mesh, vertex, normalTransform);
        out_.mesh.cornerNormals.insert(out_.mesh.cornerNormals.end(), normal.begin(), normal.end());
        if (normal[0] != 0.0f || normal[1] != 0.0f || normal[2] != 0.0f) anyNormal_ = true;
    }

    void addNode(const aiNode& node, const aiMatrix4x4& parentTransform) {
        const aiMatrix4x4 transform = parentTransform * node.mTransformation;
        // Normals go through the inverse transpose of the node's linear part.
        aiMatrix3x3 normalTransform(transform);
        // A singular linear part cannot be inverted, so it is used as it is.
        if (normalTransform.Determinant() != 0.0f) normalTransform.Inverse().Transpose();
        for (unsigned int n = 0; n < node.mNumMeshes; ++n) {
            const unsigned int meshIndex = node.mMeshes[n];
            // Mesh indices outside the scene's meshes are skipped.
            if (meshIndex >= scene_.mNumMeshes) continue;
            const aiMesh& mesh = *scene_.mMeshes[meshIndex];
            // Copied, because surfaceOf returns a reference into out_.surfaces, and later surfaces
            // added there may move it.
            const std::string surface = surfaceOf(mesh);
            for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
                const aiFace& face = mesh.mFaces[f];
                if (face.mNumIndices < 3) continue;  // points and lines
                MeshPolygon polygon;
                polygon.surface = surface;
                // The first vertex stays first; the others go the other way round.
                addCorner(mesh, meshIndex, face.mIndices[0], transform, normalTransform, polygon);
                // Negating z reverses orientation, so the corners are reversed to keep faces
                // facing the same way: a quad 0, 1, 2, 3 becomes 0, 3, 2, 1. With at least 3
                // indices the unsigned counter stops at 0 without wrapping.
                for (unsigned int corner = face.mNumIndices - 1; corner >= 1; --corner)
                    addCorner(mesh, meshIndex, face.mIndices[corner], transform, normalTransform, polygon);
                out_.mesh.polygons.push_back(std::move(polygon));
            }
        }
        // Children receive this node's accumulated transform, so nested transforms compose from
        // the root down.
        for (unsigned int child = 0; child < node.mNumChildren; ++child) addNode(*node.mChildren[child], transform);
    }

    const aiScene& scene_;
    ImportedMesh& out_;
    std::map<std::pair<int, std::string>, size_t> mapIndex_;
    std::vector<std::vector<ChannelTarget>> channels_;  // per assimp mesh
    // Weld key, as built in pointOf, to point index.
    std::unordered_map<std::string, uint32_t> welded_;
    std::string problem_;  // the first unusable vertex
    bool anyNormal_ = false;
};

}  // namespace

// Asks assimp only to validate its data structures, with no triangulation, so polygons keep their
// corner counts. An incomplete scene counts as a failure.
bool readMeshWithLibrary(const std::string& path, ImportedMesh& out, std::string& error) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, aiProcess_ValidateDataStructure);
    if (!scene || !scene->mRootNode || (scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE)) {
        const std::string reason = importer.GetErrorString();
        error = "cannot read the mesh: " + (reason.empty() ? std::string("unknown format or no geometry") : reason);
        return false;
    }
    // Resets out, so nothing from an earlier use is mixed into this import.
    out = ImportedMesh();
    if (!Importer(*scene, out).run(error)) return false;
    // A file with only points or lines ends here, since addNode skips faces of fewer than three
    // corners.
    if (out.mesh.polygons.empty()) {
        error = "the file holds no polygons";
        return false;
    }
    return true;
}

// The file must be a regular file, pass checkMeshFile, and then be read by the library in a child
// process. out changes only when all three succeed.
bool importMeshFile(const std::string& path, ImportedMesh& out, std::string& error) {
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) {
        error = "no such file";
        return false;
    }
    if (!checkMeshFile(path, error)) return false;
    // The library may crash on a damaged file: it reads in a child process, so that a crash
    // costs this file its import and nothing else.
    ImportedMesh imported;
    if (!importInChild([&path](ImportedMesh& mesh, std::string& childError) {
            return readMeshWithLibrary(path, mesh, childError);
        }, imported, error))
        return false;
    out = std::move(imported);
    return true;
}

}  // namespace vhost
