// Building a frame's geometry: world placement, fan triangulation with the polygon map, flat
// and smoothed normals, and the Embree scenes with their ray queries.
#include "host/render/render_scene.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace vhost {
namespace {

// The points are packed x, y, z floats, so point i starts at float 3i; the index is widened to
// size_t before multiplying so that a large index cannot overflow 32 bits.
Vec3 pointAt(const std::vector<float>& points, uint32_t index) {
    const size_t at = static_cast<size_t>(index) * 3;
    return {points[at], points[at + 1], points[at + 2]};
}

// Newell's normal of a polygon, its length twice the area; it points out of the side from
// which the vertices run clockwise in this left-handed space.
Vec3 newellNormal(const std::vector<float>& points, const std::vector<uint32_t>& vertices) {
    // Each edge (a, b), with the last vertex wrapping round to the first, adds its share to all
    // three components. For the square (0,0,0), (1,0,0), (1,1,0), (0,1,0) only the edge from
    // (1,1,0) to (0,1,0) adds to z, (1-0)*(1+1) = 2, which is twice the area of 1.
    Vec3 normal;
    for (size_t index = 0; index < vertices.size(); ++index) {
        const Vec3 a = pointAt(points, vertices[index]);
        const Vec3 b = pointAt(points, vertices[(index + 1) % vertices.size()]);
        normal.x += (a.y - b.y) * (a.z + b.z);
        normal.y += (a.z - b.z) * (a.x + b.x);
        normal.z += (a.x - b.x) * (a.y + b.y);
    }
    return normal;
}

// Embree asserts (and aborts the process) on a ray whose origin or direction has a component
// beyond about 1.8e18 or not finite, or whose tnear is negative or not a number. Geometry is
// kept inside this bound and rays that still fall outside are answered as misses, never traced.
constexpr double kTraceableLimit = 1e18;

// Infinities fail the bound, and a NaN fails because every comparison with NaN is false.
bool traceable(double value) { return std::fabs(value) <= kTraceableLimit; }  // false for NaN too
bool traceable(Vec3 v) { return traceable(v.x) && traceable(v.y) && traceable(v.z); }

bool traceableRay(Vec3 origin, Vec3 direction, double tnear, double tfar) {
    // tfar may be infinite, meaning an unbounded ray; only a NaN tfar is refused.
    return traceable(origin) && traceable(direction) && tnear >= 0.0 && std::isfinite(tnear) && !std::isnan(tfar);
}

RTCIntersectContext makeContext() {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    return context;
}

// Doubles are narrowed to the floats Embree takes.
RTCRayHit makeRay(Vec3 origin, Vec3 direction, double tnear, double tfar) {
    RTCRayHit query;
    query.ray.org_x = static_cast<float>(origin.x);
    query.ray.org_y = static_cast<float>(origin.y);
    query.ray.org_z = static_cast<float>(origin.z);
    query.ray.dir_x = static_cast<float>(direction.x);
    query.ray.dir_y = static_cast<float>(direction.y);
    query.ray.dir_z = static_cast<float>(direction.z);
    query.ray.tnear = static_cast<float>(tnear);
    // A tfar at or beyond the largest float becomes infinity instead of being narrowed out of
    // range.
    query.ray.tfar = tfar >= std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity()
                                                                : static_cast<float>(tfar);
    query.ray.time = 0.0f;
    // All mask bits are set, so the ray is tested against every geometry whatever its mask.
    query.ray.mask = 0xFFFFFFFFu;
    query.ray.id = 0;
    query.ray.flags = 0;
    // The hit IDs start invalid, and a miss leaves geomID that way; every query below tests it for
    // that.
    query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    query.hit.primID = RTC_INVALID_GEOMETRY_ID;
    query.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return query;
}

}  // namespace

const Surface& defaultSurface() {
    // The surface is built once, on first call, by a function-local static; polygons whose surface
    // name matches none of the object's surfaces point at it, so its address has to stay valid for
    // the whole run.
    static const Surface surface = [] {
        Surface made;
        made.name = "Default";
        return made;
    }();
    return surface;
}

