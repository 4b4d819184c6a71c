// The ZazoDezive image filter's instance life cycle (with its layer list), its registration in
// the scene database and the layer lock groups that live with it, render start, the capture
// settings its layers ask of the pixel filter, and the check that an image is still loaded.
#include "zazodezive/toon.h"

#include <stdlib.h>
#include <string.h>

#include "capture/buffer.h"
#include "module/common.h"
#include "module/database.h"
#include "module/global.h"
#include "zazodezive/io.h"

namespace {

HostInstance TTCreate(void *, void *, HostError *error)
{
    TTInstance *inst = static_cast<TTInstance *>(calloc(1, sizeof(TTInstance)));
    if (!inst || !AddLayer(inst, TT_LAYER_EDGE, 0)) {
        free(inst);
        if (error)
            *error = "Data Instance Error!";
        return nullptr;
    }
    TTSetDefaults(inst);
    createLayerLockGroups();
    if (!DBA_SetTracerInst(inst)) {
        vl_ErrorDlg("ZazoDezive : InstanceRegist Error", nullptr);
        inst->valid = 0;
    }
    SetExtBufFlag(inst);
    return inst;
}

void TTDestroy(HostInstance instance)
{
    if (!instance)
        return;
    TTInstance *inst = static_cast<TTInstance *>(instance);
    DBA_DelTracerInst(inst);
    destroyLayerLockGroups();
    DelAllLayer(inst);
    free(inst);
}

// The stored settings of the options page.
void copyOptions(TTInstance *dst, const TTInstance *src)
{
    memcpy(dst->description, src->description, sizeof(dst->description));
    dst->bufferDivision = src->bufferDivision;
    dst->bufferOptimize = src->bufferOptimize;
    dst->mapSegmentMB = src->mapSegmentMB;
    dst->aaLevel = src->aaLevel;
    dst->aaAdaptive = src->aaAdaptive;
    dst->aaResampling = src->aaResampling;
    dst->haAntialias = src->haAntialias;
    dst->visualEditor = src->visualEditor;
    dst->aaTolerance = src->aaTolerance;
    dst->useLWDepth = src->useLWDepth;
    dst->rtTransparency = src->rtTransparency;
    dst->rtTransparencyLimit = src->rtTransparencyLimit;
    dst->rtReflection = src->rtReflection;
    dst->rtReflectionLimit = src->rtReflectionLimit;
    dst->toonMapOutput = src->toonMapOutput;
    memcpy(dst->mapPath, src->mapPath, sizeof(dst->mapPath));
    dst->exportLayered = src->exportLayered;
    dst->disableVavEvorova = src->disableVavEvorova;
    dst->disableColor = src->disableColor;
    memcpy(dst->disableColorRGB, src->disableColorRGB, sizeof(dst->disableColorRGB));
}

// Settings and layers are copied; the copy's keys, editor handles and frame records stay its own.
HostError TTCopy(HostInstance to, HostInstance from)
{
    TTInstance *dst = static_cast<TTInstance *>(to);
    const TTInstance *src = static_cast<const TTInstance *>(from);
    if (!dst || !src || dst == src || !dst->valid)
        return nullptr;
    copyOptions(dst, src);
    CopyLayerList(dst, src);
    dst->currentLayer = dst->layerHead;
    dst->layerCount = GetLayerNum(dst);
    SetExtBufFlag(dst);
    return nullptr;
}

HostError TTLoad(HostInstance instance, const HostLoadState *state)
{
    TTInstance *inst = static_cast<TTInstance *>(instance);
    if (!inst || !inst->valid)
        return nullptr;
    TT_LoadMain(inst, state);
    inst->layerCount = GetLayerNum(inst);
    SetExtBufFlag(inst);
    return nullptr;
}

HostError TTSave(HostInstance instance, const HostSaveState *state)
{
    TTInstance *inst = static_cast<TTInstance *>(instance);
    if (inst && inst->valid)
        TT_SaveMain(inst, state);
    return nullptr;
}

const char *TTDescribe(HostInstance instance)
{
    return instance ? static_cast<TTInstance *>(instance)->description : "";
}

HostError TTInit(HostInstance instance, int)
{
    TTInstance *inst = static_cast<TTInstance *>(instance);
    if (!inst || !inst->valid)
        return nullptr;
    DBA_RenderInit();
    GetRenderBuffer();
    return nullptr;
}

void TTCleanup(HostInstance) {}
HostError TTNewTime(HostInstance, HostFrame, HostTime) { return nullptr; }

// With no layer to draw the frame passes through unchanged.
void TTProcess(HostInstance, const HostFilterAccess *) {}
unsigned int TTFlags(HostInstance) { return 0; }

} // namespace

void TTSetDefaults(TTInstance *inst)
{
    if (!inst)
        return;
    inst->valid = 1;
    inst->imageList = nullptr;
    inst->imageUtil = nullptr;
    inst->objectInfo = nullptr;
    inst->textureFuncs = nullptr;
    memset(inst->description, 0, sizeof(inst->description));
    memset(inst->editorControls, 0, sizeof(inst->editorControls));
    inst->editorSelection[0] = inst->editorSelection[1] = -1;
    inst->bufferDivision = 10;
    inst->bufferOptimize = 0;
    inst->mapSegmentMB = 8;
    inst->aaLevel = 0;
    inst->aaAdaptive = 0;
    inst->aaResampling = 0;
    inst->haAntialias = 1;
    inst->visualEditor = 0;
    inst->aaTolerance = 0.005f;
    inst->useLWDepth = 0;
    inst->rtTransparency = 0;
    inst->rtTransparencyLimit = 50.0f;
    inst->rtReflection = 0;
    inst->rtReflectionLimit = 50.0f;
    inst->toonMapOutput = 0;
    memset(inst->mapPath, 0, sizeof(inst->mapPath));
    inst->exportLayered = 0;
    inst->disableVavEvorova = 0;
    inst->disableColor = 0;
    memset(inst->disableColorRGB, 255, sizeof(inst->disableColorRGB));
    inst->abortFlag = 0;
    inst->needAdditState = 0;
    inst->editorValues[0] = 32;
    inst->editorValues[1] = 0;
    memset(inst->visualEditorState, 0, sizeof(inst->visualEditorState));
}

