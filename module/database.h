// The scene database shared by every server of the module: the two filter instance slots,
// filter presence, the capture settings published by the image filter, the scene's tracing
// options, the surface registry (32 group lists), instance counts and the module lock groups;
// and the scene editor's "GroupID" column.
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"

#define SURFACE_GROUPS 32

// Owner types of a surface record, and instance count types.
enum {
    OWNER_VOZUZIVUZU = 0,
    OWNER_VAVEVOROVA = 1,
    OWNER_SAS = 2
};

// One shader instance's tagged surface, kept in its group's list.
struct SurfaceRecord {
    SurfaceRecord *prev;
    const char *name;        // host string, refreshed by DBS_RefSurfName
    HostSurfaceID surface;
    int ownerType;           // OWNER_VOZUZIVUZU or OWNER_VAVEVOROVA
    void *owner;             // the owning instance
    SurfaceRecord *next;
};

struct SceneDataBase {
    void *boosterInst;            // the registered DARizorav instance
    void *tracerInst;             // the registered ZazoDezive instance
    int boosterEnabled;           // 1 present and enabled, 0 absent or disabled, -1 not looked up
    int tracerEnabled;
    int captureFactorWanted;      // the image filter's "Antialias" level
    int captureFactor;            // factor in force for this render; 0 = no capture
    int adaptiveCheck;
    float depthTolerance;
    int recursionDepth;
    int reflectTrace;
    int refractTrace;
    int traceTransparency;
    float transparencyThreshold;
    int traceReflection;
    float reflectionThreshold;
    int tileDivision;
    int bufferOptimize;
    int disableVavEvorova;
    int disableColor;
    uint8_t disableColorRGB[3];
    int needNormals;
    int needBufferDepth;
    int needCel;
    int needLWDepth;
    int needLightPos;
    SurfaceRecord *surfaceLists[SURFACE_GROUPS];
    uint32_t bankID;
    int vozuZivuzuCount;
    int vavEvorovaCount;
    int sasCount;
};

// Filter lookup tables: entry 0 the image filter, entry 1 the pixel filter.
extern const char *const filterServType[2];
extern const char *const filterServName[2];

// The multithreading service and the module's lock groups (null when absent).
extern HostMTUtilFuncs *mtutil;
extern HostMTGroupID MtID;      // general group
extern HostMTGroupID MtID_sas;  // SAS table
extern HostMTGroupID MtID_s, MtID_g, MtID_d, MtID_c;  // surface, normal, depth, cel layers

// Locks (group, index) through the multithreading service; nothing without it or the group.
void vl_lock(HostMTGroupID group, int index);
void vl_unlock(HostMTGroupID group, int index);

// Hooks through which a shader kind lets the scene editor column change an instance's group.
// Each shader registers its own when its handler is activated; null hooks are skipped.
struct GroupOwnerHooks {
    void (*setGroup)(void *owner, int group);   // store the group and refresh the description
    void (*openOptions)(void *owner);           // open the instance's options panel
};
extern GroupOwnerHooks groupOwnerHooks[2];     // by owner type

SceneDataBase *DBA_GetSceneDataBase(int create);
void DBA_DeleteSceneDataBase();
int DBA_SetBoosterInst(void *inst);
int DBA_SetTracerInst(void *inst);
void *DBA_GetBoosterInst();
void *DBA_GetTracerInst();
void DBA_DelBoosterInst(void *inst);
void DBA_DelTracerInst(void *inst);
void DBA_SetFilterPluginFlag();
void DBA_RenderInit();

void DBS_InitSurfDataBase();
// Add the instance's surface to the list of its group (ET: VozuZivuzu, CS: VavEvorova).
void DBS_AddSurfNameET(void *inst, HostSurfaceID surface, int group);
void DBS_AddSurfNameCS(void *inst, HostSurfaceID surface, int group);
void DBS_DelSurfName(HostSurfaceID surface);
SurfaceRecord *DBS_GetSurfName(int group, int n);
int DBS_GetSurfNum(int group);
// The panel row of the n-th surface of group: "object : surface" with the object's file name
// after its last backslash or slash, "unknown : surface" when the path has neither, "Surface Error"
// without the host's surface service, and an empty row for an n out of range.
void DBS_SurfaceRowText(int group, int n, char *buffer, int length);
SurfaceRecord *DBS_SearchSurfName(HostSurfaceID surface, int *group);
void DBS_RefSurfName();
void DBS_IncSurfCnt(int type);
void DBS_DecSurfCnt(int type);

void SE_registerBank();
void SE_unregisterBank();
int cb_flags(void *item);
void *cb_query(void *item, void *out);
int cb_apply(int count, HostSEValuePair *pairs, void (*notify)(void));
int cb_compare(const void *a, const void *b);
void cb_jumpTo(void *item);
void cb_ShaderBeginProcess();
void cb_ShaderEndProcess();
