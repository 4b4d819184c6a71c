// The settings reference: the committed docs/settings.md is what the generator writes now, every
// stored value and block has its text (a new field without one is reported by name), and the
// layouts the reference is written from are the blocks and values the servers really save.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "../e2e/run_vhost.h"
#include "shaders/edge.h"
#include "tools/settings_reference.h"
#include "vavevorova/cs_io.h"
#include "zazodezive/io.h"

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

TEST(SettingsReference, EveryValueAndBlockHasItsTextAndEveryTextItsValue)
{
    std::vector<std::string> problems;
    settingsReference(&problems);
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST(SettingsReference, CommittedFileIsUpToDate)
{
    std::vector<std::string> problems;
    const std::string text = settingsReference(&problems);
    const std::string committed = readFile(std::string(VELTOR_SOURCE_DIR) + "/docs/settings.md");
    EXPECT_TRUE(committed == text)
        << "docs/settings.md is out of date: run `cmake --build build --target settings_reference && "
           "build/settings_reference docs/settings.md`";
}

// A record of two stored fields, one of them without a text, in a block without a text.
struct Sample {
    int32_t documented;
    float forgotten;
};
const FieldDesc sampleFields[] = {
    FIELD_I32(Sample, documented, STORE_I4, 1, 0, 3, FIELD_CLAMP),
    FIELD_FLT(Sample, forgotten, 0.5f, 0, 0, 0),
};
const FieldTable sampleTable = FIELD_TABLE(sampleFields);
const SettingsPart sampleParts[] = {{SETTINGS_FIELDS, 0, "Sample", nullptr, &sampleTable, nullptr}};
const SettingsBlock sampleBlocks[] = {
    {HOST_ID4('S', 'M', 'P', '1'), "Sample1", "", 1, nullptr, SETTINGS_WRITTEN, SETTINGS_PARTS(sampleParts)},
};
const SettingsLayout sampleLayout = {"Test::Sample", SETTINGS_PARTS(sampleBlocks)};

TEST(SettingsReference, AStoredFieldWithoutTextIsReportedByName)
{
    const ValueDoc values[] = {{"Sample.documented", "a documented choice", nullptr, nullptr}};
    const ReferenceTexts texts = {values, 1, nullptr, 0};
    std::vector<std::string> problems, used;
    const std::string text = describeLayout(sampleLayout, texts, &problems, &used);
    const std::string report = joined(problems);
    EXPECT_NE(report.find("Sample.forgotten"), std::string::npos) << report;
    EXPECT_NE(report.find("Test::Sample//Sample1"), std::string::npos) << "the block has no text either\n" << report;
    EXPECT_EQ(report.find("Sample.documented has no text"), std::string::npos) << report;
    // The documented field's row: its type, the table's range and default, the text's meaning.
    EXPECT_NE(text.find("| 1 | I4 | `documented` | a documented choice | 0–3 (clamped when read) | 1 |"),
              std::string::npos) << text;
    EXPECT_NE(text.find("{ Sample1 'SMP1'\n  I4 1\n  FP 0.5\n}"), std::string::npos) << text;
}

// ---- the layouts against what the servers save ----------------------------------------------

const char *const STORE_NAMES[] = {"I1", "U1", "U2", "I4", "U4", "FP", "Str", "I2"};

// One element of a block's expected values: a primitive, or a group that repeats.
struct Expected {
    std::string kind;              // a value type, or "" for a repeated group
    std::vector<std::string> group;
};

// The values a block's parts promise; false when a part is another service's (not checked).
bool expectedValues(const SettingsBlock &block, std::vector<Expected> *out)
{
    const char *loop = nullptr;
    for (int p = 0; p < block.partCount; ++p) {
        const SettingsPart &part = block.parts[p];
        if (part.kind == SETTINGS_OTHER)
            return false;
        std::vector<std::string> kinds;
        if (part.kind == SETTINGS_VALUE) {
            kinds.push_back(STORE_NAMES[part.store]);
        } else {
            for (int i = 0; i < part.fields->count; ++i)
                for (int e = 0; e < part.fields->fields[i].elements; ++e)
                    kinds.push_back(STORE_NAMES[part.fields->fields[i].store]);
        }
        if (!part.each) {
            loop = nullptr;
            for (const std::string &k : kinds)
                if (out)
                    out->push_back({k, {}});
            continue;
        }
        if (!out)
            continue;
        if (!loop || std::strcmp(loop, part.each) != 0)
            out->push_back({"", {}});
        loop = part.each;
        out->back().group.insert(out->back().group.end(), kinds.begin(), kinds.end());
    }
    return true;
}

// Whether values (from at) are exactly the expected sequence, groups repeated any number of times.
bool matches(const std::vector<Expected> &expected, size_t e, const std::vector<std::string> &values, size_t at)
{
    if (e == expected.size())
        return at == values.size();
    if (!expected[e].kind.empty())
        return at < values.size() && values[at] == expected[e].kind && matches(expected, e + 1, values, at + 1);
    const std::vector<std::string> &group = expected[e].group;
    for (size_t next = at;; next += group.size()) {
        if (matches(expected, e + 1, values, next))
            return true;
        if (next + group.size() > values.size() || group.empty())
            return false;
        for (size_t k = 0; k < group.size(); ++k)
            if (values[next + k] != group[k])
                return false;
    }
}

const SettingsBlock *findBlock(const SettingsLayout &layout, const std::string &list, const std::string &id)
{
    for (int i = 0; i < layout.count; ++i) {
        const SettingsBlock &b = layout.blocks[i];
        const uint32_t v = b.id;
        const std::string text = {char(v >> 24), char(v >> 16 & 0xFF), char(v >> 8 & 0xFF), char(v & 0xFF)};
        if (list == b.within && text == id)
            return &b;
    }
    return nullptr;
}

// Walks a saved text stream: every block must be in the layout in the list of the block around
// it, with its token, and a leaf's values must be what its parts promise. Returns the blocks met.
int checkStream(const SettingsLayout &layout, const std::vector<std::string> &lines)
{
    struct Open {
        const SettingsBlock *block;
        std::vector<std::string> values;
    };
    std::vector<Open> open;
    int blocks = 0;
    for (const std::string &raw : lines) {
        std::istringstream line(raw);
        std::string word;
        line >> word;
        // Blocks inside one whose content a host service writes (a texture, a parameter) are
        // that service's own.
        const bool insideService =
            !open.empty() && (!open.back().block || (!open.back().block->holds &&
                                                     !expectedValues(*open.back().block, nullptr)));
        if (word == "{" && insideService) {
            open.push_back({nullptr, {}});
            continue;
        }
        if (word == "}" && !open.empty() && !open.back().block) {
            open.pop_back();
            continue;
        }
        if (word == "{") {
            std::string token, id;
            line >> token;
            std::getline(line, id);
            id = id.substr(id.find('\'') + 1, 4);
            const std::string list = open.empty() ? "" : (open.back().block->holds ? open.back().block->holds : "?");
            const SettingsBlock *block = findBlock(layout, list, id);
            EXPECT_NE(block, nullptr) << layout.server << ": block '" << id << "' in list '" << list << "' is not in the layout";
            if (!block)
                return blocks;
            EXPECT_EQ(token, block->token) << layout.server;
            open.push_back({block, {}});
            ++blocks;
        } else if (word == "}") {
            const Open &done = open.back();
            std::vector<Expected> expected;
            if (!done.block->holds && expectedValues(*done.block, &expected)) {
                EXPECT_TRUE(matches(expected, 0, done.values, 0))
                    << layout.server << ": block " << done.block->token << " holds other values than its layout says";
            }
            open.pop_back();
        } else if (!word.empty() && word[0] != '#' && !open.empty() && open.back().block) {
            if (word == "Str") {
                open.back().values.push_back(word);
                continue;
            }
            std::string value;
            while (line >> value)
                open.back().values.push_back(word);
        }
    }
    return blocks;
}

TEST(SettingsReference, LayoutsAreTheBlocksAndValuesTheServersSave)
{
    char pattern[] = "/tmp/veltor_settings_layout_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // Every server with its defaults, and a filter with an outline layer whose gradient has keys
    // and a halftone layer; the cel shader and its classic form with a light rule more.
    const std::string scene = R"({"format": "vhost-scene", "version": 1,
  "cameras": [{"name": "Camera"}],
  "pixelFilters": [{"server": "Veltor::DARizorav"}],
  "imageFilters": [{"server": "Veltor::ZazoDezive", "data": ["{ Header1 'HED1'", "  I4 200 6", "}",
    "{ LayerHeader1 'LHD1'", "  I4 22 1 0", "  U4 1", "  Str \"Edge\"", "}",
    "{ CelEdgeLayerBlock1 'ELB1'", "  { Edge_StrokeFX1 'EPS1'", "    { SFX_ID1 'ESI1'", "      I4 0 9", "    }",
    "    { SFX_Gradient1 'ESG1'", "      I4 2 1 0 11", "      FP 0 20", "    }",
    "    { SFX_GradKey1 'EGK1'", "      FP 1 2", "      I4 0 0", "    }",
    "    { SFX_GradKey1 'EGK1'", "      FP 5 1", "      I4 1 0", "    }", "  }", "}",
    "{ LayerHeader1 'LHD1'", "  I4 6 1 1", "  U4 1", "  Str \"Tone\"", "}"]}],
  "objects": [{"name": "Cards", "geometry": {"points": [[0, 0, 5], [1, 0, 5], [1, 1, 5]],
      "polygons": [{"vertices": [0, 1, 2], "surface": "A"}, {"vertices": [0, 2, 1], "surface": "B"},
                   {"vertices": [1, 0, 2], "surface": "C"}]},
    "surfaces": [{"name": "A", "shaders": [{"server": "Veltor::VozuZivuzu"}]},
                 {"name": "B", "shaders": [{"server": "Veltor::VavEvorova", "data": ["{ LightList2 'LIG2'",
                   "  U1 0", "  I4 1 2", "  U1 1 0 0", "  Str \"\"", "  U1 1 1 1", "  Str \"Key\"", "}"]}]},
                 {"name": "C", "shaders": [{"server": "Veltor::VavEvorovaClassic"}]}]}]})";
    std::ofstream(folder + "/in.json") << scene;
    const VhostRun run = runVhost("scene " + folder + "/in.json -o " + folder + "/out.json --module " + VELTOR_MODULE_EN);
    ASSERT_EQ(run.status, 0) << run.output;
    std::ifstream in(folder + "/out.json");
    const nlohmann::json written = nlohmann::json::parse(in);
    std::system(("rm -rf '" + folder + "'").c_str());

    auto dataOf = [](const nlohmann::json &entry) {
        std::vector<std::string> lines;
        if (entry.contains("data"))
            for (const auto &line : entry["data"])
                lines.push_back(line.get<std::string>());
        return lines;
    };
    EXPECT_TRUE(dataOf(written["pixelFilters"][0]).empty()) << "DARizorav stores nothing";
    EXPECT_GE(checkStream(*TT_SettingsLayout(), dataOf(written["imageFilters"][0])), 5 + 7 + 2 * 22);
    const nlohmann::json &surfaces = written["objects"][0]["surfaces"];
    EXPECT_EQ(checkStream(*ET_SettingsLayout(), dataOf(surfaces[0]["shaders"][0])), 3);
    EXPECT_GE(checkStream(*CS_SettingsLayout(), dataOf(surfaces[1]["shaders"][0])), 10);
    EXPECT_GE(checkStream(*CS_SettingsLayout(), dataOf(surfaces[2]["shaders"][0])), 10);
}

} // namespace
