// VavEvorova settings in block storage, through the host's real block states: every stored
// setting survives a save and a load in both encodings, for both servers and both key-texture
// layouts; the older cel and specular blocks; which blocks the classic server leaves out; gap
// map blocks; rule names cut on reading; and damaged streams (cut anywhere, short blocks, huge
// counts) that keep everything else.
#include "tests/capture/vavevorova_fixture.h"

namespace {

using namespace celtest;

// Round-trips VavEvorova instances through the host's binary and text block encodings and checks
// what the loader does with hand-built or damaged streams. StreamBuilder writes blocks through the
// same HostSaveState callbacks the host hands to a real save. shortenBlock rewrites one block's
// length header so the loader sees a short block while every later block stays intact. Each test
// makes instances with the CelHost fixture's fresh, fills them with randomize or by hand, and
// compares them through the fixture's field tables. LightWaveVer is a global that the tests set
// before saving, so it has to be set ahead of each saveBinary it should affect.
const uint32_t ID_HEAD = HOST_ID4('H', 'E', 'A', 'D');
const uint32_t ID_LIG2 = HOST_ID4('L', 'I', 'G', '2');
const uint32_t ID_CEL1 = HOST_ID4('C', 'E', 'L', '1');
const uint32_t ID_SPC1 = HOST_ID4('S', 'P', 'C', '1');
const uint32_t ID_CEL3 = HOST_ID4('C', 'E', 'L', '3');
const uint32_t ID_SPC2 = HOST_ID4('S', 'P', 'C', '2');
const uint32_t ID_CELT = HOST_ID4('C', 'E', 'L', 'T');
const uint32_t ID_CLT2 = HOST_ID4('C', 'L', 'T', '2');
const uint32_t ID_FLTT = HOST_ID4('F', 'L', 'T', 'T');
const uint32_t ID_FLTI = HOST_ID4('F', 'L', 'T', 'I');
const uint32_t ID_GAP1 = HOST_ID4('G', 'A', 'P', '1');
const uint32_t ID_EXT1 = HOST_ID4('E', 'X', 'T', '1');
const uint32_t ID_EXT2 = HOST_ID4('E', 'X', 'T', '2');
const uint32_t ID_BRP1 = HOST_ID4('B', 'R', 'P', '1');
const uint32_t ID_TONH = HOST_ID4('T', 'O', 'N', 'H');
const uint32_t ID_BUF1 = HOST_ID4('B', 'U', 'F', '1');

// Writes hand-made blocks with the host's binary writer.
struct StreamBuilder {
    // writer is declared before s, so it is constructed first and s can bind to its live save
    // state.
    vhost::BinaryBlockWriter writer;
    const HostSaveState &s = writer.state();
    void begin(uint32_t id)
    {
        // Each block opens with a one-entry ident list; only the id varies from block to block,
        // and the name is always the same.
        const HostBlockIdent ident = {id, "Block"};
        s.beginBlock(s.writeData, &ident, 1);
    }
    // Every begin in these tests is closed by an end before the next begin, so blocks never nest.
    void end() { s.endBlock(s.writeData); }
    // Each writer passes one value, a count of 1, to the matching host callback, so a stored value
    // takes that callback's own size in the stream.
    void i1(int8_t v) { s.writeI1(s.writeData, &v, 1); }
    void u1(uint8_t v) { s.writeU1(s.writeData, &v, 1); }
    void i4(int32_t v) { s.writeI4(s.writeData, &v, 1); }
    void fp(float v) { s.writeFP(s.writeData, &v, 1); }
    void str(const char *text) { s.writeStr(s.writeData, text); }
    // These tests call this only after the last end().
    Bytes bytes() const { return writer.bytes(); }
};

// Bytes of a block with its contents cut to keep bytes (the rest of the stream as it was).
Bytes shortenBlock(const Bytes &bytes, const Block &block, size_t keep)
{
    // Copies everything before the block's 8-byte header, then writes a new header: the id and
    // then keep, each as a big-endian 32-bit value.
    Bytes out(bytes.begin(), bytes.begin() + block.at);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(block.id >> shift));
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(keep >> shift));
    // The contents start right after the header. Callers keep keep below block.length, so the
    // copied range stays inside the old contents.
    const size_t contents = block.at + 8;
    out.insert(out.end(), bytes.begin() + contents, bytes.begin() + contents + keep);
    // Skips the dropped tail and appends every later block unchanged, so the stream shrinks by
    // length minus keep bytes. For example, a 20-byte block cut to 6 loses 14 bytes.
    out.insert(out.end(), bytes.begin() + contents + block.length, bytes.end());
    return out;
}

