// The surface piercing block read from a stored stream: every value of a whole block is taken,
// and an opacity that is not a finite number (a damaged file) keeps what the record had while
// the rest of the block is still read.
#include <gtest/gtest.h>

#include <string>

#include "host/scene/block_io_text.h"
#include "shaders/pierce.h"

namespace {

// A piercing block whose target 3 has opacityText and every other target 0.5.
std::string piercingBlock(const std::string &opacityText)
{
    std::string text = "U4 8\n";
    for (int target = 0; target < PIERCING_TARGETS; ++target)
        text += "FP " + (target == 3 ? opacityText : std::string("0.5")) + "\nI4 0\n";
    return text + "U4 1 2 4\nI4 1\n";
}

TEST(PiercingLoad, OpacityIsTakenOnlyWhenItIsANumber)
{
    struct Case {
        const char *text;
        double expected;
    };
    const Case cases[] = {{"0.25", 0.25}, {"1.5", 1.5},  {"-0.5", -0.5},
                          {"nan", 0.75},  {"inf", 0.75}, {"-inf", 0.75}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        auto reader = vhost::TextBlockReader::parse(piercingBlock(c.text), error);
        ASSERT_TRUE(reader) << error;
        SurfacePiercingParams params;
        SP_SetDefaults(&params);
        params.opacity[3] = 0.75;
        EXPECT_EQ(SP_Load(&reader->state(), &params), 1) << "the whole block is read";
        EXPECT_EQ(params.opacity[3], c.expected);
        EXPECT_EQ(params.opacity[4], 0.5);
        EXPECT_EQ(params.renderMode[3], 0);
        EXPECT_EQ(params.targetMask, 8u);
        EXPECT_EQ(params.depthMask, 4u);
        EXPECT_EQ(params.drawSurface, 1);
    }
}

}  // namespace