#ifndef VHOST_EMBREE_DEFAULT_CONFIG
// A null configuration lets Embree use its own defaults.
#define VHOST_EMBREE_DEFAULT_CONFIG nullptr
#endif

// A configuration passed in takes precedence over the build-time default.
EmbreeDevice::EmbreeDevice(const char* config) : device_(rtcNewDevice(config ? config : VHOST_EMBREE_DEFAULT_CONFIG)) {
    if (!device_) throw std::runtime_error("Embree could not create a device");
}

EmbreeDevice::~EmbreeDevice() { rtcReleaseDevice(device_); }

RenderScene::SceneHandle::~SceneHandle() {
    // The handle may never have been given a scene (casters_ is left empty when every object casts
    // shadows), so a null handle is not released.
    if (scene) rtcReleaseScene(scene);
}

RenderScene::RenderScene(const EmbreeDevice& device, const Scene& scene, HostTime time) {
    // Only object items give geometry, and addObject may drop an object, so an index into
    // objects_, which is also the Embree geometry ID, need not match the item's place in the
    // scene.
    for (const auto& item : scene.items())
        if (item->type == ItemType::Object) addObject(scene, static_cast<const ObjectItem&>(*item), time);
    all_.scene = build(device, objects_, false);
    // A second scene of shadow casters is built only when some object does not cast; otherwise
    // shadow queries use all_.
    const bool everyoneCasts =
        std::all_of(objects_.begin(), objects_.end(), [](const RenderObject& object) { return object.castsShadows; });
    if (!everyoneCasts) casters_.scene = build(device, objects_, true);
}

RenderScene::~RenderScene() = default;

namespace {

// The corner normals a mesh file gave, carried into the world, in place of the smoothed ones on
// the polygons of surfaces that use them. Normals go through the cofactors of the object's
// linear transform (its inverse transpose up to scale), turned round when it mirrors.
void placeMeshNormals(const Scene& scene, const ObjectItem& item, HostTime time, const std::vector<char>& usable,
                      const RenderObject& object, std::vector<std::array<float, 3>>& cornerNormals) {
    // The linear part of the object's placement comes from differencing the world images of the
    // origin and the three unit axes.
    const Vec3 origin = scene.worldPoint(&item, {0.0, 0.0, 0.0}, time);
    const Vec3 ax = scene.worldPoint(&item, {1.0, 0.0, 0.0}, time) - origin;
    const Vec3 ay = scene.worldPoint(&item, {0.0, 1.0, 0.0}, time) - origin;
    const Vec3 az = scene.worldPoint(&item, {0.0, 0.0, 1.0}, time) - origin;
    // The cross products of pairs of axes are the columns of the cofactor matrix, and dot(ax,
    // cross(ay, az)) is the determinant, negative when the transform mirrors.
    const Vec3 cx = cross(ay, az), cy = cross(az, ax), cz = cross(ax, ay);
    const double handedness = dot(ax, cx) < 0.0 ? -1.0 : 1.0;
    const std::vector<float>& fileNormals = item.mesh.cornerNormals;
    for (size_t polygon = 0; polygon < usable.size(); ++polygon) {
        if (!usable[polygon] || !object.polygonSurface[polygon]->meshNormals) continue;
        for (uint32_t corner = object.polygonFirstCorner[polygon]; corner < object.polygonFirstCorner[polygon + 1];
             ++corner) {
            const float* n = &fileNormals[static_cast<size_t>(corner) * 3];
            // An all-zero file normal keeps the smoothed normal at that corner.
            if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f) continue;
            const Vec3 world = (cx * n[0] + cy * n[1] + cz * n[2]) * handedness;
            // Written as a negated test so that a NaN length is skipped as well.
            if (!(length(world) > 0.0)) continue;
            const Vec3 unit = normalized(world);
            cornerNormals[corner] = {static_cast<float>(unit.x), static_cast<float>(unit.y), static_cast<float>(unit.z)};
        }
    }
}

}  // namespace