// Gives the storage tests their own suite name; every helper comes from CelHost.
class CelIO : public CelHost {};

TEST_F(CelIO, RandomInstancesKeepEverySettingThroughBothEncodings)
{
    struct Case {
        int classic;
        int version;
    };
    // Crosses the classic flag with host versions 96 and 70, the two versions that pick different
    // key-texture blocks in the block-order test. Twelve seeds per case make 48 source instances.
    const Case cases[] = {{0, 96}, {0, 70}, {1, 96}, {1, 70}};
    for (const Case &c : cases) {
        LightWaveVer = c.version;
        for (unsigned seed = 1; seed <= 12; ++seed) {
            const std::string what = "classic " + std::to_string(c.classic) + ", version " +
                                     std::to_string(c.version) + ", seed " + std::to_string(seed);
            VavEvorovaInstance *source = fresh(c.classic);
            randomize(source, seed);
            VavEvorovaInstance *viaBinary = fresh(c.classic);
            loadBinary(viaBinary, saveBinary(source));
            // The flag is true only for the non-classic server, since the classic server writes
            // fewer blocks, as the block-order test shows.
            expectSameSettings(source, viaBinary, !c.classic, what + ", binary");
            VavEvorovaInstance *viaText = fresh(c.classic);
            loadText(viaText, saveText(source));
            expectSameSettings(source, viaText, !c.classic, what + ", text");
            // Saving what was loaded writes the same bytes.
            EXPECT_EQ(saveBinary(viaBinary), saveBinary(source)) << what;
            // Releasing inside the loop keeps the three instances of each pass from piling up.
            release(source);
            release(viaBinary);
            release(viaText);
        }
    }
}

TEST_F(CelIO, TheTablesGiveTheDefaultsOfANewInstance)
{
    VavEvorovaInstance *made = fresh();
    VavEvorovaInstance *reset = fresh();
    // A fixed seed makes the scrambled values repeatable from run to run.
    std::mt19937 rng(5);
    for (const FieldTable *table : CSinstanceTables)
        randomFields(rng, *table, reset);
    // Putting back every tabled field from the tables' defaults has to give exactly what fresh
    // builds.
    CSfieldDefaults(reset);
    for (const FieldTable *table : CSinstanceTables) {
        // An empty result means no field in that table differs.
        EXPECT_EQ(differingField(*table, made, reset), "");
    }
}

