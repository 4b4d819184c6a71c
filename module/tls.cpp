// The four per-thread tables: creation, reset and removal, and the slot operations. Every
// operation holds its table's lock for its whole duration; lookups scan the slots in order and
// the first match wins.
#include "module/tls.h"

#include <stdlib.h>
#include <string.h>

#include "capture/buffer.h"
#include "module/database.h"

namespace {

// Lock of each table in the general group (the SAS table has a group of its own).
const int PIERCING_LOCK = 3;
const int BOOSTER_LOCK = 4;

// Holds one lock for a scope; valid() is false when the service or the group is missing.
class TableLock {
public:
    TableLock(HostMTGroupID group, int index) : group_(group), index_(index)
    {
        held_ = mtutil && group_ && renderBuffer;
        if (held_)
            vl_lock(group_, index_);
    }
    ~TableLock()
    {
        if (held_)
            vl_unlock(group_, index_);
    }
    bool valid() const { return held_; }

private:
    HostMTGroupID group_;
    int index_;
    bool held_;
};

int slotCount()
{
    return renderBuffer && renderBuffer->threadCount > 0 ? renderBuffer->threadCount : 0;
}

void freeSAS(SASSlot *slots, int count)
{
    for (int i = 0; i < count; ++i)
        slots[i].x = -1;
}

void freePiercing(PiercingSlot *slots, int count)
{
    for (int i = 0; i < count; ++i) {
        slots[i].record.slotKey = 0;
        slots[i].record.targetGroup = -1;
    }
}

void freeBooster(BoosterSlot *slots, int count)
{
    for (int i = 0; i < count; ++i) {
        slots[i].threadID = 0;
        slots[i].hitCount = -1;
    }
}

void freeSecondary(SecondaryRaySlot *slots, int count)
{
    for (int i = 0; i < count; ++i) {
        slots[i].threadID = 0;
        slots[i].kind = RAY_NONE;
    }
}

// The create / reset / return step shared by the four tables; the caller holds the lock.
template <typename Slot>
Slot *accessTable(Slot *&table, int mode, void (*freeAll)(Slot *, int))
{
    const int count = slotCount();
    if (mode == TLS_CREATE && !table && count > 0) {
        table = static_cast<Slot *>(calloc(static_cast<size_t>(count), sizeof(Slot)));
        if (table)
            freeAll(table, count);
    } else if (mode == TLS_RESET && table) {
        freeAll(table, count);
    }
    return table;
}

template <typename Slot>
void deleteTable(Slot *&table, HostMTGroupID group, int index)
{
    TableLock lock(group, index);
    if (!lock.valid())
        return;
    free(table);
    table = nullptr;
}

PiercingSlot *findPiercing(uint32_t thread)
{
    PiercingSlot *slots = renderBuffer->piercingTable;
    for (int i = 0; slots && thread && i < slotCount(); ++i)
        if (slots[i].record.slotKey == thread)
            return &slots[i];
    return nullptr;
}

BoosterSlot *findBooster(uint32_t thread)
{
    BoosterSlot *slots = renderBuffer->boosterTable;
    for (int i = 0; slots && thread && i < slotCount(); ++i)
        if (slots[i].threadID == thread)
            return &slots[i];
    return nullptr;
}

SecondaryRaySlot *findSecondary(uint32_t thread)
{
    SecondaryRaySlot *slots = renderBuffer->secondaryRayTable;
    for (int i = 0; slots && thread && i < slotCount(); ++i)
        if (slots[i].threadID == thread)
            return &slots[i];
    return nullptr;
}

SASSlot *findSAS(int x, int y, uint32_t polygon)
{
    SASSlot *slots = renderBuffer->sasTable;
    for (int i = 0; slots && i < slotCount(); ++i)
        if (slots[i].x != -1 && slots[i].x == x && slots[i].y == y &&
            slots[i].polygon == polygon)
            return &slots[i];
    return nullptr;
}

} // namespace

SASSlot *GetSASprm(int mode)
{
    TableLock lock(MtID_sas, 0);
    return lock.valid() ? accessTable(renderBuffer->sasTable, mode, freeSAS) : nullptr;
}

PiercingSlot *GetSPBufprm(int mode)
{
    TableLock lock(MtID, PIERCING_LOCK);
    return lock.valid() ? accessTable(renderBuffer->piercingTable, mode, freePiercing) : nullptr;
}

