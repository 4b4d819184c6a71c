// The scene database: render start decisions, filter discovery, the surface registry, the lock
// groups that follow the instance counts, and the scene editor's "GroupID" column.
#include <gtest/gtest.h>
#include <string.h>

#include "module_fixture.h"
#include "shaders/edge.h"

namespace {

// SetUp names these Body, Eyes and Hair; the registry tests create taggers on A, B and C in that
// order and compare group lists against that order.
int surfaceA, surfaceB, surfaceC;  // addresses stand in for host surface ids

class DatabaseTest : public ModuleTest {
protected:
    // The base setup runs first, then the three surfaces get names, so the registry can look up a
    // name for each surface a tagger is created on.
    void SetUp() override
    {
        ModuleTest::SetUp();
        host.surfaceNames = {{&surfaceA, "Body"}, {&surfaceB, "Eyes"}, {&surfaceC, "Hair"}};
    }
    // Uses argument 0. The tests compare this pointer with the one argument 1 returns, and
    // argument 1 still yields a database after DBA_DeleteSceneDataBase.
    SceneDataBase *db() { return DBA_GetSceneDataBase(0); }

    // The tests expect each tagger to add its surface to group 0 and to raise vozuZivuzuCount.
    HostInstance addTagger(void *surface)
    {
        return create(HOST_CLASS_SHADER_HANDLER, "Veltor::VozuZivuzu", surface);
    }

    // Reads the records by index from 0 to DBS_GetSurfNum(group) - 1, so comparisons see the
    // group's list from head to tail.
    std::vector<void *> groupList(int group)
    {
        std::vector<void *> surfaces;
        for (int n = 0; n < DBS_GetSurfNum(group); ++n)
            surfaces.push_back(DBS_GetSurfName(group, n)->surface);
        return surfaces;
    }