void RenderScene::addObject(const Scene& scene, const ObjectItem& item, HostTime time) {
    // A fully dissolved object adds no geometry at all, so it is neither seen nor casts shadows.
    if (item.dissolve >= 1.0) return;
    const Mesh& mesh = item.mesh;
    RenderObject object;
    object.item = &item;
    object.castsShadows = (item.shadowOptions & HOST_OSHAD_CAST) != 0;
    object.receivesShadows = (item.shadowOptions & HOST_OSHAD_RECEIVE) != 0;
    object.selfShadows = (item.shadowOptions & HOST_OSHAD_SELF) != 0;

    object.objectPoints.reserve(mesh.points.size() * 3);
    object.worldPoints.reserve(mesh.points.size() * 3 + 1);
    for (const auto& point : mesh.points) {
        const Vec3 world = scene.worldPoint(&item, {point[0], point[1], point[2]}, time);
        if (!traceable(world))
            throw std::runtime_error("object \"" + item.name + "\" reaches beyond 1e18 m of the origin at " +
                                     std::to_string(time) + " s (its position, scale and parents put a point there)");
        object.objectPoints.insert(object.objectPoints.end(), {point[0], point[1], point[2]});
        object.worldPoints.insert(object.worldPoints.end(), {static_cast<float>(world.x),
                                                             static_cast<float>(world.y),
                                                             static_cast<float>(world.z)});
    }
    // This float is padding and is not a point: the vertex count given to Embree in build
    // subtracts it again.
    object.worldPoints.push_back(0.0f);  // Embree loads vertices 16 bytes at a time

    // Bump images by surface, with the first UV map of the mesh to place them.
    for (const VertexMap& map : mesh.vertexMaps)
        if (map.type == VertexMapType::Uv && map.dimension == 2 && map.values.size() >= mesh.points.size() * 2) {
            object.uvMap = &map;
            break;
        }
    for (const auto& surface : item.surfaces) {
        if (surface->bumpImage.empty() || !object.uvMap) continue;
        for (const auto& image : scene.images())
            if (image->name == surface->bumpImage && image->width > 0 && image->height > 0 &&
                image->pixels.size() >= static_cast<size_t>(image->width) * image->height * image->channels) {
                object.bumpImages[surface.get()] = image.get();
                break;
            }
    }

    // Polygons: surface, flat normal, triangles. Polygons with an out-of-range vertex or fewer
    // than three vertices keep their number but get no triangles.
    const size_t pointCount = mesh.points.size();
    const size_t polygonCount = mesh.polygons.size();
    object.polygonSurface.resize(polygonCount);
    object.polygonNormal.resize(polygonCount);
    object.polygonFirstCorner.resize(polygonCount + 1);
    std::vector<Vec3> areaNormal(polygonCount);
    std::vector<char> usable(polygonCount, 0);
    uint32_t corners = 0;
    for (size_t index = 0; index < polygonCount; ++index) {
        const MeshPolygon& polygon = mesh.polygons[index];
        const Surface* surface = &defaultSurface();
        for (const auto& owned : item.surfaces)
            if (owned->name == polygon.surface) {
                surface = owned.get();
                break;
            }
        object.polygonSurface[index] = surface;
        // polygonFirstCorner is a running prefix: polygon i owns corners first[i] to first[i+1]-1.
        // It is kept for every polygon, unusable ones included, so that corner numbers line up
        // with the file's per-corner normals.
        object.polygonFirstCorner[index] = corners;
        corners += static_cast<uint32_t>(polygon.vertices.size());
        object.cornerPoints.insert(object.cornerPoints.end(), polygon.vertices.begin(), polygon.vertices.end());
        const bool inRange = std::all_of(polygon.vertices.begin(), polygon.vertices.end(),
                                         [pointCount](uint32_t vertex) { return vertex < pointCount; });
        if (!inRange || polygon.vertices.size() < 3) continue;
        // The normal is taken from the world points, so flat and smoothed normals are already in
        // world space.
        areaNormal[index] = newellNormal(object.worldPoints, polygon.vertices);
        // Collinear or coincident vertices give a zero normal; such a polygon keeps its corners
        // but makes no triangles.
        if (length(areaNormal[index]) <= 0.0) continue;  // degenerate: nothing to hit
        usable[index] = 1;
        object.polygonNormal[index] = normalized(areaNormal[index]);
        // A fan from vertex 0: a polygon of n vertices makes n-2 triangles, for v0..v4 these are
        // (v0,v1,v2), (v0,v2,v3), (v0,v3,v4). The fan index is stored as the triangle's corner so
        // its normals can be found later.
        for (size_t corner = 1; corner + 1 < polygon.vertices.size(); ++corner) {
            object.triangles.insert(object.triangles.end(), {polygon.vertices[0], polygon.vertices[corner],
                                                             polygon.vertices[corner + 1]});
            object.triangleShading.push_back({surface, static_cast<uint32_t>(index), static_cast<uint32_t>(corner), {}});
        }
    }
    object.polygonFirstCorner[polygonCount] = corners;
    // An object without a single triangle is not kept, so every entry of objects_ has geometry for
    // Embree.
    if (object.triangles.empty()) return;

    // Smoothed corner normals: at each corner, the area-weighted normals of the polygons around
    // that point which lie within the corner polygon's smoothing angle.
    // Points at the same position count as one here, so that meshes whose points were split
    // (per-polygon texture coordinates) still smooth across the split.
    std::vector<uint32_t> welded(pointCount);
    {
        std::unordered_map<std::string, uint32_t> byPosition;
        byPosition.reserve(pointCount);
        for (size_t point = 0; point < pointCount; ++point) {
            // The key is the raw bytes of the three floats, so only bit-identical positions weld;
            // 0.0 and -0.0 stay apart.
            const std::string key(reinterpret_cast<const char*>(mesh.points[point].data()), sizeof(float) * 3);
            // emplace keeps the first entry for a key, so each point maps to the lowest-numbered
            // point at its position.
            welded[point] = byPosition.emplace(key, static_cast<uint32_t>(point)).first->second;
        }
    }
    // A compressed list of the usable polygons around each welded point: uses at firstUse[p+1] are
    // counted first, turned into start offsets by the running sum, then filled. If point 0 is used
    // by polygons 2 and 5 only, firstUse[1] becomes 2 and uses[0..1] is {2, 5}.
    std::vector<uint32_t> firstUse(pointCount + 1, 0), uses;
    for (size_t index = 0; index < polygonCount; ++index)
        if (usable[index])
            for (uint32_t vertex : mesh.polygons[index].vertices) ++firstUse[welded[vertex] + 1];
    for (size_t point = 0; point < pointCount; ++point) firstUse[point + 1] += firstUse[point];
    uses.resize(firstUse[pointCount]);
    // One write cursor per point, starting at that point's offset.
    std::vector<uint32_t> fill(firstUse.begin(), firstUse.end() - 1);
    for (size_t index = 0; index < polygonCount; ++index)
        if (usable[index])
            for (uint32_t vertex : mesh.polygons[index].vertices)
                uses[fill[welded[vertex]]++] = static_cast<uint32_t>(index);
    std::vector<std::array<float, 3>> cornerNormals(corners);
    for (size_t index = 0; index < polygonCount; ++index) {
        if (!usable[index]) continue;
        const Vec3 own = object.polygonNormal[index];
        const Surface& surface = *object.polygonSurface[index];
        const double angle = surface.smoothingAngle;
        // With smoothing off or an angle of zero or less, the limit is 2, above any dot product of
        // unit normals, so the sum stays empty and the flat normal is used. At 45 degrees the
        // limit is about 0.707: a neighbour 30 degrees off (dot 0.866) joins the sum, one 60
        // degrees off (dot 0.5) does not.
        const double limit =
            surface.smoothing && angle > 0.0 ? std::cos(std::min(angle, 3.14159265358979323846)) : 2.0;
        const auto& vertices = mesh.polygons[index].vertices;
        for (size_t corner = 0; corner < vertices.size(); ++corner) {
            Vec3 sum;
            if (limit <= 1.0) {
                const uint32_t point = welded[vertices[corner]];
                for (uint32_t at = firstUse[point]; at < firstUse[point + 1]; ++at) {
                    const uint32_t other = uses[at];
                    // The polygon itself is in its own list and always passes. The small tolerance
                    // lets a neighbour exactly at the angle count despite rounding, and summing
                    // area normals weights each polygon by its area.
                    if (dot(own, object.polygonNormal[other]) >= limit - 1e-12) sum = sum + areaNormal[other];
                }
            }
            // Normals that cancel to zero fall back to the polygon's flat normal.
            const Vec3 normal = length(sum) > 0.0 ? normalized(sum) : own;
            cornerNormals[object.polygonFirstCorner[index] + corner] = {
                static_cast<float>(normal.x), static_cast<float>(normal.y), static_cast<float>(normal.z)};
        }
    }
    // File normals are used only when the mesh gives exactly one per corner of all polygons.
    if (mesh.cornerNormals.size() == static_cast<size_t>(corners) * 3)
        placeMeshNormals(scene, item, time, usable, object, cornerNormals);
    for (RenderObject::TriangleShading& triangle : object.triangleShading) {
        const uint32_t first = object.polygonFirstCorner[triangle.polygon];
        // Fan triangle k of a polygon uses its corners 0, k and k+1, matching the vertices chosen
        // when it was made.
        triangle.normals = {cornerNormals[first], cornerNormals[first + triangle.corner],
                            cornerNormals[first + triangle.corner + 1]};
    }
    objects_.push_back(std::move(object));
}

