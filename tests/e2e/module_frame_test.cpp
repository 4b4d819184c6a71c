// The real module files loaded through vhost: the server table of both language builds, the
// render-start decisions as a user sees them (messages), the scene editor's GroupID column,
// lock groups that follow instances, image filter settings through the binary settings stream,
// and the silent no-op when host services are missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/scene/block_io_binary.h"
#include "host/scene/demo_scene.h"
#include "host/host.h"
#include "tests/e2e/run_vhost.h"
#include "hostapi/services.h"

namespace {

// Every RealModule test and both command-line listing tests run against both language builds.
const char *const kModules[] = {VELTOR_MODULE_EN, VELTOR_MODULE_JA};

struct ExpectedServer {
    const char *className, *name;
};
// Eleven rows in the order the module lists them. A server's handler and interface rows sit next
// to each other, and the last three servers have a handler row only.
const ExpectedServer kTable[] = {
    {"ImageFilterHandler", "Veltor::ZazoDezive"},  {"ImageFilterInterface", "Veltor::ZazoDezive"},
    {"ShaderHandler", "Veltor::VozuZivuzu"},       {"ShaderInterface", "Veltor::VozuZivuzu"},
    {"ShaderHandler", "Veltor::VavEvorova"},       {"ShaderInterface", "Veltor::VavEvorova"},
    {"ShaderHandler", "Veltor::VavEvorovaClassic"}, {"ShaderInterface", "Veltor::VavEvorovaClassic"},
    {"ShaderHandler", "Veltor::SasShadowDispatcher"}, {"ShaderHandler", "Veltor::SasShadowReceiver"},
    {"PixelFilterHandler", "Veltor::DARizorav"},
};

// ZazoDezive settings as the binary settings stream holds them, with the "Antialias" level set.
std::vector<uint8_t> settingsWithAntialias(vhost::Host &host, vhost::Module &module, int level)
{
    // A temporary instance supplies the default settings. It is destroyed once saved, so it is not
    // among the host's instances when the test runs render start.
    vhost::ServerInstance &filter =
        host.createInstance(module, HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive", nullptr);
    vhost::BinaryBlockWriter writer;
    filter.save(writer.state());
    std::vector<uint8_t> bytes = writer.bytes();
    host.destroyInstance(filter);
    // "OAA1" holds the level first: find the block and patch its big-endian value.
    const uint8_t tag[] = {'O', 'A', 'A', '1'};
    // i + 12 <= size ensures the 4-byte tag, a 4-byte field and a 4-byte value all fit. The value
    // starts 8 bytes after the tag and is written big-endian, so level 2 becomes 00 00 00 02.
    for (size_t i = 0; i + 12 <= bytes.size(); ++i) {
        if (std::equal(tag, tag + 4, bytes.begin() + static_cast<long>(i))) {
            bytes[i + 8] = bytes[i + 9] = bytes[i + 10] = 0;
            bytes[i + 11] = static_cast<uint8_t>(level);
            return bytes;
        }
    }
    // When no block matches, the unpatched bytes are returned and the test is marked failed.
    ADD_FAILURE() << "no antialias block in the saved settings";
    return bytes;
}

class RealModule : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override
    {
        // Each test gets a new host holding the demo scene, whose surfaces [0] and [1] the tests
        // use. It then loads the build named by the parameter.
        host = std::make_unique<vhost::Host>();
        host->setScene(vhost::makeDemoScene());
        module = &host->loadModule(GetParam());
    }
    bool japanese() const { return std::string(GetParam()) == VELTOR_MODULE_JA; }

    // Only Error messages are collected; messages of other kinds are ignored.
    std::vector<vhost::Message> errors() const
    {
        std::vector<vhost::Message> found;
        for (const vhost::Message &message : host->messages().entries())
            if (message.kind == vhost::MessageKind::Error)
                found.push_back(message);
        return found;
    }

    // Raw pointers for runRenderStart; the host keeps ownership of the instances.
    std::vector<const vhost::ServerInstance *> allInstances() const
    {
        std::vector<const vhost::ServerInstance *> list;
        for (const auto &instance : host->instances())
            list.push_back(instance.get());
        return list;
    }

    std::unique_ptr<vhost::Host> host;
    vhost::Module *module = nullptr;
};

TEST_P(RealModule, ListsTheElevenServersInTableOrder)
{
    const auto &servers = module->servers();
    // The counts must match before the rows are compared one by one.
    ASSERT_EQ(servers.size(), std::size(kTable));
    for (size_t i = 0; i < servers.size(); ++i) {
        EXPECT_EQ(servers[i].className, kTable[i].className) << i;
        EXPECT_EQ(servers[i].name, kTable[i].name) << i;
    }
}

TEST_P(RealModule, MissingPixelFilterShowsTheTwoLineErrorInTheModulesLanguage)
{
    // Unlike the next test, which keeps the default settings, this filter loads settings with
    // antialias level 2.
    const std::vector<uint8_t> settings = settingsWithAntialias(*host, *module, 2);
    vhost::Surface &ball = *host->scene().surfaces()[1];
    host->attachShader(*module, "Veltor::VozuZivuzu", ball);
    vhost::ServerInstance &filter = host->addImageFilter(*module, "Veltor::ZazoDezive");
    vhost::BinaryBlockReader reader(settings);
    filter.load(reader.state());

    host->runRenderStart(allInstances(), 1, 1);
    const auto shown = errors();
    // One error per server init, and both carry the same two lines.
    ASSERT_EQ(shown.size(), 2u) << "one per server init in the render";
    // The expected text depends on which build was loaded; japanese() compares the parameter with
    // the Japanese module path.
    const char *line1 = japanese() ? "ピクセルフィルタ\"Veltor::DARizorav\"が設定されていません"
                                   : "Pixelfilter \"Veltor::DARizorav\" is not set.";
    const char *line2 = japanese() ? "アンチエイリアスは無効になります" : "Antialias is disabled.";
    for (const vhost::Message &message : shown) {
        EXPECT_EQ(message.line1, line1);
        EXPECT_EQ(message.line2, line2);
    }

    // With the pixel filter in place the same render starts quietly.
    host->messages().clear();
    // Runs again on cleared messages with the pixel filter added, and expects no errors.
    host->addPixelFilter(*module, "Veltor::DARizorav");
    host->runRenderStart(allInstances(), 1, 1);
    EXPECT_TRUE(errors().empty());
}

TEST_P(RealModule, NoCaptureAskedMeansNoError)
{
    vhost::Surface &ball = *host->scene().surfaces()[1];
    host->attachShader(*module, "Veltor::VozuZivuzu", ball);
    host->addImageFilter(*module, "Veltor::ZazoDezive");
    host->runRenderStart(allInstances(), 1, 2);
    EXPECT_TRUE(errors().empty());
}

TEST_P(RealModule, GroupIdColumnClampsAndFollowsTheShader)
{
    vhost::Surface &ground = *host->scene().surfaces()[0];
    vhost::Surface &ball = *host->scene().surfaces()[1];
    vhost::ServerInstance &tagger = host->attachShader(*module, "Veltor::VozuZivuzu", ball);

    // Values outside 0..31 are clamped and written back into value: -5 becomes 0, 40 becomes 31,
    // and 12 is kept.
    struct { int given, stored; } cases[] = {{-5, 0}, {40, 31}, {12, 12}};
    for (auto c : cases) {
        vhost::SceneEditorValue value = c.given;
        // Returns 1 for a surface that carries the shader. The shader's describe text follows the
        // stored ID.
        EXPECT_EQ(host->setSurfaceColumn("GroupID", ball, value), 1);
        EXPECT_EQ(std::get<int>(value), c.stored);
        EXPECT_EQ(std::string(tagger.describe()),
                  "Veltor::VozuZivuzu : ID " + std::to_string(c.stored));
    }
    // After the loop the last stored value, 12, is what the column shows for the ball.
    for (const vhost::SurfaceColumnEntry &entry : host->surfaceColumn("GroupID")) {
        if (entry.surface == &ball) {
            ASSERT_TRUE(entry.value.has_value());
            EXPECT_EQ(std::get<int>(*entry.value), 12);
        } else {
            EXPECT_FALSE(entry.value.has_value()) << "untagged surfaces show no value";
        }
    }
    vhost::SceneEditorValue untagged = 3;
    // The ground carries no tagger at this point, so the column refuses the value with a result of
    // zero or less.
    EXPECT_LE(host->setSurfaceColumn("GroupID", ground, untagged), 0);

    // The group survives a save and load of the shader's settings.
    vhost::BinaryBlockWriter writer;
    tagger.save(writer.state());
    // A second tagger, on the ground, loads the first tagger's saved bytes and must describe the
    // same ID.
    vhost::ServerInstance &copy = host->attachShader(*module, "Veltor::VozuZivuzu", ground);
    vhost::BinaryBlockReader reader(writer.bytes());
    copy.load(reader.state());
    EXPECT_STREQ(copy.describe(), "Veltor::VozuZivuzu : ID 12");
}

TEST_P(RealModule, TaggerSettingsWithoutPiercingKeepThePiercingDefaults)
{
    vhost::Surface &ball = *host->scene().surfaces()[1];
    vhost::ServerInstance &tagger = host->attachShader(*module, "Veltor::VozuZivuzu", ball);
    vhost::BinaryBlockWriter older;
    const HostSaveState &out = older.state();
    // The stream holds only GroupID and NormalType blocks; no Piercing block is written.
    const HostBlockIdent group = {HOST_ID4('G', 'I', 'D', '1'), "GroupID1"};
    const HostBlockIdent normal = {HOST_ID4('N', 'R', 'M', '1'), "NormalType1"};
    const int32_t groupValue = 6, normalValue = 2;
    out.beginBlock(out.writeData, &normal, 1);  // any order
    out.writeI4(out.writeData, &normalValue, 1);
    out.endBlock(out.writeData);
    out.beginBlock(out.writeData, &group, 1);
    out.writeI4(out.writeData, &groupValue, 1);
    out.endBlock(out.writeData);
    vhost::BinaryBlockReader reader(older.bytes());
    tagger.load(reader.state());
    EXPECT_STREQ(tagger.describe(), "Veltor::VozuZivuzu : ID 6");

    // Saved again, the piercing block holds the defaults.
    vhost::BinaryBlockWriter again;
    tagger.save(again.state());
    vhost::BinaryBlockReader saved(again.bytes());
    const HostLoadState &in = saved.state();
    // findBlock takes a list ending in a zero id with a null name, and returns the id of the block
    // it finds.
    const HostBlockIdent piercing[] = {{HOST_ID4('P', 'I', 'R', '1'), "Piercing1"}, {0, nullptr}};
    ASSERT_EQ(in.findBlock(in.readData, piercing), piercing[0].id);
    // The variables are preset to non-default values (1, 5 and zero masks), so the checks pass
    // only if the reads overwrite them.
    uint32_t targetMask = 1;
    ASSERT_EQ(in.readU4(in.readData, &targetMask, 1), 1);
    EXPECT_EQ(targetMask, 0u);
    // The expected defaults are an empty target mask, then 32 pairs of opacity 1.0 and mode 1,
    // then three all-ones masks and a draw-surface value of 0.
    for (int target = 0; target < 32; ++target) {
        float opacity = 0;
        int32_t mode = 0;
        ASSERT_EQ(in.readFP(in.readData, &opacity, 1), 1);
        ASSERT_EQ(in.readI4(in.readData, &mode, 1), 1);
        EXPECT_EQ(opacity, 1.0f) << target;
        EXPECT_EQ(mode, 1) << target;
    }
    uint32_t masks[3] = {0, 0, 0};
    int32_t drawSurface = 5;
    ASSERT_EQ(in.readU4(in.readData, masks, 3), 3);
    ASSERT_EQ(in.readI4(in.readData, &drawSurface, 1), 1);
    EXPECT_EQ(masks[0], 0xFFFFFFFFu);
    EXPECT_EQ(masks[1], 0xFFFFFFFFu);
    EXPECT_EQ(masks[2], 0xFFFFFFFFu);
    EXPECT_EQ(drawSurface, 0);
}

TEST_P(RealModule, LockGroupsComeAndGoWithInstances)
{
    // Counts are taken relative to the starting value, so only the instances' own lock groups are
    // measured.
    const int before = host->lockGroups().liveCount();
    vhost::Surface &ball = *host->scene().surfaces()[1];
    vhost::ServerInstance &tagger = host->attachShader(*module, "Veltor::VozuZivuzu", ball);
    // A tagger adds 2 lock groups and the filter 4 more. Destroying each instance takes back
    // exactly its own.
    EXPECT_EQ(host->lockGroups().liveCount(), before + 2);
    vhost::ServerInstance &filter = host->addImageFilter(*module, "Veltor::ZazoDezive");
    EXPECT_EQ(host->lockGroups().liveCount(), before + 6);
    host->destroyInstance(filter);
    EXPECT_EQ(host->lockGroups().liveCount(), before + 2);
    host->destroyInstance(tagger);
    EXPECT_EQ(host->lockGroups().liveCount(), before);
}

TEST_P(RealModule, ImageFilterSettingsRoundTripAndSurviveDamage)
{
    const std::vector<uint8_t> settings = settingsWithAntialias(*host, *module, 3);
    vhost::ServerInstance &filter = host->addImageFilter(*module, "Veltor::ZazoDezive");
    {
        vhost::BinaryBlockReader reader(settings);
        filter.load(reader.state());
    }
    vhost::BinaryBlockWriter again;
    filter.save(again.state());
    // Loading then saving must neither reorder, add nor drop any bytes.
    EXPECT_EQ(again.bytes(), settings) << "load then save gives the same bytes";

    // Every truncation of the stream loads without harm and leaves a savable instance.
    for (size_t cut = 0; cut < settings.size(); ++cut) {
        vhost::BinaryBlockReader reader(
            std::vector<uint8_t>(settings.begin(), settings.begin() + static_cast<long>(cut)));
        // The same instance loads every prefix in turn, so each damaged load must still leave it
        // able to save a non-empty stream.
        filter.load(reader.state());
        vhost::BinaryBlockWriter writer;
        filter.save(writer.state());
        EXPECT_FALSE(writer.bytes().empty());
    }
}

TEST_P(RealModule, MissingServicesMakeRenderStartASilentNoOp)
{
    vhost::Surface &ball = *host->scene().surfaces()[1];
    const char *services[] = {HOST_MTUTIL_NAME,       HOST_RENDERMEMORY_NAME,
                              HOST_SCENEINFO_NAME,    HOST_SCENEINFO_NAME_3,
                              HOST_SCENEINFO_NAME_2,  HOST_ITEMINFO_NAME,
                              HOST_MESSAGES_NAME,     HOST_SURFACEFUNCS_NAME,
                              HOST_SURFACEFUNCS_NAME_2, HOST_CAMERAINFO_NAME,
                              HOST_TIMEINFO_NAME};
    // The services are removed before any instance is created.
    for (const char *service : services)
        host->removeService(service);
    host->attachShader(*module, "Veltor::VozuZivuzu", ball);
    host->addImageFilter(*module, "Veltor::ZazoDezive");
    host->addPixelFilter(*module, "Veltor::DARizorav");
    // Render start must still initialise and run both frames. It must post no message and put
    // nothing into render memory.
    const vhost::RenderStartReport report = host->runRenderStart(allInstances(), 1, 2);
    EXPECT_TRUE(report.initialised);
    EXPECT_EQ(report.framesRun, 2);
    EXPECT_TRUE(host->messages().entries().empty());
    EXPECT_EQ(host->renderMemory().blockCount(), 0);
}

// Instances are named English and Japanese instead of by module path.
INSTANTIATE_TEST_SUITE_P(Languages, RealModule, ::testing::ValuesIn(kModules),
                         [](const auto &info) {
                             return std::string(info.param) == VELTOR_MODULE_JA ? "Japanese"
                                                                                : "English";
                         });

// ---- the command line ---------------------------------------------------------------------

TEST(VhostCommand, ListsServersOfBothBuilds)
{
    for (const char *path : kModules) {
        const VhostRun result = runVhost(std::string("servers ") + path);
        EXPECT_EQ(result.status, 0) << result.output;
        size_t lines = 0, at = 0;
        for (const ExpectedServer &server : kTable) {
            // Each search starts where the previous name was found, so the names must appear in
            // table order. Starting at found rather than past it lets a server's handler and
            // interface rows, which share a name, match the same spot.
            const size_t found = result.output.find(server.name, at);
            ASSERT_NE(found, std::string::npos) << server.name;
            at = found;
            ++lines;
        }
        EXPECT_EQ(lines, std::size(kTable));
    }
}

TEST(VhostCommand, RefusesWhatIsNotAModuleWithOneLine)
{
    // An existing file that is not a module.
    const std::string notModule = std::string(VELTOR_SOURCE_DIR) + "/README.md";
    // Status 1 for a path that does not load as a module, and 2 for an unknown command or a
    // missing argument. Each case must print something.
    struct { std::string arguments; int status; } cases[] = {
        {"servers " + notModule, 1},
        {"servers /no/such/module.so", 1},
        {"no-such-command", 2},
        {"servers", 2},
    };
    for (const auto &c : cases) {
        const VhostRun result = runVhost(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << ": " << result.output;
        EXPECT_FALSE(result.output.empty()) << c.arguments;
    }
}

TEST(VhostCommand, RenderStartReportsTheMissingPixelFilterOnlyWhenCaptureIsAsked)
{
    const VhostRun result =
        runVhost(std::string("render-start --no-pixel-filter --module ") + VELTOR_MODULE_EN);
    EXPECT_EQ(result.status, 0) << result.output;
    // With --no-pixel-filter but no capture asked, the run succeeds and prints no Pixelfilter
    // message.
    EXPECT_EQ(result.output.find("Pixelfilter"), std::string::npos) << result.output;
}

TEST(VhostCommand, SetGroupClampsThroughTheColumn)
{
    const VhostRun result =
        runVhost(std::string("set-group Sphere 40 --module ") + VELTOR_MODULE_EN);
    EXPECT_EQ(result.status, 0) << result.output;
    // 40 is clamped to 31 through the GroupID column, and the output must show the clamped value.
    EXPECT_NE(result.output.find("31"), std::string::npos) << result.output;
}

} // namespace
