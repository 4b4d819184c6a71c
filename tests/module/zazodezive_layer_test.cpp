// ZazoDezive layers and stroke FX gradients: the layer list of a new instance, placement and
// removal, copies that share no keys, gradient evaluation, the random input, and the capture
// each layer asks of the pixel filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "module_fixture.h"
#include "zazodezive/layer.h"
#include "zazodezive/pan_flo.h"
#include "zazodezive/toon.h"

namespace {

class ZazoDeziveLayerTest : public ModuleTest {
protected:
    TTInstance *newFilter()
    {
        // create returns the handler's instance as an untyped pointer; every test here reads it as
        // a TTInstance.
        return static_cast<TTInstance *>(create(HOST_CLASS_IMAGEFILTER_HANDLER, "Veltor::ZazoDezive"));
    }

    // Names from the head, after checking that the back links and the count agree.
    static std::vector<std::string> names(const TTInstance *inst)
    {
        std::vector<std::string> list;
        const TTLayer *prev = nullptr;
        for (const TTLayer *layer = inst->layerHead; layer; layer = layer->next) {
            // The head must have a null prev, and each later node must point back to the node
            // visited just before it.
            EXPECT_EQ(layer->prev, prev) << layer->name;
            list.push_back(layer->name);
            prev = layer;
        }
        // Both the stored count and GetLayerNum are checked against the walk, so relinking nodes
        // without updating the count fails here.
        EXPECT_EQ(inst->layerCount, static_cast<int>(list.size()));
        EXPECT_EQ(GetLayerNum(inst), static_cast<int>(list.size()));
        return list;
    }

    // These casts do not check layer->type; callers must pass a layer of the matching kind.
    static EdgeLayerData *edge(TTLayer *layer) { return static_cast<EdgeLayerData *>(layer->data); }
    static ToneLayerData *tone(TTLayer *layer) { return static_cast<ToneLayerData *>(layer->data); }
};

using Names = std::vector<std::string>;

TEST_F(ZazoDeziveLayerTest, NewInstanceHasExactlyOneOutlineLayerNamedLayer1)
{
    // A fresh instance must hold one enabled outline layer in group 1, with its data allocated and
    // the editor selection on it.
    TTInstance *inst = newFilter();
    ASSERT_EQ(names(inst), Names{"Layer1"});
    EXPECT_EQ(inst->layerHead->type, TT_LAYER_EDGE);
    EXPECT_EQ(inst->layerHead->enabled, 1);
    EXPECT_EQ(inst->layerHead->groupMask, 1u);
    EXPECT_NE(inst->layerHead->data, nullptr);
    EXPECT_EQ(inst->currentLayer, inst->layerHead);
    EXPECT_EQ(GetActiveLayerNum(inst), 1);
}

TEST_F(ZazoDeziveLayerTest, AddLayerPlacesByPosition)
{
    // before is how many outline layers exist first; position is where the halftone layer goes.
    // Names count up with each add regardless of place: with two layers the new one is Layer3.
    // Positions past the end and -1 append, 0 prepends, 1 slots between. The last case shows that
    // on an empty list any position gives the lone Layer1.
    struct Case {
        int before, position;
        Names expected;
    } cases[] = {
        {2, 5, {"Layer1", "Layer2", "Layer3"}},
        {2, 2, {"Layer1", "Layer2", "Layer3"}},
        {2, -1, {"Layer1", "Layer2", "Layer3"}},
        {2, 0, {"Layer3", "Layer1", "Layer2"}},
        {2, 1, {"Layer1", "Layer3", "Layer2"}},
        {3, 2, {"Layer1", "Layer2", "Layer4", "Layer3"}},
        {0, 3, {"Layer1"}},
    };
    TTInstance *inst = newFilter();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " layers, position " << c.position);
        // Each case starts from an empty list, and the expected names show numbering restarting at
        // Layer1 after the clear.
        DelAllLayer(inst);
        for (int n = 0; n < c.before; ++n)
            ASSERT_NE(AddLayer(inst, TT_LAYER_EDGE, n), nullptr);
        TTLayer *added = AddLayer(inst, TT_LAYER_TONE, c.position);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(names(inst), c.expected);
        EXPECT_EQ(added->type, TT_LAYER_TONE);
    }
}

