// Cheap checks of a mesh file before the mesh library reads it: what a PLY header promises
// (element counts times their smallest size) against what the file holds, and every vertex
// position of PLY, OBJ and LightWave object files finite and within reach, named by its index in
// the file.
#pragma once

#include <string>

namespace vhost {

// The farthest a mesh vertex may lie from the object's origin on any axis, in the file's units.
constexpr double kMaxMeshCoordinate = 1e9;

// False with error set (one line, without the file name) when the file at path is a PLY whose
// header promises more than the file holds, or a PLY, OBJ or LWO with a vertex that is not a
// finite number or lies beyond kMaxMeshCoordinate. Other formats, and files these checks cannot
// follow, pass (the importer then has its own say).
bool checkMeshFile(const std::string& path, std::string& error);

}  // namespace vhost
