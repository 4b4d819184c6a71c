// The image filter's frame processing: pass-through with no active layer, band sizing, the
// buffers it asks the host for, the band maps, compositing, Targa export naming and the
// monitor's abort.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/l_proc.h"
#include "zazodezive/layer.h"
#include "zazodezive/lp_edge.h"
#include "zazodezive/toon.h"

namespace {

// A finished frame of float planes: the filter reads them through getLine and writes through
// setRGB and setAlpha into separate output planes, which start as NaN (nothing written).
struct TestFrame {
    int w = 0, h = 0;
    std::vector<float> in[4];    // red, green, blue, alpha
    std::vector<float> out[4];
    HostFilterAccess access{};
    HostMonitor monitor{};
    // initSteps keeps the count the filter hands to the monitor's init; steps counts the calls to
    // step so far.
    unsigned int initSteps = 0;
    int steps = 0;
    int abortAtStep = -1;        // step() answers 1 on this step (counted from 1)
    bool done = false;
};
// The frame the free callbacks read and write, since they receive no frame pointer of their own;
// fillFrame sets it and TearDown clears it.
TestFrame *current = nullptr;

// Finds the input plane as type - HOST_BUF_RED, so the four buffer types are taken as consecutive
// in red, green, blue, alpha order; an unknown type or a row outside 0..h-1 gives nullptr.
const float *getLine(int type, int y)
{
    if (type < HOST_BUF_RED || type > HOST_BUF_ALPHA || y < 0 || y >= current->h)
        return nullptr;
    return &current->in[type - HOST_BUF_RED][static_cast<size_t>(y) * current->w];
}

// x and y must lie inside the frame, because nothing here checks them.
void setRGB(int x, int y, const float rgb[3])
{
    for (int c = 0; c < 3; ++c)
        current->out[c][static_cast<size_t>(y) * current->w + x] = rgb[c];
}

void setAlpha(int x, int y, float a)
{
    current->out[3][static_cast<size_t>(y) * current->w + x] = a;
}

// Records the step total so tests can compare it with layers times bands.
void monitorInit(void *data, unsigned int steps)
{
    static_cast<TestFrame *>(data)->initSteps = steps;
}

// The pre-increment makes the first call step 1; the default abortAtStep of -1 never matches a
// count that starts at 1, so such a frame never aborts.
int monitorStep(void *data, unsigned int)
{
    TestFrame *f = static_cast<TestFrame *>(data);
    return ++f->steps == f->abortAtStep ? 1 : 0;
}

void monitorDone(void *data)
{
    static_cast<TestFrame *>(data)->done = true;
}

// Colour values that survive no rounding by accident: over 1, fractions, zero.
void fillFrame(TestFrame &f, int w, int h)
{
    f.w = w;
    f.h = h;
    // Example for red pixel 4: (4 * 7 + 0) % 29 = 28, and 28 / 23 + 1e-4 is about 1.2175, a value
    // above 1; alpha gets no offset.
    for (int c = 0; c < 4; ++c) {
        f.in[c].resize(static_cast<size_t>(w) * h);
        // NaN marks pixels the filter never wrote, so a test can tell an untouched output from a
        // written zero.
        f.out[c].assign(static_cast<size_t>(w) * h, NAN);
        for (int i = 0; i < w * h; ++i)
            f.in[c][i] = static_cast<float>((i * 7 + c * 13) % 29) / 23.0f + (c == 3 ? 0.0f : 1e-4f);
    }
    f.access.width = w;
    f.access.height = h;
    f.access.getLine = getLine;
    f.access.setRGB = setRGB;
    f.access.setAlpha = setAlpha;
    // The frame itself is the monitor's data pointer, which is what lets the monitor callbacks
    // cast data back to TestFrame.
    f.monitor = {&f, monitorInit, monitorStep, monitorDone};
    f.access.monitor = &f.monitor;
    current = &f;
}

// Compares bit patterns rather than using ==, so a NaN that was never overwritten can never pass
// as equal to a rendered value.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

class ProcessTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // The timeInfo service is registered before create; its 7 is what the Targa export test
        // expects to find as 0007 in its file names.
        host.services[HOST_TIMEINFO_NAME] = &timeInfo;
        inst = static_cast<TTInstance *>(create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive"));
        // The handler just registered by create is the last entry in handlers, and its image
        // member supplies process and flags.
        filter = &handlers.back()->image;
    }

