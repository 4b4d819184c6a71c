// The shading record a shader receives: the original polygon with its vertices and weights,
// the three normals, the ray that led to the spot (camera or a reflecting object, bounces, the
// frame pixel also for nested rays), a bump image tilting wNorm, and the ray functions called
// from inside a shader.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "host/host.h"
#include "host/render/render_shading.h"
#include "tests/host/render_test_module.h"
#include "tests/host/render_test_util.h"

namespace {

using namespace rendertest;

// Every record the shader saw, by (sx, sy, bounces); the last one wins.
struct SeenRecords {
    std::mutex mutex;
    std::map<std::tuple<int, int, int>, HostShaderAccess> records;

    void keep(const HostShaderAccess& access) {
        std::lock_guard<std::mutex> lock(mutex);
        records[{access.sx, access.sy, access.bounces}] = access;
    }
    const HostShaderAccess* find(int x, int y, int bounces) {
        auto found = records.find({x, y, bounces});
        return found == records.end() ? nullptr : &found->second;
    }
};

vhost::Vec3 vec(const double value[3]) { return {value[0], value[1], value[2]}; }

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        rendermodule::reset();
        rendermodule::hooks().shade = [this](int, HostShaderAccess& access) { seen.keep(access); };
    }
    // Sets the scene and attaches the hook shader to every surface.
    void use(vhost::Scene scene) {
        host.setScene(std::move(scene));
        vhost::Module& module = host.addLinkedModule(rendermodule::descriptor(), "render");
        for (vhost::Surface* surface : host.scene().surfaces()) host.attachShader(module, rendermodule::kShader, *surface);
    }
    Capture render() {
        Capture capture = renderCapture(host);
        EXPECT_TRUE(capture.report.ok) << capture.report.error;
        return capture;
    }

    vhost::Host host;
    SeenRecords seen;
};

TEST_F(RecordTest, AQuadIsDescribedByItsFourVerticesWithWeightsOfTheHit) {
    vhost::Scene scene = emptyScene();
    const double grey[3] = {0.5, 0.5, 0.5};
    addFloor(scene, "Floor", 4.0, grey, 2);  // four quads, polygons 1-4
    const vhost::CameraItem& camera = addTopCamera(scene, 5.0, 32, 32);
    use(std::move(scene));
    render();

    const vhost::Mesh& mesh = static_cast<const vhost::ObjectItem&>(*host.scene().items()[0]).mesh;
    int checked = 0;
    for (int y = 2; y < 32; y += 7)
        for (int x = 1; x < 32; x += 5) {
            const HostShaderAccess* record = seen.find(x, y, 0);
            ASSERT_NE(record, nullptr) << x << "," << y;
            ASSERT_GE(record->polygon, 1u);
            ASSERT_LE(record->polygon, 4u);
            const std::vector<uint32_t>& vertices = mesh.polygons[record->polygon - 1].vertices;
            ASSERT_EQ(record->vertCount, 4);
            double weightSum = 0.0;
            vhost::Vec3 interpolated;
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(record->verts[k], vertices[static_cast<size_t>(k)] + 1);
                const auto& point = mesh.points[vertices[static_cast<size_t>(k)]];
                EXPECT_EQ(vec(record->vertsWPos[k]).x, point[0]);
                EXPECT_GE(record->weights[k], -1e-6f);
                weightSum += record->weights[k];
                interpolated = interpolated + vec(record->vertsWPos[k]) * record->weights[k];
            }
            EXPECT_NEAR(weightSum, 1.0, 1e-5);
            EXPECT_NEAR(vhost::length(interpolated - vec(record->wPos)), 0.0, 1e-5);
            // The spot is where the pixel's centre ray meets the floor.
            const PinholeRay ray = pinholeRay(host.scene(), camera, x + 0.5, y + 0.5);
            const vhost::Vec3 expected = ray.origin + ray.direction * (-ray.origin.y / ray.direction.y);
            EXPECT_NEAR(vhost::length(vec(record->wPos) - expected), 0.0, 1e-4);
            EXPECT_NEAR(record->rayLength, vhost::length(expected - ray.origin), 1e-4);
            EXPECT_NEAR(record->cosine, -vhost::dot(vec(record->rayDir), vec(record->wNorm)), 1e-9);
            // No smoothing: all three normals are the floor's.
            EXPECT_EQ(vec(record->gNorm).y, 1.0);
            EXPECT_EQ(vec(record->wNorm0).y, 1.0);
            EXPECT_EQ(record->sourceID, static_cast<HostItemID>(const_cast<vhost::CameraItem*>(&camera)));
            EXPECT_EQ(record->objID, static_cast<HostItemID>(host.scene().items()[0].get()));
            EXPECT_EQ(record->surfID, static_cast<HostSurfaceID>(host.scene().surfaces()[0]));
            EXPECT_DOUBLE_EQ(record->roughness, 1.0 - host.scene().surfaces()[0]->glossiness);
            ++checked;
        }
    EXPECT_GT(checked, 20);
}