TEST_F(CelIO, OlderCelAndSpecularBlocksGivePositionsInHundredths)
{
    StreamBuilder b;
    // Each row holds a start, an end and a value, all in percent. Start and end are written as
    // they are and must come back times 0.01, so 45 becomes 0.45. The value is written already
    // divided by 100.
    const float cel[4][3] = {{0, 10, 30}, {10, 40, 45}, {45, 90, 80}, {95, 100, 100}};
    b.begin(ID_CEL1);
    for (int k = 0; k < 4; ++k) {
        b.fp(cel[k][0]);
        b.fp(cel[k][1]);
        b.fp(cel[k][2] / 100.0f);
        // The int after the three position floats comes back as colorMode, here 1 to 4.
        b.i4(k + 1);
        // A colour of three floats, then its opacity.
        b.fp(0.25f), b.fp(0.5f), b.fp(0.75f);
        b.fp(0.5f);
    }
    b.end();
    // Each specular row holds a start and end in percent, then a value that is written and read
    // back unscaled.
    const float specular[3][3] = {{0, 50, 0}, {60, 80, 0.5f}, {90, 100, 1}};
    b.begin(ID_SPC1);
    // The leading byte comes back as specModel.
    b.i1(2);
    for (int k = 0; k < 3; ++k) {
        b.fp(specular[k][0]);
        b.fp(specular[k][1]);
        b.fp(specular[k][2]);
        // Each specular key's colour is three floats.
        b.fp(1.0f), b.fp(0.5f), b.fp(0.0f);
    }
    // After the keys come the anisotropy axis, then U, V and angle, then the UV name string.
    b.i4(2);
    b.fp(2.0f), b.fp(0.25f), b.fp(0.5f);
    b.str("Flat");
    b.end();

    VavEvorovaInstance *inst = fresh();
    loadBinary(inst, b.bytes());
    ASSERT_EQ(CScountCelKeys(inst->celKeys), 4);
    for (int k = 0; k < 4; ++k) {
        const CelKey *key = CSgetCelKey(inst->celKeys, k);
        // The expected value is the written float widened to double and then scaled, so 10 is
        // compared against 0.1 at double precision.
        EXPECT_DOUBLE_EQ(key->start, double(cel[k][0]) * 0.01) << k;
        EXPECT_DOUBLE_EQ(key->end, double(cel[k][1]) * 0.01) << k;
        EXPECT_DOUBLE_EQ(key->value, double(cel[k][2] / 100.0f)) << k;
        EXPECT_EQ(key->colorMode, k + 1);
        EXPECT_DOUBLE_EQ(key->color[2], 0.75);
        EXPECT_DOUBLE_EQ(key->colorOpacity, 0.5);
    }
    ASSERT_EQ(CScountSpecKeys(inst->specKeys), 3);
    for (int k = 0; k < 3; ++k) {
        const SpecKey *key = CSgetSpecKey(inst->specKeys, k);
        EXPECT_DOUBLE_EQ(key->start, double(specular[k][0]) * 0.01) << k;
        EXPECT_DOUBLE_EQ(key->end, double(specular[k][1]) * 0.01) << k;
        EXPECT_DOUBLE_EQ(key->value, double(specular[k][2])) << k;
        EXPECT_DOUBLE_EQ(key->color[1], 0.5);
    }
    EXPECT_EQ(inst->specModel, 2);
    EXPECT_EQ(inst->anisoAxis, 2);
    EXPECT_DOUBLE_EQ(inst->anisoU, 2.0);
    EXPECT_DOUBLE_EQ(inst->anisoV, 0.25);
    EXPECT_DOUBLE_EQ(inst->anisoAngle, 0.5);
    EXPECT_STREQ(inst->specUVName, "Flat");
    EXPECT_EQ(inst->celCurrent, inst->celKeys) << "the current key is one of the new list";
    EXPECT_EQ(inst->specCurrent, inst->specKeys);
}

