// Plane, sphere, box, cylinder and torus meshes for the built-in scene and scene files' primitives.
#include "host/scene/primitives.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace vhost {
namespace {

Vec3 pointOf(const Mesh& mesh, uint32_t index) {
    const auto& p = mesh.points[index];
    return {p[0], p[1], p[2]};
}


// Adds a polygon, reversing it when its front would face away from outward.
void addFacing(Mesh& mesh, std::vector<uint32_t> vertices, Vec3 outward, const std::string& surface) {
    // Only the first three vertices decide. For a planar convex polygon, (v1 - v0) x (v2 - v1) is
    // taken as its front, so a negative dot with outward means the list runs the other way. Three
    // collinear first points give a zero product and leave the order as given.
    const Vec3 v0 = pointOf(mesh, vertices[0]), v1 = pointOf(mesh, vertices[1]), v2 = pointOf(mesh, vertices[2]);
    if (dot(cross(v1 - v0, v2 - v1), outward) < 0.0) std::reverse(vertices.begin(), vertices.end());
    // Needs at least three vertices. The list is taken by value, so reversing it does not touch
    // the caller's copy.
    mesh.polygons.push_back({std::move(vertices), surface});
}

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxCount = 1024;  // segments, rings, sides, divisions: keeps meshes to a few million points

std::array<float, 3> floats(double x, double y, double z) {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
}

}  // namespace

Mesh makePlaneMesh(double size, int divisions, const std::string& surfaceName) {
    if (size <= 0.0 || divisions < 1) throw std::invalid_argument("plane: size and divisions must be positive");
    Mesh mesh;
    // Points are stored row by row with side points per row. With size 10 and divisions 2, side is
    // 3 and both x and z take the values -5, 0 and 5.
    const int side = divisions + 1;
    for (int row = 0; row < side; ++row)
        for (int column = 0; column < side; ++column)
            mesh.points.push_back({static_cast<float>(-size / 2 + size * column / divisions), 0.0f,
                                   static_cast<float>(-size / 2 + size * row / divisions)});
    for (int row = 0; row < divisions; ++row)
        for (int column = 0; column < divisions; ++column) {
            // corner is the quad's first point; its neighbours are +1 along the row and +side one
            // row on. Row 1, column 1 of a side-3 grid gives {4, 5, 8, 7}.
            const uint32_t corner = static_cast<uint32_t>(row * side + column);
            // The outward +y makes addFacing order each quad so it faces up.
            addFacing(mesh, {corner, corner + 1, corner + 1 + side, corner + side}, {0, 1, 0}, surfaceName);
        }
    return mesh;
}

Mesh makeSphereMesh(double radius, int segments, int rings, const std::string& surfaceName) {
    if (radius <= 0.0 || segments < 3 || rings < 2)
        throw std::invalid_argument("sphere: needs radius > 0, at least 3 segments and 2 rings");
    const double pi = 3.14159265358979323846;
    Mesh mesh;
    // Point 0 is the top pole, followed by rings - 1 rings of segments points each, then the
    // bottom pole. With 4 segments and 3 rings that is 1 + 8 + 1 = 10 points, with the bottom pole
    // at 9.
    mesh.points.push_back({0.0f, static_cast<float>(radius), 0.0f});  // top pole
    for (int ring = 1; ring < rings; ++ring) {
        // theta stays strictly between 0 and pi, so no ring lands on a pole. cos(theta) sets the
        // ring's height and sin(theta) its radius.
        const double theta = pi * ring / rings;
        for (int segment = 0; segment < segments; ++segment) {
            const double phi = 2.0 * pi * segment / segments;
            mesh.points.push_back({static_cast<float>(radius * std::sin(theta) * std::sin(phi)),
                                   static_cast<float>(radius * std::cos(theta)),
                                   static_cast<float>(radius * std::sin(theta) * std::cos(phi))});
        }
    }
    mesh.points.push_back({0.0f, static_cast<float>(-radius), 0.0f});  // bottom pole
    const uint32_t bottom = static_cast<uint32_t>(mesh.points.size() - 1);
    // Maps a ring (1 to rings - 1) and a segment to a point index, wrapping segment == segments
    // back to 0 so the last column closes. With 4 segments, ringPoint(2, 4) is 1 + 4 + 0 = 5.
    auto ringPoint = [segments](int ring, int segment) {
        return static_cast<uint32_t>(1 + (ring - 1) * segments + (segment % segments));
    };
    // Because the sphere is centred on the origin, each polygon's centroid already points outward
    // and can serve as addFacing's outward.
    auto centroid = [&mesh](const std::vector<uint32_t>& vertices) {
        Vec3 sum;
        for (uint32_t v : vertices) sum = sum + pointOf(mesh, v);
        return sum * (1.0 / vertices.size());
    };
    // Each segment gets a triangle at the top pole, rings - 2 quads and a triangle at the bottom
    // pole, so there are segments x rings polygons in all: 12 for 4 segments and 3 rings.
    for (int segment = 0; segment < segments; ++segment) {
        std::vector<uint32_t> top{0, ringPoint(1, segment), ringPoint(1, segment + 1)};
        addFacing(mesh, top, centroid(top), surfaceName);
        for (int ring = 1; ring + 1 < rings; ++ring) {
            std::vector<uint32_t> quad{ringPoint(ring, segment), ringPoint(ring, segment + 1),
                                       ringPoint(ring + 1, segment + 1), ringPoint(ring + 1, segment)};
            addFacing(mesh, quad, centroid(quad), surfaceName);
        }
        std::vector<uint32_t> low{bottom, ringPoint(rings - 1, segment + 1), ringPoint(rings - 1, segment)};
        addFacing(mesh, low, centroid(low), surfaceName);
    }
    return mesh;
}

