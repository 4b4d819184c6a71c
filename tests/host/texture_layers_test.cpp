// Layers of the host's textures evaluated whole: the three kinds with their defaults and refused
// values, texture space, projections (UV through an injected map lookup), procedural patterns,
// gradients on the host's inputs, blending, alpha layers, invert, falloff, scalar textures,
// removing layers, and evaluations while the texture changes on another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "host/textures/texture_service.h"
#include "texture_test_util.h"

namespace {

using texture_test::describeLayer;
using texture_test::textureFuncs;

// A quarter turn in radians: the rotation used below, and the end of the default slope range.
constexpr double kHalfPi = 1.5707963267948966;

// These helpers pass the value's address, as setParam reads every tag through a pointer; a failed
// ASSERT leaves only the helper.
void set3(HostTextureFuncs* tf, HostTexLayerID layer, int tag, double a, double b, double c) {
    const double v[3] = {a, b, c};
    ASSERT_EQ(tf->setParam(layer, tag, v), 0) << tag;
}
void setInt(HostTextureFuncs* tf, HostTexLayerID layer, int tag, int value) {
    ASSERT_EQ(tf->setParam(layer, tag, &value), 0) << tag;
}
void setDouble(HostTextureFuncs* tf, HostTexLayerID layer, int tag, double value) {
    ASSERT_EQ(tf->setParam(layer, tag, &value), 0) << tag;
}
// The input tag takes the address of a const char*, not the string itself.
void setInput(HostTextureFuncs* tf, HostTexLayerID layer, const char* name) {
    ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_GRADIENT_INPUT, &name), 0) << name;
}

// The same point in object and world space with object scale 1; every other field of the record
// stays zero.
HostTextureAccess accessAt(double x, double y, double z) {
    HostTextureAccess access{};
    access.oPos[0] = access.wPos[0] = x;
    access.oPos[1] = access.wPos[1] = y;
    access.oPos[2] = access.wPos[2] = z;
    access.oScl[0] = access.oScl[1] = access.oScl[2] = 1.0;
    return access;
}

class TextureLayersTest : public ::testing::Test {
protected:
    HostTextureID colourTexture() { return tf->create(HOST_TEXTURE_COLOR, "layers", nullptr); }

    // A procedural checker of colour (r, g, b): full at the origin's cube.
    HostTexLayerID solid(HostTextureID texture, double r, double g, double b, int blend = HOST_TXBLEND_NORMAL,
                         double opacity = 1.0) {
        HostTexLayerID layer = tf->addLayer(texture, HOST_TXLAYER_PROCEDURAL);
        set3(tf, layer, HOST_TXTAG_COLOR, r, g, b);
        setInt(tf, layer, HOST_TXTAG_BLEND, blend);
        setDouble(tf, layer, HOST_TXTAG_OPACITY, opacity);
        return layer;
    }

    // The colour after evaluation, and the coverage evaluateTexture returns.
    struct Result {
        double color[3];
        double coverage;
    };
    // The colour handed in is the colour below the layers; evaluateTexture writes the result over
    // it.
    Result evaluate(HostTextureID texture, const HostTextureAccess* access, double r, double g, double b) {
        Result out{{r, g, b}, 0.0};
        out.coverage = tf->evaluateTexture(texture, access, out.color);
        return out;
    }

    vhost::Host host;
    HostTextureFuncs* tf = textureFuncs();
    const HostTextureAccess inside = accessAt(0.5, 0.5, 0.5);  // in the checker's full cube
};

TEST_F(TextureLayersTest, EachKindHasItsDefaultsAndOnlyItsTags) {
    HostTextureID texture = colourTexture();
    const HostTexLayerID image = tf->addLayer(texture, HOST_TXLAYER_IMAGE);
    const HostTexLayerID procedural = tf->addLayer(texture, HOST_TXLAYER_PROCEDURAL);
    const HostTexLayerID gradient = tf->addLayer(texture, HOST_TXLAYER_GRADIENT);
    ASSERT_TRUE(image && procedural && gradient);
    EXPECT_EQ(tf->layerType(procedural), HOST_TXLAYER_PROCEDURAL);
    EXPECT_EQ(tf->layerType(gradient), HOST_TXLAYER_GRADIENT);
    // Each entry is a tag number with what getParam gives for it, empty where that kind refuses
    // the tag; all three kinds share 1 to 4, 8 and 15 to 17.
    EXPECT_EQ(describeLayer(tf, image),
              "kind 0 |1: 0 0 0 |2: 1 1 1 |3: 0 0 0 |4: 0 0 0 |5: 0 |6: 2 |8: 0 |10: 0 |11: 1 |12: 0 |13: 1 |14: 1 "
              "|15: 1 |16: 0 |17: 0 |18: 1 1 1 |19: |20: |21: |23: |24:");
    EXPECT_EQ(describeLayer(tf, procedural),
              "kind 1 |1: 0 0 0 |2: 1 1 1 |3: 0 0 0 |4: 0 0 0 |5: |6: |8: 0 |10: |11: |12: |13: |14: |15: 1 |16: 0 "
              "|17: 0 |18: 1 1 1 |19: 0 |20: 3 0.5 0 |21: |23: |24:");
    // A new gradient reads "Previous Layer" over the range 0..1 with two keys: black at 0 and
    // white at 1, each at alpha 1.
    EXPECT_EQ(describeLayer(tf, gradient),
              "kind 2 |1: 0 0 0 |2: 1 1 1 |3: 0 0 0 |4: 0 0 0 |5: |6: |8: 0 |10: |11: |12: |13: |14: |15: 1 |16: 0 "
              "|17: 0 |18: |19: |20: |21: Previous Layer |23: 0 1 |24: 0 0 0 0 1 1 1 1 1 1");
    // Set to non-null first, so the check shows the default is written as null.
    HostVMapID vmap = &host;
    ASSERT_EQ(tf->getParam(image, HOST_TXTAG_VMAP, &vmap), 0);
    EXPECT_EQ(vmap, nullptr);
    HostItemID item = &host;
    ASSERT_EQ(tf->getParam(gradient, HOST_TXTAG_GRADIENT_ITEM, &item), 0);
    EXPECT_EQ(item, nullptr);
}

