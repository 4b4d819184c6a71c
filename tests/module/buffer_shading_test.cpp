// The tagging shader handing spots to the buffer writer: complete records written directly,
// ray info for the pixel filter, secondary hits, the first-pass rule, and surface piercing
// through a nested ray.
#include <gtest/gtest.h>

#include <cmath>

#include "capture/vlbuf.h"
#include "module/matrix.h"
#include "module_fixture.h"
#include "shaders/edge.h"

namespace {

int ballObject, wallObject, camera;         // addresses stand in for host items
int skinSurface, glassSurface, wallSurface;  // and surfaces

class BufferShadingTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // The order here gives the record's surface index (Skin 0, Glass 1, Wall 2), as the checks
        // on record.surface show; objects number in the order added, ball 0 and wall 1.
        host.surfaceNames = {{&skinSurface, "Skin"}, {&glassSurface, "Glass"}, {&wallSurface, "Wall"}};
        host.addObject(&ballObject, "ball.lwo", {&skinSurface, &glassSurface});
        host.addObject(&wallObject, "wall.lwo", {&wallSurface});
        host.cameras = {&camera};
        host.scene.limitedRegion[2] = 19;
        host.scene.limitedRegion[3] = 9;
        // One image filter is registered as active and its handler is created before the shaders.
        host.imageFilters = {{"Veltor::ZazoDezive", true}};
        create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive");
        // Each surface gets its own tagging instance with a group: skin 3, glass 4, wall 5. The
        // wall's group 5 is the bit that the piercing cases target.
        skin = tagger(&skinSurface, 3);
        glass = tagger(&glassSurface, 4);
        wall = tagger(&wallSurface, 5);
    }

    // Creates the shader instance for surface, sets its group, and keeps the last created handler,
    // which serves every instance because all three are created from the same class name.
    VozuZivuzuInstance *tagger(void *surface, int group)
    {
        auto *inst = static_cast<VozuZivuzuInstance *>(
            create(HOST_CLASS_SHADER_HANDLER, "Veltor::VozuZivuzu", surface));
        ETSetGroup(inst, group);
        shaderHandler = handlers.back().get();
        return inst;
    }

    // Starts a render with the layers asked for and a camera at the origin looking down +z
    // (zoom 1), then begins frame 1.
    void startRender()
    {
        // The layers asked for go into the scene database before renderStart is called.
        SceneDataBase *db = DBA_GetSceneDataBase(0);
        db->needNormals = 1;
        db->needBufferDepth = 1;
        db->captureFactorWanted = wantedFactor;
        renderStart();
        // Each created instance whose handler has a newTime callback gets frame 1 at time 0.0.
        for (auto &created : instances)
            if (created.handler->rend.newTime)
                created.handler->rend.newTime(created.instance, 1, 0.0);
        RenderMatrix *m = GetRenderMat(0);
        ASSERT_NE(m, nullptr);
        // With a = -1 the last two rows become (0,0,1,1) and (0,0,-1,0). The matrix is written
        // after renderStart, so it replaces whatever the start left there.
        const double a = -1.0;
        double view[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -1 / a}, {0, 0, a, 1 - a / a}};
        std::memcpy(m->view, view, sizeof(view));
        m->negZoom = a;
    }

    // A camera spot on the ball's skin at depth 7 with a normal facing the camera.
    HostShaderAccess spot(int sx, int sy, uint32_t polygon)
    {
        HostShaderAccess access{};
        access.sx = sx;
        access.sy = sy;
        // Depth 7 along z is what the record's depth reads back, and the normal's x of 0.6 ends up
        // in the packed pair.
        const double position[3] = {0.5, -0.5, 7.0};
        const double normal[3] = {0.6, 0.0, -0.8};
        for (int k = 0; k < 3; ++k) {
            access.wPos[k] = position[k];
            access.wNorm0[k] = access.wNorm[k] = normal[k];
            access.gNorm[k] = k == 2 ? -1.0 : 0.0;
        }
        access.rayDir[2] = 1.0;
        access.sourceID = &camera;
        access.objID = &ballObject;
        access.polygon = polygon;
        access.color[0] = access.color[1] = access.color[2] = 0.5;
        access.diffuse = 0.8;
        access.specular = 0.3;
        return access;
    }

    // Calls the shader's evaluate through the stored handler, which changes access in place.
    void evaluate(VozuZivuzuInstance *inst, HostShaderAccess &access)
    {
        shaderHandler->shader.evaluate(inst, &access);
    }

