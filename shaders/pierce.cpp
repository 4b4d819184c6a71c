// Surface piercing: the parameters with their defaults and stored block, and the piercing step
// that lets a surface show a target surface behind it.
#include "shaders/pierce.h"

#include <math.h>

#include "capture/buf_info.h"
#include "hostapi/shading.h"
#include "module/tls.h"

void SP_SetDefaults(SurfacePiercingParams *params)
{
    if (!params)
        return;
    // With targetMask 0 and drawSurface 0, SP_Pierce returns 0 at its first check, so a surface
    // with defaults does no piercing.
    params->targetMask = 0;
    for (int i = 0; i < PIERCING_TARGETS; ++i) {
        params->opacity[i] = 1.0;
        params->renderMode[i] = 1;
    }
    params->objectIDMask = 0xFFFFFFFFu;
    params->surfaceIDMask = 0xFFFFFFFFu;
    params->depthMask = 0xFFFFFFFFu;
    params->drawSurface = 0;
}

// The write order must match SP_Load's reads and SP_StoredParts' list: the target mask, then
// opacity and render mode interleaved for each target, then the three masks and drawSurface.
void SP_Save(const HostSaveState *state, const SurfacePiercingParams *params)
{
    if (!state || !params)
        return;
    state->writeU4(state->writeData, &params->targetMask, 1);
    for (int i = 0; i < PIERCING_TARGETS; ++i) {
        // Opacity is held as a double but written as a float, so a saved weight can load back
        // slightly rounded.
        const float opacity = static_cast<float>(params->opacity[i]);
        state->writeFP(state->writeData, &opacity, 1);
        state->writeI4(state->writeData, &params->renderMode[i], 1);
    }
    state->writeU4(state->writeData, &params->objectIDMask, 1);
    state->writeU4(state->writeData, &params->surfaceIDMask, 1);
    state->writeU4(state->writeData, &params->depthMask, 1);
    state->writeI4(state->writeData, &params->drawSurface, 1);
}

// Reads in SP_Save's order and returns 0 at the first read that does not yield one value. Fields
// read before that hold the new values, and later fields keep what they had.
int SP_Load(const HostLoadState *state, SurfacePiercingParams *params)
{
    if (!state || !params)
        return 0;
    void *data = state->readData;
    if (state->readU4(data, &params->targetMask, 1) != 1)
        return 0;
    for (int i = 0; i < PIERCING_TARGETS; ++i) {
        float opacity = 0.0f;
        if (state->readFP(data, &opacity, 1) != 1)
            return 0;
        // A damaged file's NaN or infinity would spread into every pixel the surface pierces:
        // such a weight keeps what the record had.
        if (isfinite(opacity))
            params->opacity[i] = opacity;
        if (state->readI4(data, &params->renderMode[i], 1) != 1)
            return 0;
    }
    if (state->readU4(data, &params->objectIDMask, 1) != 1 ||
        state->readU4(data, &params->surfaceIDMask, 1) != 1 ||
        state->readU4(data, &params->depthMask, 1) != 1 ||
        state->readI4(data, &params->drawSurface, 1) != 1)
        return 0;
    return 1;
}

const SettingsPart *SP_StoredParts(int *count)
{
    static const char RECORD[] = "SurfacePiercingParams";
    static const char TARGET[] = "target group 0-31";
    // There are seven entries, one per kind of stored value. The two entries carrying the TARGET
    // note are the ones SP_Save writes once for every target, in interleaved pairs.
    static const SettingsPart parts[] = {
        {SETTINGS_VALUE, STORE_U4, RECORD, "targetMask", nullptr, nullptr},
        {SETTINGS_VALUE, STORE_FP, RECORD, "opacity", nullptr, TARGET},
        {SETTINGS_VALUE, STORE_I4, RECORD, "renderMode", nullptr, TARGET},
        {SETTINGS_VALUE, STORE_U4, RECORD, "objectIDMask", nullptr, nullptr},
        {SETTINGS_VALUE, STORE_U4, RECORD, "surfaceIDMask", nullptr, nullptr},
        {SETTINGS_VALUE, STORE_U4, RECORD, "depthMask", nullptr, nullptr},
        {SETTINGS_VALUE, STORE_I4, RECORD, "drawSurface", nullptr, nullptr},
    };
    if (count)
        *count = (int)(sizeof(parts) / sizeof(parts[0]));
    return parts;
}

