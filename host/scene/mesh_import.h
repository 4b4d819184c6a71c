// Reading mesh files (OBJ, PLY, glTF, LightWave LWO / LWOB and whatever else assimp reads) into
// the host's Mesh: polygons stay as the file has them, points shared.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "host/scene/scene.h"

namespace vhost {

// A surface the file's polygons use, in first-use order, with the file's diffuse colour if any.
struct ImportedSurface {
    std::string name;
    bool hasColor = false;
    std::array<double, 3> color{0.0, 0.0, 0.0};
};

struct ImportedMesh {
    Mesh mesh;
    std::vector<ImportedSurface> surfaces;
};

// Reads path into out. The file's node transforms are applied and its right-handed coordinates
// become the host's left-handed ones (z negated, polygon order reversed so that fronts stay
// fronts). Points with the same position and the same vertex-map values become one point; a
// point whose UV differs between the polygons sharing it stays one point per UV. Texture
// coordinates become UV maps ("UV", "UV1", ... unless the file names them) and vertex colours
// RGBA maps ("Color", "Color1", ...), marked imported; the file's vertex normals become the
// polygons' corner normals (kept per corner, so hard edges stay hard). Lines and points are
// dropped. On failure
// returns false and sets error (one line, without the file name): a file whose header promises
// more than it holds, a vertex that is not finite or lies beyond 1e9 of the origin (named by its
// index), and a file the mesh library cannot read or crashes on (it reads in a child process).
bool importMeshFile(const std::string& path, ImportedMesh& out, std::string& error);

// The mesh library's read and the flattening alone, in this process and without the checks
// above: for a caller that runs it in a child process itself (as importMeshFile does).
bool readMeshWithLibrary(const std::string& path, ImportedMesh& out, std::string& error);

}  // namespace vhost