public:
    VozuZivuzuInstance *skin = nullptr, *glass = nullptr, *wall = nullptr;
    Handler *shaderHandler = nullptr;
    int wantedFactor = 0;
};

TEST_F(BufferShadingTest, CameraSpotsWriteCompleteRecordsAtTheirPixel)
{
    startRender();
    // With no pixel filter, the shader writes records directly; shaderMode is 1 here and 0 in the
    // capture test.
    ASSERT_EQ(shaderMode, 1);
    HostShaderAccess access = spot(5, 4, 42);
    evaluate(skin, access);

    PrimPack record;
    VectPack pair;
    float depth;
    ASSERT_EQ(readBufferPrm(5, 4, &record, &pair, &depth), 1);
    EXPECT_EQ(record.surface, 0) << "first surface of the map";
    EXPECT_EQ(record.object, 0);
    EXPECT_EQ(record.polygon, 42u);
    EXPECT_FLOAT_EQ(depth, 7.0f);
    // The normal's x is packed as 0.6 * 32760 = 19656 in a 16-bit integer; y is 0.
    EXPECT_EQ(pair.x, static_cast<int16_t>(0.6 * 32760));
    EXPECT_EQ(pair.y, 0);
    EXPECT_EQ(readDirectGroupID(5, 4), 3);
    ASSERT_EQ(readBufferPrm(6, 4, &record, &pair, &depth), 1);
    EXPECT_EQ(record.polygon, 0u) << "with several samples per pixel only the pixel itself";

    // The flat normal when the instance asks for it.
    skin->normalType = 1;
    access = spot(7, 4, 43);
    evaluate(skin, access);
    readBufferPrm(7, 4, &record, &pair, &depth);
    // The flat normal here is gNorm, (0,0,-1), whose x is 0.
    EXPECT_EQ(pair.x, 0);
}

TEST_F(BufferShadingTest, SingleSampleRendersAlsoFillThePixelToTheRight)
{
    // A minimum of zero samples per pixel makes a single-sample render, in which (6,4) gets the
    // same record as (5,4).
    host.scene.minSamplesPerPixel = 0;
    startRender();
    HostShaderAccess access = spot(5, 4, 42);
    evaluate(skin, access);
    PrimPack record;
    readPrimPack(6, 4, &record);
    EXPECT_EQ(record.polygon, 42u);
}

TEST_F(BufferShadingTest, SecondaryHitsWriteNothingWithoutTracing)
{
    startRender();
    HostShaderAccess access = spot(5, 4, 42);
    access.sourceID = &wallObject;  // a reflection ray, not a camera ray
    evaluate(skin, access);
    PrimPack record;
    readPrimPack(5, 4, &record);
    // The pixel keeps its zeroed record, since a spot whose source is not the camera writes
    // nothing without tracing.
    EXPECT_EQ(record.polygon, 0u);
}

TEST_F(BufferShadingTest, CaptureWritesRayInfoBlocksOnTheFirstPassOnly)
{
    create(HOST_CLASS_PIXELFILTER_HANDLER, "Veltor::DARizorav");
    host.pixelFilters = {{"Veltor::DARizorav", true}};
    host.scene.minSamplesPerPixel = 0;  // single sample: the block to the right too
    // A capture factor of 2 gives a sampling rate of 2, so pixel (3,2) covers cells x 6..7 and y
    // 4..5. The single-sample rule adds x 8..9, eight cells in all.
    wantedFactor = 2;
    startRender();
    ASSERT_EQ(shaderMode, 0);
    ASSERT_EQ(RBgetSamplingRate(), 2);

    HostShaderAccess access = spot(3, 2, 42);
    evaluate(skin, access);
    int written = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) {
            float depth;
            uint32_t polygon;
            readRayInfo(x, y, &depth, &polygon);
            if (polygon == 42u) {
                ++written;
                EXPECT_FLOAT_EQ(depth, 7.0f);
                EXPECT_TRUE(x >= 6 && x <= 9 && y >= 4 && y <= 5) << x << "," << y;
            }
        }
    EXPECT_EQ(written, 8);

    // Row 2 is the spot's row. With its pass past the first, a new spot at the same pixel leaves
    // the earlier polygon 42 in place.
    renderBuffer->rowPass[2] = 2;  // the pixel filter has finished the row's first pass
    access = spot(3, 2, 77);
    evaluate(skin, access);
    float depth;
    uint32_t polygon;
    readRayInfo(6, 4, &depth, &polygon);
    EXPECT_EQ(polygon, 42u);
}

