// Per-thread tables: slot claiming and lookup by thread, frame reset, the SAS exchange, the
// silent no-op without the multithreading service, and many real threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "module/tls.h"
#include "module_fixture.h"

namespace {

// Creates two handler instances by their registered names before any table is touched. TearDown
// deletes all four tables before the host fixture tears down.
class TlsTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive");
        create(HOST_CLASS_SHADER_HANDLER, "Veltor::SasShadowDispatcher");
    }

    // A render buffer for threadCount render threads, with the three shader tables.
    void startRender(int threadCount)
    {
        host.scene.numThreads = threadCount;
        // Clears the host's memory block list before the buffer is fetched.
        host.memoryBlocks.clear();
        GetRenderBuffer();
        ASSERT_NE(renderBuffer, nullptr);
        ASSERT_NE(GetSPBufprm(TLS_CREATE), nullptr);
        ASSERT_NE(getTBtls(TLS_CREATE), nullptr);
        ASSERT_NE(getRTtls(TLS_CREATE), nullptr);
        ASSERT_NE(GetSASprm(TLS_CREATE), nullptr);
    }

    void TearDown() override
    {
        // The tables are deleted after every test, including failed ones, so nothing carries into
        // the next test's host.
        DeleteSASprm();
        DeleteSPBufprm();
        deleteTBtls();
        deleteRTtls();
        ModuleTest::TearDown();
    }
};

// Two render threads give two slots per table, so a third thread id gets no slot.
TEST_F(TlsTest, ThirdClaimOfTwoSlotsFindsNone)
{
    startRender(2);
    initTBtls(11);
    initTBtls(12);
    initTBtls(13);
    EXPECT_EQ(searchTBtls(11, nullptr), 1);
    EXPECT_EQ(searchTBtls(12, nullptr), 1);
    EXPECT_EQ(searchTBtls(13, nullptr), 0);

    initRTtls(21, RAY_REFLECTION, 0.5f, 1.0f, 2.0f);
    initRTtls(22, RAY_TRANSPARENCY, 0.5f, 1.0f, 2.0f);
    initRTtls(23, RAY_TRANSPARENCY, 0.5f, 1.0f, 2.0f);
    // searchRTtls returns the ray type when it finds the slot and -1 when it does not.
    EXPECT_EQ(searchRTtls(23, nullptr, nullptr), -1);
    EXPECT_EQ(getFlagRTtls(23), 0);

    // The piercing table behaves the same way: the third claim of two slots cannot be read back.
    ResSPBufback(31);
    ResSPBufback(32);
    ResSPBufback(33);
    PiercingTargetRecord record{};
    EXPECT_EQ(GetSPBufback(33, &record), 0);
}

TEST_F(TlsTest, FrameResetFreesEverySlot)
{
    startRender(3);
    initTBtls(1);
    initRTtls(2, RAY_TRANSPARENCY, 1.0f, 0.0f, 0.0f);
    ResSPBufback(3);
    // The first three values are the keys that GetSASback(4, 5, 6, ...) looks up below.
    SASSample sample{4, 5, 6, {0.5, 0.5, 0.5}, 0, 1, 0};
    const double color[3] = {1, 1, 1};
    SetSASback(&sample, color);

    // TLS_RESET keeps the tables but empties every slot. Empty slots show thread id 0, hit count
    // -1 and SAS x of -1.
    getTBtls(TLS_RESET);
    getRTtls(TLS_RESET);
    GetSPBufprm(TLS_RESET);
    GetSASprm(TLS_RESET);

    EXPECT_EQ(searchTBtls(1, nullptr), 0);
    EXPECT_EQ(searchRTtls(2, nullptr, nullptr), -1);
    PiercingTargetRecord record{};
    EXPECT_EQ(GetSPBufback(3, &record), 0);
    double ratio[3];
    EXPECT_EQ(GetSASback(4, 5, 6, ratio), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(renderBuffer->boosterTable[i].threadID, 0u);
        EXPECT_EQ(renderBuffer->boosterTable[i].hitCount, -1);
        EXPECT_EQ(renderBuffer->sasTable[i].x, -1);
    }
}