TEST_F(ZazoDeziveLayerTest, LayerTypesWithoutRecordAreRefused)
{
    TTInstance *inst = newFilter();
    // TT_LAYER_PAINT, a negative type and an out-of-range type all have no data record, so nothing
    // is allocated, the size is 0 and AddLayer refuses them.
    for (int type : {static_cast<int>(TT_LAYER_PAINT), -1, 7}) {
        EXPECT_EQ(MakeLayerData(type), nullptr) << type;
        EXPECT_EQ(GetLayerDataSize(type), 0) << type;
        EXPECT_EQ(AddLayer(inst, type, 0), nullptr) << type;
    }
    EXPECT_EQ(names(inst), Names{"Layer1"}) << "nothing linked";
}

TEST_F(ZazoDeziveLayerTest, GetLayerByPosition)
{
    TTInstance *inst = newFilter();
    DelAllLayer(inst);
    // On an empty list even -1 and 0 find nothing.
    EXPECT_EQ(GetLayer(inst, -1), nullptr);
    EXPECT_EQ(GetLayer(inst, 0), nullptr);
    TTLayer *a = AddLayer(inst, TT_LAYER_EDGE, -1);
    TTLayer *b = AddLayer(inst, TT_LAYER_TONE, -1);
    TTLayer *c = AddLayer(inst, TT_LAYER_EDGE, -1);
    // -1 means the last layer; any other negative index, or one at or past the count, gives null.
    EXPECT_EQ(GetLayer(inst, -1), c);
    EXPECT_EQ(GetLayer(inst, 0), a);
    EXPECT_EQ(GetLayer(inst, 1), b);
    EXPECT_EQ(GetLayer(inst, 3), nullptr);
    EXPECT_EQ(GetLayer(inst, -2), nullptr);
}

TEST_F(ZazoDeziveLayerTest, RemovingLayersKeepsListAndEditorSelectionConsistent)
{
    TTInstance *inst = newFilter();
    AddLayer(inst, TT_LAYER_TONE, -1);
    AddLayer(inst, TT_LAYER_EDGE, -1);
    AddLayer(inst, TT_LAYER_EDGE, -1);  // Layer1 .. Layer4
    // Selects Layer2, the node about to be deleted.
    inst->currentLayer = GetLayer(inst, 1);

    // DelLayer returns 1 on success; the selection must not be left pointing at the freed node.
    // The test expects it on Layer3, the node that now sits at index 1.
    ASSERT_EQ(DelLayer(inst, 1), 1);
    EXPECT_EQ(names(inst), (Names{"Layer1", "Layer3", "Layer4"}));
    EXPECT_EQ(inst->currentLayer, GetLayer(inst, 1)) << "the selection moves to a live layer";

    // UnLinkLayer detaches without freeing and clears both links, so the node can be inserted
    // again.
    TTLayer *last = UnLinkLayer(inst, -1);
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->name, "Layer4");
    EXPECT_EQ(last->prev, nullptr);
    EXPECT_EQ(last->next, nullptr);
    EXPECT_EQ(names(inst), (Names{"Layer1", "Layer3"}));
    // Reinserting at 0 puts the detached layer at the head; its name stays Layer4.
    InsertLayer(inst, last, 0);
    EXPECT_EQ(names(inst), (Names{"Layer4", "Layer1", "Layer3"}));

    // Index 3 equals the count of three, so nothing is deleted and 0 is returned; unlinking index
    // 5 likewise gives null.
    EXPECT_EQ(DelLayer(inst, 3), 0);
    EXPECT_EQ(UnLinkLayer(inst, 5), nullptr);
    // Clearing empties the head and the selection, and deleting from the empty list then returns
    // 0.
    DelAllLayer(inst);
    EXPECT_EQ(names(inst), Names{});
    EXPECT_EQ(inst->layerHead, nullptr);
    EXPECT_EQ(inst->currentLayer, nullptr);
    EXPECT_EQ(DelLayer(inst, -1), 0);
}

TEST_F(ZazoDeziveLayerTest, ActiveLayersAreTheEnabledOnes)
{
    TTInstance *inst = newFilter();
    // The new halftone layer is switched off, so Layer1 and Layer3 make the active count of 2;
    // switching off Layer1 leaves 1.
    AddLayer(inst, TT_LAYER_TONE, -1)->enabled = 0;
    AddLayer(inst, TT_LAYER_EDGE, -1);
    EXPECT_EQ(GetActiveLayerNum(inst), 2);
    inst->layerHead->enabled = 0;
    EXPECT_EQ(GetActiveLayerNum(inst), 1);
}

