// Outline-filter settings files (.TT2) with the real module: export and import through vhost give
// the same scene back, carry two layers with their stroke FX keys into a filter with defaults (and
// the render with them), and pick the filter by index; cut, garbage and damaged files and unwritable
// outputs fail with one line and exit 1 and change nothing; the filter itself reads every cut of a
// stream without harm, keeping the blocks that are whole; cut settings inside a scene file fail with
// one line or load what is whole, and the rest of the scene stays.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/scene/block_io_binary.h"
#include "host/scene/filter_settings_file.h"
#include "host/host.h"
#include "host/scene/scene_file.h"
#include "tests/e2e/run_vhost.h"

namespace {

using Bytes = std::vector<uint8_t>;
using nlohmann::json;

const std::string kModule = std::string(" --module ") + VELTOR_MODULE_EN;

// Two outline layers as the filter stores them: "Creases" (square hard pen, normal edges only) on
// top of "Outline" (soft round pen whose size follows the depth through three keys, object and
// surface borders). Blocks left out keep their defaults.
std::vector<std::string> twoLayerData()
{
    return {
        "{ Header1 'HED1'", "  I4 200", "  I4 6", "}",
        "{ LayerHeader1 'LHD1'", "  I4 22", "  I4 1", "  I4 0", "  U4 1", "  Str \"Creases\"", "}",
        "{ CelEdgeLayerBlock1 'ELB1'",
        "  { Edge_PenPrm1 'EPN1'", "    U1 100 40 22", "    I4 1", "    FP 90", "    FP 1.5", "    FP 100",
        "    FP 15", "    FP 100", "    FP 0", "    FP 10", "  }",
        "  { Edge_ObjectFlag1 'EFO1'", "    I4 0", "    I4 0", "  }",
        "  { Edge_SurfFlag1 'EFS1'", "    I4 0", "  }",
        "}",
        "{ LayerHeader1 'LHD1'", "  I4 22", "  I4 1", "  I4 0", "  U4 1", "  Str \"Outline\"", "}",
        "{ CelEdgeLayerBlock1 'ELB1'",
        "  { Edge_PenPrm1 'EPN1'", "    U1 25 18 12", "    I4 0", "    FP 100", "    FP 2.5", "    FP 100",
        "    FP 70", "    FP 100", "    FP 0", "    FP 10", "  }",
        "  { Edge_StrokeFX1 'EPS1'",
        "    { SFX_ID1 'ESI1'", "      I4 0", "      I4 6", "    }",
        "    { SFX_Gradient1 'ESG1'", "      I4 3", "      I4 1", "      I4 0", "      I4 11", "      FP 0",
        "      FP 20", "    }",
        "    { SFX_GradKey1 'EGK1'", "      FP 3", "      FP 4", "      I4 0", "      I4 0", "    }",
        "    { SFX_GradKey1 'EGK1'", "      FP 5", "      FP 2", "      I4 0", "      I4 0", "    }",
        "    { SFX_GradKey1 'EGK1'", "      FP 9", "      FP 0.75", "      I4 1", "      I4 0", "    }",
        "  }",
        "  { Edge_GeometryFlag1 'EFG1'", "    I4 0", "    I4 0", "    FP 0", "    FP 2.5307274",
        "    FP 2.5307274", "  }",
        "}",
    };
}

// A small scene: a crate on a ground plane, both tagged for outlines, and one outline filter per
// entry of filters (each its data, or defaults when null).
std::string sceneText(const std::vector<json> &filters)
{
    json scene = {
        {"format", "vhost-scene"},
        {"version", 1},
        {"name", "Settings"},
        {"cameras",
         {{{"name", "Camera"}, {"position", {0.5, 1.6, -4.5}}, {"target", {0, 0.4, 0}}, {"zoom", 3.2},
           {"width", 96}, {"height", 72}, {"threads", 2}}}},
        {"lights", {{{"name", "Key"}, {"type", "distant"}, {"rotation", {35, 50, 0}}}}},
        {"imageFilters", json::array()},
        {"objects",
         {{{"name", "Ground"},
           {"primitive", {{"type", "plane"}, {"size", 8}, {"surface", "Ground"}}},
           {"surfaces", {{{"name", "Ground"}, {"shaders", {{{"server", "Veltor::VozuZivuzu"}}}}}}}},
          {{"name", "Crate"},
           {"primitive", {{"type", "box"}, {"width", 1}, {"height", 1}, {"depth", 1}, {"surface", "Crate"}}},
           {"position", {0, 0.5, 0}},
           {"rotation", {30, 0, 0}},
           {"surfaces",
            {{{"name", "Crate"}, {"color", {0.3, 0.45, 0.85}}, {"shaders", {{{"server", "Veltor::VozuZivuzu"}}}}}}}}}},
    };
    for (const json &data : filters) {
        json entry = {{"server", "Veltor::ZazoDezive"}, {"enabled", true}};
        if (!data.is_null())
            entry["data"] = data;
        scene["imageFilters"].push_back(entry);
    }
    return scene.dump(2);
}

std::string readText(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Bytes readBytes(const std::string &path)
{
    const std::string text = readText(path);
    return Bytes(text.begin(), text.end());
}

void writeBytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// Where the block that starts at position ends.
size_t blockEnd(const Bytes &bytes, size_t position)
{
    return position + 8 +
           ((size_t(bytes[position + 4]) << 24) | (size_t(bytes[position + 5]) << 16) |
            (size_t(bytes[position + 6]) << 8) | size_t(bytes[position + 7]));
}

json filterData(const std::string &scenePath, size_t index)
{
    return json::parse(readText(scenePath)).at("imageFilters").at(index).at("data");
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testing::TempDir() + "settings_file_" +
                 testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string write(const std::string &name, const std::string &text)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Exit 1 and exactly one line that holds message.
    static void expectOneLineFailure(const VhostRun &run, const std::string &message)
    {
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    }

    std::string folder;
};

TEST_F(SettingsFile, ExportThenImportGivesTheSameSceneBack)
{
    const std::string scene = write("layers.json", sceneText({twoLayerData()}));
    const VhostRun exported = runVhost("export-settings " + scene + " -o " + folder + "/layers.TT2" + kModule);
    ASSERT_EQ(exported.status, 0) << exported.output;
    const VhostRun imported =
        runVhost("import-settings " + scene + " " + folder + "/layers.TT2 -o " + folder + "/imported.json" + kModule);
    ASSERT_EQ(imported.status, 0) << imported.output;
    const VhostRun plain = runVhost("scene " + scene + " -o " + folder + "/plain.json" + kModule);
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(readText(folder + "/imported.json"), readText(folder + "/plain.json"));

    // The file is the binary stream: it starts with "Header1" holding version 200 and 6 blocks,
    // and exporting the imported scene gives the same bytes.
    const Bytes bytes = readBytes(folder + "/layers.TT2");
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 16),
              (Bytes{'H', 'E', 'D', '1', 0, 0, 0, 8, 0, 0, 0, 200, 0, 0, 0, 6}));
    const VhostRun again =
        runVhost("export-settings " + folder + "/imported.json -o " + folder + "/again.TT2" + kModule);
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(readBytes(folder + "/again.TT2"), bytes);
}

