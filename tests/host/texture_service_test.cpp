// "Texture Functions 3" as a module sees it through the lookup function: the names, textures and
// their layers, layer parameters, the sampling of image layers (nearest, blended, antialiased,
// wrapped, scalar or colour), unknown IDs, and evaluations from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "host/host.h"
#include "hostapi/services.h"
#include "hostapi/texture.h"

namespace {

HostTextureFuncs* textureFuncs(const char* name = HOST_TEXTUREFUNCS_NAME) {
    return static_cast<HostTextureFuncs*>(vhost::Host::globalLookup(name, HOST_GLOBAL_TRANSIENT));
}

// One 8-bit value as the texture gives it.
double byte(int value) { return value / 255.0; }

double luminance(double r, double g, double b) { return 0.299 * r + 0.587 * g + 0.114 * b; }

class TextureServiceTest : public ::testing::Test {
protected:
    // Builds an image in the host's scene and returns the address of the scene's stored copy as
    // its ID. setParam later accepts only such listed addresses. The name is numbered by how many
    // images the scene holds at that moment.
    HostImageID addImage(int width, int height, int channels, std::vector<uint8_t> pixels) {
        vhost::Image image;
        image.name = "image" + std::to_string(host.scene().images().size());
        image.width = width;
        image.height = height;
        image.channels = channels;
        image.pixels = std::move(pixels);
        // The ID points at the copy the scene keeps, not at the local, which has already been
        // moved from.
        return &host.scene().addImage(std::move(image));
    }

    // Black, white / grey, black under alpha 0.
    HostImageID checker() {
        // Four channels (RGBA), row by row: the first row is black then white, the second is grey
        // 128 then a black pixel with alpha 0.
        return addImage(2, 2, 4, {0, 0, 0, 255, 255, 255, 255, 255, 128, 128, 128, 255, 0, 0, 0, 0});
    }

    // An image layer of a new texture showing image.
    HostTexLayerID imageLayer(HostImageID image, int colorType = HOST_TEXTURE_SCALAR) {
        HostTextureID texture = tf->create(colorType, "test", nullptr);
        HostTexLayerID layer = tf->addLayer(texture, HOST_TXLAYER_IMAGE);
        // setParam takes the address of the value, so the HostImageID is passed by pointer.
        EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_IMAGE, &image), 0);
        return layer;
    }

    // ASSERT_* needs a void function. The tag is streamed so that a failing call names its
    // parameter.
    void setInt(HostTexLayerID layer, int tag, int value) { ASSERT_EQ(tf->setParam(layer, tag, &value), 0) << tag; }

    struct Sample {
        int result;
        double color[3];
        double alpha;
    };
    // spotU and spotV give the size of the sampled footprint, and 0 samples a single point. Sample
    // starts zeroed, so any output that evaluate leaves unwritten reads as 0.
    Sample evaluate(HostTexLayerID layer, double u, double v, double spotU = 0.0, double spotV = 0.0) {
        Sample s{};
        const HostTextureSpot spot{u, v, spotU, spotV};
        s.result = tf->evaluate(layer, &spot, s.color, &s.alpha);
        return s;
    }

    vhost::Host host;
    // Declared after host, so it is initialised once the host exists and the lookup can find the
    // service.
    HostTextureFuncs* tf = textureFuncs();
};

// The service answers to both names with the same table, and removing it under the current name
// leaves the older name in place.
TEST_F(TextureServiceTest, OfferedUnderBothNamesAndGoneWithTheHost) {
    ASSERT_NE(tf, nullptr);
    EXPECT_EQ(textureFuncs(HOST_TEXTUREFUNCS_NAME_1), tf);
    host.removeService(HOST_TEXTUREFUNCS_NAME);
    EXPECT_EQ(textureFuncs(), nullptr);
    EXPECT_EQ(textureFuncs(HOST_TEXTUREFUNCS_NAME_1), tf) << "the older name stays";
    // Offers the service again, since the lookup is global and the following tests look it up by
    // this name.
    host.restoreService(HOST_TEXTUREFUNCS_NAME);
}

