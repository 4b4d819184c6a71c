// Vertex maps through the mesh accessors: IDs found by type and name are the same in every mesh
// and only exist for maps the scene has; values per point, points a map leaves out, a polygon's
// own values where the map is discontinuous; the C++ lookup the texture service uses gives the
// same answers.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "host/host.h"
#include "host/scene/vertex_maps.h"
#include "hostapi/hostapi.h"

namespace {

template <typename Table>
Table* service(const char* name) {
    return static_cast<Table*>(vhost::Host::globalLookup(name, HOST_GLOBAL_TRANSIENT));
}

vhost::VertexMap makeMap(const std::string& name, vhost::VertexMapType type, std::vector<float> values) {
    vhost::VertexMap map;
    map.name = name;
    map.type = type;
    map.dimension = vhost::vertexMapDimensionOf(type);
    map.values = std::move(values);
    return map;
}

// Two quads sharing the edge of points 1 and 2: a UV map with a seam there (the right quad sees
// its own values at both shared points), a weight map that leaves point 3 out but gives the left
// quad a value there, and on a second object a UV map of the same name.
class VertexMapsTest : public testing::Test {
protected:
    void SetUp() override {
        vhost::Scene& scene = host.scene();
        left = &scene.addObject("Left", "left.lwo");
        left->mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}};
        left->mesh.polygons = {{{0, 1, 2, 3}, "S"}, {{1, 4, 5, 2}, "S"}};
        vhost::VertexMap uv = makeMap("UV", vhost::VertexMapType::Uv, {0, 0, 0.5f, 0, 0.5f, 1, 0, 1, 1, 0, 1, 1});
        uv.perPolygon[{1, 1}] = {0.25f, 0.0f};
        uv.perPolygon[{1, 2}] = {0.25f, 1.0f};
        left->mesh.vertexMaps.push_back(uv);
        vhost::VertexMap weight = makeMap("Gap", vhost::VertexMapType::Weight, {0.1f, 0.2f, 0.3f, 0, 0.5f, 0.6f});
        weight.absent = {false, false, false, true, false, false};
        weight.perPolygon[{0, 3}] = {0.9f};  // only the left quad has a value there
        left->mesh.vertexMaps.push_back(weight);
        right = &scene.addObject("Right", "right.lwo");
        right->mesh.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        right->mesh.polygons = {{{0, 1, 2}, "T"}};
        right->mesh.vertexMaps.push_back(makeMap("UV", vhost::VertexMapType::Uv, {0, 0, 1, 0, 0, 1}));
        objects = service<HostObjectInfo>(HOST_OBJECTINFO_NAME);
        leftMesh = objects->meshInfo(left, 0);
        rightMesh = objects->meshInfo(right, 0);
    }
    void TearDown() override {
        leftMesh->destroy(leftMesh);
        rightMesh->destroy(rightMesh);
    }

    std::vector<float> pointValue(HostMeshInfo* mesh, HostVMapID map, HostPointID point, int size) {
        std::vector<float> values(static_cast<size_t>(size), -9.0f);
        if (!mesh->pntVGet(mesh, map, point, values.data())) values.clear();
        return values;
    }
    std::vector<float> polygonValue(HostMeshInfo* mesh, HostVMapID map, HostPointID point, HostPolygonID polygon,
                                    int size) {
        std::vector<float> values(static_cast<size_t>(size), -9.0f);
        if (!mesh->pntVPGet(mesh, map, point, polygon, values.data())) values.clear();
        return values;
    }

    vhost::Host host;
    vhost::ObjectItem* left = nullptr;
    vhost::ObjectItem* right = nullptr;
    HostObjectInfo* objects = nullptr;
    HostMeshInfo* leftMesh = nullptr;
    HostMeshInfo* rightMesh = nullptr;
};

