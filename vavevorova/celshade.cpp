// Cel shading of one spot: the light sum (render and preview), the four specular terms, global
// illumination samples, the brush (paint) map, the shader control, the gap weight, the key
// colours with their blends and textures, the tone texture, and the buffer value byte.
#include "vavevorova/celshade.h"

#include <math.h>
#include <string.h>

#include "module/common.h"
#include "module/database.h"
#include "module/global.h"
#include "module/matrix.h"
#include "module/tls.h"
#include "vavevorova/cel.h"
#include "vavevorova/cs_txtr.h"

namespace {

// Stands in for the diffuse base where no ambient light reaches the spot.
const double FLOOR_LIGHT = 0.001;
// The preview's fixed light (towards the light) and its ambient level.
const double PREVIEW_LIGHT[3] = {-0.579228, 0.573576, -0.579228};
// The preview's diffuse base is this ambient level on every channel, and its light colour sum is
// N·L plus this level.
const double PREVIEW_AMBIENT = 0.25;
// The preview's fixed view rotation for the tone texture's positions.
const double PREVIEW_VIEW[3][3] = {{0.7507, -0.5055, -0.4254},
                                   {-0.4254, 0.7507, -0.5055},
                                   {-0.4254, -0.5055, -0.7507}};

// GI_DISABLE skips the sample. GI_CELSHADE adds the sample to the diffuse base before the zone is
// chosen. GI_STANDARD adds colour times diffuse to each key colour before the luminous mix. GI_ADD
// and GI_MULTIPLY add to or multiply the key colour after that mix.
enum { GI_DISABLE = 0, GI_CELSHADE = 1, GI_STANDARD = 2, GI_ADD = 3, GI_MULTIPLY = 4 };
// BRUSH_SURFACECOLOR blends the record's colour before lighting. BRUSH_DIFFUSE blends the record's
// diffuse with the brush colour's intensity. BRUSH_REPLACE blends the finished colour after the
// specular zones are added.
enum { BRUSH_REPLACE = 0, BRUSH_SURFACECOLOR = 1, BRUSH_DIFFUSE = 2 };
// Any other value of specModel gives no specular at all.
enum { SPEC_LIGHTWAVE = 0, SPEC_CEL = 1, SPEC_ANISO1 = 2, SPEC_ANISO2 = 3 };

// diffuseBase starts at the floor or the ambient level and later takes diffuseLight. lightColorSum
// collects light colours for the tint of lightColorMode 2. view is the unit vector from the spot
// back towards the ray source.
struct LightSum {
    double diffuseBase[3];
    double specular[3];
    double diffuseLight[3];
    double lightColorSum[3];
    double view[3];
};

// One radiosity or caustics lookup. With hit 0 the colour and intensity stay zero, and direction
// always holds the record's normal.
struct GISample {
    double color[3];
    double direction[3];
    double intensity;
    int hit;
    int mode;
};

// Everything the evaluation of one spot needs besides the record and the instance.
struct SpotContext {
    const VavEvorovaInstance *inst;
    HostShaderAccess *spot;        // the host's record, changed at the end
    HostShaderAccess *rec;         // the record the evaluation reads: the host's, or with the
                                   // brush map on the copy its changes land in
    HostShaderAccess copy;
    const RenderMatrix *matrix;    // null in preview
    // Nonzero only when inst->mode is nonzero and CSBootMode is 1; otherwise every step takes its
    // preview path.
    int rendering;
    // Two entries are enough because CSCelShade calls giSample at most twice per spot, once for
    // radiosity and once for caustics, in that order.
    GISample gi[2];
    int giCount;
    CelShadeResult *result;
};

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The components go into temporaries first, so out may be the same array as a or b.
void cross(const double a[3], const double b[3], double out[3])
{
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Normalises v in place; false (v untouched) for a zero vector.
bool normalize(double v[3])
{
    // The negated test also rejects a NaN length.
    const double length = sqrt(dot(v, v));
    if (!(length > 0.0))
        return false;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
    return true;
}

void setAll(double v[3], double value) { v[0] = v[1] = v[2] = value; }

// Divides each channel by the largest when that is above 0.
void normalizeColor(double color[3])
{
    // Example: (2, 1, 0.5) becomes (1, 0.5, 0.25). If no channel is above 0, the colour is left
    // unchanged.
    const double largest = fmax(color[0], fmax(color[1], color[2]));
    if (largest > 0.0)
        for (int c = 0; c < 3; ++c)
            color[c] /= largest;
}

void colorFilter(double color[3], const double filter[3], double strength, int mode)
{
    // vl_ColorFilter works in float, so the colour passes through float precision on its way back.
    float base[3] = {(float)color[0], (float)color[1], (float)color[2]};
    const float f[3] = {(float)filter[0], (float)filter[1], (float)filter[2]};
    vl_ColorFilter(base, base, f, (float)strength, mode);
    for (int c = 0; c < 3; ++c)
        color[c] = base[c];
}

int hostVersionAbove70() { return LightWaveVer > 70; }

// ---- object space ---------------------------------------------------------------------------

// The object's world axes at the current time, for directions between world and object space.
struct ObjectAxes {
    double right[3], up[3], forward[3];
};

// False without the item service, its param function or an object, and also if any axis has zero
// length.
bool objectAxes(HostItemID object, ObjectAxes *axes)
{
    const HostItemInfo *items = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    if (!items || !items->param || !object)
        return false;
    items->param(object, HOST_PARAM_W_RIGHT, CurrentTime, axes->right);
    items->param(object, HOST_PARAM_W_UP, CurrentTime, axes->up);
    items->param(object, HOST_PARAM_W_FORWARD, CurrentTime, axes->forward);
    // Scaled objects have longer axes; directions only need the rotation.
    return normalize(axes->right) && normalize(axes->up) && normalize(axes->forward);
}

void toObject(const ObjectAxes &axes, const double world[3], double out[3])
{
    // Projects onto the three axes; the products are taken before writing, so out may be world.
    const double x = dot(world, axes.right), y = dot(world, axes.up), z = dot(world, axes.forward);
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

void toWorld(const ObjectAxes &axes, const double local[3], double out[3])
{
    // Sums the axes weighted by the local components, the reverse of toObject for orthonormal
    // axes.
    for (int c = 0; c < 3; ++c)
        out[c] = local[0] * axes.right[c] + local[1] * axes.up[c] + local[2] * axes.forward[c];
}

// Rotates v about the unit axis n by angle (radians).
void rotateAbout(double v[3], const double n[3], double angle)
{
    // Rodrigues' formula: v·cos + (n×v)·sin + n(n·v)(1−cos).
    const double c = cos(angle), s = sin(angle);
    double nxv[3];
    cross(n, v, nxv);
    const double nv = dot(n, v);
    for (int i = 0; i < 3; ++i)
        v[i] = v[i] * c + nxv[i] * s + n[i] * nv * (1.0 - c);
}

// ---- vertex maps ----------------------------------------------------------------------------

// Sums weight x map value over the spot's polygon vertices for a map of dimension values; the
// polygon's own values come first. A vertex without a value adds missing. False without the
// mesh or the map.
bool vertexMapSum(const HostShaderAccess *spot, uint32_t type, const char *name, int dimension,
                  double missing, double sum[4])
{
    // The sum is cleared before any early return, so a caller that ignores the result reads zeros.
    for (int c = 0; c < dimension; ++c)
        sum[c] = 0.0;
    const HostObjectInfo *objects = getService<HostObjectInfo>(&LWOBJECTINFO_GLOBAL_TBL);
    if (!objects || !objects->meshInfo || !name || !name[0] || !spot->objID)
        return false;
    HostMeshInfo *mesh = objects->meshInfo(spot->objID, 1);
    if (!mesh)
        return false;
    bool found = false;
    HostVMapID vmap = mesh->vmapLookup ? mesh->vmapLookup(mesh, type, name) : nullptr;
    if (vmap && mesh->pntVPGet) {
        found = true;
        // At most HOST_SHADE_MAX_VERTS vertices are read, even if the spot reports more.
        const int count = spot->vertCount < HOST_SHADE_MAX_VERTS ? spot->vertCount : HOST_SHADE_MAX_VERTS;
        for (int v = 0; v < count; ++v) {
            float values[4] = {0, 0, 0, 0};
            // A zero return from pntVPGet means no value at this vertex, so the weight multiplies
            // missing instead.
            const int has = mesh->pntVPGet(mesh, vmap, spot->verts[v], spot->polygon, values);
            for (int c = 0; c < dimension; ++c)
                sum[c] += spot->weights[v] * (has ? values[c] : missing);
        }
    }
    // The mesh is destroyed whether or not the map was found.
    if (mesh->destroy)
        mesh->destroy(mesh);
    return found;
}

// ---- specular terms -------------------------------------------------------------------------

double highlight(const double N[3], const double T[3], const double B[3], const double H[3], double u,
                 double v)
{
    // A zero width becomes 0.001 so that the divisions below stay finite.
    if (u == 0.0)
        u = 0.001;
    if (v == 0.0)
        v = 0.001;
    const double nh = dot(N, H), th = dot(T, H) / u, bh = dot(B, H) / v;
    // The term is 1/(nh² + (th/u)² + (bh/v)²). With H equal to N, q is 1 and the term is 1. With H
    // along T and u = 0.5, th is 2, q is 4 and the term is 0.25. A zero q returns 1.
    const double q = nh * nh + th * th + bh * bh;
    return q == 0.0 ? 1.0 : 1.0 / q;
}

void axisVector(int axis, double out[3])
{
    setAll(out, 0.0);
    // Axes 0, 1 and 2 select x, y and z. Any other value falls back to y.
    out[axis >= 0 && axis <= 2 ? axis : 1] = 1.0;
}

// The highlight with tangent T (unit, world space) about N: bitangent N x T.
double anisotropicTerm(const VavEvorovaInstance *inst, const double N[3], const double T[3], const double H[3])
{
    double B[3];
    cross(N, T, B);
    // B vanishes when T is parallel to N, and then there is no highlight.
    if (!normalize(B))
        return 0.0;
    return highlight(N, T, B, H, inst->anisoU, inst->anisoV);
}

// Both anisotropic models in the preview: the tangent is the reference axis x N, turned by the
// angle.
double previewAnisotropy(const VavEvorovaInstance *inst, const double N[3], const double H[3])
{
    double axis[3], T[3];
    axisVector(inst->anisoAxis, axis);
    // The tangent vanishes when the normal lies along the reference axis, giving a zero term.
    cross(axis, N, T);
    if (!normalize(T))
        return 0.0;
    if (inst->anisoAngle != 0.0)
        rotateAbout(T, N, inst->anisoAngle);
    return anisotropicTerm(inst, N, T, H);
}

// The normal in the spot's object space; without the object's axes the world normal stands in.
bool objectNormal(const SpotContext &ctx, const double N[3], ObjectAxes *axes, double On[3])
{
    // axes is filled only when true; callers convert back to world space only in that case.
    const bool haveAxes = objectAxes(ctx.rec->objID, axes);
    if (haveAxes)
        toObject(*axes, N, On);
    else
        memcpy(On, N, 3 * sizeof(double));
    return haveAxes;
}

double anisotropy1(const SpotContext &ctx, const double N[3], const double H[3])
{
    const VavEvorovaInstance *inst = ctx.inst;
    // The preview ignores the tangent map and the texture and uses the reference axis.
    if (!ctx.rendering)
        return previewAnisotropy(inst, N, H);
    ObjectAxes axes;
    double On[3], T[3];
    const bool haveAxes = objectNormal(ctx, N, &axes, On);
    // Without a map name, or on host versions up to 70, the tangent is the reference axis crossed
    // with the object-space normal.
    if (!inst->anisoMapName[0] || !hostVersionAbove70()) {
        double axis[3];
        axisVector(inst->anisoAxis, axis);
        cross(axis, On, T);
    } else {
        double sum[4];
        // Missing vertices count as 0.5, and the return value is not checked. Example: with
        // weights summing to 1 and colour (0.5, 0.75, 0.5), T is (0, 0.25, 0), which is +y.
        vertexMapSum(ctx.rec, HOST_VMAP_RGB, inst->anisoMapName, 3, 0.5, sum);
        // Colours are stored around mid grey: 0.5 is no tangent.
        double weightSum = 0.0;
        // The weight sum is clamped like vertexMapSum's, so the centring matches the summed
        // vertices.
        for (int v = 0; v < ctx.rec->vertCount && v < HOST_SHADE_MAX_VERTS; ++v)
            weightSum += ctx.rec->weights[v];
        for (int c = 0; c < 3; ++c)
            T[c] = sum[c] - 0.5 * weightSum;
    }
    if (!normalize(T))
        return 0.0;
    // The rotation is about the object-space normal, since T is still in object space here.
    if (inst->anisoAngle != 0.0)
        rotateAbout(T, On, inst->anisoAngle);
    if (haveAxes)
        toWorld(axes, T, T);
    if (!normalize(T))
        return 0.0;
    return anisotropicTerm(inst, N, T, H);
}

double anisotropy2(const SpotContext &ctx, const double N[3], const double H[3])
{
    const VavEvorovaInstance *inst = ctx.inst;
    if (!ctx.rendering)
        return previewAnisotropy(inst, N, H);
    ObjectAxes axes;
    double On[3];
    const bool haveAxes = objectNormal(ctx, N, &axes, On);
    // U starts as object y. A normal exactly on ±y would make the projection vanish, so z is used
    // instead.
    double U[3] = {0.0, 1.0, 0.0};
    if (On[0] == 0.0 && On[2] == 0.0 && (On[1] >= 1.0 || On[1] <= -1.0)) {
        U[1] = 0.0;
        U[2] = 1.0;
    }
    // U has its part along the normal removed, leaving a unit vector in the tangent plane. T = On
    // × U completes the frame.
    const double along = dot(U, On);
    for (int c = 0; c < 3; ++c)
        U[c] -= along * On[c];
    if (!normalize(U))
        return 0.0;
    double T[3];
    cross(On, U, T);
    if (!normalize(T))
        return 0.0;
    const HostTextureFuncs *textures = inst->textureFuncs;
    // Without a uv texture or an evaluator, this model gives no highlight.
    if (!inst->uvTexture || !textures || !textures->evaluateTexture)
        return 0.0;
    HostTextureAccess access;
    CSfillAccess(&access, inst, ctx.rec);
    double rgb[3] = {1.0, 1.0, 1.0};
    textures->evaluateTexture(inst->uvTexture, &access, rgb);
    // Red and green both at 0.5 encode no direction. Otherwise at least one component of d is
    // nonzero.
    if (rgb[0] == 0.5 && rgb[1] == 0.5)
        return 0.0;
    // Red and green map from 0..1 to −1..1 and mix T and U. Example: rgb (1, 0.5, b) keeps T, and
    // (0.5, 1, b) turns T into U.
    double d[3] = {2.0 * (rgb[0] - 0.5), 2.0 * (rgb[1] - 0.5), 0.0};
    normalize(d);
    for (int c = 0; c < 3; ++c)
        T[c] = d[0] * T[c] + d[1] * U[c];
    if (haveAxes)
        toWorld(axes, T, T);
    if (!normalize(T))
        return 0.0;
    // The blue channel scales the highlight.
    return anisotropicTerm(inst, N, T, H) * rgb[2];
}

double specularTerm(const SpotContext &ctx, const double L[3], const double V[3])
{
    const double *N = ctx.rec->wNorm;
    // L and V are unit vectors, so H is their half vector.
    double H[3] = {L[0] + V[0], L[1] + V[1], L[2] + V[2]};
    normalize(H);
    switch (ctx.inst->specModel) {
    case SPEC_LIGHTWAVE: {
        const double d = dot(N, H);
        if (d < 0.0)
            return 0.0;
        const double roughness = ctx.rec->roughness;
        // Example: d = 0.9 with roughness 0.1 gives 0.9^10 ≈ 0.349. A roughness of 0 gives 1 only
        // at exact alignment.
        double s = roughness > 0.0 ? pow(d, 1.0 / roughness) : (d >= 1.0 ? 1.0 : 0.0);
        // A zero size returns the full value 1 whenever N·H is not negative. Otherwise s / size is
        // capped at 1; size 0.5 turns 0.349 into 0.698.
        if (ctx.inst->lwSpecSize == 0.0)
            return 1.0;
        s /= ctx.inst->lwSpecSize;
        return s > 1.0 ? 1.0 : s;
    }
    case SPEC_CEL: {
        const double d = dot(N, H);
        // The cel model passes the clamped N·H on, and the spec keys turn it into zones in
        // addSpecular.
        return d > 0.0 ? d : 0.0;
    }
    case SPEC_ANISO1:
        return anisotropy1(ctx, N, H);
    case SPEC_ANISO2:
        return anisotropy2(ctx, N, H);
    default:
        return 0.0;
    }
}

// Adds one light's specular zone to the sum.
void addSpecular(const SpotContext &ctx, LightSum *sum, double s, const double lightColor[3])
{
    // A zero, negative or NaN term adds nothing.
    if (!(s > 0.0))
        return;
    const VavEvorovaInstance *inst = ctx.inst;
    const double s2 = s * ctx.rec->specular;
    double C[3] = {1.0, 1.0, 1.0};
    // With lightColorMode 0 every light counts as white here.
    if (inst->lightColorMode != 0)
        memcpy(C, lightColor, sizeof(C));
    // The LightWave model adds specColor times the light colour times the term. Every other model
    // maps the term through the spec keys to a zone colour and records the zone's red channel as
    // the intensity.
    if (inst->specModel == SPEC_LIGHTWAVE) {
        for (int c = 0; c < 3; ++c)
            sum->specular[c] += inst->specColor[c] * C[c] * s2;
        ctx.result->specularIntensity += s2;
    } else {
        double zone[3];
        CSspecKeyValue(inst->specKeys, s2, C, zone);
        for (int c = 0; c < 3; ++c)
            sum->specular[c] += zone[c];
        ctx.result->specularIntensity += zone[0];
    }
}

// ---- light sums -----------------------------------------------------------------------------

void viewVector(const HostShaderAccess *spot, double view[3])
{
    // From the ray source to the spot, normalised, then negated, so it points back to the viewer.
    for (int c = 0; c < 3; ++c)
        view[c] = spot->wPos[c] - spot->raySource[c];
    normalize(view);
    for (int c = 0; c < 3; ++c)
        view[c] = -view[c];
}

void previewLightSum(SpotContext &ctx, LightSum *sum)
{
    viewVector(ctx.rec, sum->view);
    // Only the fixed preview light and the ambient level light the preview; N·L is clamped at 0.
    double NdotL = dot(PREVIEW_LIGHT, ctx.rec->wNorm);
    if (NdotL < 0.0)
        NdotL = 0.0;
    setAll(sum->diffuseBase, PREVIEW_AMBIENT);
    setAll(sum->diffuseLight, NdotL);
    setAll(sum->lightColorSum, NdotL + PREVIEW_AMBIENT);
    setAll(sum->specular, 0.0);
    // The recorded intensity includes the ambient, and the preview's specular is always white.
    ctx.result->diffuseIntensity += NdotL + PREVIEW_AMBIENT;
    const double white[3] = {1.0, 1.0, 1.0};
    const double s = specularTerm(ctx, PREVIEW_LIGHT, sum->view);
    if (s > 0.0) {
        addSpecular(ctx, sum, s, white);
    }
}

void fullLightSum(SpotContext &ctx, LightSum *sum)
{
    const VavEvorovaInstance *inst = ctx.inst;
    viewVector(ctx.rec, sum->view);
    setAll(sum->specular, 0.0);
    setAll(sum->diffuseLight, 0.0);
    setAll(sum->lightColorSum, 0.0);
    // The floor keeps the base above zero when no ambient applies.
    setAll(sum->diffuseBase, FLOOR_LIGHT);

    const HostLightInfo *lights = inst->lightInfo;
    // lights[0] stands for the ambient; its enabled flag switches the frame ambient on.
    const int ambientOn = inst->lightCount > 0 && inst->lights && inst->lights[0].enabled;
    if (ambientOn) {
        const double *A = inst->frameAmbient;
        const double Ia = inst->frameAmbientLevel;
        // Mode 1 takes the ambient colour as the base. Other modes take a grey base at the level
        // and add the colour to lightColorSum. A level of 0 or below leaves the floor.
        if (inst->lightColorMode == 1) {
            if (Ia > 0.0)
                memcpy(sum->diffuseBase, A, sizeof(sum->diffuseBase));
        } else {
            if (Ia > 0.0)
                setAll(sum->diffuseBase, Ia);
            for (int c = 0; c < 3; ++c)
                sum->lightColorSum[c] += A[c];
        }
        ctx.result->diffuseIntensity += Ia;
    }

    // Without an illuminate callback only the ambient reaches the sum.
    if (!ctx.rec->illuminate)
        return;
    const double *N = ctx.rec->wNorm;
    // The loop starts at 1 because entry 0 is the ambient.
    for (int i = 1; i < inst->lightCount; ++i) {
        const CSLightEntry &entry = inst->lights[i];
        if (!entry.light)
            continue;
        // Exclusion is checked only on host versions of 71 and above, and only for entries flagged
        // as excluding some objects.
        if (LightWaveVer >= 71 && entry.excludesSome && lights && lights->excludes &&
            lights->excludes(entry.light, ctx.rec->objID))
            continue;
        if (!entry.enabled)
            continue;
        double L[3], C[3];
        // Lights that report no light here, or a colour with no positive channel, are skipped.
        if (!ctx.rec->illuminate(entry.light, ctx.rec->wPos, L, C))
            continue;
        if (C[0] <= 0.0 && C[1] <= 0.0 && C[2] <= 0.0)
            continue;
        // The host gives the direction towards the light.
        if (!normalize(L))
            continue;
        const unsigned int flags = entry.flags;
        const double NdotL = dot(L, N);
        // Mode 1 adds the coloured light. Other modes add the grey CSintensity of the colour and
        // collect the colour in lightColorSum.
        if (NdotL > 0.0 && !(flags & HOST_LFL_NO_DIFFUSE)) {
            if (inst->lightColorMode == 1) {
                for (int c = 0; c < 3; ++c)
                    sum->diffuseLight[c] += C[c] * NdotL;
            } else {
                double Ic = CSintensity(C);
                if (Ic < 0.0)
                    Ic = 0.0;
                for (int c = 0; c < 3; ++c) {
                    sum->diffuseLight[c] += Ic * NdotL;
                    sum->lightColorSum[c] += C[c] * NdotL;
                }
            }
            ctx.result->diffuseIntensity += NdotL;
        }
        // The specular term is taken whether or not the light faces the normal; only the
        // NO_SPECULAR flag skips it.
        if (!(flags & HOST_LFL_NO_SPECULAR))
            addSpecular(ctx, sum, specularTerm(ctx, L, sum->view), C);
    }
}

void giSample(SpotContext &ctx, HostItemID item, int mode, double scale)
{
    // The slot is claimed and zeroed before any early return, so a miss still counts as an entry
    // with hit 0.
    GISample &sample = ctx.gi[ctx.giCount++];
    memset(&sample, 0, sizeof(sample));
    sample.mode = mode;
    memcpy(sample.direction, ctx.rec->wNorm, sizeof(sample.direction));
    if (!ctx.rec->illuminate)
        return;
    double direction[3];
    // The direction the host returns is discarded.
    sample.hit = ctx.rec->illuminate(item, ctx.rec->wPos, direction, sample.color) ? 1 : 0;
    if (!sample.hit)
        return;
    sample.intensity = CSintensity(sample.color);
    if (sample.intensity < 0.0)
        sample.intensity = 0.0;
    // Mode 0 turns the sample grey at its intensity before the scale is applied.
    if (ctx.inst->lightColorMode == 0)
        setAll(sample.color, sample.intensity);
    for (int c = 0; c < 3; ++c)
        sample.color[c] *= scale;
}

// ---- brush map ------------------------------------------------------------------------------

struct BrushSample {
    double color[3];
    // The blend strength passed to brushBlend.
    double strength;  // s
};

// False without the image service, its size or RGB function, an image, or a positive size. On
// success the colour is bilinear in 0..1.
bool brushLookup(SpotContext &ctx, BrushSample *out)
{
    const VavEvorovaInstance *inst = ctx.inst;
    const HostImageList *images = inst->imageList;
    if (!images || !images->size || !images->RGB || !inst->brushImage)
        return false;
    int w = 0, h = 0;
    images->size(inst->brushImage, &w, &h);
    if (w <= 0 || h <= 0)
        return false;
    double N[3];
    // While rendering with a matrix, the normal is turned into view space by RotWV2SV; the preview
    // uses the world normal.
    if (ctx.rendering && ctx.matrix)
        RotWV2SV(ctx.rec->wNorm, ctx.matrix, N);
    else
        memcpy(N, ctx.rec->wNorm, sizeof(N));
    const double p = inst->brushParam;
    // Example: p = 1, w = 256 and N.x = 0.5 give x = 192. y is subtracted so that +y maps to the
    // top rows.
    double x = p * N[0] * w / 2.0 + w / 2.0;
    double y = h / 2.0 - p * N[1] * h / 2.0;
    x = x < 0.0 ? 0.0 : (x > w - 1 ? w - 1 : x);
    y = y < 0.0 ? 0.0 : (y > h - 1 ? h - 1 : y);
    const int x0 = (int)x, y0 = (int)y;
    // Adding 0.9999 rounds up unless x is within 0.0001 of a whole number; the result is clamped
    // to the last column or row.
    int x1 = (int)(x + 0.9999), y1 = (int)(y + 0.9999);
    if (x1 > w - 1)
        x1 = w - 1;
    if (y1 > h - 1)
        y1 = h - 1;
    const double u = x - x0, v = y - y0;
    uint8_t a[3], b[3], c[3], d[3];
    images->RGB(inst->brushImage, x0, y0, a);
    images->RGB(inst->brushImage, x1, y0, b);
    images->RGB(inst->brushImage, x0, y1, c);
    images->RGB(inst->brushImage, x1, y1, d);
    for (int k = 0; k < 3; ++k)
        out->color[k] = vl_BilinerDouble(a[k], b[k], c[k], d[k], u, v) / 255.0;
    double alpha = 1.0;
    // An image without alpha counts as fully opaque.
    if (images->hasAlpha && images->alpha && images->hasAlpha(inst->brushImage)) {
        alpha = vl_BilinerDouble(images->alpha(inst->brushImage, x0, y0), images->alpha(inst->brushImage, x1, y0),
                                 images->alpha(inst->brushImage, x0, y1), images->alpha(inst->brushImage, x1, y1),
                                 u, v) /
                255.0;
    }
    // With brushTransparency the alpha goes into the record's transparency instead of the
    // strength: t' = (1−α) + t·α, so α = 0.25 and t = 0 give 0.75.
    if (inst->brushTransparency) {
        out->strength = inst->brushOpacity;
        ctx.rec->transparency = (1.0 - alpha) + ctx.rec->transparency * alpha;
    } else {
        out->strength = alpha * inst->brushOpacity;
    }
    return true;
}

// The brush blend of value B into X by brushCalc with strength s.
double brushBlend(int calc, double s, double X, double B)
{
    // k = max(0, 1−s). calc 1 adds: with s = 0.5, X = 0.4 and B = 0.2 the result is 0.3 + 0.2 =
    // 0.5. calc 2 multiplies. Any other value mixes.
    const double k = 1.0 - s > 0.0 ? 1.0 - s : 0.0;
    switch (calc) {
    case 1:
        return s * (X + B) + k * X;
    case 2:
        return s * X * B + k * X;
    default:
        return s * B + k * X;
    }
}

// ---- shader control -------------------------------------------------------------------------

double shaderControl(const VavEvorovaInstance *inst, const HostShaderAccess *copy)
{
    double value;
    // Any unlisted source returns 1, and then neither the invert nor the scale applies.
    switch (inst->ctrlSource) {
    case 1: value = copy->luminous; break;
    case 2: value = copy->diffuse; break;
    case 3: value = copy->specular; break;
    // Example: roughness 0.25 gives (2−2)·0.1 = 0, and 1/64 gives 0.4; a roughness of 0 gives 1.
    case 4: value = copy->roughness == 0.0 ? 1.0 : (log2(1.0 / copy->roughness) - 2.0) * 0.1; break;
    case 5: value = copy->mirror; break;
    case 6: value = copy->transparency; break;
    case 7: value = copy->translucency; break;
    case 8: value = copy->cosine; break;
    default: return 1.0;
    }
    // Only the low side is clamped; a value below 0 before inverting ends up above 1.
    if (inst->ctrlInvert) {
        value = 1.0 - value;
        if (value < 0.0)
            value = 0.0;
    }
    return value * inst->ctrlScale;
}

// ---- gap weight -----------------------------------------------------------------------------

double gapWeight(const SpotContext &ctx, double I, CelKey **lower, CelKey **upper)
{
    // The weight map is named by the lower key. Without the mesh or the map, the gap is 0 and both
    // keys stay.
    double sum[4];
    if (!vertexMapSum(ctx.rec, HOST_VMAP_WGHT, (*lower)->gapMapName, 1, 0.0, sum))
        return 0.0;
    // The map weight is clamped to 0..1 and scales the lower key's gapWidth.
    double weight = sum[0] < 0.0 ? 0.0 : (sum[0] > 1.0 ? 1.0 : sum[0]);
    if (weight == 0.0)
        return 0.0;
    const double g = weight * (*lower)->gapWidth;
    // Inside the lower key widened by g, only the lower key stays. Inside the upper key widened by
    // g, the upper key takes its place. Between both, the keys blend over the narrowed span.
    // Example: lower 0..0.4, upper 0.6..1, g = 0.05 and I = 0.5 blend from 0.45 to 0.55 with t =
    // 0.5.
    if (I < (*lower)->start || I >= (*lower)->end + g) {
        if (!(I < (*upper)->start - g || I >= (*upper)->end)) {
            *lower = *upper;
            *upper = nullptr;
        }
    } else {
        *upper = nullptr;
    }
    return g;
}

// ---- key colours ----------------------------------------------------------------------------

void keyColor(const SpotContext &ctx, const CelKey *key, double l, double c, const double base[3],
              const LightSum &sum, double out[3])
{
    // Example: base (1, 1, 1) has l ≈ 0.9999, so a key value of 0.5 gives about 0.5 times the
    // surface colour. Without positive l the colour starts black.
    const VavEvorovaInstance *inst = ctx.inst;
    const double *S = ctx.rec->color;
    if (l <= 0.0)
        setAll(out, 0.0);
    else
        for (int k = 0; k < 3; ++k)
            out[k] = key->value / l * base[k] * S[k];
    for (int g = 0; g < ctx.giCount; ++g)
        if (ctx.gi[g].hit && ctx.gi[g].mode == GI_STANDARD)
            for (int k = 0; k < 3; ++k)
                out[k] += ctx.gi[g].color[k] * ctx.rec->diffuse;
    // Example: Lu = 0.25 gives 0.75·out + 0.25·S. Above 1 the lit part drops out, but Lu·S still
    // grows.
    const double Lu = ctx.rec->luminous;
    const double keep = Lu > 1.0 ? 0.0 : 1.0 - Lu;
    for (int k = 0; k < 3; ++k)
        out[k] = keep * out[k] + Lu * S[k];
    for (int g = 0; g < ctx.giCount; ++g) {
        if (!ctx.gi[g].hit)
            continue;
        if (ctx.gi[g].mode == GI_ADD)
            for (int k = 0; k < 3; ++k)
                out[k] += ctx.gi[g].color[k];
        else if (ctx.gi[g].mode == GI_MULTIPLY)
            for (int k = 0; k < 3; ++k)
                out[k] *= ctx.gi[g].color[k];
    }
    // The filter strength is the shader control times the key's colour opacity, so a control of 0
    // gives zero strength.
    if (key->colorMode != VL_FILTER_SURFACECOLOR)
        colorFilter(out, key->color, c * key->colorOpacity, key->colorMode);
    if (key->texture) {
        double texColor[3] = {out[0], out[1], out[2]};
        // The texture starts from the colour so far and is then filtered in by the texture opacity
        // and mode.
        CSevalKeyTexture(inst, key->texture, ctx.rec, ctx.result, sum.view, texColor);
        colorFilter(out, texColor, key->texOpacity, key->texMode);
    }
    // Mode 2 tints by the light colour sum scaled to a largest channel of 1, so (2, 1, 0) gives
    // (1, 0.5, 0). With no positive light the tint is white.
    if (inst->lightColorMode == 2) {
        double light[3] = {sum.lightColorSum[0], sum.lightColorSum[1], sum.lightColorSum[2]};
        if (light[0] <= 0.0 && light[1] <= 0.0 && light[2] <= 0.0)
            setAll(light, 1.0);
        else
            normalizeColor(light);
        for (int k = 0; k < 3; ++k)
            out[k] *= light[k];
    }
}

void setFlatColor(HostShaderAccess *spot, const double color[3])
{
    // Luminous 1 with diffuse and specular at 0 makes the host show the colour as it is; mirror
    // and transparency stay.
    memcpy(spot->color, color, sizeof(spot->color));
    spot->luminous = 1.0;
    spot->diffuse = 0.0;
    spot->specular = 0.0;
}

} // namespace

double CSintensity(const double color[3])
{
    // The weights add up to 0.9999, not exactly 1.
    return 0.2989 * color[0] + 0.5866 * color[1] + 0.1144 * color[2];
}

void CSCelShade(HostShaderAccess *access, const VavEvorovaInstance *inst, CelShadeResult *result)
{
    if (!access || !inst || !result)
        return;
    SpotContext ctx;
    ctx.inst = inst;
    ctx.spot = access;
    ctx.rendering = inst->mode != 0 && CSBootMode == 1;
    ctx.matrix = nullptr;
    ctx.giCount = 0;
    ctx.result = result;

    // 1. SAS factor and the image filter's switches.
    double sasFactor[3] = {1.0, 1.0, 1.0};
    bool sasFound = false;
    int disableCel = 0, disableColor = 0;
    uint8_t disableRGB[3] = {0, 0, 0};
    if (ctx.rendering) {
        // The matrix, the image filter's switches and any SAS factor are read only while
        // rendering.
        ctx.matrix = GetRenderMatForSpot();
        if (inst->sasMode == 1)
            sasFound = GetSASback(access->sx, access->sy, access->polygon, sasFactor) != 0;
        if (const SceneDataBase *db = DBA_GetSceneDataBase(0)) {
            disableCel = db->disableVavEvorova;
            disableColor = db->disableColor;
            memcpy(disableRGB, db->disableColorRGB, sizeof(disableRGB));
        }
    }
    // Without a found factor the array is set back to 1, so a failed lookup never scales the base.
    if (!sasFound)
        setAll(sasFactor, 1.0);

    // 2. The result starts from the host's values.
    memset(result, 0, sizeof(*result));
    // The host's values are recorded before the brush changes anything.
    result->luminous = access->luminous;
    result->diffuse = access->diffuse;
    result->specular = access->specular;
    result->mirror = access->mirror;
    result->transparency = access->transparency;
    result->translucency = access->translucency;
    memcpy(result->rawColor, access->color, sizeof(result->rawColor));

    // 3. Switched off by the image filter.
    if (disableCel == 1) {
        // When switched off, the spot keeps the host's shading unless a flat colour is also set;
        // the result holds only the host's values.
        if (disableColor == 1) {
            const double flat[3] = {disableRGB[0] / 255.0, disableRGB[1] / 255.0, disableRGB[2] / 255.0};
            setFlatColor(access, flat);
        }
        return;
    }

    // 4. The brush map works on a copy of the record; without it the record is only read.
    ctx.rec = access;
    // With the brush map on, its changes to colour, diffuse and transparency land in the copy. The
    // host record gets back only the transparency and the final flat colour.
    if (inst->brushOn == 1 && inst->brushImage) {
        ctx.copy = *access;
        ctx.rec = &ctx.copy;
    }
    BrushSample brush;
    // brushLookup may already have changed the copy's transparency, even with brushMode
    // BRUSH_REPLACE.
    const bool brushActive = inst->brushOn == 1 && inst->brushImage && brushLookup(ctx, &brush);
    if (brushActive && inst->brushMode == BRUSH_SURFACECOLOR) {
        for (int k = 0; k < 3; ++k)
            ctx.rec->color[k] = brushBlend(inst->brushCalc, brush.strength, ctx.rec->color[k], brush.color[k]);
    } else if (brushActive && inst->brushMode == BRUSH_DIFFUSE) {
        ctx.rec->diffuse = brushBlend(inst->brushCalc, brush.strength, ctx.rec->diffuse, CSintensity(brush.color));
    }

    // 5. Shader control.
    const double control = shaderControl(inst, ctx.rec);

    // 6. Light.
    LightSum sum;
    // Radiosity is sampled before caustics, so gi[0] is radiosity whenever both are on.
    if (ctx.rendering) {
        fullLightSum(ctx, &sum);
        if (inst->radiosityMode != GI_DISABLE)
            giSample(ctx, HOST_LIGHT_RADIOSITY, inst->radiosityMode, inst->radiosityScale);
        if (inst->causticsMode != GI_DISABLE)
            giSample(ctx, HOST_LIGHT_CAUSTICS, inst->causticsMode, inst->causticsScale);
    } else {
        previewLightSum(ctx, &sum);
    }

    // 7-9. The diffuse base.
    for (int k = 0; k < 3; ++k)
        sum.diffuseBase[k] += sum.diffuseLight[k];
    // The base is the ambient or floor plus the direct diffuse light. CELSHADE samples are then
    // added, and the result is scaled by the SAS factor and the record's diffuse.
    for (int g = 0; g < ctx.giCount; ++g)
        if (ctx.gi[g].hit && ctx.gi[g].mode == GI_CELSHADE)
            for (int k = 0; k < 3; ++k)
                sum.diffuseBase[k] += ctx.gi[g].color[k];
    if (sasFound)
        for (int k = 0; k < 3; ++k)
            sum.diffuseBase[k] *= sasFactor[k];
    const double d = ctx.rec->diffuse;
    for (int k = 0; k < 3; ++k)
        sum.diffuseBase[k] *= d;
    // Only the diffuse part of the intensity is scaled; the specular intensity keeps its value.
    result->diffuseIntensity *= d;

    // 10. Intensity and the normalised base.
    const double I = CSintensity(sum.diffuseBase);
    double base[3] = {sum.diffuseBase[0], sum.diffuseBase[1], sum.diffuseBase[2]};
    normalizeColor(base);
    const double l = CSintensity(base);
    result->totalIntensity = result->specularIntensity + result->diffuseIntensity;

    // 11. The zone.
    CelKey *lower = nullptr, *upper = nullptr;
    // The upper key is used only when a lower key is set; without a lower key the zones add black.
    CSfindCelKeys(inst->celKeys, I, &lower, &upper);
    double g = 0.0;
    // The gap applies only while rendering, on host versions above 70, with both keys and a gap
    // map named by the lower key.
    if (ctx.rendering && hostVersionAbove70() && lower && upper && lower->gapMapName[0])
        g = gapWeight(ctx, I, &lower, &upper);

    // 12-13. The key colours and their blend.
    double color[3] = {0.0, 0.0, 0.0};
    if (lower) {
        keyColor(ctx, lower, l, control, base, sum, color);
        result->keyValue = lower->value;
        if (upper) {
            double high[3];
            keyColor(ctx, upper, l, control, base, sum, high);
            // Example: lower end 0.4, upper start 0.6, g = 0 and I = 0.45 give t = 0.25. Equal
            // bounds give t = 0, which is the lower colour. t is not clamped.
            const double from = g + lower->end, to = upper->start - g;
            const double t = to != from ? (I - from) / (to - from) : 0.0;
            for (int k = 0; k < 3; ++k)
                color[k] = (1.0 - t) * color[k] + t * high[k];
            result->keyValue = (1.0 - t) * lower->value + t * upper->value;
        }
    }

    // 14-16. Specular zones, the flat look, the brush over the result.
    for (int k = 0; k < 3; ++k)
        color[k] += sum.specular[k];
    // The specular zones are added after the key colours, so the key filters, the luminous mix and
    // the light tint never change them. Only BRUSH_REPLACE blends over them.
    if (brushActive && inst->brushMode == BRUSH_REPLACE)
        for (int k = 0; k < 3; ++k)
            color[k] = brushBlend(inst->brushCalc, brush.strength, color[k], brush.color[k]);

    // 17. The tone texture in view space.
    memcpy(result->color, color, sizeof(result->color));
    // result->color keeps the colour from before the tone texture; the spot gets whatever
    // CSevalToneTexture leaves in color.
    if (inst->toneOn == 1 && inst->toneTexture) {
        double viewPos[3];
        if (ctx.rendering && ctx.matrix) {
            // Rendering with a matrix uses RoveWV2SV; the preview uses the fixed rotation, one row
            // per axis.
            RoveWV2SV(ctx.rec->wPos, ctx.matrix, viewPos);
        } else {
            for (int r = 0; r < 3; ++r)
                viewPos[r] = dot(PREVIEW_VIEW[r], ctx.rec->wPos);
        }
        CSevalToneTexture(inst, inst->toneTexture, ctx.rec, result, viewPos, color);
    }

    // 18. The spot shows the colour, unlit.
    if (inst->brushTransparency && brushActive)
        access->transparency = ctx.rec->transparency;
    // The brush's transparency reaches the host only when brushTransparency is set and the lookup
    // succeeded.
    setFlatColor(access, color);
    if (hostVersionAbove70())
        access->replacementPercentage = 0.0;
}

uint8_t CSBufferValue(const VavEvorovaInstance *inst, const HostShaderAccess *access,
                      const CelShadeResult *result)
{
    // Returns 0 without an instance, a record, the parameter or its evaluator; an untextured
    // parameter gives the frame value.
    if (!inst || !access || !inst->bufValueParam || !inst->vparmFuncs || !inst->vparmFuncs->evaluate)
        return 0;
    if (!inst->bufValueTextured)
        return inst->bufValueFrame;
    HostTextureAccess textureAccess;
    CSfillAccess(&textureAccess, inst, access);
    // The result rides along as userData for the evaluation.
    textureAccess.userData = const_cast<CelShadeResult *>(result);
    double value = inst->vparmFuncs->evaluate(inst->bufValueParam, CurrentTime, &textureAccess);
    if (!(value > 0.0))
        value = 0.0;
    if (value > 1.0)
        value = 1.0;
    // The value is clamped to 0..1, with NaN becoming 0, and truncated: 0.5 gives 127.
    return (uint8_t)(value * 255.0);
}