TEST_F(ZazoDeziveLayerTest, ClearLayerRestoresDefaultsAndDropsKeys)
{
    TTInstance *inst = newFilter();
    TTLayer *layer = inst->layerHead;
    // d is kept across ClearLayer, so the checks below show the same data record reset in place.
    EdgeLayerData *d = edge(layer);
    d->penSize = 9;
    // The test expects ClearLayer to put this target back to 3 and free the keys on both
    // gradients.
    d->fxParam[3].target = 0;
    flo_addKey(&d->fxParam[3], 0, 1, FLO_KEY_LINEAR, 0);
    flo_addKey(&d->depthFX, 0, 1, FLO_KEY_LINEAR, 0);
    layer->enabled = 0;
    // The name is kept while enabled, pen size, targets and keys go back to their defaults.
    ClearLayer(layer);
    EXPECT_EQ(layer->enabled, 1);
    EXPECT_STREQ(layer->name, "Layer1");
    EXPECT_EQ(d->penSize, 1.0f);
    EXPECT_EQ(d->fxParam[3].target, 3);
    EXPECT_EQ(d->fxParam[3].floKeys, nullptr);
    EXPECT_EQ(d->depthFX.floKeys, nullptr);
}

TEST_F(ZazoDeziveLayerTest, LayerCopySharesNoKeys)
{
    TTInstance *inst = newFilter();
    TTLayer *src = inst->layerHead;
    TTLayer *dst = AddLayer(inst, TT_LAYER_EDGE, -1);
    EdgeLayerData *s = edge(src);
    s->penSize = 4.5f;
    flo_addKey(&s->fxParam[2], 1, 10, FLO_KEY_LINEAR, 0);
    flo_addKey(&s->fxParam[2], 0, 20, FLO_KEY_STEP, 1);
    // Added after the step key at the same position, this one ends up ahead of it in the list,
    // giving the order 30, 20, then the key at 1.
    flo_addKey(&s->fxParam[2], 0, 30, FLO_KEY_LINEAR, 0);  // ahead of the other key at 0
    flo_addKey(&s->bufferFX, 0.5f, 2, FLO_KEY_LINEAR, 0);
    // The source has no distFX keys, so after the copy this key must be gone rather than kept
    // alongside.
    flo_addKey(&edge(dst)->distFX, 0, 1, FLO_KEY_LINEAR, 0);  // dst's own key: freed by the copy

    ASSERT_EQ(LayerCopy(dst->data, src->data, TT_LAYER_EDGE), 1);
    // Deleting the source frees its keys; reading dst afterwards shows the copy holds keys of its
    // own, with type and flag carried over.
    DelLayer(inst, 0);  // the source and its keys go

    EdgeLayerData *d = edge(dst);
    EXPECT_EQ(d->penSize, 4.5f);
    ASSERT_EQ(flo_getKeyNum(&d->fxParam[2]), 3);
    const TTFloKey *k = d->fxParam[2].floKeys;
    EXPECT_EQ(k->value, 30);
    EXPECT_EQ(k->next->value, 20);
    EXPECT_EQ(k->next->keyType, FLO_KEY_STEP);
    EXPECT_EQ(k->next->keyFlag, 1);
    EXPECT_EQ(k->next->next->pos, 1);
    EXPECT_EQ(flo_getKeyNum(&d->bufferFX), 1);
    EXPECT_EQ(flo_getKeyNum(&d->distFX), 0);
}

TEST_F(ZazoDeziveLayerTest, HalftoneCopyOwnsItsGradient)
{
    TTInstance *inst = newFilter();
    TTLayer *src = AddLayer(inst, TT_LAYER_TONE, -1);
    TTLayer *dst = AddLayer(inst, TT_LAYER_TONE, -1);
    flo_addKey(&tone(src)->gradient, 0.25f, 0.5f, FLO_KEY_LINEAR, 0);
    ASSERT_EQ(LayerCopy(dst->data, src->data, TT_LAYER_TONE), 1);
    // The copy must hold different key nodes, checked by writing one and reading the source back.
    EXPECT_NE(tone(dst)->gradient.floKeys, tone(src)->gradient.floKeys);
    tone(dst)->gradient.floKeys->value = 9;
    EXPECT_EQ(tone(src)->gradient.floKeys->value, 0.5f);
    // A type with no data record makes LayerCopy return 0.
    EXPECT_EQ(LayerCopy(dst->data, src->data, TT_LAYER_PAINT), 0);
}