TEST_F(RecordTest, APolygonLargerThanFourIsDescribedByTheHitTriangle) {
    vhost::Scene scene = emptyScene();
    vhost::ObjectItem& drum = scene.addObject("Drum");
    drum.mesh = vhost::makeCylinderMesh(1.0, 1.0, 8, "Drum");  // caps of 8 vertices
    scene.addSurface(drum, "Drum");
    addTopCamera(scene, 5.0, 21, 21);
    use(std::move(scene));
    render();

    const HostShaderAccess* record = seen.find(12, 9, 0);  // on the top cap, off its centre
    ASSERT_NE(record, nullptr);
    const std::vector<uint32_t>& cap = drum.mesh.polygons[record->polygon - 1].vertices;
    ASSERT_EQ(cap.size(), 8u);
    ASSERT_EQ(record->vertCount, 3);
    float weightSum = 0.0f;
    for (int k = 0; k < 3; ++k) {
        EXPECT_NE(std::find(cap.begin(), cap.end(), record->verts[k] - 1), cap.end());
        weightSum += record->weights[k];
    }
    EXPECT_NEAR(weightSum, 1.0f, 1e-5f);
}

TEST_F(RecordTest, NormalsKeepThePolygonsOrientationAndSmoothingOnlyChangesTheSmoothedOnes) {
    vhost::Scene scene = emptyScene();
    const double grey[3] = {0.5, 0.5, 0.5};
    vhost::Surface& ball = addSphere(scene, "Ball", {0.0, 0.0, 0.0}, 1.0, grey, 12, 6);
    ball.diffuse = 1.0;
    addDistantLight(scene, "Sun", 0.0, 0.0).shadowType = 0;
    // Seen from inside, every polygon shows its back.
    addCamera(scene, {0.0, 0.0, 0.0}, 21, 21);
    use(std::move(scene));
    const Capture capture = render();

    for (const auto& entry : seen.records) {
        const HostShaderAccess& record = entry.second;
        const vhost::Vec3 flat = vec(record.gNorm), smooth = vec(record.wNorm0);
        EXPECT_GT(vhost::dot(flat, vec(record.rayDir)), 0.0);  // not turned towards the ray
        EXPECT_NEAR(vhost::length(flat), 1.0, 1e-9);
        // Smoothed: the vertices' normals (which follow the sphere) blended by the weights.
        vhost::Vec3 blended;
        for (int k = 0; k < record.vertCount; ++k)
            blended = blended + vhost::normalized(vec(record.vertsWPos[k])) * record.weights[k];
        EXPECT_NEAR(vhost::length(smooth - vhost::normalized(blended)), 0.0, 0.03);
        EXPECT_NEAR(vhost::length(vec(record.wNorm) - smooth), 0.0, 1e-12);
    }
    EXPECT_GT(seen.records.size(), 400u);
    // Back faces are lit like front faces (the light shines along +z onto the far inside).
    EXPECT_GT(capture.frames[0].pixel(10, 10)[0], 0.1f);
}