Mesh makeBoxMesh(double width, double height, double depth, const std::string& surfaceName) {
    if (!(width > 0.0 && height > 0.0 && depth > 0.0))
        throw std::invalid_argument("box: width, height and depth must be positive");
    Mesh mesh;
    for (int corner = 0; corner < 8; ++corner)  // bit 0: +x, bit 1: +y, bit 2: +z
        mesh.points.push_back(floats((corner & 1 ? 0.5 : -0.5) * width, (corner & 2 ? 0.5 : -0.5) * height,
                                     (corner & 4 ? 0.5 : -0.5) * depth));
    // Each face lists, in order around it, the four corners that share one coordinate, for example
    // all those with bit 0 clear for -x. addFacing then turns each face toward its outward.
    const struct {
        uint32_t a, b, c, d;
        Vec3 outward;
    } faces[] = {{0, 2, 6, 4, {-1, 0, 0}}, {1, 3, 7, 5, {1, 0, 0}}, {0, 1, 5, 4, {0, -1, 0}},
                 {2, 3, 7, 6, {0, 1, 0}},  {0, 1, 3, 2, {0, 0, -1}}, {4, 5, 7, 6, {0, 0, 1}}};
    for (const auto& face : faces) addFacing(mesh, {face.a, face.b, face.c, face.d}, face.outward, surfaceName);
    return mesh;
}

Mesh makeCylinderMesh(double radius, double height, int segments, const std::string& surfaceName) {
    if (!(radius > 0.0 && height > 0.0) || segments < 3)
        throw std::invalid_argument("cylinder: needs radius > 0, height > 0 and at least 3 segments");
    Mesh mesh;
    // The bottom ring is points 0 to segments - 1, and the top ring follows in the same order,
    // shifted by segments.
    for (int level = 0; level < 2; ++level)
        for (int segment = 0; segment < segments; ++segment) {
            const double phi = 2.0 * kPi * segment / segments;
            mesh.points.push_back(
                floats(radius * std::sin(phi), (level ? 0.5 : -0.5) * height, radius * std::cos(phi)));
        }
    const uint32_t count = static_cast<uint32_t>(segments);
    for (uint32_t segment = 0; segment < count; ++segment) {
        // next wraps the last side quad back to point 0, so with 3 segments, segment 2 gives {2,
        // 0, 3, 5}.
        const uint32_t next = (segment + 1) % count;
        // The outward is taken at the angle halfway between the quad's two columns, which makes it
        // perpendicular to that flat side face.
        const double phi = 2.0 * kPi * (segment + 0.5) / segments;
        addFacing(mesh, {segment, next, next + count, segment + count}, {std::sin(phi), 0, std::cos(phi)},
                  surfaceName);
    }
    std::vector<uint32_t> bottom, top;
    for (uint32_t segment = 0; segment < count; ++segment) {
        bottom.push_back(segment);
        top.push_back(segment + count);
    }
    // Each cap is a single polygon of segments vertices and is not split into triangles.
    addFacing(mesh, bottom, {0, -1, 0}, surfaceName);
    addFacing(mesh, top, {0, 1, 0}, surfaceName);
    return mesh;
}

