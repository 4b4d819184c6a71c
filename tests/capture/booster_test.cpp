// The DARizorav pixel filter end to end: scenes rendered by the real renderer with the module
// linked in, the captured sub-pixel records and the frame's capture counts read back after each
// frame. Covers the choice between no tracing, four-corner interpolation and full tracing, the
// first-pass-only capture, the untouched frame colour and the thread-count independence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/buffer.h"
#include "capture/vlbuf.h"
#include "host/host.h"
#include "tests/capture/captured_layers.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"
#include "module/database.h"
#include "zazodezive/toon.h"

extern "C" HostModuleDescriptor _mod_descrip;

namespace {

constexpr int kWidth = 32, kHeight = 24;

// A tilted single-polygon wall that fills the whole frame.
const char *const kWallObject = R"(
    {"name": "Wall", "position": [0, 0, 12], "rotation": [25, -15, 0],
     "geometry": {"points": [[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "Stone"}]},
     "surfaces": [{"name": "Stone", "color": [0.2, 0.6, 0.2],
                   "shaders": [{"server": "Veltor::VozuZivuzu"}]}]})";

// A tilted card in the left half of the frame; the right half shows the backdrop.
const char *const kCardObject = R"(
    {"name": "Card", "position": [-1.4, 0, 6], "rotation": [-30, 20, 0],
     "geometry": {"points": [[-1.2, -1, 0], [1.2, -1, 0], [1.2, 1, 0], [-1.2, 1, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "Paper"}]},
     "surfaces": [{"name": "Paper", "color": [1.0, 0.1, 0.1],
                   "shaders": [{"server": "Veltor::VozuZivuzu"}]}]})";

std::string sceneText(const char *object, bool pixelFilter, int minSamples, int threads)
{
    std::string text = R"({
  "format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "render": {"camera": "Camera", "shadows": true},
  "cameras": [{"name": "Camera", "zoom": 2.0, "width": 32, "height": 24,
               "antialiasing": {"min": )" + std::to_string(minSamples) + R"(, "max": )" +
                       std::to_string(minSamples) + R"(}, "threads": )" + std::to_string(threads) + R"(}],
  "lights": [{"name": "Sun", "type": "distant", "rotation": [10, 30, 0]}],
  "imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true}],)";
    if (pixelFilter)
        text += R"(
  "pixelFilters": [{"server": "Veltor::DARizorav", "enabled": true}],)";
    text += R"(
  "objects": [)";
    text += object;
    text += "]}";
    return text;
}

// One captured frame: every sub-pixel's record, normal and depth, the frame's colour, the
// renderer's per-pixel depth and the capture counts.
struct Captured : CapturedLayers {
    std::vector<float> rendered;            // the renderer's colour and alpha, before them
    std::vector<float> output;              // the frame with the outlines drawn
    std::vector<float> hostDepth;           // per pixel; 1e30 where nothing was hit
    CaptureStats stats = {};
    int passes = 0;                         // antialiasing passes the renderer ran
};

struct Settings {
    int aaLevel = 4;
    int adaptive = 1;
    float tolerance = 0.5f;
    // Render threads, set in the scene: the module sizes its per-thread tables by the scene's
    // count, so a render must not use more threads than the scene says.
    int threads = 1;
};

class BoosterRender : public ::testing::Test {
protected:
    void SetUp() override { host.addLinkedModule(&_mod_descrip, "veltor"); }

    void load(const char *object, const Settings &settings, bool pixelFilter = true, int minSamples = 1)
    {
        std::string error;
        ASSERT_TRUE(vhost::loadSceneText(host, sceneText(object, pixelFilter, minSamples, settings.threads), ".",
                                         "booster-test", {}, error))
            << error;
        TTInstance *filter = static_cast<TTInstance *>(
            host.instancesOf(vhost::HandlerKind::ImageFilter).at(0)->handle());
        filter->aaLevel = settings.aaLevel;
        filter->aaAdaptive = settings.adaptive;
        filter->aaTolerance = settings.tolerance;
        SetExtBufFlag(filter);
        // What an outline layer with normal, depth and cel borders would publish.
        SceneDataBase *db = DBA_GetSceneDataBase(0);
        db->needNormals = 1;
        db->needBufferDepth = 1;
        db->needCel = 1;
    }

    Captured render()
    {
        Captured out;
        vhost::RenderOptions options;
        options.extraBuffers = 1u << HOST_BUF_DEPTH;
        options.frameDone = [&](const vhost::RenderedFrame &frame, std::string &) {
            out.passes = frame.passes;
            out.output = frame.rgba;
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) {
                    out.hostDepth.push_back(frame.buffers->value(HOST_BUF_DEPTH, x, y));
                    for (int channel = HOST_BUF_RED; channel <= HOST_BUF_ALPHA; ++channel)
                        out.rendered.push_back(frame.buffers->value(channel, x, y));
                }
            if (readCapturedLayers(out))
                out.stats = renderBuffer->captureStats;
            return true;
        };
        const vhost::RenderReport report = vhost::renderScene(host, options);
        EXPECT_TRUE(report.ok) << report.error;
        return out;
    }

    vhost::Host host;
};