// The buffers are shared with Embree, not copied, so objects must not move or grow after this; the
// constructor calls it only after objects_ is complete. Geometry IDs are indices into objects,
// gaps included when non-casters are skipped, so a hit's object indexes objects_ in both scenes.
RTCScene RenderScene::build(const EmbreeDevice& device, std::vector<RenderObject>& objects, bool castersOnly) {
    RTCScene scene = rtcNewScene(device.handle());
    if (!scene) throw std::runtime_error("Embree could not create a scene");
    // Watertight: rays along an edge shared by two triangles (a sphere's equator seen edge-on
    // through the frame's centre row) must hit one of them.
    rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
    for (size_t index = 0; index < objects.size(); ++index) {
        RenderObject& object = objects[index];
        if (castersOnly && !object.castsShadows) continue;
        RTCGeometry geometry = rtcNewGeometry(device.handle(), RTC_GEOMETRY_TYPE_TRIANGLE);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, object.worldPoints.data(),
                                   0, 3 * sizeof(float), (object.worldPoints.size() - 1) / 3);
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, object.triangles.data(), 0,
                                   3 * sizeof(uint32_t), object.triangles.size() / 3);
        rtcCommitGeometry(geometry);
        rtcAttachGeometryByID(scene, geometry, static_cast<unsigned>(index));
        // The scene holds its own reference to the geometry, so this release does not free it.
        rtcReleaseGeometry(geometry);
    }
    rtcCommitScene(scene);
    // Errors from the geometry calls or the commit are read once here from the device.
    if (rtcGetDeviceError(device.handle()) != RTC_ERROR_NONE) {
        rtcReleaseScene(scene);
        throw std::runtime_error("Embree could not build the scene");
    }
    return scene;
}

