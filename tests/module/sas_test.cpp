// SAS shadow servers: the dispatcher's plain lit colour and record, the receiver's ratio and
// restored values read back as the cel shader reads them, the lights that are left out, and
// the spots both servers leave alone.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "capture/buf_info.h"
#include "module/tls.h"
#include "module_fixture.h"
#include "shaders/sas.h"

namespace {

// What the test's illuminate function gives for each light; lights not listed get no light.
struct TestLight {
    double direction[3];   // from the spot towards the light, not necessarily unit length
    double color[3];
};
// Kept at namespace scope because testIlluminate is handed to the servers as a plain function
// pointer and can reach no fixture state. SetUp and TearDown both clear it, so no test's lights
// reach another test.
std::map<HostItemID, TestLight> testLights;

// The spot position is ignored, so every spot under a listed light gets the same ray. A return of
// 0 is how a light reports that nothing arrives.
int testIlluminate(HostItemID light, const double[3], double direction[3], double color[3])
{
    auto found = testLights.find(light);
    if (found == testLights.end())
        return 0;
    for (int c = 0; c < 3; ++c) {
        direction[c] = found->second.direction[c];
        color[c] = found->second.color[c];
    }
    return 1;
}

// The second object, box.lwo with its own surface, gives the exclusion cases an object other than
// the spot's own.
class SasTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        testLights.clear();
        host.surfaceNames[surface] = "Skin";
        host.addObject(object, "ball.lwo", {surface});
        host.addObject(otherObject, "box.lwo", {otherSurface});
    }

    void TearDown() override
    {
        // Tests that clean up and destroy the servers themselves set dispatcher back to null, so
        // this cleanup only runs for a render still open.
        if (dispatcher)
            handlerOf(dispatcher)->rend.cleanup(dispatcher);
        testLights.clear();
        ModuleTest::TearDown();
    }

    // This is a linear search over the instances the fixture created. Callers dereference the
    // result without a check, so pass only dispatcher, receiver or another instance made here.
    Handler *handlerOf(HostInstance instance)
    {
        for (auto &created : instances)
            if (created.instance == instance)
                return created.handler;
        return nullptr;
    }

    // Starts a render of one frame with the chosen servers on the surface; withCel plays the
    // part of the cel shader's init.
    void startRender(bool withReceiver, bool withCel)
    {
        // Both servers exist before renderStart. The SAS mode is set after it and before the first
        // newFrame, the same point where the cel shader's init would set it.
        dispatcher = create(HOST_CLASS_SHADER_HANDLER, "Veltor::SasShadowDispatcher", surface);
        if (withReceiver)
            receiver = create(HOST_CLASS_SHADER_HANDLER, "Veltor::SasShadowReceiver", surface);
        renderStart();
        if (withCel)
            setSASmode(surface, SAS_CELSHADER);
        newFrame(1);
    }

    void newFrame(int frame)
    {
        // Every created instance gets the frame and the time frame / 30, so frame 2 runs at 2/30
        // s.
        for (auto &created : instances)
            created.handler->rend.newTime(created.instance, frame, frame / 30.0);
    }

    void addLight(HostItemID light, TestLight ray, unsigned int flags = 0)
    {
        host.addLight(light, flags);
        testLights[light] = ray;
    }

    HostShaderAccess spot(double r, double g, double b) const
    {
        // Value-initialised, so luminous and specular start at 0. The normal points along +z,
        // which means a light direction with a positive z lights the spot.
        HostShaderAccess access{};
        access.sx = 17;
        access.sy = 9;
        access.polygon = 42;
        access.objID = object;
        access.surfID = surface;
        access.wNorm[2] = 1.0;
        access.wPos[2] = -5.0;
        access.color[0] = r;
        access.color[1] = g;
        access.color[2] = b;
        access.diffuse = 1.0;
        access.illuminate = testIlluminate;
        return access;
    }

    void dispatch(HostShaderAccess *access) { handlerOf(dispatcher)->shader.evaluate(dispatcher, access); }
    void receive(HostShaderAccess *access) { handlerOf(receiver)->shader.evaluate(receiver, access); }

    // Dispatches the spot, lets a shader in between change its colour to arriving and its other
    // values, receives it, and reads the ratio back as the cel shader does.
    ::testing::AssertionResult exchange(HostShaderAccess access, const double arriving[3],
                                        double ratio[3])
    {
        // Copied before dispatch, so the restore checks compare against the values the spot had
        // before either server touched it.
        const HostShaderAccess original = access;
        dispatch(&access);
        for (int c = 0; c < 3; ++c)
            access.color[c] = arriving[c];
        // These values differ from every case's own, so a receiver that skipped restoring any of
        // them would fail the check below.
        access.luminous = 0.9;
        access.diffuse = 0.05;
        access.specular = 0.7;
        receive(&access);
        for (int c = 0; c < 3; ++c)
            if (access.color[c] != original.color[c])
                return ::testing::AssertionFailure() << "colour " << c << " not restored";
        if (access.luminous != original.luminous || access.diffuse != original.diffuse ||
            access.specular != original.specular)
            return ::testing::AssertionFailure() << "surface values not restored";
        // A result of 1 means a record exists for this pixel and polygon, and the ratio is written
        // into ratio.
        if (GetSASback(access.sx, access.sy, access.polygon, ratio) != 1)
            return ::testing::AssertionFailure() << "no record for the spot";
        return ::testing::AssertionSuccess();
    }

    // The addresses of distinct ints serve as opaque surface and item IDs. The tests also take
    // tokens[2], tokens[3] and tokens[6] directly.
    int tokens[8] = {};
    HostSurfaceID surface = &tokens[0];
    HostSurfaceID otherSurface = &tokens[1];
    HostItemID object = &tokens[2];
    HostItemID otherObject = &tokens[3];
    HostItemID lightA = &tokens[4];
    HostItemID lightB = &tokens[5];
    HostInstance dispatcher = nullptr;
    HostInstance receiver = nullptr;
};