bool sameRecord(const PrimPack &a, const PrimPack &b)
{
    return a.surface == b.surface && a.object == b.object && a.polygon == b.polygon;
}

TEST_F(BoosterRender, FactorTwoTracesEverySubPixelEvenWhenAdaptive)
{
    Settings settings;
    settings.aaLevel = 2;
    load(kWallObject, settings);
    const Captured c = render();
    ASSERT_EQ(c.factor, 2);
    ASSERT_EQ(c.width, kWidth * 2);
    EXPECT_EQ(c.stats.pixelsAdaptive, 0);
    EXPECT_EQ(c.stats.pixelsNone, 0);
    EXPECT_EQ(c.stats.pixelsFull, kWidth * kHeight);
    // The wall fills the frame, so no sample is ever shaded a second time.
    EXPECT_EQ(c.stats.raysTraced, 4L * kWidth * kHeight);

    // Traced, not interpolated: every sub-pixel holds the wall, and depth changes between the two
    // sub-pixels of each pixel (the wall is tilted).
    for (size_t i = 0; i < c.records.size(); ++i)
        ASSERT_NE(c.records[i].polygon, 0u) << i;
    int changing = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x + 1 < c.width; x += 2)
            changing += c.depths[c.at(x, y)] != c.depths[c.at(x + 1, y)] ? 1 : 0;
    EXPECT_GT(changing, kWidth * kHeight * 9 / 10);
}

TEST_F(BoosterRender, FactorFourInterpolatesUniformPixelsFromTheirFourCorners)
{
    Settings settings;
    load(kWallObject, settings);
    const Captured adaptive = render();
    settings.adaptive = 0;
    load(kWallObject, settings);
    const Captured full = render();

    // Pixels on the frame's border see "nothing" beyond it and are traced in full.
    const long inner = (kWidth - 2) * (kHeight - 2);
    const long border = kWidth * kHeight - inner;
    EXPECT_EQ(adaptive.stats.pixelsAdaptive, inner);
    EXPECT_EQ(adaptive.stats.pixelsFull, border);
    EXPECT_EQ(adaptive.stats.raysTraced, 4 * inner + 16 * border);
    EXPECT_EQ(full.stats.pixelsFull, kWidth * kHeight);
    EXPECT_EQ(full.stats.raysTraced, 16L * kWidth * kHeight);

    ASSERT_EQ(adaptive.records.size(), full.records.size());
    for (int py = 1; py + 1 < kHeight; ++py)
        for (int px = 1; px + 1 < kWidth; ++px) {
            const int X = 4 * px, Y = 4 * py;
            // The corners are the rays full tracing shoots there.
            const int corners[4][2] = {{0, 0}, {3, 0}, {0, 3}, {3, 3}};
            float d[4];
            for (int k = 0; k < 4; ++k) {
                const size_t i = adaptive.at(X + corners[k][0], Y + corners[k][1]);
                d[k] = adaptive.depths[i];
                ASSERT_EQ(d[k], full.depths[i]) << px << "," << py << " corner " << k;
            }
            const PrimPack topLeft = adaptive.records[adaptive.at(X, Y)];
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const size_t at = adaptive.at(X + i, Y + j);
                    ASSERT_TRUE(sameRecord(adaptive.records[at], topLeft)) << px << "," << py;
                    const double u = i / 3.0, v = j / 3.0;
                    const double blend = d[0] + v * (d[2] - d[0]) + u * v * (d[0] + d[3] - d[1] - d[2]) +
                                         u * (d[1] - d[0]);
                    ASSERT_NEAR(adaptive.depths[at], blend, 1e-4) << px << "," << py << " " << i << "," << j;
                }
        }
}

