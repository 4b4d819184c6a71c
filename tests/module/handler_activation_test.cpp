// The handler activation every server goes through: the version check, the lookup function it
// keeps, each handler class's record filled slot by slot (the class's own call in its own slot),
// item functions only where the host offers them, and the refusals of a missing record or table.
#include <gtest/gtest.h>

#include "module/global.h"

namespace {

// Lookup function handed to every activation; it answers null for any service, and the tests only
// check that activation keeps this exact pointer in global_func.
void *noServices(const char *, int) { return nullptr; }

// Do-nothing stubs: only their addresses matter, since each test finds one in a slot to prove
// which call went where.
HostInstance create(void *, void *, HostError *) { return nullptr; }
void destroy(HostInstance) {}
HostError copy(HostInstance, HostInstance) { return nullptr; }
HostError load(HostInstance, const HostLoadState *) { return nullptr; }
HostError save(HostInstance, const HostSaveState *) { return nullptr; }
const char *describe(HostInstance) { return ""; }
const HostItemID *useItems(HostInstance) { return nullptr; }
void changeID(HostInstance, const HostItemID *) {}
HostError init(HostInstance, int) { return nullptr; }
void cleanup(HostInstance) {}
HostError newTime(HostInstance, HostFrame, HostTime) { return nullptr; }
void evaluateSpot(HostInstance, HostShaderAccess *) {}
void evaluatePixel(HostInstance, const HostPixelAccess *) {}
void process(HostInstance, const HostFilterAccess *) {}
unsigned int flags(HostInstance) { return 0; }

// Positional aggregate initialisation, so the order here must follow the HandlerFuncs field order
// or the slot checks would compare the wrong stubs.
const HandlerFuncs kFuncs = {create,  destroy, copy,         load,          save,    describe,
                             useItems, changeID, init,       cleanup,       newTime, evaluateSpot,
                             evaluatePixel, process, flags};

// The tables a host hands over, zero-filled.
struct Tables {
    // Value-initialised, so every slot activation does not fill stays null and can be checked
    // against nullptr.
    HostInstanceFuncs inst{};
    HostItemFuncs item{};
    HostRenderFuncs rend{};
    HostShaderHandler shader{};
    HostPixelFilterHandler pixel{};
    HostImageFilterHandler image{};