TEST_F(CelIO, KeyTextureBlocksFollowTheServerAndTheHostVersion)
{
    struct Case {
        int classic;
        int version;
        int celt, clt2;
    };
    // Each case gives the expected CELT and CLT2 counts. A non-classic instance writes four CELT
    // blocks at versions 71 and 96 and four CLT2 blocks at 70, as many as a fresh instance has cel
    // keys. The classic server writes neither kind.
    const Case cases[] = {{0, 96, 4, 0}, {0, 71, 4, 0}, {0, 70, 0, 4}, {1, 96, 0, 0}, {1, 70, 0, 0}};
    for (const Case &c : cases) {
        LightWaveVer = c.version;
        const Bytes bytes = saveBinary(fresh(c.classic));
        SCOPED_TRACE("classic " + std::to_string(c.classic) + ", version " + std::to_string(c.version));
        EXPECT_EQ(countBlocks(bytes, ID_CELT), c.celt);
        EXPECT_EQ(countBlocks(bytes, ID_CLT2), c.clt2);
        EXPECT_EQ(countBlocks(bytes, ID_FLTT), 0) << "no key has a texture";
        EXPECT_EQ(countBlocks(bytes, ID_FLTI), 0);
        // The fixed order of the blocks every instance writes.
        std::vector<uint32_t> order;
        // Key-texture and gap blocks are dropped from the order because their number depends on
        // the server, the version and the key count. The remaining blocks must appear exactly in
        // this order.
        for (const Block &block : topBlocks(bytes))
            if (block.id != ID_CELT && block.id != ID_CLT2 && block.id != ID_GAP1)
                order.push_back(block.id);
        const std::vector<uint32_t> expected = {ID_HEAD, ID_LIG2, ID_CEL3, ID_SPC2, ID_EXT1,
                                                HOST_ID4('E', 'X', 'T', '2'), HOST_ID4('P', 'I', 'R', '1'),
                                                ID_BRP1, ID_TONH, ID_BUF1};
        EXPECT_EQ(order, expected);
    }
}

TEST_F(CelIO, EveryCelKeyWritesItsGapBlockEmptyNamesIncluded)
{
    VavEvorovaInstance *inst = fresh();
    // Only key 2 gets a gap map name; the other three keep an empty one.
    std::strcpy(CSgetCelKey(inst->celKeys, 2)->gapMapName, "Gap");
    const Bytes bytes = saveBinary(inst);
    std::vector<std::pair<int32_t, std::string>> gaps;
    for (const Block &block : topBlocks(bytes)) {
        if (block.id != ID_GAP1)
            continue;
        // The contents hold a big-endian 32-bit key index, then the name as a zero-terminated
        // string.
        const size_t at = block.at + 8;
        gaps.emplace_back(int32_t(bigEndian32(bytes, at)),
                          std::string(reinterpret_cast<const char *>(&bytes[at + 4])));
        // The length is 4 for the index plus the name and its terminator, so an empty name still
        // takes 5 bytes and "Gap" takes 8.
        EXPECT_EQ(block.length, 4 + gaps.back().second.size() + 1);
    }
    // There is one block per key, in key order, empty names included.
    const std::vector<std::pair<int32_t, std::string>> expected = {{0, ""}, {1, ""}, {2, "Gap"}, {3, ""}};
    EXPECT_EQ(gaps, expected);

    // A gap block naming a key that does not exist is passed over.
    StreamBuilder b;
    b.begin(ID_GAP1);
    // Index 7 is past the four keys of a fresh instance, and -1 below the first; neither may set
    // any key's name.
    b.i4(7);
    b.str("Nowhere");
    b.end();
    b.begin(ID_GAP1);
    b.i4(-1);
    b.str("Nowhere");
    b.end();
    VavEvorovaInstance *other = fresh();
    loadBinary(other, b.bytes());
    for (const CelKey *key = other->celKeys; key; key = key->next) {
        EXPECT_STREQ(key->gapMapName, "");
    }
}