    void TearDown() override
    {
        // rb belongs to this fixture and is destroyed with it, so the global pointer is cleared to
        // keep the next test from seeing a stale record.
        renderBuffer = nullptr;
        current = nullptr;
        ModuleTest::TearDown();
    }

    // A render of w x h pixels (camera size cw x ch, region from x0, y0) at sampling rate s.
    void useRender(int w, int h, int s, int cw = 0, int ch = 0, int x0 = 0, int y0 = 0)
    {
        // Example: useRender(6, 4, 1, 20, 10, 2, 3) gives a 20 x 10 camera frame with the region
        // at x 2..7 and y 3..6; at s = 3 a 4-pixel width becomes a 12-pixel buffer.
        rb = RenderBuffer{};
        rb.frameWidth = cw ? cw : w;
        rb.frameHeight = ch ? ch : h;
        rb.regionX0 = x0;
        rb.regionY0 = y0;
        // Region and buffer end coordinates are inclusive, hence the - 1.
        rb.regionX1 = x0 + w - 1;
        rb.regionY1 = y0 + h - 1;
        rb.regionWidth = w;
        rb.regionHeight = h;
        rb.factor = s;
        rb.bufWidth = w * s;
        rb.bufHeight = h * s;
        rb.bufX0 = x0 * s;
        rb.bufY0 = y0 * s;
        rb.bufX1 = rb.bufX0 + rb.bufWidth - 1;
        rb.bufY1 = rb.bufY0 + rb.bufHeight - 1;
        renderBuffer = &rb;
    }

    // n layers in all, every one enabled.
    void useLayers(int n)
    {
        // A failing ASSERT_NE in this void helper returns only from useLayers, not from the
        // calling test.
        while (GetLayerNum(inst) > n)
            DelLayer(inst, -1);
        while (GetLayerNum(inst) < n)
            ASSERT_NE(AddLayer(inst, TT_LAYER_EDGE, GetLayerNum(inst)), nullptr);
    }

    HostTimeInfo timeInfo{0.0, 7};
    RenderBuffer rb{};
    TTInstance *inst = nullptr;
    HostImageFilterHandler *filter = nullptr;
};

// ---- no active layer --------------------------------------------------------------------------

TEST_F(ProcessTest, AllLayersOffReturnTheFrameBitForBitWithAlpha)
{
    // With every layer switched off, all four planes, values above 1 included, must come back bit
    // for bit.
    useLayers(2);
    for (TTLayer *layer = inst->layerHead; layer; layer = layer->next)
        layer->enabled = 0;
    TestFrame f;
    fillFrame(f, 5, 4);
    filter->process(inst, &f.access);
    for (int c = 0; c < 4; ++c)
        for (size_t i = 0; i < f.in[c].size(); ++i)
            ASSERT_TRUE(sameBits(f.out[c][i], f.in[c][i])) << "plane " << c << " pixel " << i;
}

// ---- band sizing ------------------------------------------------------------------------------

struct MemCase {
    // Each case gives the sampling rate, the single-layer switch, the band width, the budget in MB
    // and the rows expected.
    int s, singleLayer, boostW, mb, segRows;
};

