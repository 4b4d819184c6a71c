// The VozuZivuzu shader server: instance life cycle, storage, render start and new-time.
#include "shaders/edge.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "module/database.h"
#include "module/global.h"
#include "shaders/tagging.h"

// Written by TagActivate through the pointer ETHandler gives it.
int ETBootMode = 0;

namespace {

const char *const SERVER_NAME = "Veltor::VozuZivuzu";
// The zero entry ends the list for findBlock; ETLoad and ETSave address the blocks by their
// indices 0, 1 and 2.
const HostBlockIdent ET_BLOCKS[] = {
    {HOST_ID4('G', 'I', 'D', '1'), "GroupID1"},
    {HOST_ID4('N', 'R', 'M', '1'), "NormalType1"},
    {HOST_ID4('P', 'I', 'R', '1'), "Piercing1"},
    {0, nullptr},
};

void buildDescription(VozuZivuzuInstance *inst)
{
    // snprintf cuts the text to fit the 128-byte desc.
    snprintf(inst->desc, sizeof(inst->desc), "%s : ID %d", SERVER_NAME, inst->groupID);
}

void reregister(VozuZivuzuInstance *inst)
{
    TagRegister(ETBootMode, OWNER_VOZUZIVUZU, inst, inst->surface, 1, inst->groupID);
}

HostInstance ETCreate(void *, void *context, HostError *error)
{
    // calloc leaves groupID, normalType, piercingOn and mode at 0 until the piercing defaults are
    // set.
    VozuZivuzuInstance *inst =
        static_cast<VozuZivuzuInstance *>(calloc(1, sizeof(VozuZivuzuInstance)));
    if (!inst) {
        if (error)
            *error = "Data Instance Error!";
        return nullptr;
    }
    inst->surface = context;
    SP_SetDefaults(&inst->piercing);
    buildDescription(inst);
    if (ETBootMode == 1)
        DBS_AddSurfNameET(inst, inst->surface, inst->groupID);
    // The count is raised whatever the boot mode, matching the decrement in ETDestroy.
    DBS_IncSurfCnt(OWNER_VOZUZIVUZU);
    return inst;
}

void ETDestroy(HostInstance instance)
{
    VozuZivuzuInstance *inst = static_cast<VozuZivuzuInstance *>(instance);
    if (!inst)
        return;
    // Registering with 0 and group 0 takes the surface out of the registry before the instance is
    // freed.
    TagRegister(ETBootMode, OWNER_VOZUZIVUZU, inst, inst->surface, 0, 0);
    DBS_DecSurfCnt(OWNER_VOZUZIVUZU);
    ETDestroyPanel(inst);
    free(inst);
}

HostError ETCopy(HostInstance to, HostInstance from)
{
    VozuZivuzuInstance *dst = static_cast<VozuZivuzuInstance *>(to);
    const VozuZivuzuInstance *src = static_cast<const VozuZivuzuInstance *>(from);
    if (!dst || !src)
        return nullptr;
    // Only the settings are copied; surface, panel pointers and mode stay dst's own, and dst is
    // registered again under its own surface.
    memcpy(dst->desc, src->desc, sizeof(dst->desc));
    dst->groupID = src->groupID;
    dst->normalType = src->normalType;
    dst->piercing = src->piercing;
    reregister(dst);
    return nullptr;
}

HostError ETLoad(HostInstance instance, const HostLoadState *state)
{
    VozuZivuzuInstance *inst = static_cast<VozuZivuzuInstance *>(instance);
    if (!inst || !state)
        return nullptr;
    // Group falls back to 0 when no group block is found; an out-of-range normal type leaves the
    // current one.
    inst->groupID = 0;
    while (uint32_t id = state->findBlock(state->readData, ET_BLOCKS)) {
        int32_t value = 0;
        if (id == ET_BLOCKS[0].id) {
            if (state->readI4(state->readData, &value, 1) == 1)
                inst->groupID = TagClampGroup(value);
        } else if (id == ET_BLOCKS[1].id) {
            if (state->readI4(state->readData, &value, 1) == 1 && value >= 0 && value <= 2)
                inst->normalType = value;
        } else if (id == ET_BLOCKS[2].id) {
            SP_Load(state, &inst->piercing);
        }
        // Each found block is ended, whether or not its read succeeded.
        state->endBlock(state->readData);
    }
    // piercingOn is derived from the loaded mask rather than stored.
    inst->piercingOn = inst->piercing.targetMask != 0 ? 1 : 0;
    buildDescription(inst);
    reregister(inst);
    return nullptr;
}

HostError ETSave(HostInstance instance, const HostSaveState *state)
{
    const VozuZivuzuInstance *inst = static_cast<const VozuZivuzuInstance *>(instance);
    if (!inst || !state)
        return nullptr;
    // Copied into int32_t locals because writeI4 takes pointers to that type.
    const int32_t group = inst->groupID;
    const int32_t normal = inst->normalType;
    state->beginBlock(state->writeData, &ET_BLOCKS[0], 1);
    state->writeI4(state->writeData, &group, 1);
    state->endBlock(state->writeData);
    state->beginBlock(state->writeData, &ET_BLOCKS[1], 1);
    state->writeI4(state->writeData, &normal, 1);
    state->endBlock(state->writeData);
    state->beginBlock(state->writeData, &ET_BLOCKS[2], 1);
    SP_Save(state, &inst->piercing);
    state->endBlock(state->writeData);
    return nullptr;
}

const char *ETDescribe(HostInstance instance)
{
    return instance ? static_cast<VozuZivuzuInstance *>(instance)->desc : "";
}

HostError ETInit(HostInstance instance, int mode)
{
    VozuZivuzuInstance *inst = static_cast<VozuZivuzuInstance *>(instance);
    if (!inst)
        return nullptr;
    inst->mode = mode;
    // Render tagging starts only in the rendering host and for a non-zero mode; ETCleanup ends it
    // under the same test on the stored mode.
    if (ETBootMode == 1 && mode != 0)
        TagRenderStart();
    return nullptr;
}

void ETCleanup(HostInstance instance)
{
    const VozuZivuzuInstance *inst = static_cast<const VozuZivuzuInstance *>(instance);
    if (inst && ETBootMode == 1 && inst->mode != 0)
        TagRenderEnd();
}

HostError ETNewTime(HostInstance instance, HostFrame frame, HostTime time)
{
    VozuZivuzuInstance *inst = static_cast<VozuZivuzuInstance *>(instance);
    if (inst && ETBootMode == 1 && inst->mode != 0)
        TagFrameStart(frame, time);
    return nullptr;
}

void ETEvaluate(HostInstance instance, HostShaderAccess *access)
{
    const VozuZivuzuInstance *inst = static_cast<const VozuZivuzuInstance *>(instance);
    if (!inst || !access || ETBootMode != 1 || inst->mode == 0)
        return;
    TagSpot(access, inst->surface, inst->groupID, &inst->piercing, inst->normalType, 0);
}

unsigned int ETFlags(HostInstance instance)
{
    const VozuZivuzuInstance *inst = static_cast<const VozuZivuzuInstance *>(instance);
    // The flag set is returned only while the piercing mask selects any target, else 0.
    return inst && inst->piercing.targetMask != 0 ? 0x41Eu : 0u;
}

void setGroupHook(void *owner, int group)
{
    // No null test here: ETSetGroup checks first, and this hook does not register again.
    VozuZivuzuInstance *inst = static_cast<VozuZivuzuInstance *>(owner);
    inst->groupID = TagClampGroup(group);
    buildDescription(inst);
}

} // namespace

