// The ZazoDezive image filter server: its instance life cycle (with its layer list), its
// registration in the scene database and the layer lock groups that live with it, render start,
// the capture settings and host buffers its layers ask for, the layers' pen-image textures, the
// processing of a finished frame with its object distance list, and the check that an image is
// still loaded.
#include "zazodezive/toon.h"

#include <stdlib.h>
#include <math.h>
#include <string.h>

#include "capture/buffer.h"
#include "module/common.h"
#include "module/database.h"
#include "module/global.h"
#include "panels/c_main.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/io.h"
#include "zazodezive/l_proc.h"
#include "zazodezive/pen_tex.h"

namespace {

// "Raw Value": the three raw colour buffers.
const int FLO_SOURCE_RAW_VALUE = 16;
// Buffers 0-11, 13 and 14: everything the visual editor can show.
const unsigned int TT_VISUAL_EDITOR_BUFFERS = 0x6FFF;

// Whether the edge tests of a layer read each spot's depth: the depth border, the normal-edge
// value and the Z check. With the host's depth on, that depth comes from the host's buffer.
int edgeTestsReadDepth(const EdgeLayerData *d)
{
    return d->depthBorder || d->normalParam != 0.0f || d->zCheck == 1;
}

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
    inst->textureFuncs = getService<HostTextureFuncs>(&LWTEXTUREFUNCS_GLOBAL_TBL);
    createLayerLockGroups();
    if (!DBA_SetTracerInst(inst)) {
        vl_ErrorDlg("ZazoDezive : InstanceRegist Error", nullptr);
        inst->valid = 0;
    }
    SetExtBufFlag(inst);
    return inst;
}

// Destroys the pen-image texture of every outline layer (active or not) through the service
// looked up now, or the one the instance kept.
void freePenTextures(TTInstance *inst)
{
    HostTextureFuncs *tf = getService<HostTextureFuncs>(&LWTEXTUREFUNCS_GLOBAL_TBL);
    if (!tf)
        tf = inst->textureFuncs;
    for (TTLayer *layer = inst->layerHead; layer; layer = layer->next)
        if (layer->type == TT_LAYER_EDGE && layer->data)
            FreePenTexture(static_cast<EdgeLayerData *>(layer->data), tf);
}

// (Re)makes the pen-image texture of every active outline layer; inactive layers give theirs up.
void makePenTextures(TTInstance *inst)
{
    inst->textureFuncs = getService<HostTextureFuncs>(&LWTEXTUREFUNCS_GLOBAL_TBL);
    for (TTLayer *layer = inst->layerHead; layer; layer = layer->next) {
        if (layer->type != TT_LAYER_EDGE || !layer->data)
            continue;
        EdgeLayerData *d = static_cast<EdgeLayerData *>(layer->data);
        if (layer->enabled == 1)
            MakePenTexture(d, inst->textureFuncs, layer->name);
        else
            FreePenTexture(d, inst->textureFuncs);
    }
}

// Whether frame is the last one the scene renders (with its frame step), after which no pen
// texture is needed any more. Unknown without the scene service.
bool sceneLastFrame(const HostSceneInfo *scene, HostFrame frame)
{
    if (!scene)
        return false;
    const HostFrame step = scene->frameStep > 0 ? scene->frameStep : 1;
    return frame > scene->frameEnd - step;
}

