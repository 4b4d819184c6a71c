// VavEvorova without a host: the gradient input table and each input's value at a hand-made
// texture access, the field tables' save / load / clamping on a small record, and the light-rule
// edits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "module/field_table.h"
#include "vavevorova/cel.h"
#include "vavevorova/celshade.h"
#include "vavevorova/cs_lpan.h"
#include "vavevorova/cs_txtr.h"

namespace {

// π/2 to ten decimals. The table's ranges are compared with exact equality, so this literal must
// equal the table's value bit for bit.
const double kHalfPi = 1.5707963268;

// Only selected rows are checked; index is the position in CStxtDesc.
TEST(CelInputs, TheTableListsThirtyOneInputsInOrderWithTheirRangesAndItems)
{
    struct Expected {
        int index;
        const char *name;
        double end;
        int type, flags, item;
    };
    const Expected rows[] = {
        {0, "Bump", 1.0, 2, 4, -1},
        {1, "Slope", 1.0, 2, 12, -1},
        {2, "Incidence Angle", kHalfPi, 5, 4, -1},
        {3, "Light Incidence", kHalfPi, 5, 4, 1},
        {4, "Distance to Camera", 10.0, 3, 4, 2},
        {5, "Distance to Object", 10.0, 3, 4, 0},
        {9, "Distance to Pivot Point", 10.0, 3, 4, -1},
        {13, "Weight Map", 1.0, 4, 4, 4},
        {14, "Camera and Light Angle", 3.1415926536, 5, 12, 1},
        {15, "Shading", 1.0, 4, 4, -1},
        {18, "CelShade", 1.0, 4, 4, -1},
        {27, "B", 1.0, 4, 4, -1},
        {30, "Raw B", 1.0, 4, 4, -1},
    };
    for (const Expected &row : rows) {
        const CSInputDesc &d = CStxtDesc[row.index];
        EXPECT_STREQ(d.name, row.name);
        EXPECT_EQ(d.rangeEnd, row.end) << row.name;
        EXPECT_EQ(d.type, row.type) << row.name;
        EXPECT_EQ(d.flags, row.flags) << row.name;
        EXPECT_EQ(d.itemKind, row.item) << row.name;
    }
    EXPECT_EQ(CStxtDesc[13].rangeStart, -1.0);
    // ctxtNum holds 15 and 31; 31 matches the table's inputs at indexes 0 to 30.
    EXPECT_EQ(ctxtNum[0], 15);
    EXPECT_EQ(ctxtNum[1], 31);
}

// Every test starts from the access CSfillAccess gives with no shading record, and from zeroed
// input data, meaning no item is chosen.
class CelInputValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        CSfillAccess(&access, nullptr, nullptr);
        std::memset(&data, 0, sizeof(data));
    }
    HostTextureAccess access;
    CSInputData data;
};

TEST_F(CelInputValues, GeometryInputsFollowTheAccess)
{
    access.bump = 0.3;
    // CSinputValue numbers are one above the table index: input 1 reads the bump (Bump, index 0),
    // and input 3 is Incidence Angle.
    EXPECT_DOUBLE_EQ(CSinputValue(1, nullptr, &access, nullptr), 0.3);
    access.wNorm[1] = 2.0;  // straight up, not unit length
    // The normal is normalised first, so (0, 2, 0) counts as straight up and gives slope 0. (2, 0,
    // 0) gives 1, and a zero normal gives 0 instead of dividing by zero.
    EXPECT_DOUBLE_EQ(CSinputValue(2, nullptr, &access, nullptr), 0.0);
    access.wNorm[0] = 2.0, access.wNorm[1] = 0.0;
    EXPECT_DOUBLE_EQ(CSinputValue(2, nullptr, &access, nullptr), 1.0);
    access.wNorm[0] = 0.0;
    EXPECT_DOUBLE_EQ(CSinputValue(2, nullptr, &access, nullptr), 0.0) << "a zero normal";
    access.incidence = 0.5;
    // Input 3 scales incidence 0.5 by π/2.
    EXPECT_DOUBLE_EQ(CSinputValue(3, nullptr, &access, nullptr), 0.5 * kHalfPi);

    // Distances: to the camera (the ray source without a chosen camera), the chosen object's
    // position and the pivot in object space.
    access.wPos[0] = 3, access.wPos[1] = 4;
    access.raySource[2] = 12;
    // Input 5 with no item uses the ray source: from (3, 4, 0) to (0, 0, 12) is √(9 + 16 + 144) =
    // 13.
    EXPECT_DOUBLE_EQ(CSinputValue(5, nullptr, &access, nullptr), 13.0);
    data.hasItem = 1;
    data.vector[0] = 3;
    // With an item chosen, data.vector (3, 0, 0) becomes the other point: the distance from (3, 4,
    // 0) is 4. Inputs 7 and 8 give 0 and 4, the x and y separations.
    EXPECT_DOUBLE_EQ(CSinputValue(5, &data, &access, nullptr), 4.0);
    EXPECT_DOUBLE_EQ(CSinputValue(6, &data, &access, nullptr), 4.0);
    EXPECT_DOUBLE_EQ(CSinputValue(7, &data, &access, nullptr), 0.0);
    EXPECT_DOUBLE_EQ(CSinputValue(8, &data, &access, nullptr), 4.0);
    access.oPos[2] = -2;
    // Input 10 measures in object space from oPos (0, 0, -2) to (3, 0, 0), giving √13. Inputs 11
    // and 13 give 3 and 2, the x and z separations.
    EXPECT_DOUBLE_EQ(CSinputValue(10, &data, &access, nullptr), std::sqrt(9.0 + 4.0));
    EXPECT_DOUBLE_EQ(CSinputValue(11, &data, &access, nullptr), 3.0);
    EXPECT_DOUBLE_EQ(CSinputValue(13, &data, &access, nullptr), 2.0);
    // With no data, input 6 measures from the origin: |(3, 4, 0)| = 5.
    EXPECT_DOUBLE_EQ(CSinputValue(6, nullptr, &access, nullptr), 5.0) << "no item: the origin";
}

