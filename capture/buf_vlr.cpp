// The shader-side buffer writer: primary or secondary hit, surface piercing, the record, normal
// pair and depth of a sample, and where it goes; transparency and reflection following through
// the calling thread's secondary-ray slot.
#include "capture/buf_vlr.h"

#include <math.h>

#include "capture/buf_info.h"
#include "capture/buffer.h"
#include "module/database.h"
#include "module/global.h"
#include "module/matrix.h"
#include "module/tls.h"

namespace {

// Bits outside 0 to 31 read as clear, so the -1 target group that bufferShading starts with never
// selects a mask bit.
bool bitSet(uint32_t mask, int bit)
{
    return bit >= 0 && bit < 32 && (mask >> bit) & 1u;
}

void copy3(double out[3], const double in[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = in[k];
}

// Stores the sample in the thread's booster slot, counting the store as a further hit.
void storeBoosterSample(uint32_t thread, const PrimPack &record, VectPack pair, double depth,
                        uint8_t cel)
{
    BoosterSlot slot;
    if (!searchTBtls(thread, &slot))
        return;
    slot.hitCount += 1;
    slot.surfaceIndex = record.surface;
    slot.objectIndex = record.object;
    slot.polygon = record.polygon;
    slot.normal[0] = pair.x;
    slot.normal[1] = pair.y;
    slot.depth = depth;
    slot.cel = cel;
    updateTBtls(thread, &slot);
}

// Builds the unit vector from the ray source to the shaded spot. A zero-length vector is left as
// zeros rather than divided by zero.
void unitDirection(const HostShaderAccess *access, double d[3])
{
    double length = 0.0;
    for (int k = 0; k < 3; ++k) {
        d[k] = access->wPos[k] - access->raySource[k];
        length += d[k] * d[k];
    }
    length = sqrt(length);
    if (length > 0.0)
        for (int k = 0; k < 3; ++k)
            d[k] /= length;
}

// Traces on from the spot; 1 when something was hit.
int traceOn(HostShaderAccess *access, const double direction[3])
{
    // Without a host tracer nothing counts as hit. Otherwise any trace result above -1.0 is a hit,
    // and the colour is discarded.
    if (!access->rayTrace)
        return 0;
    double color[3];
    return access->rayTrace(access->wPos, direction, color) > -1.0 ? 1 : 0;
}

} // namespace

// Settles which IDs the spot records and packs them into out. result holds either the shaded
// surface's own IDs or the target's IDs that the pierce step wrote.
int getShaderPrimBuffer(const HostShaderAccess *access, int surfaceIndex, int objectIndex,
                        int pierced, const SurfacePiercingParams *mask,
                        PiercingTargetRecord *result, PrimPack *out)
{
    // An index of -1 from bufferShading's local lookups returns 0 and leaves out as the caller set
    // it.
    if (surfaceIndex == -1 || objectIndex == -1 || !access || !result || !out)
        return 0;
    if (!pierced) {
        result->surfaceID = surfaceIndex;
        result->objectID = objectIndex;
        result->polygonID = access->polygon;
    } else if (mask) {
        const int layer = result->targetGroup;
        if (!bitSet(mask->objectIDMask, layer))
            result->objectID = objectIndex;
        if (!bitSet(mask->surfaceIDMask, layer))
            result->surfaceID = surfaceIndex;
    }
    // Surface and object IDs are narrowed to 16 bits in the record; the polygon is stored whole.
    out->surface = static_cast<int16_t>(result->surfaceID);
    out->object = static_cast<int16_t>(result->objectID);
    out->polygon = result->polygonID;
    return 1;
}

int getShaderVectBuffer(const HostShaderAccess *access, int normalType, int pierced,
                        PiercingTargetRecord *result, VectPack *out)
{
    const SceneDataBase *db = DBA_GetSceneDataBase(0);
    // Normals are taken only when needNormals is exactly 1; any other value returns 0 and pair
    // stays {0, 0}.
    if (!db || db->needNormals != 1 || !access || !result || !out)
        return 0;
    // Unpierced spots take the host's three normals. Pierced spots keep whatever the pierce step
    // left in result.
    if (!pierced) {
        copy3(result->unbumpedNormal, access->wNorm0);
        copy3(result->geometricNormal, access->gNorm);
        copy3(result->worldNormal, access->wNorm);
    }
    // normalType 1 picks the geometric normal, 2 the world normal, and any other value the
    // unbumped one.
    const double *chosen = normalType == 1   ? result->geometricNormal
                           : normalType == 2 ? result->worldNormal
                                             : result->unbumpedNormal;
    const RenderMatrix *matrix = GetRenderMatForSpot();
    if (!matrix)
        return 0;
    double camera[3];
    RotWV2SV(chosen, matrix, camera);
    *out = packNormal(camera);
    return 1;
}

// Returns the camera depth of the recorded world position, or -1.0 without access, result or
// render matrix.
double getShaderDepthBuffer(const HostShaderAccess *access, int pierced,
                            const SurfacePiercingParams *mask, PiercingTargetRecord *result)
{
    if (!access || !result)
        return -1.0;
    // The host's position is used unless the spot was pierced and the depth mask bit for its
    // target group is set; then the pierce step's position stays.
    if (!pierced || !mask || !bitSet(mask->depthMask, result->targetGroup))
        copy3(result->worldPosition, access->wPos);
    const RenderMatrix *matrix = GetRenderMatForSpot();
    return matrix ? CalcDepth(result->worldPosition, matrix) : -1.0;
}

void calcReflecRay(const HostShaderAccess *access, double out[3])
{
    double d[3];
    unitDirection(access, d);
    // Reflects d about the world normal: r = d - 2(d·n)n. For d = (0,0,1) and n = (0,0,-1), d·n =
    // -1, so r = (0,0,-1).
    const double dn = d[0] * access->wNorm[0] + d[1] * access->wNorm[1] + d[2] * access->wNorm[2];
    for (int k = 0; k < 3; ++k)
        out[k] = d[k] - 2.0 * dn * access->wNorm[k];
}

void calcTransRay(const HostShaderAccess *access, int refract, double ratio, double out[3])
{
    double d[3];
    unitDirection(access, d);
    // When refraction is off or the surface eta is zero, the ray passes straight through
    // undeflected.
    if (refract != 1 || access->eta == 0.0) {
        copy3(out, d);
        return;
    }
    const double *n = access->wNorm;
    // Snell's law in vector form with relative index ratio/eta. If k is not positive there is
    // total internal reflection, and the mirror ray is used instead.
    const double eta = ratio / access->eta;
    const double c = d[0] * n[0] + d[1] * n[1] + d[2] * n[2];
    const double k = 1.0 - eta * eta * (1.0 - c * c);
    if (k > 0.0) {
        const double along = -eta * c - sqrt(k);
        for (int i = 0; i < 3; ++i)
            out[i] = eta * d[i] + along * n[i];
    } else {
        calcReflecRay(access, out);
    }
}

// Returning 1 means the spot's sample should be stored. On a primary spot this sets up the
// thread's secondary-ray slot and traces, and the nested shading calls decide the flag. The slot
// is cleared afterwards.
int transTrace(HostShaderAccess *access, int primary, uint32_t thread)
{
    const SceneDataBase *db = DBA_GetSceneDataBase(0);
    if (!db || !access)
        return 1;
    double direction[3];
    if (primary) {
        if (access->transparency == 0.0)
            return 1;
        initRTtls(thread, RAY_TRANSPARENCY, static_cast<float>(access->transparency),
                  static_cast<float>(access->eta), 0.0f);
        calcTransRay(access, db->refractTrace, 1.0, direction);
        const int hit = traceOn(access, direction);
        const int stopped = getFlagRTtls(thread);
        clearRTtls(thread);
        return hit && stopped ? 0 : 1;
    }
    float strength = 0.0f, values[2] = {0.0f, 0.0f};
    // A secondary call only acts when the slot was opened for transparency. Otherwise it returns 0
    // and the slot is left untouched.
    if (searchRTtls(thread, &strength, values) != RAY_TRANSPARENCY)
        return 0;
    // Once the carried strength drops below the threshold, the chain is marked stopped without
    // storing this spot.
    if (db->transparencyThreshold > strength) {
        setFlagRTtls(thread, 1);
        return 0;
    }
    // An opaque surface ends the chain and is the one stored.
    if (access->transparency == 0.0) {
        setFlagRTtls(thread, 1);
        return 1;
    }
    setRTtls(thread, static_cast<float>(access->transparency), static_cast<float>(access->eta),
             values[1]);
    calcTransRay(access, db->refractTrace, values[0], direction);
    if (traceOn(access, direction) && getFlagRTtls(thread))
        return 0;
    setFlagRTtls(thread, 1);
    return 1;
}

int reflecTrace(HostShaderAccess *access, int primary, uint32_t thread)
{
    const SceneDataBase *db = DBA_GetSceneDataBase(0);
    if (!db || !access || !db->reflectTrace)
        return 1;
    double direction[3];
    if (primary) {
        if (access->mirror == 0.0)
            return 1;
        initRTtls(thread, RAY_REFLECTION, static_cast<float>(access->mirror), 1.0f, 0.0f);
        calcReflecRay(access, direction);
        const int hit = traceOn(access, direction);
        const int stopped = getFlagRTtls(thread);
        clearRTtls(thread);
        return hit && stopped ? 0 : 1;
    }
    float strength = 0.0f, values[2] = {0.0f, 0.0f};
    if (searchRTtls(thread, &strength, values) != RAY_REFLECTION)
        return 0;
    if (db->reflectionThreshold > strength)
        return 0;
    // The chain ends and this spot is stored when the surface does not mirror or the bounce count
    // exceeds the recursion depth.
    if (access->mirror == 0.0 || access->bounces > db->recursionDepth) {
        setFlagRTtls(thread, 1);
        return 1;
    }
    setRTtls(thread, strength, static_cast<float>(access->mirror), values[1]);
    calcReflecRay(access, direction);
    if (traceOn(access, direction) && getFlagRTtls(thread))
        return 0;
    setFlagRTtls(thread, 1);
    return 1;
}

void bufferShading(HostShaderAccess *access, const ShadeTagRequest *request)
{
    HostItemInfo *items = renderBuffer && renderBuffer->frameItemInfo
                              ? renderBuffer->frameItemInfo
                              : getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    SceneDataBase *db = DBA_GetSceneDataBase(0);
    if (!items || !db || !access || !request)
        return;
    const uint32_t thread = vl_threadID();
    const int surfaceIndex = GetLocalsID(request->surface);
    const int objectIndex = GetLocaloID(access->objID);

    // A booster call is primary when it is the first hit recorded in the thread's slot. Otherwise
    // a spot is primary when its ray came from a camera.
    int primary = 0;
    if (request->boosterCall) {
        BoosterSlot slot;
        if (!searchTBtls(thread, &slot))
            return;
        primary = slot.hitCount == 0 ? 1 : 0;
        slot.hitCount += 1;
        updateTBtls(thread, &slot);
    } else {
        primary = access->sourceID && items->type(access->sourceID) == HOST_ITEM_CAMERA ? 1 : 0;
    }

    PiercingTargetRecord result = {};
    result.targetGroup = -1;
    const int pierced = request->pierce ? request->pierce(thread, request->groupID, surfaceIndex,
                                                          primary, access, request->piercing, &result)
                                        : 0;

    // All writing needs an enabled tracer. Piercing above still runs, so the pierce step's own
    // effects happen regardless.
    if (!db->tracerInst || db->tracerEnabled != 1)
        return;
    const bool tracing = db->traceTransparency || db->traceReflection;
    // Secondary spots are dropped when nothing is traced, or when the shaders write complete
    // records outside a booster call.
    if (!primary && ((!request->boosterCall && request->directWrite == 1) || !tracing))
        return;

    PrimPack record = emptyPrimPack;
    VectPack pair = {0, 0};
    getShaderPrimBuffer(access, surfaceIndex, objectIndex, pierced, request->piercing, &result,
                        &record);
    getShaderVectBuffer(access, request->normalType, pierced, &result, &pair);
    const double depth = getShaderDepthBuffer(access, pierced, request->piercing, &result);

    if (request->boosterCall) {
        if (!tracing) {
            storeBoosterSample(thread, record, pair, depth, request->cel);
            return;
        }
        int kept = 0;
        if (db->traceTransparency == 1)
            kept += transTrace(access, primary, thread);
        if (db->traceReflection == 1)
            kept += reflecTrace(access, primary, thread);
        if (kept > 0)
            storeBoosterSample(thread, record, pair, depth, request->cel);
        return;
    }

    // With no capture factor (fillRecord sets shaderMode to 1), the record is written at pixel
    // coordinates, with a second copy one pixel right when scount is 1.
    if (shaderMode == 1) {
        writeBufferPrm(access->sx, access->sy, &record, pair, static_cast<float>(depth), request->cel);
        if (scount == 1)
            writeBufferPrm(access->sx + 1, access->sy, &record, pair, static_cast<float>(depth),
                           request->cel);
        return;
    }

    const bool capture = db->boosterInst && db->boosterEnabled == 1 && db->captureFactor > 0;
    // Ray info is written only on a row's first render pass.
    if (!capture || getCurrentRenderPass(access->sy) != 1)
        return;
    const int factor = db->captureFactor;
    // Writes scount + 1 blocks at factor-scaled positions. With factor 2, sx 10 and scount 1,
    // blocks land at x = 20 and 22, y = 2·sy.
    for (int k = 0; k <= scount; ++k)
        writeRayInfoBlock(factor * (access->sx + k), factor * access->sy, factor, static_cast<float>(depth),
                          access->polygon);
}
