// The capture end to end: the module linked into the test (so the test can read its buffers and
// publish the layers an outline layer would ask for), scenes rendered by the real renderer. The
// recorded depth must equal the renderer's depth buffer, normal pairs must decode to the
// camera-space normal, groups must follow the shaders' group IDs, 1 and 4 threads must capture
// the same records, surface piercing must show and record its target, and borders between
// polygons of one object that share no vertex must be marked.
#include <gtest/gtest.h>

#include <cmath>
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
#include "shaders/edge.h"

extern "C" HostModuleDescriptor _mod_descrip;

namespace {

// Two tilted quads of one object each, one behind the other, and a camera at the origin looking
// down +z. Groups: Wall 2, Card 7.
const char *const kScene = R"({
  "format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "render": {"camera": "Camera", "shadows": true},
  "cameras": [{"name": "Camera", "zoom": 2.0, "width": 64, "height": 48,
               "antialiasing": {"min": 1, "max": 1}, "threads": 1}],
  "lights": [{"name": "Sun", "type": "distant", "rotation": [10, 30, 0]}],
  "imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true}],
  "objects": [
    {"name": "Wall", "position": [0, 0, 12], "rotation": [25, -15, 0],
     "geometry": {"points": [[-20, -20, 0], [20, -20, 0], [20, 20, 0], [-20, 20, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "Stone"}]},
     "surfaces": [{"name": "Stone", "color": [0.2, 0.6, 0.2],
                   "shaders": [{"server": "Veltor::VozuZivuzu", "data": ["{ GroupID1 'GID1'", "  I4 2", "}"]}]}]},
    {"name": "Card", "position": [0, 0, 6], "rotation": [-30, 20, 0],
     "geometry": {"points": [[-1, -1, 0], [1, -1, 0], [1, 1, 0], [-1, 1, 0],
                             [1.2, -1, 0.5], [3, -1, 0.5], [3, 1, 0.5], [1.2, 1, 0.5]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "Paper"},
                               {"vertices": [7, 6, 5, 4], "surface": "Paper"}]},
     "surfaces": [{"name": "Paper", "color": [1.0, 0.1, 0.1],
                   "shaders": [{"server": "Veltor::VozuZivuzu", "data": ["{ GroupID1 'GID1'", "  I4 7", "}", "{ NormalType1 'NRM1'", "  I4 1", "}"]}]}]}
  ]
})";

// Everything the test reads back from one captured frame, at factor 1.
struct Captured : CapturedLayers {
    std::vector<float> hostDepth;   // the renderer's depth buffer
    std::vector<float> rgba;
};

class CaptureRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.addLinkedModule(&_mod_descrip, "veltor");
    }

    void load(const std::string &text)
    {
        std::string error;
        ASSERT_TRUE(vhost::loadSceneText(host, text, ".", "capture-test", {}, error)) << error;
        // What an outline layer with depth, normal and cel borders would publish.
        SceneDataBase *db = DBA_GetSceneDataBase(0);
        db->needNormals = 1;
        db->needBufferDepth = 1;
        db->needCel = 1;
    }

    VozuZivuzuInstance *shaderOf(const std::string &surfaceName)
    {
        for (vhost::Surface *surface : host.scene().surfaces())
            if (surface->name == surfaceName)
                return static_cast<VozuZivuzuInstance *>(host.shadersOf(*surface).at(0)->handle());
        return nullptr;
    }

    Captured render(int threads, bool markUnshared = false)
    {
        Captured out;
        vhost::RenderOptions options;
        options.threads = threads;
        options.extraBuffers = 1u << HOST_BUF_DEPTH;
        options.frameDone = [&](const vhost::RenderedFrame &frame, std::string &) {
            if (markUnshared)
                specialBufferAdditState();
            if (!readCapturedLayers(out))
                return true;
            // At factor 1 buffer and frame pixels coincide.
            for (int y = 0; y < out.height; ++y)
                for (int x = 0; x < out.width; ++x)
                    out.hostDepth.push_back(frame.buffers->value(HOST_BUF_DEPTH, x, y));
            out.rgba = frame.rgba;
            return true;
        };
        const vhost::RenderReport report = vhost::renderScene(host, options);
        EXPECT_TRUE(report.ok) << report.error;
        return out;
    }

    vhost::Host host;
};