TEST_F(TlsTest, AThreadFindsItsBoosterSlotAfterEveryChangeOfTheTable)
{
    startRender(3);
    BoosterSlot slot{};

    initTBtls(1);
    slot.hitCount = 4;
    slot.polygon = 77;
    // updateTBtls copies the given slot but keeps the stored thread id, even though slot.threadID
    // is 0 here.
    EXPECT_EQ(updateTBtls(1, &slot), 1);
    EXPECT_EQ(renderBuffer->boosterTable[0].threadID, 1u) << "an update keeps the thread id";
    EXPECT_EQ(renderBuffer->boosterTable[0].polygon, 77u);
    // takeTBtls copies the slot out and frees it. After that, update and take on the same id
    // return 0.
    ASSERT_EQ(takeTBtls(1, &slot), 1);
    EXPECT_EQ(slot.hitCount, 4);
    EXPECT_EQ(searchTBtls(1, nullptr), 0) << "a freed slot is gone";
    EXPECT_EQ(updateTBtls(1, &slot), 0);
    EXPECT_EQ(takeTBtls(1, nullptr), 0);

    // Two claims by one thread: the first slot answers until it is freed, then the second.
    initTBtls(1);
    // One id claiming twice holds two slots. Lookups and updates reach the first (index 0) until a
    // take frees it, then they reach the second.
    initTBtls(1);
    slot.polygon = 5;
    updateTBtls(1, &slot);
    EXPECT_EQ(renderBuffer->boosterTable[0].polygon, 5u);
    takeTBtls(1, nullptr);
    ASSERT_EQ(searchTBtls(1, &slot), 1);
    EXPECT_EQ(slot.polygon, 0u) << "the second claim holds the empty sample";
    takeTBtls(1, nullptr);
    EXPECT_EQ(searchTBtls(1, nullptr), 0);

    // A slot that another thread id claims in between is not taken for this one's.
    initTBtls(1);
    takeTBtls(1, nullptr);
    // Slot 0 was just freed, so id 2 claims it. Because slots are keyed by thread id, id 1 no
    // longer finds it.
    initTBtls(2);
    EXPECT_EQ(searchTBtls(1, nullptr), 0);
    EXPECT_EQ(searchTBtls(2, nullptr), 1);

    // A new table after the old one was removed starts with no slots.
    initTBtls(1);
    EXPECT_EQ(searchTBtls(1, nullptr), 1);
    // After deleteTBtls a search returns 0 rather than failing, and a recreated table starts with
    // no claimed slots.
    deleteTBtls();
    EXPECT_EQ(searchTBtls(1, nullptr), 0);
    ASSERT_NE(getTBtls(TLS_CREATE), nullptr);
    EXPECT_EQ(searchTBtls(1, nullptr), 0);
    EXPECT_EQ(updateTBtls(1, &slot), 0);
}

TEST_F(TlsTest, SecondaryRaySlotCarriesStrengthAndStopFlag)
{
    startRender(2);
    initRTtls(7, RAY_TRANSPARENCY, 0.8f, 1.5f, 0.0f);
    // setRTtls scales the stored strength and replaces the values: 0.8 × 0.5 = 0.4, and 1.5
    // becomes 1.33.
    setRTtls(7, 0.5f, 1.33f, 0.0f);
    setFlagRTtls(7, 1);
    float strength = 0, values[2] = {0, 0};
    EXPECT_EQ(searchRTtls(7, &strength, values), RAY_TRANSPARENCY);
    EXPECT_FLOAT_EQ(strength, 0.4f);
    EXPECT_FLOAT_EQ(values[0], 1.33f);
    EXPECT_EQ(getFlagRTtls(7), 1);
    // clearRTtls frees the slot, so the search returns -1.
    clearRTtls(7);
    EXPECT_EQ(searchRTtls(7, &strength, values), -1);
}

TEST_F(TlsTest, PiercingSlotKeepsItsThreadKeyAndResetsItsTarget)
{
    startRender(2);
    ResSPBufback(9);
    PiercingTargetRecord record{};
    ASSERT_EQ(GetSPBufback(9, &record), 1);
    // A newly reserved piercing slot starts with target group -1.
    EXPECT_EQ(record.targetGroup, -1);

    record.slotKey = 12345;  // the store owns the leading word
    record.targetGroup = 4;
    record.worldPosition[2] = 3.5;
    // SetSPBufback copies the record but puts back its own key, the thread id 9, in place of
    // 12345.
    SetSPBufback(9, &record);
    PiercingTargetRecord out{};
    ASSERT_EQ(GetSPBufback(9, &out), 1);
    EXPECT_EQ(out.slotKey, 9u);
    EXPECT_EQ(out.targetGroup, 4);
    EXPECT_EQ(out.worldPosition[2], 3.5);

    // IDresetSPBufprm returns the target group to -1 and keeps the slot. DelSPBufprm frees the
    // slot, after which lookups return 0.
    IDresetSPBufprm(9);
    GetSPBufback(9, &out);
    EXPECT_EQ(out.targetGroup, -1);
    DelSPBufprm(9);
    EXPECT_EQ(GetSPBufback(9, &out), 0);
}