BoosterSlot *getTBtls(int mode)
{
    TableLock lock(MtID, BOOSTER_LOCK);
    return lock.valid() ? accessTable(renderBuffer->boosterTable, mode, freeBooster) : nullptr;
}

SecondaryRaySlot *getRTtls(int mode)
{
    TableLock lock(MtID, BOOSTER_LOCK);
    return lock.valid() ? accessTable(renderBuffer->secondaryRayTable, mode, freeSecondary)
                        : nullptr;
}

void DeleteSASprm()
{
    if (renderBuffer)
        deleteTable(renderBuffer->sasTable, MtID_sas, 0);
}

void DeleteSPBufprm()
{
    if (renderBuffer)
        deleteTable(renderBuffer->piercingTable, MtID, PIERCING_LOCK);
}

void deleteTBtls()
{
    if (renderBuffer)
        deleteTable(renderBuffer->boosterTable, MtID, BOOSTER_LOCK);
}

void deleteRTtls()
{
    if (renderBuffer)
        deleteTable(renderBuffer->secondaryRayTable, MtID, BOOSTER_LOCK);
}

// ---- SAS -------------------------------------------------------------------------------------

void SetSASback(const SASSample *sample, const double color[3])
{
    TableLock lock(MtID_sas, 0);
    if (!lock.valid() || !sample || !color)
        return;
    SASSlot *slots = renderBuffer->sasTable;
    for (int i = 0; slots && i < slotCount(); ++i) {
        if (slots[i].x != -1)
            continue;
        SASSlot &slot = slots[i];
        slot.x = sample->x;
        slot.y = sample->y;
        for (int c = 0; c < 3; ++c) {
            slot.color[c] = color[c];
            slot.ratio[c] = 0.0;
            slot.sampleColor[c] = sample->color[c];
        }
        slot.luminosity = sample->luminosity;
        slot.diffuse = sample->diffuse;
        slot.specular = sample->specular;
        slot.polygon = sample->polygon;
        return;
    }
}

void GetSASShade(int x, int y, uint32_t polygon, SASSample *sample)
{
    TableLock lock(MtID_sas, 0);
    if (!lock.valid() || !sample)
        return;
    SASSlot *slot = findSAS(x, y, polygon);
    if (!slot)
        return;
    for (int c = 0; c < 3; ++c) {
        if (sample->color[c] == 0.0)
            slot->ratio[c] = 0.0;
        else if (slot->color[c] == 0.0)
            slot->ratio[c] = 1.0;
        else
            slot->ratio[c] = sample->color[c] / slot->color[c];
        sample->color[c] = slot->sampleColor[c];
    }
    sample->luminosity = slot->luminosity;
    sample->diffuse = slot->diffuse;
    sample->specular = slot->specular;
}

int GetSASback(int x, int y, uint32_t polygon, double ratio[3])
{
    TableLock lock(MtID_sas, 0);
    if (!lock.valid() || !ratio)
        return 0;
    SASSlot *slot = findSAS(x, y, polygon);
    if (!slot)
        return 0;
    for (int c = 0; c < 3; ++c)
        ratio[c] = slot->ratio[c];
    slot->x = -1;
    return 1;
}

// ---- surface piercing ------------------------------------------------------------------------

void ResSPBufback(uint32_t thread)
{
    TableLock lock(MtID, PIERCING_LOCK);
    if (!lock.valid() || !thread || !renderBuffer->piercingTable)
        return;
    PiercingSlot *slots = renderBuffer->piercingTable;
    for (int i = 0; i < slotCount(); ++i) {
        if (slots[i].record.slotKey != 0)
            continue;
        memset(&slots[i].record, 0, sizeof(slots[i].record));
        slots[i].record.slotKey = thread;
        slots[i].record.targetGroup = -1;
        return;
    }
}

void SetSPBufback(uint32_t thread, const PiercingTargetRecord *record)
{
    TableLock lock(MtID, PIERCING_LOCK);
    if (!lock.valid() || !record)
        return;
    if (PiercingSlot *slot = findPiercing(thread)) {
        slot->record = *record;
        slot->record.slotKey = thread;
    }
}

