// The scene as the renderer sees one frame: every object's mesh placed in world space at the
// frame's time, cut into triangles for Embree while each triangle remembers its polygon, the
// polygons' flat normals and smoothed corner normals, and the Embree scenes that answer ray
// queries. Built once per frame, then read by all render threads.
#pragma once

#include <embree3/rtcore.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/scene/item_motion.h"
#include "host/scene/scene.h"

namespace vhost {

// An Embree device; one per render.
class EmbreeDevice {
public:
    // config is Embree's device configuration string (e.g. "threads=1"; null: the build's
    // default, which is "threads=1" under ThreadSanitizer); throws std::runtime_error when
    // Embree cannot make a device.
    explicit EmbreeDevice(const char* config = nullptr);
    ~EmbreeDevice();
    EmbreeDevice(const EmbreeDevice&) = delete;
    EmbreeDevice& operator=(const EmbreeDevice&) = delete;
    RTCDevice handle() const { return device_; }

private:
    RTCDevice device_ = nullptr;
};

// One object of the frame.
struct RenderObject {
    const ObjectItem* item = nullptr;
    std::vector<float> objectPoints;  // x, y, z per point, object space
    std::vector<float> worldPoints;   // x, y, z per point, world space (+1 float Embree reads past the end)
    std::vector<uint32_t> triangles;  // 3 point indexes per triangle
    // Per triangle, on one cache line, what the shading of a hit reads first (a hit on a dense
    // mesh lands on a new triangle nearly every pixel): its polygon (0-based) and that polygon's
    // surface (never null), the fan corner k (the triangle is the polygon's vertices 0, k, k + 1),
    // and the unit smoothed world normals at those three vertices.
    struct alignas(64) TriangleShading {
        const Surface* surface;
        uint32_t polygon;
        uint32_t corner;
        std::array<std::array<float, 3>, 3> normals;
    };
    std::vector<TriangleShading> triangleShading;
    // Per polygon: surface (never null), unit flat world normal in the polygon's own orientation
    // (clockwise seen from the front), and the first of its vertices in cornerPoints.
    std::vector<const Surface*> polygonSurface;
    std::vector<Vec3> polygonNormal;
    std::vector<uint32_t> polygonFirstCorner;
    std::vector<uint32_t> cornerPoints;  // the polygons' vertices (point indexes) one after another
    const VertexMap* uvMap = nullptr;  // the mesh's first UV map, null when it has none
    std::unordered_map<const Surface*, const Image*> bumpImages;  // surfaces with a bump image found
    bool castsShadows = true;
    bool receivesShadows = true;
    bool selfShadows = true;
};

// The result of a ray query.
struct RayHit {
    double distance = 0.0;
    uint32_t object = 0;    // index into RenderScene::objects()
    uint32_t triangle = 0;  // index into the object's triangles
    double u = 0.0, v = 0.0;  // Embree barycentrics: the hit is (1-u-v) a + u b + v c
};

class RenderScene {
public:
    // Places every object of scene at time. Objects with dissolve 1 or more, or without any
    // polygon of three or more vertices, are left out.
    RenderScene(const EmbreeDevice& device, const Scene& scene, HostTime time);
    ~RenderScene();
    RenderScene(const RenderScene&) = delete;
    RenderScene& operator=(const RenderScene&) = delete;

    const std::vector<RenderObject>& objects() const { return objects_; }
    size_t triangleCount() const;

    // Nearest hit along origin + t direction for t in (tnear, tfar); direction need not be unit
    // length (distance is then in its units).
    bool intersect(Vec3 origin, Vec3 direction, double tnear, double tfar, RayHit& hit) const;
    // The camera rays of a row: for each i in [0, count) with taken[i] set (taken null: every
    // one), the nearest hit of the ray from origin along directions[i], as intersect(origin,
    // directions[i], 0, infinity) finds it; found[i] tells whether there is one. The hit
    // triangles' shading data is prefetched (see prefetchTriangle).
    void intersectRow(Vec3 origin, const Vec3* directions, int count, const char* taken, RayHit* hits,
                      char* found) const;
    // Whether an object that casts shadows lies in (tnear, tfar). skipObject (an index, or -1)
    // is ignored, for objects that do not shadow themselves.
    bool occluded(Vec3 origin, Vec3 direction, double tnear, double tfar, long skipObject) const;
    // Every shadow-casting hit in (tnear, tfar), nearest first, for light through transparent
    // surfaces; stops after limit hits.
    std::vector<RayHit> shadowHits(Vec3 origin, Vec3 direction, double tnear, double tfar, size_t limit) const;

    // Hints that the shading of hit comes soon: the hit triangle's shading data, and (once that
    // has arrived) its polygon's normal, are fetched into the cache without waiting for them.
    void prefetchTriangle(const RayHit& hit) const {
#if defined(__GNUC__)
        __builtin_prefetch(&objects_[hit.object].triangleShading[hit.triangle]);
#else
        (void)hit;
#endif
    }
    void prefetchPolygon(const RayHit& hit) const {
#if defined(__GNUC__)
        const RenderObject& object = objects_[hit.object];
        __builtin_prefetch(&object.polygonNormal[object.triangleShading[hit.triangle].polygon]);
#else
        (void)hit;
#endif
    }

    // World position of a hit, interpolated on its triangle.
    Vec3 worldPosition(const RayHit& hit) const;

private:
    struct SceneHandle {
        RTCScene scene = nullptr;
        ~SceneHandle();
    };
    void addObject(const Scene& scene, const ObjectItem& item, HostTime time);
    static RTCScene build(const EmbreeDevice& device, std::vector<RenderObject>& objects, bool castersOnly);

    std::vector<RenderObject> objects_;
    SceneHandle all_;
    SceneHandle casters_;  // null when every object casts shadows: all_ serves
};

// The surface used for polygons whose surface name the object does not have.
const Surface& defaultSurface();

}  // namespace vhost