TEST_F(VertexMapsTest, LookupGivesOneIdPerTypeAndNameForMapsTheSceneHas) {
    HostVMapID uv = leftMesh->vmapLookup(leftMesh, HOST_VMAP_TXUV, "UV");
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(rightMesh->vmapLookup(rightMesh, HOST_VMAP_TXUV, "UV"), uv);
    // The right object has no "Gap" map, but the scene has one: the ID exists, the values do not.
    HostVMapID gap = rightMesh->vmapLookup(rightMesh, HOST_VMAP_WGHT, "Gap");
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(leftMesh->vmapLookup(leftMesh, HOST_VMAP_WGHT, "Gap"), gap);
    EXPECT_TRUE(pointValue(rightMesh, gap, 1, 1).empty());

    const struct {
        uint32_t type;
        const char* name;
    } unknown[] = {{HOST_VMAP_WGHT, "UV"}, {HOST_VMAP_RGB, "UV"}, {HOST_VMAP_TXUV, "uv"}, {HOST_VMAP_TXUV, ""},
                   {HOST_VMAP_TXUV, nullptr}, {HOST_ID4('M', 'N', 'V', 'W'), "UV"}};
    for (const auto& c : unknown)
        EXPECT_EQ(leftMesh->vmapLookup(leftMesh, c.type, c.name), nullptr) << (c.name ? c.name : "(null)");

    EXPECT_EQ(leftMesh->vmapDimension(leftMesh, uv), 2);
    EXPECT_EQ(leftMesh->vmapDimension(leftMesh, gap), 1);
    int notAMap = 0;
    EXPECT_EQ(leftMesh->vmapDimension(leftMesh, &notAMap), 0);
    EXPECT_EQ(leftMesh->vmapDimension(leftMesh, nullptr), 0);
}

TEST_F(VertexMapsTest, PointValuesAndThePolygonsOwnValuesAtASeam) {
    HostVMapID uv = leftMesh->vmapLookup(leftMesh, HOST_VMAP_TXUV, "UV");
    const struct {
        HostPointID point;
        HostPolygonID polygon;  // HOST_NO_POLYGON: pntVGet
        std::vector<float> expected;
    } cases[] = {
        {2, HOST_NO_POLYGON, {0.5f, 0}},   // the point's own value
        {2, 1, {0.5f, 0}},                 // the left quad has no value of its own there
        {2, 2, {0.25f, 0}},                // the right quad has
        {3, 2, {0.25f, 1}},
        {5, 2, {1, 0}},                    // not at the seam: the point's value
        {1, 2, {0, 0}},                    // not a vertex of the polygon: the point's value
        {2, 3, {0.5f, 0}},                 // an unknown polygon: the point's value
        {7, HOST_NO_POLYGON, {}},          // an unknown point
        {7, 1, {}},
        {HOST_NO_POINT, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "point " << c.point << " polygon " << c.polygon);
        const std::vector<float> got = c.polygon == HOST_NO_POLYGON ? pointValue(leftMesh, uv, c.point, 2)
                                                                    : polygonValue(leftMesh, uv, c.point, c.polygon, 2);
        EXPECT_EQ(got, c.expected);
        // The texture service's lookup answers the same.
        std::vector<float> resolved(2, -9.0f);
        const bool found = vhost::resolveVertexMapValue(host.meshes().vertexMapKeys(), uv, *left, c.polygon, c.point, resolved.data());
        EXPECT_EQ(found ? resolved : std::vector<float>{}, c.expected);
    }
    // Another mesh reads its own map of that name.
    EXPECT_EQ(pointValue(rightMesh, uv, 2, 2), (std::vector<float>{1, 0}));
}