TEST_F(CelIO, RuleNamesAreWrittenWholeAndReadBackToFortyCharacters)
{
    VavEvorovaInstance *inst = fresh();
    // The 44-character name is longer than the forty characters that reading keeps. name40 is
    // exactly forty characters and has a distinct tail, so a cut even one character early would
    // show.
    const std::string name44(44, 'n');
    const std::string name40 = std::string(36, 'm') + "abcd";
    // CSaddLightRule returns the new rule's index. A fresh instance already holds rule 0, so the
    // two new rules become 1 and 2 and the count becomes 3.
    ASSERT_EQ(CSaddLightRule(inst, 1, 1, name44.c_str()), 1);
    ASSERT_EQ(CSaddLightRule(inst, 0, 0, name40.c_str()), 2);
    EXPECT_EQ(std::string(inst->lightRules[1].name), name44) << "the record keeps 44 characters";
    // Pass 0 checks the binary encoding and pass 1 the text encoding.
    for (int text = 0; text < 2; ++text) {
        VavEvorovaInstance *back = fresh();
        if (text) {
            const std::string stored = saveText(inst);
            EXPECT_NE(stored.find(name44), std::string::npos) << "written whole";
            loadText(back, stored);
        } else {
            const Bytes stored = saveBinary(inst);
            EXPECT_NE(std::search(stored.begin(), stored.end(), name44.begin(), name44.end()), stored.end());
            loadBinary(back, stored);
        }
        ASSERT_EQ(back->lightRuleCount, 3);
        // Reading keeps only the first 40 characters, so 44 'n' characters come back as 40.
        EXPECT_EQ(std::string(back->lightRules[1].name), name44.substr(0, 40));
        EXPECT_EQ(back->lightRules[1].matchKind, 1);
        EXPECT_EQ(back->lightRules[1].action, 1);
        EXPECT_EQ(std::string(back->lightRules[2].name), name40);
    }
}

TEST_F(CelIO, AStreamCutAtEveryByteNeverFailsAndKeepsTheWholeBlocksBeforeTheCut)
{
    VavEvorovaInstance *source = fresh();
    randomize(source, 77);
    const Bytes bytes = saveBinary(source);
    const std::vector<Block> blocks = topBlocks(bytes);
    // Loads every prefix, from the empty stream (cut 0) to the whole one (cut equal to size).
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        VavEvorovaInstance *inst = fresh();
        loadBinary(inst, Bytes(bytes.begin(), bytes.begin() + cut));
        for (const Block &block : blocks) {
            // Blocks come in stream order, so the first block that does not fit before the cut
            // ends the checks. A block counts only when its 8-byte header and all of its contents
            // lie before the cut.
            if (block.at + 8 + block.length > cut)
                break;
            if (block.id == ID_HEAD) {
                EXPECT_EQ(differingField(CSheadFields, source, inst), "") << "cut at " << cut;
            }
            if (block.id == ID_CEL3) {
                // For CEL3, only the number of cel keys is checked.
                EXPECT_EQ(CScountCelKeys(inst->celKeys), CScountCelKeys(source->celKeys)) << "cut at " << cut;
            }
            if (block.id == ID_EXT2) {
                EXPECT_EQ(differingField(CSext2Fields, source, inst), "") << "cut at " << cut;
            }
        }
        release(inst);
    }
}