size_t RenderScene::triangleCount() const {
    size_t count = 0;
    for (const RenderObject& object : objects_) count += object.triangles.size() / 3;
    return count;
}

bool RenderScene::intersect(Vec3 origin, Vec3 direction, double tnear, double tfar, RayHit& hit) const {
    // A ray that cannot be traced is reported as a miss.
    if (!traceableRay(origin, direction, tnear, tfar)) return false;
    RTCIntersectContext context = makeContext();
    RTCRayHit query = makeRay(origin, direction, tnear, tfar);
    rtcIntersect1(all_.scene, &context, &query);
    if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
    hit.distance = query.ray.tfar;
    hit.object = query.hit.geomID;
    hit.triangle = query.hit.primID;
    // u and v weight the triangle's second and third corners; worldPosition relies on this.
    hit.u = query.hit.u;
    hit.v = query.hit.v;
    return true;
}

void RenderScene::intersectRow(Vec3 origin, const Vec3* directions, int count, const char* taken, RayHit* hits,
                               char* found) const {
    // One context serves the whole row.
    RTCIntersectContext context = makeContext();
    const bool originTraceable = traceable(origin);
    for (int index = 0; index < count; ++index) {
        // found is cleared for every column, skipped ones included; hits is written only where
        // found is set.
        found[index] = 0;
        if (taken && !taken[index]) continue;
        if (!originTraceable || !traceable(directions[index])) continue;
        RTCRayHit query = makeRay(origin, directions[index], 0.0, std::numeric_limits<double>::infinity());
        rtcIntersect1(all_.scene, &context, &query);
        if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
        RayHit& hit = hits[index];
        hit.distance = query.ray.tfar;
        hit.object = query.hit.geomID;
        hit.triangle = query.hit.primID;
        hit.u = query.hit.u;
        hit.v = query.hit.v;
        found[index] = 1;
        // The hit triangle's shading data is requested now, so it is likely cached by the time the
        // row is shaded.
        prefetchTriangle(hit);
    }
}

