// Running a mesh import in a child process: the mesh library reads files that may be damaged in
// any way, and a crash or abort inside it must end only that import, not the host. The child
// flattens the file into an ImportedMesh and sends it back through a pipe.
#pragma once

#include <functional>
#include <string>

#include "host/scene/mesh_import.h"

namespace vhost {

// Runs import in a forked child and returns what it made. When the child dies (a signal, or an
// exit without a complete answer) error says so and false is returned; when import itself
// returns false, its error comes back.
bool importInChild(const std::function<bool(ImportedMesh&, std::string&)>& import, ImportedMesh& out,
                   std::string& error);

// The bytes a child sends for a mesh, and the mesh back from them (false for bytes that are not a
// whole mesh).
std::string encodeImportedMesh(const ImportedMesh& mesh);
bool decodeImportedMesh(const std::string& bytes, ImportedMesh& mesh);

}  // namespace vhost