TEST(BandSizeTest, MemoryBudgetGivesRowsAsAMultipleOfTheSamplingRate)
{
    const MemCase cases[] = {
        {1, 0, 1000, 8, 4000},   // c = 2: half the budget
        {1, 1, 1000, 8, 8000},   // single layer: c = 0, the whole budget
        {2, 0, 1000, 8, 4000},   // c = 0.5: 8e6 - 4e6 bytes
        {3, 0, 1003, 8, 6204},   // c = 2/9: 6203 rows rounded up to a multiple of 3
        {1, 0, 1000, 0, 0},
    };
    for (const MemCase &m : cases) {
        TTbuffer buf{};
        buf.samplingRate = m.s;
        buf.singleLayer = m.singleLayer;
        buf.boostW = m.boostW;
        // calcSegSizeMem copies boostW into mapW and derives segRows from the budget; a budget of
        // 0 gives 0 rows here, and the raise to 120 happens later in initTTbuffer.
        calcSegSizeMem(&buf, m.mb);
        EXPECT_EQ(buf.mapW, m.boostW);
        EXPECT_EQ(buf.segRows, m.segRows) << "s " << m.s << " single " << m.singleLayer;
    }
    TTbuffer buf{};
    buf.samplingRate = 3;
    buf.boostW = 60;
    calcSegSizeHeight(&buf, TT_EDITOR_SEG_ROWS);
    EXPECT_EQ(buf.segRows, 1440);
}

struct BandCase {
    int w, h, s, layers, mb;
    int segRows, outRows, segCount;
};

TEST_F(ProcessTest, BandsAreClampedBetween120RowsAndTheBufferHeight)
{
    // segCount is the buffer rows divided by segRows, rounded up, and outRows is segRows / s; for
    // example 300 rows in 120-row bands give 3 bands, and 120 rows at s = 2 give 60 output rows.
    const BandCase cases[] = {
        {1000, 300, 1, 2, 8, 300, 300, 1},  // 4000 rows clamped to the buffer height
        {16, 50, 1, 1, 8, 50, 50, 1},       // under 120 buffer rows: one band of all rows
        {16, 50, 2, 2, 0, 100, 50, 1},      // 0 rows raised to 120, then cut to 100
        {16, 300, 1, 2, 0, 120, 120, 3},    // 120-row bands, the last one short
        {16, 100, 2, 2, 0, 120, 60, 2},
    };
    for (const BandCase &b : cases) {
        useLayers(b.layers);
        // mapSegmentMB is the budget that calcSegSizeMem receives through initTTbuffer.
        inst->mapSegmentMB = b.mb;
        useRender(b.w, b.h, b.s);
        TestFrame f;
        fillFrame(f, b.w, b.h);
        TTbuffer *buf = initTTbuffer(inst, &f.access);
        ASSERT_NE(buf, nullptr);
        EXPECT_EQ(buf->segRows, b.segRows) << b.w << "x" << b.h << " s " << b.s;
        EXPECT_EQ(buf->outRows, b.outRows);
        EXPECT_EQ(buf->segCount, b.segCount);
        EXPECT_EQ(buf->singleLayer, b.layers < 2 ? 1 : 0);
        // The composite map is allocated only when there are two or more layers.
        EXPECT_EQ(buf->compR == nullptr, b.layers < 2) << "no composite map for one layer";
        destroyTTbuffer(buf);
    }
}

TEST_F(ProcessTest, NoRenderRecordMeansNoBandRecord)
{
    // useRender is never called here, so renderBuffer holds no record and initTTbuffer must give
    // up.
    TestFrame f;
    fillFrame(f, 4, 4);
    EXPECT_EQ(initTTbuffer(inst, &f.access), nullptr);
}

// ---- buffers asked of the host -------------------------------------------------------------------

struct FlagCase {
    const char *what;
    int visualEditor;
    void (*setup)(TTInstance *);
    // The flags value filter->flags is expected to return for the case.
    unsigned int mask;
};

// Assumes the head layer is an edge layer; the cast is unchecked.
EdgeLayerData *edge(TTInstance *inst)
{
    return static_cast<EdgeLayerData *>(inst->layerHead->data);
}