// ---- the piercing step -------------------------------------------------------------------------

namespace {

void copy3(double out[3], const double in[3])
{
    for (int k = 0; k < 3; ++k)
        out[k] = in[k];
}

// Fills a record describing this spot as a target (IDs, group, colour, three normals and position)
// and stores it with SetSPBufback under the thread, where the piercing ray that reached this
// surface reads it back.
void recordTarget(uint32_t thread, int group, int surfaceIndex, const HostShaderAccess *access)
{
    PiercingTargetRecord record = {};
    record.objectID = GetLocaloID(access->objID);
    record.surfaceID = surfaceIndex;
    record.polygonID = access->polygon;
    record.targetGroup = group;
    copy3(record.color, access->color);
    copy3(record.unbumpedNormal, access->wNorm0);
    copy3(record.geometricNormal, access->gNorm);
    copy3(record.worldNormal, access->wNorm);
    copy3(record.worldPosition, access->wPos);
    SetSPBufback(thread, &record);
}

// Shoots on through the spot along the view direction; 1 when an enabled target was met.
int piercingRay(uint32_t thread, HostShaderAccess *access, const SurfacePiercingParams *params,
                PiercingTargetRecord *out)
{
    // The direction runs from the ray source to the spot. A zero length, meaning the spot sits at
    // the source, or a missing rayShade skips the trace and counts as a miss.
    double direction[3], length = 0.0;
    for (int k = 0; k < 3; ++k) {
        direction[k] = access->wPos[k] - access->raySource[k];
        length += direction[k] * direction[k];
    }
    length = sqrt(length);
    if (length > 0.0 && access->rayShade) {
        for (int k = 0; k < 3; ++k)
            direction[k] /= length;
        HostShaderAccess hit = {};
        // A hit needs a trace result above -1, a record read back for the thread, and a group in
        // 0..31 whose bit is set in targetMask. For example, group 3 passes with mask 0x8 but
        // fails with 0x4.
        if (access->rayShade(access->wPos, direction, &hit) > -1.0 && GetSPBufback(thread, out) &&
            out->targetGroup != -1 && out->targetGroup >= 0 && out->targetGroup < 32 &&
            ((params->targetMask >> out->targetGroup) & 1u))
            return 1;
    }
    // Every miss resets the thread's piercing state through IDresetSPBufprm.
    IDresetSPBufprm(thread);
    return 0;
}

} // namespace

int SP_Pierce(uint32_t thread, int group, int surfaceIndex, int primary, HostShaderAccess *access,
              const SurfacePiercingParams *params, PiercingTargetRecord *out)
{
    // There is nothing to do when the surface neither pierces (no target bits) nor is a target
    // (drawSurface 0).
    if (!access || !params || !out || (params->targetMask == 0 && params->drawSurface == 0))
        return 0;
    int hit = 0;
    // A primary spot brackets its ray with ResSPBufback and DelSPBufprm. A target surface met by a
    // secondary ray only records itself. Any other secondary spot shoots without the bracketing.
    if (primary) {
        ResSPBufback(thread);
        hit = piercingRay(thread, access, params, out);
        DelSPBufprm(thread);
    } else if (params->drawSurface == 1) {
        recordTarget(thread, group, surfaceIndex, access);
        return 0;
    } else {
        hit = piercingRay(thread, access, params, out);
    }
    if (!hit)
        return 0;
    const int g = out->targetGroup;
    // g is within 0..31 because piercingRay checked it. The spot becomes h times the target colour
    // plus (1-h) times its own, with 1-h floored at 0. For example, opacity 0.25 with target red
    // 1.0 and own red 0.4 gives 0.25 + 0.75*0.4 = 0.55.
    const double h = params->opacity[g];
    const double k = 1.0 - h < 0.0 ? 0.0 : 1.0 - h;
    for (int c = 0; c < 3; ++c)
        access->color[c] = h * out->color[c] + k * access->color[c];
    // Full luminosity with no diffuse or specular makes the blended colour show unlit.
    access->luminous = 1.0;
    access->diffuse = 0.0;
    access->specular = 0.0;
    return 1;
}