TEST_F(SettingsFile, ImportCarriesBothLayersAndTheirKeysIntoTheChosenFilter)
{
    const std::string source = write("layers.json", sceneText({twoLayerData()}));
    const std::string target = write("defaults.json", sceneText({nullptr, nullptr}));
    ASSERT_EQ(runVhost("export-settings " + source + " -o " + folder + "/layers.TT2" + kModule).status, 0);
    ASSERT_EQ(runVhost("scene " + source + " -o " + folder + "/source.json" + kModule).status, 0);
    ASSERT_EQ(runVhost("scene " + target + " -o " + folder + "/target.json" + kModule).status, 0);

    const VhostRun run = runVhost("import-settings " + target + " " + folder + "/layers.TT2 -o " + folder +
                                  "/out.json --filter 1" + kModule);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("imageFilters[1]"), std::string::npos) << run.output;
    const json layers = filterData(folder + "/source.json", 0);
    const json defaults = filterData(folder + "/target.json", 1);
    ASSERT_NE(layers, defaults);
    EXPECT_EQ(filterData(folder + "/out.json", 1), layers);
    EXPECT_EQ(filterData(folder + "/out.json", 0), filterData(folder + "/target.json", 0));
    // Everything else of the scene is as it was.
    json out = json::parse(readText(folder + "/out.json")), before = json::parse(readText(folder + "/target.json"));
    out["imageFilters"][1].erase("data");
    before["imageFilters"][1].erase("data");
    EXPECT_EQ(out, before);

    // The imported filter draws what the source filter draws: the same frame, and not the frame
    // the default layer draws.
    const std::string single = write("single.json", sceneText({nullptr}));
    ASSERT_EQ(runVhost("import-settings " + single + " " + folder + "/layers.TT2 -o " + folder + "/drawn.json" +
                       kModule)
                  .status,
              0);
    for (const std::string name : {"source", "drawn", "single"}) {
        const std::string scene = name == "single" ? single : folder + "/" + name + ".json";
        const VhostRun render = runVhost("render " + scene + " -o " + folder + "/" + name + ".png" + kModule);
        ASSERT_EQ(render.status, 0) << render.output;
    }
    EXPECT_EQ(readBytes(folder + "/drawn.png"), readBytes(folder + "/source.png"));
    EXPECT_NE(readBytes(folder + "/single.png"), readBytes(folder + "/source.png"));
}

