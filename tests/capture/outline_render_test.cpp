// Outlines end to end: scenes rendered by the real renderer with the module linked in, the
// default outline layer of the image filter (and a few of its switches), and the ink read from
// the difference between the frame before and after the filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "capture/buffer.h"
#include "capture/vlbuf.h"
#include "host/host.h"
#include "host/scene/image_codec.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"
#include "module/global.h"
#include "zazodezive/layer.h"
#include "zazodezive/pan_flo_eval.h"
#include "zazodezive/toon.h"

// The module's descriptor, linked into the test binary; SetUp hands it to the host under the name
// "veltor" before any scene is loaded.
extern "C" HostModuleDescriptor _mod_descrip;

namespace {

// Formats a coordinate for the scene JSON with up to nine significant digits, so the fold's
// computed corners keep their precision as text; for example 6·cos 20° comes out as 5.63815572.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.9g", value);
    return text;
}

// One object of two quads sharing a vertical edge, folded so that their normals are `angle`
// degrees apart, filling the view of a camera at the origin looking down +z.
std::string foldScene(double angle)
{
    // Each wing is turned by half the fold angle about the shared edge at x = 0, z = 5, so the two
    // normals end up exactly `angle` apart; for angle 40, half is 20°, the outer edges sit at x =
    // ±5.638 and z = 5 + 6·sin 20° ≈ 7.052.
    const double half = angle / 2.0 * M_PI / 180.0, w = 6.0, h = 6.0, z = 5.0;
    const std::string c = number(w * std::cos(half)), s = number(z + w * std::sin(half));
    // Points 0–3 make the left wing and 1, 2, 4, 5 the right; both quads share points 1 and 2, the
    // vertical fold line at screen centre, and both use one surface, so only the normal change can
    // draw a line there.
    return R"({"format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "cameras": [{"name": "Camera", "zoom": 2.0, "width": 64, "height": 48}],
  "lights": [{"name": "Sun", "type": "distant", "rotation": [0, 20, 0]}],
  "ambient": {"color": [1, 1, 1], "intensity": 0.5},
  "imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true}],
  "objects": [{"name": "Fold", "geometry": {"points": [
      [-)" + c + ", " + number(-h) + ", " + s + R"(], [0, -6, 5], [0, 6, 5], [-)" + c + ", " + number(h) + ", " + s + R"(],
      [)" + c + ", " + number(-h) + ", " + s + R"(], [)" + c + ", " + number(h) + ", " + s + R"(]],
    "polygons": [{"vertices": [3, 2, 1, 0], "surface": "Card"}, {"vertices": [2, 5, 4, 1], "surface": "Card"}]},
    "surfaces": [{"name": "Card", "color": [0.9, 0.9, 0.9], "shaders": [{"server": "Veltor::VozuZivuzu"}]}]}]})";
}

// Two squares, a near one (group 0) partly over a far one (group 1), against the backdrop.
const char *const kTwoSquares = R"({"format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "cameras": [{"name": "Camera", "zoom": 2.0, "width": 64, "height": 48}],
  "ambient": {"color": [1, 1, 1], "intensity": 1.0},
  "imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true}],
  "objects": [
    {"name": "Near", "position": [-0.6, 0, 6],
     "geometry": {"points": [[-1, -1, 0], [1, -1, 0], [1, 1, 0], [-1, 1, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "NearSide"}]},
     "surfaces": [{"name": "NearSide", "color": [0.9, 0.9, 0.2], "shaders": [{"server": "Veltor::VozuZivuzu"}]}]},
    {"name": "Far", "position": [0.8, 0.3, 9],
     "geometry": {"points": [[-2, -2, 0], [2, -2, 0], [2, 2, 0], [-2, 2, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "FarSide"}]},
     "surfaces": [{"name": "FarSide", "color": [0.2, 0.5, 0.9],
                   "shaders": [{"server": "Veltor::VozuZivuzu", "data": ["{ GroupID1 'GID1'", "  I4 1", "}"]}]}]}]})";

// Row-major per-pixel results of one render; ink and object have width × height entries each,
// indexed y * width + x.
struct Inked {
    int width = 0, height = 0;
    std::vector<float> ink;      // darkening of the brightest channel, per pixel
    std::vector<int> object;     // captured object index per pixel, -1 for none
};

class OutlineRender : public ::testing::Test {
protected:
    void SetUp() override { host.addLinkedModule(&_mod_descrip, "veltor"); }