TEST_F(CelInputValues, LightAnglesUseTheLightsDirectionOrPosition)
{
    access.wNorm[1] = 1.0;
    access.rayDir[1] = -1.0;
    // A distant light shining straight down (w 1): its direction is used as it is.
    data.vector[1] = -1.0, data.vector[3] = 1.0;
    // Input 4 compares the light direction (0, -1, 0) with the up normal and gives π. Input 15
    // compares it with the ray (0, -1, 0), which also points down, and gives 0.
    EXPECT_NEAR(CSinputValue(4, &data, &access, nullptr), 2 * kHalfPi, 1e-12);
    EXPECT_NEAR(CSinputValue(15, &data, &access, nullptr), 0.0, 1e-12);
    // A point light above the spot: the direction from it to the spot is down as well.
    data.vector[1] = 5.0, data.vector[3] = 0.0;
    EXPECT_NEAR(CSinputValue(4, &data, &access, nullptr), 2 * kHalfPi, 1e-12);
    // At the light itself the direction is +x: at right angles to the normal.
    access.wPos[1] = 5.0;
    EXPECT_NEAR(CSinputValue(4, &data, &access, nullptr), kHalfPi, 1e-12);
}

TEST_F(CelInputValues, ShadeInputsReadTheResultInOrderAndGiveOneWithoutIt)
{
    CelShadeResult result;
    // The pointers are listed in the order inputs 16 to 31 read them. Each is set to 0.01 × (i +
    // 1), so input n returns 0.01 × (n − 15).
    double *values[16] = {&result.totalIntensity, &result.diffuseIntensity, &result.specularIntensity,
                          &result.keyValue,       &result.luminous,         &result.diffuse,
                          &result.specular,       &result.mirror,           &result.transparency,
                          &result.translucency,   &result.color[0],         &result.color[1],
                          &result.color[2],       &result.rawColor[0],      &result.rawColor[1],
                          &result.rawColor[2]};
    for (int i = 0; i < 16; ++i)
        *values[i] = 0.01 * (i + 1);
    for (int input = 16; input <= 31; ++input) {
        EXPECT_DOUBLE_EQ(CSinputValue(input, nullptr, &access, &result), 0.01 * (input - 15)) << input;
        // When no result is given, every shade input returns 1.
        EXPECT_DOUBLE_EQ(CSinputValue(input, nullptr, &access, nullptr), 1.0) << input;
    }
    // Numbers outside 1 to 31 (here 0 and 32) return 1 even when a result is present.
    EXPECT_DOUBLE_EQ(CSinputValue(32, nullptr, &access, &result), 1.0) << "an input without a value";
    EXPECT_DOUBLE_EQ(CSinputValue(0, nullptr, &access, &result), 1.0);
    // With no access, every input from 1 to 31 gives 0, including those that read the result.
    for (int input = 1; input <= 31; ++input)
        EXPECT_EQ(CSinputValue(input, nullptr, nullptr, &result), 0.0) << "no access: " << input;
}

