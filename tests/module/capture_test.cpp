// The special buffers: tile geometry, buffer bounds, the per-pixel layer formats and their read
// and write rules, clearing and optimising, row pass counting, the line cache, and many render
// threads writing at once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "capture/vlbuf.h"
#include "module/tls.h"
#include "module_fixture.h"

namespace {

// Each test gets a fresh image filter instance with the filter flag set; TearDown releases the
// special buffers before the base fixture is torn down, reversing the order of SetUp.
class CaptureTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive");
        host.imageFilters = {{"Veltor::ZazoDezive", true}};
        DBA_SetFilterPluginFlag();
    }

    void TearDown() override
    {
        specialBufferFree();
        ModuleTest::TearDown();
    }

    // The region is in frame pixels, and factor is the number of sub-pixels per pixel along each
    // axis, so a region 50 pixels wide at factor 2 makes a buffer 100 sub-pixels wide; layerFlags
    // picks which per-pixel layers are kept.
    struct Layout {
        int x0, y0, x1, y1;    // region, inclusive
        int factor, division;
        int layerFlags;
    };

    // A new render buffer for the region, allocated and cleared for frame 1.
    RenderBuffer *start(const Layout &layout)
    {
        SceneDataBase *db = DBA_GetSceneDataBase(0);
        host.scene.limitedRegion[0] = layout.x0;
        host.scene.limitedRegion[1] = layout.y0;
        host.scene.limitedRegion[2] = layout.x1;
        host.scene.limitedRegion[3] = layout.y1;
        // A factor of 1 is stored as 0 in the database, and any other factor is stored as it is.
        db->captureFactor = layout.factor == 1 ? 0 : layout.factor;
        db->tileDivision = layout.division;
        db->needNormals = (layout.layerFlags & LAYER_NORMAL) ? 1 : 0;
        db->needBufferDepth = (layout.layerFlags & LAYER_DEPTH) ? 1 : 0;
        db->needCel = (layout.layerFlags & LAYER_CEL) ? 1 : 0;
        // Freeing the previous buffers first lets one test call start again with a new layout, as
        // the geometry cases do in a loop.
        specialBufferFree();
        host.memoryBlocks.clear();
        GetRenderBuffer();
        specialBufferAlloc();
        specialBufferClear(0.0, 1.0);
        return renderBuffer;
    }

    // Every layer flag at once; the bounds test expects exactly this value back in the buffer's
    // layerFlags.
    static constexpr int kAllLayers = LAYER_SURFACE | LAYER_NORMAL | LAYER_DEPTH | LAYER_CEL;
};

TEST_F(CaptureTest, TileGeometryFollowsDivisionAndTheSixtyFourMinimum)
{
    // A 200 x 100 region at factor 3 is a 600 x 300 buffer. Division 4 gives 150 x 75 tiles, 4 by
    // 4. Division 8 gives tiles 75 wide, but 37.5 high is raised to the 64 minimum, so 300 rows
    // need 5 tiles. A 50 x 20 buffer stays one tile of its own size, and division 1 makes the
    // whole buffer one tile.
    struct Case {
        Layout layout;
        int tileWidth, tileHeight, tilesAcross, tilesDown;
    } cases[] = {
        {{0, 0, 199, 99, 3, 4, LAYER_SURFACE}, 150, 75, 4, 4},
        {{0, 0, 199, 99, 3, 8, LAYER_SURFACE}, 75, 64, 8, 5},
        {{0, 0, 49, 19, 1, 4, LAYER_SURFACE}, 50, 20, 1, 1},
        {{0, 0, 199, 99, 1, 1, LAYER_SURFACE}, 200, 100, 1, 1},
    };
    for (const Case &c : cases) {
        RenderBuffer *rb = start(c.layout);
        ASSERT_NE(rb, nullptr);
        EXPECT_EQ(rb->tileWidth, c.tileWidth);
        EXPECT_EQ(rb->tileHeight, c.tileHeight);
        EXPECT_EQ(rb->tilesAcross, c.tilesAcross);
        EXPECT_EQ(rb->tilesDown, c.tilesDown);
        // The tiles always cover the whole buffer. Where the division does not come out even, the
        // last tile of a row or column reaches past the buffer's edge.
        EXPECT_GE(rb->tilesAcross * rb->tileWidth, rb->bufWidth);
        EXPECT_GE(rb->tilesDown * rb->tileHeight, rb->bufHeight);
    }
}

