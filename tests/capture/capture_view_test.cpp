// The capture view a host reads: after a frame captured at factor 2 by the pixel filter, with
// unshared polygon borders marked, every value the view gives (geometry, layers, every
// sub-pixel's record, normal, depth and cel, the surfaces' groups, the statistics and the raw
// tile blocks) must be what the module's own record holds; reads outside the buffer give the
// empty values. A host finds the view only when its version and size are ones it knows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture/buf_info.h"
#include "capture/buffer.h"
#include "capture/vlbuf.h"
#include "host/render/capture_dump.h"
#include "host/host.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"
#include "module/database.h"
#include "zazodezive/toon.h"

// The module's descriptor, linked straight into the test binary; each test registers it with the
// host under the name "veltor" before loading the scene.
extern "C" HostModuleDescriptor _mod_descrip;

namespace {

// A wall (group 2) behind a card of two polygons that share no vertex (group 7).
const char *const kScene = R"({
  "format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "render": {"camera": "Camera", "shadows": true},
  "cameras": [{"name": "Camera", "zoom": 2.0, "width": 32, "height": 24,
               "antialiasing": {"min": 1, "max": 1}, "threads": 1}],
  "lights": [{"name": "Sun", "type": "distant", "rotation": [10, 30, 0]}],
  "imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true}],
  "pixelFilters": [{"server": "Veltor::DARizorav", "enabled": true}],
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
                   "shaders": [{"server": "Veltor::VozuZivuzu", "data": ["{ GroupID1 'GID1'", "  I4 7", "}"]}]}]}
  ]
})";

// What the view gave against what the record holds, counted so the test shows it saw real data.
struct Seen {
    // hits counts sub-pixels whose record names a polygon, edges counts those hits flagged as an
    // unshared border, and groupsSeen counts the distinct groups 0-31 among the hits.
    int hits = 0, edges = 0, groupsSeen = 0;
    // Indexed by group ID, so a group outside 0-31 is never counted.
    bool groupSeen[32] = {};
};

// Walks every sub-pixel in the view's own 0-based coordinates and checks each view accessor
// against the module's matching read function for that sub-pixel. A failed ASSERT here returns
// only from this function, and the test's later counter checks then fail.
void compareSubPixels(const VeltorCaptureView &view, const RenderBuffer &rb, Seen &seen)
{
    for (int y = 0; y < view.bufferHeight; ++y)
        for (int x = 0; x < view.bufferWidth; ++x) {
            SCOPED_TRACE(testing::Message() << "sub-pixel " << x << ", " << y);
            // The view counts from 0, but the module's read functions take absolute buffer
            // coordinates, so the buffer origin is added. For example, if bufX0 were 16, view x 0
            // would read buffer X 16.
            const int X = rb.bufX0 + x, Y = rb.bufY0 + y;
            // Starts empty so the record holds known values before the read fills it.
            PrimPack record = emptyPrimPack;
            ASSERT_EQ(readPrimPack(X, Y, &record), 1);
            VeltorCaptureSurface surface;
            ASSERT_EQ(view.surface(&view, x, y, &surface), 1);
            EXPECT_EQ(surface.polygon, record.polygon);
            EXPECT_EQ(surface.surface, record.surface);
            // The view splits the stored object field. A negative object becomes -1. Otherwise
            // UNSHARED_EDGE_BIT is masked off and reported on its own in unsharedEdge, so object 1
            // with the bit set gives object 1 and unsharedEdge 1.
            EXPECT_EQ(surface.object, record.object < 0 ? -1 : record.object & ~UNSHARED_EDGE_BIT);
            EXPECT_EQ(surface.unsharedEdge, record.object >= 0 && (record.object & UNSHARED_EDGE_BIT) ? 1 : 0);
            const int group = view.surfaceGroup(&view, surface.surface);
            // The view's group for a surface must match the one the module derives from the
            // surface's local ID.
            EXPECT_EQ(group, getLocalGidFromLocalSid(record.surface));

            VectPack pair = {0, 0};
            readVectPack(X, Y, &pair);
            float unpacked[3];
            unpackNormal(pair, unpacked);
            double normal[3];
            ASSERT_EQ(view.normal(&view, x, y, normal), 1);
            // The first two components are the packed pair scaled by NORMAL_SCALE and must match
            // exactly. The third is derived from them, so it is only compared with the unpacked
            // value within 1e-3.
            EXPECT_EQ(normal[0], pair.x / NORMAL_SCALE);
            EXPECT_EQ(normal[1], pair.y / NORMAL_SCALE);
            EXPECT_NEAR(normal[2], unpacked[2], 1e-3);

            float depth = 0.0f;
            ASSERT_EQ(view.depth(&view, x, y, &depth), 1);
            EXPECT_EQ(depth, readDepthPrm(X, Y));
            // Preset to a sentinel, so an accessor that leaves cel unwritten is likely to show up
            // as a mismatch.
            uint8_t cel = 99;
            ASSERT_EQ(view.cel(&view, x, y, &cel), 1);
            EXPECT_EQ(cel, readCelPrm(X, Y));

            // Only sub-pixels that hit a polygon feed the counters; background sub-pixels add
            // nothing.
            if (record.polygon != 0) {
                ++seen.hits;
                seen.edges += surface.unsharedEdge;
                if (group >= 0 && group < 32 && !seen.groupSeen[group]) {
                    seen.groupSeen[group] = true;
                    ++seen.groupsSeen;
                }
            }
        }
}