TEST_F(CelInputValues, TheAccessComesFromTheShadingRecord)
{
    HostShaderAccess sa{};
    // The normal (0.1, 0, -0.9) is largest in z, and the access below reports axis 2.
    sa.oPos[0] = 1, sa.wPos[1] = 2, sa.wNorm[2] = -0.9, sa.wNorm[0] = 0.1, sa.rayDir[2] = 1;
    // A cosine of 1.5 is clamped to an incidence of 1.
    sa.cosine = 1.5;
    // A vertex count of 7 comes out as 4, the number of vertices filled here.
    sa.vertCount = 7;
    sa.polygon = 12;
    for (int i = 0; i < 4; ++i) {
        sa.verts[i] = HostPointID(i + 1);
        sa.weights[i] = 0.25f;
    }
    CSfillAccess(&access, nullptr, &sa);
    EXPECT_EQ(access.oPos[0], 1.0);
    EXPECT_EQ(access.wPos[1], 2.0);
    EXPECT_EQ(access.axis, 2);
    EXPECT_EQ(access.incidence, 1.0) << "clamped";
    EXPECT_EQ(access.vertCount, 4);
    EXPECT_EQ(access.polygon, 12u);
    // With no object given, scale defaults to 1 and toWorld has 1 at element 4 and 0 at element 1.
    EXPECT_EQ(access.oScl[1], 1.0);
    EXPECT_EQ(access.toWorld[4], 1.0);
    EXPECT_EQ(access.toWorld[1], 0.0);
    EXPECT_EQ(access.userData, nullptr);
}

// ---- field tables --------------------------------------------------------------------------

struct Sample {
    // A small record with one field for each storage kind the table below uses.
    int32_t mode;
    uint8_t flag;
    uint32_t mask;
    double scale;
    char name[8];
};

// "format" is the fixed value 3, saved as I4 and held in no field. mode is saved as one signed
// byte, default 2, clamped to 0 to 4. mask is saved as U4, default 7. scale defaults to 0.5 and
// comes back at float precision. name keeps up to four characters plus its terminator.
const FieldDesc kSampleFields[] = {
    FIELD_FIXED("format", STORE_I4, 3),
    FIELD_I32(Sample, mode, STORE_I1, 2, 0, 4, FIELD_CLAMP),
    FIELD_U8(Sample, flag, STORE_U1, 1, 0, 1, 0),
    FIELD_U32(Sample, mask, STORE_U4, 7, 0, 4294967295.0, 0),
    FIELD_DBL(Sample, scale, 0.5, 0.0, 10.0),
    FIELD_TEXT(Sample, name, 5),
};
// Six entries; kSample.count is the number a full FT_load returns.
const FieldTable kSample = FIELD_TABLE(kSampleFields);

// A little-endian value stream: just enough of a block state for one block's values.
struct Stream {
    std::vector<uint8_t> bytes;
    size_t at = 0;
    HostSaveState save{};
    HostLoadState load{};
    Stream()
    {
        // One object acts as both writer and reader, so after a save, a load reads the same bytes
        // while at moves forward.
        save.writeData = load.readData = this;
        // The lambdas capture nothing, so they convert to plain function pointers; self() recovers
        // the Stream from the data pointer.
        save.writeI1 = [](void *d, const int8_t *v, int n) { self(d).put(v, n); };
        save.writeU1 = [](void *d, const uint8_t *v, int n) { self(d).put(v, n); };
        save.writeI4 = [](void *d, const int32_t *v, int n) { self(d).put(v, n); };
        save.writeU4 = [](void *d, const uint32_t *v, int n) { self(d).put(v, n); };
        save.writeFP = [](void *d, const float *v, int n) { self(d).put(v, n); };
        save.writeStr = [](void *d, const char *t) { self(d).put(t, (int)std::strlen(t) + 1); };
        load.readI1 = [](void *d, int8_t *v, int n) { return self(d).get(v, n); };
        load.readU1 = [](void *d, uint8_t *v, int n) { return self(d).get(v, n); };
        load.readI4 = [](void *d, int32_t *v, int n) { return self(d).get(v, n); };
        load.readU4 = [](void *d, uint32_t *v, int n) { return self(d).get(v, n); };
        load.readFP = [](void *d, float *v, int n) { return self(d).get(v, n); };
        load.readStr = [](void *d, char *text, int max) -> int {
            Stream &s = self(d);
            const void *zero = std::memchr(s.bytes.data() + s.at, 0, s.bytes.size() - s.at);
            // If no terminator is left, the read fails with -1.
            if (s.at >= s.bytes.size() || !zero)
                return -1;
            const size_t length = static_cast<const uint8_t *>(zero) - (s.bytes.data() + s.at);
            // At most max − 1 characters are kept, leaving room for the terminator, but the whole
            // string is consumed. For "abcdefg" with max 5, "abcd" is kept and at moves by 8.
            const size_t kept = length < size_t(max) ? length : size_t(max) - 1;
            std::memcpy(text, s.bytes.data() + s.at, kept);
            text[kept] = '\0';
            s.at += length + 1;
            return int(kept);
        };
    }
    static Stream &self(void *d) { return *static_cast<Stream *>(d); }
    template <typename T>
    void put(const T *v, int n)
    {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(v);
        bytes.insert(bytes.end(), p, p + sizeof(T) * size_t(n));
    }
    template <typename T>
    int get(T *v, int n)
    {
        // A short read returns -1 and consumes nothing.
        if (bytes.size() - at < sizeof(T) * size_t(n))
            return -1;
        std::memcpy(v, bytes.data() + at, sizeof(T) * size_t(n));
        at += sizeof(T) * size_t(n);
        return n;
    }
};