TEST_F(CaptureTest, BoundsAreInclusiveSubPixelCoordinates)
{
    // The region is 10..59 by 5..24 at factor 2. Its 50 pixels become 100 sub-pixels, and the
    // bounds run from 2 * 10 = 20 to 2 * 59 + 1 = 119 across and from 10 to 49 down, both ends
    // inclusive.
    RenderBuffer *rb = start({10, 5, 59, 24, 2, 1, kAllLayers});
    EXPECT_EQ(rb->regionWidth, 50);
    EXPECT_EQ(rb->bufWidth, 100);
    EXPECT_EQ(rb->bufX0, 20);
    EXPECT_EQ(rb->bufX1, 119);
    EXPECT_EQ(rb->bufY0, 10);
    EXPECT_EQ(rb->bufY1, 49);
    EXPECT_EQ(rb->layerFlags, kAllLayers);

    const PrimPack record = {3, 4, 77};
    // The write at bufX1 lands. The write one past it must be dropped, which the read returning 0
    // confirms.
    writePrimPack(rb->bufX1, rb->bufY1, &record);
    writePrimPack(rb->bufX1 + 1, rb->bufY1, &record);
    PrimPack back = {};
    EXPECT_EQ(readPrimPack(rb->bufX1, rb->bufY1, &back), 1);
    EXPECT_EQ(back.polygon, 77u);
    // readPrimPack returns 1 for a position inside the bounds and 0 for a position outside them,
    // on either side.
    EXPECT_EQ(readPrimPack(rb->bufX1 + 1, rb->bufY1, &back), 0);
    EXPECT_EQ(readPrimPack(rb->bufX0 - 1, rb->bufY0, &back), 0);
}

TEST_F(CaptureTest, NormalPairsKeepCameraSpaceNormals)
{
    // 0.5 packs to 16380, which is a scale of 32760 per unit. The pair holds no z: unpacking
    // rebuilds it as minus the root of 1 - x² - y², here -sqrt(0.5), so it matches -0.7071 only
    // within 1e-4.
    const double normal[3] = {0.5, -0.5, -0.7071};
    const VectPack pair = packNormal(normal);
    EXPECT_EQ(pair.x, 16380);
    EXPECT_EQ(pair.y, -16380);
    float back[3];
    unpackNormal(pair, back);
    EXPECT_NEAR(back[0], 0.5, 1.0 / 32760);
    EXPECT_NEAR(back[1], -0.5, 1.0 / 32760);
    EXPECT_NEAR(back[2], -0.7071, 1e-4);
}