    // The record of a class, pointing at the tables (item only when offered).
    void *record(HandlerClass handlerClass, bool items)
    {
        // Without items the record carries a null item table, so activation has nowhere to write
        // useItems or changeID and tables.item stays zeroed.
        HostItemFuncs *offered = items ? &item : nullptr;
        switch (handlerClass) {
        case HANDLER_SHADER:
            // The class's own trailing slots start null here and are what activation is expected
            // to fill.
            shader = {&inst, offered, &rend, nullptr, nullptr};
            return &shader;
        case HANDLER_PIXEL_FILTER:
            pixel = {&inst, offered, &rend, nullptr, nullptr};
            return &pixel;
        case HANDLER_IMAGE_FILTER:
            image = {&inst, offered, &rend, nullptr, nullptr};
            return &image;
        }
        // A class outside the three handled ones gets no record.
        return nullptr;
    }
};

class HandlerActivation : public ::testing::Test {
protected:
    // Resets the globals activation writes, so a later test never sees a lookup or version left by
    // this one.
    void TearDown() override
    {
        global_func = nullptr;
        LightWaveVer = 0;
    }
};

TEST_F(HandlerActivation, FillsEveryClassesRecordWithItsOwnCall)
{
    for (HandlerClass handlerClass : {HANDLER_SHADER, HANDLER_PIXEL_FILTER, HANDLER_IMAGE_FILTER}) {
        for (bool items : {true, false}) {
            SCOPED_TRACE(testing::Message() << "class " << handlerClass << (items ? " with" : " without") << " items");
            // Fresh tables on each pass, so a slot filled in an earlier pass cannot make this one
            // pass.
            Tables tables;
            // Cleared first so the check below proves this call, not an earlier one, stored the
            // lookup.
            global_func = nullptr;
            // -1 marks "not written", telling a missing write apart from a written 0.
            int itemsOffered = -1;
            ASSERT_EQ(vl_activateHandler(HOST_ACTIVATE_VERSION, noServices, tables.record(handlerClass, items),
                                         handlerClass, &kFuncs, &itemsOffered),
                      HOST_AFUNC_OK);
            EXPECT_EQ(global_func, &noServices);
            EXPECT_EQ(itemsOffered, items ? 1 : 0);
            EXPECT_EQ(tables.inst.create, &create);
            EXPECT_EQ(tables.inst.destroy, &destroy);
            EXPECT_EQ(tables.inst.copy, &copy);
            EXPECT_EQ(tables.inst.load, &load);
            EXPECT_EQ(tables.inst.save, &save);
            EXPECT_EQ(tables.inst.describe, &describe);
            EXPECT_EQ(tables.item.useItems, items ? &useItems : nullptr);
            EXPECT_EQ(tables.item.changeID, items ? &changeID : nullptr);
            EXPECT_EQ(tables.rend.init, &init);
            EXPECT_EQ(tables.rend.cleanup, &cleanup);
            EXPECT_EQ(tables.rend.newTime, &newTime);
            // Only the record of the class being activated has its call set; the other two class
            // records were never handed over and keep null.
            EXPECT_EQ(tables.shader.evaluate, handlerClass == HANDLER_SHADER ? &evaluateSpot : nullptr);
            EXPECT_EQ(tables.pixel.evaluate, handlerClass == HANDLER_PIXEL_FILTER ? &evaluatePixel : nullptr);
            EXPECT_EQ(tables.image.process, handlerClass == HANDLER_IMAGE_FILTER ? &process : nullptr);
            const auto classFlags = handlerClass == HANDLER_SHADER         ? tables.shader.flags
                                    : handlerClass == HANDLER_PIXEL_FILTER ? tables.pixel.flags
                                                                           : tables.image.flags;
            EXPECT_EQ(classFlags, &flags);
        }
    }
}

TEST_F(HandlerActivation, RefusesAnotherVersionAndAMissingRecordTableOrFuncs)
{
    Tables tables;
    int itemsOffered = -1;
    // Version 3 is not HOST_ACTIVATE_VERSION, so the call must be refused before touching the
    // record or global_func.
    EXPECT_EQ(vl_activateHandler(3, noServices, tables.record(HANDLER_SHADER, true), HANDLER_SHADER, &kFuncs,
                                 &itemsOffered),
              HOST_AFUNC_BADVERSION);
    EXPECT_EQ(global_func, nullptr) << "a refused version keeps nothing";
    EXPECT_EQ(tables.inst.create, nullptr);

    // A null record and, next, null funcs are both refused as bad local data.
    EXPECT_EQ(vl_activateHandler(HOST_ACTIVATE_VERSION, noServices, nullptr, HANDLER_SHADER, &kFuncs, &itemsOffered),
              HOST_AFUNC_BADLOCAL);
    EXPECT_EQ(vl_activateHandler(HOST_ACTIVATE_VERSION, noServices, tables.record(HANDLER_SHADER, true),
                                 HANDLER_SHADER, nullptr, &itemsOffered),
              HOST_AFUNC_BADLOCAL);
    // A record whose render table is missing must be refused too.
    tables.record(HANDLER_PIXEL_FILTER, true);
    tables.pixel.rend = nullptr;
    EXPECT_EQ(vl_activateHandler(HOST_ACTIVATE_VERSION, noServices, &tables.pixel, HANDLER_PIXEL_FILTER, &kFuncs,
                                 &itemsOffered),
              HOST_AFUNC_BADLOCAL);
    // Likewise a record without its instance table.
    tables.record(HANDLER_IMAGE_FILTER, true);
    tables.image.inst = nullptr;
    EXPECT_EQ(vl_activateHandler(HOST_ACTIVATE_VERSION, noServices, &tables.image, HANDLER_IMAGE_FILTER, &kFuncs,
                                 &itemsOffered),
              HOST_AFUNC_BADLOCAL);
    // Each refusal leaves itemsOffered unwritten, so it still holds the -1 set before the first
    // call.
    EXPECT_EQ(itemsOffered, -1) << "only a filled record says whether items were offered";
    // No refused call got as far as writing the render table, even when the record pointed at it.
    EXPECT_EQ(tables.rend.init, nullptr);
}

} // namespace