TEST_F(SettingsFile, CutGarbageAndDamagedFilesFailWithOneLineAndWriteNothing)
{
    const std::string scene = write("layers.json", sceneText({twoLayerData()}));
    ASSERT_EQ(runVhost("export-settings " + scene + " -o " + folder + "/layers.TT2" + kModule).status, 0);
    const Bytes whole = readBytes(folder + "/layers.TT2");
    ASSERT_GT(whole.size(), 400u);
    // The top-level blocks: "Header1", "OptionBlock1", then the first layer's header and blocks.
    const size_t afterOptions = blockEnd(whole, blockEnd(whole, 0));
    const size_t firstLayerBlocks = blockEnd(whole, afterOptions);

    std::mt19937 random(7);
    auto garbage = [&](size_t size) {
        Bytes bytes(size);
        for (uint8_t &b : bytes)
            b = static_cast<uint8_t>(random());
        return bytes;
    };
    Bytes newer = whole;
    newer[11] = 201;  // a version this module does not read
    Bytes innerDamage = whole;
    innerDamage[firstLayerBlocks + 8 + 4] = 0x7F;  // its first sub-block's length, far too long
    Bytes extraBlock = whole;
    extraBlock.insert(extraBlock.end(), {'X', 'T', 'R', '1', 0, 0, 0, 0});

    const struct {
        std::string name;
        Bytes bytes;
        std::string message;
    } cases[] = {
        {"empty", {}, "the file is empty"},
        {"cut3", Bytes(whole.begin(), whole.begin() + 3), "truncated"},
        {"cut8", Bytes(whole.begin(), whole.begin() + 8), "truncated"},
        {"cut15", Bytes(whole.begin(), whole.begin() + 15), "truncated"},
        {"header_only", Bytes(whole.begin(), whole.begin() + 16), "announces 6 top-level blocks, the file holds 1"},
        {"options_only", Bytes(whole.begin(), whole.begin() + afterOptions),
         "announces 6 top-level blocks, the file holds 2"},
        {"cut_half", Bytes(whole.begin(), whole.begin() + whole.size() / 2), "truncated"},
        {"cut_last_byte", Bytes(whole.begin(), whole.end() - 1), "truncated"},
        {"garbage5", garbage(5), "not a .TT2 settings file"},
        {"garbage64", garbage(64), "not a .TT2 settings file"},
        {"garbage4096", garbage(4096), "not a .TT2 settings file"},
        {"newer_version", newer, "version 201"},
        {"extra_block", extraBlock, "holds 7 top-level blocks"},
        {"inner_damage", innerDamage, "a block inside it is longer"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder + "/" + c.name + ".TT2";
        writeBytes(file, c.bytes);
        const std::string out = folder + "/" + c.name + ".json";
        const VhostRun run = runVhost("import-settings " + scene + " " + file + " -o " + out + kModule);
        expectOneLineFailure(run, file + ": ");
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(SettingsFile, MissingFiltersFilesAndUnwritableOutputsFailWithOneLine)
{
    const std::string scene = write("layers.json", sceneText({twoLayerData()}));
    const std::string bare = write("bare.json", sceneText({}));
    const std::string settings = folder + "/layers.TT2";
    ASSERT_EQ(runVhost("export-settings " + scene + " -o " + settings + kModule).status, 0);
    const Bytes bytes = readBytes(settings);

    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"export-settings " + scene + " -o " + folder + "/a.TT2 --filter 1",
         "layers.json: the scene has no imageFilters[1] (it has 1 image filter)"},
        {"export-settings " + bare + " -o " + folder + "/a.TT2",
         "bare.json: the scene has no Veltor::ZazoDezive image filter"},
        {"import-settings " + bare + " " + settings + " -o " + folder + "/a.json", "bare.json: the scene has no"},
        {"import-settings " + scene + " " + folder + "/missing.TT2 -o " + folder + "/a.json",
         "missing.TT2: cannot read the settings file"},
        {"import-settings " + scene + " " + folder + " -o " + folder + "/a.json", "cannot read the settings file"},
        {"export-settings " + scene + " -o " + folder + "/no/such/folder/a.TT2", "cannot write the settings file"},
        {"export-settings " + scene + " -o " + folder, "cannot write the settings file: it is a folder"},
        {"import-settings " + scene + " " + settings + " -o " + folder + "/no/such/folder/a.json",
         "cannot write the scene file"},
        // An output that is one of the inputs, also by another name.
        {"import-settings " + scene + " " + settings + " -o " + settings, "the output is the input file"},
        {"import-settings " + scene + " " + settings + " -o " + folder + "/../" +
             std::filesystem::path(folder).filename().string() + "/layers.json",
         "the output is the input file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments);
        expectOneLineFailure(runVhost(c.arguments + kModule), c.message);
    }
    // Nothing was left behind, and the settings file a failed export aimed elsewhere is intact.
    EXPECT_FALSE(std::filesystem::exists(folder + "/a.TT2"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/a.json"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/no"));
    EXPECT_EQ(readBytes(settings), bytes);
    EXPECT_EQ(readText(scene), sceneText({twoLayerData()}));
    // A bad index is a usage error.
    EXPECT_EQ(runVhost("export-settings " + scene + " -o " + folder + "/a.TT2 --filter -1" + kModule).status, 2);
}

TEST_F(SettingsFile, ExportThroughASymbolicLinkWritesItsTargetAndKeepsTheLink)
{
    const std::string scene = write("layers.json", sceneText({twoLayerData()}));
    ASSERT_EQ(runVhost("export-settings " + scene + " -o " + folder + "/plain.TT2" + kModule).status, 0);
    std::filesystem::create_directories(folder + "/store");
    write("store/old.TT2", "old");
    // A link to an existing file, a relative link to a file not made yet, and a link to a link.
    std::filesystem::create_symlink(folder + "/store/old.TT2", folder + "/existing.TT2");
    std::filesystem::create_symlink("store/new.TT2", folder + "/dangling.TT2");
    std::filesystem::create_symlink(folder + "/existing.TT2", folder + "/chain.TT2");
    const struct {
        const char *link, *target;
    } cases[] = {{"existing.TT2", "store/old.TT2"}, {"dangling.TT2", "store/new.TT2"}, {"chain.TT2", "store/old.TT2"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        std::filesystem::remove(folder + "/store/old.TT2");
        write("store/old.TT2", "old");
        const VhostRun run = runVhost("export-settings " + scene + " -o " + folder + "/" + c.link + kModule);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(std::filesystem::is_symlink(folder + "/" + c.link));
        EXPECT_EQ(readBytes(folder + "/" + c.target), readBytes(folder + "/plain.TT2"));
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/store/new.TT2.part"));
}

// In one process: a host with the scene's filters, for sweeping many streams quickly.
class SettingsInProcess : public ::testing::Test {
protected:
    // Loads a scene; the module is loaded with the first one and kept for the others.
    bool loadText(const std::string &text, const std::string &label, std::string &error)
    {
        vhost::SceneLoadOptions options;
        if (host.modules().empty())
            options.modulePath = VELTOR_MODULE_EN;
        const bool loaded = vhost::loadSceneText(host, text, testing::TempDir(), label, options, error);
        filters = host.instancesOf(vhost::HandlerKind::ImageFilter);
        return loaded;
    }
    void load(const std::string &text)
    {
        std::string error;
        ASSERT_TRUE(loadText(text, "settings", error)) << error;
    }
    Bytes exported(size_t index)
    {
        Bytes bytes;
        std::string error;
        EXPECT_TRUE(vhost::exportFilterSettings(*filters.at(index), bytes, error)) << error;
        return bytes;
    }

    vhost::Host host;
    std::vector<const vhost::ServerInstance *> filters;
};

TEST_F(SettingsInProcess, EveryCutOfAStreamIsRefusedAndTheFilterKeepsItsSettings)
{
    load(sceneText({twoLayerData(), nullptr}));
    const Bytes whole = exported(0), before = exported(1);
    ASSERT_NE(whole, before);
    for (size_t length = 0; length < whole.size(); ++length) {
        std::string error;
        ASSERT_FALSE(vhost::importFilterSettings(*filters[1], Bytes(whole.begin(), whole.begin() + length), error))
            << length;
        ASSERT_FALSE(error.empty());
        ASSERT_EQ(exported(1), before) << "cut at " << length << ": " << error;
    }
    std::string error;
    ASSERT_TRUE(vhost::importFilterSettings(*filters[1], whole, error)) << error;
    EXPECT_EQ(exported(1), whole);
}

TEST_F(SettingsInProcess, ChangedBytesLoadOrChangeNothing)
{
    load(sceneText({twoLayerData(), nullptr}));
    const Bytes whole = exported(0), before = exported(1);
    std::mt19937 random(11);
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        Bytes bytes = whole;
        for (int change = 0; change < 1 + round % 4; ++change)
            bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        std::string error;
        if (vhost::importFilterSettings(*filters[1], bytes, error)) {
            // What was taken is a stream the filter writes back whole.
            ASSERT_TRUE(vhost::checkSettingsStream(exported(1), error)) << error;
        } else {
            ++refused;
            ASSERT_EQ(exported(1), before) << round << ": " << error;
        }
        ASSERT_TRUE(vhost::importFilterSettings(*filters[1], before, error)) << error;
    }
    EXPECT_GT(refused, 0);
}

TEST_F(SettingsInProcess, TheFilterReadsEveryCutStreamKeepingTheWholeBlocks)
{
    // The load routine given cut streams directly: it reads the blocks that are whole and leaves
    // the rest as they were, never reading past the end.
    load(sceneText({twoLayerData(), nullptr}));
    const Bytes whole = exported(0);
    for (size_t length = 0; length <= whole.size(); ++length) {
        vhost::BinaryBlockReader reader(Bytes(whole.begin(), whole.begin() + length));
        ASSERT_EQ(filters[1]->load(reader.state()), nullptr);
        std::string error;
        ASSERT_TRUE(vhost::checkSettingsStream(exported(1), error)) << "cut at " << length << ": " << error;
    }
    // Cut after the first layer's blocks: the filter holds that layer alone, and writes the same
    // bytes with the header's count for one layer.
    size_t position = 0;
    for (int block = 0; block < 4; ++block)
        position = blockEnd(whole, position);
    vhost::BinaryBlockReader reader(Bytes(whole.begin(), whole.begin() + position));
    ASSERT_EQ(filters[1]->load(reader.state()), nullptr);
    Bytes expected(whole.begin(), whole.begin() + position);
    expected[15] = 4;
    EXPECT_EQ(exported(1), expected);
}

TEST_F(SettingsInProcess, CutSettingsInASceneFailWithOneLineOrLoadWhatIsWhole)
{
    const std::vector<std::string> data = twoLayerData();
    int failed = 0, loaded = 0;
    for (size_t lines = 0; lines < data.size(); ++lines) {
        SCOPED_TRACE(lines);
        const json cut(std::vector<std::string>(data.begin(), data.begin() + static_cast<long>(lines)));
        std::string error;
        if (!loadText(sceneText({cut, nullptr}), "cut", error)) {
            ++failed;
            EXPECT_NE(error.find("cut: imageFilters[0].data: line "), std::string::npos) << error;
            EXPECT_EQ(error.find('\n'), std::string::npos) << error;
            continue;
        }
        ++loaded;
        // The rest of the scene is there: both objects with their shaders and the second filter.
        EXPECT_EQ(host.instancesOf(vhost::HandlerKind::Shader).size(), 2u);
        ASSERT_EQ(filters.size(), 2u);
        EXPECT_TRUE(vhost::checkSettingsStream(exported(0), error)) << error;
        std::string text;
        EXPECT_TRUE(vhost::sceneFileText(host, testing::TempDir(), text, error)) << error;
    }
    EXPECT_GT(failed, 0);
    EXPECT_GT(loaded, 0);
}

}  // namespace
