// Outline pens: stamp sizes, hard and soft shapes, stretch and rotation, shape areas, image
// pens read through the layer's host texture, spacing footprints in the paint bit map, and
// stamps clipped at the edges of the band's maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "fake_host.h"
#include "module/global.h"
#include "zazodezive/layer.h"
#include "zazodezive/pen_tex.h"

namespace {

// Field order matters: the tests' brace lists fill type, size, softness, stretch, angle, space and
// penAntialias in that order. Omitted fields keep these defaults, which give a hard, unstretched,
// unturned circle.
struct PenShape {
    int type = TT_PEN_CIRCLE;
    float size = 1.0f;
    float softness = 1.0f;
    float stretch = 1.0f;
    float angle = 0.0f;
    float space = 0.1f;
    int penAntialias = 1;
};

// A pen that frees itself.
struct Pen {
    // Value-initialised, so every field is zero before buildShape or PenFromLayer fills it.
    TTPen pen{};
    // Runs on every way out of a test, including a failed ASSERT, so each built pen is released.
    ~Pen() { DeletePen(&pen); }
};

// Copies the shape into the pen with opacity fixed at 1 and builds it at scale s. The tests expect
// 1 from a successful build and 0 when an image pen has nothing to draw.
int buildShape(Pen &p, const PenShape &shape, float s)
{
    p.pen.penType = shape.type;
    p.pen.size = shape.size;
    p.pen.softness = shape.softness;
    p.pen.opacity = 1.0f;
    p.pen.stretch = shape.stretch;
    p.pen.angle = shape.angle;
    p.pen.space = shape.space;
    p.pen.penAntialias = shape.penAntialias;
    return MakePen(&p.pen, TT_PEN_BUILD, s);
}

// A toon map with padding columns after each row, all 255.
struct ToonMap {
    // stride is width plus the padding. The padding bytes start at 255, and tests that scan up to
    // stride expect them to stay 255, so a stamp writing past width shows.
    int width, height, stride;
    std::vector<uint8_t> bytes;
    ToonMap(int w, int h, int pad = 3)
        : width(w), height(h), stride(w + pad), bytes(static_cast<size_t>((w + pad) * h), 255) {}
    // Indexes by stride, so x may go up to stride - 1 to read the padding.
    uint8_t at(int x, int y) const { return bytes[static_cast<size_t>(y * stride + x)]; }
    // Passes no ink filter and no user data. The return value is the count of map pixels the stamp
    // took, which tests match against the pixels they see changed.
    int stamp(const TTPen &pen, float opacity, int cx, int cy)
    {
        return StampPen(&pen, opacity, cx, cy, bytes.data(), width, height, stride, nullptr,
                        nullptr);
    }
};

// Bounding box extents of the stamp pixels with at least half ink.
void inkExtent(const TTPen &pen, int *w, int *h)
{
    // The box starts empty; if no pixel is half inked, w comes out as -pen.width and h as
    // -pen.height.
    int x0 = pen.width, x1 = -1, y0 = pen.height, y1 = -1;
    for (int y = 0; y < pen.height; ++y)
        for (int x = 0; x < pen.width; ++x)
            if (evalPenTex(&pen, x, y) < 0.5f) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    *w = x1 - x0 + 1;
    *h = y1 - y0 + 1;
}

double inkSum(const TTPen &pen)
{
    // evalPenTex gives 1 for no ink and 0 for full ink, so each pixel adds its ink share; a hard
    // 20 x 20 square sums to exactly 400.
    double sum = 0;
    for (int y = 0; y < pen.height; ++y)
        for (int x = 0; x < pen.width; ++x)
            sum += 1.0 - evalPenTex(&pen, x, y);
    return sum;
}

TEST(PenTest, StampAndFootprintSizes)
{
    // Each case is a shape, the scale s, the expected stamp side and the expected footprint side.
    // The side comments are floors of size × s + 0.95: 1 × 1 + 0.95 gives 1, 1.1 × 1 + 0.95 gives
    // 2, and 2 × 3 gives 6. The 30-degree pen expects 9 instead of 6.
    struct Case {
        PenShape shape;
        float s;
        int side, footSide;
    } cases[] = {
        {{TT_PEN_CIRCLE, 1.0f}, 1.0f, 1, 1},                               // floor(1.95)
        {{TT_PEN_CIRCLE, 2.0f}, 3.0f, 6, 1},                               // m = 6
        {{TT_PEN_CIRCLE, 2.0f, 1, 1, 30.0f}, 3.0f, 9, 1},                  // room to rotate
        {{TT_PEN_SQUARE, 1.1f}, 1.0f, 2, 1},                               // floor(2.05)
        {{TT_PEN_SQUARE, 2.5f, 1, 1, 0, 2.0f, 2}, 2.0f, 5, 5},             // footprint 5, not 10
        {{TT_PEN_CIRCLE, 1.0f, 1, 1, 0, 0.1f}, 1.0f, 1, 1},                // space raised to 1
    };
    for (const Case &c : cases) {
        Pen p;
        ASSERT_EQ(buildShape(p, c.shape, c.s), 1);
        EXPECT_EQ(p.pen.width, c.side) << "size " << c.shape.size << " at " << c.s;
        EXPECT_EQ(p.pen.height, c.side);
        EXPECT_EQ(p.pen.footW, c.footSide);
        EXPECT_EQ(p.pen.footH, c.footSide);
    }
}

TEST(PenTest, SpaceBelowOnePixelMarksOnePixel)
{
    Pen p;
    ASSERT_EQ(buildShape(p, {TT_PEN_CIRCLE, 1.0f, 1, 1, 0, 0.1f}, 1.0f), 1);
    std::vector<uint8_t> paint(static_cast<size_t>(TTBitRowBytes(16) * 4), 0);
    // Returns the number of bits set; even with space 0.1, a one-pixel pen marks one.
    EXPECT_EQ(StampFootprint(&p.pen, 9, 2, paint.data(), 16, 4), 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(TTGetBit(paint.data(), 16, 4, x, y), x == 9 && y == 2) << x << "," << y;
    // Byte 2 × 2 + 9 / 8 = 5 and mask 0x80 >> (9 % 8) = 0x40: a 16-column row takes two bytes,
    // with column 0 in each byte's high bit.
    EXPECT_EQ(paint[static_cast<size_t>(2 * 2 + 1)], 0x40) << "column 9 is bit 6 of byte 1";
}

TEST(PenTest, SizeOneCircleInksExactlyItsPixelAndKeepsTheDarkest)
{
    Pen p;
    // penAntialias 2 on a one-pixel pen; the values below show the single pixel still takes the
    // full opacity.
    ASSERT_EQ(buildShape(p, {TT_PEN_CIRCLE, 1.0f, 1.0f, 1, 0, 0.1f, 2}, 1.0f), 1);
    ToonMap map(8, 6);
    // Opacity 0.5 takes the pixel about halfway, from 255 to 128.
    EXPECT_EQ(map.stamp(p.pen, 0.5f, 3, 2), 1);
    EXPECT_EQ(map.stamp(p.pen, 0.2f, 3, 2), 1);   // lighter ink leaves the darker value
    // Scanning to stride also checks that the padding columns stay at 255.
    for (int y = 0; y < map.height; ++y)
        for (int x = 0; x < map.stride; ++x)
            EXPECT_EQ(map.at(x, y), x == 3 && y == 2 ? 128 : 255) << x << "," << y;
    // Full opacity darkens the pixel to 0 over the earlier 128.
    map.stamp(p.pen, 1.0f, 3, 2);
    EXPECT_EQ(map.at(3, 2), 0);
}

TEST(PenTest, HardShapesHoldOnlyFullOrNoInkSoftShapesFadeTowardsTheEdge)
{
    for (int box = 0; box < 2; ++box) {
        std::vector<uint8_t> hardPixels(40 * 40, 255), softPixels(40 * 40, 255);
        TTCanvas hard{40, 40, hardPixels.data()}, soft{40, 40, softPixels.data()};
        auto draw = box ? drawBox : drawEllipse;
        // Both canvases get the same corners, (4,8) and (36,32). The hard one gets 1.0 in the last
        // place and the soft one 0.0.
        draw(4, 8, 36, 32, 0, 1.0f, &hard);
        draw(4, 8, 36, 32, 0, 0.0f, &soft);
        // A hard shape leaves only the two values 0 and 255, with no grey edge.
        const std::set<uint8_t> hardValues(hardPixels.begin(), hardPixels.end());
        EXPECT_EQ(hardValues, (std::set<uint8_t>{0, 255})) << "box " << box;
        EXPECT_EQ(hardPixels[20 * 40 + 4], 0) << "the edge pixel is inked";
        EXPECT_EQ(hardPixels[20 * 40 + 3], 255);
        // Across the middle row the soft shape darkens steadily from its edge to its centre.
        const uint8_t *row = &softPixels[20 * 40];
        // The soft edge pixel is barely inked, while the centre column 20 is fully inked.
        EXPECT_GT(row[4], 200) << "box " << box;
        EXPECT_EQ(row[20], 0);
        for (int x = 5; x <= 20; ++x)
            EXPECT_LE(row[x], row[x - 1]) << "box " << box << " x " << x;
        // More than 8 distinct values between edge and centre show a gradual fade rather than a
        // few steps.
        EXPECT_GT(std::set<uint8_t>(row + 4, row + 20).size(), 8u);
    }
}

TEST(PenTest, SoftPenInksLessThanHardPenOfTheSameSize)
{
    Pen hard, soft;
    // Size 9 at scale 1 gives a 9 x 9 stamp whose centre pixel is (4,4).
    ASSERT_EQ(buildShape(hard, {TT_PEN_CIRCLE, 9.0f, 1.0f, 1, 0, 0.1f, 2}, 1.0f), 1);
    ASSERT_EQ(buildShape(soft, {TT_PEN_CIRCLE, 9.0f, 0.0f, 1, 0, 0.1f, 2}, 1.0f), 1);
    EXPECT_EQ(evalPenTex(&hard.pen, 4, 4), 0.0f);
    EXPECT_LT(evalPenTex(&soft.pen, 4, 4), 0.1f);
    // The soft pen's total ink must stay under 60% of the hard pen's.
    EXPECT_LT(inkSum(soft.pen), 0.6 * inkSum(hard.pen));
    // Larger values mean less ink, so column 1, nearer the edge, is lighter than column 3.
    EXPECT_GT(evalPenTex(&soft.pen, 1, 4), evalPenTex(&soft.pen, 3, 4));
}

TEST(PenTest, StretchAndQuarterTurnSwapTheAxes)
{
    for (int type : {TT_PEN_CIRCLE, TT_PEN_SQUARE}) {
        Pen flat, turned;
        // Stretch 0.5 halves the height, so the flat pen's half-inked box is 12 x 6.
        ASSERT_EQ(buildShape(flat, {type, 12.0f, 1.0f, 0.5f, 0.0f, 0.1f, 2}, 1.0f), 1);
        ASSERT_EQ(buildShape(turned, {type, 12.0f, 1.0f, 0.5f, 90.0f, 0.1f, 2}, 1.0f), 1);
        int fw, fh, tw, th;
        inkExtent(flat.pen, &fw, &fh);
        inkExtent(turned.pen, &tw, &th);
        EXPECT_EQ(fw, 12) << "type " << type;
        EXPECT_EQ(fh, 6) << "type " << type;
        // A quarter turn swaps the extents, and the total ink stays within half a pixel, so the
        // turn keeps the area.
        EXPECT_EQ(tw, fh) << "type " << type;
        EXPECT_EQ(th, fw) << "type " << type;
        EXPECT_NEAR(inkSum(turned.pen), inkSum(flat.pen), 0.5);
    }
}

TEST(PenTest, CircleCoversAQuarterPiOfTheSquare)
{
    Pen circle, square;
    // penAntialias 4 on a 20-pixel pen at scale 1.
    ASSERT_EQ(buildShape(circle, {TT_PEN_CIRCLE, 20.0f, 1.0f, 1, 0, 0.1f, 4}, 1.0f), 1);
    ASSERT_EQ(buildShape(square, {TT_PEN_SQUARE, 20.0f, 1.0f, 1, 0, 0.1f, 4}, 1.0f), 1);
    // Exactly 400 means every square pixel is fully inked, with no partial pixels at its edges.
    EXPECT_DOUBLE_EQ(inkSum(square.pen), 400.0);
    // π/4 ≈ 0.785, so the circle inks about 314 of the 400 pixels.
    EXPECT_NEAR(inkSum(circle.pen) / 400.0, M_PI / 4, 0.02);
}

TEST(PenTest, FootprintMarksThePaintMapAcrossByteBoundaries)
{
    const int w = 20, h = 10;
    for (int type : {TT_PEN_CIRCLE, TT_PEN_SQUARE}) {
        Pen p;
        // Size 5 at scale 2 with space 1. The bit check below expects a 5 x 5 footprint centred on
        // (9,4), spanning columns 7 to 11, which crosses from byte 0 into byte 1.
        ASSERT_EQ(buildShape(p, {type, 5.0f, 1.0f, 1, 0, 1.0f}, 2.0f), 1);
        std::vector<uint8_t> paint(static_cast<size_t>(TTBitRowBytes(w) * h), 0);
        const int marked = StampFootprint(&p.pen, 9, 4, paint.data(), w, h);
        // The circle's footprint drops the four corners where dx + dy = 4: 25 − 4 = 21.
        EXPECT_EQ(marked, type == TT_PEN_CIRCLE ? 21 : 25);
        int set = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int dx = std::abs(x - 9), dy = std::abs(y - 4);
                const bool inside = dx <= 2 && dy <= 2 && (type == TT_PEN_SQUARE || dx + dy < 4);
                // A 20-column row takes 3 bytes, and column x is bit 0x80 >> (x % 8) of byte x /
                // 8.
                const bool bit = paint[static_cast<size_t>(y * 3 + x / 8)] & (0x80 >> (x % 8));
                EXPECT_EQ(bit, inside) << "type " << type << " at " << x << "," << y;
                set += bit;
            }
        EXPECT_EQ(set, marked);
    }
}

class ImagePenTest : public ::testing::Test {
protected:
    // Points the module's host lookup at the fake host. TearDown clears it, so nothing after the
    // fixture reaches a host that is gone.
    void SetUp() override { global_func = fakeHostLookup(); }
    void TearDown() override { global_func = nullptr; }

