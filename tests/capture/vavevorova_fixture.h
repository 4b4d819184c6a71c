// A host with the module linked in and one object whose surfaces carry the two cel shaders, for
// the VavEvorova persistence, texture and preset tests: instances made and freed per test, the
// binary and text block encodings, random settings and a comparison of every stored setting.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "host/scene/block_io_binary.h"
#include "host/scene/block_io_text.h"
#include "host/host.h"
#include "host/scene/scene_file.h"
#include "module/field_table.h"
#include "module/global.h"
#include "vavevorova/cel.h"
#include "vavevorova/cs_io.h"
#include "vavevorova/cs_key.h"
#include "vavevorova/cs_txtr.h"

extern "C" HostModuleDescriptor _mod_descrip;

namespace celtest {

using Bytes = std::vector<uint8_t>;

// A card of two triangles-worth of quads: "Main" carries VavEvorova, "Old" the classic server,
// "Spare" nothing (instances the tests make for themselves sit there; its one polygon has no
// area, so it is never hit). The object has a UV map "Flat" and a weight map "Gap".
inline const char *const kCelScene = R"({"format": "vhost-scene", "version": 1,
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 30},
  "cameras": [{"name": "Camera", "zoom": 2.0, "width": 32, "height": 24}],
  "lights": [{"name": "KeyLight", "type": "distant", "rotation": [10, 30, 0]},
             {"name": "FillKey", "type": "point", "position": [2, 3, -4]}],
  "objects": [
    {"name": "Card", "position": [0, 0, 6],
     "geometry": {"points": [[-1, -1, 0], [0, -1, 0], [0, 1, 0], [-1, 1, 0], [1, -1, 0], [1, 1, 0]],
                  "polygons": [{"vertices": [3, 2, 1, 0], "surface": "Main"},
                               {"vertices": [2, 5, 4, 1], "surface": "Old"},
                               {"vertices": [0, 0, 0], "surface": "Spare"}]},
     "vertexMaps": [{"name": "Flat", "type": "uv",
                     "values": [[0, 0], [0.5, 0], [0.5, 1], [0, 1], [1, 0], [1, 1]]},
                    {"name": "Gap", "type": "weight", "values": [0, 0.5, 1, 0.25, 0, 1]}],
     "surfaces": [{"name": "Main", "color": [1, 1, 1], "shaders": [{"server": "Veltor::VavEvorova"}]},
                  {"name": "Old", "color": [1, 1, 1], "shaders": [{"server": "Veltor::VavEvorovaClassic"}]},
                  {"name": "Spare", "color": [1, 1, 1]}]}]})";

// ---- encodings -------------------------------------------------------------------------------

inline Bytes saveBinary(const VavEvorovaInstance *inst)
{
    vhost::BinaryBlockWriter writer;
    EXPECT_EQ(CSsave(inst, &writer.state()), 0);
    EXPECT_EQ(writer.depth(), 0) << "every block the save opens is closed";
    return writer.bytes();
}

inline void loadBinary(VavEvorovaInstance *inst, const Bytes &bytes)
{
    vhost::BinaryBlockReader reader(bytes);
    EXPECT_EQ(CSload(inst, &reader.state()), 0);
}

inline std::string saveText(const VavEvorovaInstance *inst)
{
    vhost::TextBlockWriter writer;
    EXPECT_EQ(CSsave(inst, &writer.state()), 0);
    return writer.text();
}

inline void loadText(VavEvorovaInstance *inst, const std::string &text)
{
    std::string error;
    auto reader = vhost::TextBlockReader::parse(text, error);
    ASSERT_TRUE(reader) << error;
    EXPECT_EQ(CSload(inst, &reader->state()), 0);
}

// A top-level block of a binary stream: its id and where its contents lie.
struct Block {
    uint32_t id;
    size_t at;      // offset of the id
    size_t length;  // of the contents
};

inline uint32_t bigEndian32(const Bytes &bytes, size_t at)
{
    return (uint32_t(bytes[at]) << 24) | (uint32_t(bytes[at + 1]) << 16) | (uint32_t(bytes[at + 2]) << 8) |
           uint32_t(bytes[at + 3]);
}

inline std::vector<Block> topBlocks(const Bytes &bytes)
{
    std::vector<Block> blocks;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        const size_t length = bigEndian32(bytes, at + 4);
        blocks.push_back({bigEndian32(bytes, at), at, length});
        at += 8 + length;
    }
    return blocks;
}