    int applyGroup(void *surface, int *value, int *notified)
    {
        // The notification lambda passed to cb_apply captures nothing, so it can convert to a
        // plain function pointer. The counter it bumps therefore lives in a static that each call
        // repoints at the caller's int before applying.
        static int *counter;
        counter = notified;
        HostSEValuePair pair{surface, value};
        return cb_apply(1, &pair, [] { ++*counter; });
    }
};

TEST_F(DatabaseTest, StartsWithTheDocumentedValues)
{
    SceneDataBase *base = db();
    ASSERT_NE(base, nullptr);
    // -1 is the value filter discovery leaves for a filter it did not find, as
    // FilterDiscoveryTakesTheFirstMatch checks for boosterEnabled.
    EXPECT_EQ(base->boosterEnabled, -1);
    EXPECT_EQ(base->tracerEnabled, -1);
    EXPECT_EQ(base->tileDivision, 1);
    EXPECT_EQ(base->captureFactor, 0);
    EXPECT_EQ(base->bankID, 0u);
    for (int group = 0; group < SURFACE_GROUPS; ++group)
        EXPECT_EQ(DBS_GetSurfNum(group), 0);
    EXPECT_EQ(DBA_GetSceneDataBase(1), base) << "never recreated while loaded";
}

// The fields up to wanted set up the host lists, the tagger and the request before DBA_RenderInit.
// captureFactor, shaderMode and pixelFilterError are the outcomes expected afterwards.
struct RenderStartCase {
    const char *what;
    bool tracerInList, tracerEnabled, boosterInList, boosterEnabled, tagger;
    int wanted;
    int captureFactor, shaderMode;
    bool pixelFilterError;
};

class RenderStartTest : public DatabaseTest,
                        public ::testing::WithParamInterface<RenderStartCase> {};

TEST_P(RenderStartTest, DecidesCaptureAndReportsAMissingPixelFilter)
{
    const RenderStartCase &c = GetParam();
    if (c.tagger)
        addTagger(&surfaceA);
    create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive");
    create(HOST_CLASS_PIXELFILTER_HANDLER, "Veltor::DARizorav");
    // An unrelated enabled filter heads the image list, so discovery has to match by name and
    // cannot simply take the first entry.
    host.imageFilters = {{"Other::Filter", true}};
    if (c.tracerInList)
        host.imageFilters.push_back({"Veltor::ZazoDezive", c.tracerEnabled});
    if (c.boosterInList)
        host.pixelFilters = {{"Veltor::DARizorav", c.boosterEnabled}};
    db()->captureFactorWanted = c.wanted;
    // Set to 6 so the final check can tell whether render start reset it. It stays 6 only when the
    // image filter is listed and enabled.
    db()->tileDivision = 6;
    // Cleared so the check below sees only what DBA_RenderInit wrote.
    shaderMode = 0;

    DBA_RenderInit();

    EXPECT_EQ(db()->captureFactor, c.captureFactor) << c.what;
    EXPECT_EQ(shaderMode, c.shaderMode) << c.what;
    if (c.pixelFilterError) {
        ASSERT_EQ(host.errors.size(), 1u) << c.what;
        EXPECT_EQ(host.errors[0].first, "Pixelfilter \"Veltor::DARizorav\" is not set.");
        EXPECT_EQ(host.errors[0].second, "Antialias is disabled.");
    } else {
        EXPECT_TRUE(host.errors.empty()) << c.what;
    }
    EXPECT_EQ(db()->tileDivision, (c.tracerInList && c.tracerEnabled) ? 6 : 1) << c.what;
}

// Across the rows, capture keeps the wanted factor only when tracer, booster and tagger are all
// present and enabled; for example, wanted 3 gives 3. shaderMode stays 0 whenever the image filter
// is off or absent. The error appears only in the two rows that want 2 with the tracer on and the
// booster missing or disabled.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderStartTest,
    ::testing::Values(
        RenderStartCase{"both filters on", true, true, true, true, true, 3, 3, 0, false},
        RenderStartCase{"pixel filter missing", true, true, false, false, true, 2, 0, 1, true},
        RenderStartCase{"pixel filter disabled", true, true, true, false, true, 2, 0, 1, true},
        RenderStartCase{"no capture asked", true, true, false, false, true, 0, 0, 1, false},
        RenderStartCase{"image filter disabled", true, false, true, true, true, 2, 0, 0, false},
        RenderStartCase{"image filter absent", false, false, true, true, true, 2, 0, 0, false},
        RenderStartCase{"no tagging shader", true, true, true, true, false, 2, 0, 1, false}));

TEST_F(DatabaseTest, EveryRenderStartRepeatsTheMissingPixelFilterError)
{
    addTagger(&surfaceA);
    create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive");
    host.imageFilters = {{"Veltor::ZazoDezive", true}};
    for (int render = 0; render < 2; ++render) {
        // Set again before each start, because the expected error depends on a capture being
        // wanted.
        db()->captureFactorWanted = 2;
        renderStart();
    }
    // Two servers ran init in each of the two renders.
    EXPECT_EQ(host.errors.size(), 4u);
    // Every start without an enabled pixel filter ends with capture off.
    EXPECT_EQ(db()->captureFactor, 0);
}

TEST_F(DatabaseTest, RenderStartWithoutDatabaseShowsTheInternalError)
{
    // With the database gone, render start reports one error pair with an empty second line.
    // Argument 1 then still yields a database.
    DBA_DeleteSceneDataBase();
    DBA_RenderInit();
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0].first, "SceneDB : RenderInit Error");
    EXPECT_EQ(host.errors[0].second, "");
    ASSERT_NE(DBA_GetSceneDataBase(1), nullptr);
}

TEST_F(DatabaseTest, RenderStartReadsTheSceneTracingOptions)
{
    host.scene.recursionDepth = 7;
    host.scene.renderOpts = HOST_ROPT_REFRACTTRACE;
    DBA_RenderInit();
    EXPECT_EQ(db()->recursionDepth, 7);
    EXPECT_EQ(db()->reflectTrace, 0);
    EXPECT_EQ(db()->refractTrace, 1);

    // Once the scene-info service is removed, the next start leaves recursionDepth at 1 rather
    // than the 7 read before.
    host.remove(HOST_SCENEINFO_NAME);
    DBA_RenderInit();
    EXPECT_EQ(db()->recursionDepth, 1);
}