// The pen textures of a render that stopped before the scene's last frame go with the instance.
void TTDestroy(HostInstance instance)
{
    if (!instance)
        return;
    TTInstance *inst = static_cast<TTInstance *>(instance);
    freePenTextures(inst);
    DBA_DelTracerInst(inst);
    destroyLayerLockGroups();
    DelAllLayer(inst);
    vl_ClearImageList(&inst->editorImages);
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
    freePenTextures(dst);   // the layers that held them are replaced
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
    freePenTextures(inst);   // the layers that held them may be replaced
    int version = 0;
    TT_LoadMain(inst, state, &version);
    TT_WarnUnreadSettings(version);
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

// Every pixel's colour and alpha written back as rendered.
void passFrameThrough(const HostFilterAccess *access)
{
    if (!access->getLine || !access->setRGB || !access->setAlpha)
        return;
    for (int y = 0; y < access->height; ++y) {
        const float *r = access->getLine(HOST_BUF_RED, y);
        const float *g = access->getLine(HOST_BUF_GREEN, y);
        const float *b = access->getLine(HOST_BUF_BLUE, y);
        const float *a = access->getLine(HOST_BUF_ALPHA, y);
        for (int x = 0; x < access->width; ++x) {
            const float rgb[3] = {r ? r[x] : 0.0f, g ? g[x] : 0.0f, b ? b[x] : 0.0f};
            access->setRGB(x, y, rgb);
            access->setAlpha(x, y, a ? a[x] : 0.0f);
        }
    }
}

// Draws the instance's layers over the frame band by band. With the visual editor on (and in
// Layout) a first pass draws one band for the editor, which stays open on the frame until the
// user closes it; the frame itself is then drawn with the settings as they were left. After the
// scene's last frame the pen textures of all outline layers go, also when no layer was active.
void TTProcess(HostInstance instance, const HostFilterAccess *access)
{
    TTInstance *inst = static_cast<TTInstance *>(instance);
    if (!inst || !inst->valid || !access)
        return;
    inst->imageList = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
    inst->imageUtil = getService<HostImageUtil>(&LWIMAGEUTIL_GLOBAL_TBL);
    inst->objectInfo = getService<HostObjectInfo>(&LWOBJECTINFO_GLOBAL_TBL);
    inst->textureFuncs = getService<HostTextureFuncs>(&LWTEXTUREFUNCS_GLOBAL_TBL);
    const bool lastFrame = sceneLastFrame(getService<HostSceneInfo>(&LWSCENEINFO_GLOBAL_TBL), access->frame);
    inst->abortFlag = 0;

    if (GetActiveLayerNum(inst) == 0) {
        passFrameThrough(access);
        if (lastFrame)
            freePenTextures(inst);
        return;
    }
    if (inst->needAdditState)
        specialBufferAdditState();
    if (inst->bufferOptimize)
        specialBufferOptimize();

    MakeDistList(inst);
    inst->segBuffer = initTTbuffer(inst, access);
    if (TTbuffer *buf = inst->segBuffer) {
        if (inst->visualEditor && buf->renderType == TT_RENDER_LAYOUT) {
            int *st = inst->visualEditorState;
            st[VE_ORIGIN_X] = 0;
            st[VE_ORIGIN_Y] = 0;
            st[VE_BGVIEW] = 1;  // the editor opens showing the frame under the lines
            buf->editorPass = 1;
            if (layerProcess(inst, access)) {
                st[VE_RUNNING] = 1;
                TTEditOpen(inst, access);
                st[VE_RUNNING] = 0;
            }
        }
        buf->editorPass = 0;
        if (layerProcess(inst, access)) {
            if (!buf->singleLayer)
                copyCompToFrameRGBA(buf);
        } else {
            resetFrameRGBA(buf);
        }
    }
    if (lastFrame)
        freePenTextures(inst);
    ClearDistList(inst);
    destroyTTbuffer(inst->segBuffer);
    inst->segBuffer = nullptr;
}

// The gradient's light, looked up by the name it was loaded with.
void resolveFloItem(TTFloParam *fx)
{
    if (!fx->floItem && fx->floItemName[0])
        fx->floItem = vl_nametoItemID(fx->floItemName, HOST_ITEM_LIGHT);
}

// Bit of the buffer an outline layer's border test reads.
unsigned int borderBufferBit(int source)
{
    if (source == TT_BUFFER_VAVEVOROVA)
        return 0;
    if (source == TT_BUFFER_SOURCES - 1)   // "Surface Value"
        return TTSourceBufferBit(FLO_SOURCE_RAW_VALUE);
    return TTSourceBufferBit(source);
}

// The extra host buffers the layers read, then the pen-image textures of the render. A stroke FX
// reads its source only while its gradient is on, so a switched-off gradient asks for nothing,
// as the capture settings and the line drawing already have it. The visual editor asks for every
// buffer it can show.
unsigned int TTFlags(HostInstance instance)
{
    TTInstance *inst = static_cast<TTInstance *>(instance);
    if (!inst || !inst->valid)
        return 0;
    DBA_RenderInit();
    if (!DBA_GetSceneDataBase(0))
        return 0;
    unsigned int mask = 0;
    for (TTLayer *layer = inst->layerHead; layer; layer = layer->next) {
        layer->targa = nullptr;
        if (layer->enabled != 1 || !layer->data)
            continue;
        if (layer->type == TT_LAYER_EDGE) {
            EdgeLayerData *d = static_cast<EdgeLayerData *>(layer->data);
            for (TTFloParam &fx : d->fxParam) {
                resolveFloItem(&fx);
                if (fx.floEnabled)
                    mask |= TTSourceBufferBit(fx.floSource);
            }
            if (inst->useLWDepth && edgeTestsReadDepth(d))
                mask |= 1u << HOST_BUF_DEPTH;
            if (d->bufferBorder)
                mask |= borderBufferBit(d->bufferSource);
        } else if (layer->type == TT_LAYER_TONE) {
            const ToneLayerData *d = static_cast<const ToneLayerData *>(layer->data);
            mask |= TTSourceBufferBit(FLO_SOURCE_RAW_VALUE);
            mask |= TTSourceBufferBit(d->gradient.floSource);
        }
    }
    if (inst->visualEditor)
        mask = TT_VISUAL_EDITOR_BUFFERS;
    makePenTextures(inst);
    return mask;
}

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
    memset(inst->editorBindings, 0, sizeof(inst->editorBindings));
    inst->panelX = inst->panelY = -1;
    inst->currentIndex = -1;
    inst->editorMode = 0;
    inst->editorFrame = nullptr;
    inst->editorRaster = nullptr;
    TT_SetOptionDefaults(inst);  // every stored option, from the storage tables
    inst->abortFlag = 0;
    inst->needAdditState = 0;
    inst->groupIDCount = 32;
    inst->groupRow = 0;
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
        depth = edgeTestsReadDepth(d);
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
    return vl_imageListed(getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL), image);
}