// A plain test rather than the fixture, so the host's scope can end inside the test while tf is
// still used.
TEST(TextureServiceLifetime, TexturesDieWithTheirHost) {
    HostTextureFuncs* tf = nullptr;
    HostTextureID kept = nullptr;
    {
        vhost::Host host;
        tf = textureFuncs();
        kept = tf->create(HOST_TEXTURE_COLOR, "kept", nullptr);
        ASSERT_NE(kept, nullptr);
    }
    // The function table is still callable after its host is gone, but every texture that host
    // made is forgotten.
    EXPECT_EQ(tf->name(kept), nullptr) << "no host, no texture";
    EXPECT_EQ(tf->addLayer(kept, HOST_TXLAYER_IMAGE), nullptr);
    vhost::Host next;
    EXPECT_EQ(tf->name(kept), nullptr) << "an ID of the earlier host means nothing to the next";
    HostTextureID fresh = tf->create(HOST_TEXTURE_COLOR, "fresh", nullptr);
    EXPECT_NE(fresh, kept);
    EXPECT_STREQ(tf->name(fresh), "fresh");
}

TEST_F(TextureServiceTest, CreateNameAndDestroy) {
    char name[] = "pen";
    HostTextureID texture = tf->create(HOST_TEXTURE_COLOR, name, &host);
    ASSERT_NE(texture, nullptr);
    name[0] = 'x';
    EXPECT_STREQ(tf->name(texture), "pen") << "the name is copied";
    // A null name is stored as the empty string.
    EXPECT_STREQ(tf->name(tf->create(HOST_TEXTURE_SCALAR, nullptr, nullptr)), "");
    // Colour types outside the known ones are refused with a null ID.
    EXPECT_EQ(tf->create(7, "bad", nullptr), nullptr);
    EXPECT_EQ(tf->create(-1, "bad", nullptr), nullptr);

    HostTexLayerID layer = tf->addLayer(texture, HOST_TXLAYER_IMAGE);
    ASSERT_NE(layer, nullptr);
    tf->destroy(texture);
    EXPECT_EQ(tf->name(texture), nullptr);
    EXPECT_EQ(tf->layerType(layer), -1) << "its layers go with it";
    EXPECT_EQ(tf->firstLayer(texture), nullptr);
    // A second destroy of the same ID must be a harmless no-op.
    tf->destroy(texture);  // twice: nothing happens
}

TEST_F(TextureServiceTest, LayersInOrder) {
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "layers", nullptr);
    EXPECT_EQ(tf->firstLayer(texture), nullptr) << "a new texture has no layer";
    HostTexLayerID first = tf->addLayer(texture, HOST_TXLAYER_IMAGE);
    HostTexLayerID second = tf->addLayer(texture, HOST_TXLAYER_IMAGE);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(tf->firstLayer(texture), first);
    EXPECT_EQ(tf->nextLayer(texture, first), second);
    EXPECT_EQ(tf->nextLayer(texture, second), nullptr);
    EXPECT_EQ(tf->layerType(second), HOST_TXLAYER_IMAGE);
    // Unknown layer types give a null layer, and the texture's layer list stays as it was.
    EXPECT_EQ(tf->addLayer(texture, 9), nullptr);
    EXPECT_EQ(tf->addLayer(texture, -1), nullptr);

    HostTextureID other = tf->create(HOST_TEXTURE_SCALAR, "other", nullptr);
    EXPECT_EQ(tf->nextLayer(other, first), nullptr) << "a layer of another texture";
    // A texture ID passed where a layer is expected is not taken for a layer.
    EXPECT_EQ(tf->layerType(texture), -1) << "a texture is no layer";
}

