// The scene database: creation and deletion, the filter instance slots, filter discovery,
// render start, the surface registry, instance counts with the module lock groups, and the
// scene editor's "GroupID" column.
#include "module/database.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lang/lang.h"
#include "module/common.h"
#include "module/global.h"

// Paired by index with filterServName; DBA_SetFilterPluginFlag reads entry 0 into tracerEnabled
// and entry 1 into boosterEnabled.
const char *const filterServType[2] = {HOST_CLASS_IMAGEFILTER_HANDLER,
                                       HOST_CLASS_PIXELFILTER_HANDLER};
const char *const filterServName[2] = {"Veltor::ZazoDezive", "Veltor::DARizorav"};

// Fetched on demand by DBS_IncSurfCnt; vl_lock and vl_unlock do nothing while it is null.
HostMTUtilFuncs *mtutil = nullptr;
// MtID and MtID_sas are created when an instance is counted and destroyed when every count reaches
// zero.
HostMTGroupID MtID = nullptr;
HostMTGroupID MtID_sas = nullptr;
HostMTGroupID MtID_s = nullptr;
HostMTGroupID MtID_g = nullptr;
HostMTGroupID MtID_d = nullptr;
HostMTGroupID MtID_c = nullptr;

// Indexed by a record's ownerType; cb_apply calls setGroup, and cb_jumpTo calls openOptions only
// for VAVEVOROVA owners. Null hooks are skipped.
GroupOwnerHooks groupOwnerHooks[2] = {{nullptr, nullptr}, {nullptr, nullptr}};