TEST_F(DatabaseTest, FilterDiscoveryTakesTheFirstMatchAndLeavesAbsentOnesUnknown)
{
    // The tracer name appears twice, disabled and then enabled. The expected 0 shows that only the
    // first match counts. The booster stays -1 because the pixel list is empty.
    host.imageFilters = {{"A", true}, {"Veltor::ZazoDezive", false}, {"Veltor::ZazoDezive", true}};
    DBA_SetFilterPluginFlag();
    EXPECT_EQ(db()->tracerEnabled, 0);
    EXPECT_EQ(db()->boosterEnabled, -1);

    host.remove(HOST_ITEMINFO_NAME);
    // No lookup produces 5, so an unchanged 5 shows the call returned before searching.
    db()->tracerEnabled = 5;
    DBA_SetFilterPluginFlag();
    EXPECT_EQ(db()->tracerEnabled, 5) << "without item info nothing is looked up";
}

TEST_F(DatabaseTest, RegistryKeepsGroupListsInOrderAndUnlinksSafely)
{
    HostInstance a = addTagger(&surfaceA);
    addTagger(&surfaceB);
    addTagger(&surfaceC);
    EXPECT_EQ(groupList(0), (std::vector<void *>{&surfaceA, &surfaceB, &surfaceC}));
    // Index -1 addresses the tail. Index 3 is one past the three records. Group 40 is above 31,
    // the largest group the column allows.
    EXPECT_STREQ(DBS_GetSurfName(0, -1)->name, "Hair");
    EXPECT_EQ(DBS_GetSurfName(0, 3), nullptr);
    EXPECT_EQ(DBS_GetSurfName(40, 0), nullptr);

    destroy(a);  // the head goes: its successor becomes the head
    EXPECT_EQ(groupList(0), (std::vector<void *>{&surfaceB, &surfaceC}));
    // The new head must not link back to the destroyed record.
    EXPECT_EQ(DBS_GetSurfName(0, 0)->prev, nullptr);

    DBS_DelSurfName(&surfaceC);  // the tail goes
    EXPECT_EQ(groupList(0), (std::vector<void *>{&surfaceB}));
    // After the tail goes, the remaining record must have no successor.
    EXPECT_EQ(DBS_GetSurfName(0, 0)->next, nullptr);

    DBS_DelSurfName(&surfaceB);  // the only record goes
    EXPECT_EQ(DBS_GetSurfNum(0), 0);
    DBS_DelSurfName(&surfaceB);  // deleting what is gone does nothing
}

TEST_F(DatabaseTest, RegistryRefreshesRenamedSurfaces)
{
    addTagger(&surfaceA);
    host.surfaceNames[&surfaceA] = "Skin";
    EXPECT_STREQ(DBS_GetSurfName(0, 0)->name, "Body");
    DBS_RefSurfName();
    EXPECT_STREQ(DBS_GetSurfName(0, 0)->name, "Skin");
}

TEST_F(DatabaseTest, RegistryNeedsTheSurfaceService)
{
    // Without the surface service, the tagger still counts in vozuZivuzuCount, but no registry
    // record appears.
    host.remove(HOST_SURFACEFUNCS_NAME);
    addTagger(&surfaceA);
    EXPECT_EQ(DBS_GetSurfNum(0), 0);
    EXPECT_EQ(db()->vozuZivuzuCount, 1);
}