inline int countBlocks(const Bytes &bytes, uint32_t id)
{
    int count = 0;
    for (const Block &block : topBlocks(bytes))
        count += block.id == id;
    return count;
}

inline std::string idText(uint32_t id)
{
    return {char(id >> 24), char(id >> 16), char(id >> 8), char(id)};
}

// ---- random settings -------------------------------------------------------------------------

// A text of up to maxLength characters that survive every encoding.
inline void randomText(std::mt19937 &rng, char *text, int maxLength)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _-.\"\\";
    const int length = std::uniform_int_distribution<int>(0, maxLength)(rng);
    for (int i = 0; i < length; ++i)
        text[i] = kChars[std::uniform_int_distribution<size_t>(0, sizeof(kChars) - 2)(rng)];
    text[length] = '\0';
}

// Every field of table at a random value of its range as storage gives it back.
inline void randomFields(std::mt19937 &rng, const FieldTable &table, void *record)
{
    for (int i = 0; i < table.count; ++i) {
        const FieldDesc &field = table.fields[i];
        if (field.member == FIELD_CONST)
            continue;
        if (field.member == FIELD_CHARS) {
            const int room = (field.readMax ? field.readMax : field.size) - 1;
            randomText(rng, static_cast<char *>(record) + field.offset, room);
            continue;
        }
        double value;
        if (field.member == FIELD_DOUBLE)
            value = std::uniform_real_distribution<double>(field.min, field.max)(rng);
        else
            value = std::uniform_int_distribution<int64_t>((int64_t)field.min, (int64_t)field.max)(rng);
        FT_set(&field, record, FT_stored(&field, value));
    }
}

// The first field of table that differs, named; empty when none does.
inline std::string differingField(const FieldTable &table, const void *a, const void *b)
{
    const int index = FT_firstDifference(&table, a, b);
    return index < 0 ? std::string() : std::string(table.fields[index].name);
}

// ---- the fixture -----------------------------------------------------------------------------

class CelHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        host.addLinkedModule(&_mod_descrip, "veltor");
        std::string error;
        ASSERT_TRUE(vhost::loadSceneText(host, kCelScene, ".", "cel-test", {}, error)) << error;
        for (vhost::Surface *surface : host.scene().surfaces())
            if (surface->name == "Spare")
                spare = surface;
        ASSERT_NE(spare, nullptr);
        savedVersion = LightWaveVer;
    }

    void TearDown() override
    {
        LightWaveVer = savedVersion;
        for (VavEvorovaInstance *inst : made)
            CSdestroyInstance(inst);
        made.clear();
    }

    // The instance the scene made for a server name.
    VavEvorovaInstance *sceneInstance(const std::string &server)
    {
        for (const vhost::ServerInstance *instance : host.instancesOf(vhost::HandlerKind::Shader))
            if (instance->serverName() == server)
                return static_cast<VavEvorovaInstance *>(instance->handle());
        ADD_FAILURE() << "no " << server;
        return nullptr;
    }

    // A new instance with the defaults on the spare surface, freed after the test.
    VavEvorovaInstance *fresh(int classic = 0)
    {
        VavEvorovaInstance *inst = CScreateInstance(spare, classic);
        EXPECT_NE(inst, nullptr);
        if (inst)
            made.push_back(inst);
        return inst;
    }

    void release(VavEvorovaInstance *inst)
    {
        for (auto it = made.begin(); it != made.end(); ++it)
            if (*it == inst) {
                made.erase(it);
                CSdestroyInstance(inst);
                return;
            }
    }

    // An image of the host's image list, w x h, every pixel rgb.
    HostImageID addImage(const std::string &name, int w, int h, uint8_t r, uint8_t g, uint8_t b)
    {
        vhost::Image image;
        image.name = name;
        image.width = w;
        image.height = h;
        image.channels = 3;
        for (int i = 0; i < w * h; ++i)
            image.pixels.insert(image.pixels.end(), {r, g, b});
        return &host.scene().addImage(std::move(image));
    }

    // Every stored setting at random: the tabled fields, 0 to 6 cel keys, 0 to 5 specular keys,
    // 1 to 5 light rules and the piercing block.
    void randomize(VavEvorovaInstance *inst, unsigned seed)
    {
        std::mt19937 rng(seed);
        for (const FieldTable *table : CSinstanceTables)
            randomFields(rng, *table, inst);
        CSdeleteAllCelKeys(&inst->celKeys, inst->textureFuncs);
        const int cels = std::uniform_int_distribution<int>(0, 6)(rng);
        for (int i = 0; i < cels; ++i) {
            CelKey *key = CSaddCelKey(&inst->celKeys, i + 1.0);
            ASSERT_NE(key, nullptr);
            randomFields(rng, CScelKeyFields, key);
            randomFields(rng, CStexParamFields, key);
            randomText(rng, key->gapMapName, i % 2 ? 0 : 255);
        }
        inst->celCurrent = inst->celKeys;
        CSdeleteAllSpecKeys(&inst->specKeys);
        const int specs = std::uniform_int_distribution<int>(0, 5)(rng);
        for (int i = 0; i < specs; ++i) {
            SpecKey *key = CSaddSpecKey(&inst->specKeys, i + 1.0);
            ASSERT_NE(key, nullptr);
            randomFields(rng, CSspecKeyFields, key);
        }
        inst->specCurrent = inst->specKeys;
        const int rules = std::uniform_int_distribution<int>(1, 5)(rng);
        free(inst->lightRules);
        inst->lightRules = static_cast<LightRule *>(calloc((size_t)rules, sizeof(LightRule)));
        inst->lightRuleCount = rules;
        for (int i = 0; i < rules; ++i)
            randomFields(rng, CSlightRuleFields, &inst->lightRules[i]);
        SurfacePiercingParams &p = inst->piercing;
        p.targetMask = static_cast<uint32_t>(rng());
        for (int i = 0; i < PIERCING_TARGETS; ++i) {
            p.opacity[i] = (float)std::uniform_real_distribution<double>(0, 1)(rng);
            p.renderMode[i] = (int32_t)(rng() % 2);
        }
        p.objectIDMask = static_cast<uint32_t>(rng());
        p.surfaceIDMask = static_cast<uint32_t>(rng());
        p.depthMask = static_cast<uint32_t>(rng());
        p.drawSurface = (int32_t)(rng() % 2);
    }

    // Every stored setting of b equals a's; withTexParams compares the keys' texture mode and
    // opacity too (a classic instance stores none).
    static void expectSameSettings(const VavEvorovaInstance *a, const VavEvorovaInstance *b, bool withTexParams,
                                   const std::string &what)
    {
        SCOPED_TRACE(what);
        for (const FieldTable *table : CSinstanceTables) {
            EXPECT_EQ(differingField(*table, a, b), "");
        }
        ASSERT_EQ(CScountCelKeys(a->celKeys), CScountCelKeys(b->celKeys));
        int index = 0;
        for (const CelKey *ka = a->celKeys, *kb = b->celKeys; ka && kb; ka = ka->next, kb = kb->next, ++index) {
            SCOPED_TRACE("cel key " + std::to_string(index));
            EXPECT_EQ(differingField(CScelKeyFields, ka, kb), "");
            if (withTexParams) {
                EXPECT_EQ(differingField(CStexParamFields, ka, kb), "");
            }
            EXPECT_STREQ(ka->gapMapName, kb->gapMapName);
        }
        ASSERT_EQ(CScountSpecKeys(a->specKeys), CScountSpecKeys(b->specKeys));
        for (const SpecKey *ka = a->specKeys, *kb = b->specKeys; ka && kb; ka = ka->next, kb = kb->next) {
            EXPECT_EQ(differingField(CSspecKeyFields, ka, kb), "");
        }
        ASSERT_EQ(a->lightRuleCount, b->lightRuleCount);
        for (int i = 0; i < a->lightRuleCount; ++i) {
            EXPECT_EQ(differingField(CSlightRuleFields, &a->lightRules[i], &b->lightRules[i]), "") << "rule " << i;
        }
        const SurfacePiercingParams &pa = a->piercing, &pb = b->piercing;
        EXPECT_EQ(pa.targetMask, pb.targetMask);
        EXPECT_EQ(pa.objectIDMask, pb.objectIDMask);
        EXPECT_EQ(pa.surfaceIDMask, pb.surfaceIDMask);
        EXPECT_EQ(pa.depthMask, pb.depthMask);
        EXPECT_EQ(pa.drawSurface, pb.drawSurface);
        for (int i = 0; i < PIERCING_TARGETS; ++i) {
            EXPECT_EQ(pa.opacity[i], pb.opacity[i]);
            EXPECT_EQ(pa.renderMode[i], pb.renderMode[i]);
        }
    }

    vhost::Host host;
    vhost::Surface *spare = nullptr;
    std::vector<VavEvorovaInstance *> made;
    int savedVersion = 0;
};

} // namespace celtest