TEST(CaptureView, GivesWhatTheRecordHolds)
{
    vhost::Host host;
    host.addLinkedModule(&_mod_descrip, "veltor");
    std::string error;
    ASSERT_TRUE(vhost::loadSceneText(host, kScene, ".", "capture-view-test", {}, error)) << error;
    TTInstance *filter =
        static_cast<TTInstance *>(host.instancesOf(vhost::HandlerKind::ImageFilter).at(0)->handle());
    // Factor 2 doubles each frame axis, so the 32x24 frame gives the 64x48 buffer checked below.
    filter->aaLevel = 2;
    filter->aaAdaptive = 1;
    SetExtBufFlag(filter);
    // These are the needs an outline layer would publish, which is why all four layers are
    // expected in the view's layer mask.
    SceneDataBase *db = DBA_GetSceneDataBase(0);
    db->needNormals = 1;
    db->needBufferDepth = 1;
    db->needCel = 1;

    // Set only once the callback has found both the view and the buffer; the final check fails the
    // test if that never happened.
    bool checked = false;
    vhost::RenderOptions options;
    options.frameDone = [&](const vhost::RenderedFrame &, std::string &) {
        // Marks the unshared polygon borders before anything is read, so the edge count can be
        // above zero.
        specialBufferAdditState();
        const VeltorCaptureView *view = vhost::findCaptureView(host.renderMemory());
        const RenderBuffer *rb = renderBuffer;
        EXPECT_TRUE(view && rb);
        // Returning true lets the render carry on even when the checks cannot run.
        if (!view || !rb)
            return true;
        checked = true;
        // The view must point straight at the module's own RenderBuffer.
        EXPECT_EQ(view->moduleRecord, rb);
        EXPECT_EQ(view->captured(view), 1);
        EXPECT_EQ(view->frameWidth, rb->frameWidth);
        EXPECT_EQ(view->frameHeight, rb->frameHeight);
        EXPECT_EQ(view->regionX0, rb->regionX0);
        EXPECT_EQ(view->regionY0, rb->regionY0);
        EXPECT_EQ(view->regionX1, rb->regionX1);
        EXPECT_EQ(view->regionY1, rb->regionY1);
        EXPECT_EQ(view->factor, 2);
        EXPECT_EQ(view->bufferWidth, 64);
        EXPECT_EQ(view->bufferHeight, 48);
        EXPECT_EQ(view->bufferX0, rb->bufX0);
        EXPECT_EQ(view->bufferY0, rb->bufY0);
        EXPECT_EQ(view->layers, VELTOR_CAPTURE_LAYER_SURFACE | VELTOR_CAPTURE_LAYER_NORMAL |
                                    VELTOR_CAPTURE_LAYER_DEPTH | VELTOR_CAPTURE_LAYER_CEL);

        Seen seen;
        compareSubPixels(*view, *rb, seen);
        EXPECT_GT(seen.hits, 0);
        EXPECT_GT(seen.edges, 0);
        // Two groups are expected: the wall's 2 and the card's 7.
        EXPECT_EQ(seen.groupsSeen, 2);
        // surfaceCount is one past the last valid surface index, so the view answers -1 there.
        EXPECT_EQ(view->surfaceGroup(view, rb->surfaceCount), -1);

        VeltorCaptureStats stats;
        view->stats(view, &stats);
        EXPECT_GT(stats.raysTraced, 0);
        EXPECT_EQ(stats.raysTraced, rb->captureStats.raysTraced);
        EXPECT_EQ(stats.pixelsNone, rb->captureStats.pixelsNone);
        EXPECT_EQ(stats.pixelsAdaptive, rb->captureStats.pixelsAdaptive);
        EXPECT_EQ(stats.pixelsFull, rb->captureStats.pixelsFull);

        EXPECT_EQ(view->tileCount, rb->tilesAcross * rb->tilesDown);
        for (int t = 0; t < view->tileCount; ++t) {
            // Preset to 1 so that a block reporting 0 bytes is visibly written.
            size_t bytes = 1;
            const void *block = view->tileBlock(view, t, &bytes);
            EXPECT_EQ(block, rb->tiles[t].base) << t;
            // A tile with a block reports bytesPerPixel times tileWidth times tileHeight; a tile
            // whose block is null reports 0 bytes.
            EXPECT_EQ(bytes, block ? static_cast<size_t>(rb->tiles[t].bytesPerPixel) * rb->tileWidth * rb->tileHeight
                                   : 0u)
                << t;
        }
        size_t bytes = 1;
        // Index tileCount is one past the last tile, so the view gives null and 0 bytes.
        EXPECT_EQ(view->tileBlock(view, view->tileCount, &bytes), nullptr);
        EXPECT_EQ(bytes, 0u);

        // Outside the buffer: 0 and the empty values.
        const int outside[][2] = {{-1, 0}, {0, -1}, {view->bufferWidth, 0}, {0, view->bufferHeight}};
        for (const auto &at : outside) {
            // Preset with non-empty values so each accessor must overwrite them. The empty values
            // are surface -1, object -1, unsharedEdge 0, polygon 0, normal (0, 0, -1), depth -1
            // and cel 0.
            VeltorCaptureSurface surface = {5, 5, 1, 5};
            EXPECT_EQ(view->surface(view, at[0], at[1], &surface), 0);
            EXPECT_EQ(surface.surface, -1);
            EXPECT_EQ(surface.object, -1);
            EXPECT_EQ(surface.unsharedEdge, 0);
            EXPECT_EQ(surface.polygon, 0u);
            double normal[3] = {5, 5, 5};
            EXPECT_EQ(view->normal(view, at[0], at[1], normal), 0);
            EXPECT_EQ(normal[0], 0.0);
            EXPECT_EQ(normal[1], 0.0);
            EXPECT_EQ(normal[2], -1.0);
            float depth = 5.0f;
            EXPECT_EQ(view->depth(view, at[0], at[1], &depth), 0);
            EXPECT_EQ(depth, -1.0f);
            uint8_t cel = 5;
            EXPECT_EQ(view->cel(view, at[0], at[1], &cel), 0);
            EXPECT_EQ(cel, 0);
        }
        return true;
    };
    const vhost::RenderReport report = vhost::renderScene(host, options);
    EXPECT_TRUE(report.ok) << report.error;
    EXPECT_TRUE(checked);
}