// The decode gives what dividing each packed component by NORMAL_SCALE gives, bit for bit: every
// 16-bit component (with the other 0 and equal to it), and pairs spread over the whole range.
TEST_F(CaptureTest, NormalDecodeIsTheDivisionBitForBit)
{
    // This is the reference decode. Each component is divided as a double and then narrowed to
    // float, and z is the negative root of what is left, or 0 when x and y already lie outside the
    // unit circle, as {32767, 32767} does. memcmp compares bits, so even a one-ulp difference in
    // either decode counts.
    auto same = [](VectPack pair) {
        const float x = static_cast<float>(pair.x / NORMAL_SCALE), y = static_cast<float>(pair.y / NORMAL_SCALE);
        const float rest = 1.0f - x * x - y * y;
        const float divided[3] = {x, y, rest > 0.0f ? -std::sqrt(rest) : 0.0f};
        float inLine[3], outOfLine[3];
        unpackNormalInline(pair, inLine);
        unpackNormal(pair, outOfLine);
        return std::memcmp(divided, inLine, sizeof(divided)) == 0 && std::memcmp(divided, outOfLine, sizeof(divided)) == 0;
    };
    int differing = 0;
    // All 65536 values of a component are checked, on each axis and on the diagonal.
    for (int v = -32768; v <= 32767; ++v) {
        const int16_t c = static_cast<int16_t>(v);
        differing += !same({c, 0}) + !same({0, c}) + !same({c, c});
    }
    // A linear congruential generator with a fixed seed, so every run checks the same 200000
    // pairs.
    uint32_t seed = 12345;
    for (int i = 0; i < 200000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The high and low halves of the seed give the two components.
        differing += !same({static_cast<int16_t>(seed >> 16), static_cast<int16_t>(seed)});
    }
    EXPECT_EQ(differing, 0);
}