TEST_F(SasTest, RatioOfArrivingToPlainLitColourReachesTheCelShader)
{
    // Ambient adds to the light's colour before the spot colour multiplies in. Red: (0.1 + 1.0) x
    // 0.8 = 0.88.
    host.ambient[0] = 0.1;
    host.ambient[1] = 0.2;
    host.ambient[2] = 0.3;
    // Direction (0, 0, 2) is straight along the normal, so despite its length of 2 the light adds
    // its full colour.
    addLight(lightA, {{0, 0, 2}, {1.0, 0.5, 0.25}});
    startRender(true, true);

    HostShaderAccess access = spot(0.8, 0.6, 0.4);
    access.luminous = 0.25;
    access.diffuse = 0.8;
    access.specular = 0.3;
    // Colour under ambient and light: (0.88, 0.42, 0.22); lit = 0.25 x colour + 0.75 x that x 0.8.
    const double lit[3] = {0.728, 0.402, 0.232};
    // The ratio is arriving / lit per channel: 0.364 / 0.728 = 0.5, 0.1005 / 0.402 = 0.25 and
    // 0.232 / 0.232 = 1. Black arriving gives a ratio of 0.
    struct {
        const char *what;
        double arriving[3];
        double ratio[3];
    } cases[] = {
        {"half shadowed", {0.364, 0.1005, 0.232}, {0.5, 0.25, 1.0}},
        {"black", {0, 0, 0}, {0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Pre-filled with -1, so a channel the read-back leaves unwritten fails the comparison.
        double ratio[3] = {-1, -1, -1};
        ASSERT_TRUE(exchange(access, c.arriving, ratio));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(ratio[i], c.ratio[i], 1e-6) << "channel " << i << " of lit " << lit[i];
    }
}

TEST_F(SasTest, OnlyDiffuseLightsThatReachTheFrontOfTheObjectCount)
{
    // Light A always adds 0.5. Light B adds 0.25 x d, where d is the cosine between the normal and
    // B's direction once normalised: (3, 0, 3) gives sqrt(0.5), while behind or grazing gives 0.
    // In front, the expected ratio is 1 / 0.75, about 1.333.
    struct {
        const char *what;
        double direction[3];
        unsigned int flags;
        HostItemID excludedFrom;   // null: none
        bool arrives;
        double d;                  // expected contribution of light B, 0 when left out
    } cases[] = {
        {"in front", {0, 0, 3}, 0, nullptr, true, 1.0},
        {"oblique", {3, 0, 3}, 0, nullptr, true, std::sqrt(0.5)},
        {"behind", {0, 0, -1}, 0, nullptr, true, 0.0},
        {"grazing", {1, 0, 0}, 0, nullptr, true, 0.0},
        {"excluded from the object", {0, 0, 1}, 0, &tokens[2], true, 0.0},
        {"excluded from another object", {0, 0, 1}, 0, &tokens[3], true, 1.0},
        {"no diffuse", {0, 0, 1}, HOST_LFL_NO_DIFFUSE, nullptr, true, 0.0},
        {"no specular only", {0, 0, 1}, HOST_LFL_NO_SPECULAR, nullptr, true, 1.0},
        {"no light arrives", {0, 0, 1}, 0, nullptr, false, 0.0},
    };
    addLight(lightA, {{0, 0, 1}, {0.5, 0.5, 0.5}});
    // Light B is registered without a ray, and each case decides below whether one arrives.
    host.addLight(lightB);
    startRender(true, true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // One settings record is reused by every case, so flags and exclusions are reset each
        // time, or a case would inherit the last one's.
        FakeHost::Light &settings = host.lightSettings[lightB];
        settings.flags = c.flags;
        settings.excluded.clear();
        if (c.excludedFrom)
            settings.excluded.push_back(c.excludedFrom);
        // Erased first, so a case with arrives false really gets no light from B.
        testLights.erase(lightB);
        if (c.arrives)
            testLights[lightB] = {{c.direction[0], c.direction[1], c.direction[2]},
                                  {0.25, 0.25, 0.25}};

        // Lit = (0.5 + 0.25 d) x colour, so the spot's own colour arriving gives its inverse.
        const HostShaderAccess access = spot(0.4, 0.6, 0.8);
        double ratio[3];
        ASSERT_TRUE(exchange(access, access.color, ratio));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(ratio[i], 1.0 / (0.5 + 0.25 * c.d), 1e-5);
    }
}

TEST_F(SasTest, HostWithoutExclusionQueryLightsEveryObject)
{
    // With the exclusion query removed, the exclusion listed for the object has no effect, and
    // light A counts.
    auto *lights = static_cast<HostLightInfo *>(host.services[HOST_LIGHTINFO_NAME]);
    auto *excludes = lights->excludes;
    lights->excludes = nullptr;
    addLight(lightA, {{0, 0, 1}, {0.5, 0.5, 0.5}});
    host.lightSettings[lightA].excluded.push_back(object);
    startRender(true, true);

    const HostShaderAccess access = spot(0.4, 0.6, 0.8);
    double ratio[3];
    const bool exchanged = exchange(access, access.color, ratio);
    // Restored before the assertion, because a failing ASSERT returns at once and would leave the
    // service without its query for the tests after it.
    lights->excludes = excludes;
    ASSERT_TRUE(exchanged);
    // Only light A lights the spot, so lit = 0.5 x colour, and the colour arriving gives 1 / 0.5 =
    // 2.
    EXPECT_NEAR(ratio[0], 2.0, 1e-6);
}

TEST_F(SasTest, FullLuminosityLitColourIsTheSpotColour)
{
    // Ambient 0.5 plus the full light gives a lighting factor of 1.5. Luminosity 1 still gives lit
    // = colour, so half the colour arriving reads 0.5. At 1.5 the ratio 0.1 / 0.3 = 1/3 means lit
    // is 1.5 x colour.
    host.ambient[0] = host.ambient[1] = host.ambient[2] = 0.5;
    addLight(lightA, {{0, 0, 1}, {1, 1, 1}});
    startRender(true, true);
    struct {
        double luminosity;
        double ratio;   // for half the spot colour arriving
    } cases[] = {{1.0, 0.5}, {1.5, 1.0 / 3.0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.luminosity);
        HostShaderAccess access = spot(0.2, 0.4, 0.6);
        access.luminous = c.luminosity;
        const double arriving[3] = {0.1, 0.2, 0.3};
        double ratio[3];
        ASSERT_TRUE(exchange(access, arriving, ratio));
        for (double value : ratio)
            EXPECT_NEAR(value, c.ratio, 1e-6);
    }
}

TEST_F(SasTest, SurfaceWithoutAllThreeServersRecordsNothing)
{
    struct {
        const char *what;
        bool receiver, cel;
    } cases[] = {{"no receiver", false, true}, {"no cel shader", true, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs a whole render, so the end of the loop body tears it down again.
        startRender(c.receiver, c.cel);
        HostShaderAccess access = spot(0.5, 0.5, 0.5);
        dispatch(&access);
        // In the "no receiver" case, receiver stays null, so only the dispatcher runs.
        if (receiver) {
            access.color[0] = 0.1;
            receive(&access);
            EXPECT_EQ(access.color[0], 0.1) << "the receiver leaves the spot alone";
        }
        double ratio[3];
        // A result of 0 is the read-back's answer when no record exists for the pixel and polygon.
        EXPECT_EQ(GetSASback(access.sx, access.sy, access.polygon, ratio), 0);

        handlerOf(dispatcher)->rend.cleanup(dispatcher);
        for (HostInstance instance : {dispatcher, receiver})
            if (instance)
                destroy(instance);
        dispatcher = receiver = nullptr;
        host.memoryBlocks.clear();   // the next render gets a new render buffer
    }
}

TEST_F(SasTest, SpotOfAnObjectOutsideTheSceneIsIgnored)
{
    startRender(true, true);
    // Never added to the host, so to the servers it is an object outside the scene.
    HostItemID stranger = &tokens[6];

    HostShaderAccess access = spot(0.5, 0.5, 0.5);
    access.objID = stranger;
    dispatch(&access);
    double ratio[3];
    EXPECT_EQ(GetSASback(access.sx, access.sy, access.polygon, ratio), 0);

    // A record of the pixel and polygon exists, but the receiver's spot is of the stranger.
    access.objID = object;
    // This time dispatch runs with the scene's object, so a record for pixel (17, 9), polygon 42
    // exists when the stranger's spot is received.
    dispatch(&access);
    access.objID = stranger;
    access.color[0] = 0.25;
    receive(&access);
    EXPECT_EQ(access.color[0], 0.25);
    ASSERT_EQ(GetSASback(access.sx, access.sy, access.polygon, ratio), 1);
    // The record is found, but its ratio is still 0, since the receiver computed nothing for it.
    EXPECT_EQ(ratio[0], 0.0) << "no ratio was computed";
}

TEST_F(SasTest, ReceiverWithoutRecordLeavesTheSpotAlone)
{
    startRender(true, true);
    HostShaderAccess access = spot(0.5, 0.5, 0.5);
    dispatch(&access);
    HostShaderAccess other = spot(0.3, 0.3, 0.3);
    // Same pixel, different polygon: the record is keyed by pixel and polygon, so the receiver
    // finds none for this spot.
    other.polygon = 43;
    other.luminous = 0.6;
    receive(&other);
    EXPECT_EQ(other.color[0], 0.3);
    EXPECT_EQ(other.luminous, 0.6);
}

TEST_F(SasTest, NewFrameDropsTheRecordsOfThePreviousOne)
{
    startRender(true, true);
    HostShaderAccess access = spot(0.5, 0.5, 0.5);
    dispatch(&access);
    newFrame(2);
    double ratio[3];
    // After newFrame(2), the frame-1 record at the same pixel and polygon is no longer found.
    EXPECT_EQ(GetSASback(access.sx, access.sy, access.polygon, ratio), 0);
}

TEST_F(SasTest, HostWithoutItemFunctionsGetsNoRecords)
{
    // The servers see a host that only previews: they keep out of the render.
    Handler *handler = activate(HOST_CLASS_SHADER_HANDLER, "Veltor::SasShadowDispatcher", false);
    HostError error = nullptr;
    // Created through the handler directly rather than with create, then pushed onto instances so
    // the fixture still tracks it as its own.
    HostInstance previewer = handler->inst.create(handler->inst.priv, surface, &error);
    ASSERT_NE(previewer, nullptr);
    instances.push_back({handler, previewer});
    handler->rend.init(previewer, HOST_INIT_RENDER);
    handler->rend.newTime(previewer, 1, 0.0);
    // Even after a render init and a new time, no render buffer exists.
    EXPECT_EQ(renderBuffer, nullptr);
    HostShaderAccess access = spot(0.5, 0.5, 0.5);
    handler->shader.evaluate(previewer, &access);   // must not touch a render buffer
    // No per-thread SAS store was made.
    EXPECT_EQ(GetSASprm(TLS_GET), nullptr);
}

TEST_F(SasTest, CleanupFreesTheStoreAndTheSurfaceMap)
{
    startRender(true, true);
    ASSERT_NE(GetSASprm(TLS_GET), nullptr);
    ASSERT_NE(GetShadeMapS(0), nullptr);
    handlerOf(dispatcher)->rend.cleanup(dispatcher);
    EXPECT_EQ(GetSASprm(TLS_GET), nullptr);
    EXPECT_EQ(GetShadeMapS(0), nullptr);
}

TEST_F(SasTest, ServersNameThemselvesAndDeclareTheValuesTheyTouch)
{
    startRender(true, false);
    // Each server's describe returns the name it was registered under.
    EXPECT_STREQ(handlerOf(dispatcher)->inst.describe(dispatcher), "Veltor::SasShadowDispatcher");
    EXPECT_STREQ(handlerOf(receiver)->inst.describe(receiver), "Veltor::SasShadowReceiver");
    EXPECT_EQ(handlerOf(dispatcher)->shader.flags(dispatcher), 0x400u);
    EXPECT_EQ(handlerOf(receiver)->shader.flags(receiver), 0x1Eu);
}

} // namespace