void ETSetGroup(VozuZivuzuInstance *inst, int group)
{
    if (!inst)
        return;
    setGroupHook(inst, group);
    reregister(inst);
}

const SettingsLayout *ET_SettingsLayout()
{
    static const char RECORD[] = "VozuZivuzuInstance";
    static const SettingsPart groupParts[] = {
        {SETTINGS_VALUE, STORE_I4, RECORD, "groupID", nullptr, nullptr},
    };
    static const SettingsPart normalParts[] = {
        {SETTINGS_VALUE, STORE_I4, RECORD, "normalType", nullptr, nullptr},
    };
    // Function-local statics are set up in order on first call, so SP_StoredParts fills
    // piercingCount before blocks reads it.
    static int piercingCount = 0;
    static const SettingsPart *piercingParts = SP_StoredParts(&piercingCount);
    static const SettingsBlock blocks[] = {
        {ET_BLOCKS[0].id, ET_BLOCKS[0].token, "", 1, nullptr, SETTINGS_WRITTEN, SETTINGS_PARTS(groupParts)},
        {ET_BLOCKS[1].id, ET_BLOCKS[1].token, "", 1, nullptr, SETTINGS_WRITTEN, SETTINGS_PARTS(normalParts)},
        {ET_BLOCKS[2].id, ET_BLOCKS[2].token, "", 1, nullptr, SETTINGS_WRITTEN, piercingParts, piercingCount},
    };
    static const SettingsLayout layout = {SERVER_NAME, SETTINGS_PARTS(blocks)};
    return &layout;
}

int ETHandler(int version, HostGlobalFunc global, void *local, void *)
{
    static const TagShaderFuncs funcs = {
        {ETCreate, ETDestroy, ETCopy, ETLoad, ETSave, ETDescribe, // instance
         nullptr, nullptr,                                        // items: the core's
         ETInit, ETCleanup, ETNewTime,                            // render
         ETEvaluate, nullptr, nullptr, ETFlags},                  // per spot
        OWNER_VOZUZIVUZU, setGroupHook};
    // The shared tag layer receives the function table and sets ETBootMode for this host.
    return TagActivate(version, global, local, &funcs, &ETBootMode);
}