TEST_F(DatabaseTest, ColumnClampsGroupsAndMovesSurfacesToTheTail)
{
    auto *a = static_cast<VozuZivuzuInstance *>(addTagger(&surfaceA));
    addTagger(&surfaceB);
    int notified = 0;

    // Each pair is a given value and the value it should be stored as: -5 clamps to 0, 40 clamps
    // to 31, and 7 is kept. The description text carries the stored number.
    struct { int given, stored; } cases[] = {{-5, 0}, {40, 31}, {7, 7}};
    for (auto c : cases) {
        int value = c.given;
        EXPECT_EQ(applyGroup(&surfaceA, &value, &notified), 1);
        EXPECT_EQ(value, c.stored) << "the value is corrected in place";
        EXPECT_EQ(a->groupID, c.stored);
        EXPECT_EQ(std::string(a->desc), "Veltor::VozuZivuzu : ID " + std::to_string(c.stored));
        int queried = -1;
        EXPECT_EQ(cb_query(&surfaceA, &queried), &queried);
        EXPECT_EQ(queried, c.stored);
    }
    // One notification per apply, so three calls give 3.
    EXPECT_EQ(notified, 3);
    EXPECT_EQ(groupList(7), (std::vector<void *>{&surfaceA}));
    EXPECT_EQ(groupList(0), (std::vector<void *>{&surfaceB}));

    int value = 0;  // back to group 0: it lands behind surface B
    applyGroup(&surfaceA, &value, &notified);
    EXPECT_EQ(groupList(0), (std::vector<void *>{&surfaceB, &surfaceA}));

    int unknownValue = 3;
    // Surface C has no tagger. The apply returns 0 but still notifies, so notified reaches 4.
    // cb_flags reports 3 only for a tagged surface, and cb_query returns null for an untagged one.
    EXPECT_EQ(applyGroup(&surfaceC, &unknownValue, &notified), 0);
    EXPECT_EQ(notified, 4);
    EXPECT_EQ(cb_flags(&surfaceA), 3);
    EXPECT_EQ(cb_flags(&surfaceC), 0);
    int out = 0;
    EXPECT_EQ(cb_query(&surfaceC, &out), nullptr);
}

TEST_F(DatabaseTest, ColumnComparesIntegers)
{
    const int one = 1, two = 2;
    // The result is the sign of the difference between the pointed-to ints.
    EXPECT_EQ(cb_compare(&one, &two), -1);
    EXPECT_EQ(cb_compare(&two, &one), 1);
    EXPECT_EQ(cb_compare(&two, &two), 0);
}

TEST_F(DatabaseTest, BankIsRegisteredOnceAndRemovedAtShutdown)
{
    // Two shader classes are activated, but only one bank ends up in the host list. The fake host
    // also turns away a second bank with the same ID.
    activate(HOST_CLASS_SHADER_HANDLER, "Veltor::VozuZivuzu");
    activate(HOST_CLASS_SHADER_HANDLER, "Veltor::VavEvorova");
    ASSERT_EQ(host.banks.size(), 1u);
    const HostSEBank *bank = host.banks[0];
    EXPECT_EQ(bank->bankID, 0x76474944u);
    EXPECT_STREQ(bank->itemCategory, "Surface");
    EXPECT_STREQ(bank->title, "Veltor:ShaderProperties");
    EXPECT_STREQ(bank->columns[0].title, "GroupID");
    EXPECT_EQ(bank->columns[0].valueType, 0x5F494E54u);
    // A null title ends the column array, so GroupID is the only column.
    EXPECT_EQ(bank->columns[1].title, nullptr);
    EXPECT_EQ(db()->bankID, 0x76474944u);
    EXPECT_EQ(LightWaveVer, 96);

    // Deleting the database takes the bank out of the host list.
    DBA_DeleteSceneDataBase();
    EXPECT_TRUE(host.banks.empty());
}

TEST_F(DatabaseTest, WithoutItemFunctionsShadersKeepOutOfTheScene)
{
    // Activation uses false as its last argument. No bank is registered and ETBootMode stays 0. An
    // instance created straight through the handler leaves the registry empty.
    activate(HOST_CLASS_SHADER_HANDLER, "Veltor::VozuZivuzu", false);
    EXPECT_TRUE(host.banks.empty());
    EXPECT_EQ(ETBootMode, 0);
    Handler *handler = handlers.back().get();
    HostError error = nullptr;
    HostInstance inst = handler->inst.create(nullptr, &surfaceA, &error);
    EXPECT_EQ(DBS_GetSurfNum(0), 0);
    handler->inst.destroy(inst);
}

