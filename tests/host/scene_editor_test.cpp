// The scene editor: bank registration rules, and reading and setting a surface column through
// the module's own flags, query and apply callbacks.
#include <gtest/gtest.h>

#include "host/scene/demo_scene.h"
#include "host/host.h"
#include "hostapi/hostapi.h"
#include "tests/host/test_module.h"

namespace {

// This fetches the scene editor global through the host's static lookup. The tests then see its
// effect through host.sceneEditor().
HostSceneEditor* editor() {
    return static_cast<HostSceneEditor*>(vhost::Host::globalLookup(HOST_SCENEEDITOR_NAME, HOST_GLOBAL_TRANSIENT));
}

// This query callback returns its out pointer untouched. Registration only checks that a column
// has a query callback, so what it returns does not matter here.
void* query(void*, void* out) { return out; }

TEST(SceneEditor, RegistersWellFormedBanksOnceAndRefusesMalformedOnes) {
    vhost::Host host;
    const HostSEColumn good[] = {{"Value", HOST_SE_INT, "", nullptr, query, nullptr, nullptr, nullptr, nullptr, nullptr},
                                 {}};
    // The value type is not one of the HOST_SE_* types, so the bank must be refused.
    const HostSEColumn badType[] = {{"Value", 0x41424344u, "", nullptr, query, nullptr, nullptr, nullptr, nullptr, nullptr},
                                    {}};
    const HostSEColumn noQuery[] = {{"Value", HOST_SE_INT, "", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                                    {}};
    // This column list holds only the zeroed terminator, with no real column before it.
    const HostSEColumn empty[] = {{}};
    struct Case {
        const char* what;
        HostSEBank bank;
    } malformed[] = {
        {"id 0", {0, "Surface", "T", 4, good, nullptr, nullptr}},
        {"no category", {HOST_ID4('b', 'a', 'd', '1'), nullptr, "T", 4, good, nullptr, nullptr}},
        {"no columns", {HOST_ID4('b', 'a', 'd', '2'), "Surface", "T", 4, nullptr, nullptr, nullptr}},
        {"empty column list", {HOST_ID4('b', 'a', 'd', '3'), "Surface", "T", 4, empty, nullptr, nullptr}},
        {"unknown value type", {HOST_ID4('b', 'a', 'd', '4'), "Surface", "T", 4, badType, nullptr, nullptr}},
        {"column without query", {HOST_ID4('b', 'a', 'd', '5'), "Surface", "T", 4, noQuery, nullptr, nullptr}},
    };
    // Every malformed bank is refused with 0. The host's bank list must still be empty afterwards,
    // as checked below.
    for (const Case& c : malformed) EXPECT_EQ(editor()->registerBank(&c.bank), 0) << c.what;
    EXPECT_EQ(editor()->registerBank(nullptr), 0);
    EXPECT_TRUE(host.sceneEditor().banks().empty());

    const HostSEBank bank = {HOST_ID4('v', 'G', 'I', 'D'), "Surface", "Veltor:ShaderProperties", 4, good, nullptr, nullptr};
    // Registration returns 1 the first time. The same id registered again returns 0 and adds
    // nothing.
    EXPECT_EQ(editor()->registerBank(&bank), 1);
    EXPECT_EQ(editor()->registerBank(&bank), 0);
    const auto banks = host.sceneEditor().banks();
    ASSERT_EQ(banks.size(), 1u);
    // The id keeps the value HOST_ID4 packed, with 'v' in the most significant byte.
    EXPECT_EQ(banks[0].bankID, 0x76474944u);
    EXPECT_EQ(banks[0].title, "Veltor:ShaderProperties");
    ASSERT_EQ(banks[0].columns.size(), 1u);
    EXPECT_EQ(banks[0].columns[0].valueType, HOST_SE_INT);
    // Unregistering frees the id, so the same bank registers again with 1.
    editor()->unregisterBank(bank.bankID);
    EXPECT_TRUE(host.sceneEditor().banks().empty());
    EXPECT_EQ(editor()->registerBank(&bank), 1);
}

TEST(SceneEditor, ReadsAndSetsSurfaceValuesThroughTheModulesColumn) {
    // The test module's record is cleared first, so the group values read below come only from
    // this test.
    testmodule::reset();
    vhost::Host host;
    host.setScene(vhost::makeDemoScene());
    vhost::Module& module = host.addLinkedModule(testmodule::descriptor(), "test");
    vhost::Surface* ground = host.scene().surfaces()[0];
    vhost::Surface* ball = host.scene().surfaces()[1];
    host.attachShader(module, testmodule::kShader, *ball);  // registers the bank; tags only the ball

    // There is one entry per scene surface, in surface order: the ground first, then the ball.
    auto entries = host.surfaceColumn("GroupID");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].value.has_value());  // the ground has no shader: not shown
    ASSERT_TRUE(entries[1].value.has_value());
    EXPECT_EQ(std::get<int>(*entries[1].value), 0);

    struct Case {
        int requested;
        int stored;
    } cases[] = {{7, 7}, {40, 31}, {-3, 0}};
    int notifies = 0;
    for (const Case& c : cases) {
        vhost::SceneEditorValue value = c.requested;
        EXPECT_EQ(host.setSurfaceColumn("GroupID", *ball, value), 1);
        // setSurfaceColumn writes the corrected value back into the caller's variant.
        EXPECT_EQ(std::get<int>(value), c.stored);  // the column's correction comes back
        EXPECT_EQ(testmodule::record().groups[ball], c.stored);
        // Each successful set notifies exactly once, so the count grows by one per case.
        EXPECT_EQ(host.sceneEditor().notifyCount(), ++notifies);
        EXPECT_EQ(std::get<int>(*host.surfaceColumn("GroupID")[1].value), c.stored);
    }
    vhost::SceneEditorValue value = 3;
    // A surface with no shader, a value of the wrong type and an unknown column name each return
    // -1. None of them notifies, as the final count check shows.
    EXPECT_EQ(host.setSurfaceColumn("GroupID", *ground, value), -1);  // not editable there
    vhost::SceneEditorValue wrongType = 2.5;
    EXPECT_EQ(host.setSurfaceColumn("GroupID", *ball, wrongType), -1);
    EXPECT_EQ(host.setSurfaceColumn("NoSuchColumn", *ball, value), -1);
    EXPECT_EQ(host.sceneEditor().notifyCount(), notifies);
}

}  // namespace
