// The cel shading of single spots: zones predicted from the keys, the floor light, luminosity,
// key colour filters, specular terms and light flags, the image filter's disable switches, the
// light list with its rules, and the instance's description.
#include <cmath>
#include <cstdlib>
#include <map>

#include "module_fixture.h"
#include "vavevorova/cel.h"
#include "vavevorova/celshade.h"

namespace {

// Lights the test's illuminate knows: direction towards the light and the arriving colour.
struct TestLight {
    // Directions point towards the light. The tests use unit vectors, so the dot product with the
    // spot's +y normal is the direction's y.
    double toLight[3];
    double color[3];
};
// Globals, so the plain callback functions below can reach them; SetUp clears them before each
// test.
std::map<HostItemID, TestLight> testLights;

// A light missing from the map counts as not lighting the spot and gives 0. The spot's position is
// ignored.
int illuminate(HostItemID light, const double[3], double direction[3], double color[3])
{
    auto it = testLights.find(light);
    if (it == testLights.end())
        return 0;
    for (int c = 0; c < 3; ++c) {
        direction[c] = it->second.toLight[c];
        color[c] = it->second.color[c];
    }
    return 1;
}

// operator[] gives 0, meaning no flags, for any light a test has not set.
std::map<HostItemID, unsigned int> lightFlags;
double ambientLevel = 0.0;

// Flags come from the map, nothing is excluded, and the ambient light is white at ambientLevel.
HostLightInfo testLightInfo()
{
    HostLightInfo info{};
    info.flags = [](HostItemID light) -> unsigned int { return lightFlags[light]; };
    info.excludes = [](HostItemID, HostItemID) { return 0; };
    info.ambientColor = [](HostTime, double color[3]) { color[0] = color[1] = color[2] = 1.0; };
    info.ambientIntensity = [](HostTime) { return ambientLevel; };
    return info;
}

// Only the addresses are used, as the two light IDs.
char lightA, lightB;

class CelShadeTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        testLights.clear();
        lightFlags.clear();
        ambientLevel = 0.0;
        inst = static_cast<VavEvorovaInstance *>(create(HOST_CLASS_SHADER_HANDLER, "Veltor::VavEvorova", &surface));
        ASSERT_NE(inst, nullptr);
        lightInfo = testLightInfo();
        // lightInfo is a member, so the pointer the instance keeps stays valid for the whole test.
        inst->lightInfo = &lightInfo;
        inst->mode = 1;  // render: the full light sum, without a render buffer behind it
        // Light B has no entry in testLights, so only light A ever lights a spot unless a test
        // adds more.
        setLights({&lightA, &lightB});
        spot = makeSpot(0.0);
    }

    // The instance's light list: the ambient light (off) and these lights (on).
    void setLights(std::initializer_list<HostItemID> lights)
    {
        // calloc leaves entry 0 zeroed, which is the ambient light switched off. Each given light
        // gets an entry marked enabled.
        free(inst->lights);
        inst->lightCount = 1 + static_cast<int>(lights.size());
        inst->lights = static_cast<CSLightEntry *>(calloc(inst->lightCount, sizeof(CSLightEntry)));
        int n = 1;
        for (HostItemID light : lights)
            inst->lights[n++] = {light, 1, 0, 0};
    }

    // A spot facing +y, looked at from straight above, lit by light A at NdotL.
    HostShaderAccess makeSpot(double NdotL)
    {
        // The base colour is 0.8 - 0.2 c per channel, and the spot is viewed along -y from (0, 5,
        // 0).
        HostShaderAccess s{};
        s.wNorm[1] = s.wNorm0[1] = s.gNorm[1] = 1.0;
        s.raySource[1] = 5.0;
        s.rayDir[1] = -1.0;
        s.cosine = 1.0;
        s.color[0] = 0.8;
        s.color[1] = 0.6;
        s.color[2] = 0.4;
        s.diffuse = 1.0;
        s.specular = 0.0;
        s.roughness = 0.5;
        s.illuminate = illuminate;
        // Light A's direction (side, NdotL, 0) is a unit vector, so NdotL 0.6 gives (0.8, 0.6, 0).
        // The max keeps the root real for NdotL above 1.
        const double side = std::sqrt(std::max(0.0, 1.0 - NdotL * NdotL));
        // Each call puts light A back into testLights, so a test that wants no light must clear
        // the map after calling this.
        testLights[&lightA] = {{side, NdotL, 0.0}, {1.0, 1.0, 1.0}};
        return s;
    }

    CelShadeResult shade(HostShaderAccess &s)
    {
        CSrefreshFrame(inst, 0.0);  // what a frame's new-time reads
        CelShadeResult result;
        CSCelShade(&s, inst, &result);
        return result;
    }

    int surface = 0;
    VavEvorovaInstance *inst = nullptr;
    HostLightInfo lightInfo{};
    HostShaderAccess spot{};
};