TEST_F(ProcessTest, FlagsAskForTheBuffersTheLayersRead)
{
    // Depth is asked of the host only with useLWDepth set, border source 11 asks for nothing, a
    // disabled layer asks for nothing, and the visual editor gives one mask whatever the layers
    // ask.
    const FlagCase cases[] = {
        {"defaults", 0, [](TTInstance *) {}, 0u},
        {"surface value border", 0,
         [](TTInstance *i) { edge(i)->bufferBorder = 1; edge(i)->bufferSource = 12; }, 0x1C0u},
        {"VavEvorova border", 0,
         [](TTInstance *i) { edge(i)->bufferBorder = 1; edge(i)->bufferSource = 11; }, 0u},
        {"shading border", 0,
         [](TTInstance *i) { edge(i)->bufferBorder = 1; edge(i)->bufferSource = 6; }, 1u << 9},
        {"host depth", 0,
         [](TTInstance *i) { edge(i)->depthBorder = 1; i->useLWDepth = 1; }, 1u << 12},
        {"buffer depth", 0, [](TTInstance *i) { edge(i)->depthBorder = 1; }, 0u},
        {"Z check on host depth", 0,
         [](TTInstance *i) { edge(i)->zCheck = 1; i->useLWDepth = 1; }, 1u << 12},
        {"normal-edge value on host depth", 0,
         [](TTInstance *i) { edge(i)->normalParam = 0.5f; i->useLWDepth = 1; }, 1u << 12},
        {"Z check on buffer depth", 0, [](TTInstance *i) { edge(i)->zCheck = 1; }, 0u},
        {"FX sources", 0,
         [](TTInstance *i) {
             edge(i)->fxParam[0].floSource = 7;    // diffuse shade
             edge(i)->fxParam[0].floEnabled = 1;
             edge(i)->fxParam[5].floSource = 12;   // special buffer
             edge(i)->fxParam[5].floEnabled = 1;
         },
         (1u << 13) | 1u},
        {"FX sources of gradients switched off", 0,
         [](TTInstance *i) {
             edge(i)->fxParam[0].floSource = 7;    // gradient off
             edge(i)->fxParam[2].floSource = 2;    // gradient off
             edge(i)->fxParam[5].floSource = 12;
             edge(i)->fxParam[5].floEnabled = 1;
         },
         1u},
        {"disabled layer", 0,
         [](TTInstance *i) {
             edge(i)->fxParam[0].floSource = 7;
             edge(i)->fxParam[0].floEnabled = 1;
             i->layerHead->enabled = 0;
         },
         0u},
        {"visual editor", 1, [](TTInstance *) {}, 0x6FFFu},
        {"visual editor over layers", 1,
         [](TTInstance *i) { edge(i)->depthBorder = 1; i->useLWDepth = 1; }, 0x6FFFu},
    };
    for (const FlagCase &c : cases) {
        // Every field a setup touches is reset first, so no case inherits flags from the one
        // before it.
        ClearLayer(inst->layerHead);
        inst->layerHead->enabled = 1;
        inst->useLWDepth = 0;
        inst->visualEditor = c.visualEditor;
        c.setup(inst);
        EXPECT_EQ(filter->flags(inst), c.mask) << c.what;
    }
}

TEST_F(ProcessTest, HalftoneLayersAskForRawColourAndTheirInput)
{
    TTLayer *tone = AddLayer(inst, TT_LAYER_TONE, 1);
    ASSERT_NE(tone, nullptr);
    // The edge head layer is switched off, so only the halftone layer's requests reach the mask.
    inst->layerHead->enabled = 0;
    static_cast<ToneLayerData *>(tone->data)->gradient.floSource = 11;   // depth
    EXPECT_EQ(filter->flags(inst), 0x1C0u | (1u << 12));
}

// ---- band maps ----------------------------------------------------------------------------

TEST_F(ProcessTest, ToonMapAAIsTheMeanOfTheSamplingBlock)
{
    // At s = 3 the averaged block has nine cells: six at 255 and three at 0 give 1530 / 9 = 170.
    useRender(4, 50, 3);
    TestFrame f;
    fillFrame(f, 4, 50);
    TTbuffer *buf = initTTbuffer(inst, &f.access);
    ASSERT_NE(buf, nullptr);
    clearToonMap(buf, 255);
    for (int x = 3; x < 6; ++x)
        setToonMap(buf, x, 6, 0);
    EXPECT_EQ(getToonMapAA(buf, 3, 6), 170);
    EXPECT_EQ(getToonMapAA(buf, 3, 4), 170) << "block of rows 4-6 holds the same three inked cells";
    EXPECT_EQ(getToonMapAA(buf, 3, 7), 255);
    // getToonMap reads one raw cell with no averaging, so an inked cell reads 0.
    EXPECT_EQ(getToonMap(buf, 4, 6), 0);
    destroyTTbuffer(buf);
}