Mesh makeTorusMesh(double radius, double tubeRadius, int segments, int sides, const std::string& surfaceName) {
    // Requiring tubeRadius < radius keeps ring below above zero, so the tube never reaches the y
    // axis.
    if (!(radius > 0.0 && tubeRadius > 0.0 && tubeRadius < radius) || segments < 3 || sides < 3)
        throw std::invalid_argument(
            "torus: needs 0 < tubeRadius < radius, at least 3 segments and at least 3 sides");
    Mesh mesh;
    for (int segment = 0; segment < segments; ++segment) {
        const double phi = 2.0 * kPi * segment / segments;
        for (int side = 0; side < sides; ++side) {
            const double theta = 2.0 * kPi * side / sides;
            // ring is a tube point's distance from the y axis: cos(theta) = 1 gives the outer
            // equator and -1 the inner one.
            const double ring = radius + tubeRadius * std::cos(theta);
            mesh.points.push_back(floats(ring * std::sin(phi), tubeRadius * std::sin(theta), ring * std::cos(phi)));
        }
    }
    // Wraps both indices so the last segment and the last side join the first ones, using index =
    // segment x sides + side.
    auto point = [segments, sides](int segment, int side) {
        return static_cast<uint32_t>((segment % segments) * sides + (side % sides));
    };
    for (int segment = 0; segment < segments; ++segment)
        for (int side = 0; side < sides; ++side) {
            // Outward: from the tube's centre line towards the quad's middle.
            const double phi = 2.0 * kPi * (segment + 0.5) / segments;
            const double theta = 2.0 * kPi * (side + 0.5) / sides;
            const Vec3 outward{std::cos(theta) * std::sin(phi), std::sin(theta), std::cos(theta) * std::cos(phi)};
            addFacing(mesh,
                      {point(segment, side), point(segment + 1, side), point(segment + 1, side + 1),
                       point(segment, side + 1)},
                      outward, surfaceName);
        }
    return mesh;
}

namespace {

// Built once on first use and kept for the life of the program, so pointers from
// primitiveParameters stay valid. The defaults are not applied by makePrimitiveMesh, and each
// list's order is the order in which it fills v.
const std::vector<std::pair<std::string, std::vector<PrimitiveParameter>>>& primitiveTable() {
    static const std::vector<std::pair<std::string, std::vector<PrimitiveParameter>>> table = {
        {"sphere", {{"radius", 1.0, false}, {"segments", 24, true}, {"rings", 12, true}}},
        {"box", {{"width", 1.0, false}, {"height", 1.0, false}, {"depth", 1.0, false}}},
        {"plane", {{"size", 10.0, false}, {"divisions", 1, true}}},
        {"cylinder", {{"radius", 0.5, false}, {"height", 1.0, false}, {"segments", 24, true}}},
        {"torus", {{"radius", 1.0, false}, {"tubeRadius", 0.25, false}, {"segments", 32, true}, {"sides", 12, true}}},
    };
    return table;
}

}  // namespace

// Searches the table in order by type name.
const std::vector<PrimitiveParameter>* primitiveParameters(const std::string& type) {
    for (const auto& entry : primitiveTable())
        if (entry.first == type) return &entry.second;
    return nullptr;
}

std::vector<std::string> primitiveTypes() {
    std::vector<std::string> types;
    for (const auto& entry : primitiveTable()) types.push_back(entry.first);
    return types;
}

Mesh makePrimitiveMesh(const std::string& type, const std::vector<std::pair<std::string, double>>& parameters,
                       const std::string& surfaceName) {
    const std::vector<PrimitiveParameter>* known = primitiveParameters(type);
    if (!known) throw std::invalid_argument("unknown primitive type '" + type + "'");
    // A name given twice keeps its first value, because the map's range constructor skips keys it
    // already holds. Names that match no parameter are ignored.
    std::map<std::string, double> values(parameters.begin(), parameters.end());
    std::vector<double> v;
    for (const PrimitiveParameter& parameter : *known) {
        auto found = values.find(parameter.name);
        if (found == values.end()) throw std::invalid_argument(type + ": no value for " + parameter.name);
        // Counts must be whole and no larger than kMaxCount in size, so 24.5 or 2000 segments
        // throw here. Counts of 0 or below pass on to the maker, whose own check throws. Non-count
        // values are checked only by the makers.
        if (parameter.count && (found->second != std::floor(found->second) || std::fabs(found->second) > kMaxCount))
            throw std::invalid_argument(type + ": " + parameter.name + " must be a whole number up to " +
                                        std::to_string(kMaxCount));
        v.push_back(found->second);
    }
    // After the check above, counts are whole and within ±kMaxCount, so the cast to int is exact.
    auto count = [](double value) { return static_cast<int>(value); };
    // v holds the values in the table's order, for a sphere: radius, segments, rings.
    if (type == "sphere") return makeSphereMesh(v[0], count(v[1]), count(v[2]), surfaceName);
    if (type == "box") return makeBoxMesh(v[0], v[1], v[2], surfaceName);
    if (type == "plane") return makePlaneMesh(v[0], count(v[1]), surfaceName);
    if (type == "cylinder") return makeCylinderMesh(v[0], v[1], count(v[2]), surfaceName);
    // Only torus can remain here, because primitiveParameters already refused any type not in the
    // table.
    return makeTorusMesh(v[0], v[1], count(v[2]), count(v[3]), surfaceName);
}

}  // namespace vhost
