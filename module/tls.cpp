// The four per-thread tables: creation, reset and removal, and the slot operations. Every
// operation holds its table's lock for its whole duration, but for the booster slot's own: a
// booster slot, once claimed (under the lock, or by swapping its thread id in), belongs to its
// thread alone, so the thread remembers where it is and reads, writes and frees it without the
// lock. Lookups scan the slots in order and the first match wins.
#include "module/tls.h"

#include <stdlib.h>
#include <string.h>

#include "module/database.h"
#include "module/render_buffer.h"

namespace {

// Lock of each table in the general group (the SAS table has a group of its own).
const int PIERCING_LOCK = 3;
const int BOOSTER_LOCK = 4;

// Tables start on a cache line, so that slots of a line's size never share one.
const size_t CACHE_LINE = 64;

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
        void *memory = nullptr;
        const size_t bytes = static_cast<size_t>(count) * sizeof(Slot);
        if (posix_memalign(&memory, CACHE_LINE, bytes) == 0) {
            memset(memory, 0, bytes);
            table = static_cast<Slot *>(memory);
            freeAll(table, count);
        }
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

// Where the calling thread's booster slot is. Only the slot's own thread claims, changes and frees
// it; other threads read its thread id and write only free slots, claiming them under the lock.
// The remembered place holds while the table is the same and has not been reset since (the
// epoch).
unsigned int boosterEpoch = 1;

struct OwnBoosterSlot {
    unsigned int epoch;
    uint32_t thread;
    const BoosterSlot *table;
    int index; // -1: the thread has no slot
    int last;  // the slot the thread claimed last, -1 before its first
    bool sole; // the slot at index is the only one the thread holds
};

thread_local OwnBoosterSlot ownBoosterSlot = {0, 0, nullptr, -1, -1, false};

void boosterTableChanged()
{
    __atomic_add_fetch(&boosterEpoch, 1, __ATOMIC_ACQ_REL);
}

PiercingSlot *findPiercing(uint32_t thread)
{
    PiercingSlot *slots = renderBuffer->piercingTable;
    for (int i = 0; slots && thread && i < slotCount(); ++i)
        if (slots[i].record.slotKey == thread)
            return &slots[i];
    return nullptr;
}

// A slot's thread id is read and written as a whole word: its owner frees it without the lock.
uint32_t boosterThread(const BoosterSlot &slot)
{
    return __atomic_load_n(&slot.threadID, __ATOMIC_ACQUIRE);
}

BoosterSlot *findBooster(uint32_t thread)
{
    BoosterSlot *slots = renderBuffer->boosterTable;
    for (int i = 0; slots && thread && i < slotCount(); ++i)
        if (boosterThread(slots[i]) == thread)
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
    if (!lock.valid())
        return nullptr;
    const BoosterSlot *before = renderBuffer->boosterTable;
    BoosterSlot *table = accessTable(renderBuffer->boosterTable, mode, freeBooster);
    // Only a reset or a new table moves slots under the threads that remember theirs.
    if (mode == TLS_RESET || table != before)
        boosterTableChanged();
    return table;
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
    if (!renderBuffer)
        return;
    deleteTable(renderBuffer->boosterTable, MtID, BOOSTER_LOCK);
    boosterTableChanged();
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

namespace {

// Notes where the thread's first slot is. No other thread gives this thread a slot or takes it
// away, so the thread sees its own slots right without the lock.
void rememberBoosterSlot(uint32_t thread)
{
    const BoosterSlot *slot = findBooster(thread);
    ownBoosterSlot.epoch = __atomic_load_n(&boosterEpoch, __ATOMIC_ACQUIRE);
    ownBoosterSlot.thread = thread;
    ownBoosterSlot.table = renderBuffer->boosterTable;
    ownBoosterSlot.index = slot ? static_cast<int>(slot - renderBuffer->boosterTable) : -1;
    if (slot)
        ownBoosterSlot.last = ownBoosterSlot.index;
    ownBoosterSlot.sole = false;
}

// The thread's slot as remembered (null when it has none); false when nothing valid is
// remembered and the table must be searched under the lock.
bool rememberedBoosterSlot(uint32_t thread, BoosterSlot **slot)
{
    const OwnBoosterSlot &own = ownBoosterSlot;
    if (!thread || own.thread != thread || !renderBuffer || !own.table ||
        own.table != renderBuffer->boosterTable ||
        own.epoch != __atomic_load_n(&boosterEpoch, __ATOMIC_ACQUIRE))
        return false;
    *slot = own.index >= 0 ? renderBuffer->boosterTable + own.index : nullptr;
    return true;
}

// The thread's slot where it is remembered, else as found under the lock (and then remembered);
// null when the thread has none.
BoosterSlot *threadBoosterSlot(uint32_t thread)
{
    BoosterSlot *slot = nullptr;
    if (rememberedBoosterSlot(thread, &slot))
        return slot;
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid() || !renderBuffer->boosterTable)
        return nullptr;
    rememberBoosterSlot(thread);
    return findBooster(thread);
}

} // namespace

namespace {

// Puts the empty sample into a slot the thread has just claimed. Until a shader stores its
// sample the slot holds the empty one.
void resetBoosterSlot(BoosterSlot &slot)
{
    slot.hitCount = 0;
    slot.surfaceIndex = -1;
    slot.objectIndex = -1;
    slot.polygon = 0;
    slot.normal[0] = slot.normal[1] = 0;
    slot.depth = -1.0;
    slot.cel = 0;
}

// The slot's sample, and its thread id read as a whole word: other threads may be swapping at
// that word while they look for a free slot.
void copyBoosterSlot(const BoosterSlot &slot, BoosterSlot *out)
{
    out->threadID = boosterThread(slot);
    out->hitCount = slot.hitCount;
    out->surfaceIndex = slot.surfaceIndex;
    out->objectIndex = slot.objectIndex;
    out->polygon = slot.polygon;
    out->normal[0] = slot.normal[0];
    out->normal[1] = slot.normal[1];
    out->depth = slot.depth;
    out->cel = slot.cel;
}

// Claims the slot for the thread when it is free by swapping the thread's id in, and puts the
// empty sample into it; false when the slot is taken, also by another thread just now.
bool takeFreeSlot(BoosterSlot &slot, uint32_t thread)
{
    uint32_t free = 0;
    if (boosterThread(slot) != 0 ||
        !__atomic_compare_exchange_n(&slot.threadID, &free, thread, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
        return false;
    resetBoosterSlot(slot);
    return true;
}

// A thread claims a slot for every sub-pixel ray and frees it after, so it claims again and
// again within a frame. While it holds no slot and its remembered table is current, it claims a
// free slot by swapping the slot's thread id from 0 to its own, trying the slot it had last
// first: threads keep to their own slots, and the claim passes no lock, nor the whole table.
// The slot is then the thread's only one, so it is the one a lookup would find first.
bool claimBoosterSlot(uint32_t thread)
{
    BoosterSlot *held = nullptr;
    if (!mtutil || !MtID || !rememberedBoosterSlot(thread, &held) || held)
        return false;
    BoosterSlot *slots = renderBuffer->boosterTable;
    const int count = slotCount();
    const int first = ownBoosterSlot.last >= 0 && ownBoosterSlot.last < count ? ownBoosterSlot.last : 0;
    for (int n = 0; n < count; ++n) {
        const int i = (first + n) % count;
        if (!takeFreeSlot(slots[i], thread))
            continue;
        ownBoosterSlot.index = i;
        ownBoosterSlot.last = i;
        ownBoosterSlot.sole = true;
        return true;
    }
    return true; // every slot is taken: the thread has none, as it had
}

} // namespace

void initTBtls(uint32_t thread)
{
    if (claimBoosterSlot(thread))
        return;
    TableLock lock(MtID, BOOSTER_LOCK);
    if (!lock.valid() || !thread || !renderBuffer->boosterTable)
        return;
    BoosterSlot *slots = renderBuffer->boosterTable;
    // Swapped in here too: threads that remember their table claim without the lock, so a free
    // slot seen here may be taken meanwhile.
    for (int i = 0; i < slotCount(); ++i)
        if (takeFreeSlot(slots[i], thread))
            break;
    rememberBoosterSlot(thread);
}

int searchTBtls(uint32_t thread, BoosterSlot *out)
{
    BoosterSlot *slot = threadBoosterSlot(thread);
    if (!slot)
        return 0;
    if (out)
        copyBoosterSlot(*slot, out);
    return 1;
}

int updateTBtls(uint32_t thread, const BoosterSlot *in)
{
    if (!in)
        return 0;
    BoosterSlot *slot = threadBoosterSlot(thread);
    if (!slot)
        return 0;
    // The thread id stays as it is: other threads may be reading it.
    slot->hitCount = in->hitCount;
    slot->surfaceIndex = in->surfaceIndex;
    slot->objectIndex = in->objectIndex;
    slot->polygon = in->polygon;
    slot->normal[0] = in->normal[0];
    slot->normal[1] = in->normal[1];
    slot->depth = in->depth;
    slot->cel = in->cel;
    return 1;
}

int takeTBtls(uint32_t thread, BoosterSlot *out)
{
    BoosterSlot *slot = threadBoosterSlot(thread);
    if (!slot)
        return 0;
    if (out)
        copyBoosterSlot(*slot, out);
    slot->hitCount = -1;
    // Freed last, so a thread that claims the slot next finds it complete.
    __atomic_store_n(&slot->threadID, 0u, __ATOMIC_RELEASE);
    if (ownBoosterSlot.sole && slot == renderBuffer->boosterTable + ownBoosterSlot.index) {
        ownBoosterSlot.index = -1; // it held no other
        ownBoosterSlot.sole = false;
    } else {
        rememberBoosterSlot(thread);
    }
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