TEST_F(ProcessTest, FlagAndPaintMapsHoldOneBitPerPixelHighBitFirst)
{
    useRender(20, 10, 1);
    TestFrame f;
    fillFrame(f, 20, 10);
    TTbuffer *buf = initTTbuffer(inst, &f.access);
    ASSERT_NE(buf, nullptr);
    // Twenty columns at one bit each need 3 bytes per row, 20 / 8 rounded up.
    ASSERT_EQ(buf->flagStride, 3);
    writeFlagMap(buf, 9, 0, 1);
    // Column 9 lies in byte 9 / 8 = 1 at bit 7 - 9 % 8 = 6, that is 0x40.
    EXPECT_EQ(buf->flagMap[1], 0x40) << "column 9 is bit 6 of byte 1";
    EXPECT_EQ(readFlagMap(buf, 9, 0), 1);
    EXPECT_EQ(readFlagMap(buf, 8, 0), 0);
    writeFlagMap(buf, 19, 2, 1);
    // Row 2 starts at byte 2 * 3 = 6; column 19 adds byte 2 and bit 7 - 3 = 4, that is 0x10.
    EXPECT_EQ(buf->flagMap[2 * 3 + 2], 0x10);
    EXPECT_EQ(readPaintMap(buf, 9, 0), 0) << "the paint map is a map of its own";
    writePaintMap(buf, 0, 1, 1);
    // Row 1, column 0 is byte 3 at the high bit.
    EXPECT_EQ(buf->paintMap[3], 0x80);
    writeFlagMap(buf, 9, 0, 0);
    EXPECT_EQ(buf->flagMap[1], 0);
    clearPaintMap(buf);
    EXPECT_EQ(readPaintMap(buf, 0, 1), 0);
    destroyTTbuffer(buf);
}

// ---- compositing --------------------------------------------------------------------------

// Three pixels of toon map (full ink, none, half) composited over a frame of one colour, whose
// blue is above 1, in each toon map output mode. With two layers the result lands in the
// composite map (bytes, compared to a level of 255), with one straight in the frame (floats).
const uint8_t kToon[3] = {0, 255, 128};
// Ink fraction of the half toon cell; toon 0 is full ink and 255 is none.
const float kHalf = 128 / 255.0f;

struct OutputCase {
    const char *what;
    int output;           // TT_OUTPUT_*
    int layers;
    uint8_t pen[3];
    // Example for RGBA pixel 2 red: pen 1 * (1 - 128/255) + colour 0.2 * 128/255 is about 0.498 +
    // 0.100 = 0.598, while blue is the colour's 1.5 clamped to 1 and scaled by 128/255.
    float expected[3][4]; // RGBA of each pixel, 0-1
};

const OutputCase kOutputCases[] = {
    {"RGBA mixes the pen colour by the ink and raises alpha to it", TT_OUTPUT_RGBA, 2, {255, 0, 0},
     {{1, 0, 0, 1}, {0.2f, 0.4f, 1, 0.2f}, {(1 - kHalf) + 0.2f * kHalf, 0.4f * kHalf, kHalf, 1 - kHalf}}},
    {"Alpha keeps the colour (clamped to 1) and writes the ink as alpha", TT_OUTPUT_ALPHA, 1, {255, 0, 0},
     {{0.2f, 0.4f, 1, 1}, {0.2f, 0.4f, 1, 0}, {0.2f, 0.4f, 1, 1 - kHalf}}},
    {"TargaFile keeps colour and alpha", TT_OUTPUT_TARGA, 2, {0, 200, 0},
     {{0.2f, 0.4f, 1, 0.2f}, {0.2f, 0.4f, 1, 0.2f}, {0.2f, 0.4f, 1, 0.2f}}},
};