    // ASSERT_TRUE inside this helper only returns from load, so a test carries on after a failed
    // load and fails again on what it reads.
    void load(const std::string &text)
    {
        std::string error;
        ASSERT_TRUE(vhost::loadSceneText(host, text, ".", "outline-test", {}, error)) << error;
    }

    // Takes the first image-filter instance the scene made; at(0) throws if the scene declared
    // none.
    TTInstance *filter()
    {
        return static_cast<TTInstance *>(host.instancesOf(vhost::HandlerKind::ImageFilter).at(0)->handle());
    }

    // The data of the filter's first layer, the default outline layer the tests switch and tune.
    EdgeLayerData *edgeLayer() { return static_cast<EdgeLayerData *>(filter()->layerHead->data); }

    // Ink is measured as the largest drop over R, G and B between the host's colour buffer before
    // the filter and the filtered rgba; for example 0.9 before and 0.3 after gives 0.6.
    Inked render()
    {
        Inked out;
        vhost::RenderOptions options;
        options.frameDone = [&](const vhost::RenderedFrame &frame, std::string &) {
            out.width = frame.width;
            out.height = frame.height;
            for (int y = 0; y < frame.height; ++y)
                for (int x = 0; x < frame.width; ++x) {
                    float darkening = 0.0f;
                    for (int c = 0; c < 3; ++c) {
                        // Clamping the pre-filter value at 1 counts only darkening below full
                        // brightness, not a channel above 1 falling back to 1.
                        const float before = std::min(1.0f, frame.buffers->value(HOST_BUF_RED + c, x, y));
                        const float after = frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4 + c];
                        darkening = std::max(darkening, before - after);
                    }
                    out.ink.push_back(darkening);
                    // Starts from the empty record so a pixel that readPrimPack leaves unset reads
                    // as no polygon.
                    PrimPack record = emptyPrimPack;
                    readPrimPack(x, y, &record);
                    // A pixel with no captured polygon is the backdrop, -1; otherwise the object
                    // index with the 0x4000 bit masked off, so it compares with 0 and 1 for the
                    // near and far square.
                    out.object.push_back(record.polygon ? record.object & ~0x4000 : -1);
                }
            return true;
        };
        const vhost::RenderReport report = vhost::renderScene(host, options);
        EXPECT_TRUE(report.ok) << report.error;
        return out;
    }

    // Counts pixels darkened by more than 0.05; object -2 counts every pixel, -1 only backdrop
    // pixels, and 0 or 1 only that square's pixels.
    static int inkedPixels(const Inked &inked, int object = -2)
    {
        int count = 0;
        for (size_t i = 0; i < inked.ink.size(); ++i)
            if (inked.ink[i] > 0.05f && (object == -2 || inked.object[i] == object))
                ++count;
        return count;
    }

    vhost::Host host;
};

// The normal-edge threshold must lie between 30 and 40 degrees: no ink anywhere at 30, and at 40
// ink in the five columns around x = 32 with at least height − 4 (44) such pixels, and none
// elsewhere.
TEST_F(OutlineRender, FacesMeetingAtThirtyDegreesMakeNoLineAtFortyTheyDo)
{
    struct Case {
        double angle;
        bool line;
    } cases[] = {{30.0, false}, {40.0, true}};
    for (const Case &c : cases) {
        load(foldScene(c.angle));
        const Inked inked = render();
        ASSERT_EQ(inked.width, 64);
        int nearFold = 0, elsewhere = 0;
        for (int y = 0; y < inked.height; ++y)
            for (int x = 0; x < inked.width; ++x)
                if (inked.ink[static_cast<size_t>(y) * inked.width + x] > 0.05f)
                    (std::abs(x - 32) <= 2 ? nearFold : elsewhere)++;
        EXPECT_EQ(elsewhere, 0) << c.angle;
        if (c.line)
            EXPECT_GE(nearFold, inked.height - 4) << "a line down the fold at " << c.angle;
        else
            EXPECT_EQ(nearFold, 0) << c.angle;
    }
}