// The luminance weights sum to 0.9999, the intensity of a white base, which the shown colour
// divides out.
const double WHITE_INTENSITY = 0.2989 + 0.5866 + 0.1144;

// The shown colour's scale of S for intensity I with the default keys and a white base.
double defaultZoneScale(double I)
{
    // Piecewise linear over the default cel keys: flat at 0.4, 0.7 and 1.0 inside the zones, with
    // straight ramps across the gaps. For example, I = 0.425 gives 0.4 + 0.3 * 0.025 / 0.05 =
    // 0.55.
    double value;
    if (I < 0.4)
        value = 0.4;
    else if (I < 0.45)
        value = 0.4 + (0.7 - 0.4) * (I - 0.4) / 0.05;
    else if (I < 0.95)
        value = 0.7;
    else if (I < 1.0)
        value = 0.7 + (1.0 - 0.7) * (I - 0.95) / 0.05;
    else
        value = 1.0;
    return value / WHITE_INTENSITY;
}

TEST_F(CelShadeTest, WithoutLightTheFloorColourFallsInKeyOne)
{
    testLights.clear();
    CelShadeResult result = shade(spot);
    // With no light, the floor intensity falls in key 1, value 0.4. The colour comes back fully
    // luminous with diffuse and specular at 0, so the host adds no light on top.
    EXPECT_DOUBLE_EQ(result.keyValue, 0.4);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(spot.color[c], 0.4 / WHITE_INTENSITY * (0.8 - 0.2 * c), 1e-12) << c;
    EXPECT_DOUBLE_EQ(spot.luminous, 1.0);
    EXPECT_DOUBLE_EQ(spot.diffuse, 0.0);
    EXPECT_DOUBLE_EQ(spot.specular, 0.0);
}

TEST_F(CelShadeTest, ZonesFollowTheLightIntensity)
{
    for (double NdotL : {0.1, 0.3, 0.401, 0.43, 0.5, 0.8, 0.96, 0.99, 1.0}) {
        HostShaderAccess s = makeSpot(NdotL);
        CelShadeResult result = shade(s);
        const double I = WHITE_INTENSITY * (0.001 + WHITE_INTENSITY * NdotL);
        const double scale = defaultZoneScale(I);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(s.color[c], scale * (0.8 - 0.2 * c), 1e-9) << "NdotL " << NdotL << " channel " << c;
        // The reported diffuse intensity is NdotL itself, without the floor.
        EXPECT_NEAR(result.diffuseIntensity, NdotL, 1e-12);
        EXPECT_NEAR(result.keyValue, scale * WHITE_INTENSITY, 1e-9);
    }
}

TEST_F(CelShadeTest, FlatZonesShowFewColoursOverAHemisphere)
{
    // Away from the transitions every spot shows one of the zone colours exactly.
    int inZone = 0, total = 0;
    for (int i = 0; i <= 100; ++i) {
        HostShaderAccess s = makeSpot(i / 100.0);
        shade(s);
        // The red base is 0.8, so this is the spot's scale.
        const double scale = s.color[0] / 0.8;
        ++total;
        for (double value : {0.4, 0.7, 1.0})
            if (std::fabs(scale - value / WHITE_INTENSITY) < 1e-9)
                ++inZone;
    }
    // At least 81 of the 101 spots must land exactly on a zone colour.
    EXPECT_GE(inZone, total * 8 / 10);
}

TEST_F(CelShadeTest, LuminosityMixesTowardsTheSurfaceColour)
{
    for (double Lu : {0.0, 0.5, 1.0, 2.0}) {
        HostShaderAccess s = makeSpot(0.7);
        s.luminous = Lu;
        shade(s);
        const double keyPart = 0.7 / WHITE_INTENSITY;
        // Lu above 1 drops the key part entirely. Lu 0.5 gives half the key colour plus half the
        // surface colour, and Lu 2 gives twice the surface colour.
        const double keep = Lu > 1.0 ? 0.0 : 1.0 - Lu;
        for (int c = 0; c < 3; ++c) {
            const double S = 0.8 - 0.2 * c;
            EXPECT_NEAR(s.color[c], keep * keyPart * S + Lu * S, 1e-9) << "Lu " << Lu;
        }
    }
}