TEST_F(ProcessTest, ToonMapOutputModesComposite)
{
    for (const OutputCase &k : kOutputCases) {
        useLayers(k.layers);
        useRender(3, 1, 1);
        TestFrame f;
        fillFrame(f, 3, 1);
        // One colour for every pixel, its blue above 1, so the clamp shows in each mode.
        const float rgba[4] = {0.2f, 0.4f, 1.5f, 0.2f};
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                f.in[c][x] = rgba[c];
        TTbuffer *buf = initTTbuffer(inst, &f.access);
        ASSERT_NE(buf, nullptr) << k.what;
        ASSERT_EQ(buf->singleLayer, k.layers == 1 ? 1 : 0) << k.what;
        // Fills the composite map from the frame before any layer is composited over it.
        copyFrameToCompRGBA(buf);
        uint8_t row[3] = {kToon[0], kToon[1], kToon[2]};
        uint8_t *rows[1] = {row};
        LayerComposite comp{};
        // The pen colour has to be in the layer before lpEdgeComposite reads the layer into comp.
        std::memcpy(edge(inst)->penColor, k.pen, 3);
        lpEdgeComposite(inst->layerHead, &comp);
        // Set after lpEdgeComposite, so layerComposite reads this one-row toon map whatever that
        // call filled in.
        comp.toon = rows;
        applyToonMapOutput(k.output, buf->singleLayer, &comp);
        ASSERT_EQ(layerComposite(buf, &comp), 1) << k.what;
        for (int x = 0; x < 3; ++x) {
            uint8_t px[4];
            getCompRGBA(buf, x, 0, px);
            for (int c = 0; c < 4; ++c) {
                // One layer writes floats straight into the frame; several leave the frame planes
                // at NaN and fill the byte map.
                if (buf->singleLayer) {
                    EXPECT_NEAR(f.out[c][x], k.expected[x][c], 1e-6) << k.what << ": pixel " << x << " channel " << c;
                } else {
                    // The map holds bytes, so a tolerance of one level covers rounding.
                    EXPECT_NEAR(px[c], k.expected[x][c] * 255.0f, 1.0) << k.what << ": pixel " << x << " channel " << c;
                    EXPECT_TRUE(isnan(f.out[c][x])) << k.what << ": several layers composite into the map";
                }
            }
        }
        destroyTTbuffer(buf);
    }
}

// ---- whole frame --------------------------------------------------------------------------

struct InkFreeCase {
    // Sampling rate, aaResampling, haAntialias and the layer count of each case.
    int s, resampling, ha, layers;
};

// Layers that put down no ink leave the frame's colour and alpha as rendered through every
// smoothing and resampling path: exactly in single-layer mode, to the byte through the composite
// map with several layers.
TEST_F(ProcessTest, LayersWithoutInkLeaveTheFrameThroughEveryResamplingPath)
{
    const InkFreeCase cases[] = {
        {1, 0, 1, 1}, {2, 0, 1, 1}, {3, 1, 1, 1}, {2, 1, 0, 2}, {4, 0, 1, 2}, {3, 1, 1, 2},
    };
    for (const InkFreeCase &c : cases) {
        useLayers(c.layers);
        inst->aaResampling = c.resampling;
        inst->haAntialias = c.ha;
        inst->mapSegmentMB = 0;   // 120-row bands
        useRender(9, 70, c.s);
        TestFrame f;
        fillFrame(f, 9, 70);
        // Input above 1 is clamped first, so the byte round trip through the composite map is the
        // only change left to predict.
        for (int ch = 0; ch < 4; ++ch)
            for (float &v : f.in[ch])
                v = v > 1.0f ? 1.0f : v;
        filter->process(inst, &f.access);
        // Steps are layers times bands; for example s = 3 gives 210 buffer rows, (210 + 119) / 120
        // = 2 bands, and two layers make 4 steps.
        EXPECT_EQ(f.initSteps, static_cast<unsigned int>(c.layers * ((70 * c.s + 119) / 120)));
        for (int ch = 0; ch < 4; ++ch)
            for (size_t i = 0; i < f.in[ch].size(); ++i) {
                // With several layers each value is truncated to a level of 255; for example 0.5
                // gives int(127.5) = 127, then 127 / 255.
                const float want = c.layers == 1 ? f.in[ch][i]
                                                 : static_cast<int>(f.in[ch][i] * 255.0f) / 255.0f;
                ASSERT_EQ(f.out[ch][i], want) << "s " << c.s << " resampling " << c.resampling
                                              << " layers " << c.layers << " plane " << ch
                                              << " pixel " << i;
            }
    }
}