namespace {

// The one scene database; it stays null until DBA_GetSceneDataBase(1) creates it, and every DBA_
// and DBS_ call checks it first.
SceneDataBase *sceneDB = nullptr;

const uint32_t SHADER_BANK_ID = HOST_ID4('v', 'G', 'I', 'D');

void beginProcess() { cb_ShaderBeginProcess(); }
void endProcess() { cb_ShaderEndProcess(); }

// The host reads columns up to the all-null terminator.
const HostSEColumn shaderColumns[] = {
    {"GroupID", HOST_SE_INT, "", cb_flags, cb_query, cb_apply, cb_compare, cb_jumpTo, nullptr,
     nullptr},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

const HostSEBank veltorShaderBank = {
    SHADER_BANK_ID, "Surface", "Veltor:ShaderProperties", 4, shaderColumns, beginProcess,
    endProcess,
};

int clampGroup(int group)
{
    // Out-of-range groups are pinned to the ends: -3 becomes 0, and SURFACE_GROUPS becomes
    // SURFACE_GROUPS - 1.
    return group < 0 ? 0 : (group >= SURFACE_GROUPS ? SURFACE_GROUPS - 1 : group);
}

void freeRecord(SurfaceRecord *record)
{
    free(const_cast<char *>(record->name));
    free(record);
}

// Surface names are copied: the host may rename or drop a surface while the record lives.
const char *copySurfaceName(HostSurfaceFuncs *surfaces, HostSurfaceID surface)
{
    const char *name = surfaces->name(surface);
    return strdup(name ? name : "");
}

void addSurface(void *inst, HostSurfaceID surface, int group, int ownerType)
{
    if (!sceneDB)
        return;
    HostSurfaceFuncs *surfaces = getService<HostSurfaceFuncs>(&LWSURFACEFUNCS_GLOBAL_TBL);
    if (!surfaces)
        return;
    // calloc leaves next and prev null, as a tail record needs.
    SurfaceRecord *record = static_cast<SurfaceRecord *>(calloc(1, sizeof(SurfaceRecord)));
    if (!record)
        return;
    record->name = copySurfaceName(surfaces, surface);
    record->surface = surface;
    record->ownerType = ownerType;
    record->owner = inst;
    SurfaceRecord **head = &sceneDB->surfaceLists[clampGroup(group)];
    // Records are appended at the tail, so rows in a group keep the order they were added in.
    if (!*head) {
        *head = record;
        return;
    }
    SurfaceRecord *tail = *head;
    while (tail->next)
        tail = tail->next;
    tail->next = record;
    record->prev = tail;
}

} // namespace

void vl_lock(HostMTGroupID group, int index)
{
    if (mtutil && group)
        mtutil->lock(group, index);
}

void vl_unlock(HostMTGroupID group, int index)
{
    if (mtutil && group)
        mtutil->unlock(group, index);
}

SceneDataBase *DBA_GetSceneDataBase(int create)
{
    // A create value other than 1 only returns the current database, possibly null.
    if (sceneDB || create != 1)
        return sceneDB;
    sceneDB = static_cast<SceneDataBase *>(calloc(1, sizeof(SceneDataBase)));
    if (!sceneDB)
        return nullptr;
    // -1 marks the filters' state as not yet looked up.
    sceneDB->boosterEnabled = -1;
    sceneDB->tracerEnabled = -1;
    sceneDB->tileDivision = 1;
    sceneDB->recursionDepth = 1;
    // Runs after sceneDB is set, since DBS_InitSurfDataBase returns early without it.
    DBS_InitSurfDataBase();
    return sceneDB;
}

void DBA_DeleteSceneDataBase()
{
    if (!sceneDB)
        return;
    if (LightWaveVer >= 80 && sceneDB->bankID)
        SE_unregisterBank();
    // Every record in every group is freed before the database itself.
    for (SurfaceRecord *&head : sceneDB->surfaceLists) {
        while (head) {
            SurfaceRecord *next = head->next;
            freeRecord(head);
            head = next;
        }
    }
    free(sceneDB);
    sceneDB = nullptr;
}

int DBA_SetBoosterInst(void *inst)
{
    if (!sceneDB)
        return 0;
    sceneDB->boosterInst = inst;
    return 1;
}

int DBA_SetTracerInst(void *inst)
{
    if (!sceneDB)
        return 0;
    sceneDB->tracerInst = inst;
    return 1;
}

void *DBA_GetBoosterInst() { return sceneDB ? sceneDB->boosterInst : nullptr; }
void *DBA_GetTracerInst() { return sceneDB ? sceneDB->tracerInst : nullptr; }

void DBA_DelBoosterInst(void *inst)
{
    // Cleared only when inst is the registered instance, so deleting some other instance leaves
    // the current one in place.
    if (sceneDB && sceneDB->boosterInst == inst)
        sceneDB->boosterInst = nullptr;
}

void DBA_DelTracerInst(void *inst)
{
    if (sceneDB && sceneDB->tracerInst == inst)
        sceneDB->tracerInst = nullptr;
}

void DBA_SetFilterPluginFlag()
{
    HostItemInfo *items = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    if (!sceneDB || !items)
        return;
    // Reset first, so a filter that is not found reads -1.
    sceneDB->boosterEnabled = -1;
    sceneDB->tracerEnabled = -1;
    for (int entry = 0; entry < 2; ++entry) {
        int *field = entry == 0 ? &sceneDB->tracerEnabled : &sceneDB->boosterEnabled;
        for (int n = 1;; ++n) {
            const char *name = items->server(nullptr, filterServType[entry], n);
            if (!name)
                break;
            if (strcmp(name, filterServName[entry]) == 0) {
                *field = items->serverFlags(nullptr, filterServType[entry], n) == 0 ? 1 : 0;
                break;
            }
        }
    }
}

void DBA_RenderInit()
{
    if (!sceneDB) {
        vl_ErrorDlg("SceneDB : RenderInit Error", nullptr);
        return;
    }
    DBA_SetFilterPluginFlag();

    // The tracer counts only when its instance exists and its image filter is enabled; otherwise
    // every capture and buffer request is cleared and the tile division falls back to 1.
    const bool tracerOn = sceneDB->tracerInst && sceneDB->tracerEnabled == 1;
    if (tracerOn) {
        sceneDB->captureFactor = sceneDB->captureFactorWanted;
    } else {
        shaderMode = 0;
        sceneDB->captureFactorWanted = 0;
        sceneDB->captureFactor = 0;
        sceneDB->adaptiveCheck = 0;
        sceneDB->bufferOptimize = 0;
        sceneDB->disableVavEvorova = 0;
        sceneDB->needNormals = 0;
        sceneDB->needBufferDepth = 0;
        sceneDB->needCel = 0;
        sceneDB->needLWDepth = 0;
        sceneDB->needLightPos = 0;
        sceneDB->tileDivision = 1;
    }

    // Example: with the tracer on, the booster missing and captureFactorWanted 2, captureFactor
    // becomes 2, the dialog is shown, captureFactor drops to 0 and shaderMode becomes 1.
    // captureFactorWanted stays 2 for the next render.
    if (!sceneDB->boosterInst || sceneDB->boosterEnabled != 1) {
        if (sceneDB->captureFactor > 0)
            vl_ErrorDlg(vl_text(TXT_PIXELFILTER_NOT_SET), vl_text(TXT_ANTIALIAS_DISABLED));
        sceneDB->captureFactor = 0;
        if (tracerOn)
            shaderMode = 1;
    }

    // With no surface of either owner type counted, capture is switched off whatever the filters
    // say.
    if (sceneDB->vozuZivuzuCount == 0 && sceneDB->vavEvorovaCount == 0) {
        sceneDB->captureFactor = 0;
        shaderMode = 1;
    }

    if (HostSceneInfo *scene = getService<HostSceneInfo>(&LWSCENEINFO_GLOBAL_TBL)) {
        sceneDB->recursionDepth = scene->recursionDepth;
        sceneDB->reflectTrace = (scene->renderOpts & HOST_ROPT_REFLECTTRACE) ? 1 : 0;
        sceneDB->refractTrace = (scene->renderOpts & HOST_ROPT_REFRACTTRACE) ? 1 : 0;
    } else {
        sceneDB->recursionDepth = 1;
    }
}

// ---- surface registry ------------------------------------------------------------------------

void DBS_InitSurfDataBase()
{
    if (!sceneDB)
        return;
    // Only the heads are reset here; it does not free any records.
    for (SurfaceRecord *&head : sceneDB->surfaceLists)
        head = nullptr;
    sceneDB->bankID = 0;
    sceneDB->vozuZivuzuCount = 0;
    sceneDB->vavEvorovaCount = 0;
    sceneDB->sasCount = 0;
}

void DBS_AddSurfNameET(void *inst, HostSurfaceID surface, int group)
{
    addSurface(inst, surface, group, OWNER_VOZUZIVUZU);
}

void DBS_AddSurfNameCS(void *inst, HostSurfaceID surface, int group)
{
    addSurface(inst, surface, group, OWNER_VAVEVOROVA);
}

void DBS_DelSurfName(HostSurfaceID surface)
{
    int group = 0;
    // DBS_SearchSurfName also reports the group, which is needed when the record heads its list.
    SurfaceRecord *record = DBS_SearchSurfName(surface, &group);
    if (!record)
        return;
    if (record->prev)
        record->prev->next = record->next;
    else
        sceneDB->surfaceLists[group] = record->next;
    if (record->next)
        record->next->prev = record->prev;
    freeRecord(record);
}

SurfaceRecord *DBS_GetSurfName(int group, int n)
{
    // n of -1 asks for the last record; an n past the end gives null.
    if (!sceneDB || group < 0 || group >= SURFACE_GROUPS || n < -1)
        return nullptr;
    SurfaceRecord *record = sceneDB->surfaceLists[group];
    if (n == -1) {
        while (record && record->next)
            record = record->next;
        return record;
    }
    for (; record && n > 0; --n)
        record = record->next;
    return record;
}

void DBS_SurfaceRowText(int group, int n, char *buffer, int length)
{
    if (!buffer || length <= 0)
        return;
    buffer[0] = '\0';
    const HostSurfaceFuncs *surfaces = getService<HostSurfaceFuncs>(&LWSURFACEFUNCS_GLOBAL_TBL);
    // Without these surface functions the row shows an error text instead of a name.
    if (!surfaces || !surfaces->name || !surfaces->sceneObject) {
        snprintf(buffer, length, "Surface Error");
        return;
    }
    // A negative n, or an n past the end, leaves the buffer empty.
    const SurfaceRecord *record = n >= 0 ? DBS_GetSurfName(group, n) : nullptr;
    if (!record)
        return;
    const char *surfaceName = surfaces->name(record->surface);
    const char *objectName = surfaces->sceneObject(record->surface);
    // Object paths here use '/' as well as '\\': the file name starts after the last of either.
    const char *slash = objectName ? strrchr(objectName, '\\') : nullptr;
    const char *forward = objectName ? strrchr(objectName, '/') : nullptr;
    if (forward && (!slash || forward > slash))
        slash = forward;
    // Example: an object path ending in "objs/box.lwo" and surface "Top" give "box.lwo : Top"; a
    // path without a separator gives "unknown : Top".
    if (slash)
        snprintf(buffer, length, "%s : %s", slash + 1, surfaceName ? surfaceName : "");
    else
        snprintf(buffer, length, "unknown : %s", surfaceName ? surfaceName : "");
}

int DBS_GetSurfNum(int group)
{
    if (!sceneDB || group < 0 || group >= SURFACE_GROUPS)
        return 0;
    int count = 0;
    for (SurfaceRecord *record = sceneDB->surfaceLists[group]; record; record = record->next)
        ++count;
    return count;
}

SurfaceRecord *DBS_SearchSurfName(HostSurfaceID surface, int *group)
{
    if (!sceneDB)
        return nullptr;
    // Returns the first match, searching groups in order; group is written only on a match.
    for (int g = 0; g < SURFACE_GROUPS; ++g) {
        for (SurfaceRecord *record = sceneDB->surfaceLists[g]; record; record = record->next) {
            if (record->surface == surface) {
                if (group)
                    *group = g;
                return record;
            }
        }
    }
    return nullptr;
}

void DBS_RefSurfName()
{
    HostSurfaceFuncs *surfaces = getService<HostSurfaceFuncs>(&LWSURFACEFUNCS_GLOBAL_TBL);
    if (!sceneDB || !surfaces)
        return;
    // Names are copied again from the host, so records follow host-side renames.
    for (SurfaceRecord *head : sceneDB->surfaceLists) {
        for (SurfaceRecord *record = head; record; record = record->next) {
            free(const_cast<char *>(record->name));
            record->name = copySurfaceName(surfaces, record->surface);
        }
    }
}

void DBS_IncSurfCnt(int type)
{
    if (!sceneDB)
        return;
    // Unknown types change nothing and create no lock groups.
    if (type == OWNER_VOZUZIVUZU)
        ++sceneDB->vozuZivuzuCount;
    else if (type == OWNER_VAVEVOROVA)
        ++sceneDB->vavEvorovaCount;
    else if (type == OWNER_SAS)
        ++sceneDB->sasCount;
    else
        return;
    if (!mtutil)
        mtutil = getService<HostMTUtilFuncs>(&LWMTUTILFUNCS_GLOBAL_TBL);
    if (!mtutil)
        return;
    // The lock groups are created once and shared by every counted instance.
    if (!MtID)
        MtID = mtutil->create();
    if (!MtID_sas)
        MtID_sas = mtutil->create();
}

void DBS_DecSurfCnt(int type)
{
    if (!sceneDB)
        return;
    int *count = type == OWNER_VOZUZIVUZU   ? &sceneDB->vozuZivuzuCount
                 : type == OWNER_VAVEVOROVA ? &sceneDB->vavEvorovaCount
                 : type == OWNER_SAS        ? &sceneDB->sasCount
                                            : nullptr;
    // Counts never go below 0; a decrement when the count is already 0 is ignored.
    if (!count || *count <= 0)
        return;
    --*count;
    // Only once every count is zero are the lock groups destroyed.
    if (sceneDB->vozuZivuzuCount || sceneDB->vavEvorovaCount || sceneDB->sasCount)
        return;
    if (mtutil) {
        if (MtID)
            mtutil->destroy(MtID);
        if (MtID_sas)
            mtutil->destroy(MtID_sas);
    }
    // The handles are cleared even without mtutil, so the next increment creates new groups.
    MtID = nullptr;
    MtID_sas = nullptr;
}

// ---- scene editor column ---------------------------------------------------------------------

void SE_registerBank()
{
    // Registered at most once; bankID is set only when the editor accepts the bank.
    if (!sceneDB || sceneDB->bankID != 0)
        return;
    HostSceneEditor *editor = getService<HostSceneEditor>(&LWSCENEEDITOR_GLOBAL_TBL);
    if (editor && editor->registerBank(&veltorShaderBank) == 1)
        sceneDB->bankID = SHADER_BANK_ID;
}

void SE_unregisterBank()
{
    if (!sceneDB || !sceneDB->bankID)
        return;
    if (HostSceneEditor *editor = getService<HostSceneEditor>(&LWSCENEEDITOR_GLOBAL_TBL))
        editor->unregisterBank(sceneDB->bankID);
    sceneDB->bankID = 0;
}

int cb_flags(void *item)
{
    // Items registered in the surface lists get the flags value 3, all others 0.
    return DBS_SearchSurfName(item, nullptr) ? 3 : 0;
}

void *cb_query(void *item, void *out)
{
    int group = 0;
    if (!out || !DBS_SearchSurfName(item, &group))
        return nullptr;
    *static_cast<int *>(out) = group;
    return out;
}

int cb_apply(int count, HostSEValuePair *pairs, void (*notify)(void))
{
    if (!pairs)
        return 0;
    int found = 0;
    for (int i = 0; i < count; ++i) {
        int *value = static_cast<int *>(pairs[i].value);
        if (!value)
            continue;
        *value = clampGroup(*value);
        SurfaceRecord *record = DBS_SearchSurfName(pairs[i].item, nullptr);
        if (!record)
            continue;
        // These fields are copied first because DBS_DelSurfName frees the record.
        const int ownerType = record->ownerType;
        void *owner = record->owner;
        HostSurfaceID surface = record->surface;
        if (ownerType == OWNER_VOZUZIVUZU || ownerType == OWNER_VAVEVOROVA) {
            if (groupOwnerHooks[ownerType].setGroup)
                groupOwnerHooks[ownerType].setGroup(owner, *value);
            // Moving a record means unlinking it and adding it again at the tail of its new group.
            DBS_DelSurfName(surface);
            addSurface(owner, surface, *value, ownerType);
        }
        // found counts every registered surface in pairs, including owners whose records are not
        // moved.
        ++found;
        if (notify)
            notify();
    }
    return found;
}

int cb_compare(const void *a, const void *b)
{
    const int left = *static_cast<const int *>(a);
    const int right = *static_cast<const int *>(b);
    // Compares the int group values that cb_query writes.
    return left < right ? -1 : (left > right ? 1 : 0);
}

void cb_jumpTo(void *item)
{
    SurfaceRecord *record = DBS_SearchSurfName(item, nullptr);
    // Only VAVEVOROVA owners with an openOptions hook react to a jump.
    if (record && record->ownerType == OWNER_VAVEVOROVA && groupOwnerHooks[OWNER_VAVEVOROVA].openOptions)
        groupOwnerHooks[OWNER_VAVEVOROVA].openOptions(record->owner);
}

// Bank processing needs no setup or teardown.
void cb_ShaderBeginProcess() {}
void cb_ShaderEndProcess() {}