namespace {

// Sources of a stroke FX gradient that the capture must provide.
enum {
    SRC_DEPTH = 11,
    SRC_CEL = 21,
    SRC_NORMAL_FIRST = 22,
    SRC_NORMAL_LAST = 27,
    SRC_LIGHT_INCIDENCE = 31,
    SRC_CAMERA_LIGHT = 32
};

// What one active layer needs captured; returns whether it needs depth.
int layerNeeds(const TTLayer *layer, TTInstance *inst, SceneDataBase *db)
{
    int depth = 0;
    if (layer->type == TT_LAYER_EDGE && layer->data) {
        const EdgeLayerData *d = static_cast<const EdgeLayerData *>(layer->data);
        if (d->normalEdge)
            db->needNormals = 1;
        if (d->depthBorder || d->normalParam != 0.0f || d->zCheck == 1)
            depth = 1;
        if (d->bufferBorder && d->bufferSource == TT_BUFFER_VAVEVOROVA)
            db->needCel = 1;
        if (d->objectExpand)
            inst->needAdditState = 1;
        for (const TTFloParam &fx : d->fxParam) {
            if (!fx.floEnabled)
                continue;
            const int source = fx.floSource;
            if (source == SRC_CEL) {
                db->needCel = 1;
            } else if (source >= SRC_NORMAL_FIRST && source <= SRC_NORMAL_LAST) {
                db->needNormals = 1;
            } else if (source == SRC_LIGHT_INCIDENCE || source == SRC_CAMERA_LIGHT) {
                db->needNormals = 1;
                db->needLightPos = 1;
                depth = 1;
            } else if (source == SRC_DEPTH) {
                depth = 1;
            }
        }
    } else if (layer->type == TT_LAYER_TONE && layer->data) {
        if (static_cast<const ToneLayerData *>(layer->data)->toneType == TT_TONE_PAINTMAP)
            db->needNormals = 1;
    }
    return depth;
}

} // namespace

int SetExtBufFlag(TTInstance *inst)
{
    SceneDataBase *db = DBA_GetSceneDataBase(0);
    if (!inst || !inst->valid || !db)
        return 0;
    if (inst->visualEditorState[0])
        return inst->visualEditorState[0];
    db->tileDivision = inst->bufferDivision;
    db->bufferOptimize = inst->bufferOptimize;
    db->captureFactorWanted = inst->aaLevel;
    db->adaptiveCheck = inst->aaAdaptive;
    db->depthTolerance = inst->aaTolerance;
    db->disableVavEvorova = inst->disableVavEvorova;
    db->disableColor = inst->disableColor;
    memcpy(db->disableColorRGB, inst->disableColorRGB, sizeof(db->disableColorRGB));
    db->traceTransparency = inst->rtTransparency;
    db->transparencyThreshold = inst->rtTransparencyLimit * 0.01f;
    db->traceReflection = inst->rtReflection;
    db->reflectionThreshold = inst->rtReflectionLimit * 0.01f;

    db->needNormals = 0;
    db->needLWDepth = 0;
    db->needBufferDepth = 0;
    db->needCel = 0;
    db->needLightPos = 0;
    inst->needAdditState = 0;
    int depth = 0;
    if (inst->visualEditor) {
        db->needNormals = 1;
        db->needCel = 1;
        db->needLightPos = 1;
        depth = 1;
    }
    for (const TTLayer *layer = inst->layerHead; layer; layer = layer->next)
        if (layer->enabled == 1 && layerNeeds(layer, inst, db))
            depth = 1;
    if (depth) {
        if (inst->useLWDepth)
            db->needLWDepth = 1;
        else
            db->needBufferDepth = 1;
    }
    return depth;
}

int CheckImageList(HostImageID image)
{
    HostImageList *list = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
    if (!image || !list)
        return 0;
    for (HostImageID known = list->first(); known; known = list->next(known))
        if (known == image)
            return 1;
    return 0;
}

int TTHandler(int version, HostGlobalFunc global, void *local, void *)
{
    const int result = vl_handlerActivate(version, global);
    if (result != HOST_AFUNC_OK)
        return result;
    HostImageFilterHandler *handler = static_cast<HostImageFilterHandler *>(local);
    if (!handler || !handler->inst || !handler->rend)
        return HOST_AFUNC_BADLOCAL;
    handler->inst->create = TTCreate;
    handler->inst->destroy = TTDestroy;
    handler->inst->copy = TTCopy;
    handler->inst->load = TTLoad;
    handler->inst->save = TTSave;
    handler->inst->describe = TTDescribe;
    handler->rend->init = TTInit;
    handler->rend->cleanup = TTCleanup;
    handler->rend->newTime = TTNewTime;
    handler->process = TTProcess;
    handler->flags = TTFlags;
    return HOST_AFUNC_OK;
}

int TTInterface(int version, HostGlobalFunc global, void *local, void *)
{
    return vl_interfaceActivate(version, global, local);
}