TEST_F(DatabaseTest, LockGroupsFollowTheInstanceCounts)
{
    EXPECT_EQ(host.liveLockGroups, 0);
    HostInstance tagger = addTagger(&surfaceA);
    // The first tagger creates two lock groups.
    EXPECT_EQ(host.liveLockGroups, 2);
    HostInstance dispatcher = create(HOST_CLASS_SHADER_HANDLER, "Veltor::SasShadowDispatcher");
    HostInstance cel = create(HOST_CLASS_SHADER_HANDLER, "Veltor::VavEvorova", &surfaceB);
    // The dispatcher and the VavEvorova instance reuse the two groups instead of creating more.
    EXPECT_EQ(host.liveLockGroups, 2) << "created once";
    EXPECT_EQ(db()->sasCount, 1);
    EXPECT_EQ(db()->vavEvorovaCount, 1);

    destroy(tagger);
    destroy(cel);
    EXPECT_EQ(host.liveLockGroups, 2) << "an SAS instance still lives";
    destroy(dispatcher);
    // The groups are released only when the last of the tagger, VavEvorova and SAS instances is
    // gone, and both handles are then null.
    EXPECT_EQ(host.liveLockGroups, 0);
    EXPECT_EQ(MtID, nullptr);
    EXPECT_EQ(MtID_sas, nullptr);

    HostInstance filter = create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive");
    // The filter adds five groups, and its destruction frees four of them.
    EXPECT_EQ(host.liveLockGroups, 5) << "general group and the four layer groups";
    destroy(filter);
    EXPECT_EQ(host.liveLockGroups, 1) << "the general group stays until shaders release it";
}

// The capture writes into the scene's one set of buffers: while one DARizorav lives a second is
// refused with the reason, and once it goes another may take the slot.
TEST_F(DatabaseTest, OneCaptureAtATimeTakesTheSlotAndReleasesIt)
{
    HostInstance first = create(HOST_CLASS_PIXELFILTER_HANDLER, "Veltor::DARizorav");
    EXPECT_EQ(DBA_GetBoosterInst(), first);
    Handler *handler = activate(HOST_CLASS_PIXELFILTER_HANDLER, "Veltor::DARizorav");
    HostError error = nullptr;
    // The second create returns null and sets an error string naming the one-per-scene rule, while
    // the first instance keeps the slot.
    EXPECT_EQ(handler->inst.create(handler->inst.priv, nullptr, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(strstr(error, "a scene takes one Veltor::DARizorav"), nullptr) << error;
    EXPECT_EQ(DBA_GetBoosterInst(), first);
    destroy(first);
    EXPECT_EQ(DBA_GetBoosterInst(), nullptr);
    HostInstance next = create(HOST_CLASS_PIXELFILTER_HANDLER, "Veltor::DARizorav");
    EXPECT_EQ(DBA_GetBoosterInst(), next);
    destroy(next);
    EXPECT_EQ(DBA_GetBoosterInst(), nullptr);
}

TEST_F(DatabaseTest, ActivationRefusesOtherVersions)
{
    // The server table ends at the record whose className is null. Each handler wires shader.inst
    // and shader.rend to its own members before activation is tried with version 3, and every
    // server must refuse it.
    for (const HostServerRecord *server = _mod_descrip.servers; server->className; ++server) {
        Handler handler;
        handler.shader.inst = &handler.inst;
        handler.shader.rend = &handler.rend;
        EXPECT_EQ(server->activate(3, fakeHostLookup(), &handler.shader, nullptr),
                  HOST_AFUNC_BADVERSION)
            << server->name;
    }
}

} // namespace