TEST_F(TextureLayersTest, RefusedValuesLeaveTheLayerAsItWas) {
    const double nan = std::nan("");
    const HostGradientKey unsorted[] = {{0.5, {0, 0, 0}, 1}, {0.2, {1, 1, 1}, 1}};
    const HostGradientKey overbright[] = {{0.0, {1.5, 0, 0}, 1}};
    const HostGradientKey seeThrough[] = {{0.0, {0, 0, 0}, -0.1}};
    struct Case {
        int kind, tag;
        std::vector<double> doubles;  // used when ints is empty
        std::vector<int> ints;
        const char* what;
    } cases[] = {
        {HOST_TXLAYER_IMAGE, HOST_TXTAG_CENTER, {0, nan, 0}, {}, "centre nan"},
        {HOST_TXLAYER_IMAGE, HOST_TXTAG_SIZE, {1, 1, INFINITY}, {}, "size inf"},
        {HOST_TXLAYER_IMAGE, HOST_TXTAG_FALLOFF, {0, -1, 0}, {}, "negative falloff"},
        {HOST_TXLAYER_IMAGE, HOST_TXTAG_PROJECTION, {}, {3}, "projection 3"},
        {HOST_TXLAYER_IMAGE, HOST_TXTAG_AXIS, {}, {3}, "axis 3"},
        {HOST_TXLAYER_IMAGE, HOST_TXTAG_WORLD_COORDS, {}, {2}, "world 2"},
        {HOST_TXLAYER_IMAGE, HOST_TXTAG_COLOR, {1.2, 0, 0}, {}, "colour above 1"},
        {HOST_TXLAYER_PROCEDURAL, HOST_TXTAG_OPACITY, {1.5}, {}, "opacity 1.5"},
        {HOST_TXLAYER_PROCEDURAL, HOST_TXTAG_OPACITY, {nan}, {}, "opacity nan"},
        {HOST_TXLAYER_PROCEDURAL, HOST_TXTAG_BLEND, {}, {4}, "blend 4"},
        {HOST_TXLAYER_PROCEDURAL, HOST_TXTAG_BLEND, {}, {6}, "blend 6"},
        {HOST_TXLAYER_PROCEDURAL, HOST_TXTAG_INVERT, {}, {-1}, "invert -1"},
        {HOST_TXLAYER_PROCEDURAL, HOST_TXTAG_PROCEDURAL, {}, {2}, "pattern 2"},
        {HOST_TXLAYER_PROCEDURAL, HOST_TXTAG_PROC_PARAMS, {0, 0.5, 0}, {}, "no octave"},
        {HOST_TXLAYER_PROCEDURAL, HOST_TXTAG_PROC_PARAMS, {9, 0.5, 0}, {}, "nine octaves"},
        {HOST_TXLAYER_PROCEDURAL, HOST_TXTAG_PROC_PARAMS, {3, 1.5, 0}, {}, "contrast 1.5"},
        {HOST_TXLAYER_PROCEDURAL, HOST_TXTAG_PROJECTION, {}, {0}, "an image tag"},
        {HOST_TXLAYER_GRADIENT, HOST_TXTAG_GRADIENT_RANGE, {0, nan}, {}, "range nan"},
        {HOST_TXLAYER_GRADIENT, HOST_TXTAG_COLOR, {1, 1, 1}, {}, "a procedural tag"},
    };
    for (const Case& c : cases) {
        // Each case gets a new layer on a new texture, so no case sees what another left behind.
        HostTexLayerID layer = tf->addLayer(colourTexture(), c.kind);
        const std::string before = describeLayer(tf, layer);
        // The case gives either ints or doubles, and setParam reads its pointer as whichever the
        // tag expects.
        const void* value = c.ints.empty() ? static_cast<const void*>(c.doubles.data()) : c.ints.data();
        EXPECT_EQ(tf->setParam(layer, c.tag, value), -1) << c.what;
        // A refused value must change nothing the layer reports.
        EXPECT_EQ(describeLayer(tf, layer), before) << c.what;
    }
    HostTexLayerID gradient = tf->addLayer(colourTexture(), HOST_TXLAYER_GRADIENT);
    const std::string before = describeLayer(tf, gradient);
    const char* unknown = "No Such Input";
    const char* none = nullptr;
    // An input name the texture does not offer, and a null name, are both refused.
    EXPECT_EQ(tf->setParam(gradient, HOST_TXTAG_GRADIENT_INPUT, &unknown), -1);
    EXPECT_EQ(tf->setParam(gradient, HOST_TXTAG_GRADIENT_INPUT, &none), -1);
    // Refused keys: positions going down, a colour above 1, alpha below 0, a count of 0, and a
    // null array with a count of 2.
    for (const HostGradientKeys& keys : {HostGradientKeys{2, unsorted}, HostGradientKeys{1, overbright},
                                         HostGradientKeys{1, seeThrough}, HostGradientKeys{0, unsorted},
                                         HostGradientKeys{2, nullptr}})
        EXPECT_EQ(tf->setParam(gradient, HOST_TXTAG_GRADIENT_KEYS, &keys), -1);
    EXPECT_EQ(describeLayer(tf, gradient), before);
}

