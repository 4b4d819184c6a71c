// Ground plane and sphere meshes for the built-in scene and for scene files' primitives.
#include "host/primitives.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vhost {
namespace {

// Widens the stored point at index into a Vec3. Nothing checks index, so it must already be in
// mesh.points.
Vec3 pointOf(const Mesh& mesh, uint32_t index) {
    const auto& p = mesh.points[index];
    return {p[0], p[1], p[2]};
}

// Cross product a x b. Under the header's clockwise rule, (v1 - v0) x (v2 - v1) points out of a
// polygon's front.
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Adds a polygon, reversing it when its front would face away from outward.
void addFacing(Mesh& mesh, std::vector<uint32_t> vertices, Vec3 outward, const std::string& surface) {
    // Only the first three vertices set the winding, so they must not lie on one line. If they do,
    // the cross product is zero, the dot is 0 (not below 0) and the order is kept as given.
    const Vec3 v0 = pointOf(mesh, vertices[0]), v1 = pointOf(mesh, vertices[1]), v2 = pointOf(mesh, vertices[2]);
    if (dot(cross(v1 - v0, v2 - v1), outward) < 0.0) std::reverse(vertices.begin(), vertices.end());
    mesh.polygons.push_back({std::move(vertices), surface});
}

}  // namespace

// Example: size 2 with divisions 2 gives side 3, so 9 points at x and z in {-1, 0, 1} and 4 quads,
// each 1 unit square.
Mesh makePlaneMesh(double size, int divisions, const std::string& surfaceName) {
    if (size <= 0.0 || divisions < 1) throw std::invalid_argument("plane: size and divisions must be positive");
    Mesh mesh;
    const int side = divisions + 1;
    // Points are stored row by row, so the point at (row, column) has index row * side + column.
    // The column sets x and the row sets z.
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column)
            mesh.points.push_back({static_cast<float>(-size / 2 + size * column / divisions), 0.0f,
                                   static_cast<float>(-size / 2 + size * row / divisions)});
    for (int row = 0; row < divisions; ++row)
        for (int column = 0; column < divisions; ++column) {
            // With side 3, row 0 and column 0 give {0, 1, 4, 3}. Then (v1 - v0) x (v2 - v1) =
            // (1,0,0) x (0,0,1) = (0,-1,0), whose dot with +y is -1. addFacing therefore stores
            // {3, 4, 1, 0}, and every quad gets the same treatment.
            const uint32_t corner = static_cast<uint32_t>(row * side + column);
            addFacing(mesh, {corner, corner + 1, corner + 1 + side, corner + side}, {0, 1, 0}, surfaceName);
        }
    return mesh;
}

// Points are stored as the top pole, then rings - 1 circles of segments points each, then the
// bottom pole. For example, segments 3 and rings 2 give 1 + 3 + 1 = 5 points.
Mesh makeSphereMesh(double radius, int segments, int rings, const std::string& surfaceName) {
    if (radius <= 0.0 || segments < 3 || rings < 2)
        throw std::invalid_argument("sphere: needs radius > 0, at least 3 segments and 2 rings");
    const double pi = 3.14159265358979323846;
    Mesh mesh;
    mesh.points.push_back({0.0f, static_cast<float>(radius), 0.0f});  // top pole
    for (int ring = 1; ring < rings; ++ring) {
        // theta runs from pi / rings near the top to pi * (rings - 1) / rings near the bottom. y =
        // radius * cos(theta), so ring 1 is the circle closest to the top pole.
        const double theta = pi * ring / rings;
        for (int segment = 0; segment < segments; ++segment) {
            const double phi = 2.0 * pi * segment / segments;
            mesh.points.push_back({static_cast<float>(radius * std::sin(theta) * std::sin(phi)),
                                   static_cast<float>(radius * std::cos(theta)),
                                   static_cast<float>(radius * std::sin(theta) * std::cos(phi))});
        }
    }
    mesh.points.push_back({0.0f, static_cast<float>(-radius), 0.0f});  // bottom pole
    // The bottom pole's index is 1 + (rings - 1) * segments, which is 4 in the 3-segment, 2-ring
    // example.
    const uint32_t bottom = static_cast<uint32_t>(mesh.points.size() - 1);
    auto ringPoint = [segments](int ring, int segment) {
        // segment % segments maps segment + 1 == segments back to 0, which closes the seam. The +
        // 1 skips the top pole at index 0.
        return static_cast<uint32_t>(1 + (ring - 1) * segments + (segment % segments));
    };
    // The sphere is centred on the origin, so the mean of a face's vertices points outward from
    // it. That mean serves as the outward direction for addFacing.
    auto centroid = [&mesh](const std::vector<uint32_t>& vertices) {
        Vec3 sum;
        for (uint32_t v : vertices) sum = sum + pointOf(mesh, v);
        return sum * (1.0 / vertices.size());
    };
    for (int segment = 0; segment < segments; ++segment) {
        std::vector<uint32_t> top{0, ringPoint(1, segment), ringPoint(1, segment + 1)};
        addFacing(mesh, top, centroid(top), surfaceName);
        // With rings == 2 this loop does not run, and the sphere is made only of pole triangles.
        for (int ring = 1; ring + 1 < rings; ++ring) {
            std::vector<uint32_t> quad{ringPoint(ring, segment), ringPoint(ring, segment + 1),
                                       ringPoint(ring + 1, segment + 1), ringPoint(ring + 1, segment)};
            addFacing(mesh, quad, centroid(quad), surfaceName);
        }
        // The vertex order is the mirror of the top triangle. addFacing sets the final winding
        // either way.
        std::vector<uint32_t> low{bottom, ringPoint(rings - 1, segment + 1), ringPoint(rings - 1, segment)};
        addFacing(mesh, low, centroid(low), surfaceName);
    }
    return mesh;
}

}  // namespace vhost