TEST(FieldTables, DefaultsSaveLoadAndCopyFollowTheTable)
{
    Sample a;
    // Filling with 0x5A shows that every field gets its default, and the name becomes empty.
    std::memset(&a, 0x5A, sizeof(a));
    FT_setDefaults(&kSample, &a);
    EXPECT_EQ(a.mode, 2);
    EXPECT_EQ(a.flag, 1);
    EXPECT_EQ(a.mask, 7u);
    EXPECT_EQ(a.scale, 0.5);
    EXPECT_STREQ(a.name, "");

    a.mode = 3, a.flag = 0, a.mask = 0xDEADBEEF, a.scale = 0.1;
    std::strcpy(a.name, "abcdefg");
    Stream stream;
    // The save writes 4 + 1 + 1 + 4 + 4 + 8 = 22 bytes.
    FT_save(&kSample, &a, &stream.save);
    // I4 3, I1, U1, U4, FP, the whole text and its terminator.
    ASSERT_EQ(stream.bytes.size(), 4u + 1 + 1 + 4 + 4 + 8);
    int32_t format;
    std::memcpy(&format, stream.bytes.data(), 4);
    EXPECT_EQ(format, 3);

    Sample b;
    FT_setDefaults(&kSample, &b);
    EXPECT_EQ(FT_load(&kSample, &b, &stream.load), kSample.count);
    EXPECT_EQ(b.mode, 3);
    EXPECT_EQ(b.mask, 0xDEADBEEFu);
    EXPECT_EQ(b.scale, double(0.1f)) << "a double comes back at float precision";
    EXPECT_STREQ(b.name, "abcd") << "read back to four characters";
    // The first differing entry is scale at index 4, because 0.1 came back as float 0.1. name at
    // index 5 also differs, but comes later.
    EXPECT_EQ(FT_firstDifference(&kSample, &a, &b), 4) << "scale differs first";

    Sample c;
    FT_setDefaults(&kSample, &c);
    FT_copy(&kSample, &c, &b);
    // -1 means every entry is equal after the copy.
    EXPECT_EQ(FT_firstDifference(&kSample, &b, &c), -1);
}

TEST(FieldTables, ALoadStopsAtTheCutAndClampsSelectors)
{
    Sample a;
    FT_setDefaults(&kSample, &a);
    a.mode = 4, a.flag = 0, a.mask = 99;
    Stream full;
    FT_save(&kSample, &a, &full.save);
    // With the default empty name, the full save is 15 bytes. Every prefix from 0 to 15 bytes is
    // loaded.
    for (size_t keep = 0; keep <= full.bytes.size(); ++keep) {
        Stream cut;
        cut.bytes.assign(full.bytes.begin(), full.bytes.begin() + keep);
        Sample b;
        FT_setDefaults(&kSample, &b);
        const int read = FT_load(&kSample, &b, &cut.load);
        // The fields read are those whose end offset is at or below keep.
        const size_t ends[] = {4, 5, 6, 10, 14, 14 + 1};  // after each field (the empty text's zero)
        int expected = 0;
        while (expected < kSample.count && ends[expected] <= keep)
            ++expected;
        EXPECT_EQ(read, expected) << keep;
        // mode and mask take the saved values only when their fields were read. Otherwise they
        // keep their defaults, 2 and 7.
        EXPECT_EQ(b.mode, read > 1 ? 4 : 2) << keep;
        EXPECT_EQ(b.mask, read > 3 ? 99u : 7u) << keep;
    }
    Stream wild;
    const int32_t format = 0;
    const int8_t mode = -100;
    wild.put(&format, 1);
    wild.put(&mode, 1);
    Sample b;
    FT_setDefaults(&kSample, &b);
    // A stored format of 0 does not stop the load: mode is still read, and -100 is clamped to the
    // range start, 0.
    FT_load(&kSample, &b, &wild.load);
    EXPECT_EQ(b.mode, 0);
    // FT_stored gives the value a field would hold after a save and load: 77 clamps to 4, and 0.1
    // becomes float 0.1.
    EXPECT_EQ(FT_stored(&kSampleFields[1], 77), 4.0);
    EXPECT_EQ(FT_stored(&kSampleFields[4], 0.1), double(0.1f));
}

