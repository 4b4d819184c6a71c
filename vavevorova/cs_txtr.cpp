// VavEvorova's textures: the two texture contexts and their 31 gradient inputs, the texture
// access built from a shaded spot, key and tone texture evaluation, the UV image texture of
// "Anisotropy 2", the shared texture editor and the registry of live instances.
#include "vavevorova/cs_txtr.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "module/common.h"
#include "module/global.h"
#include "vavevorova/cel.h"
#include "vavevorova/celshade.h"

// Made by CScreateContexts and nulled by CSdestroyContexts; copyTexture and the cel and tone
// textures use them as their contexts.
HostTxtrContextID tx_contextFilt = nullptr;
HostTxtrContextID tx_contextTone = nullptr;
// Input counts per context, filter first. makeContext takes that many descriptors from the start
// of CStxtDesc, so the filter context's inputs are a prefix of the tone context's.
const int ctxtNum[2] = {CS_KEY_INPUTS, CS_TONE_INPUTS};

#define HALF_PI 1.5707963268
#define PI 3.1415926536

// Entry i describes input i+1 of the IN_ enum. Entries from "Shading" on follow the order of
// resultValue. Reordering any row changes what every later input returns.
const CSInputDesc CStxtDesc[CS_TONE_INPUTS] = {
    {"Bump", 0.0, 1.0, 2, 4, -1},
    {"Slope", 0.0, 1.0, 2, 12, -1},
    {"Incidence Angle", 0.0, HALF_PI, 5, 4, -1},
    {"Light Incidence", 0.0, HALF_PI, 5, 4, 1},
    {"Distance to Camera", 0.0, 10.0, 3, 4, 2},
    {"Distance to Object", 0.0, 10.0, 3, 4, 0},
    {"X Distance to Object", 0.0, 10.0, 3, 4, 0},
    {"Y Distance to Object", 0.0, 10.0, 3, 4, 0},
    {"Z Distance to Object", 0.0, 10.0, 3, 4, 0},
    {"Distance to Pivot Point", 0.0, 10.0, 3, 4, -1},
    {"X Distance to Pivot Point", 0.0, 10.0, 3, 4, -1},
    {"Y Distance to Pivot Point", 0.0, 10.0, 3, 4, -1},
    {"Z Distance to Pivot Point", 0.0, 10.0, 3, 4, -1},
    {"Weight Map", -1.0, 1.0, 4, 4, 4},
    {"Camera and Light Angle", 0.0, PI, 5, 12, 1},
    {"Shading", 0.0, 1.0, 4, 4, -1},
    {"DiffuseShade", 0.0, 1.0, 4, 4, -1},
    {"SpecularShade", 0.0, 1.0, 4, 4, -1},
    {"CelShade", 0.0, 1.0, 4, 4, -1},
    {"Luminosity", 0.0, 1.0, 4, 4, -1},
    {"Diffuse", 0.0, 1.0, 4, 4, -1},
    {"Specular", 0.0, 1.0, 4, 4, -1},
    {"Reflection", 0.0, 1.0, 4, 4, -1},
    {"Transparency", 0.0, 1.0, 4, 4, -1},
    {"Translucency", 0.0, 1.0, 4, 4, -1},
    {"R", 0.0, 1.0, 4, 4, -1},
    {"G", 0.0, 1.0, 4, 4, -1},
    {"B", 0.0, 1.0, 4, 4, -1},
    {"Raw R", 0.0, 1.0, 4, 4, -1},
    {"Raw G", 0.0, 1.0, 4, 4, -1},
    {"Raw B", 0.0, 1.0, 4, 4, -1},
};