TEST_F(TextureServiceTest, ParametersHaveDefaultsAndRefuseBadValues) {
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "params", nullptr);
    HostTexLayerID layer = tf->addLayer(texture, HOST_TXLAYER_IMAGE);
    // listed is a real scene image, and image starts null so the first getParam must write it.
    HostImageID image = nullptr, listed = checker();
    int flag = -1;
    double strength = -1.0;
    ASSERT_EQ(tf->getParam(layer, HOST_TXTAG_IMAGE, &image), 0);
    EXPECT_EQ(image, nullptr);
    // Both flags default to off.
    for (int tag : {HOST_TXTAG_ANTIALIAS, HOST_TXTAG_PIXEL_BLEND}) {
        ASSERT_EQ(tf->getParam(layer, tag, &flag), 0);
        EXPECT_EQ(flag, 0) << tag;
    }
    for (int tag : {HOST_TXTAG_WRAP_U, HOST_TXTAG_WRAP_V}) {
        ASSERT_EQ(tf->getParam(layer, tag, &flag), 0);
        EXPECT_EQ(flag, HOST_TXWRAP_REPEAT) << tag;
    }
    // AA strength defaults to 1.0.
    ASSERT_EQ(tf->getParam(layer, HOST_TXTAG_AA_STRENGTH, &strength), 0);
    EXPECT_EQ(strength, 1.0);

    EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_IMAGE, &listed), 0);
    const double half = 0.5;
    EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_AA_STRENGTH, &half), 0);
    setInt(layer, HOST_TXTAG_ANTIALIAS, 1);
    setInt(layer, HOST_TXTAG_PIXEL_BLEND, 1);
    setInt(layer, HOST_TXTAG_WRAP_V, HOST_TXWRAP_EDGE);

    // Refused values change nothing.
    int notAnImage = 0;
    // The address of a local int is not a listed image, so setParam must refuse it even though the
    // pointer is valid.
    HostImageID unlisted = &notAnImage;
    // A negative strength and a NaN strength are both refused.
    const double negative = -1.0, notANumber = std::nan("");
    const int two = 2, seven = 7;
    EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_IMAGE, &unlisted), -1);
    EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_AA_STRENGTH, &negative), -1);
    EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_AA_STRENGTH, &notANumber), -1);
    EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_ANTIALIAS, &two), -1);
    EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_WRAP_V, &seven), -1);
    EXPECT_EQ(tf->setParam(layer, 99, &two), -1) << "unknown tag";
    // A parameter tag that belongs to another layer kind is refused on an image layer.
    EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_PROCEDURAL, &two), -1) << "a tag of another kind";
    EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_ANTIALIAS, nullptr), -1);
    EXPECT_EQ(tf->getParam(layer, 99, &flag), -1);
    EXPECT_EQ(tf->getParam(layer, HOST_TXTAG_ANTIALIAS, nullptr), -1);

    // Reads every parameter back to prove that the refused calls above left the earlier values
    // intact.
    ASSERT_EQ(tf->getParam(layer, HOST_TXTAG_IMAGE, &image), 0);
    EXPECT_EQ(image, listed);
    ASSERT_EQ(tf->getParam(layer, HOST_TXTAG_AA_STRENGTH, &strength), 0);
    EXPECT_EQ(strength, 0.5);
    ASSERT_EQ(tf->getParam(layer, HOST_TXTAG_ANTIALIAS, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(tf->getParam(layer, HOST_TXTAG_PIXEL_BLEND, &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(tf->getParam(layer, HOST_TXTAG_WRAP_V, &flag), 0);
    EXPECT_EQ(flag, HOST_TXWRAP_EDGE);
    ASSERT_EQ(tf->getParam(layer, HOST_TXTAG_WRAP_U, &flag), 0);
    EXPECT_EQ(flag, HOST_TXWRAP_REPEAT);

    HostImageID none = nullptr;
    // Setting a null image is accepted and clears the picture, unlike an unlisted non-null one.
    EXPECT_EQ(tf->setParam(layer, HOST_TXTAG_IMAGE, &none), 0) << "null takes the picture away";
}

TEST_F(TextureServiceTest, UnknownIDsAreNoOps) {
    int junk = 0;
    // Null, the address of an unrelated stack object, and an all-ones pointer value: none of them
    // was handed out by the service.
    void* const bad[] = {nullptr, &junk, reinterpret_cast<void*>(~std::uintptr_t{0})};
    const HostTextureSpot spot{0.5, 0.5, 0.0, 0.0};
    for (void* id : bad) {
        tf->destroy(id);
        tf->newTime(id, 1.0, 30);
        EXPECT_EQ(tf->name(id), nullptr);
        EXPECT_EQ(tf->firstLayer(id), nullptr);
        EXPECT_EQ(tf->nextLayer(id, id), nullptr);
        EXPECT_EQ(tf->addLayer(id, HOST_TXLAYER_IMAGE), nullptr);
        EXPECT_EQ(tf->layerType(id), -1);
        const int one = 1;
        int out = 0;
        EXPECT_EQ(tf->setParam(id, HOST_TXTAG_ANTIALIAS, &one), -1);
        EXPECT_EQ(tf->getParam(id, HOST_TXTAG_ANTIALIAS, &out), -1);
        double color[3] = {9, 9, 9}, alpha = 9;
        EXPECT_EQ(tf->evaluate(id, &spot, color, &alpha), -1);
        // A failed evaluate still writes its outputs, zeroing both the colour and the alpha.
        EXPECT_EQ(color[0], 0.0);
        EXPECT_EQ(alpha, 0.0);
    }
    HostTexLayerID layer = imageLayer(checker());
    double color[3], alpha;
    // With a valid layer, a null spot or either null output pointer still fails.
    EXPECT_EQ(tf->evaluate(layer, nullptr, color, &alpha), -1);
    EXPECT_EQ(tf->evaluate(layer, &spot, nullptr, &alpha), -1);
    EXPECT_EQ(tf->evaluate(layer, &spot, color, nullptr), -1);
}

TEST_F(TextureServiceTest, LayerWithoutAListedPictureGivesNothing) {
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "empty", nullptr);
    HostTexLayerID empty = tf->addLayer(texture, HOST_TXLAYER_IMAGE);
    EXPECT_EQ(evaluate(empty, 0.5, 0.5).result, -1);
    HostImageID image = checker();
    HostTexLayerID layer = imageLayer(image);
    ASSERT_EQ(evaluate(layer, 0.25, 0.25).result, 0);
    // The layer keeps its image ID, but evaluation checks that the scene still lists it, so
    // removing the image makes sampling fail with alpha 0.
    ASSERT_TRUE(host.scene().removeImage(image));
    const Sample gone = evaluate(layer, 0.25, 0.25);
    EXPECT_EQ(gone.result, -1);
    EXPECT_EQ(gone.alpha, 0.0);
}

// The sampling rules on the 2 x 2 checker (pixels black, white / grey 128, black under alpha 0).
TEST_F(TextureServiceTest, ImageLayersSampleByPixelBlendingAntialiasingAndWrapping) {
    const double grey = byte(128);
    // value is expected in all three channels. The checker is grey throughout, so a scalar
    // texture's luminance equals the pixel value.
    struct Case {
        const char* what;
        int blend, aa, wrap;
        double u, v, spot;
        double value, alpha;
    } cases[] = {
        {"nearest black", 0, 0, HOST_TXWRAP_REPEAT, 0.25, 0.25, 0, 0.0, 1.0},
        {"nearest white", 0, 0, HOST_TXWRAP_REPEAT, 0.99, 0.01, 0, 1.0, 1.0},
        {"nearest grey", 0, 0, HOST_TXWRAP_REPEAT, 0.3, 0.7, 0, grey, 1.0},
        {"nearest transparent", 0, 0, HOST_TXWRAP_REPEAT, 0.75, 0.75, 0, 0.0, 0.0},
        // A stamp twice the image's size: its first row at u = 1/8, 3/8, 5/8, 7/8; beyond the
        // outer pixel centres the edge pixel holds.
        {"blended 1/8", 1, 0, HOST_TXWRAP_RESET, 0.125, 0.125, 0, 0.0, 1.0},
        {"blended 3/8", 1, 0, HOST_TXWRAP_RESET, 0.375, 0.125, 0, 0.25, 1.0},
        {"blended 5/8", 1, 0, HOST_TXWRAP_EDGE, 0.625, 0.125, 0, 0.75, 1.0},
        {"blended 7/8", 1, 0, HOST_TXWRAP_RESET, 0.875, 0.125, 0, 1.0, 1.0},
        // Tiled, the neighbours across the edges are the far side's pixels: all four pixels
        // meet at the corner, the transparent one lending no colour.
        {"blended across the seam", 1, 0, HOST_TXWRAP_REPEAT, 0.0, 0.0, 0, (1 + grey) / 3, 0.75},
        // Half white, half transparent: the transparent pixel lends no colour.
        {"blended by alpha", 1, 0, HOST_TXWRAP_RESET, 0.75, 0.5, 0, 1.0, 0.5},
        // A box of 2 x 2 image pixels (one stamp pixel of 0.5 at strength 2), 4 x 4 samples:
        // around the black pixel 9 samples land on the picture (4 black, 2 white, 2 grey, 1
        // transparent), around the white one 7 (2 black, 4 white, 1 grey, 2 transparent).
        {"antialiased black", 0, 1, HOST_TXWRAP_RESET, 0.25, 0.25, 0.5, (2 + 2 * grey) / 8, 8.0 / 16},
        {"antialiased white", 0, 1, HOST_TXWRAP_RESET, 0.75, 0.25, 0.5, (4 + grey) / 7, 7.0 / 16},
        {"antialiased at no footprint", 0, 1, HOST_TXWRAP_RESET, 0.25, 0.25, 0, 0.0, 1.0},
        // Off the picture.
        {"reset", 0, 0, HOST_TXWRAP_RESET, 1.25, 0.25, 0, 0.0, 0.0},
        {"reset before", 0, 0, HOST_TXWRAP_RESET, -0.01, 0.25, 0, 0.0, 0.0},
        {"repeat", 0, 0, HOST_TXWRAP_REPEAT, 1.25, 0.25, 0, 0.0, 1.0},
        {"repeat before", 0, 0, HOST_TXWRAP_REPEAT, -0.25, 0.25, 0, 1.0, 1.0},
        {"edge", 0, 0, HOST_TXWRAP_EDGE, 1.25, 0.25, 0, 1.0, 1.0},
        {"edge before", 0, 0, HOST_TXWRAP_EDGE, -3.0, 0.75, 0, grey, 1.0},
    };
    const HostImageID image = checker();
    for (const Case& c : cases) {
        // A new layer per case, so no setting carries over from the previous case.
        HostTexLayerID layer = imageLayer(image);
        setInt(layer, HOST_TXTAG_PIXEL_BLEND, c.blend);
        setInt(layer, HOST_TXTAG_ANTIALIAS, c.aa);
        // Strength 2 is set for every case but only matters where antialiasing is on. It turns the
        // 0.5 spot into a box of 2 x 2 image pixels.
        const double strength = 2.0;
        ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_AA_STRENGTH, &strength), 0);
        setInt(layer, HOST_TXTAG_WRAP_U, c.wrap);
        setInt(layer, HOST_TXTAG_WRAP_V, c.wrap);
        const Sample s = evaluate(layer, c.u, c.v, c.spot, c.spot);
        ASSERT_EQ(s.result, 0) << c.what;
        // Colours are compared with a tolerance because blending and averaging produce inexact
        // fractions such as (1 + grey) / 3.
        for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(s.color[channel], c.value, 1e-9) << c.what;
        EXPECT_NEAR(s.alpha, c.alpha, 1e-9) << c.what;
    }
}