    FakeHost host;
    // Members are initialised in declaration order, so host exists when these read its services.
    // Tests may set them to null to model a missing service.
    HostImageList *list = static_cast<HostImageList *>(host.services[HOST_IMAGELIST_NAME]);
    HostTextureFuncs *textures = static_cast<HostTextureFuncs *>(host.services[HOST_TEXTUREFUNCS_NAME]);

    // An image of the given RGBA pixels (row by row).
    HostImageID image(const char *file, int width, int height, std::vector<unsigned char> rgba,
                      bool alpha = false)
    {
        // The fake host's pixel table holds, for this id, the width, the height, whether alpha
        // counts, and the RGBA bytes.
        HostImageID id = host.addImage(file);
        host.imagePixels[id] = {width, height, alpha, std::move(rgba)};
        return id;
    }

    // An outline layer with an Image pen of the image at scale and angle, its pen texture made
    // as the filter makes it before a render; the layer lives as long as the test.
    EdgeLayerData *imageLayer(HostImageID id, float scale, float angle)
    {
        // Each layer is kept in layers, so the returned pointer stays valid as more are added; the
        // unique_ptr keeps its address even when the vector grows.
        layers.push_back(std::make_unique<EdgeLayerData>());
        EdgeLayerData &layer = *layers.back();
        layer.penType = TT_PEN_IMAGE;
        layer.penImage = id;
        // Layer values are percentages; penSizePct 100 × scale becomes a pen size of scale, as the
        // last test shows with 250 giving 2.5.
        layer.penSizePct = scale * 100.0f;
        layer.softness = 100.0f;
        layer.opacity = 100.0f;
        layer.stretch = 100.0f;
        layer.angle = angle;
        layer.space = 100.0f;
        layer.penAntialias = 2;
        // These come from the fixture fields, so a test sets texAntialias and pixelBlending before
        // building.
        layer.texAntialias = texAntialias;
        layer.texAAStrength = 2.0f;
        layer.pixelBlending = pixelBlending;
        // The texture is made here, before PenFromLayer reads the layer. With textures null, the
        // later test shows this returns 0 and makes none.
        MakePenTexture(&layer, textures, "pen");
        return &layer;
    }