// ---- light rules ---------------------------------------------------------------------------

class CelRules : public ::testing::Test {
protected:
    // One active rule at index 0 acts as the ambient rule. It is allocated with calloc and
    // released with free, the same pair the last test uses for a list the add call made.
    void SetUp() override
    {
        std::memset(&inst, 0, sizeof(inst));
        inst.lightRules = static_cast<LightRule *>(calloc(1, sizeof(LightRule)));
        inst.lightRules[0].active = 1;
        inst.lightRuleCount = 1;
    }
    void TearDown() override { free(inst.lightRules); }
    VavEvorovaInstance inst;
};

TEST_F(CelRules, AddingAppendsAnActiveRuleAndAnEmptyNameAddsNothing)
{
    // An empty or null name returns -1 and leaves the count alone. A successful add returns the
    // new rule's index.
    EXPECT_EQ(CSaddLightRule(&inst, 0, 0, ""), -1);
    EXPECT_EQ(CSaddLightRule(&inst, 0, 0, nullptr), -1);
    EXPECT_EQ(inst.lightRuleCount, 1);
    EXPECT_EQ(CSaddLightRule(&inst, 1, 1, "Key"), 1);
    EXPECT_EQ(CSaddLightRule(&inst, 0, 1, std::string(60, 'z').c_str()), 2);
    ASSERT_EQ(inst.lightRuleCount, 3);
    EXPECT_EQ(inst.lightRules[0].active, 1) << "the ambient rule stays first";
    EXPECT_EQ(inst.lightRules[1].active, 1);
    EXPECT_EQ(inst.lightRules[1].matchKind, 1);
    EXPECT_EQ(inst.lightRules[1].action, 1);
    EXPECT_STREQ(inst.lightRules[1].name, "Key");
    // A 60-character name is kept as 44 characters.
    EXPECT_EQ(std::string(inst.lightRules[2].name), std::string(44, 'z')) << "cut to fit";
}

TEST_F(CelRules, EditingChangesAnExistingRuleOnly)
{
    ASSERT_EQ(CSaddLightRule(&inst, 0, 0, "Fill"), 1);
    // A successful edit returns 0. Index 0, an index at or past the count, a negative index or a
    // null instance each give -1.
    EXPECT_EQ(CSsetLightRule(&inst, 1, 1, 1, "Rim"), 0);
    EXPECT_EQ(inst.lightRules[1].matchKind, 1);
    EXPECT_EQ(inst.lightRules[1].action, 1);
    EXPECT_STREQ(inst.lightRules[1].name, "Rim");
    EXPECT_EQ(CSsetLightRule(&inst, 0, 1, 1, "Ambient"), -1) << "the ambient rule has no name";
    EXPECT_EQ(CSsetLightRule(&inst, 2, 1, 1, "Past"), -1);
    EXPECT_EQ(CSsetLightRule(&inst, -1, 1, 1, "Before"), -1);
    EXPECT_EQ(CSsetLightRule(nullptr, 1, 1, 1, "None"), -1);
    EXPECT_EQ(inst.lightRuleCount, 2);
}

TEST(CelRulesWithoutList, AFirstRuleBringsTheAmbientRule)
{
    VavEvorovaInstance inst;
    std::memset(&inst, 0, sizeof(inst));
    // With no list, the add makes the ambient rule at 0 with an empty name and puts the new rule
    // at 1.
    EXPECT_EQ(CSaddLightRule(&inst, 0, 0, "Key"), 1);
    ASSERT_EQ(inst.lightRuleCount, 2);
    EXPECT_EQ(inst.lightRules[0].active, 1);
    EXPECT_STREQ(inst.lightRules[0].name, "");
    // No fixture owns this list, so the test frees the memory the add allocated.
    free(inst.lightRules);
}

} // namespace