TEST_F(CelShadeTest, KeyColourFilterAndShaderControl)
{
    CelKey *key = CSgetCelKey(inst->celKeys, 2);
    // NdotL 0.7 falls in key 2, so with a replacing key colour the spot shows that colour.
    key->colorMode = 1;  // "Replace"
    key->color[0] = 0.1;
    key->color[1] = 0.2;
    key->color[2] = 0.3;
    HostShaderAccess s = makeSpot(0.7);
    shade(s);
    EXPECT_NEAR(s.color[0], 0.1, 1e-6);
    EXPECT_NEAR(s.color[2], 0.3, 1e-6);

    // Half opacity through the shader control (source "Diffuse" scaled by 0.5).
    inst->ctrlSource = 2;
    inst->ctrlScale = 0.5;
    s = makeSpot(0.7);
    shade(s);
    const double keyPart = 0.7 / WHITE_INTENSITY * 0.8;
    // Half the keyed red, 0.7 / 0.9999 * 0.8, plus half the replacing red, 0.1.
    EXPECT_NEAR(s.color[0], 0.5 * keyPart + 0.5 * 0.1, 1e-6);
}

TEST_F(CelShadeTest, LightWaveSpecularWithoutSizeIsFull)
{
    inst->specModel = 0;
    inst->lwSpecSize = 0.0;
    HostShaderAccess plain = makeSpot(0.6);
    shade(plain);
    HostShaderAccess shiny = makeSpot(0.6);
    shiny.specular = 1.0;
    CelShadeResult result = shade(shiny);
    // Full specular with no size adds exactly 1 to every channel compared with the same spot
    // without specular.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(shiny.color[c] - plain.color[c], 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(result.specularIntensity, 1.0);

    // Seen from low on one side with the light low on the other, the half vector points below
    // the surface: nothing.
    HostShaderAccess under = makeSpot(0.6);
    under.specular = 1.0;
    under.raySource[0] = 5.0;
    under.raySource[1] = 0.2;
    testLights[&lightA] = {{-0.6, -0.8, 0.0}, {1.0, 1.0, 1.0}};
    EXPECT_DOUBLE_EQ(shade(under).specularIntensity, 0.0);
}

TEST_F(CelShadeTest, LightFlagsSeparateDiffuseAndSpecular)
{
    inst->specModel = 0;
    inst->lwSpecSize = 0.0;
    struct Case {
        unsigned int flags;
        bool diffuse, specular;
    } cases[] = {{0, true, true}, {HOST_LFL_NO_DIFFUSE, false, true}, {HOST_LFL_NO_SPECULAR, true, false}};
    for (const Case &c : cases) {
        // NdotL 0.6 gives diffuse 0.6 and specular 1, both above the 0.5 threshold unless a flag
        // removes one of them.
        lightFlags[&lightA] = c.flags;
        HostShaderAccess s = makeSpot(0.6);
        s.specular = 1.0;
        CelShadeResult result = shade(s);
        EXPECT_EQ(result.diffuseIntensity > 0.5, c.diffuse) << c.flags;
        EXPECT_EQ(result.specularIntensity > 0.5, c.specular) << c.flags;
    }
}

TEST_F(CelShadeTest, AmbientLightAndDisabledLights)
{
    ambientLevel = 0.5;
    // Entry 0 is the ambient light, switched on here.
    inst->lights[0].enabled = 1;
    testLights.clear();
    HostShaderAccess s = makeSpot(0.0);
    // Cleared again because makeSpot put light A back.
    testLights.clear();
    CelShadeResult result = shade(s);
    EXPECT_DOUBLE_EQ(result.diffuseIntensity, 0.5);
    EXPECT_NEAR(s.color[0], 0.7 / WHITE_INTENSITY * 0.8, 1e-9) << "intensity 0.5 lies in key 2";

    // A disabled light adds nothing.
    HostShaderAccess lit = makeSpot(1.0);
    // makeSpot(1.0) put light A back at full strength, but its entry is switched off, so only the
    // ambient 0.5 remains.
    inst->lights[1].enabled = 0;
    EXPECT_DOUBLE_EQ(shade(lit).diffuseIntensity, 0.5);
}

TEST_F(CelShadeTest, ImageFilterSwitches)
{
    SceneDataBase *db = DBA_GetSceneDataBase(0);
    ASSERT_NE(db, nullptr);
    // With the shader switched off, the spot must come back byte for byte as it went in.
    db->disableVavEvorova = 1;
    db->disableColor = 0;
    HostShaderAccess s = makeSpot(0.7);
    const HostShaderAccess before = s;
    shade(s);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof(s)), 0) << "the host's own shading stays";

    db->disableColor = 1;
    // The replacement colour is given as bytes over 255, so 51 becomes 0.2. It is shown fully
    // luminous.
    db->disableColorRGB[0] = 255;
    db->disableColorRGB[1] = 51;
    db->disableColorRGB[2] = 0;
    shade(s);
    EXPECT_DOUBLE_EQ(s.color[0], 1.0);
    EXPECT_DOUBLE_EQ(s.color[1], 0.2);
    EXPECT_DOUBLE_EQ(s.color[2], 0.0);
    EXPECT_DOUBLE_EQ(s.luminous, 1.0);
    EXPECT_DOUBLE_EQ(s.diffuse, 0.0);
    // Both switches are set back to 0.
    db->disableVavEvorova = 0;
    db->disableColor = 0;
}