// A mesh file's corner normals shade its polygons in place of the flat or smoothed ones, carried
// into the world through the object's transform (the inverse transpose: a stretched object tilts
// them the other way); a surface that turns them off, and a corner without one, keep the flat
// normal.
TEST_F(RecordTest, MeshNormalsFromTheFileShadeThePolygonThroughTheObjectsTransform) {
    struct Case {
        const char* name;
        bool meshNormals;
        bool normalGiven;
        vhost::Vec3 expected;
    };
    const Case cases[] = {
        // (1, 1, 0) in the object; x scaled by 2 gives (1/2, 1, 0) in the world.
        {"file normals", true, true, vhost::normalized({0.5, 1.0, 0.0})},
        {"turned off", false, true, {0.0, 1.0, 0.0}},
        {"corners without", true, false, {0.0, 1.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.records.clear();
        vhost::Scene scene = emptyScene();
        const double grey[3] = {0.5, 0.5, 0.5};
        vhost::ObjectItem& floor = addFloor(scene, "Floor", 1.0, grey);
        floor.motion.scale = {2.0, 1.0, 1.0};
        const vhost::Vec3 tilted = vhost::normalized({1.0, 1.0, 0.0});
        for (const vhost::MeshPolygon& polygon : floor.mesh.polygons)
            for (size_t corner = 0; corner < polygon.vertices.size(); ++corner) {
                const vhost::Vec3 normal = c.normalGiven ? tilted : vhost::Vec3{};
                floor.mesh.cornerNormals.insert(floor.mesh.cornerNormals.end(),
                                                {float(normal.x), float(normal.y), float(normal.z)});
            }
        floor.surfaces[0]->meshNormals = c.meshNormals;
        addTopCamera(scene, 3.0, 21, 21);
        use(std::move(scene));
        render();
        const HostShaderAccess* record = seen.find(10, 10, 0);
        ASSERT_NE(record, nullptr);
        EXPECT_NEAR(record->gNorm[1], 1.0, 1e-9);
        EXPECT_NEAR(record->wNorm0[0], c.expected.x, 1e-6);
        EXPECT_NEAR(record->wNorm0[1], c.expected.y, 1e-6);
        EXPECT_NEAR(record->wNorm0[2], c.expected.z, 1e-6);
    }
}

TEST_F(RecordTest, ABumpImageTiltsTheShadingNormalAgainstTheSlope) {
    vhost::Scene scene = emptyScene();
    const double grey[3] = {0.5, 0.5, 0.5};
    vhost::ObjectItem& floor = addFloor(scene, "Floor", 2.0, grey);
    // UV across the floor: u from 0 at x = -1 to 1 at x = +1, v along z.
    vhost::VertexMap uv;
    uv.name = "UV";
    for (const auto& point : floor.mesh.points) uv.values.insert(uv.values.end(), {(point[0] + 1.0f) / 2.0f, (point[2] + 1.0f) / 2.0f});
    floor.mesh.vertexMaps.push_back(uv);
    // Brightness rising from left to right by 1 over the image: a slope of 1 per texture unit,
    // 0.5 per world unit.
    vhost::Image ramp;
    ramp.name = "Ramp";
    ramp.width = 256;
    ramp.height = 2;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 256; ++x) ramp.pixels.insert(ramp.pixels.end(), 3, static_cast<uint8_t>(x));
    scene.addImage(ramp);
    floor.surfaces[0]->bumpImage = "Ramp";
    floor.surfaces[0]->bumpStrength = 2.0;
    addTopCamera(scene, 3.0, 21, 21);
    use(std::move(scene));
    render();

    const HostShaderAccess* record = seen.find(10, 10, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_NEAR(vec(record->wNorm0).y, 1.0, 1e-9);
    // Texel x holds x / 255 and u spans 256 texels: the slope is 256 / 255 per texture unit and
    // half that per world unit, so wNorm = normalize((0, 1, 0) - 2 * (0.5 * 256 / 255, 0, 0)).
    const vhost::Vec3 expected = vhost::normalized({-256.0 / 255.0, 1.0, 0.0});
    EXPECT_NEAR(record->wNorm[0], expected.x, 0.01);
    EXPECT_NEAR(record->wNorm[1], expected.y, 0.01);
    EXPECT_NEAR(record->wNorm[2], 0.0, 0.01);
}

TEST_F(RecordTest, AReflectedRayComesFromTheMirrorObjectKeepsThePixelAndCountsABounce) {
    vhost::Scene scene = emptyScene();
    scene.render.renderOptions |= HOST_ROPT_REFLECTTRACE;
    const double grey[3] = {0.5, 0.5, 0.5};
    vhost::ObjectItem& mirror = addFloor(scene, "Mirror", 100.0, grey);
    mirror.surfaces[0]->reflection = 1.0;
    const double sky[3] = {0.3, 0.6, 0.9};
    vhost::ObjectItem& ceiling = addFloor(scene, "Ceiling", 100.0, sky);
    ceiling.motion.position = {0.0, 10.0, 0.0};
    ceiling.surfaces[0]->luminosity = 1.0;
    ceiling.surfaces[0]->diffuse = 0.0;
    const vhost::CameraItem& camera = addTopCamera(scene, 5.0, 21, 21);
    use(std::move(scene));
    const Capture capture = render();

    const HostShaderAccess* primary = seen.find(7, 12, 0);
    const HostShaderAccess* bounced = seen.find(7, 12, 1);
    ASSERT_NE(primary, nullptr);
    ASSERT_NE(bounced, nullptr);
    EXPECT_EQ(primary->sourceID, static_cast<HostItemID>(const_cast<vhost::CameraItem*>(&camera)));
    EXPECT_EQ(primary->objID, static_cast<HostItemID>(&mirror));
    EXPECT_EQ(bounced->sourceID, static_cast<HostItemID>(&mirror));
    EXPECT_EQ(bounced->objID, static_cast<HostItemID>(&ceiling));
    EXPECT_NEAR(vhost::length(vec(bounced->raySource) - vec(primary->wPos)), 0.0, 1e-2);
    EXPECT_NEAR(bounced->rayDir[1], -primary->rayDir[1], 1e-9);
    // The mirror shows the ceiling's flat colour.
    const float* pixel = capture.frames[0].pixel(7, 12);
    EXPECT_NEAR(pixel[0], 0.3, 1e-5);
    EXPECT_NEAR(pixel[1], 0.6, 1e-5);
    EXPECT_NEAR(pixel[2], 0.9, 1e-5);
}

TEST_F(RecordTest, RayFunctionsWorkFromInsideAShaderOnTheSameThread) {
    vhost::Scene scene = emptyScene();
    const double grey[3] = {0.5, 0.5, 0.5};
    vhost::ObjectItem& floor = addFloor(scene, "Floor", 100.0, grey);
    const double sky[3] = {0.3, 0.6, 0.9};
    vhost::ObjectItem& ceiling = addFloor(scene, "Ceiling", 100.0, sky);
    ceiling.motion.position = {0.0, 10.0, 0.0};
    ceiling.surfaces[0]->luminosity = 1.0;
    ceiling.surfaces[0]->diffuse = 0.0;
    vhost::LightItem& sun = addDistantLight(scene, "Sun", 0.0, 90.0 * kDegree, 0.5);
    sun.shadowType = 0;  // the ceiling would block it
    addTopCamera(scene, 5.0, 9, 9);
    use(std::move(scene));

    struct Seen {
        double traced = 0.0, cast = 0.0, shaded = 0.0, shadedBounces = -1;
        double tracedColor[3] = {0, 0, 0};
        int lit = 0;
        double lightColor[3] = {0, 0, 0}, lightDirection[3] = {0, 0, 0};
        HostItemID shadedObject = nullptr;
        int radiosity = -1;
    } result;
    const HostItemID floorID = &floor;
    const HostItemID sunID = &sun;
    rendermodule::hooks().shade = [&](int, HostShaderAccess& access) {
        if (access.objID != floorID || access.bounces != 0 || access.sx != 4 || access.sy != 4) return;
        const double up[3] = {0.0, 1.0, 0.0};
        result.traced = access.rayTrace(access.wPos, up, result.tracedColor);
        result.cast = access.rayCast(access.wPos, up);
        HostShaderAccess other{};
        result.shaded = access.rayShade(access.wPos, up, &other);
        result.shadedObject = other.objID;
        result.shadedBounces = other.bounces;
        result.lit = access.illuminate(sunID, access.wPos, result.lightDirection, result.lightColor);
        double direction[3], color[3];
        result.radiosity = access.illuminate(HOST_LIGHT_RADIOSITY, access.wPos, direction, color);
    };
    render();

    EXPECT_NEAR(result.traced, 10.0, 1e-3);
    EXPECT_NEAR(result.tracedColor[0], 0.3, 1e-5);
    EXPECT_NEAR(result.tracedColor[2], 0.9, 1e-5);
    EXPECT_NEAR(result.cast, 10.0, 1e-3);
    EXPECT_NEAR(result.shaded, 10.0, 1e-3);
    EXPECT_EQ(result.shadedObject, static_cast<HostItemID>(&ceiling));
    EXPECT_EQ(result.shadedBounces, 1);
    EXPECT_EQ(result.lit, 1);
    EXPECT_NEAR(result.lightDirection[1], 1.0, 1e-9);
    EXPECT_NEAR(result.lightColor[0], 0.5, 1e-9);
    EXPECT_EQ(result.radiosity, 0);  // radiosity is off
}

TEST(RenderRayFunctions, OutsideARenderThreadTheyReportAMiss) {
    const double position[3] = {0, 0, 0}, direction[3] = {0, 0, 1};
    double color[3] = {1, 1, 1}, way[3];
    EXPECT_EQ(vhost::hostRayCast(position, direction), -1.0);
    EXPECT_EQ(vhost::hostRayTrace(position, direction, color), -1.0);
    EXPECT_EQ(color[0], 0.0);
    HostShaderAccess result{};
    EXPECT_EQ(vhost::hostRayShade(position, direction, &result), -1.0);
    EXPECT_EQ(vhost::hostIlluminate(nullptr, position, way, color), 0);
}

}  // namespace