namespace {

// Numbered from 1 because the context callbacks add 1 to the host's 0-based input index.
enum {
    IN_BUMP = 1,
    IN_SLOPE,
    IN_INCIDENCE,
    IN_LIGHT_INCIDENCE,
    IN_CAMERA_DISTANCE,
    IN_OBJECT_DISTANCE,
    IN_OBJECT_X,
    IN_OBJECT_Y,
    IN_OBJECT_Z,
    IN_PIVOT_DISTANCE,
    IN_PIVOT_X,
    IN_PIVOT_Y,
    IN_PIVOT_Z,
    IN_WEIGHT_MAP,
    IN_CAMERA_LIGHT,
    IN_SHADING   // 16: the first of the sixteen CelShadeResult values
};

// Services the inputs read, looked up when the first context is made (with item functions).
const HostItemInfo *itemInfo = nullptr;
// Set only by CScreateContexts and cleared by CSdestroyContexts; CSinitInput and weightMapValue
// check them for null.
const HostLightInfo *lightInfo = nullptr;
const HostObjectInfo *objectInfo = nullptr;

// The shared texture editor, made on first use.
HostTxEditorID txEditor = nullptr;

// Live instances.
VavEvorovaInstance **registry = nullptr;
// Count of live entries and allocated slots; registry is null whenever both are 0.
int registryCount = 0, registryCapacity = 0;

void *hostService(const char *name)
{
    return global_func ? global_func(name, HOST_GLOBAL_TRANSIENT) : nullptr;
}

const HostTextureFuncs *textureService()
{
    return static_cast<const HostTextureFuncs *>(hostService(HOST_TEXTUREFUNCS_NAME));
}

const HostTextureEditorFuncs *editorService()
{
    return static_cast<const HostTextureEditorFuncs *>(hostService(HOST_TEXTUREEDITOR_NAME));
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double length(const double v[3]) { return sqrt(dot(v, v)); }

// Direction from the chosen light to the spot: a distant light gives its own direction.
void lightDirection(const CSInputData *data, const double spot[3], double L[3])
{
    // A non-zero fourth component means the vector is already a direction. Otherwise it is a
    // position, and the result points from it to the spot. The result is normalised; a zero length
    // falls back to +X so callers never divide by zero.
    static const double origin[4] = {0, 0, 0, 0};
    const double *v = data ? data->vector : origin;
    if (v[3] != 0.0) {
        L[0] = v[0], L[1] = v[1], L[2] = v[2];
    } else {
        for (int c = 0; c < 3; ++c)
            L[c] = spot[c] - v[c];
    }
    const double d = length(L);
    if (d == 0.0) {
        L[0] = 1.0, L[1] = 0.0, L[2] = 0.0;
        return;
    }
    for (int c = 0; c < 3; ++c)
        L[c] /= d;
}

// Sum over the polygon's vertex slots of vertex weight times the weight map's value; 1.0 when
// the map or the mesh is not there to give one.
double weightMapValue(const CSInputData *data, const HostTextureAccess *access)
{
    // With no map name, object info or object ID, the value is a neutral 1.0.
    if (!data || !data->mapName[0] || !objectInfo || !objectInfo->meshInfo || !access->objID)
        return 1.0;
    HostMeshInfo *mesh = objectInfo->meshInfo(access->objID, 1);
    if (!mesh)
        return 1.0;
    // Stays 1.0 when the named map is not found. Once it is found the sum restarts from 0 and adds
    // weight times map value over at most four vertex slots, skipping empty ones.
    double sum = 1.0;
    HostVMapID map = mesh->vmapLookup ? mesh->vmapLookup(mesh, HOST_VMAP_WGHT, data->mapName) : nullptr;
    if (map && mesh->pntVPGet) {
        sum = 0.0;
        const int count = access->vertCount < 4 ? access->vertCount : 4;
        for (int i = 0; i < count; ++i) {
            float value = 0.0f;
            if (access->verts[i] != HOST_NO_POINT &&
                mesh->pntVPGet(mesh, map, access->verts[i], access->polygon, &value))
                sum += access->weights[i] * value;
        }
    }
    // The mesh info is released before returning on every path after it was obtained.
    if (mesh->destroy)
        mesh->destroy(mesh);
    return sum;
}

// Index 0 is the first CelShadeResult input ("Shading"). For example, input "R" is number 26, so
// index 10, which reads color[0]. Out-of-range indexes give 1.0.
double resultValue(const CelShadeResult *r, int index)
{
    switch (index) {
    case 0: return r->totalIntensity;
    case 1: return r->diffuseIntensity;
    case 2: return r->specularIntensity;
    case 3: return r->keyValue;
    case 4: return r->luminous;
    case 5: return r->diffuse;
    case 6: return r->specular;
    case 7: return r->mirror;
    case 8: return r->transparency;
    case 9: return r->translucency;
    case 10: case 11: case 12: return r->color[index - 10];
    case 13: case 14: case 15: return r->rawColor[index - 13];
    default: return 1.0;
    }
}

// ---- context callbacks (input is the index in the context's list, from 0) ----------------------

void *inputInit(void *, int input, HostItemID item, HostTime time)
{
    // The layer data is zeroed storage filled by CSinitInput with the 1-based input number. A
    // failed calloc returns null, which CSinputValue accepts as no data.
    CSInputData *data = static_cast<CSInputData *>(calloc(1, sizeof(CSInputData)));
    if (data)
        CSinitInput(data, input + 1, item, time);
    return data;
}

double inputEvaluate(void *, int input, void *layerData, const HostTextureAccess *access)
{
    // The shade result arrives through access->userData, which CSevalKeyTexture and
    // CSevalToneTexture set just before evaluating.
    const CelShadeResult *result = access ? static_cast<const CelShadeResult *>(access->userData) : nullptr;
    return CSinputValue(input + 1, layerData, access, result);
}

// Frees the block inputInit allocated.
void inputCleanup(void *, int, void *layerData) { free(layerData); }

HostTxtrContextID makeContext(const HostTextureFuncs *tf, int count)
{
    // Sized for the larger tone list, so count must not exceed CS_TONE_INPUTS.
    HostTxtrInput inputs[CS_TONE_INPUTS];
    for (int i = 0; i < count; ++i) {
        const CSInputDesc &d = CStxtDesc[i];
        inputs[i] = {d.name, d.rangeStart, d.rangeEnd, d.type, d.flags, d.itemKind};
    }
    HostTxtrContextFuncs funcs = {nullptr, inputInit, inputEvaluate, inputCleanup};
    return tf->contextCreate(inputs, count, &funcs);
}

// Row-major 3x3: indexes 0, 4 and 8 become 1.
void identity(double m[9])
{
    for (int i = 0; i < 9; ++i)
        m[i] = i % 4 == 0 ? 1.0 : 0.0;
}

// Routes the editor's removal notice into CStextureRemoved, which clears the owning instance's
// slot.
void editorRemoved(void *, HostTextureID texture) { CStextureRemoved(texture); }

} // namespace

// ---- contexts --------------------------------------------------------------------------------

void CScreateContexts()
{
    const HostTextureFuncs *tf = textureService();
    if (!tf || !tf->contextCreate)
        return;
    // The item, light and object services are looked up only when neither context exists yet and
    // CSBootMode is 1. Otherwise they keep their earlier values or stay null.
    if (!tx_contextFilt && !tx_contextTone && CSBootMode == 1) {
        itemInfo = getService<const HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
        lightInfo = getService<const HostLightInfo>(&LWLIGHTINFO_GLOBAL_TBL);
        objectInfo = getService<const HostObjectInfo>(&LWOBJECTINFO_GLOBAL_TBL);
    }
    // Each context is created only when missing, so calling this again is harmless and fills in a
    // context whose earlier creation failed.
    if (!tx_contextFilt)
        tx_contextFilt = makeContext(tf, ctxtNum[0]);
    if (!tx_contextTone)
        tx_contextTone = makeContext(tf, ctxtNum[1]);
}

void CSdestroyContexts()
{
    // The editor goes first, before the contexts its textures were made in.
    if (txEditor) {
        const HostTextureEditorFuncs *ef = editorService();
        if (ef && ef->destroy)
            ef->destroy(txEditor);
        txEditor = nullptr;
    }
    const HostTextureFuncs *tf = textureService();
    if (tf && tf->contextDestroy) {
        if (tx_contextFilt)
            tf->contextDestroy(tx_contextFilt);
        if (tx_contextTone)
            tf->contextDestroy(tx_contextTone);
    }
    // Nulled even when the texture service is missing, so the next CScreateContexts starts from
    // scratch.
    tx_contextFilt = nullptr;
    tx_contextTone = nullptr;
    itemInfo = nullptr;
    lightInfo = nullptr;
    objectInfo = nullptr;
}

HostTextureID CScreateTexture(HostTxtrContextID context)
{
    const HostTextureFuncs *tf = textureService();
    if (!tf || !tf->create)
        return nullptr;
    // The context decides which gradient inputs the new texture offers.
    return tf->create(HOST_TEXTURE_COLOR, "Veltor Texture", context);
}

// ---- gradient inputs -------------------------------------------------------------------------

void CSinitInput(CSInputData *data, int input, HostItemID item, HostTime time)
{
    // Cleared first, so mapName stays terminated after the bounded strncpy below, and vector is
    // zero for inputs that read nothing.
    memset(data, 0, sizeof(*data));
    data->input = input;
    if (!item)
        return;
    switch (input) {
    case IN_LIGHT_INCIDENCE:
    case IN_CAMERA_LIGHT:
        // A negative result from CSgetLightVector leaves hasItem 0 and a zero vector.
        // lightDirection then treats the vector as a position at the origin.
        if (CSgetLightVector(itemInfo, lightInfo, item, time, data->vector) >= 0)
            data->hasItem = 1;
        else
            memset(data->vector, 0, sizeof(data->vector));
        break;
    case IN_CAMERA_DISTANCE:
    case IN_OBJECT_DISTANCE:
    case IN_OBJECT_X:
    case IN_OBJECT_Y:
    case IN_OBJECT_Z:
        if (itemInfo && itemInfo->param) {
            itemInfo->param(item, HOST_PARAM_W_POSITION, time, data->vector);
            data->hasItem = 1;
        }
        break;
    case IN_PIVOT_DISTANCE:
    case IN_PIVOT_X:
    case IN_PIVOT_Y:
    case IN_PIVOT_Z:
        if (itemInfo && itemInfo->param) {
            itemInfo->param(item, HOST_PARAM_PIVOT, time, data->vector);
            data->hasItem = 1;
        }
        break;
    case IN_WEIGHT_MAP: {
        // For the weight map input the item argument is taken as the map's name.
        const char *name = static_cast<const char *>(item);
        strncpy(data->mapName, name, sizeof(data->mapName) - 1);
        data->hasItem = 1;
        break;
    }
    default:
        break;
    }
}

double CSinputValue(int input, const void *layerData, const HostTextureAccess *access,
                    const CelShadeResult *result)
{
    if (!access)
        return 0.0;
    const CSInputData *data = static_cast<const CSInputData *>(layerData);
    static const double zero[3] = {0, 0, 0};
    const double *item = data ? data->vector : zero;
    double d[3];
    switch (input) {
    case IN_BUMP:
        return access->bump;
    case IN_SLOPE: {
        // 1 minus the normal's y component over its length: an upward normal gives 0, a horizontal
        // one 1, a downward one 2. A zero normal gives 0.
        const double n = length(access->wNorm);
        return n == 0.0 ? 0.0 : 1.0 - access->wNorm[1] / n;
    }
    case IN_INCIDENCE:
        // Scales the clamped cosine CSfillAccess stores: cosine 0.5 gives about 0.785.
        return HALF_PI * access->incidence;
    case IN_LIGHT_INCIDENCE:
    case IN_CAMERA_LIGHT: {
        double L[3], N[3];
        lightDirection(data, access->wPos, L);
        const double *from = input == IN_LIGHT_INCIDENCE ? access->wNorm : access->rayDir;
        memcpy(N, from, sizeof(N));
        const double n = length(N);
        if (n > 0.0)
            for (int c = 0; c < 3; ++c)
                N[c] /= n;
        // Equals HALF_PI times (1 - cos). Facing the light gives 0, a right angle about 1.571,
        // facing away about 3.142. The light is compared with the surface normal for light
        // incidence and with the ray direction for the camera-light angle.
        return (dot(N, L) - 1.0) * -HALF_PI;
    }
    case IN_CAMERA_DISTANCE: {
        // Without an item the ray source stands in as the camera position.
        const double *camera = data && data->hasItem ? data->vector : access->raySource;
        for (int c = 0; c < 3; ++c)
            d[c] = access->wPos[c] - camera[c];
        return length(d);
    }
    case IN_OBJECT_DISTANCE:
    case IN_OBJECT_X:
    case IN_OBJECT_Y:
    case IN_OBJECT_Z:
        for (int c = 0; c < 3; ++c)
            d[c] = access->wPos[c] - item[c];
        // The axis inputs index d by their offset from the X input: Y gives d[1]. The value is an
        // absolute distance along that axis.
        return input == IN_OBJECT_DISTANCE ? length(d) : fabs(d[input - IN_OBJECT_X]);
    case IN_PIVOT_DISTANCE:
    case IN_PIVOT_X:
    case IN_PIVOT_Y:
    case IN_PIVOT_Z:
        for (int c = 0; c < 3; ++c)
            d[c] = access->oPos[c] - item[c];
        return input == IN_PIVOT_DISTANCE ? length(d) : fabs(d[input - IN_PIVOT_X]);
    case IN_WEIGHT_MAP:
        return weightMapValue(data, access);
    default:
        // Inputs 16 to 31 read the shade result; a missing result gives 1.0.
        if (input >= IN_SHADING && input <= CS_TONE_INPUTS)
            return result ? resultValue(result, input - IN_SHADING) : 1.0;
        return 1.0;
    }
}

// ---- evaluation ------------------------------------------------------------------------------

void CSfillAccess(HostTextureAccess *access, const VavEvorovaInstance *inst, const HostShaderAccess *sa)
{
    // A null shader access still yields a usable record: identity transforms, unit scale, no
    // polygon and the instance's surface.
    memset(access, 0, sizeof(*access));
    identity(access->toWorld);
    identity(access->toObject);
    access->oScl[0] = access->oScl[1] = access->oScl[2] = 1.0;
    access->surfID = inst ? inst->surface : nullptr;
    access->polygon = HOST_NO_POLYGON;
    if (!sa)
        return;
    memcpy(access->oPos, sa->oPos, sizeof(access->oPos));
    memcpy(access->wPos, sa->wPos, sizeof(access->wPos));
    memcpy(access->gNorm, sa->gNorm, sizeof(access->gNorm));
    memcpy(access->wNorm, sa->wNorm, sizeof(access->wNorm));
    memcpy(access->raySource, sa->raySource, sizeof(access->raySource));
    memcpy(access->rayDir, sa->rayDir, sizeof(access->rayDir));
    access->spotSize = sa->spotSize;
    // Clamped to 0 to 1, so back-facing spots count as 0.
    access->incidence = sa->cosine < 0.0 ? 0.0 : (sa->cosine > 1.0 ? 1.0 : sa->cosine);
    const double ax = fabs(sa->wNorm[0]), ay = fabs(sa->wNorm[1]), az = fabs(sa->wNorm[2]);
    // The axis of the normal's largest component, ties going to the lower axis: normal (0.2, -0.9,
    // 0.3) gives 1.
    access->axis = ax >= ay && ax >= az ? 0 : (ay >= az ? 1 : 2);
    access->objID = sa->objID;
    // The instance's surface takes precedence; the shaded spot's surface is used only when the
    // instance gives none.
    if (!access->surfID)
        access->surfID = sa->surfID;
    access->polygon = sa->polygon;
    // At most four vertex slots are copied, matching the fixed arrays; a negative count becomes 0.
    const int count = sa->vertCount < 0 ? 0 : (sa->vertCount > 4 ? 4 : sa->vertCount);
    access->vertCount = count;
    for (int i = 0; i < count; ++i) {
        access->verts[i] = sa->verts[i];
        access->weights[i] = sa->weights[i];
    }
}

void CSevalKeyTexture(const VavEvorovaInstance *inst, HostTextureID texture, const HostShaderAccess *sa,
                      const CelShadeResult *result, const double view[3], double color[3])
{
    const HostTextureFuncs *tf = inst ? inst->textureFuncs : nullptr;
    if (!texture || !tf || !tf->evaluateTexture)
        return;
    HostTextureAccess access;
    CSfillAccess(&access, inst, sa);
    if (view)
        for (int c = 0; c < 3; ++c)
            access.rayDir[c] = -view[c];
    // The incoming colour is both input and output. Its rough average is passed as the texture
    // value, and the ray direction is replaced by the reversed view vector when one is given.
    access.txVal = (color[0] + color[1] + color[2]) * 0.33333;
    access.userData = const_cast<CelShadeResult *>(result);
    tf->evaluateTexture(texture, &access, color);
}

void CSevalToneTexture(const VavEvorovaInstance *inst, HostTextureID texture, const HostShaderAccess *sa,
                       const CelShadeResult *result, const double viewPos[3], double color[3])
{
    const HostTextureFuncs *tf = inst ? inst->textureFuncs : nullptr;
    if (!texture || !tf || !tf->evaluateTexture)
        return;
    HostTextureAccess access;
    CSfillAccess(&access, inst, sa);
    // A given view position replaces both the object and world positions, so positional inputs
    // measure from it instead of the shaded spot.
    if (viewPos) {
        memcpy(access.oPos, viewPos, sizeof(access.oPos));
        memcpy(access.wPos, viewPos, sizeof(access.wPos));
    }
    access.userData = const_cast<CelShadeResult *>(result);
    tf->evaluateTexture(texture, &access, color);
}

// ---- the UV texture of "Anisotropy 2" ----------------------------------------------------------

HostTextureID CSmakeUVTexture(const VavEvorovaInstance *inst, const char *uvName, HostImageID image)
{
    if (!inst)
        return nullptr;
    // The instance's own service pointers are used when set, with the global services as fallback.
    const HostItemInfo *items = inst->itemInfo ? inst->itemInfo : getService<const HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    const HostObjectInfo *objects =
        inst->objectInfo ? inst->objectInfo : getService<const HostObjectInfo>(&LWOBJECTINFO_GLOBAL_TBL);
    const HostSurfaceFuncs *surfaces =
        inst->surfaceFuncs ? inst->surfaceFuncs : getService<const HostSurfaceFuncs>(&LWSURFACEFUNCS_GLOBAL_TBL);
    const HostTextureFuncs *tf = inst->textureFuncs;
    if (!items || !items->first || !items->next || !objects || !objects->filename || !objects->meshInfo ||
        !surfaces || !surfaces->byObject || !tf || !tf->create || !tf->addLayer || !tf->setParam)
        return nullptr;

    // The first object whose surface list holds the instance's surface.
    HostItemID owner = nullptr;
    // Stops at the first object whose surface list, looked up by its file name, holds the
    // instance's surface. Each list is read up to its null entry, at most 65536 entries. Without
    // an owner no texture is made.
    for (HostItemID object = items->first(HOST_ITEM_OBJECT, nullptr); object && !owner;
         object = items->next(object)) {
        const char *file = objects->filename(object);
        const HostSurfaceID *list = file ? surfaces->byObject(file) : nullptr;
        for (int i = 0; list && list[i] && i < 65536; ++i)
            if (list[i] == inst->surface) {
                owner = object;
                break;
            }
    }
    if (!owner)
        return nullptr;
    HostMeshInfo *mesh = objects->meshInfo(owner, 0);
    if (!mesh)
        return nullptr;
    // A missing name or map leaves uvMap null, which is still passed on to the layer.
    HostVMapID uvMap = mesh->vmapLookup && uvName ? mesh->vmapLookup(mesh, HOST_VMAP_TXUV, uvName) : nullptr;
    if (mesh->destroy)
        mesh->destroy(mesh);

    // A texture without a layer is destroyed before returning null, so the caller gets either a
    // complete texture or nothing.
    HostTextureID texture = tf->create(HOST_TEXTURE_COLOR, "", nullptr);
    HostTexLayerID layer = texture ? tf->addLayer(texture, HOST_TXLAYER_IMAGE) : nullptr;
    if (!layer) {
        if (texture && tf->destroy)
            tf->destroy(texture);
        return nullptr;
    }
    const double zero[3] = {0, 0, 0};
    const double white[3] = {1, 1, 1};
    const double one = 1.0;
    const int projection = HOST_TXPROJ_UV, axis = 0;
    // Parameters are passed by address; the image and the UV map go in as pointers to their IDs.
    tf->setParam(layer, HOST_TXTAG_CENTER, zero);
    tf->setParam(layer, HOST_TXTAG_SIZE, zero);
    tf->setParam(layer, HOST_TXTAG_ROTATION, zero);
    tf->setParam(layer, HOST_TXTAG_FALLOFF, zero);
    tf->setParam(layer, HOST_TXTAG_PROJECTION, &projection);
    tf->setParam(layer, HOST_TXTAG_AXIS, &axis);
    tf->setParam(layer, HOST_TXTAG_IMAGE, &image);
    tf->setParam(layer, HOST_TXTAG_VMAP, &uvMap);
    tf->setParam(layer, HOST_TXTAG_COLOR, white);
    tf->setParam(layer, HOST_TXTAG_OPACITY, &one);
    tf->setParam(layer, HOST_TXTAG_AA_STRENGTH, &one);
    return texture;
}

// ---- live instances and the texture editor -----------------------------------------------------

void CSregisterInstance(VavEvorovaInstance *inst)
{
    if (!inst)
        return;
    // Adding an instance twice is ignored.
    for (int i = 0; i < registryCount; ++i)
        if (registry[i] == inst)
            return;
    if (registryCount == registryCapacity) {
        // Capacity starts at 16 and doubles. If realloc fails, the old array is kept and this
        // instance is simply not registered.
        const int capacity = registryCapacity ? registryCapacity * 2 : 16;
        VavEvorovaInstance **grown =
            static_cast<VavEvorovaInstance **>(realloc(registry, (size_t)capacity * sizeof(*registry)));
        if (!grown)
            return;
        registry = grown;
        registryCapacity = capacity;
    }
    registry[registryCount++] = inst;
}

void CSunregisterInstance(VavEvorovaInstance *inst)
{
    for (int i = 0; i < registryCount; ++i) {
        if (registry[i] != inst)
            continue;
        // The last entry moves into the freed slot, so order is not kept. The array is freed once
        // it is empty.
        registry[i] = registry[--registryCount];
        if (registryCount == 0) {
            free(registry);
            registry = nullptr;
            registryCapacity = 0;
        }
        return;
    }
}

int CSopenTextureEditor(VavEvorovaInstance *inst, HostTextureID texture, const char *title)
{
    const HostTextureEditorFuncs *ef = editorService();
    if (!inst || !texture || !ef || !ef->create || !ef->open)
        return -1;
    // Registered before the editor is opened so CStextureRemoved can find the instance that owns
    // an edited texture.
    CSregisterInstance(inst);
    if (!txEditor)
        txEditor = ef->create(title ? title : "Veltor Texture", editorRemoved, nullptr);
    if (!txEditor)
        return -1;
    return ef->open(txEditor, texture, title) == 0 ? 0 : -1;
}

void CStextureRemoved(HostTextureID texture)
{
    if (!texture)
        return;
    VavEvorovaInstance *owner = nullptr;
    bool destroyed = false;
    // The scan stops after the first instance that claims the texture. Tone and cel key slots are
    // only nulled here. The value parameter's texture is removed through its own functions, and
    // then the destroy below is skipped.
    for (int i = 0; i < registryCount && !owner; ++i) {
        VavEvorovaInstance *inst = registry[i];
        if (inst->toneTexture == texture) {
            inst->toneTexture = nullptr;
            owner = inst;
        }
        for (CelKey *key = inst->celKeys; key; key = key->next)
            if (key->texture == texture) {
                key->texture = nullptr;
                owner = inst;
            }
        const HostVParmFuncs *vf = inst->vparmFuncs;
        if (!owner && vf && vf->texture && vf->removeTexture && inst->bufValueParam &&
            vf->texture(inst->bufValueParam) == texture) {
            vf->removeTexture(inst->bufValueParam);
            destroyed = true;
            owner = inst;
        }
    }
    // Destroyed here in every case except when the value parameter already removed it.
    if (!destroyed) {
        const HostTextureFuncs *tf = textureService();
        if (tf && tf->destroy)
            tf->destroy(texture);
    }
    // Notified only when some registered instance held the texture.
    if (owner)
        CSinstanceChanged(owner);
}