    int build(Pen &p, HostImageID id, float scale, float angle = 0.0f, float s = 1.0f)
    {
        // No FX values are passed, so the pen takes the layer's settings; the image list is how it
        // finds the image.
        PenFromLayer(&p.pen, imageLayer(id, scale, angle), nullptr, list, nullptr, nullptr);
        return MakePen(&p.pen, TT_PEN_BUILD, s);
    }

    // Black, white / grey, black under alpha 0.
    HostImageID checker()
    {
        // alpha is true, so the last pixel's zero alpha keeps its black off the pen.
        return image("checker.png", 2, 2,
                     {0, 0, 0, 255, 255, 255, 255, 255, 128, 128, 128, 255, 0, 0, 0, 0}, true);
    }

    std::vector<int> coverage(const TTPen &pen)
    {
        // Rounds each stamp pixel to 0..255, row by row: 0 is full ink and 255 is none.
        std::vector<int> values;
        for (int y = 0; y < pen.height; ++y)
            for (int x = 0; x < pen.width; ++x)
                values.push_back(static_cast<int>(std::lround(evalPenTex(&pen, x, y) * 255)));
        return values;
    }

    // imageLayer reads these for each layer it makes.
    int texAntialias = 0, pixelBlending = 0;
    std::vector<std::unique_ptr<EdgeLayerData>> layers;
};

TEST_F(ImagePenTest, TwoByTwoImageIsStampedPixelForPixel)
{
    Pen p;
    // Scale 1 maps the 2 x 2 image to a 2 x 2 stamp.
    ASSERT_EQ(build(p, checker(), 1.0f), 1);
    ASSERT_EQ(p.pen.width, 2);
    ASSERT_EQ(p.pen.height, 2);
    ToonMap map(6, 6);
    // Centred at (3,3), the stamp covers columns and rows 2 and 3. Image pixel (0,0) lands at
    // (2,2) and the grey pixel at (2,3).
    EXPECT_EQ(map.stamp(p.pen, 1.0f, 3, 3), 2) << "white and transparent pixels take no ink";
    const int expected[6][6] = {
        {255, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 255, 255},
        {255, 255, 0, 255, 255, 255},   {255, 255, 128, 255, 255, 255},
        {255, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 255, 255}};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_NEAR(map.at(x, y), expected[y][x], 1) << x << "," << y;
    EXPECT_EQ(p.pen.footW, 2);
    EXPECT_EQ(p.pen.footH, 2);
}

// The pen hands its sampling to the host: the layer's settings go to its texture, and every
// evaluation stands for one stamp pixel, whose size in texture units shrinks as the pen grows.
// (What blending and antialiasing make of the values is the host's; its tests check them.)
TEST_F(ImagePenTest, ScaleSamplingAndBlending)
{
    // spot is one stamp pixel's size across the image in texture units. A 2-pixel image at scale 2
    // gives a 4-pixel stamp, so 1/4 = 0.25; at scale 1 it is 1/2 = 0.5.
    struct Case {
        int blend, aa;
        float scale;
        double spot;   // one stamp pixel across the 2-pixel image
    } cases[] = {
        {0, 0, 2.0f, 0.25}, {1, 0, 2.0f, 0.25}, {0, 1, 2.0f, 0.25}, {1, 1, 1.0f, 0.5},
    };
    for (const Case &c : cases) {
        pixelBlending = c.blend;
        texAntialias = c.aa;
        // Cleared in each case, so only this build's samples are counted.
        host.textureSpots.clear();
        Pen p;
        ASSERT_EQ(build(p, checker(), c.scale), 1);
        const FakeHost::TexLayer *layer = host.texLayer(p.pen.texLayer);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(layer->pixelBlend, c.blend);
        EXPECT_EQ(layer->antialias, c.aa);
        EXPECT_EQ(layer->aaStrength, 2.0);
        EXPECT_EQ(layer->wrapU, HOST_TXWRAP_RESET) << "nothing beside the picture";
        EXPECT_EQ(layer->wrapV, HOST_TXWRAP_RESET);
        // One texture sample is taken per stamp pixel.
        ASSERT_EQ(host.textureSpots.size(), static_cast<size_t>(p.pen.width * p.pen.height));
        for (const HostTextureSpot &spot : host.textureSpots) {
            EXPECT_DOUBLE_EQ(spot.spotU, c.spot);
            EXPECT_DOUBLE_EQ(spot.spotV, c.spot);
        }
    }
    // At twice the image size each image pixel covers two stamp pixels.
    pixelBlending = texAntialias = 0;
    Pen p;
    ASSERT_EQ(build(p, checker(), 2.0f), 1);
    ASSERT_EQ(p.pen.width, 4);
    // Each image pixel becomes a 2 x 2 block: black, white, grey, and the transparent pixel read
    // as no ink.
    EXPECT_EQ(coverage(p.pen), (std::vector<int>{0, 0, 255, 255, 0, 0, 255, 255,
                                                 128, 128, 255, 255, 128, 128, 255, 255}));
}

// Off the picture the texture has no alpha, so a turned image without an alpha channel still
// leaves the corners of its bounding box uninked.
TEST_F(ImagePenTest, TurnedImageInksOnlyItsOwnArea)
{
    // 16 zero bytes make a 2 x 2 black image with alpha not counted.
    HostImageID black = image("black.png", 2, 2, std::vector<unsigned char>(16, 0));
    Pen p;
    ASSERT_EQ(build(p, black, 1.0f, 45.0f), 1);
    // At 45 degrees the 2 x 2 image needs a 3 x 3 stamp.
    ASSERT_EQ(p.pen.width, 3);
    ASSERT_EQ(p.pen.height, 3);
    // Only the centre cross is inked; the four corners lie off the turned square.
    EXPECT_EQ(coverage(p.pen), (std::vector<int>{255, 0, 255, 0, 0, 0, 255, 0, 255}));
}

TEST_F(ImagePenTest, QuarterTurnStandsAWideImageUpright)
{
    HostImageID bar = image("bar.png", 4, 1, std::vector<unsigned char>(16, 0));   // black
    Pen flat, turned;
    ASSERT_EQ(build(flat, bar, 1.0f), 1);
    ASSERT_EQ(build(turned, bar, 1.0f, 90.0f), 1);
    // The 4 x 1 bar gives a 4 x 1 stamp flat and a 1 x 4 stamp turned, with every pixel inked.
    EXPECT_EQ(flat.pen.width, 4);
    EXPECT_EQ(flat.pen.height, 1);
    EXPECT_EQ(turned.pen.width, 1);
    EXPECT_EQ(turned.pen.height, 4);
    EXPECT_EQ(coverage(turned.pen), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(ImagePenTest, ASpacingThatIsNotANumberGivesNoFootprint)
{
    // Stroke FX hand their values to the pen as they are; a NaN spacing must not reach a cast.
    Pen p;
    // Values go in the order size, softness, opacity, stretch, angle, space, as the last test in
    // this file reads them back; only the spacing is NaN.
    const float values[TT_FX_COUNT] = {1.0f, 1.0f, 1.0f, 1.0f, 0.0f, std::nanf("")};
    PenFromLayer(&p.pen, imageLayer(checker(), 1.0f, 0.0f), values, list, nullptr, nullptr);
    // The build still succeeds; only the footprint is left out.
    ASSERT_EQ(MakePen(&p.pen, TT_PEN_BUILD, 1.0f), 1);
    EXPECT_EQ(p.pen.footprint, nullptr);
    EXPECT_EQ(p.pen.footW, 0);
}

TEST_F(ImagePenTest, MissingImageDrawsNothing)
{
    HostTextureFuncs *const service = textures;
    // Each case takes one thing away: 0 the image, 1 the image list, 2 the image id, 3 the texture
    // service when the texture is made, 4 the service in the host's table, 5 the texture itself
    // after it was made.
    for (int missing = 0; missing < 6; ++missing) {
        HostImageID id = checker();
        if (missing == 0)
            host.removeImage(id);
        if (missing == 1)
            list = nullptr;
        if (missing == 2)
            id = nullptr;
        if (missing == 3)
            textures = nullptr;                      // no texture made before the render
        if (missing == 4)
            host.remove(HOST_TEXTUREFUNCS_NAME);     // no service while the pen is built
        Pen p;
        EdgeLayerData *layer = imageLayer(id, 1.0f, 0.0f);
        if (missing == 5)
            FreePenTexture(layer, textures);         // the texture went after the last frame
        PenFromLayer(&p.pen, layer, nullptr, list, nullptr, nullptr);
        // Every case must fail the build and leave a pen with no image, texture or size. Such a
        // pen reads as no ink, and stamps and marks nothing.
        EXPECT_EQ(MakePen(&p.pen, TT_PEN_BUILD, 1.0f), 0) << "case " << missing;
        EXPECT_EQ(p.pen.penImage, nullptr);
        EXPECT_EQ(p.pen.texLayer, nullptr);
        EXPECT_EQ(p.pen.width, 0);
        EXPECT_EQ(evalPenTex(&p.pen, 0, 0), 1.0f);
        ToonMap map(4, 4);
        // These four bytes staying all zero show that no footprint bit was set.
        std::vector<uint8_t> paint(4, 0);
        EXPECT_EQ(map.stamp(p.pen, 1.0f, 1, 1), 0);
        EXPECT_EQ(StampFootprint(&p.pen, 1, 1, paint.data(), 4, 4), 0);
        EXPECT_EQ(std::set<uint8_t>(map.bytes.begin(), map.bytes.end()), std::set<uint8_t>{255});
        EXPECT_EQ(paint, std::vector<uint8_t>(4, 0));
        // Restores the list, the texture pointer and the host's service entry, so the next case
        // starts with only its own thing missing.
        list = static_cast<HostImageList *>(host.services[HOST_IMAGELIST_NAME]);
        textures = service;
        host.services[HOST_TEXTUREFUNCS_NAME] = service;
    }
}

// The texture is made with the layer's settings in its first layer, and made anew (the old one
// destroyed) each time; freeing it twice is harmless.
TEST_F(ImagePenTest, PenTextureIsMadeAnewWithTheLayersSettings)
{
    texAntialias = 1;
    pixelBlending = 1;
    HostImageID id = checker();
    EdgeLayerData *layer = imageLayer(id, 1.0f, 0.0f);
    // imageLayer has already made one texture.
    ASSERT_EQ(host.textures.size(), 1u);
    HostTextureID first = layer->penTexture;
    // The layer keeps both the texture and its first layer, which holds the settings.
    EXPECT_EQ(textures->firstLayer(first), layer->penTexLayer);
    EXPECT_EQ(host.textures[0]->colorType, HOST_TEXTURE_SCALAR);
    const FakeHost::TexLayer *settings = host.texLayer(layer->penTexLayer);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->image, id);
    EXPECT_EQ(settings->antialias, 1);
    EXPECT_EQ(settings->pixelBlend, 1);
    EXPECT_EQ(settings->aaStrength, 2.0);

    layer->texAntialias = 0;
    // Remaking with antialias off replaces the texture rather than adding one.
    ASSERT_EQ(MakePenTexture(layer, textures, "pen"), 1);
    EXPECT_EQ(host.textures.size(), 1u) << "the previous texture is destroyed";
    EXPECT_EQ(host.texLayer(layer->penTexLayer)->antialias, 0);

    // The second free finds nothing and leaves the state as the first free did.
    FreePenTexture(layer, textures);
    FreePenTexture(layer, textures);
    EXPECT_TRUE(host.textures.empty());
    EXPECT_EQ(layer->penTexture, nullptr);
    EXPECT_EQ(layer->penTexLayer, nullptr);
    // With no service, the call returns 0 and leaves no texture.
    EXPECT_EQ(MakePenTexture(layer, nullptr, "pen"), 0) << "no service, no texture";
    EXPECT_EQ(layer->penTexture, nullptr);
}

TEST(PenTest, StampsAtTheMapEdgeAreClipped)
{
    Pen p;   // 9 x 9 square, footprint 9 x 9: rows and columns centre - 4 ... centre + 4
    // Size 9 at scale 1 with space 1.
    ASSERT_EQ(buildShape(p, {TT_PEN_SQUARE, 9.0f, 1.0f, 1, 0, 1.0f}, 1.0f), 1);
    const int w = 10, h = 7;
    // Centres sit on corners, just inside and just outside each edge, and far off the map,
    // including values near the int limits.
    const int centres[][2] = {{0, 0}, {9, 6}, {-4, 3}, {13, 3}, {5, -4}, {5, 10}, {-5, 3},
                              {14, 3}, {1000, -1000}, {-2147483647, 2147483647}};
    for (const auto &c : centres) {
        ToonMap map(w, h);
        std::vector<uint8_t> paint(static_cast<size_t>(TTBitRowBytes(w) * h), 0);
        // The stamp spans c − 4 to c + 4, clipped to the map; long long keeps c − 4 and c + 5 from
        // overflowing at ±2147483647. For (0,0) the area is 5 × 5 = 25, for (-4,3) it is 1 column
        // by 7 rows = 7, and for (-5,3) x1 = 0, so the area is 0.
        const long long x0 = std::max(0LL, c[0] - 4LL), x1 = std::min<long long>(w, c[0] + 5LL);
        const long long y0 = std::max(0LL, c[1] - 4LL), y1 = std::min<long long>(h, c[1] + 5LL);
        const int area = static_cast<int>(std::max(0LL, x1 - x0) * std::max(0LL, y1 - y0));
        EXPECT_EQ(map.stamp(p.pen, 1.0f, c[0], c[1]), area) << c[0] << "," << c[1];
        EXPECT_EQ(StampFootprint(&p.pen, c[0], c[1], paint.data(), w, h), area);
        int inked = 0, marked = 0;
        for (int y = 0; y < h; ++y) {
            // Counting over stride also catches ink written into the padding.
            for (int x = 0; x < map.stride; ++x)
                inked += map.at(x, y) == 0;
            // A 10-column row takes 2 bytes, and columns 10 to 15 in byte 1 are padding that must
            // stay clear.
            for (int x = w; x < 16; ++x)
                EXPECT_FALSE(paint[static_cast<size_t>(y * 2 + 1)] & (0x80 >> (x % 8)))
                    << "padding bit " << x;
            for (int x = 0; x < w; ++x)
                marked += TTGetBit(paint.data(), w, h, x, y);
        }
        EXPECT_EQ(inked, area);
        EXPECT_EQ(marked, area);
    }
}

TEST(PenTest, InkFilterSkipsAndScalesPixels)
{
    Pen p;
    ASSERT_EQ(buildShape(p, {TT_PEN_SQUARE, 3.0f}, 1.0f), 1);
    ToonMap map(5, 5);
    // Skips map column 1 and halves the ink of stamp row 2.
    auto filter = [](void *, int mapX, int, int, int penY, float ink) -> float {
        // -1 tells StampPen to skip the pixel; any other value is the ink used for it.
        return mapX == 1 ? -1.0f : penY == 2 ? ink * 0.5f : ink;
    };
    // The 3 x 3 stamp centred on (2,2) covers map columns and rows 1 to 3. Skipping column 1
    // leaves 6 pixels, and stamp row 2 is map row 3, whose halved ink gives 128.
    EXPECT_EQ(StampPen(&p.pen, 1.0f, 2, 2, map.bytes.data(), 5, 5, map.stride, filter, nullptr),
              6);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x)
            EXPECT_EQ(map.at(x, y), x == 1 ? 255 : y == 3 ? 128 : 0) << x << "," << y;
}

TEST(PenTest, PenFromLayerReadsPercentagesOrTakesFXValuesAsTheyAre)
{
    EdgeLayerData layer{};
    layer.penType = TT_PEN_IMAGE;
    layer.penSize = 3.0f;
    layer.penSizePct = 250.0f;
    layer.softness = 40.0f;
    layer.opacity = 80.0f;
    layer.stretch = 50.0f;
    layer.angle = 30.0f;
    layer.space = 200.0f;
    TTPen pen{};
    // An Image pen takes its size from penSizePct / 100, and a space of 200% gives 2.
    PenFromLayer(&pen, &layer, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pen.size, 2.5f);
    EXPECT_FLOAT_EQ(pen.space, 2.0f);
    EXPECT_FLOAT_EQ(pen.angle, 30.0f);
    layer.penType = TT_PEN_SQUARE;
    // Other pen types take penSize as it stands.
    PenFromLayer(&pen, &layer, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pen.size, 3.0f);
    const float values[TT_FX_COUNT] = {7.0f, 0.25f, 0.5f, 0.75f, 45.0f, 1.5f};
    // With FX values, each field is taken as given, with no percentage scaling.
    PenFromLayer(&pen, &layer, values, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pen.size, 7.0f);
    EXPECT_FLOAT_EQ(pen.softness, 0.25f);
    EXPECT_FLOAT_EQ(pen.opacity, 0.5f);
    EXPECT_FLOAT_EQ(pen.stretch, 0.75f);
    EXPECT_FLOAT_EQ(pen.angle, 45.0f);
    EXPECT_FLOAT_EQ(pen.space, 1.5f);
}

}  // namespace