TEST_F(ZazoDeziveLayerTest, InstanceCopyOutlivesItsSource)
{
    TTInstance *first = newFilter();
    TTInstance *second = newFilter();  // not registered: only one filter instance is
    // The copy callback is taken from the last entry of the fixture's handler list.
    Handler *handler = handlers.back().get();
    AddLayer(second, TT_LAYER_TONE, -1);
    flo_addKey(&edge(second->layerHead)->fxParam[0], 0, 7, FLO_KEY_LINEAR, 0);
    second->mapSegmentMB = 33;
    // copy fills first from second and returns null when it succeeds.
    EXPECT_EQ(handler->inst.copy(first, second), nullptr);
    // second is destroyed before any check, so everything read below must live in first's own
    // storage.
    destroy(second);

    EXPECT_EQ(names(first), (Names{"Layer1", "Layer2"}));
    EXPECT_EQ(first->mapSegmentMB, 33);
    EXPECT_EQ(first->currentLayer, first->layerHead);
    // The key at position 0 with value 7 evaluates to 7 there.
    EXPECT_EQ(flo_evalute(&edge(first->layerHead)->fxParam[0], 0), 7);
}

// ---- gradients ---------------------------------------------------------------------------------

struct Key {
    // type is passed straight to flo_addKey; in the cases below 0 is a linear key and 1 a step
    // key.
    float pos, value;
    int type;
};

