// Stroke FX evaluation: stroke buffers over a hand-made frame (the alpha-aware sampling of host
// lines, HSV value, LightWave depth), the special-buffer window and the screen, tiled textures,
// the combine modes and the texture -> gradient -> random order of one pen value.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/buffer.h"
#include "module_fixture.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/layer.h"
#include "zazodezive/pan_flo.h"
#include "zazodezive/pan_flo_eval.h"

namespace {

// A frame of 4 x 3 pixels at sampling rate 2 (buffer 8 x 6). Every line type holds its own
// plane; the value line reads 10 x row + column, so each pixel is recognisable.
const int W = 4, H = 3, S = 2;

struct Frame {
    // One plane per host line type, indexed by HOST_BUF_* and filled lazily by plane().
    std::vector<float> planes[HOST_BUF_ALPHA + 1];
    // One pointer per frame row into the alpha plane, handed to the buffer as frameA.
    std::vector<const float *> alphaRows;
    HostFilterAccess access{};
    TTbuffer buf{};
    SceneDataBase db{};
    // Each slot's vector holds four runs of w.width floats. SetUp points normalX, normalY, normalZ
    // and depth at them in that order.
    std::vector<float> windowPlanes[6];   // normal x, y, z, depth for three slots
    std::vector<int16_t> shorts[6];
    std::vector<uint32_t> polygons[3];
    std::vector<uint8_t> bytes[6];        // group, cel
    BufferTemp window{};

    // The index is y x W + x, with no range check, so x must lie in 0..3 and y in 0..2.
    void set(int type, int x, int y, float v) { plane(type)[static_cast<size_t>(y * W + x)] = v; }
    std::vector<float> &plane(int type)
    {
        // The first write to a line type sizes its plane to W x H zeros. Lines never written stay
        // empty, and getLine reports them as absent.
        std::vector<float> &p = planes[type];
        if (p.empty())
            p.assign(W * H, 0.0f);
        return p;
    }
};
// getLine is a plain function pointer with no context, so it reaches the current fixture's frame
// through this global. SetUp sets it and TearDown clears it.
Frame *frame = nullptr;

const float *getLine(int type, int y)
{
    // A type outside 0..HOST_BUF_ALPHA, a row outside 0..H-1 or a line never filled gives nullptr,
    // not a row of zeros.
    if (type < 0 || type > HOST_BUF_ALPHA || y < 0 || y >= H || frame->planes[type].empty())
        return nullptr;
    return &frame->planes[type][static_cast<size_t>(y * W)];
}

class StrokeBufferTest : public ::testing::Test {
protected:
    Frame f;

    void SetUp() override
    {
        frame = &f;
        // Alpha:  1 1 0 1 / 1 1 1 1 / 0 1 1 1
        const int alpha[H][W] = {{1, 1, 0, 1}, {1, 1, 1, 1}, {0, 1, 1, 1}};
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                f.set(HOST_BUF_ALPHA, x, y, static_cast<float>(alpha[y][x]));
                // With the luminous line at 10y + x and depth at 100y + 10x, a sampled number
                // shows which pixels were blended.
                f.set(HOST_BUF_LUMINOUS, x, y, static_cast<float>(10 * y + x));
                f.set(HOST_BUF_DEPTH, x, y, static_cast<float>(100 * y + 10 * x));
            }
        for (int y = 0; y < H; ++y)
            f.alphaRows.push_back(getLine(HOST_BUF_ALPHA, y));
        f.access.width = W;
        f.access.height = H;
        f.access.getLine = getLine;
        TTbuffer &b = f.buf;
        b.access = &f.access;
        b.cameraW = b.renderW = W;
        b.cameraH = b.renderH = H;
        b.samplingRate = S;
        b.reasonX1 = W - 1;
        b.reasonY1 = H - 1;
        // reasonBoost[2] and [3] are the last buffer column and row at rate 2: 7 and 5.
        b.reasonBoost[2] = W * S - 1;
        b.reasonBoost[3] = H * S - 1;
        b.frameH = H;
        b.frameA = f.alphaRows.data();
        // The window holds buffer rows 2, 3, 4 in its slots, 8 columns each.
        BufferTemp &w = f.window;
        w.width = W * S;
        for (int slot = 0; slot < 3; ++slot) {
            f.windowPlanes[slot].assign(static_cast<size_t>(w.width) * 4, 0.0f);
            float *p = f.windowPlanes[slot].data();
            w.normalX[slot] = p;
            w.normalY[slot] = p + w.width;
            w.normalZ[slot] = p + 2 * w.width;
            w.depth[slot] = p + 3 * w.width;
            // Each slot's bytes are the group run followed by the cel run, each w.width long.
            f.bytes[slot].assign(static_cast<size_t>(w.width) * 2, 0);
            w.group[slot] = f.bytes[slot].data();
            w.cel[slot] = f.bytes[slot].data() + w.width;
        }
        b.bufferTemp = &w;
    }