// Each blending mode over grey 0.5 at opacity 0.5, for three layer colours in the channels.
TEST_F(TextureLayersTest, BlendingModesMixTheLayerWithTheColourBelow) {
    struct Case {
        int mode;
        // Each mode's result is mixed with the colour below by the opacity: multiply in red gives
        // 0.5 * 0.2 = 0.1, then 0.5 + 0.5 * (0.1 - 0.5) = 0.3.
        double expected[3];  // for layer colour 0.2, 1.0, 0.6
    } cases[] = {
        {HOST_TXBLEND_NORMAL, {0.35, 0.75, 0.55}},   {HOST_TXBLEND_ADD, {0.6, 1.0, 0.8}},
        {HOST_TXBLEND_SUBTRACT, {0.4, 0.0, 0.2}},    {HOST_TXBLEND_MULTIPLY, {0.3, 0.5, 0.4}},
        {HOST_TXBLEND_DIFFERENCE, {0.4, 0.5, 0.3}},
    };
    for (const Case& c : cases) {
        HostTextureID texture = colourTexture();
        solid(texture, 0.2, 1.0, 0.6, c.mode, 0.5);
        const Result r = evaluate(texture, &inside, 0.5, 0.5, 0.5);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.color[i], c.expected[i], 1e-12) << "mode " << c.mode << " channel " << i;
        // One layer alone covers as much as its opacity.
        EXPECT_NEAR(r.coverage, 0.5, 1e-12);
    }
}

TEST_F(TextureLayersTest, LayersStackBottomFirstAndCoverageCombines) {
    HostTextureID texture = colourTexture();
    // Red at 0.5 over black gives (0.5, 0, 0); blue at 0.5 over that halves red to 0.25 and brings
    // blue to 0.5.
    solid(texture, 1.0, 0.0, 0.0, HOST_TXBLEND_NORMAL, 0.5);
    solid(texture, 0.0, 0.0, 1.0, HOST_TXBLEND_NORMAL, 0.5);
    const Result r = evaluate(texture, &inside, 0.0, 0.0, 0.0);
    EXPECT_NEAR(r.color[0], 0.25, 1e-12) << "the red half, then half of it covered by blue";
    EXPECT_NEAR(r.color[2], 0.5, 1e-12);
    // Coverage combines as 1 - (1 - 0.5) * (1 - 0.5) = 0.75.
    EXPECT_NEAR(r.coverage, 0.75, 1e-12);
}

TEST_F(TextureLayersTest, AnAlphaLayerGivesTheLayerAboveItsAlpha) {
    HostTextureID texture = colourTexture();
    solid(texture, 0.5, 0.5, 0.5, HOST_TXBLEND_ALPHA);  // value: luminance 0.5 where the checker is full
    // The white layer takes its alpha from the alpha layer below: 0.5 inside the full cube, so
    // white at 0.5 over black gives 0.5.
    solid(texture, 1.0, 1.0, 1.0);
    const Result full = evaluate(texture, &inside, 0.0, 0.0, 0.0);
    EXPECT_NEAR(full.color[0], 0.5, 1e-12);
    EXPECT_NEAR(full.coverage, 0.5, 1e-12) << "the alpha layer itself covers nothing";
    // x 1.5 lies in the next cube along x, where the checker is 0.
    const HostTextureAccess empty = accessAt(1.5, 0.5, 0.5);  // a cube where the checker is 0
    const Result none = evaluate(texture, &empty, 0.0, 0.0, 0.0);
    EXPECT_EQ(none.color[0], 0.0) << "the alpha layer's value is 0 there: nothing shows above it";

    HostTextureID onTop = colourTexture();
    solid(onTop, 1.0, 1.0, 1.0, HOST_TXBLEND_ALPHA);
    // With no layer above it, an alpha layer changes neither colour nor coverage.
    const Result alone = evaluate(onTop, &inside, 0.3, 0.3, 0.3);
    EXPECT_EQ(alone.color[0], 0.3) << "an alpha layer on top leaves the colour";
    EXPECT_EQ(alone.coverage, 0.0);
}