TEST_F(CaptureRender, RecordsMatchTheRenderersDepthNormalsAndGroups)
{
    load(kScene);
    const Captured c = render(1);
    ASSERT_EQ(c.width, 64);
    ASSERT_EQ(c.height, 48);

    // Camera axes are the world axes here, so a camera-space normal is the world normal.
    auto worldNormal = [](double heading, double pitch) {
        const double h = heading * M_PI / 180, p = pitch * M_PI / 180;
        // The quads face -z in their own space (vertex order 3,2,1,0 seen from the camera).
        std::vector<double> n = {-std::sin(h) * std::cos(p), std::sin(p), -std::cos(h) * std::cos(p)};
        return n;
    };
    const std::vector<double> wall = worldNormal(25, -15), card = worldNormal(-30, 20);

    int wallPixels = 0, cardPixels = 0;
    for (size_t i = 0; i < c.records.size(); ++i) {
        const PrimPack &r = c.records[i];
        ASSERT_NE(r.polygon, 0u) << "the wall fills the frame";
        EXPECT_NEAR(c.depths[i], c.hostDepth[i], 1e-4 * c.hostDepth[i]) << i;
        const bool onCard = r.object == 1;
        const std::vector<double> &n = onCard ? card : wall;
        float decoded[3];
        unpackNormal(c.normals[i], decoded);
        EXPECT_NEAR(decoded[0], n[0], 1.0 / 32760 + 1e-6) << i;
        EXPECT_NEAR(decoded[1], n[1], 1.0 / 32760 + 1e-6) << i;
        EXPECT_EQ(c.groups[i], onCard ? 7 : 2) << i;
        (onCard ? cardPixels : wallPixels)++;
    }
    EXPECT_GT(cardPixels, 100);
    EXPECT_GT(wallPixels, 100);

    // A group changed through the shader is what the next render records.
    ETSetGroup(shaderOf("Stone"), 11);
    const Captured again = render(1);
    for (size_t i = 0; i < again.records.size(); ++i) {
        if (again.records[i].object == 0) {
            ASSERT_EQ(again.groups[i], 11);
        }
    }
}

TEST_F(CaptureRender, OneAndFourThreadsCaptureTheSameRecords)
{
    load(kScene);
    const Captured one = render(1);
    const Captured four = render(4);
    ASSERT_EQ(one.records.size(), four.records.size());
    ASSERT_FALSE(one.records.empty());
    EXPECT_EQ(0, std::memcmp(one.records.data(), four.records.data(), one.records.size() * sizeof(PrimPack)));
    EXPECT_EQ(0, std::memcmp(one.normals.data(), four.normals.data(), one.normals.size() * sizeof(VectPack)));
    EXPECT_EQ(one.depths, four.depths);
    EXPECT_EQ(one.rgba, four.rgba);
}

TEST_F(CaptureRender, BordersOfPolygonsThatShareNoVertexAreMarkedOnTheNearerSide)
{
    load(kScene);
    const Captured c = render(1, true);
    int marked = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x + 1 < c.width; ++x) {
            const size_t i = static_cast<size_t>(y) * c.width + x;
            const PrimPack &r = c.records[i];
            if (r.object & 0x4000) {
                ++marked;
                EXPECT_EQ(r.object & ~0x4000, 1) << "only the card has two polygons";
            }
        }
    // The two card polygons meet on screen along a vertical border some rows long.
    EXPECT_GT(marked, 5);
}

TEST_F(CaptureRender, PiercingShowsAndRecordsTheTargetBehind)
{
    // The card pierces through to the wall's group 2 with full opacity; the wall records itself.
    std::string scene = kScene;
    load(scene);
    VozuZivuzuInstance *paper = shaderOf("Paper");
    VozuZivuzuInstance *stone = shaderOf("Stone");
    paper->piercing.targetMask = 1u << 2;
    paper->piercing.opacity[2] = 1.0;
    stone->piercing.drawSurface = 1;
    const Captured c = render(1);

    int pierced = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const size_t i = static_cast<size_t>(y) * c.width + x;
            const float *px = &c.rgba[i * 4];
            if (c.records[i].polygon == 0)
                continue;
            // No pixel shows the card's red any more: pierced spots show the wall's colour, flat.
            EXPECT_LT(px[0], 0.5f) << x << "," << y;
            if (std::fabs(px[0] - 0.2f) < 1e-3f && std::fabs(px[1] - 0.6f) < 1e-3f)
                ++pierced;
            // Every record names the wall: the masks take the target's object, surface and depth.
            EXPECT_EQ(c.records[i].object, 0) << x << "," << y;
            EXPECT_EQ(c.groups[i], 2) << x << "," << y;
        }
    EXPECT_GT(pierced, 100);
}

} // namespace
