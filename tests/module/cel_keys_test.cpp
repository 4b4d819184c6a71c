// Cel and specular keys: adding, finding a zone for an intensity, the specular zone value,
// gap widths, alignment and deletion with textures.
#include <gtest/gtest.h>

#include "vavevorova/cs_key.h"

namespace {

// Owns a list of the default keys and deletes it, with no texture functions, when the test ends.
// indexOf turns a key pointer into its position, or -1 if the key is not in the list, null
// included.
struct CelList {
    CelKey *head = nullptr;
    CelList() { CSdefaultCelKeys(&head); }
    ~CelList() { CSdeleteAllCelKeys(&head, nullptr); }
    int indexOf(const CelKey *key) const
    {
        int n = 0;
        for (const CelKey *k = head; k; k = k->next, ++n)
            if (k == key)
                return n;
        return -1;
    }
};

TEST(CelKeys, DefaultListsHoldTheDocumentedZones)
{
    CelList cel;
    ASSERT_EQ(CScountCelKeys(cel.head), 4);
    // Each row is start, end and value. Zero-width keys sit at 0 and 1, key 1 spans 0 to 0.4 and
    // key 2 spans 0.45 to 0.95, leaving gaps from 0.4 to 0.45 and from 0.95 to 1.
    const double expected[4][3] = {{0.0, 0.0, 0.4}, {0.0, 0.4, 0.4}, {0.45, 0.95, 0.7}, {1.0, 1.0, 1.0}};
    for (int i = 0; i < 4; ++i) {
        const CelKey *key = CSgetCelKey(cel.head, i);
        EXPECT_DOUBLE_EQ(key->start, expected[i][0]);
        EXPECT_DOUBLE_EQ(key->end, expected[i][1]);
        EXPECT_DOUBLE_EQ(key->value, expected[i][2]);
        EXPECT_EQ(key->colorMode, 0);
        EXPECT_DOUBLE_EQ(key->colorOpacity, 1.0);
        EXPECT_DOUBLE_EQ(key->texOpacity, 1.0);
    }
    SpecKey *highlights = nullptr;
    // The call returns 0 on success.
    ASSERT_EQ(CSdefaultSpecKeys(&highlights), 0);
    EXPECT_EQ(CScountSpecKeys(highlights), 3);
    // Index -1 gives the last key, and an index one past the end gives null.
    EXPECT_DOUBLE_EQ(CSgetSpecKey(highlights, -1)->start, 1.0);
    EXPECT_DOUBLE_EQ(CSgetSpecKey(highlights, 0)->end, 0.9);
    EXPECT_EQ(CSgetSpecKey(highlights, 3), nullptr);
    CSdeleteAllSpecKeys(&highlights);
    EXPECT_EQ(highlights, nullptr);
}

TEST(CelKeys, AddingInsideAZoneIsRefusedAndBetweenZonesInserts)
{
    CelList cel;
    // A point strictly inside an existing zone is refused. 0.42 lies in the gap after key 1, so it
    // is inserted there as a zero-width key, linked in both directions.
    EXPECT_EQ(CSaddCelKey(&cel.head, 0.2), nullptr) << "0.2 lies inside key 1";
    CelKey *added = CSaddCelKey(&cel.head, 0.42);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(cel.indexOf(added), 2) << "between keys 1 and 2";
    EXPECT_DOUBLE_EQ(added->start, 0.42);
    EXPECT_DOUBLE_EQ(added->end, 0.42);
    EXPECT_EQ(added->prev->next, added);
    EXPECT_EQ(added->next->prev, added);

    // Adding to an empty list sets the list pointer to the new key. A key below every other
    // becomes the new head, and one above every other goes last.
    CelKey *empty = nullptr;
    CelKey *only = CSaddCelKey(&empty, 0.5);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(empty, only);
    CelKey *head = CSaddCelKey(&empty, 0.1);
    EXPECT_EQ(empty, head) << "no key ends at or below 0.1: the new key is the head";
    CelKey *tail = CSaddCelKey(&empty, 0.9);
    EXPECT_EQ(CSgetCelKey(empty, -1), tail);
    CSdeleteAllCelKeys(&empty, nullptr);
}

TEST(CelKeys, PositionOfAnIntensity)
{
    CelList cel;
    struct Case {
        double I;
        int lower, upper;  // key indexes, -1 none
    } cases[] = {
        {0.0, 0, -1},   // a zero-width first key: only the "at or before the first key" case holds
        {0.2, 1, -1},   // inside key 1
        {0.4, 1, 2},    // at a key's end: the transition to the next
        {0.42, 1, 2},
        {0.45, 2, -1},  // at a key's start: inside it
        {0.97, 2, 3},
        {1.0, 3, -1},
        {1.5, 3, -1},   // past the last key
        {-0.5, 0, -1},  // before the first
    };
    for (const Case &c : cases) {
        CelKey *lower, *upper;
        CSfindCelKeys(cel.head, c.I, &lower, &upper);
        EXPECT_EQ(cel.indexOf(lower), c.lower) << "I = " << c.I;
        EXPECT_EQ(upper ? cel.indexOf(upper) : -1, c.upper) << "I = " << c.I;
    }
    // Both outputs start at a non-null sentinel, so the checks prove that an empty list writes
    // null to each.
    CelKey *lower = reinterpret_cast<CelKey *>(1), *upper = lower;
    CSfindCelKeys(nullptr, 0.5, &lower, &upper);
    EXPECT_EQ(lower, nullptr);
    EXPECT_EQ(upper, nullptr);
}

TEST(CelKeys, SpecularZoneValueBlendsAcrossTransitions)
{
    SpecKey *highlights = nullptr;
    ASSERT_EQ(CSdefaultSpecKeys(&highlights), 0);
    // Key 1 is the zero-width key at 0.95. This gives it a red of 0.5 and leaves green and blue as
    // they were.
    CSgetSpecKey(highlights, 1)->color[0] = 0.5;  // a reddish highlight zone shows per channel
    const double white[3] = {1.0, 1.0, 1.0};
    double out[3];
    CSspecKeyValue(highlights, 0.5, white, out);
    EXPECT_DOUBLE_EQ(out[0], 0.0) << "inside key 0, value 0";
    CSspecKeyValue(highlights, 0.95, white, out);
    EXPECT_DOUBLE_EQ(out[0], 0.25) << "at zero-width key 1: the transition that starts at its end gives it whole";
    EXPECT_DOUBLE_EQ(out[1], 0.5);
    // 0.925 lies halfway through the transition from key 0 (0.9) to key 1 (0.95).
    CSspecKeyValue(highlights, 0.925, white, out);
    // Green goes halfway from key 0's 0 to 0.5, giving 0.25. Red goes halfway to 0.5 * 0.5 = 0.25,
    // giving 0.125.
    EXPECT_NEAR(out[1], 0.25, 1e-12);
    EXPECT_NEAR(out[0], 0.125, 1e-12);
    const double red[3] = {2.0, 0.0, -1.0};
    // At 1.0 the output is the given colour channel by channel, except that a negative channel is
    // clamped to 0.
    CSspecKeyValue(highlights, 1.0, red, out);
    EXPECT_DOUBLE_EQ(out[0], 2.0);
    EXPECT_DOUBLE_EQ(out[1], 0.0);
    EXPECT_DOUBLE_EQ(out[2], 0.0) << "negative channels are 0";
    CSdeleteAllSpecKeys(&highlights);
}

TEST(CelKeys, GapWidthsAndAlignment)
{
    CelList cel;
    // Each key's gap width is half the gap to the next key. The 0.4 to 0.45 gap gives key 1 a
    // width of 0.025, the 0.95 to 1.0 gap gives key 2 the same, and the last key has none.
    CSsetGapWidths(cel.head);
    EXPECT_NEAR(CSgetCelKey(cel.head, 1)->gapWidth, 0.025, 1e-15);
    EXPECT_NEAR(CSgetCelKey(cel.head, 2)->gapWidth, 0.025, 1e-15);
    EXPECT_DOUBLE_EQ(CSgetCelKey(cel.head, 3)->gapWidth, 0.0);

    // Overlapping and inverted bounds, as a copy from a sloppy file could bring them.
    CelKey *k1 = CSgetCelKey(cel.head, 1), *k2 = CSgetCelKey(cel.head, 2);
    k1->end = 0.6;    // past key 2's start
    k2->end = 0.3;    // below its own start
    CSalignCelKeys(cel.head);
    // After aligning, every key must run forward and no key may reach past the start of the next.
    for (CelKey *key = cel.head; key; key = key->next) {
        EXPECT_LE(key->start, key->end);
        if (key->next) {
            EXPECT_LE(key->end, key->next->start);
        }
    }
}

// A global counter, because the destroy hook is a plain function and cannot capture state.
int destroyed = 0;
void countDestroy(HostTextureID) { ++destroyed; }

TEST(CelKeys, DeletingAKeyTakesItsTexture)
{
    HostTextureFuncs funcs{};
    funcs.destroy = countDestroy;
    CelList cel;
    // Only the addresses are used, as two distinct texture handles.
    int dummy[2];
    CSgetCelKey(cel.head, 1)->texture = &dummy[0];
    CSgetCelKey(cel.head, 3)->texture = &dummy[1];
    EXPECT_EQ(CScountCelTextures(cel.head), 2);
    destroyed = 0;
    CSdeleteCelKeyN(&cel.head, 1, &funcs);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(CScountCelKeys(cel.head), 3);
    // Key 1 is already gone, so deleting index 0 leaves the key starting at 0.45 as the head.
    CSdeleteCelKeyN(&cel.head, 0, &funcs);
    EXPECT_DOUBLE_EQ(cel.head->start, 0.45) << "deleting the head makes the next key the head";
    EXPECT_EQ(cel.head->prev, nullptr);
    // Key 3's texture is destroyed with the rest, bringing the count to 2, and the head pointer is
    // cleared.
    CSdeleteAllCelKeys(&cel.head, &funcs);
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(cel.head, nullptr);
}

} // namespace