TEST_F(TextureLayersTest, InvertTurnsTheLayerColourOver) {
    HostTextureID texture = colourTexture();
    // Invert gives 1 minus each channel: (0.2, 0.6, 1.0) becomes (0.8, 0.4, 0.0).
    setInt(tf, solid(texture, 0.2, 0.6, 1.0), HOST_TXTAG_INVERT, 1);
    const Result r = evaluate(texture, &inside, 0.0, 0.0, 0.0);
    EXPECT_NEAR(r.color[0], 0.8, 1e-12);
    EXPECT_NEAR(r.color[1], 0.4, 1e-12);
    EXPECT_NEAR(r.color[2], 0.0, 1e-12);
}

TEST_F(TextureLayersTest, ScalarTexturesReadTheFirstChannelAndGiveLuminance) {
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "scalar", nullptr);
    solid(texture, 1.0, 0.0, 0.0, HOST_TXBLEND_ADD);
    // Only the first channel of the colour below counts, so the 9.0s play no part: 0.5 plus red's
    // luminance 0.299 gives 0.799 in every channel.
    const Result r = evaluate(texture, &inside, 0.5, 9.0, 9.0);
    for (double channel : r.color) EXPECT_NEAR(channel, 0.5 + 0.299, 1e-12);
}

TEST_F(TextureLayersTest, FalloffFadesTheLayerWithDistanceFromTheCentre) {
    struct Case {
        double falloff, x, expected;
    } cases[] = {{0.0, 0.9, 1.0}, {1.0, 0.5, 0.5}, {1.0, 0.25, 0.75}, {2.0, 0.75, 0.0}};
    for (const Case& c : cases) {
        HostTextureID texture = colourTexture();
        // y and z have falloff 0, so their 0.5 does not fade the layer.
        set3(tf, solid(texture, 1.0, 1.0, 1.0), HOST_TXTAG_FALLOFF, c.falloff, 0.0, 0.0);
        const HostTextureAccess at = accessAt(c.x, 0.5, 0.5);
        EXPECT_NEAR(evaluate(texture, &at, 0.0, 0.0, 0.0).color[0], c.expected, 1e-12) << c.falloff << " at " << c.x;
    }
}

// Texture space read back through a gradient on a coordinate input: range -10 to 10, so the
// output is (coordinate + 10) / 20.
TEST_F(TextureLayersTest, CentreSizeRotationAndWorldCoordinatesPlaceTheTexture) {
    struct Case {
        const char* what;
        const char* input;
        double center[3], size[3], rotation[3];
        int world;
        double object[3], world_[3];
        double expected;
    } cases[] = {
        {"as given", HOST_TXINPUT_X, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 0, {0.3, 0, 0}, {7, 0, 0}, 0.3},
        {"from the centre", HOST_TXINPUT_X, {1, 0, 0}, {1, 1, 1}, {0, 0, 0}, 0, {0.3, 0, 0}, {7, 0, 0}, -0.7},
        {"sized", HOST_TXINPUT_X, {0, 0, 0}, {2, 1, 1}, {0, 0, 0}, 0, {0.3, 0, 0}, {7, 0, 0}, 0.15},
        {"size 0 is 1", HOST_TXINPUT_X, {0, 0, 0}, {0, 1, 1}, {0, 0, 0}, 0, {0.3, 0, 0}, {7, 0, 0}, 0.3},
        {"heading", HOST_TXINPUT_X, {0, 0, 0}, {1, 1, 1}, {kHalfPi, 0, 0}, 0, {0, 0, 0.4}, {7, 0, 0}, -0.4},
        {"bank", HOST_TXINPUT_X, {0, 0, 0}, {1, 1, 1}, {0, 0, kHalfPi}, 0, {0, 0.25, 0}, {7, 0, 0}, 0.25},
        {"pitch", HOST_TXINPUT_Y, {0, 0, 0}, {1, 1, 1}, {0, kHalfPi, 0}, 0, {0, 0, 0.5}, {7, 0, 0}, 0.5},
        {"world", HOST_TXINPUT_X, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, 1, {0.3, 0, 0}, {7, 0, 0}, 7.0},
        {"z", HOST_TXINPUT_Z, {0, 0, 1}, {1, 1, 4}, {0, 0, 0}, 0, {0, 0, 3}, {7, 0, 0}, 0.5},
    };
    // Worked cases: 0.3 - 1 = -0.7 from the centre; 0.3 / 2 = 0.15 when sized; (3 - 1) / 4 = 0.5
    // along z; a quarter heading turns object z 0.4 into x -0.4.
    for (const Case& c : cases) {
        HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "space", nullptr);
        HostTexLayerID layer = tf->addLayer(texture, HOST_TXLAYER_GRADIENT);
        setInput(tf, layer, c.input);
        const double range[2] = {-10.0, 10.0};
        ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_GRADIENT_RANGE, range), 0);
        ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_CENTER, c.center), 0);
        ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_SIZE, c.size), 0);
        ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_ROTATION, c.rotation), 0);
        setInt(tf, layer, HOST_TXTAG_WORLD_COORDS, c.world);
        HostTextureAccess access = accessAt(c.object[0], c.object[1], c.object[2]);
        // The world position differs from the object one, so only the "world" case reads 7.
        std::copy(c.world_, c.world_ + 3, access.wPos);
        // The expected coordinate mapped onto the range -10..10: -0.7 gives 9.3 / 20 = 0.465.
        EXPECT_NEAR(evaluate(texture, &access, 0, 0, 0).color[0], (c.expected + 10.0) / 20.0, 1e-12) << c.what;
    }
}

