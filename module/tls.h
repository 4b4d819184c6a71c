// Per-thread records: four tables of threadCount slots in the render buffer record, through
// which one shader call hands data to a later call in the same render thread (or, for the SAS
// table, to the call that shades the same pixel and polygon).
#pragma once
#include <stdint.h>

// What a piercing target leaves in its render thread's slot for the surface in front of it.
struct PiercingTargetRecord {
    uint32_t slotKey;          // owned by the slot store (the thread id)
    int32_t objectID;          // the object's local number
    int32_t surfaceID;         // the surface's local number
    uint32_t polygonID;        // polygon of the spot
    int32_t targetGroup;       // group of the target; -1 = nothing recorded
    double color[3];
    double unbumpedNormal[3];  // world normal before bump
    double geometricNormal[3];
    double worldNormal[3];
    double worldPosition[3];
};

// Modes of the table access functions.
enum {
    TLS_GET = 0,     // only return the table
    TLS_CREATE = 1,  // create it when absent
    TLS_RESET = 2    // mark every slot free
};

// A shading sample as the SAS servers exchange it: its key and the host values they restore.
struct SASSample {
    int x, y;               // pixel of the spot
    uint32_t polygon;
    double color[3];        // the host's surface colour
    double luminosity, diffuse, specular;
};

struct SASSlot {
    int32_t x;              // -1 = free
    int32_t y;
    double color[3];        // colour given by the dispatcher
    double ratio[3];
    double sampleColor[3];  // the sample's host values, restored by the receiver
    double luminosity, diffuse, specular;
    uint32_t polygon;
};

struct PiercingSlot {
    PiercingTargetRecord record;  // record.slotKey is the thread id; 0 = free
};

struct BoosterSlot {
    uint32_t threadID;      // 0 = free
    int32_t hitCount;       // -1 = no sample
    int16_t surfaceIndex;
    int16_t objectIndex;
    uint32_t polygon;
    int16_t normal[2];
    double depth;
    uint8_t cel;
    // A slot fills a cache line of its own (the table is allocated on a line boundary): every
    // sub-pixel ray claims, writes and frees its thread's slot, and slots sharing a line would
    // pass it from core to core.
    char padding[31];
};

struct SecondaryRaySlot {
    uint32_t threadID;      // 0 = free
    int32_t stopFlag;
    int32_t kind;           // 0 transparency, 1 reflection, -1 none
    float strength;
    float valueA, valueB;
};

// Secondary-ray kinds.
enum {
    RAY_NONE = -1,
    RAY_TRANSPARENCY = 0,
    RAY_REFLECTION = 1
};

// Table access (mode TLS_*); null without the multithreading service, its group or the render
// buffer. Removal frees the table and clears its pointer.
SASSlot *GetSASprm(int mode);
PiercingSlot *GetSPBufprm(int mode);
BoosterSlot *getTBtls(int mode);
SecondaryRaySlot *getRTtls(int mode);
void DeleteSASprm();
void DeleteSPBufprm();
void deleteTBtls();
void deleteRTtls();

// SAS table.
void SetSASback(const SASSample *sample, const double color[3]);
void GetSASShade(int x, int y, uint32_t polygon, SASSample *sample);
int GetSASback(int x, int y, uint32_t polygon, double ratio[3]);

// Surface piercing table.
void ResSPBufback(uint32_t thread);
void SetSPBufback(uint32_t thread, const PiercingTargetRecord *record);
int GetSPBufback(uint32_t thread, PiercingTargetRecord *out);
void IDresetSPBufprm(uint32_t thread);
void DelSPBufprm(uint32_t thread);

// Booster table. initTBtls claims a free slot (hit count 0); searchTBtls copies the thread's
// slot out and updateTBtls writes it back (the thread id stays), each 1 when the thread has a
// slot, else 0; takeTBtls copies the slot out and frees it in one step.
void initTBtls(uint32_t thread);
int searchTBtls(uint32_t thread, BoosterSlot *out);
int updateTBtls(uint32_t thread, const BoosterSlot *in);
int takeTBtls(uint32_t thread, BoosterSlot *out);

// Secondary-ray table.
void initRTtls(uint32_t thread, int kind, float strength, float valueA, float valueB);
int searchRTtls(uint32_t thread, float *strength, float values[2]);
void setRTtls(uint32_t thread, float factor, float valueA, float valueB);
void setFlagRTtls(uint32_t thread, int flag);
int getFlagRTtls(uint32_t thread);
void clearRTtls(uint32_t thread);