TEST_F(CelIO, AShortBlockKeepsTheValuesBeforeItsCutAndEveryOtherBlock)
{
    VavEvorovaInstance *source = fresh();
    randomize(source, 31);
    const Bytes bytes = saveBinary(source);
    struct Leaf {
        uint32_t id;
        const FieldTable *table;
    };
    // These are the blocks whose contents are one field table written field by field, so each
    // field's place can be found by adding up the stored sizes.
    const Leaf leaves[] = {{ID_HEAD, &CSheadFields}, {ID_EXT1, &CSext1Fields}, {ID_EXT2, &CSext2Fields},
                           {ID_BRP1, &CSbrushFields}, {ID_TONH, &CStoneFields}};
    const auto storedSize = [](const FieldDesc &field) -> size_t {
        // I1 and U1 fields take one byte; every other store counts as four here.
        return field.store == STORE_I1 || field.store == STORE_U1 ? 1 : 4;
    };
    // Every top-level block is cut to each length shorter than its own, so a block of n bytes
    // gives n loads.
    for (const Block &block : topBlocks(bytes)) {
        const Leaf *leaf = nullptr;
        for (const Leaf &candidate : leaves)
            if (candidate.id == block.id)
                leaf = &candidate;
        for (size_t keep = 0; keep < block.length; ++keep) {
            SCOPED_TRACE(idText(block.id) + " cut to " + std::to_string(keep));
            VavEvorovaInstance *inst = fresh();
            loadBinary(inst, shortenBlock(bytes, block, keep));
            // Every other table block loads whole.
            for (const Leaf &other : leaves)
                if (other.id != block.id) {
                    EXPECT_EQ(differingField(*other.table, source, inst), "") << idText(other.id);
                }
            // Cutting anything but CEL3 or a GAP1 block must leave the cel key count as saved.
            if (block.id != ID_CEL3 && block.id != ID_GAP1) {
                EXPECT_EQ(CScountCelKeys(inst->celKeys), CScountCelKeys(source->celKeys));
            }
            if (leaf) {
                // The fields wholly inside the kept bytes come from the stream, the rest stay
                // at the defaults of the new instance.
                VavEvorovaInstance *defaults = fresh();
                size_t used = 0;
                for (int i = 0; i < leaf->table->count; ++i) {
                    const FieldDesc &field = leaf->table->fields[i];
                    // A field counts as read only when its last byte was kept. With an I1 field
                    // and then an FP field, keep 4 gives the first field (used 1) but not the
                    // second (used 5).
                    used += storedSize(field);
                    const VavEvorovaInstance *expected = used <= keep ? source : defaults;
                    // FIELD_CONST entries still take their bytes in the running total but are not
                    // compared.
                    if (field.member != FIELD_CONST) {
                        EXPECT_EQ(FT_get(&field, inst), FT_get(&field, expected)) << field.name;
                    }
                }
                release(defaults);
            }
            release(inst);
        }
    }
}

TEST_F(CelIO, HugeCountsAreCappedAndStopAtTheBlockEnd)
{
    StreamBuilder b;
    b.begin(ID_CEL3);
    // The count is two billion but only two keys follow, so reading must stop at the block end
    // with two keys.
    b.i4(2000000000);
    for (int k = 0; k < 2; ++k) {
        // Each cel key holds a start, an end and a value, an int mode, then four floats.
        b.fp(0.1f * k), b.fp(0.1f * k + 0.05f), b.fp(0.5f), b.i4(0);
        b.fp(1), b.fp(1), b.fp(1), b.fp(1);
    }
    b.end();
    b.begin(ID_SPC2);
    b.i1(1);
    // A negative specular count leaves the three keys of the fresh instance in place.
    b.i4(-5);
    b.end();
    // The leading byte comes back as lightFilterMode. After two ints, with a rule count of two
    // billion second, come two rules, each three bytes and a name. Only the two rules present are
    // kept, the second named "Key".
    b.begin(ID_LIG2);
    b.u1(1);
    b.i4(1);
    b.i4(2000000000);
    b.u1(1), b.u1(0), b.u1(0);
    b.str("");
    b.u1(1), b.u1(1), b.u1(1);
    b.str("Key");
    b.end();
    VavEvorovaInstance *inst = fresh();
    loadBinary(inst, b.bytes());
    EXPECT_EQ(CScountCelKeys(inst->celKeys), 2);
    EXPECT_EQ(CScountSpecKeys(inst->specKeys), 3) << "a negative count keeps the keys";
    ASSERT_EQ(inst->lightRuleCount, 2);
    EXPECT_STREQ(inst->lightRules[1].name, "Key");
    EXPECT_EQ(inst->lightFilterMode, 1);

    // Selectors out of their range are brought into it; the count of zero keys empties a list.
    StreamBuilder c;
    c.begin(ID_EXT1);
    // 100 comes back as 8 and -3 as 0, brought into range; the scale 2.0 stays as it is.
    c.i1(100);
    c.fp(2.0f);
    c.i1(-3);
    c.end();
    c.begin(ID_CEL3);
    // A key count of zero empties the cel list and clears celCurrent with it.
    c.i4(0);
    c.end();
    VavEvorovaInstance *other = fresh();
    loadBinary(other, c.bytes());
    EXPECT_EQ(other->ctrlSource, 8);
    EXPECT_DOUBLE_EQ(other->ctrlScale, 2.0);
    EXPECT_EQ(other->ctrlInvert, 0);
    EXPECT_EQ(other->celKeys, nullptr);
    EXPECT_EQ(other->celCurrent, nullptr);
}