TEST_F(TextureLayersTest, GradientKeysInterpolateAndHoldBeyondTheEnds) {
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "keys", nullptr);
    HostTexLayerID layer = tf->addLayer(texture, HOST_TXLAYER_GRADIENT);
    const HostGradientKey keys[] = {{0.25, {0.2, 0.2, 0.2}, 1.0}, {0.5, {1.0, 1.0, 1.0}, 1.0}, {0.75, {0.6, 0.6, 0.6}, 0.5}};
    const HostGradientKeys given{3, keys};
    ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_GRADIENT_KEYS, &given), 0);
    // The input is the colour below; the layer's alpha mixes the key colour over it.
    struct Case {
        double below, expected;
    } cases[] = {
        {-3.0, 0.2},                       // clamped to the range's start, before the first key
        {0.1, 0.2},                        // before the first key
        {0.375, 0.6},                      // halfway between the first two
        {0.625, 0.625 + 0.75 * (0.8 - 0.625)},  // halfway between the last two: 0.8 at alpha 0.75
        {5.0, 5.0 + 0.5 * (0.6 - 5.0)},    // clamped to the range's end: the last key at alpha 0.5
    };
    for (const Case& c : cases) {
        // A grey below has luminance equal to its value, so the default input "Previous Layer"
        // reads c.below.
        double color[3] = {c.below, c.below, c.below};
        // The previous-layer input needs no access record, so none is given.
        tf->evaluateTexture(texture, nullptr, color);
        EXPECT_NEAR(color[0], c.expected, 1e-12) << c.below;
    }
}

TEST_F(TextureLayersTest, DefaultKeysFollowTheRangeUntilKeysAreSet) {
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "range", nullptr);
    HostTexLayerID layer = tf->addLayer(texture, HOST_TXLAYER_GRADIENT);
    const double range[2] = {0.0, 2.0};
    ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_GRADIENT_RANGE, range), 0);
    double color[3] = {1.0, 1.0, 1.0};
    // The default keys now run from black at 0 to white at 2, so an input of 1 gives 0.5.
    tf->evaluateTexture(texture, nullptr, color);
    EXPECT_NEAR(color[0], 0.5, 1e-12);

    const HostGradientKey keys[] = {{0.0, {0, 0, 0}, 1}, {1.0, {1, 1, 1}, 1}};
    const HostGradientKeys given{2, keys};
    ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_GRADIENT_KEYS, &given), 0);
    const double wider[2] = {0.0, 4.0};
    // Had the keys followed the wider range, 0.5 would give 0.5 / 4 = 0.125 instead of staying
    // 0.5.
    ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_GRADIENT_RANGE, wider), 0);
    color[0] = 0.5;
    tf->evaluateTexture(texture, nullptr, color);
    EXPECT_NEAR(color[0], 0.5, 1e-12) << "set keys stay where they were put";

    // Choosing another input replaces the range with that input's own, 0 to a quarter turn for
    // slope.
    setInput(tf, layer, HOST_TXINPUT_SLOPE);
    double now[2];
    ASSERT_EQ(tf->getParam(layer, HOST_TXTAG_GRADIENT_RANGE, now), 0);
    EXPECT_EQ(now[0], 0.0);
    EXPECT_NEAR(now[1], kHalfPi, 1e-15) << "a new input brings its own range";
}

TEST_F(TextureLayersTest, SlopeAndIncidenceComeFromTheAccessRecord) {
    struct Case {
        const char* input;
        double normal[3], incidence, expected;  // output = angle / (pi / 2), the default range
    } cases[] = {
        {HOST_TXINPUT_SLOPE, {0, 2, 0}, 0, 0.0},     {HOST_TXINPUT_SLOPE, {3, 0, 0}, 0, 1.0},
        {HOST_TXINPUT_SLOPE, {1, 1, 0}, 0, 0.5},     {HOST_TXINPUT_SLOPE, {0, -1, 0}, 0, 1.0},
        {HOST_TXINPUT_SLOPE, {0, 0, 0}, 0, 0.0},     {HOST_TXINPUT_INCIDENCE, {0, 1, 0}, 1.0, 0.0},
        {HOST_TXINPUT_INCIDENCE, {0, 1, 0}, 0.5, 2.0 / 3.0}, {HOST_TXINPUT_INCIDENCE, {0, 1, 0}, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "angles", nullptr);
        setInput(tf, tf->addLayer(texture, HOST_TXLAYER_GRADIENT), c.input);
        HostTextureAccess access = accessAt(0, 0, 0);
        // Only the world normal and the incidence field feed these inputs.
        std::copy(c.normal, c.normal + 3, access.wNorm);
        access.incidence = c.incidence;
        EXPECT_NEAR(evaluate(texture, &access, 0, 0, 0).color[0], c.expected, 1e-12) << c.input << " " << c.expected;
    }
}