TEST_F(BoosterRender, BackgroundAwayFromSurfacesIsWrittenEmptyWithoutTracing)
{
    Settings settings;
    load(kCardObject, settings);
    const Captured c = render();
    ASSERT_EQ(c.factor, 4);

    auto hit = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < kWidth && y < kHeight && c.hostDepth[static_cast<size_t>(y) * kWidth + x] < 1e29f;
    };
    long lonely = 0;
    for (int py = 0; py < kHeight; ++py)
        for (int px = 0; px < kWidth; ++px) {
            bool near = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    near = near || hit(px + dx, py + dy);
            if (near)
                continue;
            ++lonely;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const size_t at = c.at(4 * px + i, 4 * py + j);
                    ASSERT_TRUE(sameRecord(c.records[at], emptyPrimPack)) << px << "," << py;
                    ASSERT_EQ(c.depths[at], -1.0f);
                    ASSERT_EQ(c.normals[at].x, 0);
                    ASSERT_EQ(c.normals[at].y, 0);
                }
        }
    ASSERT_GT(lonely, kWidth * kHeight / 4);
    EXPECT_EQ(c.stats.pixelsNone, lonely);
    EXPECT_EQ(c.stats.pixelsNone + c.stats.pixelsAdaptive + c.stats.pixelsFull, kWidth * kHeight);
    // Rays went only to the pixels on or next to the card: 16 per full pixel, 4 per interpolated
    // one, and a second try for silhouette samples.
    const long base = 16 * c.stats.pixelsFull + 4 * c.stats.pixelsAdaptive;
    EXPECT_GE(c.stats.raysTraced, base);
    EXPECT_LT(c.stats.raysTraced, base + 16 * c.stats.pixelsFull);
    // Silhouette sub-pixels of pixels on the card that fall on the backdrop come out empty too.
    long cardSubPixels = 0;
    for (const PrimPack &record : c.records)
        cardSubPixels += record.polygon != 0 ? 1 : 0;
    EXPECT_GT(cardSubPixels, 0);
}

TEST_F(BoosterRender, TheSecondPassOverARowCapturesNothing)
{
    Settings settings;
    load(kCardObject, settings, true, 1);
    const Captured one = render();
    load(kCardObject, settings, true, 2);
    const Captured two = render();
    ASSERT_EQ(two.passes, 2);
    EXPECT_EQ(two.stats.pixelsNone + two.stats.pixelsAdaptive + two.stats.pixelsFull, kWidth * kHeight);
    EXPECT_EQ(two.stats.raysTraced, one.stats.raysTraced);
    EXPECT_EQ(two.stats.pixelsFull, one.stats.pixelsFull);
    ASSERT_EQ(one.records.size(), two.records.size());
    EXPECT_EQ(0, std::memcmp(one.records.data(), two.records.data(), one.records.size() * sizeof(PrimPack)));
    EXPECT_EQ(one.depths, two.depths);
}

TEST_F(BoosterRender, TheRenderedColourIsTheSameWithAndWithoutTheFilter)
{
    Settings settings;
    settings.threads = 2;
    load(kCardObject, settings, true);
    const Captured with = render();
    ASSERT_GT(with.stats.raysTraced, 0);

    // Without the pixel filter capture is refused with the two-line error, and the frame renders.
    load(kCardObject, settings, false);
    const Captured without = render();
    bool refused = false;
    for (const vhost::Message &message : host.messages().entries())
        refused = refused || (message.line1 == "Pixelfilter \"Veltor::DARizorav\" is not set." &&
                              message.line2 == "Antialias is disabled.");
    EXPECT_TRUE(refused);
    EXPECT_EQ(without.stats.raysTraced, 0);
    // The colour and alpha the renderer produced, before the image filter draws on the frame.
    ASSERT_EQ(with.rendered.size(), static_cast<size_t>(4 * kWidth * kHeight));
    EXPECT_EQ(with.rendered, without.rendered);
}

TEST_F(BoosterRender, OneAndFourThreadsCaptureTheSameRecordsAndDrawTheSameOutlines)
{
    Settings settings;
    load(kCardObject, settings);
    const Captured one = render();
    settings.threads = 4;
    load(kCardObject, settings);
    const Captured four = render();
    ASSERT_FALSE(one.records.empty());
    ASSERT_EQ(one.records.size(), four.records.size());
    EXPECT_EQ(0, std::memcmp(one.records.data(), four.records.data(), one.records.size() * sizeof(PrimPack)));
    EXPECT_EQ(0, std::memcmp(one.normals.data(), four.normals.data(), one.normals.size() * sizeof(VectPack)));
    EXPECT_EQ(one.depths, four.depths);
    EXPECT_EQ(one.stats.raysTraced, four.stats.raysTraced);
    EXPECT_EQ(one.stats.pixelsAdaptive, four.stats.pixelsAdaptive);
    EXPECT_GT(one.stats.pixelsAdaptive, 0);
    ASSERT_FALSE(one.output.empty());
    EXPECT_EQ(one.output, four.output);
    EXPECT_NE(one.output, one.rendered) << "the card's outline is drawn";
}

} // namespace