// ---- piercing ------------------------------------------------------------------------------

BufferShadingTest *current;
double targetDistance = -1.0;  // what the nested ray meets: -1 nothing, else the wall

// Serves as the rayShade callback. It returns -1 when nothing is met. Otherwise it builds a hit on
// the wall targetDistance along direction, runs the wall's tagger on it, hands the hit back in
// result and returns the distance.
double nestedRayShade(const double position[3], const double direction[3], HostShaderAccess *result)
{
    if (targetDistance < 0.0)
        return -1.0;
    HostShaderAccess hit{};
    for (int k = 0; k < 3; ++k) {
        hit.wPos[k] = position[k] + targetDistance * direction[k];
        hit.raySource[k] = position[k];
        hit.wNorm0[k] = hit.wNorm[k] = hit.gNorm[k] = k == 2 ? -1.0 : 0.0;
    }
    hit.sourceID = &ballObject;
    hit.objID = &wallObject;
    hit.polygon = 9;
    hit.color[0] = 1.0;
    // A plain function pointer cannot capture the fixture, hence the global current that the test
    // sets before evaluating.
    current->shaderHandler->shader.evaluate(current->wall, &hit);
    *result = hit;
    return targetDistance;
}

struct PierceCase {
    const char *what;
    uint32_t targetMask;
    double opacity;
    double distance;
    bool pierced;
    double red, green;  // the spot's colour afterwards
};

class PiercingTest : public BufferShadingTest, public ::testing::WithParamInterface<PierceCase> {};

TEST_P(PiercingTest, ShowsTheTargetBehindTheSpot)
{
    const PierceCase &c = GetParam();
    current = this;
    targetDistance = c.distance;
    wall->piercing.drawSurface = 1;
    // Bit 5 of the mask matches the wall's group 5, and opacity[5] is the opacity for that group.
    // The last case sets bit 6 instead, so the wall is no target there.
    skin->piercing.targetMask = c.targetMask;
    skin->piercing.opacity[5] = c.opacity;
    startRender();

    HostShaderAccess access = spot(5, 4, 42);
    access.rayShade = nestedRayShade;
    evaluate(skin, access);

    // A pierced spot is made unlit (luminous 1, diffuse 0), even at opacity 0, where its own
    // colour (0.5,0.5) stays.
    EXPECT_NEAR(access.color[0], c.red, 1e-12) << c.what;
    EXPECT_NEAR(access.color[1], c.green, 1e-12) << c.what;
    EXPECT_EQ(access.luminous, c.pierced ? 1.0 : 0.0) << c.what;
    EXPECT_EQ(access.diffuse, c.pierced ? 0.0 : 0.8) << c.what;
    PrimPack record;
    float depth;
    readBufferPrm(5, 4, &record, nullptr, &depth);
    // When pierced, the pixel's record is the wall's: surface 2, object 1, polygon 9.
    if (c.pierced) {
        EXPECT_EQ(record.surface, 2) << "the wall's surface: " << c.what;
        EXPECT_EQ(record.object, 1) << c.what;
        EXPECT_EQ(record.polygon, 9u) << c.what;
        // The target lies c.distance further along the view ray through (0.5, -0.5, 7).
        const double along = 7.0 / std::sqrt(0.25 + 0.25 + 49.0);
        EXPECT_NEAR(depth, 7.0 + c.distance * along, 1e-4) << c.what;
    } else {
        EXPECT_EQ(record.surface, 0) << c.what;
        EXPECT_EQ(record.polygon, 42u) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PiercingTest,
    ::testing::Values(PierceCase{"full opacity takes the target colour", 1u << 5, 1.0, 3.0, true, 1.0, 0.0},
                      PierceCase{"zero opacity keeps the colour, unlit", 1u << 5, 0.0, 3.0, true, 0.5, 0.5},
                      PierceCase{"above one scales the target", 1u << 5, 1.5, 3.0, true, 1.5, 0.0},
                      PierceCase{"the ray meets nothing", 1u << 5, 1.0, -1.0, false, 0.5, 0.5},
                      PierceCase{"the target's group is not enabled", 1u << 6, 1.0, 3.0, false, 0.5, 0.5}));

} // namespace