TEST_F(TextureLayersTest, PreviousLayerReadsTheLuminanceOfWhatIsBelow) {
    HostTextureID texture = colourTexture();
    solid(texture, 1.0, 0.0, 0.0);  // red below
    tf->addLayer(texture, HOST_TXLAYER_GRADIENT);  // previous layer, black to white
    const Result r = evaluate(texture, &inside, 0, 0, 0);
    // Red's luminance 0.299 read through the default black-to-white keys gives grey 0.299 in every
    // channel.
    for (double channel : r.color) EXPECT_NEAR(channel, 0.299, 1e-12);
}

TEST_F(TextureLayersTest, ProceduralPatternsAreDeterministic) {
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "noise", nullptr);
    HostTexLayerID layer = tf->addLayer(texture, HOST_TXLAYER_PROCEDURAL);
    setInt(tf, layer, HOST_TXTAG_PROCEDURAL, HOST_TXPROC_NOISE);
    HostTextureID twin = tf->create(HOST_TEXTURE_SCALAR, "twin", nullptr);
    setInt(tf, tf->addLayer(twin, HOST_TXLAYER_PROCEDURAL), HOST_TXTAG_PROCEDURAL, HOST_TXPROC_NOISE);
    // Samples along a slanted line, so all three coordinates change from one sample to the next.
    const auto sample = [&](HostTextureID t, double x) {
        const HostTextureAccess at = accessAt(x, 0.37 * x, -1.3 * x);
        return evaluate(t, &at, 0, 0, 0).color[0];
    };
    std::vector<double> values;
    double mean = 0.0;
    for (int i = 0; i < 200; ++i) {
        const double x = -50.0 + 0.5 * i;
        const double v = sample(texture, x);
        // Two samples at one spot must be bit for bit equal, and so must another texture using the
        // same pattern.
        EXPECT_EQ(v, sample(texture, x)) << "the same spot gives the same value";
        EXPECT_EQ(v, sample(twin, x)) << "and so does another texture with the same pattern";
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 1.0);
        values.push_back(v);
        mean += v / 200;
    }
    double spread = 0.0;
    for (double v : values) spread += (v - mean) * (v - mean) / 200;
    // The variance of the 200 samples must exceed 0.005, and their mean must lie within 0.15 of
    // 0.5.
    EXPECT_GT(spread, 0.005) << "noise varies";
    EXPECT_NEAR(mean, 0.5, 0.15);

    // Three octaves at contrast 1, the highest setParam accepts; the spread is now measured around
    // 0.5, not around the mean.
    const double moreContrast[3] = {3.0, 1.0, 0.0};
    ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_PROC_PARAMS, moreContrast), 0);
    double contrastSpread = 0.0;
    for (int i = 0; i < 200; ++i) {
        const double v = sample(texture, -50.0 + 0.5 * i);
        contrastSpread += (v - 0.5) * (v - 0.5) / 200;
    }
    EXPECT_GT(contrastSpread, spread) << "contrast pushes values apart";

    // The checker, evaluated alone at texture positions (u, v, 0).
    HostTexLayerID checker = tf->addLayer(texture, HOST_TXLAYER_PROCEDURAL);
    struct Spot {
        double u, v, alpha;
    } spots[] = {{0.5, 0.5, 1.0}, {1.5, 0.5, 0.0}, {1.5, 1.5, 1.0}, {-0.5, 0.5, 0.0}, {-0.5, -0.5, 1.0}};
    for (const Spot& s : spots) {
        const HostTextureSpot spot{s.u, s.v, 0, 0};
        double color[3], alpha;
        // evaluate runs a single layer at a texture position, giving its colour and alpha without
        // the layers around it.
        ASSERT_EQ(tf->evaluate(checker, &spot, color, &alpha), 0);
        EXPECT_EQ(alpha, s.alpha) << s.u << ", " << s.v;
        EXPECT_NEAR(color[0], 1.0, 1e-12) << "white, as luminance";
    }
}

TEST_F(TextureLayersTest, AGradientLayerAloneGivesItsBar) {
    HostTextureID texture = colourTexture();
    HostTexLayerID layer = tf->addLayer(texture, HOST_TXLAYER_GRADIENT);
    for (double u : {0.0, 0.25, 1.0, 2.0}) {
        const HostTextureSpot spot{u, 0.5, 0, 0};
        double color[3], alpha;
        ASSERT_EQ(tf->evaluate(layer, &spot, color, &alpha), 0);
        // Alone, a gradient layer takes u as its input through the default keys, so its colour is
        // u itself, held at white from u = 1 on.
        EXPECT_NEAR(color[1], std::min(u, 1.0), 1e-12);
        EXPECT_EQ(alpha, 1.0);
    }
}

TEST_F(TextureLayersTest, RemovingALayerKeepsTheOthersInOrder) {
    HostTextureID texture = colourTexture();
    HostTexLayerID a = solid(texture, 1, 0, 0), b = solid(texture, 0, 1, 0), c = solid(texture, 0, 0, 1);
    ASSERT_EQ(tf->removeLayer(b), 0);
    EXPECT_EQ(texture_test::layersOf(tf, texture), (std::vector<HostTexLayerID>{a, c}));
    // A removed layer is no longer known: its type is -1, and removing it again fails.
    EXPECT_EQ(tf->layerType(b), -1);
    EXPECT_EQ(tf->removeLayer(b), -1) << "already gone";
    EXPECT_EQ(tf->removeLayer(nullptr), -1);
    EXPECT_EQ(tf->removeLayer(texture), -1) << "a texture is no layer";
    // c is now the top layer, full blue at full opacity over the rest.
    EXPECT_EQ(evaluate(texture, &inside, 0, 0, 0).color[2], 1.0);
}