// The far square is put in group 1 by its shader data; the default layer takes group 0 only, and
// setting groupMask to 0x3 (bits 0 and 1) adds group 1.
TEST_F(OutlineRender, ObjectsOfTheLayersGroupsGetOutlinesAgainstTheBackdropAndEachOther)
{
    load(kTwoSquares);
    Inked inked = render();
    EXPECT_GT(inkedPixels(inked, 0), 20) << "around the near square (group 0)";
    EXPECT_EQ(inkedPixels(inked, 1), 0) << "the far square's group 1 is not the layer's";
    EXPECT_EQ(inkedPixels(inked, -1), 0) << "the backdrop is no target and a 1-pixel pen stays put";

    // Changed on the already loaded scene, then rendered again on the same host without reloading.
    filter()->layerHead->groupMask = 0x3;
    inked = render();
    EXPECT_GT(inkedPixels(inked, 1), 20) << "with group 1 in the layer";
}

// With the object, surface and normal borders off, only the group outline remains; side 1 must ink
// only the near square's own pixels and side 2 only pixels outside it, with a 4-pixel pen so each
// side is clearly visible.
TEST_F(OutlineRender, OutlineSidesKeepToTheirSide)
{
    struct Case {
        int side;
        bool inkInside, inkOutside;
    } cases[] = {{1, true, false}, {2, false, true}};
    for (const Case &c : cases) {
        load(kTwoSquares);
        EdgeLayerData *layer = edgeLayer();
        layer->objectBorder = layer->surfaceBorder = layer->normalEdge = 0;
        layer->outline = 1;
        layer->outlineSide = c.side;
        layer->penSize = 4.0f;
        // Smoothing is turned off so it cannot spread ink across the boundary onto the side under
        // test.
        filter()->haAntialias = 0;
        const Inked inked = render();
        // Group 0 is the near square: inside is its pixels, outside everything else.
        const int inside = inkedPixels(inked, 0);
        // Everything not in the near square counts as outside, both the far square and the
        // backdrop.
        const int outside = inkedPixels(inked) - inside;
        EXPECT_EQ(inside > 0, c.inkInside) << "side " << c.side << ": " << inside;
        EXPECT_EQ(outside > 0, c.inkOutside) << "side " << c.side << ": " << outside;
    }
}

// With zCheck on, the stroke on the border between the squares must land only on the near square,
// whether depth comes from the special buffers or from the host's depth line; with it off, far
// pixels along that border are inked too.
TEST_F(OutlineRender, DepthCheckMovesTheStrokeOntoTheNearerObject)
{
    struct Case {
        int zCheck;
        int useLWDepth;  // depth from the host's depth line instead of the special buffers
        bool farInked;
    } cases[] = {{1, 0, false}, {0, 0, true}, {1, 1, false}, {0, 1, true}};
    for (const Case &c : cases) {
        load(kTwoSquares);
        EdgeLayerData *layer = edgeLayer();
        filter()->useLWDepth = c.useLWDepth;
        layer->zCheck = c.zCheck;
        layer->depthBorder = 1;  // asks for the depth layer the check reads
        filter()->layerHead->groupMask = 0x3;  // both squares
        filter()->haAntialias = 0;
        // Called once the layer and filter settings above are in place and before the render,
        // matching the order in the golden test.
        SetExtBufFlag(filter());
        const Inked inked = render();
        // Far pixels next to the near square: inked only without the check.
        int farNextToNear = 0;
        // Skips the outermost row and column so the four neighbours i ± 1 and i ± width always
        // stay inside the frame.
        for (int y = 1; y + 1 < inked.height; ++y)
            for (int x = 1; x + 1 < inked.width; ++x) {
                const size_t i = static_cast<size_t>(y) * inked.width + x;
                if (inked.object[i] != 1 || inked.ink[i] <= 0.05f)
                    continue;
                // Far pixels that touch the near square and nothing else: their only border is
                // the one between the two squares.
                const int around[4] = {inked.object[i - 1], inked.object[i + 1],
                                       inked.object[i - inked.width], inked.object[i + inked.width]};
                bool touchesNear = false, touchesBackdrop = false;
                for (int o : around) {
                    touchesNear = touchesNear || o == 0;
                    touchesBackdrop = touchesBackdrop || o == -1;
                }
                // Far pixels that touch both the near square and the backdrop are left out, since
                // the backdrop border can ink them either way.
                if (touchesNear && !touchesBackdrop)
                    ++farNextToNear;
            }
        EXPECT_EQ(farNextToNear > 0, c.farInked)
            << "zCheck " << c.zCheck << " LW depth " << c.useLWDepth << ": " << farNextToNear;
    }
}