int TTHandler(int version, HostGlobalFunc global, void *local, void *)
{
    static const HandlerFuncs funcs = {
        TTCreate, TTDestroy, TTCopy, TTLoad, TTSave, TTDescribe, // instance
        nullptr, nullptr,                                        // no items
        TTInit, TTCleanup, TTNewTime,                            // render
        nullptr, nullptr, TTProcess, TTFlags};                   // per frame
    return vl_activateHandler(version, global, local, HANDLER_IMAGE_FILTER, &funcs, nullptr);
}

HostError TTOptions(HostInstance instance)
{
    TTInstance *inst = static_cast<TTInstance *>(instance);
    if (!inst || !inst->valid)
        return nullptr;
    DBS_RefSurfName();
    return TTEditOpen(inst, nullptr);
}

int TTInterface(int version, HostGlobalFunc global, void *local, void *)
{
    const int result = vl_interfaceActivate(version, global, local);
    if (result == HOST_AFUNC_OK)
        static_cast<HostInterface *>(local)->options = TTOptions;
    return result;
}

unsigned int TTSourceBufferBit(int source)
{
    // Host buffer of sources 1-15; 16 is the three raw colour buffers.
    static const int hostBuffer[16] = {
        -1,                   // 0 "Alpha": the frame's own alpha
        HOST_BUF_LUMINOUS,    HOST_BUF_DIFFUSE,    HOST_BUF_SPECULAR,  HOST_BUF_MIRROR,
        HOST_BUF_TRANS,       HOST_BUF_SHADING,    HOST_BUF_DIFFSHADE, HOST_BUF_SPECSHADE,
        HOST_BUF_SHADOW,      HOST_BUF_GEOMETRY,   HOST_BUF_DEPTH,     HOST_BUF_SPECIAL,
        HOST_BUF_RAW_RED,     HOST_BUF_RAW_GREEN,  HOST_BUF_RAW_BLUE};
    if (source == FLO_SOURCE_RAW_VALUE)
        return (1u << HOST_BUF_RAW_RED) | (1u << HOST_BUF_RAW_GREEN) | (1u << HOST_BUF_RAW_BLUE);
    if (source < 1 || source >= FLO_SOURCE_RAW_VALUE)
        return 0;
    return 1u << hostBuffer[source];
}

void MakeDistList(TTInstance *inst)
{
    if (!inst)
        return;
    ClearDistList(inst);
    HostItemInfo *items = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    HostCameraInfo *camera = getService<HostCameraInfo>(&LWCAMERAINFO_GLOBAL_TBL);
    HostSceneInfo *scene = getService<HostSceneInfo>(&LWSCENEINFO_GLOBAL_TBL);
    HostTimeInfo *timeInfo = getService<HostTimeInfo>(&LWTIMEINFO_GLOBAL_TBL);
    if (!items || !camera || !scene || !timeInfo || !scene->renderCamera || !items->first ||
        !items->next || !items->param)
        return;
    const HostTime time = timeInfo->time;
    HostItemID cam = scene->renderCamera(time);
    if (!cam)
        return;
    double camPos[3] = {0, 0, 0};
    items->param(cam, HOST_PARAM_W_POSITION, time, camPos);
    int count = 0;
    for (HostItemID o = items->first(HOST_ITEM_OBJECT, nullptr); o; o = items->next(o))
        ++count;
    if (count == 0)
        return;
    inst->distList = static_cast<TTDistEntry *>(calloc(static_cast<size_t>(count), sizeof(TTDistEntry)));
    if (!inst->distList)
        return;
    int i = 0;
    for (HostItemID o = items->first(HOST_ITEM_OBJECT, nullptr); o && i < count; o = items->next(o), ++i) {
        double p[3] = {0, 0, 0};
        items->param(o, HOST_PARAM_W_POSITION, time, p);
        const double dx = p[0] - camPos[0], dy = p[1] - camPos[1], dz = p[2] - camPos[2];
        inst->distList[i].object = o;
        inst->distList[i].distance = static_cast<float>(sqrt(dx * dx + dy * dy + dz * dz));
    }
    inst->distCount = i;
}

void ClearDistList(TTInstance *inst)
{
    if (!inst)
        return;
    free(inst->distList);
    inst->distList = nullptr;
    inst->distCount = 0;
}

float getObjDist(const TTInstance *inst, HostItemID object)
{
    if (!inst || !inst->distList)
        return 0.0f;
    for (int i = 0; i < inst->distCount; ++i)
        if (inst->distList[i].object == object)
            return inst->distList[i].distance;
    return 0.0f;
}