TEST_F(TextureLayersTest, UnknownTexturesAndMissingAccessRecords) {
    double color[3] = {0.1, 0.2, 0.3};
    // Neither the host's address nor null is a texture: coverage 0, and the colour is left as
    // given.
    EXPECT_EQ(tf->evaluateTexture(&host, &inside, color), 0.0);
    EXPECT_EQ(tf->evaluateTexture(nullptr, nullptr, color), 0.0);
    EXPECT_EQ(color[0], 0.1);
    EXPECT_EQ(color[2], 0.3);
    // A null colour also gives coverage 0.
    EXPECT_EQ(tf->evaluateTexture(colourTexture(), &inside, nullptr), 0.0);

    // Without an access record the layers see the origin, which lies in the checker's full cube.
    HostTextureID texture = colourTexture();
    solid(texture, 0.0, 1.0, 0.0);
    EXPECT_EQ(evaluate(texture, nullptr, 0, 0, 0).color[1], 1.0);
    // An image layer without a picture covers nothing.
    tf->addLayer(texture, HOST_TXLAYER_IMAGE);
    // The image layer has no picture and adds no coverage, so coverage stays at the green layer's
    // 1.
    EXPECT_EQ(evaluate(texture, nullptr, 0, 0, 0).coverage, 1.0);
}

TEST_F(TextureLayersTest, EvaluationsSeeWholeChangesOnly) {
    HostTextureID texture = colourTexture();
    HostTexLayerID layer = solid(texture, 0.25, 0.25, 0.25);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, evaluated{0};
    std::vector<std::thread> readers;
    // Three readers evaluate without pause while the main thread changes the texture.
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                double color[3] = {0, 0, 0};
                tf->evaluateTexture(texture, &inside, color);
                // Any mix of the two colours, or of an old and a new layer list, counts as torn.
                const bool low = color[0] == 0.25 && color[1] == 0.25 && color[2] == 0.25;
                const bool high = color[0] == 0.75 && color[1] == 0.75 && color[2] == 0.75;
                if (!low && !high) ++torn;
                ++evaluated;
            }
        });
    for (int i = 0; i < 400; ++i) {
        // Even steps set 0.75 and odd steps 0.25; the last step, 399, leaves 0.25.
        const double v = i % 2 ? 0.25 : 0.75;
        const double colour[3] = {v, v, v};
        tf->setParam(layer, HOST_TXTAG_COLOR, colour);
        HostTexLayerID extra = tf->addLayer(texture, HOST_TXLAYER_IMAGE);  // covers nothing
        tf->removeLayer(extra);
    }
    while (evaluated.load() < 100) std::this_thread::yield();
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// -- projections, on a service of their own with a picture and a UV map lookup --------------

class TextureProjectionTest : public ::testing::Test {
protected:
    // The service finds only this fixture's picture, and gives UVs only for uvMap, objectItem,
    // polygon 7 and points listed in uvs.
    TextureProjectionTest()
        : service([this](HostImageID id) { return id == &picture ? &picture : nullptr; },
                  [this](HostVMapID vmap, HostItemID object, HostPolygonID polygon, HostPointID point, float uv[2]) {
                      if (vmap != &uvMap || object != &objectItem || polygon != 7) return false;
                      const auto found = uvs.find(point);
                      if (found == uvs.end()) return false;
                      uv[0] = found->second[0];
                      uv[1] = found->second[1];
                      return true;
                  }) {
        // Red, green / blue, white.
        picture.width = picture.height = 2;
        picture.channels = 3;
        picture.pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    }

    // Each layer gets a texture of its own, recorded in textureOf so colourAt can evaluate it.
    HostTexLayerID imageLayer(int projection, int axis) {
        HostTextureID texture = service.create(HOST_TEXTURE_COLOR, "projected", nullptr);
        HostTexLayerID layer = service.addLayer(texture, HOST_TXLAYER_IMAGE);
        HostImageID image = &picture;
        HostVMapID vmap = &uvMap;
        EXPECT_EQ(service.setParam(layer, HOST_TXTAG_IMAGE, &image), 0);
        EXPECT_EQ(service.setParam(layer, HOST_TXTAG_PROJECTION, &projection), 0);
        EXPECT_EQ(service.setParam(layer, HOST_TXTAG_AXIS, &axis), 0);
        EXPECT_EQ(service.setParam(layer, HOST_TXTAG_VMAP, &vmap), 0);
        textureOf[layer] = texture;
        return layer;
    }