TEST_F(CelIO, UnknownBlocksArePassedOver)
{
    VavEvorovaInstance *source = fresh();
    randomize(source, 9);
    StreamBuilder b;
    // An unknown id with four bytes of contents goes in front of a whole saved stream.
    b.begin(HOST_ID4('Z', 'Z', 'Z', '9'));
    b.i4(12345);
    b.end();
    Bytes bytes = b.bytes();
    const Bytes saved = saveBinary(source);
    bytes.insert(bytes.end(), saved.begin(), saved.end());
    VavEvorovaInstance *inst = fresh();
    loadBinary(inst, bytes);
    // Every setting must still load as if the unknown block were absent.
    expectSameSettings(source, inst, true, "after an unknown block");
}

TEST_F(CelIO, SettingsSurviveTheHostsSceneFile)
{
    // Finds the scene's instance by its server name.
    VavEvorovaInstance *inst = sceneInstance("Veltor::VavEvorova");
    randomize(inst, 21);
    // Adds a tone texture so the scene round trip has to bring a texture back too.
    inst->toneTexture = CScreateTexture(tx_contextTone);
    const Bytes before = saveBinary(inst);
    std::string text, error;
    // Writes the whole scene as text, then loads that text back into the host.
    ASSERT_TRUE(vhost::sceneFileText(host, ".", text, error)) << error;
    ASSERT_TRUE(vhost::loadSceneText(host, text, ".", "again", {}, error)) << error;
    VavEvorovaInstance *again = sceneInstance("Veltor::VavEvorova");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->toneTexture, nullptr);
    // The reloaded instance must save to the same bytes as before.
    EXPECT_EQ(saveBinary(again), before);
}

} // namespace

namespace {

using namespace celtest;

TEST_F(CelHost, ACopyKeepsEverySettingWithItsOwnTextures)
{
    for (unsigned seed = 1; seed <= 20; ++seed) {
        VavEvorovaInstance *from = fresh();
        randomize(from, seed);
        // Both key lists are aligned before copying.
        CSalignCelKeys(from->celKeys);
        CSalignSpecKeys(from->specKeys);
        // Only the first cel key gets a texture, and only when the list is not empty.
        if (from->celKeys)
            from->celKeys->texture = CScreateTexture(tx_contextFilt);
        from->toneTexture = CScreateTexture(tx_contextTone);
        // Each source is copied into a non-classic target and into a classic one.
        for (int classic = 0; classic <= 1; ++classic) {
            VavEvorovaInstance *to = fresh(classic);
            CScopyInstance(to, from);
            expectSameSettings(from, to, true, "seed " + std::to_string(seed));
            EXPECT_NE(to->toneTexture, nullptr);
            EXPECT_NE(to->toneTexture, from->toneTexture) << "a copy has a texture of its own";
            if (from->celKeys) {
                if (classic)
                    EXPECT_EQ(to->celKeys->texture, nullptr) << "the classic server keeps no key textures";
                else
                    EXPECT_NE(to->celKeys->texture, nullptr);
                // This holds on classic targets as well, since their null texture differs from the
                // source's.
                EXPECT_NE(to->celKeys->texture, from->celKeys->texture);
            }
            // After the copy, the current cel key is the head of the new list.
            EXPECT_EQ(to->celCurrent, to->celKeys);
        }
    }
}

} // namespace