TEST_F(TextureServiceTest, AntialiasingStrengthScalesTheFootprint) {
    // One black pixel amid eight white ones: a wider box takes in more white.
    std::vector<uint8_t> row(9 * 3, 255);
    // Bytes 12 to 14 are pixel 4 of the nine RGB pixels, the middle one, which u = 0.5 falls in.
    row[12] = row[13] = row[14] = 0;
    HostTexLayerID layer = imageLayer(addImage(9, 1, 3, row));
    setInt(layer, HOST_TXTAG_ANTIALIAS, 1);
    const double pixel = 1.0 / 9;  // the footprint: one picture pixel
    double previous = -1.0;
    // Strength 0 leaves no box and reads the black centre pixel (0). Each larger strength widens
    // the box over more white pixels, so the value must rise strictly.
    for (double strength : {0.0, 2.0, 4.0, 8.0}) {
        ASSERT_EQ(tf->setParam(layer, HOST_TXTAG_AA_STRENGTH, &strength), 0);
        const Sample s = evaluate(layer, 0.5, 0.5, pixel, pixel);
        EXPECT_GT(s.color[0], previous) << strength;
        // Three channels carry no alpha, so every sample counts as opaque.
        EXPECT_EQ(s.alpha, 1.0) << "an image without alpha";
        previous = s.color[0];
    }
    // At strength 8 the box spans eight pixels with one sample each. One of them is black, giving
    // 7/8 exactly.
    EXPECT_EQ(previous, 7.0 / 8) << "eight samples across eight pixels, one of them black";
}

