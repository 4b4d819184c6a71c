// Meshes built from a few numbers: plane, sphere, box, cylinder and torus, alone or by a type
// name and a parameter list (as scene files give them). Polygons are listed clockwise seen from
// their front side, so (v1 - v0) x (v2 - v1) points out of the front.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/scene/scene.h"

namespace vhost {

// A square of side size in the y = 0 plane, centred on the origin, facing +y, cut into
// divisions x divisions quads, all of surface surfaceName.
Mesh makePlaneMesh(double size, int divisions, const std::string& surfaceName);

// A sphere of radius about the origin with segments around and rings from pole to pole.
Mesh makeSphereMesh(double radius, int segments, int rings, const std::string& surfaceName);

// A box of width (x) by height (y) by depth (z) centred on the origin: six quads.
Mesh makeBoxMesh(double width, double height, double depth, const std::string& surfaceName);

// A cylinder about the y axis from y = -height/2 to +height/2: segments side quads and two caps
// of segments vertices each.
Mesh makeCylinderMesh(double radius, double height, int segments, const std::string& surfaceName);

// A torus about the y axis: a tube of tubeRadius around a circle of radius in the y = 0 plane,
// segments around the circle and sides around the tube, all quads.
Mesh makeTorusMesh(double radius, double tubeRadius, int segments, int sides, const std::string& surfaceName);

// One size parameter of a primitive type: its name, its default and whether it is a count.
struct PrimitiveParameter {
    const char* name;
    double defaultValue;
    bool count;
};

// The parameters of a primitive type in their documented order; null for an unknown type.
const std::vector<PrimitiveParameter>* primitiveParameters(const std::string& type);
// The primitive types, in documented order.
std::vector<std::string> primitiveTypes();

// A primitive by type with values for every one of its parameters (see primitiveParameters);
// throws std::invalid_argument for an unknown type, a missing parameter or an unusable value.
Mesh makePrimitiveMesh(const std::string& type, const std::vector<std::pair<std::string, double>>& parameters,
                       const std::string& surfaceName);

}  // namespace vhost