TEST_F(VertexMapsTest, PointsAMapLeavesOutHaveNoValueAndLeaveTheOutputAlone) {
    HostVMapID gap = leftMesh->vmapLookup(leftMesh, HOST_VMAP_WGHT, "Gap");
    EXPECT_EQ(pointValue(leftMesh, gap, 3, 1), std::vector<float>{0.3f});
    EXPECT_TRUE(pointValue(leftMesh, gap, 4, 1).empty());
    EXPECT_EQ(polygonValue(leftMesh, gap, 4, 1, 1), std::vector<float>{0.9f});
    EXPECT_TRUE(polygonValue(leftMesh, gap, 4, 2, 1).empty());
    float untouched = -9.0f;
    EXPECT_EQ(leftMesh->pntVGet(leftMesh, gap, 4, &untouched), 0);
    EXPECT_EQ(untouched, -9.0f);
    // Null outputs, foreign IDs and a closed accessor give nothing and do not crash.
    EXPECT_EQ(leftMesh->pntVGet(leftMesh, gap, 1, nullptr), 0);
    int notAMap = 0;
    EXPECT_EQ(leftMesh->pntVPGet(leftMesh, &notAMap, 1, 1, &untouched), 0);
    EXPECT_FALSE(vhost::resolveVertexMapValue(host.meshes().vertexMapKeys(), &notAMap, *left, 1, 1, &untouched));
    EXPECT_FALSE(vhost::resolveVertexMapValue(host.meshes().vertexMapKeys(), gap, *right, HOST_NO_POLYGON, 1, &untouched));
    HostMeshInfo* closed = objects->meshInfo(left, 0);
    closed->destroy(closed);
    EXPECT_EQ(leftMesh->pntVGet(closed, gap, 1, &untouched), 0);
    EXPECT_EQ(untouched, -9.0f);
}

// Render threads look maps up for every spot: they must all get the one ID and the same values.
TEST_F(VertexMapsTest, RenderThreadsLookingUpAtOnceGetOneId) {
    std::vector<HostVMapID> ids(4, nullptr);
    std::vector<int> wrongValues(4, 0);
    std::vector<std::thread> threads;
    for (size_t index = 0; index < ids.size(); ++index)
        threads.emplace_back([&, index] {
            HostMeshInfo* mesh = objects->meshInfo(index % 2 ? right : left, 0);
            for (int round = 0; round < 200; ++round) {
                // Two maps in turn; the first lookups of the threads race to make the keys.
                const std::string name = round % 2 ? "UV" : "Gap";
                HostVMapID id = mesh->vmapLookup(mesh, round % 2 ? HOST_VMAP_TXUV : HOST_VMAP_WGHT, name.c_str());
                if (round == 1) ids[index] = id;
                float value[2] = {};
                if (round % 2 && (!mesh->pntVPGet(mesh, id, 2, 1, value) || value[0] != (index % 2 ? 1.0f : 0.5f)))
                    ++wrongValues[index];
            }
            mesh->destroy(mesh);
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t index = 0; index < ids.size(); ++index) {
        EXPECT_EQ(ids[index], ids[0]);
        EXPECT_EQ(wrongValues[index], 0);
    }
    EXPECT_NE(ids[0], nullptr);
}

TEST(VertexMapTypes, FourCharacterCodesMapToTheSceneTypes) {
    const struct {
        uint32_t code;
        vhost::VertexMapType type;
        int dimension;
    } cases[] = {{HOST_VMAP_WGHT, vhost::VertexMapType::Weight, 1},
                 {HOST_VMAP_TXUV, vhost::VertexMapType::Uv, 2},
                 {HOST_VMAP_RGB, vhost::VertexMapType::Rgb, 3},
                 {HOST_VMAP_RGBA, vhost::VertexMapType::Rgba, 4}};
    for (const auto& c : cases) {
        vhost::VertexMapType type = vhost::VertexMapType::Uv;
        ASSERT_TRUE(vhost::vertexMapTypeOf(c.code, type));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(vhost::vertexMapDimensionOf(type), c.dimension);
    }
    vhost::VertexMapType type = vhost::VertexMapType::Uv;
    EXPECT_FALSE(vhost::vertexMapTypeOf(HOST_ID4('R', 'G', 'B', 'X'), type));
    EXPECT_EQ(HOST_VMAP_RGB, HOST_ID4('R', 'G', 'B', ' '));
}

}  // namespace