TEST_F(TextureServiceTest, ColourTexturesKeepTheChannelsScalarOnesGiveLuminance) {
    const HostImageID orange = addImage(1, 1, 3, {255, 128, 0});
    // A colour texture passes the channels through unchanged as byte / 255, which is why exact
    // equality is used here.
    const Sample colour = evaluate(imageLayer(orange, HOST_TEXTURE_COLOR), 0.5, 0.5);
    EXPECT_EQ(colour.color[0], 1.0);
    EXPECT_EQ(colour.color[1], byte(128));
    EXPECT_EQ(colour.color[2], 0.0);
    // A scalar texture puts the same luminance into all three channels, computed from the pixel's
    // byte / 255 channels.
    const Sample scalar = evaluate(imageLayer(orange, HOST_TEXTURE_SCALAR), 0.5, 0.5);
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_NEAR(scalar.color[channel], luminance(1.0, byte(128), 0.0), 1e-12);
}

TEST_F(TextureServiceTest, EvaluationsRunSideBySideWithTexturesComingAndGoing) {
    HostTexLayerID layer = imageLayer(checker());
    setInt(layer, HOST_TXTAG_PIXEL_BLEND, 1);
    setInt(layer, HOST_TXTAG_ANTIALIAS, 1);
    // The reference sample is taken on one thread before any others start, with blending and
    // antialiasing both on so the most work runs concurrently.
    const Sample expected = evaluate(layer, 0.3, 0.4, 0.1, 0.1);
    // Atomic because all three sampling threads increment it.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                const Sample s = evaluate(layer, 0.3, 0.4, 0.1, 0.1);
                // Exact equality: the same inputs must give bit-identical results on every thread,
                // even while other textures come and go.
                if (s.result != 0 || s.color[0] != expected.color[0] || s.alpha != expected.alpha) ++mismatches;
            }
        });
    // A fourth thread creates, extends and destroys unrelated textures throughout, exercising the
    // service's texture bookkeeping alongside evaluate.
    threads.emplace_back([&] {
        for (int i = 0; i < 300; ++i) {
            HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, "churn", nullptr);
            tf->addLayer(texture, HOST_TXLAYER_IMAGE);
            tf->destroy(texture);
        }
    });
    // Joins every thread before reading the counter, so all increments are counted.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