// The light queries read the normal and depth of a buffer position, which is a sub-pixel when
// the frame is captured at a factor; the lights' screen positions are frame pixels.
TEST_F(CaptureTest, PixelBlocksLandOnTheirSubPixelsAcrossTileEdges)
{
    // Factor 5 over 40 x 12 pixels offset in the frame, tiles of 67 x 64 sub-pixels: blocks of
    // pixels 13, 26 and 40 straddle tile edges. Every sub-pixel gets a record of its own, written
    // a pixel's block at a time, and must read back where it belongs.
    RenderBuffer *rb = start({7, 3, 46, 14, 5, 3, kAllLayers});
    // A remainder of 2 against the factor means tile edges fall inside pixel blocks rather than
    // between them.
    ASSERT_EQ(rb->tileWidth % 5, 2);
    const int f = 5;
    // The last tile of a row is wider than the buffer's rest: its last entry is padding.
    const BufferTile &lastInRow = rb->tiles[rb->tilesAcross - 1];
    ASSERT_GT(rb->tilesAcross * rb->tileWidth, rb->bufWidth);
    // Entry tileWidth - 1 of this tile's surface layer, read as 64-bit entries, lies past the
    // buffer's right edge. Its cleared value is kept so the end of the test can check that no
    // write reached it.
    const uint64_t *surface = static_cast<const uint64_t *>(lastInRow.surface);
    const uint64_t cleared = surface[rb->tileWidth - 1];
    // Each sub-pixel gets a value of its own in every layer. For example, (100, 20) gets polygon
    // 20100, pair (100, -20), depth 105.0 and cel 120. X stays below 1000, so no two sub-pixels
    // share a polygon.
    auto entryOf = [](int X, int Y) {
        CapturedEntry entry;
        entry.record = {static_cast<int16_t>(X % 300), static_cast<int16_t>(Y % 300), static_cast<uint32_t>(Y * 1000 + X)};
        entry.pair = {static_cast<int16_t>(X), static_cast<int16_t>(-Y)};
        entry.depth = static_cast<float>(X) + 0.25f * Y;
        entry.cel = static_cast<uint8_t>(X + Y);
        return entry;
    };
    for (int py = 3; py <= 14; ++py)
        for (int px = 7; px <= 47; ++px) {  // pixel 47 lies right of the region: nothing of it lands
            // One f by f block, laid out row by row, for the pixel whose top-left sub-pixel is (f
            // * px, f * py).
            CapturedEntry block[25];
            for (int j = 0; j < f; ++j)
                for (int i = 0; i < f; ++i)
                    block[j * f + i] = entryOf(f * px + i, f * py + j);
            writeCapturedBlock(f * px, f * py, f, block);
        }
    int wrong = 0;
    // Every sub-pixel of the buffer, in every tile, must read back its own value in all four
    // layers.
    for (int Y = rb->bufY0; Y <= rb->bufY1; ++Y)
        for (int X = rb->bufX0; X <= rb->bufX1; ++X) {
            const CapturedEntry want = entryOf(X, Y);
            PrimPack record;
            VectPack pair;
            readPrimPack(X, Y, &record);
            readVectPack(X, Y, &pair);
            if (record.polygon != want.record.polygon || record.surface != want.record.surface ||
                pair.x != want.pair.x || pair.y != want.pair.y || readDepthPrm(X, Y) != want.depth ||
                readCelPrm(X, Y) != want.cel)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    // Every tile received part of the region, so every tile must be marked written.
    for (int t = 0; t < rb->tilesAcross * rb->tilesDown; ++t)
        EXPECT_EQ(rb->tiles[t].written, 1) << "tile " << t;
    EXPECT_EQ(surface[rb->tileWidth - 1], cleared) << "a padding entry was written";

    // Ray info of a camera sample goes to the whole block too, also across a tile edge.
    specialBufferClear(0.0, 2.0);
    // Pixel (13, 3) covers sub-pixels 65 to 69 by 15 to 19, which straddles the tile edge at 67.
    writeRayInfoBlock(f * 13, f * 3, f, 2.5f, 4242);
    for (int j = 0; j < f; ++j)
        for (int i = 0; i < f; ++i) {
            float depth;
            uint32_t polygon;
            readRayInfo(f * 13 + i, f * 3 + j, &depth, &polygon);
            EXPECT_EQ(polygon, 4242u);
            EXPECT_EQ(depth, 2.5f);
        }
    float depth;
    uint32_t polygon;
    // Sub-pixel 70 is the first of pixel 14, just right of the block, and must keep its cleared
    // value.
    readRayInfo(f * 14, f * 3, &depth, &polygon);
    EXPECT_NE(polygon, 4242u) << "the next pixel's block";
}

TEST_F(CaptureTest, LightAnglesTakeBufferPositionsAtEveryFactor)
{
    // These IDs serve only as keys into the light table.
    const HostItemID pointLight = reinterpret_cast<HostItemID>(0x501);
    const HostItemID distantLight = reinterpret_cast<HostItemID>(0x502);
    for (int factor : {1, 2, 4}) {
        RenderBuffer *rb = start({0, 0, 9, 7, factor, 1, kAllLayers});
        ASSERT_NE(rb, nullptr);
        // The point light sits at frame pixel (2, 6) with depth 1.5, and the distant light has
        // direction (0.6, 0, 0.8). The expected values below treat the entry with 1 as a position
        // and the entry with 0 as a direction.
        LightTableEntry lights[2] = {{pointLight, 1, {2.0f, 6.0f, 1.5f}}, {distantLight, 0, {0.6f, 0.0f, 0.8f}}};
        rb->lightTable = lights;
        rb->lightCount = 2;

        // Frame pixel (3, 2) seen through one of its sub-pixels, facing the camera and tilted.
        const int x = 3 * factor + factor - 1, y = 2 * factor;
        const double normal[3] = {0.28, 0.0, -0.96};
        const PrimPack record = {0, 0, 9};
        const float depth = 4.0f;
        writeBufferPrm(x, y, &record, packNormal(normal), depth, 0);

        const double frameX = static_cast<double>(x) / factor, frameY = static_cast<double>(y) / factor;
        const double half = rb->frameHeight / 2.0;
        // Maps a frame position to the view plane: the frame centre goes to 0 and half the frame
        // height to 1, y points up, and x is scaled by the pixel aspect.
        auto view = [&](double px, double py, double out[2]) {
            out[0] = rb->pixelAspect * (px - rb->frameWidth / 2.0) / half;
            out[1] = -(py - rb->frameHeight / 2.0) / half;
        };
        double pixelView[2], lightView[2];
        view(frameX, frameY, pixelView);
        view(2.0, 6.0, lightView);
        // The vector runs from the light to the pixel, with the depth difference 4 - 1.5 = 2.5 as
        // z, and is then normalised.
        double toPixel[3] = {pixelView[0] - lightView[0], pixelView[1] - lightView[1], depth - 1.5};
        const double length = std::sqrt(toPixel[0] * toPixel[0] + toPixel[1] * toPixel[1] + toPixel[2] * toPixel[2]);
        for (double &component : toPixel)
            component /= length;
        float n[3];
        // The expectation uses the unpacked normal, so it carries the same rounding as the stored
        // pair.
        unpackNormal(packNormal(normal), n);
        // The dot product maps linearly onto 0 to 180. A normal pointing straight back against the
        // light's direction gives 0, and one at right angles to it gives 90.
        const double incidence = (1.0 + (n[0] * toPixel[0] + n[1] * toPixel[1] + n[2] * toPixel[2])) * 90.0;
        EXPECT_NEAR(getLightPntAngle(pointLight, x, y), incidence, 1e-3) << "factor " << factor;

        // The distant light's direction is used as it stands: 0.28 * 0.6 - 0.96 * 0.8 = -0.6, so
        // the expected angle is about (1 - 0.6) * 90 = 36.
        const double toDistant = n[0] * 0.6 + n[2] * 0.8;
        EXPECT_NEAR(getLightPntAngle(distantLight, x, y), (1.0 + toDistant) * 90.0, 1e-3) << "factor " << factor;

        // The camera sits at the origin. The camera angle uses 1 minus the cosine, the opposite
        // sign to the incidence.
        double eye[3] = {pixelView[0], pixelView[1], depth};
        const double eyeLength = std::sqrt(eye[0] * eye[0] + eye[1] * eye[1] + eye[2] * eye[2]);
        const double cameraDot = (eye[0] * 0.6 + eye[2] * 0.8) / eyeLength;
        EXPECT_NEAR(getLightCameraAngle(distantLight, x, y), (1.0 - cameraDot) * 90.0, 1e-3) << "factor " << factor;

        // The region's last pixel counts for the incidence, not for the camera angle; beyond it
        // both give 0.
        const int lastX = 9 * factor + factor - 1;
        writeBufferPrm(lastX, y, &record, packNormal(normal), depth, 0);
        EXPECT_NE(getLightPntAngle(distantLight, lastX, y), 0.0) << "factor " << factor;
        EXPECT_EQ(getLightCameraAngle(distantLight, lastX, y), 0.0) << "factor " << factor;
        EXPECT_EQ(getLightPntAngle(distantLight, lastX + 1, y), 0.0) << "factor " << factor;

        // The light table is a local array of this pass, so the buffer must stop pointing at it
        // before the next pass.
        rb->lightTable = nullptr;
        rb->lightCount = 0;
    }
}

TEST_F(CaptureTest, EmptyValuesOutsideAndInFreedTiles)
{
    RenderBuffer *rb = start({0, 0, 199, 99, 1, 4, kAllLayers});
    ASSERT_GT(rb->tilesAcross * rb->tilesDown, 1);
    const PrimPack record = {1, 2, 9};
    // A full write to (0, 0) stores the record, the normal pair, depth 5 and cel 7, and marks tile
    // 0 written.
    writeBufferPrm(0, 0, &record, VectPack{100, -100}, 5.0f, 7);
    writeRayInfo(199, 99, 3.0f, 5);  // ray info alone does not mark its tile written
    const BufferTile &last = rb->tiles[rb->tilesAcross * rb->tilesDown - 1];
    EXPECT_EQ(last.written, 0);
    EXPECT_EQ(rb->tiles[0].written, 1);

    // Optimising frees the block of every tile never marked written and keeps the blocks of the
    // others.
    specialBufferOptimize();
    EXPECT_NE(rb->tiles[0].base, nullptr);
    EXPECT_EQ(last.base, nullptr);

    // Outside the buffer, depth reads 0. In a freed tile it reads -1, the same value as a cleared
    // entry.
    EXPECT_EQ(readDepthPrm(250, 0), 0.0f) << "outside";
    EXPECT_EQ(readDepthPrm(199, 99), -1.0f) << "a freed tile";
    PrimPack freed = {};
    // A freed tile still counts as inside the buffer: the read succeeds and gives surface and
    // object -1 with polygon 0.
    EXPECT_EQ(readPrimPack(199, 99, &freed), 1);
    EXPECT_EQ(freed.surface, -1);
    EXPECT_EQ(freed.object, -1);
    EXPECT_EQ(freed.polygon, 0u);
    // The pair is preset so the test can see that the read outside leaves it untouched.
    VectPack pair = {5, 5};
    readVectPack(250, 0, &pair);
    EXPECT_EQ(pair.x, 5) << "outside leaves the output alone";
    readVectPack(199, 99, &pair);
    EXPECT_EQ(pair.x, 0);
    EXPECT_EQ(readCelPrm(199, 99), 0);
    EXPECT_EQ(readDirectGroupID(199, 99), -1);

    PrimPack kept = {};
    VectPack keptPair = {};
    float depth = 0;
    // Tile 0 kept its block, so every layer written to (0, 0) reads back.
    ASSERT_EQ(readBufferPrm(0, 0, &kept, &keptPair, &depth), 1);
    EXPECT_EQ(kept.polygon, 9u);
    EXPECT_EQ(keptPair.x, 100);
    EXPECT_EQ(depth, 5.0f);
    EXPECT_EQ(readCelPrm(0, 0), 7);

    // The next frame gives every tile its block back, cleared.
    specialBufferClear(1.0, 2.0);
    EXPECT_NE(last.base, nullptr);
    EXPECT_EQ(readDepthPrm(0, 0), -1.0f);
}

TEST_F(CaptureTest, CaptureClearsToRayInfoAndAbsentLayersReadEmpty)
{
    // Only the surface layer is kept, at factor 2, so the buffer is 40 x 20 sub-pixels.
    RenderBuffer *rb = start({0, 0, 19, 9, 2, 1, LAYER_SURFACE});
    float depth = 0;
    uint32_t polygon = 99;
    // A cleared position reads as ray info depth -1 and polygon 0. Polygon starts at 99 to show
    // that the read writes it.
    readRayInfo(3, 3, &depth, &polygon);
    EXPECT_EQ(depth, -1.0f);
    EXPECT_EQ(polygon, 0u);
    // With no normal layer the write is ignored and the read leaves its output as it was. With no
    // depth layer the depth read gives 0, as it does outside the buffer.
    writeVectPack(3, 3, VectPack{1, 1});
    VectPack pair = {7, 7};
    readVectPack(3, 3, &pair);
    EXPECT_EQ(pair.x, 7) << "no normal layer";
    EXPECT_EQ(readDepthPrm(3, 3), 0.0f) << "no depth layer";
    // The sampling rate reports the factor, and the resolution boost reports the buffer size: the
    // 20 x 10 region times 2.
    EXPECT_EQ(RBgetSamplingRate(), 2);
    EXPECT_EQ(RBgetBufferFlag(), LAYER_SURFACE);
    EXPECT_EQ(RBgetBufferEnable(), 1);
    int w = 0, h = 0;
    RBgetRenderResBoost(&w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(rb->factor, 2);
}

TEST_F(CaptureTest, RowPassRisesOnceEveryPixelOfTheRowWasCounted)
{
    // The region is 10 pixels wide, so row 2 needs ten counts. The first nine return pass 1 and
    // the tenth raises it to 2, while row 3, never counted, stays at pass 1.
    RenderBuffer *rb = start({0, 0, 9, 4, 1, 1, LAYER_SURFACE});
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(incRenderLine(2), 1);
    EXPECT_EQ(incRenderLine(2), 2);
    EXPECT_EQ(getCurrentRenderPass(2), 2);
    EXPECT_EQ(getCurrentRenderPass(3), 1);
    // Clearing resets each row's pass to 1 and its pixel count to 0.
    specialBufferClear(0.0, 2.0);
    EXPECT_EQ(getCurrentRenderPass(2), 1);
    EXPECT_EQ(rb->rowPixelCount[2], 0);
}

TEST_F(CaptureTest, LineCacheReadsRowsAndRollsWithoutCopying)
{
    start({0, 0, 7, 3, 1, 1, kAllLayers});
    const double normal[3] = {0.6, 0.0, -0.8};
    // In row 1, column x gets surface x % 2, polygon x + 1, depth 2.5 + x and cel x, so column 3
    // reads surface 1, polygon 4, depth 5.5 and cel 3.
    for (int x = 0; x < 8; ++x) {
        const PrimPack record = {static_cast<int16_t>(x % 2), 0, static_cast<uint32_t>(x + 1)};
        writeBufferPrm(x, 1, &record, packNormal(normal), 2.5f + x, static_cast<uint8_t>(x));
    }
    BufferTemp *cache = createBufferTemp();
    ASSERT_NE(cache, nullptr);
    getBufferTempLine(0, cache, 0);
    getBufferTempLine(1, cache, 1);
    getBufferTempLine(99, cache, 2);  // outside: line left as it was
    EXPECT_EQ(cache->polygon[0][3], 0u);
    EXPECT_EQ(cache->group[0][3], 255);
    EXPECT_EQ(cache->depth[0][3], -1.0f);
    EXPECT_EQ(cache->polygon[1][3], 4u);
    EXPECT_EQ(cache->surface[1][3], 1);
    EXPECT_EQ(cache->depth[1][3], 5.5f);
    EXPECT_EQ(cache->cel[1][3], 3);
    EXPECT_NEAR(cache->normalX[1][3], 0.6, 1e-4);
    EXPECT_NEAR(cache->normalZ[1][3], -0.8, 1e-4);

    uint32_t *lines[3] = {cache->polygon[0], cache->polygon[1], cache->polygon[2]};
    rollUpBufferTempLine(cache);
    EXPECT_EQ(cache->polygon[0], lines[1]);
    EXPECT_EQ(cache->polygon[1], lines[2]);
    EXPECT_EQ(cache->polygon[2], lines[0]);
    destroyBufferTemp(cache);
}

TEST_F(CaptureTest, ConcurrentWritersLoseNothing)
{
    start({0, 0, 127, 127, 1, 8, kAllLayers});
    const int threads = 4;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t] {
            for (int y = 0; y < 128; ++y)
                for (int x = t; x < 128; x += threads) {
                    const PrimPack record = {static_cast<int16_t>(t), 0,
                                             static_cast<uint32_t>(y * 128 + x + 1)};
                    writeBufferPrm(x, y, &record, VectPack{static_cast<int16_t>(x), 0},
                                   static_cast<float>(y), static_cast<uint8_t>(t));
                    float depth;
                    uint32_t polygon;
                    // x ^ 1 pairs columns 0 with 1 and 2 with 3, whose owners are threads t and t
                    // ^ 1.
                    readRayInfo(x ^ 1, y, &depth, &polygon);  // a neighbour another thread writes
                }
        });
    }
    for (auto &thread : pool)
        thread.join();
    int wrong = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            PrimPack record;
            readPrimPack(x, y, &record);
            // The polygon is unique per pixel and the surface names the thread that wrote it, so
            // any lost or misplaced write shows up.
            if (record.polygon != static_cast<uint32_t>(y * 128 + x + 1) ||
                record.surface != x % threads || readDepthPrm(x, y) != static_cast<float>(y))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

} // namespace