int GetSPBufback(uint32_t thread, PiercingTargetRecord *out)
{
    TableLock lock(MtID, PIERCING_LOCK);
    if (!lock.valid() || !out)
        return 0;
    PiercingSlot *slot = findPiercing(thread);
    if (!slot)
        return 0;
    *out = slot->record;
    return 1;
}

void IDresetSPBufprm(uint32_t thread)
{
    TableLock lock(MtID, PIERCING_LOCK);
    if (!lock.valid())
        return;
    if (PiercingSlot *slot = findPiercing(thread))
        slot->record.targetGroup = -1;
}

void DelSPBufprm(uint32_t thread)
{
    TableLock lock(MtID, PIERCING_LOCK);
    if (!lock.valid())
        return;
    if (PiercingSlot *slot = findPiercing(thread)) {
        slot->record.slotKey = 0;
        slot->record.targetGroup = -1;
    }
}

// ---- booster ---------------------------------------------------------------------------------

void initTBtls(uint32_t thread)
{
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid() || !thread || !renderBuffer->boosterTable)
        return;
    BoosterSlot *slots = renderBuffer->boosterTable;
    for (int i = 0; i < slotCount(); ++i) {
        if (slots[i].threadID != 0)
            continue;
        memset(&slots[i], 0, sizeof(slots[i]));
        slots[i].threadID = thread;
        slots[i].hitCount = 0;
        // Until a shader stores its sample the slot holds the empty one.
        slots[i].surfaceIndex = -1;
        slots[i].objectIndex = -1;
        slots[i].depth = -1.0;
        return;
    }
}

int searchTBtls(uint32_t thread, BoosterSlot *out)
{
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid())
        return 0;
    BoosterSlot *slot = findBooster(thread);
    if (!slot)
        return 0;
    if (out)
        *out = *slot;
    return 1;
}

int updateTBtls(uint32_t thread, const BoosterSlot *in)
{
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid() || !in)
        return 0;
    BoosterSlot *slot = findBooster(thread);
    if (!slot)
        return 0;
    *slot = *in;
    slot->threadID = thread;
    return 1;
}

int takeTBtls(uint32_t thread, BoosterSlot *out)
{
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid())
        return 0;
    BoosterSlot *slot = findBooster(thread);
    if (!slot)
        return 0;
    if (out)
        *out = *slot;
    slot->threadID = 0;
    slot->hitCount = -1;
    return 1;
}

// ---- secondary rays --------------------------------------------------------------------------

void initRTtls(uint32_t thread, int kind, float strength, float valueA, float valueB)
{
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid() || !thread || !renderBuffer->secondaryRayTable)
        return;
    SecondaryRaySlot *slots = renderBuffer->secondaryRayTable;
    for (int i = 0; i < slotCount(); ++i) {
        if (slots[i].threadID != 0)
            continue;
        slots[i].threadID = thread;
        slots[i].stopFlag = 0;
        slots[i].kind = kind;
        slots[i].strength = strength;
        slots[i].valueA = valueA;
        slots[i].valueB = valueB;
        return;
    }
}

int searchRTtls(uint32_t thread, float *strength, float values[2])
{
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid())
        return -1;
    SecondaryRaySlot *slot = findSecondary(thread);
    if (!slot)
        return -1;
    if (strength)
        *strength = slot->strength;
    if (values) {
        values[0] = slot->valueA;
        values[1] = slot->valueB;
    }
    return slot->kind;
}

void setRTtls(uint32_t thread, float factor, float valueA, float valueB)
{
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid())
        return;
    if (SecondaryRaySlot *slot = findSecondary(thread)) {
        slot->strength *= factor;
        slot->valueA = valueA;
        slot->valueB = valueB;
    }
}

void setFlagRTtls(uint32_t thread, int flag)
{
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid())
        return;
    if (SecondaryRaySlot *slot = findSecondary(thread))
        slot->stopFlag = flag;
}

int getFlagRTtls(uint32_t thread)
{
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid())
        return 0;
    SecondaryRaySlot *slot = findSecondary(thread);
    return slot ? slot->stopFlag : 0;
}

void clearRTtls(uint32_t thread)
{
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid())
        return;
    if (SecondaryRaySlot *slot = findSecondary(thread)) {
        slot->threadID = 0;
        slot->kind = RAY_NONE;
    }
}
