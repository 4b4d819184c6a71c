// Values that reach arithmetic whatever their way in (a damaged file, a stroke FX gradient, a
// host record): a pen stretch that is not a number, infinite or huge builds a stamp without
// overflow, and a buffer division near the largest int sizes the capture tiles as any division
// beyond the buffer's size does.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "capture/vlbuf.h"
#include "module_fixture.h"
#include "zazodezive/layer.h"
#include "zazodezive/pen_tex.h"

namespace {

struct Stamp {
    bool built = false;
    int width = 0, height = 0;
    std::vector<uint8_t> coverage;
    bool operator==(const Stamp &o) const
    {
        return built == o.built && width == o.width && height == o.height && coverage == o.coverage;
    }
};

// A Circle or Square pen built from the six stroke FX values, as the outline drawing builds
// its FX pens.
Stamp stampWith(int penType, float stretch, float angle)
{
    EdgeLayerData layer;
    std::memset(&layer, 0, sizeof(layer));
    layer.penType = penType;
    layer.penAntialias = 2;
    float values[TT_FX_COUNT] = {};
    values[TT_FX_PENSIZE] = 9.0f;
    values[TT_FX_SOFTNESS] = 0.5f;
    values[TT_FX_OPACITY] = 1.0f;
    values[TT_FX_STRETCH] = stretch;
    values[TT_FX_ANGLE] = angle;
    values[TT_FX_SPACE] = 0.1f;
    TTPen pen;
    std::memset(&pen, 0, sizeof(pen));
    PenFromLayer(&pen, &layer, values, nullptr, nullptr, nullptr);
    Stamp stamp;
    stamp.built = MakePen(&pen, TT_PEN_BUILD, 1.0f) == 1;
    stamp.width = pen.width;
    stamp.height = pen.height;
    if (pen.coverage)
        stamp.coverage.assign(pen.coverage, pen.coverage + static_cast<size_t>(pen.width) * pen.height);
    DeletePen(&pen);
    return stamp;
}

bool hasInk(const Stamp &stamp)
{
    for (uint8_t value : stamp.coverage)
        if (value < 255)
            return true;
    return false;
}

TEST(PenStretch, AnyStretchBuildsAStampWithoutOverflow)
{
    const float wild[] = {std::nanf(""), INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, 1e30f, -1e30f, 3e9f};
    for (int penType : {TT_PEN_CIRCLE, TT_PEN_SQUARE}) {
        for (float angle : {0.0f, 30.0f}) {
            SCOPED_TRACE(testing::Message() << "pen type " << penType << ", angle " << angle);
            const Stamp tall = stampWith(penType, 1e6f, angle);
            ASSERT_TRUE(tall.built);
            EXPECT_TRUE(hasInk(tall));
            EXPECT_TRUE(hasInk(stampWith(penType, 0.5f, angle))) << "an ordinary stretch still draws";
            for (float stretch : wild) {
                SCOPED_TRACE(testing::Message() << "stretch " << stretch);
                const Stamp stamp = stampWith(penType, stretch, angle);
                EXPECT_LE(stamp.width, 4096);
                EXPECT_LE(stamp.height, 4096);
                // Past a million times the width the pen is a band across the stamp, whatever
                // the number.
                if (std::isfinite(stretch) && stretch > 0) {
                    EXPECT_TRUE(stamp == tall);
                }
            }
        }
    }
}

class CaptureSizing : public ModuleTest {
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

    // The tile geometry of a 200 x 100 region captured at factor 3 with the division.
    std::vector<int> geometry(int division)
    {
        SceneDataBase *db = DBA_GetSceneDataBase(0);
        host.scene.limitedRegion[0] = 0;
        host.scene.limitedRegion[1] = 0;
        host.scene.limitedRegion[2] = 199;
        host.scene.limitedRegion[3] = 99;
        db->captureFactor = 3;
        db->tileDivision = division;
        specialBufferFree();
        host.memoryBlocks.clear();
        GetRenderBuffer();
        if (!renderBuffer)
            return {};
        specialBufferAlloc();
        const RenderBuffer *rb = renderBuffer;
        EXPECT_GE(static_cast<long long>(rb->tilesAcross) * rb->tileWidth, rb->bufWidth);
        EXPECT_GE(static_cast<long long>(rb->tilesDown) * rb->tileHeight, rb->bufHeight);
        return {rb->tileWidth, rb->tileHeight, rb->tilesAcross, rb->tilesDown};
    }
};

TEST_F(CaptureSizing, ADivisionNearTheLargestIntSizesTilesAsAnyDivisionPastTheBuffer)
{
    // 600 x 300 sub-pixels: from a division of 10 on, tiles are at their 64 minimum.
    const std::vector<int> past = geometry(1000);
    ASSERT_EQ(past.size(), 4u);
    for (int division : {INT_MAX, INT_MAX - 1, INT_MAX / 2 + 1, 1 << 30}) {
        SCOPED_TRACE(division);
        EXPECT_EQ(geometry(division), past);
    }
}

}  // namespace