// A host takes the view only when it knows its version and the block is as large as it knows it.
TEST(CaptureView, HostFindsOnlyAViewItKnows)
{
    // blockSize is how many bytes are allocated in render memory under the view's name; version
    // and size are what the written view claims; found is whether the host should accept it.
    struct Case {
        const char *what;
        int blockSize, version, size;
        bool found;
    } const cases[] = {
        {"current", static_cast<int>(sizeof(VeltorCaptureView)), VELTOR_CAPTURE_VIEW_VERSION,
         static_cast<int>(sizeof(VeltorCaptureView)), true},
        {"other version", static_cast<int>(sizeof(VeltorCaptureView)), VELTOR_CAPTURE_VIEW_VERSION + 1,
         static_cast<int>(sizeof(VeltorCaptureView)), false},
        {"smaller view", static_cast<int>(sizeof(VeltorCaptureView)), VELTOR_CAPTURE_VIEW_VERSION,
         static_cast<int>(sizeof(VeltorCaptureView)) - 8, false},
        {"smaller block", static_cast<int>(sizeof(VeltorCaptureView)) - 8, VELTOR_CAPTURE_VIEW_VERSION,
         static_cast<int>(sizeof(VeltorCaptureView)), false},
    };
    for (const Case &c : cases) {
        vhost::RenderMemory memory;
        // A fresh RenderMemory holds no block under the view's name, so nothing is found before
        // create.
        EXPECT_EQ(vhost::findCaptureView(memory), nullptr) << c.what;
        void *block = memory.create(VELTOR_CAPTURE_VIEW_NAME, c.blockSize);
        ASSERT_NE(block, nullptr) << c.what;
        VeltorCaptureView view = {};
        view.version = c.version;
        view.size = c.size;
        // When the block is smaller than a view, only 8 bytes are copied, so the copy never runs
        // past the end of the smaller block.
        std::memcpy(block, &view, static_cast<size_t>(c.blockSize) < sizeof(view) ? 8 : sizeof(view));
        // Only the "current" case is accepted; a different version, a smaller claimed size or a
        // smaller block each makes the host refuse the view.
        EXPECT_EQ(vhost::findCaptureView(memory) != nullptr, c.found) << c.what;
    }
}

} // namespace