    void TearDown() override { frame = nullptr; }

    // A fresh stroke buffer is built and freed on every call. windowRow tells the buffer which row
    // the window is centred on, and it defaults to 3, so slots 0, 1 and 2 stand for rows 2, 3 and
    // 4.
    float eval(int source, int x, int y, int windowRow = 3)
    {
        TTStrokeBuffer sb;
        EXPECT_EQ(createStrokeBuffer(&f.db, &f.buf, source, nullptr, &sb), 1);
        setStrokeBufferRow(&sb, windowRow);
        const float v = evalStrokeBuffer(&f.db, x, y, &f.buf, &sb);
        destroyStrokeBuffer(&sb);
        return v;
    }
};

TEST_F(StrokeBufferTest, HostLinesFollowTheFrameAlpha)
{
    struct Case {
        int x, y;
        float expected;
        const char *why;
    };
    // Buffer pixel (x, y) falls in frame pixel (x / 2, y / 2), with fractions (x % 2) / 2 and (y %
    // 2) / 2. In these cases, source 1 reads the line filled with 10 x row + column.
    const Case cases[] = {
        {1, 1, 5.5f, "alpha on all four: bilinear of 0, 1, 10, 11 at the half"},
        {0, 0, 0.0f, "bilinear at fraction 0 is the pixel itself"},
        {3, 1, 1.0f, "pixel (1, 0) has alpha, its right neighbour not: its own sample"},
        {4, 0, 1.0f, "pixel (2, 0) without alpha, fractions 0: up-left neighbour, clamped to row 0"},
        {5, 1, 13.0f, "pixel (2, 0) without alpha, fractions 1/2: down-right neighbour (3, 1)"},
        {1, 5, 21.0f, "pixel (0, 2) without alpha, x fraction 1/2, y 1/2: (1, 3) clamped to (1, 2)"},
        {7, 3, 18.0f, "right column repeats itself: (3, 1) and (3, 2) blended by the y fraction"},
        {8, 0, 0.0f, "right of the buffer region"},
        {0, -1, 0.0f, "above the buffer region"},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(eval(1, c.x, c.y), c.expected) << c.why;
}

TEST_F(StrokeBufferTest, ColourValueSourcesTakeTheHsvValueOfTheChosenSamples)
{
    // Pixel (1, 0) keeps its own sample (right neighbour without alpha); (0, 0) blends with it.
    const float rgb[2][3] = {{0.2f, 0.9f, 0.4f}, {0.6f, 0.1f, 0.3f}};
    // Render red, green and blue are (0.2, 0.9, 0.4) at pixel 0 and (0.6, 0.1, 0.3) at pixel 1.
    // The raw lines hold the two pixels swapped.
    for (int c = 0; c < 3; ++c)
        for (int x = 0; x < 2; ++x) {
            f.set(HOST_BUF_RED + c, x, 0, rgb[x][c]);
            f.set(HOST_BUF_RAW_RED + c, x, 0, rgb[1 - x][c]);
        }
    // Pixel (1, 0) keeps its own sample. Its render value is max(0.6, 0.1, 0.3) = 0.6, and its raw
    // sample is pixel 0's colour, with a value of 0.9.
    EXPECT_FLOAT_EQ(eval(FLO_SRC_RENDER_VALUE, 3, 1), 0.6f);
    EXPECT_FLOAT_EQ(eval(FLO_SRC_RAW_VALUE, 3, 1), 0.9f);
    // Bilinear per channel first, then the value: green (0.9 + 0.1) / 2 beats red and blue.
    EXPECT_FLOAT_EQ(eval(FLO_SRC_RENDER_VALUE, 1, 0), 0.5f);
}

TEST_F(StrokeBufferTest, DepthComesFromTheHostLineOnlyWhenLightWaveDepthIsKept)
{
    // Buffer row 3 is slot 1 of the window centred on row 3, so column 5 of that slot is read.
    f.window.depth[1][5] = 7.5f;
    EXPECT_FLOAT_EQ(eval(FLO_SRC_DEPTH, 5, 3), 7.5f) << "special-buffer depth from the window";
    f.db.needLWDepth = 1;
    // Pixel (2, 0) has no alpha, yet the depth is a plain blend of 20, 30, 120, 130.
    EXPECT_FLOAT_EQ(eval(FLO_SRC_DEPTH, 5, 1), 75.0f);
    // Pixel (3, 2) has no right or lower neighbour. Repeating it makes every blended sample 300 -
    // 100 + 30 = 230.
    EXPECT_FLOAT_EQ(eval(FLO_SRC_DEPTH, 7, 5), 230.0f) << "edge samples repeated";
}

TEST_F(StrokeBufferTest, WindowSources)
{
    struct Case {
        int source;
        float nx, ny, nz;
        int cel;
        float expected;
    };
    // The XY angle is atan2(y, x) as a fraction of a turn, wrapped into 0..1. For (0, -1), -0.25
    // becomes 0.75, and for (0.5, -0.5), -0.125 becomes 0.875. A normal with no x or y gives 0.
    // For FLO_SRC_VAVEVOROVA, the cel byte 51 reads as 51 / 255 = 0.2.
    const Case cases[] = {
        {FLO_SRC_NORMAL_XY_ANGLE, 0, -1, 0, 0, 0.75f},
        {FLO_SRC_NORMAL_XY_ANGLE, 0, 1, 0, 0, 0.25f},
        {FLO_SRC_NORMAL_XY_ANGLE, -1, 0, 0, 0, 0.5f},
        {FLO_SRC_NORMAL_XY_ANGLE, 0.5f, -0.5f, 0, 0, 0.875f},
        {FLO_SRC_NORMAL_XY_ANGLE, 0, 0, 1, 0, 0.0f},
        {FLO_SRC_NORMAL_X, -0.25f, 0.5f, 0.75f, 0, -0.25f},
        {FLO_SRC_NORMAL_X_ABS, -0.25f, 0.5f, 0.75f, 0, 0.25f},
        {FLO_SRC_NORMAL_Y, 0.25f, -0.5f, 0.75f, 0, -0.5f},
        {FLO_SRC_NORMAL_Y_ABS, 0.25f, -0.5f, 0.75f, 0, 0.5f},
        {FLO_SRC_NORMAL_Z, 0.25f, -0.5f, -0.75f, 0, -0.75f},
        {FLO_SRC_VAVEVOROVA, 0, 0, 0, 51, 0.2f},
    };
    for (const Case &c : cases) {
        // Buffer pixel (6, 4) is slot 2 of a window centred on row 3.
        f.window.normalX[2][6] = c.nx;
        f.window.normalY[2][6] = c.ny;
        f.window.normalZ[2][6] = c.nz;
        f.window.cel[2][6] = static_cast<uint8_t>(c.cel);
        EXPECT_FLOAT_EQ(eval(c.source, 6, 4), c.expected) << "source " << c.source;
        // The same pixel read with a window centred on row 6 is outside the window and gives 0.
        EXPECT_FLOAT_EQ(eval(c.source, 6, 4, 6), 0.0f) << "row 4 is not in a window centred on 6";
    }
}

TEST_F(StrokeBufferTest, ScreenSourcesDivideByTheCameraAtBufferResolution)
{
    // The camera is 8 x 6 at rate 2, which is 16 x 12 buffer pixels. XY divides the sum by the
    // sum: (6 + 3) / (16 + 12) = 9/28.
    f.buf.cameraW = 8;   // a limited region: camera larger than the render
    f.buf.cameraH = 6;
    EXPECT_FLOAT_EQ(eval(FLO_SRC_SCREEN_X, 6, 3), 6.0f / 16.0f);
    EXPECT_FLOAT_EQ(eval(FLO_SRC_SCREEN_Y, 6, 3), 3.0f / 12.0f);
    EXPECT_FLOAT_EQ(eval(FLO_SRC_SCREEN_XY, 6, 3), 9.0f / 28.0f);
}

TEST_F(StrokeBufferTest, RefusesAnUnknownSource)
{
    TTStrokeBuffer sb;
    // FLO_SOURCE_COUNT is one past the last source. Creation fails, evaluation yields 0, and the
    // buffer can still be destroyed.
    EXPECT_EQ(createStrokeBuffer(&f.db, &f.buf, FLO_SOURCE_COUNT, nullptr, &sb), 0);
    EXPECT_EQ(evalStrokeBuffer(&f.db, 1, 1, &f.buf, &sb), 0.0f);
    destroyStrokeBuffer(&sb);
}

TEST(CalcFXMode, ModesAndPercentUnit)
{
    struct Case {
        int mode, unit;
        float expected;
    };
    // Base 2 and input 3. Unit 1 takes the input as it is: Replace gives 3, Add 5, Mul 6. Unit 3
    // first divides it by 100: 0.03, 2.03 and 0.06.
    const Case cases[] = {
        {FLO_MODE_REPLACE, 1, 3.0f}, {FLO_MODE_ADD, 1, 5.0f},  {FLO_MODE_MUL, 1, 6.0f},
        {FLO_MODE_REPLACE, 3, 0.03f}, {FLO_MODE_ADD, 3, 2.03f}, {FLO_MODE_MUL, 3, 0.06f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(calcFXMode(2.0f, 3.0f, c.mode, c.unit), c.expected)
            << "mode " << c.mode << " unit " << c.unit;
}

class HostInputTest : public ModuleTest {
protected:
    HostImageList *list() { return static_cast<HostImageList *>(host.services[HOST_IMAGELIST_NAME]); }

    // A 3 x 2 grey image: texel (column, row) has grey 10 + 40 column + 120 row.
    HostImageID greyImage()
    {
        HostImageID image = host.addImage("/tex/grey.png");
        FakeHost::ImagePixels &p = host.imagePixels[image];
        p.width = 3;
        p.height = 2;
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                for (int c = 0; c < 4; ++c)
                    p.rgba.push_back(static_cast<unsigned char>(c == 3 ? 255 : 10 + 40 * col + 120 * row));
        return image;
    }

    static float grey(int col, int row) { return (10 + 40 * col + 120 * row) / 255.0f; }
};

TEST_F(HostInputTest, TilesInEveryDirectionWithShiftsInOutputPixels)
{
    HostImageID image = greyImage();
    struct Case {
        int shiftX, shiftY, x, y, col, row;
    };
    // Texel column = floor((x - shiftX) / 2) wrapped into 0..2, and rows likewise into 0..1. For
    // shift 1 at x 0: floor(-0.5) = -1, which wraps to column 2.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {0, 0, 5, 3, 2, 1},    // texels are 2 x 2 buffer pixels
        {0, 0, 6, 4, 0, 0},    // the image repeats
        {0, 0, -1, -1, 2, 1},  // just left of and above 0: the last texel, not the first
        {0, 0, -7, -5, 2, 1},  // floor(-3.5) = -4 -> 2; floor(-2.5) = -3 -> 1
        {1, 0, 0, 0, 2, 0},    // shifted right by one texel
        {-1, 1, 1, 0, 1, 1},   // left by one, down by one
    };
    for (const Case &c : cases) {
        TTTexState state;
        ASSERT_EQ(setTTTexPrm(&state, list(), image, c.shiftX, c.shiftY, 2), 1);
        EXPECT_NEAR(getTexPixel(&state, c.x, c.y), grey(c.col, c.row), 1e-5)
            << "shift " << c.shiftX << "," << c.shiftY << " at " << c.x << "," << c.y;
    }
}

TEST_F(HostInputTest, OriginMovesTheTexture)
{
    TTTexState state;
    ASSERT_EQ(setTTTexPrm(&state, list(), greyImage(), 0, 0, 2), 1);
    // The origin is added to the pixel, not subtracted. x 1 + 4 = 5 gives floor(2.5) = 2. y 0 - 2
    // = -2 gives floor(-1) = -1, which wraps to row 1.
    state.originX = 4;
    state.originY = -2;
    EXPECT_NEAR(getTexPixel(&state, 1, 0), grey(2, 1), 1e-5);
}

TEST_F(HostInputTest, AnImageNotInTheListIsCleared)
{
    HostImageID image = greyImage();
    host.removeImage(image);
    TTTexState state;
    // Once the image is removed from the list, setup fails, clears the image, and every sample
    // reads 0.
    EXPECT_EQ(setTTTexPrm(&state, list(), image, 0, 0, 2), 0);
    EXPECT_EQ(state.image, nullptr);
    EXPECT_EQ(getTexPixel(&state, 0, 0), 0.0f);
}

TEST_F(HostInputTest, GradientLightFollowsItsName)
{
    int lightA = 0, lightB = 0;
    host.addLight(&lightA);
    host.addLight(&lightB);
    host.itemNames[&lightA] = "Fill";
    host.itemNames[&lightB] = "Key";
    TTFloParam param{};
    std::strcpy(param.floItemName, "Key");
    // A known name is turned into its item and the name is emptied.
    followItemToCode(&param);
    EXPECT_EQ(param.floItem, &lightB);
    EXPECT_STREQ(param.floItemName, "");
    std::strcpy(param.floItemName, "Gone");
    followItemToCode(&param);
    EXPECT_EQ(param.floItem, &lightB) << "an unknown name leaves the item";
}

// Texture, gradient and random in that order, each by its own mode: Add 0.5 x 2, Mul by the
// gradient (3 at screen x 1/2), Add the random input (min = max = 0.25).
TEST_F(HostInputTest, StrokeFXCombinesTextureThenGradientThenRandom)
{
    HostImageID image = host.addImage("/tex/half.png");
    FakeHost::ImagePixels &p = host.imagePixels[image];
    p.width = p.height = 1;
    p.rgba = {128, 128, 128, 255};
    const float texel = 128 / 255.0f;

    EdgeLayerData layer{};
    TTTexState tex[TT_FX_COUNT];
    for (int c = 0; c < TT_FX_COUNT; ++c) {
        // Every value gets the same three inputs: the texture added at twice the texel, the
        // gradient from 0 to 6 across screen x multiplying, and a fixed random 0.25 added.
        layer.fxTexture[c] = {c, 1, FLO_MODE_ADD, image, 2.0f, 0, 0, 0, 1};
        layer.fxParam[c].floEnabled = 1;
        layer.fxParam[c].floSource = FLO_SRC_SCREEN_X;
        layer.fxParam[c].floMode = FLO_MODE_MUL;
        flo_addKey(&layer.fxParam[c], 0.0f, 0.0f, FLO_KEY_LINEAR, 0);
        flo_addKey(&layer.fxParam[c], 1.0f, 6.0f, FLO_KEY_LINEAR, 0);
        layer.fxRandom[c] = {c, 1, FLO_MODE_ADD, 0.25f, 0.25f};
        ASSERT_EQ(setTTTexPrm(&tex[c], list(), image, 0, 0, 1), 1);
    }
    HostFilterAccess access{};
    access.width = 10;
    access.height = 10;
    // Screen x is computed from position and camera alone, so no host line is needed and every
    // read gives nullptr.
    access.getLine = [](int, int) -> const float * { return nullptr; };
    TTbuffer buf{};
    buf.access = &access;
    buf.cameraW = buf.cameraH = 10;
    buf.samplingRate = 1;
    buf.reasonX1 = buf.reasonY1 = 9;
    buf.reasonBoost[2] = buf.reasonBoost[3] = 9;
    SceneDataBase db{};
    TTStrokeBuffer sb;
    ASSERT_EQ(createStrokeBuffer(&db, &buf, FLO_SRC_SCREEN_X, nullptr, &sb), 1);

    // Pixel x 5 of a camera 10 wide at rate 1 is screen x 0.5, and there the gradient is 3. So (1
    // + 2 x 128/255) x 3 + 0.25 is about 6.26.
    const float expected = (1.0f + texel * 2.0f) * 3.0f + 0.25f;
    for (int c : {TT_FX_PENSIZE, TT_FX_SOFTNESS, TT_FX_STRETCH, TT_FX_ANGLE, TT_FX_SPACE})
        EXPECT_NEAR(evalStrokeFX(&layer, c, 1.0f, &tex[c], &sb, &db, &buf, 5, 0), expected, 1e-5)
            << "value " << c;
    EXPECT_NEAR(evalStrokeFX(&layer, TT_FX_OPACITY, 1.0f, &tex[TT_FX_OPACITY], &sb, &db, &buf, 5, 0),
                1.0f * 3.0f + 0.25f, 1e-5)
        << "Opacity's texture is applied while stamping, not here";
    layer.fxParam[TT_FX_ANGLE].floEnabled = 0;
    // With the gradient off and random set to Replace, the texture sum is computed and then thrown
    // away, leaving 0.25.
    layer.fxRandom[TT_FX_ANGLE].rndMode = FLO_MODE_REPLACE;
    EXPECT_FLOAT_EQ(evalStrokeFX(&layer, TT_FX_ANGLE, 1.0f, &tex[TT_FX_ANGLE], &sb, &db, &buf, 5, 0), 0.25f)
        << "an input that is off is skipped; Replace drops what came before";
    destroyStrokeBuffer(&sb);
    // The gradient keys added with flo_addKey are released with flo_delKeyAll.
    for (TTFloParam &param : layer.fxParam)
        flo_delKeyAll(&param);
}

} // namespace