TEST_F(TlsTest, SasRatiosAndRestoredValues)
{
    startRender(2);
    // The keys are x 10, y 20 and polygon 3, followed by the colour, luminosity, diffuse and one
    // more value.
    SASSample dispatched{10, 20, 3, {0.8, 0.4, 0.0}, 0.1, 0.9, 0.2};
    const double given[3] = {0.5, 0.0, 0.25};
    SetSASback(&dispatched, given);

    SASSample received{10, 20, 3, {0.25, 0.3, 0.0}, 1.0, 0.0, 0.0};
    // GetSASShade changes the received sample only when x, y and polygon all match a stored entry.
    GetSASShade(10, 20, 99, &received);  // another polygon: untouched
    EXPECT_EQ(received.luminosity, 1.0);
    GetSASShade(10, 20, 3, &received);
    EXPECT_EQ(received.color[0], 0.8);
    EXPECT_EQ(received.luminosity, 0.1);
    EXPECT_EQ(received.diffuse, 0.9);

    double ratio[3] = {-1, -1, -1};
    // A successful GetSASback also frees the slot, so a second call with the same keys returns 0.
    ASSERT_EQ(GetSASback(10, 20, 3, ratio), 1);
    EXPECT_DOUBLE_EQ(ratio[0], 0.5);   // 0.25 / 0.5
    EXPECT_DOUBLE_EQ(ratio[1], 1.0);   // the stored component is 0
    EXPECT_DOUBLE_EQ(ratio[2], 0.0);   // the sample's component is 0
    EXPECT_EQ(GetSASback(10, 20, 3, ratio), 0) << "the slot was freed";
}

TEST_F(TlsTest, WithoutTheMultithreadingServiceNothingIsClaimed)
{
    startRender(2);
    // mtutil is saved and put back so the fixture's teardown still has the service. While it is
    // null, claims leave no trace, and 5 stays unfound even after the restore.
    HostMTUtilFuncs *saved = mtutil;
    mtutil = nullptr;
    initTBtls(5);
    EXPECT_EQ(getTBtls(TLS_GET), nullptr);
    EXPECT_EQ(searchTBtls(5, nullptr), 0);
    EXPECT_EQ(searchRTtls(5, nullptr, nullptr), -1);
    mtutil = saved;
    EXPECT_EQ(searchTBtls(5, nullptr), 0);
}

TEST_F(TlsTest, RenderThreadsUseTheirOwnSlotsConcurrently)
{
    // Four real threads each run 500 rounds on all three tables, keyed by their own vl_threadID.
    // Any wrong value increments an atomic counter, since the threads count at the same time.
    const int threads = 4;
    startRender(threads);
    std::atomic<int> mismatches{0};
    auto work = [&] {
        const uint32_t self = vl_threadID();
        for (int round = 0; round < 500; ++round) {
            initTBtls(self);
            BoosterSlot slot{};
            // A fresh claim must show hit count 0, meaning nothing is left over from this thread's
            // previous round.
            if (!searchTBtls(self, &slot) || slot.hitCount != 0)
                ++mismatches;
            slot.hitCount = round + 1;
            slot.polygon = self;
            updateTBtls(self, &slot);
            BoosterSlot taken{};
            if (!takeTBtls(self, &taken) || taken.polygon != self || taken.hitCount != round + 1)
                ++mismatches;

            initRTtls(self, RAY_REFLECTION, 1.0f, 0.0f, 0.0f);
            setRTtls(self, 0.5f, static_cast<float>(round), 0.0f);
            float strength = 0, values[2];
            if (searchRTtls(self, &strength, values) != RAY_REFLECTION || strength != 0.5f ||
                values[0] != static_cast<float>(round))
                ++mismatches;
            clearRTtls(self);

            ResSPBufback(self);
            PiercingTargetRecord record{};
            record.targetGroup = round % 32;
            SetSPBufback(self, &record);
            if (!GetSPBufback(self, &record) || record.targetGroup != round % 32)
                ++mismatches;
            DelSPBufprm(self);
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i)
        pool.emplace_back(work);
    for (auto &t : pool)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    // After every thread has taken its booster slot, all four slots show thread id 0, the free
    // marker.
    for (int i = 0; i < threads; ++i)
        EXPECT_EQ(renderBuffer->boosterTable[i].threadID, 0u);
}

// Ids are distinct per thread and never 0, the value a free slot shows.
TEST(ThreadIdentity, DiffersBetweenThreadsAndIsNeverZero)
{
    uint32_t other = 0;
    std::thread([&] { other = vl_threadID(); }).join();
    EXPECT_NE(vl_threadID(), 0u);
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, vl_threadID());
}

} // namespace