// ---- distance list ----------------------------------------------------------------------------

// A scene of a camera and two objects with fixed world positions.
int sceneItems[3];   // camera, object 1, object 2
// The world position of the camera or of an object, looked up by address; any other item answers
// 0.
double sceneItemPos(HostItemID item, int axis)
{
    static const double pos[3][3] = {{1, 1, 1}, {1, 1, 3}, {4, 5, 13}};
    for (int i = 0; i < 3; ++i)
        if (item == &sceneItems[i])
            return pos[i][axis];
    return 0;
}

TEST_F(ProcessTest, DistanceListHoldsEachObjectsDistanceToTheRenderCamera)
{
    // first yields object 1 only when asked for objects, next chains it to object 2 and then ends,
    // and param gives only world positions.
    HostItemInfo items{};
    items.first = [](int type, HostItemID) -> HostItemID {
        return type == HOST_ITEM_OBJECT ? &sceneItems[1] : nullptr;
    };
    items.next = [](HostItemID item) -> HostItemID {
        return item == &sceneItems[1] ? &sceneItems[2] : nullptr;
    };
    items.param = [](HostItemID item, int which, HostTime, double v[3]) {
        for (int a = 0; a < 3; ++a)
            v[a] = which == HOST_PARAM_W_POSITION ? sceneItemPos(item, a) : 0.0;
    };
    HostCameraInfo camera{};
    HostSceneInfo scene = host.scene;
    const auto services = host.services;   // the local tables go with this test
    scene.renderCamera = [](HostTime) -> HostItemID { return &sceneItems[0]; };
    host.services[HOST_ITEMINFO_NAME] = &items;
    host.services[HOST_CAMERAINFO_NAME] = &camera;
    host.services[HOST_SCENEINFO_NAME] = &scene;

    MakeDistList(inst);
    ASSERT_EQ(inst->distCount, 2);
    // (1, 1, 3) - (1, 1, 1) is 2; (4, 5, 13) - (1, 1, 1) is (3, 4, 12), whose length is sqrt(9 +
    // 16 + 144) = 13.
    EXPECT_FLOAT_EQ(getObjDist(inst, &sceneItems[1]), 2.0f);
    EXPECT_FLOAT_EQ(getObjDist(inst, &sceneItems[2]), 13.0f);
    // The item walk yields objects only, so the camera is never listed and its lookup gives 0.
    EXPECT_EQ(getObjDist(inst, &sceneItems[0]), 0.0f) << "the camera is not listed";

    // With no camera service, a fresh MakeDistList builds nothing and earlier entries are gone.
    host.remove(HOST_CAMERAINFO_NAME);
    MakeDistList(inst);
    EXPECT_EQ(inst->distCount, 0) << "without a service the list is empty";
    EXPECT_EQ(getObjDist(inst, &sceneItems[1]), 0.0f);
    ClearDistList(inst);
    // The saved table goes back in, so no later test reaches this test's local item, camera and
    // scene tables.
    host.services = services;
}

// ---- Targa export ---------------------------------------------------------------------------

struct TargaCase {
    const char *what;
    int cameraW, cameraH, x0, y0;
    std::vector<std::string> files;
};