TEST(FloParam, Evaluation)
{
    // Traces: linear at 0.25 between (0,1) and (1,3) is 1 + 0.25 * 2 = 1.5. A step key at 1 makes
    // the whole segment into it read 3. Outside the keys the value clamps to the first or last.
    // With keys 1 and 2 both at 0, the later one reads at 0, but interpolation toward (1,4) starts
    // from value 1: 1 + 0.5 * 3 = 2.5.
    struct Case {
        const char *what;
        std::vector<Key> keys;  // added in this order
        float x, expected;
    } cases[] = {
        {"no keys", {}, 0.5f, 0},
        {"linear", {{0, 1, 0}, {1, 3, 0}}, 0.25f, 1.5f},
        {"step", {{0, 1, 0}, {1, 3, 1}}, 0.25f, 3},
        {"step at its position", {{0, 1, 0}, {1, 3, 1}}, 1, 3},
        {"below the first", {{0, 1, 0}, {1, 3, 0}}, -5, 1},
        {"above the last", {{0, 1, 0}, {1, 3, 0}}, 7, 3},
        {"added out of order", {{1, 3, 0}, {0, 1, 0}}, 0.5f, 2},
        {"two at 0: the last added", {{0, 1, 0}, {0, 2, 0}}, 0, 2},
        {"two at 0, then on", {{0, 1, 0}, {0, 2, 0}, {1, 4, 0}}, 0.5f, 2.5f},
        {"single key", {{0.5f, 6, 0}}, 0.9f, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A zero-initialized parameter is an empty key list.
        TTFloParam param{};
        for (const Key &k : c.keys)
            ASSERT_NE(flo_addKey(&param, k.pos, k.value, k.type, 0), nullptr);
        EXPECT_FLOAT_EQ(flo_evalute(&param, c.x), c.expected);
        // Keys are freed per case so each starts empty.
        flo_delKeyAll(&param);
    }
    // A null parameter evaluates to 0.
    EXPECT_EQ(flo_evalute(nullptr, 1), 0);
}

TEST(FloParam, KeyListOperations)
{
    TTFloParam param{};
    TTFloKey *b = flo_addKey(&param, 0.5f, 2, FLO_KEY_LINEAR, 0);
    TTFloKey *c = flo_addKey(&param, 1, 3, FLO_KEY_LINEAR, 0);
    TTFloKey *a = flo_addKey(&param, 0, 1, FLO_KEY_LINEAR, 0);
    // flo_addKey kept the list sorted as a, b, c; flo_addKeyLast then puts the new key after c,
    // which shares its position.
    TTFloKey *last = flo_addKeyLast(&param, 1, 4, FLO_KEY_LINEAR, 0);
    ASSERT_EQ(flo_getKeyNum(&param), 4);
    EXPECT_EQ(param.floKeys, a);
    EXPECT_EQ(c->next, last) << "flo_addKeyLast goes after an equal position";
    EXPECT_EQ(flo_getBeforeKey(&param, a), nullptr);
    EXPECT_EQ(flo_getBeforeKey(&param, c), b);

    TTFloParam other{};
    TTFloKey *foreign = flo_addKey(&other, 0, 0, FLO_KEY_LINEAR, 0);
    // A key from another list is not found, so no predecessor is returned and delKey returns 0
    // without touching either list.
    EXPECT_EQ(flo_getBeforeKey(&param, foreign), nullptr);
    EXPECT_EQ(flo_delKey(&param, foreign), 0);
    EXPECT_EQ(flo_delKey(&param, b), 1);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(flo_getKeyNum(&param), 3);
    flo_delKeyAll(&param);
    // other owns foreign and is freed on its own.
    flo_delKeyAll(&other);
    EXPECT_EQ(param.floKeys, nullptr);
    EXPECT_EQ(flo_getKeyNum(&param), 0);
}

TEST(FloParam, RandomInputSpansTheDistanceFromMin)
{
    // The range starts at min and spans the distance to max upward: min 5, max 2 yields values in
    // 5..8, not 2..5. Equal bounds give a constant.
    struct Case {
        float min, max, low, high;
    } cases[] = {{5, 2, 5, 8}, {2, 5, 2, 5}, {-1, -1, -1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.min << ", " << c.max);
        // A fixed seed keeps the 20000 draws, and so the extremes seen, the same on every run.
        srand(17);
        float seenLow = INFINITY, seenHigh = -INFINITY;
        for (int i = 0; i < 20000; ++i) {
            const float v = evalRand(c.min, c.max);
            seenLow = std::min(seenLow, v);
            seenHigh = std::max(seenHigh, v);
        }
        EXPECT_GE(seenLow, c.low);
        EXPECT_LE(seenHigh, c.high);
        // The extremes must land within 1% of each bound, showing the range is actually covered;
        // the 1e-6 slack lets the zero-width case pass.
        EXPECT_LT(seenLow, c.low + 0.01f * (c.high - c.low) + 1e-6f);
        EXPECT_GT(seenHigh, c.high - 0.01f * (c.high - c.low) - 1e-6f);
    }
}

// ---- capture the layers ask for ------------------------------------------------------------------

TEST_F(ZazoDeziveLayerTest, LayersDecideWhatThePixelFilterCaptures)
{
    struct Expect {
        // The first four map to scene database requests; addit maps to the instance's
        // needAdditState.
        int normals, depth, cel, light, addit;
    };
    struct Case {
        const char *what;
        std::function<void(TTInstance *, EdgeLayerData *)> setUp;
        Expect expected;
    };
    // Builds a set-up that drives FX slot 4 from the given source; passing enabled 0 checks that a
    // switched-off slot asks for nothing.
    auto fx = [](int source, int enabled = 1) {
        return [=](TTInstance *, EdgeLayerData *d) {
            d->fxParam[4].floEnabled = enabled;
            d->fxParam[4].floSource = source;
        };
    };
    const Case cases[] = {
        {"nothing", [](TTInstance *, EdgeLayerData *) {}, {0, 0, 0, 0, 0}},
        {"normal edge", [](TTInstance *, EdgeLayerData *d) { d->normalEdge = 1; }, {1, 0, 0, 0, 0}},
        {"depth border", [](TTInstance *, EdgeLayerData *d) { d->depthBorder = 1; }, {0, 1, 0, 0, 0}},
        {"normal parameter", [](TTInstance *, EdgeLayerData *d) { d->normalParam = 0.5f; }, {0, 1, 0, 0, 0}},
        {"depth check on", [](TTInstance *, EdgeLayerData *d) { d->zCheck = 1; }, {0, 1, 0, 0, 0}},
        {"depth check auto", [](TTInstance *, EdgeLayerData *d) { d->zCheck = 2; }, {0, 0, 0, 0, 0}},
        {"VavEvorova buffer border",
         [](TTInstance *, EdgeLayerData *d) {
             // A buffer border asks for the cel capture only with source 11; another source, or
             // the border switched off, asks for nothing.
             d->bufferBorder = 1;
             d->bufferSource = 11;
         },
         {0, 0, 1, 0, 0}},
        {"buffer border off", [](TTInstance *, EdgeLayerData *d) { d->bufferSource = 11; }, {0, 0, 0, 0, 0}},
        {"other buffer border",
         [](TTInstance *, EdgeLayerData *d) {
             d->bufferBorder = 1;
             d->bufferSource = 5;
         },
         {0, 0, 0, 0, 0}},
        {"expand", [](TTInstance *, EdgeLayerData *d) { d->objectExpand = 1; }, {0, 0, 0, 0, 1}},
        {"FX cel", fx(21), {0, 0, 1, 0, 0}},
        {"FX cel switched off", fx(21, 0), {0, 0, 0, 0, 0}},
        {"FX normal x", fx(22), {1, 0, 0, 0, 0}},
        {"FX normal angle", fx(27), {1, 0, 0, 0, 0}},
        {"FX screen x", fx(28), {0, 0, 0, 0, 0}},
        {"FX light incidence", fx(31), {1, 1, 0, 1, 0}},
        {"FX camera and light", fx(32), {1, 1, 0, 1, 0}},
        {"FX depth", fx(11), {0, 1, 0, 0, 0}},
        {"halftone paint map",
         [](TTInstance *inst, EdgeLayerData *) {
             // A paint-map halftone (type 4) asks for normals; a texture halftone (type 3) asks
             // for nothing.
             static_cast<ToneLayerData *>(AddLayer(inst, TT_LAYER_TONE, -1)->data)->toneType = 4;
         },
         {1, 0, 0, 0, 0}},
        {"halftone texture",
         [](TTInstance *inst, EdgeLayerData *) {
             static_cast<ToneLayerData *>(AddLayer(inst, TT_LAYER_TONE, -1)->data)->toneType = 3;
         },
         {0, 0, 0, 0, 0}},
        {"switched-off layer",
         [](TTInstance *inst, EdgeLayerData *d) {
             // A switched-off layer asks for nothing even with all three flags set.
             inst->layerHead->enabled = 0;
             d->normalEdge = d->depthBorder = d->objectExpand = 1;
         },
         {0, 0, 0, 0, 0}},
    };
    TTInstance *inst = newFilter();
    SceneDataBase *db = DBA_GetSceneDataBase(0);
    // The same table runs twice: the depth request must go to needBufferDepth without LightWave
    // depth and to needLWDepth with it, never to both.
    for (int lwDepth = 0; lwDepth < 2; ++lwDepth) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (lwDepth ? " (LightWave depth)" : ""));
            DelAllLayer(inst);
            // normalEdge is cleared so each case starts from a layer that asks for nothing.
            EdgeLayerData *d = edge(AddLayer(inst, TT_LAYER_EDGE, 0));
            d->normalEdge = 0;
            inst->useLWDepth = lwDepth;
            c.setUp(inst, d);
            // SetExtBufFlag returns whether depth was requested, independent of which depth buffer
            // receives it.
            EXPECT_EQ(SetExtBufFlag(inst), c.expected.depth);
            EXPECT_EQ(db->needNormals, c.expected.normals);
            EXPECT_EQ(db->needBufferDepth, lwDepth ? 0 : c.expected.depth);
            EXPECT_EQ(db->needLWDepth, lwDepth ? c.expected.depth : 0);
            EXPECT_EQ(db->needCel, c.expected.cel);
            EXPECT_EQ(db->needLightPos, c.expected.light);
            EXPECT_EQ(inst->needAdditState, c.expected.addit);
        }
    }
}

TEST_F(ZazoDeziveLayerTest, OpenVisualEditorFreezesTheCaptureSettings)
{
    TTInstance *inst = newFilter();
    SceneDataBase *db = DBA_GetSceneDataBase(0);
    edge(inst->layerHead)->depthBorder = 1;
    // The first call records a depth request, and, since normalEdge was left as created, a normals
    // request too.
    ASSERT_EQ(SetExtBufFlag(inst), 1);
    edge(inst->layerHead)->depthBorder = 0;
    edge(inst->layerHead)->normalEdge = 0;
    inst->visualEditorState[0] = 7;
    // With visualEditorState[0] nonzero, the call returns that value and leaves the earlier
    // requests in place, though the layer now asks for neither.
    EXPECT_EQ(SetExtBufFlag(inst), 7);
    EXPECT_EQ(db->needBufferDepth, 1);
    EXPECT_EQ(db->needNormals, 1);
    inst->visualEditorState[0] = 0;
    // Once the editor state is back to 0, the requests are worked out from the layers again and
    // depth drops.
    EXPECT_EQ(SetExtBufFlag(inst), 0);
    EXPECT_EQ(db->needBufferDepth, 0);
}

} // namespace