    // The colour as three letters: r, g, b (each 0 or 1), "-" where the layer covers nothing.
    std::string colourAt(HostTexLayerID layer, const HostTextureAccess& access) {
        double color[3] = {0, 0, 0};
        // Coverage 0 means the layer gave nothing here, shown as "-".
        if (service.evaluateTexture(textureOf[layer], &access, color) == 0.0) return "-";
        std::string out;
        // Each channel rounds to 0 or 1 at 0.5, enough to tell the four pixels apart.
        for (double c : color) out += c > 0.5 ? '1' : '0';
        return out;
    }

    vhost::Image picture;
    // Their addresses are the map and object the UV lookup answers for.
    int uvMap = 0;
    int objectItem = 0;
    std::map<HostPointID, std::array<float, 2>> uvs;
    std::map<HostTexLayerID, HostTextureID> textureOf;
    // Declared last, so every field its lookups read is built before it.
    vhost::TextureService service;
};

TEST_F(TextureProjectionTest, PlanarCylindricalAndSphericalProjections) {
    struct Case {
        const char* what;
        int projection, axis;
        double p[3];
        const char* color;
    } cases[] = {
        {"planar z top left", HOST_TXPROJ_PLANAR, 2, {-0.25, 0.25, 5}, "100"},
        {"planar z bottom right", HOST_TXPROJ_PLANAR, 2, {0.25, -0.25, -5}, "111"},
        {"planar x top right", HOST_TXPROJ_PLANAR, 0, {3, 0.25, 0.25}, "010"},
        {"planar y bottom left", HOST_TXPROJ_PLANAR, 1, {-0.25, 3, 0.25}, "001"},
        {"cylindrical y top right", HOST_TXPROJ_CYLINDRICAL, 1, {1, 0.25, 1}, "010"},
        {"cylindrical y bottom left", HOST_TXPROJ_CYLINDRICAL, 1, {-1, -0.25, 1}, "001"},
        {"spherical y top right", HOST_TXPROJ_SPHERICAL, 1, {1, 1, 1}, "010"},
        {"spherical y bottom left", HOST_TXPROJ_SPHERICAL, 1, {-1, -1, 1}, "001"},
        {"spherical z top left", HOST_TXPROJ_SPHERICAL, 2, {-1, -1, 1}, "100"},
    };
    for (const Case& c : cases) {
        HostTexLayerID layer = imageLayer(c.projection, c.axis);
        EXPECT_EQ(colourAt(layer, accessAt(c.p[0], c.p[1], c.p[2])), c.color) << c.what;
    }
}

TEST_F(TextureProjectionTest, UVProjectionMixesTheVertexMapByTheVertexWeights) {
    uvs[1] = {0.1f, 0.9f};  // top left of the picture (map v counts up)
    uvs[2] = {0.9f, 0.9f};  // top right
    uvs[3] = {0.9f, 0.1f};  // bottom right
    HostTexLayerID layer = imageLayer(HOST_TXPROJ_UV, 0);
    struct Case {
        const char* what;
        void* object;
        HostPolygonID polygon;
        int count;
        HostPointID verts[3];
        float weights[3];
        const char* color;
    } cases[] = {
        {"mostly the first", &objectItem, 7, 2, {1, 2, 0}, {0.75f, 0.25f, 0}, "100"},
        {"mostly the second", &objectItem, 7, 2, {1, 2, 0}, {0.25f, 0.75f, 0}, "010"},
        {"down to the third", &objectItem, 7, 3, {2, 3, 0}, {0.2f, 0.8f, 0}, "111"},
        {"a vertex without a value is left out", &objectItem, 7, 2, {9, 2, 0}, {0.9f, 0.1f, 0}, "010"},
        {"no weights: the plain mean", &objectItem, 7, 2, {1, 1, 0}, {0, 0, 0}, "100"},
        {"no value at all", &objectItem, 7, 1, {9, 0, 0}, {1, 0, 0}, "-"},
        {"another polygon", &objectItem, 8, 1, {1, 0, 0}, {1, 0, 0}, "-"},
        {"no object", nullptr, 7, 1, {1, 0, 0}, {1, 0, 0}, "-"},
    };
    // Weighted UVs of the points that have one: 0.75 * 0.1 + 0.25 * 0.9 = 0.3 lands in the left
    // column (red); weights 0.2 and 0.8 of points 2 and 3 give u 0.9, v 0.26, bottom right
    // (white); point 9 has no UV, so point 2 alone gives green.
    for (const Case& c : cases) {
        HostTextureAccess access = accessAt(0, 0, 0);
        access.objID = c.object;
        access.polygon = c.polygon;
        access.vertCount = c.count;
        std::copy(c.verts, c.verts + 3, access.verts);
        std::copy(c.weights, c.weights + 3, access.weights);
        EXPECT_EQ(colourAt(layer, access), c.color) << c.what;
    }
    // The lookup answers only for uvMap, so any other map gives no UV and the layer covers
    // nothing.
    HostVMapID otherMap = &objectItem;
    ASSERT_EQ(service.setParam(layer, HOST_TXTAG_VMAP, &otherMap), 0);
    HostTextureAccess access = accessAt(0, 0, 0);
    access.objID = &objectItem;
    access.polygon = 7;
    access.vertCount = 1;
    access.verts[0] = 1;
    access.weights[0] = 1.0f;
    EXPECT_EQ(colourAt(layer, access), "-") << "another map has no values here";
}

}  // namespace