// With the only layer disabled the filter must leave every channel exactly as it was, so each
// darkening must be exactly 0.0.
TEST_F(OutlineRender, AllLayersOffReturnsTheFrameUnchanged)
{
    load(kTwoSquares);
    filter()->layerHead->enabled = 0;
    const Inked inked = render();
    for (float ink : inked.ink)
        ASSERT_EQ(ink, 0.0f);
}

// A PenSize gradient on "Screen X": 0 up to the middle of the screen, 2 pixels right of it.
TEST_F(OutlineRender, PenSizeGradientFollowsItsSourceAcrossTheScreen)
{
    // Without the gradient the left half carries ink; with it, the left half must carry none, and
    // in both cases the right half needs more than 10 inked pixels.
    struct Case {
        bool gradient;
        bool leftInked;
    } cases[] = {{false, true}, {true, false}};
    for (const Case &c : cases) {
        load(kTwoSquares);
        filter()->haAntialias = 0;
        if (c.gradient) {
            TTFloParam &fx = edgeLayer()->fxParam[TT_FX_PENSIZE];
            fx.floEnabled = 1;
            fx.floSource = FLO_SRC_SCREEN_X;
            fx.floMode = FLO_MODE_REPLACE;
            // The keys make the pen 0 up to 0.5 of the screen width and a step to 2 from 0.51 on;
            // left pixels are those with x < 31, just short of the middle.
            flo_addKey(&fx, 0.5f, 0.0f, FLO_KEY_LINEAR, 0);
            flo_addKey(&fx, 0.51f, 2.0f, FLO_KEY_STEP, 0);
        }
        const Inked inked = render();
        int left = 0, right = 0;
        for (int y = 0; y < inked.height; ++y)
            for (int x = 0; x < inked.width; ++x)
                if (inked.ink[static_cast<size_t>(y) * inked.width + x] > 0.05f)
                    (x < inked.width / 2 - 1 ? left : right)++;
        EXPECT_EQ(left > 0, c.leftInked) << "gradient " << c.gradient << ": " << left;
        EXPECT_GT(right, 10) << "gradient " << c.gradient;
    }
}

// The Opacity texture scales the ink by 1 - its value (or the value itself when inverted) times
// its strength in percent: a white texture wipes the strokes out, inverted it keeps them.
TEST_F(OutlineRender, OpacityTextureScalesTheInk)
{
    // A 2 × 2 white RGB image, 12 bytes at 255, written to the test temp directory and added to
    // the scene's image list.
    const std::string file = ::testing::TempDir() + "veltor_white_texture.png";
    vhost::DecodedImage white;
    white.width = white.height = 2;
    white.pixels.assign(12, 255);
    std::string error;
    ASSERT_TRUE(vhost::writePng(file, white, error)) << error;
    std::string scene = kTwoSquares;
    // Inserts an "images" entry just before the "cameras" key of the scene JSON.
    scene.insert(scene.find("\"cameras\""), "\"images\": [{\"file\": \"" + file + "\"}],\n  ");

    load(scene);
    filter()->haAntialias = 0;
    // Baseline count with no texture, against which the inverted case must match exactly.
    const int plain = inkedPixels(render());
    ASSERT_GT(plain, 20);
    struct Case {
        int invert;
        bool inked;
    } cases[] = {{0, false}, {1, true}};
    for (const Case &c : cases) {
        load(scene);
        filter()->haAntialias = 0;
        // The image list service from the module globals; first() is the white image the scene
        // loaded.
        HostImageList *images = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
        ASSERT_NE(images, nullptr);
        TTTexInput &tex = edgeLayer()->fxTexture[TT_FX_OPACITY];
        tex.texEnabled = 1;
        tex.texImage = images->first();
        ASSERT_NE(tex.texImage, nullptr);
        // At strength 100 a white value of 1 gives a factor of 1 − 1 = 0, which wipes out every
        // stroke; inverted, the factor is the value itself, 1, so the count must equal the
        // baseline.
        tex.texStrength = 100.0f;
        tex.texInvert = c.invert;
        const int count = inkedPixels(render());
        if (c.inked)
            EXPECT_EQ(count, plain);
        else
            EXPECT_EQ(count, 0);
    }
    // Removes the temp image; an ASSERT that fails earlier in the test returns before this line
    // and leaves the file behind.
    std::remove(file.c_str());
}

} // namespace