TEST_F(CelShadeTest, PreviewUsesTheFixedLight)
{
    // In preview mode with no illuminate callback, the intensity comes from a fixed light alone.
    inst->mode = 0;
    HostShaderAccess s = makeSpot(0.0);
    s.illuminate = nullptr;
    CelShadeResult result = shade(s);
    EXPECT_NEAR(result.diffuseIntensity, 0.573576 + 0.25, 1e-12) << "a normal facing up meets the preview light";
}

// ---- the light list ---------------------------------------------------------------------------

void setRules(VavEvorovaInstance *inst, std::initializer_list<LightRule> rules)
{
    // Replaces the instance's rule array with copies of the given rules.
    free(inst->lightRules);
    inst->lightRuleCount = static_cast<int>(rules.size());
    inst->lightRules = static_cast<LightRule *>(calloc(rules.size(), sizeof(LightRule)));
    int n = 0;
    for (const LightRule &rule : rules)
        inst->lightRules[n++] = rule;
}

LightRule rule(uint8_t kind, uint8_t action, const char *name)
{
    LightRule r{};
    r.active = 1;
    r.matchKind = kind;
    r.action = action;
    // The name is truncated as needed to fit the rule's buffer.
    std::snprintf(r.name, sizeof(r.name), "%s", name);
    return r;
}

TEST_F(CelShadeTest, LightRulesSelectLightsByName)
{
    char keylight, fillKey, rim;
    host.addLight(&keylight);
    host.addLight(&fillKey);
    host.addLight(&rim);
    host.itemNames[&keylight] = "Keylight";
    host.itemNames[&fillKey] = "FillKey";
    host.itemNames[&rim] = "Rim";
    // Kind 0 matches a name prefix and kind 1 a suffix; action 0 includes and action 1 excludes.
    // The first rule governs entry 0, the ambient light. In the later-rules case, prefix R
    // includes Rim and suffix im then excludes it again.
    const LightRule ambientOn = rule(0, 0, "");
    struct Case {
        const char *what;
        std::initializer_list<LightRule> rules;
        int expected[4];  // ambient, Keylight, FillKey, Rim
    } cases[] = {
        {"only the ambient rule", {ambientOn}, {1, 0, 0, 0}},
        {"suffix Key", {ambientOn, rule(1, 0, "Key")}, {1, 0, 1, 0}},
        {"prefix Key", {ambientOn, rule(0, 0, "Key")}, {1, 1, 0, 0}},
        {"longer than the name", {ambientOn, rule(0, 0, "Keylights")}, {1, 0, 0, 0}},
        {"later rules win", {ambientOn, rule(0, 0, "R"), rule(1, 1, "im")}, {1, 0, 0, 0}},
        {"include all then exclude", {ambientOn, rule(0, 0, ""), rule(1, 1, "Key")}, {1, 1, 0, 1}},
    };
    // Mode 1 applies the rules. Mode 0, tested at the end, enables every entry regardless of them.
    inst->lightFilterMode = 1;
    for (const Case &c : cases) {
        setRules(inst, c.rules);
        CSbuildLightList(inst);
        // The list holds the ambient entry followed by the host's three lights, in the order they
        // were added.
        ASSERT_EQ(inst->lightCount, 4) << c.what;
        EXPECT_EQ(inst->lights[1].light, &keylight);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(inst->lights[i].enabled, c.expected[i]) << c.what << ", entry " << i;
    }
    // Making the ambient rule inactive turns entry 0 off.
    LightRule ambientOff = ambientOn;
    ambientOff.active = 0;
    setRules(inst, {ambientOff});
    CSbuildLightList(inst);
    EXPECT_EQ(inst->lights[0].enabled, 0);
    inst->lightFilterMode = 0;
    CSbuildLightList(inst);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(inst->lights[i].enabled, 1) << "mode 0 lets every light through";
}

TEST_F(CelShadeTest, DescriptionFollowsTheServerAndTagging)
{
    // The description is the server name followed by the ID. With tagging off, the ID shows as --.
    EXPECT_STREQ(inst->desc, "Veltor::VavEvorova : ID 0");
    inst->taggingOn = 0;
    CSbuildDescription(inst);
    EXPECT_STREQ(inst->desc, "Veltor::VavEvorova : ID --");
    int other = 0;
    // An instance of the classic server carries its own name and has the classic flag set.
    auto *classic = static_cast<VavEvorovaInstance *>(
        create(HOST_CLASS_SHADER_HANDLER, "Veltor::VavEvorovaClassic", &other));
    EXPECT_STREQ(classic->desc, "Veltor::VavEvorovaClassic : ID 0");
    EXPECT_EQ(classic->classic, 1);
}

} // namespace