// Gives -1 when stat fails, as it does for a file that does not exist.
long fileSize(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

TEST_F(ProcessTest, TargaExportNamesTheMainFileAndEachEnabledLayer)
{
    // mkdtemp replaces the XXXXXX with a unique suffix and creates the directory.
    char dir[] = "/tmp/veltor_targa_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    useLayers(3);
    // The expected names show the unnamed first layer as Layer1, the renamed second as Ink, and
    // the disabled third as Layer3.
    strcpy(GetLayer(inst, 1)->name, "Ink");
    GetLayer(inst, 2)->enabled = 0;
    const TargaCase cases[] = {
        {"whole frame", 6, 4, 0, 0, {"toon_0007.tga", "toon_0007_Layer1.tga", "toon_0007_Ink.tga"}},
        {"limited region", 20, 10, 2, 3,
         {"toon_0007_2 - 3.tga", "toon_0007_Layer1_2 - 3.tga", "toon_0007_Ink_2 - 3.tga"}},
    };
    for (const TargaCase &c : cases) {
        snprintf(inst->mapPath, sizeof(inst->mapPath), "%s/toon", dir);
        inst->toonMapOutput = TT_OUTPUT_TARGA;
        inst->exportLayered = 1;
        useRender(6, 4, 1, c.cameraW, c.cameraH, c.x0, c.y0);
        TestFrame f;
        fillFrame(f, c.cameraW, c.cameraH);
        filter->process(inst, &f.access);
        for (const std::string &name : c.files) {
            const std::string path = std::string(dir) + "/" + name;
            // An 18-byte Targa header plus 3 bytes for each of the 6 x 4 region pixels, 90 bytes,
            // even when the camera frame is 20 x 10.
            EXPECT_EQ(fileSize(path), 18 + 6 * 4 * 3) << c.what << ": " << name;
            // Each expected file is removed, so the rmdir at the end succeeds only if nothing else
            // was written.
            unlink(path.c_str());
        }
        const std::string disabled = std::string(dir) + "/toon_0007_Layer3" +
                                     (c.x0 ? "_2 - 3.tga" : ".tga");
        EXPECT_EQ(fileSize(disabled), -1) << c.what << ": a disabled layer exports nothing";
    }
    // rmdir fails on a directory that still holds a file.
    EXPECT_EQ(rmdir(dir), 0) << "no other file was written";
}

// ---- monitor ------------------------------------------------------------------------------

struct AbortCase {
    int abortAtStep;
    bool restored;
};

// Two layers, "Alpha" output, two bands: a finished band has its alpha replaced by the ink
// (none here), so only a restore brings the rendered alpha back.
TEST_F(ProcessTest, MonitorAbortRestoresTheFrame)
{
    // Abort on step 3 of the 4, or never.
    const AbortCase cases[] = {{3, true}, {-1, false}};
    for (const AbortCase &c : cases) {
        useLayers(2);
        inst->mapSegmentMB = 0;
        inst->toonMapOutput = TT_OUTPUT_ALPHA;
        // 130 rows in 120-row bands make two bands.
        useRender(8, 130, 1);
        TestFrame f;
        fillFrame(f, 8, 130);
        f.abortAtStep = c.abortAtStep;
        filter->process(inst, &f.access);
        EXPECT_EQ(f.initSteps, 4u) << "two layers times two bands";
        // The monitor is finished whether the run was aborted or not.
        EXPECT_TRUE(f.done);
        EXPECT_EQ(inst->abortFlag, c.restored ? 1 : 0);
        bool alphaKept = true;
        for (size_t i = 0; i < f.in[3].size(); ++i)
            alphaKept = alphaKept && sameBits(f.out[3][i], f.in[3][i]);
        EXPECT_EQ(alphaKept, c.restored) << "abort at step " << c.abortAtStep;
        if (c.restored) {
            // After a restore the colour planes match the input bit for bit as well.
            for (int ch = 0; ch < 3; ++ch)
                for (size_t i = 0; i < f.in[ch].size(); ++i)
                    ASSERT_TRUE(sameBits(f.out[ch][i], f.in[ch][i])) << "plane " << ch;
        }
    }
}

} // namespace