bool RenderScene::occluded(Vec3 origin, Vec3 direction, double tnear, double tfar, long skipObject) const {
    if (!traceableRay(origin, direction, tnear, tfar)) return false;
    // The casters scene, when built, keeps objects that cast no shadow from blocking.
    RTCScene scene = casters_.scene ? casters_.scene : all_.scene;
    RTCIntersectContext context = makeContext();
    if (skipObject < 0) {
        RTCRay ray = makeRay(origin, direction, tnear, tfar).ray;
        rtcOccluded1(scene, &context, &ray);
        return ray.tfar < 0.0f;  // Embree marks an occluded ray with tfar = -inf
    }
    // Walk the hits, passing over the skipped object.
    double start = tnear;
    // Each hit on the skipped object restarts the query just past it; after 64 such hits in a row
    // the ray counts as blocked.
    for (int guard = 0; guard < 64; ++guard) {
        RTCRayHit query = makeRay(origin, direction, start, tfar);
        rtcIntersect1(scene, &context, &query);
        if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID) return false;
        if (static_cast<long>(query.hit.geomID) != skipObject) return true;
        // Stepping to the next float after the hit distance keeps the same hit from being found
        // again.
        start = std::nextafter(query.ray.tfar, std::numeric_limits<float>::infinity());
    }
    return true;
}

std::vector<RayHit> RenderScene::shadowHits(Vec3 origin, Vec3 direction, double tnear, double tfar,
                                            size_t limit) const {
    // Hits are collected nearest first until limit is reached or the ray leaves the scene; a limit
    // of zero gives none.
    std::vector<RayHit> hits;
    if (!traceableRay(origin, direction, tnear, tfar)) return hits;
    RTCScene scene = casters_.scene ? casters_.scene : all_.scene;
    RTCIntersectContext context = makeContext();
    double start = tnear;
    while (hits.size() < limit) {
        RTCRayHit query = makeRay(origin, direction, start, tfar);
        rtcIntersect1(scene, &context, &query);
        if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID) break;
        hits.push_back({query.ray.tfar, query.hit.geomID, query.hit.primID, query.hit.u, query.hit.v});
        start = std::nextafter(query.ray.tfar, std::numeric_limits<float>::infinity());
    }
    return hits;
}

Vec3 RenderScene::worldPosition(const RayHit& hit) const {
    const RenderObject& object = objects_[hit.object];
    const uint32_t* corner = &object.triangles[static_cast<size_t>(hit.triangle) * 3];
    const Vec3 a = pointAt(object.worldPoints, corner[0]);
    const Vec3 b = pointAt(object.worldPoints, corner[1]);
    const Vec3 c = pointAt(object.worldPoints, corner[2]);
    // Corner 0 gets the weight 1-u-v: with u = v = 0.25 the point is 0.5a + 0.25b + 0.25c.
    return a * (1.0 - hit.u - hit.v) + b * hit.u + c * hit.v;
}

}  // namespace vhost
