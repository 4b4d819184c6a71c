// VavEvorova presets on the host's real preset shelf: which settings each load-target bit takes
// from a preset, key lists rebuilt or changed key by key, the thumbnail's columns, the command
// hook's AddPreset / LoadTarget / OpenShelf, and a preset added and applied through the shelf.
#include <filesystem>
#include <unistd.h>

#include "tests/capture/vavevorova_fixture.h"
#include "vavevorova/cs_prset.h"

namespace {

using namespace celtest;

// Checks VavEvorova presets against the host's preset shelf, which SetUp points at a temporary
// folder of its own for each test. richPreset builds a source whose five cel and four specular
// keys differ from the four and three of a fresh instance. CSapplyMask copies from it the settings
// picked by load-target bits, and ownerBit says which bit owns each tabled field. CScommand
// returns null on success and an error text otherwise. The shelf tests apply stored presets
// through the host, which must change the target and report an update for it; kClient is the
// client name the shelf should record.
const char *const kClient = "Veltor_VavEvorova";

class CelPresets : public CelHost {
protected:
    void SetUp() override
    {
        // The base setup runs first, so the host exists before its shelf is pointed at the folder.
        CelHost::SetUp();
        // The folder name joins the process id and the test name, so separate processes and
        // separate tests never share presets.
        folder = std::filesystem::temp_directory_path() /
                 ("vavevorova-presets-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Cleared first, so presets left in a folder of the same name are not seen.
        std::filesystem::remove_all(folder);
        host.presetShelf().setFolder(folder.string());
    }

    void TearDown() override
    {
        CelHost::TearDown();
        // With an error_code, remove_all reports failure instead of throwing, so teardown cannot
        // throw here.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Used to check that a replaced tone texture was destroyed.
    const HostTextureFuncs *tf() { return static_cast<const HostTextureFuncs *>(host.globalLookup(HOST_TEXTUREFUNCS_NAME, 0)); }

    // Five ordered cel keys and four specular keys, every attribute unlike the defaults, a
    // texture on cel key 1, a tone texture, and random settings elsewhere.
    VavEvorovaInstance *richPreset(unsigned seed)
    {
        VavEvorovaInstance *preset = fresh();
        randomize(preset, seed);
        // Drops the scrambled keys first, so the list holds exactly the five added below.
        CSdeleteAllCelKeys(&preset->celKeys, preset->textureFuncs);
        for (int k = 0; k < 5; ++k) {
            // The keys start at 0, 0.2, up to 0.8, and each is 0.1 wide.
            CelKey *key = CSaddCelKey(&preset->celKeys, 0.2 * k);
            key->end = 0.2 * k + 0.1;
            key->value = 0.15 + 0.1 * k;
            key->colorMode = 4;
            key->color[0] = 0.1 * k, key->color[1] = 0.5, key->color[2] = 0.25;
            key->colorOpacity = 0.75;
            key->texMode = 2;
            key->texOpacity = 0.6;
            std::snprintf(key->gapMapName, sizeof(key->gapMapName), "Gap%d", k);
        }
        // The current-key pointers are reset to the new list heads, because the old keys are gone.
        preset->celCurrent = preset->celKeys;
        CSgetCelKey(preset->celKeys, 1)->texture = CScreateTexture(tx_contextFilt);
        CSdeleteAllSpecKeys(&preset->specKeys);
        for (int k = 0; k < 4; ++k) {
            // The specular keys start at 0, 0.25, 0.5 and 0.75, and each is 0.2 wide.
            SpecKey *key = CSaddSpecKey(&preset->specKeys, 0.25 * k);
            key->end = 0.25 * k + 0.2;
            key->value = 0.05 + 0.2 * k;
            key->color[0] = 0.3, key->color[1] = 0.2 * k, key->color[2] = 0.9;
        }
        preset->specCurrent = preset->specKeys;
        preset->toneTexture = CScreateTexture(tx_contextTone);
        preset->specImage = addImage("highlight", 2, 2, 1, 2, 3);
        preset->brushImage = addImage("brush", 2, 2, 4, 5, 6);
        // 0.625 is the value that bit 13 must bring over; every other bit leaves the fresh 0.
        preset->vparmFuncs->setValue(preset->bufValueParam, 0.625);
        return preset;
    }

    std::filesystem::path folder;
};

// The load-target bit that takes a tabled instance field, or -1 for fields no bit takes.
int ownerBit(const std::string &field)
{
    // Bits 2 to 9 own no tabled instance field; the test checks them separately through piercing
    // and the keys.
    static const std::pair<const char *, int> owners[] = {
        {"groupID", 0},        {"taggingOn", 0},        {"lightColorMode", 1}, {"lightFilterMode", 1},
        {"specModel", 10},     {"anisoAxis", 10},       {"anisoU", 10},        {"anisoV", 10},
        {"anisoAngle", 10},    {"specUVName", 10},      {"ctrlSource", 13},    {"ctrlScale", 13},
        {"ctrlInvert", 13},    {"normalType", 13},      {"radiosityMode", 13}, {"radiosityScale", 13},
        {"causticsMode", 13},  {"causticsScale", 13},   {"brushOn", 11},       {"brushMode", 11},
        {"brushCalc", 11},     {"brushOpacity", 11},    {"brushParam", 11},    {"brushTransparency", 11},
        {"toneOn", 12},
    };
    for (const auto &owner : owners)
        if (field == owner.first)
            return owner.second;
    return -1;
}

TEST_F(CelPresets, EachLoadTargetBitTakesItsSettingsAndNothingElse)
{
    // Covers bits 0 to 13, one per pass, each with a preset from its own seed.
    for (int bit = 0; bit < 14; ++bit) {
        SCOPED_TRACE("bit " + std::to_string(bit));
        VavEvorovaInstance *preset = richPreset(40 + bit);
        VavEvorovaInstance *inst = fresh();
        // before is a fresh instance that is never touched; it is the reference for what a bit
        // must not change.
        VavEvorovaInstance *before = fresh();
        // inst gets a tone texture of its own, so bit 12 can be seen replacing it and destroying
        // the old one.
        HostTextureID oldTone = inst->toneTexture = CScreateTexture(tx_contextTone);
        CSapplyMask(inst, preset, 1u << bit);

        for (const FieldTable *table : CSinstanceTables)
            for (int i = 0; i < table->count; ++i) {
                const FieldDesc &field = table->fields[i];
                if (field.member == FIELD_CONST)
                    continue;
                const VavEvorovaInstance *expected = ownerBit(field.name) == bit ? preset : before;
                // A one-field table lets FT_firstDifference test that field alone; -1 means no
                // difference.
                const FieldTable one = {&field, 1};
                EXPECT_EQ(FT_firstDifference(&one, inst, expected), -1) << field.name;
            }
        // A fresh instance holds one light rule.
        EXPECT_EQ(inst->lightRuleCount, bit == 1 ? preset->lightRuleCount : 1);
        if (bit == 1) {
            EXPECT_NE(inst->lightRules, preset->lightRules) << "a copy of the rules";
            for (int r = 0; r < inst->lightRuleCount; ++r) {
                EXPECT_STREQ(inst->lightRules[r].name, preset->lightRules[r].name);
            }
        }
        EXPECT_EQ(inst->piercing.targetMask, (bit == 2 ? preset : before)->piercing.targetMask);
        EXPECT_EQ(inst->piercing.depthMask, (bit == 2 ? preset : before)->piercing.depthMask);
        // The images are expected to be the preset's own handles, not new ones.
        EXPECT_EQ(inst->specImage, bit == 10 ? preset->specImage : nullptr);
        EXPECT_EQ(inst->brushImage, bit == 11 ? preset->brushImage : nullptr);

        // Cel keys: a single bit changes its attributes on the instance's four keys.
        ASSERT_EQ(CScountCelKeys(inst->celKeys), 4);
        for (int k = 0; k < 4; ++k) {
            const CelKey *got = CSgetCelKey(inst->celKeys, k);
            const CelKey *was = CSgetCelKey(before->celKeys, k);
            const CelKey *from = CSgetCelKey(preset->celKeys, k);
            EXPECT_EQ(got->start, (bit == 3 ? from : was)->start) << k;
            EXPECT_EQ(got->end, (bit == 3 ? from : was)->end) << k;
            EXPECT_EQ(got->value, (bit == 4 ? from : was)->value) << k;
            EXPECT_EQ(got->colorMode, (bit == 5 ? from : was)->colorMode) << k;
            EXPECT_EQ(got->color[0], (bit == 5 ? from : was)->color[0]) << k;
            EXPECT_EQ(got->colorOpacity, (bit == 5 ? from : was)->colorOpacity) << k;
            EXPECT_EQ(got->texMode, (bit == 6 ? from : was)->texMode) << k;
            EXPECT_EQ(got->texOpacity, (bit == 6 ? from : was)->texOpacity) << k;
            EXPECT_STREQ(got->gapMapName, (bit == 6 ? from : was)->gapMapName) << k;
            // Only the preset's key 1 has a texture, so under bit 6 only key 1 gains one.
            const bool textured = bit == 6 && k == 1;
            EXPECT_EQ(got->texture != nullptr, textured) << k;
            if (textured) {
                EXPECT_NE(got->texture, from->texture) << "a copy of the texture";
            }
        }
        ASSERT_EQ(CScountSpecKeys(inst->specKeys), 3);
        for (int k = 0; k < 3; ++k) {
            const SpecKey *got = CSgetSpecKey(inst->specKeys, k);
            const SpecKey *was = CSgetSpecKey(before->specKeys, k);
            const SpecKey *from = CSgetSpecKey(preset->specKeys, k);
            EXPECT_EQ(got->start, (bit == 7 ? from : was)->start) << k;
            EXPECT_EQ(got->end, (bit == 7 ? from : was)->end) << k;
            EXPECT_EQ(got->value, (bit == 8 ? from : was)->value) << k;
            EXPECT_EQ(got->color[1], (bit == 9 ? from : was)->color[1]) << k;
        }
        if (bit == 12) {
            ASSERT_NE(inst->toneTexture, nullptr);
            EXPECT_NE(inst->toneTexture, preset->toneTexture);
            // After destruction, the texture functions give no name for the old texture.
            EXPECT_EQ(tf()->name(oldTone), nullptr) << "the old tone texture is destroyed";
        } else {
            EXPECT_EQ(inst->toneTexture, oldTone);
        }
        double value = -1;
        inst->vparmFuncs->getValue(inst->bufValueParam, &value);
        EXPECT_DOUBLE_EQ(value, bit == 13 ? 0.625 : 0.0);
        release(preset);
        release(inst);
        release(before);
    }
}

// Saved bytes cover every stored setting at once, so equal bytes show that mask 0 changed nothing.
TEST_F(CelPresets, AMaskOfZeroAppliesNothing)
{
    VavEvorovaInstance *preset = richPreset(3);
    VavEvorovaInstance *inst = fresh();
    randomize(inst, 4);
    const Bytes before = saveBinary(inst);
    CSapplyMask(inst, preset, 0);
    EXPECT_EQ(saveBinary(inst), before);
}

TEST_F(CelPresets, CelBrightFromAPresetWithMoreKeysChangesOnlyTheValuesOfTheInstancesKeys)
{
    VavEvorovaInstance *preset = richPreset(5);
    VavEvorovaInstance *inst = fresh();
    VavEvorovaInstance *before = fresh();
    CSapplyMask(inst, preset, CS_LT_CEL_BRIGHT);
    ASSERT_EQ(CScountCelKeys(inst->celKeys), 4);
    for (int k = 0; k < 4; ++k) {
        const CelKey *got = CSgetCelKey(inst->celKeys, k);
        const CelKey *was = CSgetCelKey(before->celKeys, k);
        EXPECT_EQ(got->value, CSgetCelKey(preset->celKeys, k)->value) << k;
        // Holds every cel key field except value; the sixteen slots assume the table has no more
        // than sixteen fields.
        FieldDesc others[16];
        int n = 0;
        for (int i = 0; i < CScelKeyFields.count; ++i)
            if (std::strcmp(CScelKeyFields.fields[i].name, "value") != 0)
                others[n++] = CScelKeyFields.fields[i];
        const FieldTable rest = {others, n};
        EXPECT_EQ(differingField(rest, got, was), "") << k;
    }
    // An equal saved size shows no keys were added or dropped.
    EXPECT_EQ(saveBinary(inst).size(), saveBinary(before).size());
}

TEST_F(CelPresets, AllCelBitsRebuildTheListExceptOnClassicInstances)
{
    VavEvorovaInstance *preset = richPreset(6);
    // With all four cel bits set together, the list is rebuilt to the preset's five keys instead
    // of being changed key by key.
    const uint32_t cel = CS_LT_CEL_ZONE | CS_LT_CEL_BRIGHT | CS_LT_CEL_COLOR | CS_LT_CEL_TEXTURE;
    VavEvorovaInstance *inst = fresh();
    CSapplyMask(inst, preset, cel);
    ASSERT_EQ(CScountCelKeys(inst->celKeys), 5);
    EXPECT_EQ(inst->celCurrent, inst->celKeys);
    for (int k = 0; k < 5; ++k) {
        const CelKey *got = CSgetCelKey(inst->celKeys, k), *from = CSgetCelKey(preset->celKeys, k);
        EXPECT_EQ(differingField(CScelKeyFields, got, from), "") << k;
        EXPECT_EQ(differingField(CStexParamFields, got, from), "") << k;
        EXPECT_STREQ(got->gapMapName, from->gapMapName);
        EXPECT_EQ(got->texture != nullptr, from->texture != nullptr) << k;
        // Any texture is a copy and never the preset's handle.
        EXPECT_TRUE(!got->texture || got->texture != from->texture) << k;
    }
    const uint32_t specular = CS_LT_SPEC_ZONE | CS_LT_SPEC_BRIGHT | CS_LT_SPEC_COLOR;
    CSapplyMask(inst, preset, specular);
    EXPECT_EQ(CScountSpecKeys(inst->specKeys), 4);
    EXPECT_EQ(inst->specCurrent, inst->specKeys);

    VavEvorovaInstance *classic = fresh(1);
    CSapplyMask(classic, preset, cel);
    ASSERT_EQ(CScountCelKeys(classic->celKeys), 4) << "a classic instance keeps its four zones";
    EXPECT_EQ(CScountCelTextures(classic->celKeys), 0) << "and takes no key textures";
    // The classic instance still takes the value key by key, as key 3 shows.
    EXPECT_EQ(CSgetCelKey(classic->celKeys, 3)->value, CSgetCelKey(preset->celKeys, 3)->value);
}

TEST_F(CelPresets, TheThumbnailColumnsShowTheZonesOverTheBaseColour)
{
    VavEvorovaInstance *inst = fresh();
    inst->panelBaseColor[0] = 1.0, inst->panelBaseColor[1] = 0.5, inst->panelBaseColor[2] = 0.25;
    CelKey *zone2 = CSgetCelKey(inst->celKeys, 2);
    zone2->colorMode = 4;  // "Multiply" by (0, 1, 1): no red in the zone from 0.45 to 0.95
    zone2->color[0] = 0.0;
    const HostImageUtil *util = static_cast<const HostImageUtil *>(host.globalLookup(HOST_IMAGEUTIL_NAME, 0));
    HostPixmapID thumb = CSmakeThumbnail(inst);
    ASSERT_NE(thumb, nullptr);
    int w = 0, h = 0, type = -1;
    util->getInfo(thumb, &w, &h, &type);
    // The thumbnail is 128 by 64 in RGB24.
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(type, HOST_PIXEL_RGB24);
    const auto pixel = [&](int x, int y) {
        uint8_t rgb[3];
        util->getPixel(thumb, x, y, rgb);
        return std::vector<int>{rgb[0], rgb[1], rgb[2]};
    };
    // Gives a channel as key value times base channel, scaled to 0..255 and rounded; 0.4 * 0.5 *
    // 255 + 0.5 = 51.5, which truncates to 51.
    const auto shade = [](double value, double base) { return int(value * base * 255.0 + 0.5); };
    struct Column {
        int x;
        double value;   // the key value there
        bool red;       // whether zone 2's blend takes the red away
    };
    // The position is x / 127, so column 89 is about 0.70, inside zone 2's 0.45 to 0.95, and
    // column 127 is 1.0, past it. Rows 0 and 63 show each column is one colour top to bottom.
    const Column columns[] = {{0, 0.4, true}, {30, 0.4, true}, {89, 0.7, false}, {127, 1.0, true}};
    for (const Column &c : columns) {
        const std::vector<int> expected = {c.red ? shade(c.value, 1.0) : 0, shade(c.value, 0.5), shade(c.value, 0.25)};
        for (int y : {0, 63})
            EXPECT_EQ(pixel(c.x, y), expected) << "column " << c.x << ", row " << y;
    }
    // Between zones 2 and 3 the colour blends from one key's to the next.
    const std::vector<int> a = pixel(121, 10), b = pixel(123, 10), c = pixel(125, 10);
    EXPECT_LT(a[0], b[0]);
    EXPECT_LT(b[0], c[0]);
    util->destroy(thumb);

    // Without the image utility service, no thumbnail is made and null comes back.
    host.removeService(HOST_IMAGEUTIL_NAME);
    EXPECT_EQ(CSmakeThumbnail(inst), nullptr);
}

TEST_F(CelPresets, LoadTargetTakesDecimalOrHexUpToFourteenBits)
{
    VavEvorovaInstance *inst = fresh();
    struct Case {
        const char *command;
        bool ok;
        uint32_t mask;
    };
    // 0x3FFF, which is 16383, is the largest mask accepted; 16384 or 0x4000 would set a fifteenth
    // bit. A sign, trailing text, a bare 0x, a missing number or an overflowing one are all
    // errors.
    const Case cases[] = {
        {"LoadTarget 16", true, 16},       {"LoadTarget 0x3FFF", true, 0x3FFF}, {"LoadTarget 0X1f", true, 31},
        {"LoadTarget 0", true, 0},         {"LoadTarget 16383", true, 16383},   {"LoadTarget 16384", false, 0},
        {"LoadTarget 0x4000", false, 0},   {"LoadTarget -1", false, 0},         {"LoadTarget", false, 0},
        {"LoadTarget 12abc", false, 0},    {"LoadTarget 0x", false, 0},
        {"LoadTarget 99999999999999999999", false, 0},
    };
    for (const Case &c : cases) {
        // The mask is reset to 7 each time, so a refused command can be seen leaving it alone.
        inst->loadTarget = 7;
        const char *error = CScommand(inst, c.command);
        if (c.ok) {
            EXPECT_EQ(error, nullptr) << c.command;
            EXPECT_EQ(inst->loadTarget, c.mask) << c.command;
        } else {
            EXPECT_NE(error, nullptr) << c.command;
            EXPECT_EQ(inst->loadTarget, 7u) << c.command << " leaves the mask";
        }
    }
    // An unknown command and a near miss of a command's name are both errors.
    EXPECT_NE(CScommand(inst, "Explode"), nullptr);
    EXPECT_NE(CScommand(inst, "LoadTargets 1"), nullptr);
}

TEST_F(CelPresets, APresetAddedOnTheShelfIsAppliedWithTheStoredMask)
{
    VavEvorovaInstance *source = richPreset(11);
    // A tab separates the preset name from its comment.
    ASSERT_EQ(CScommand(source, "AddPreset Warm\tA warm look"), nullptr);
    const auto added = host.presetShelf().lastAdded();
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added->client, kClient);
    EXPECT_EQ(added->name, "Warm");
    EXPECT_EQ(added->comment, "A warm look");
    EXPECT_FALSE(added->thumbnailPath.empty());
    EXPECT_EQ(host.presetShelf().openClientTitle(), kClient) << "adding opens the shelf";

    VavEvorovaInstance *target = fresh();
    ASSERT_EQ(CScommand(target, "OpenShelf"), nullptr);
    std::string error;
    // A fresh target's load target selects nothing, so the apply is refused and the keys stay at
    // four.
    EXPECT_FALSE(host.presetShelf().apply("Warm", error)) << "no load target: refused";
    EXPECT_EQ(CScountCelKeys(target->celKeys), 4);

    // 0x78 is 8 + 16 + 32 + 64, which is bits 3 to 6.
    ASSERT_EQ(CScommand(target, "LoadTarget 0x78"), nullptr);  // the four cel bits
    // Cleared, so only the updates from this apply are seen.
    host.instanceUpdates().clear();
    ASSERT_TRUE(host.presetShelf().apply("Warm", error)) << error;
    ASSERT_EQ(CScountCelKeys(target->celKeys), 5);
    VavEvorovaInstance *stored = fresh();  // the preset's keys as storage gives them back
    loadBinary(stored, saveBinary(source));
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(differingField(CScelKeyFields, CSgetCelKey(target->celKeys, k), CSgetCelKey(stored->celKeys, k)), "");
    EXPECT_NE(CSgetCelKey(target->celKeys, 1)->texture, nullptr);
    EXPECT_EQ(target->celCurrent, target->celKeys);
    EXPECT_EQ(CScountSpecKeys(target->specKeys), 3) << "the specular keys were not asked for";
    const auto updates = host.instanceUpdates().entries();
    ASSERT_FALSE(updates.empty());
    // The last update reported names the target instance.
    EXPECT_EQ(updates.back().instance, target);
}

TEST_F(CelPresets, AddPresetCutsTheNameAndNeedsOne)
{
    VavEvorovaInstance *inst = fresh();
    const std::string longName(60, 'x');
    ASSERT_EQ(CScommand(inst, ("AddPreset " + longName).c_str()), nullptr);
    // The name is cut to 50 characters, and with no tab the comment is empty.
    EXPECT_EQ(host.presetShelf().lastAdded()->name, std::string(50, 'x'));
    EXPECT_EQ(host.presetShelf().lastAdded()->comment, "");
    // An empty name before the tab is refused, as is no name at all.
    EXPECT_NE(CScommand(inst, "AddPreset \tjust a comment"), nullptr);
    EXPECT_NE(CScommand(inst, "AddPreset"), nullptr);

    // With the shelf service removed, both commands fail and CSaddPreset returns -1.
    host.removeService(HOST_PRESETSHELF_NAME);
    EXPECT_NE(CScommand(inst, "AddPreset Cold"), nullptr);
    EXPECT_NE(CScommand(inst, "OpenShelf"), nullptr);
    EXPECT_EQ(CSaddPreset(inst, "Cold", ""), -1);
    CSopenShelf(inst);  // a silent no-op
}

} // namespace
