// The shading record, the shader calls, the host's lighting model and the ray functions.
#include "host/render/render_shading.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/callback_guard.h"
#include "host/render/render_bump.h"

namespace vhost {
namespace {

// The innermost PixelContext on this thread, which module callbacks such as hostIlluminate and
// hostRayTrace read. The constructor pushes onto it and the destructor restores outer_, so nested
// contexts unwind in reverse order.
thread_local PixelContext* boundContext = nullptr;

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;
// causticLight asks shadowHits for one hit more than this, so that a way crossing more layers is
// recognised and given no light.
constexpr size_t kMaxShadowLayers = 16;  // transparent layers a caustics ray passes through

using State = PixelContext::State;

Vec3 toVec(const double value[3]) { return {value[0], value[1], value[2]}; }
void store(Vec3 value, double out[3]) {
    out[0] = value.x;
    out[1] = value.y;
    out[2] = value.z;
}
// Points are packed three floats each, so point index 5 reads floats 15, 16 and 17.
Vec3 pointOf(const std::vector<float>& points, uint32_t index) {
    const size_t at = static_cast<size_t>(index) * 3;
    return {points[at], points[at + 1], points[at + 2]};
}
// Rec. 709 luminance, the brightness the shade buffers hold.
double luma(Vec3 color) { return 0.2126 * color.x + 0.7152 * color.y + 0.0722 * color.z; }
// How far a ray starts off a surface near p: relative to the coordinates' size, so that float
// geometry does not hit itself.
double epsilonAt(Vec3 p) { return 2e-4 * std::max({1.0, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)}); }

struct Ray {
    Vec3 origin;
    Vec3 direction;  // unit length
    double tnear = 0.0;
    // Compared with frame.recursionDepth to stop reflection, transmission, dissolve and module
    // rays from recursing further.
    int bounces = 0;
    const Item* source = nullptr;
    double pathBefore = 0.0;  // length travelled before this ray, for the spot size
};

// What lighting a spot produced, for the extra buffers of a primary sample.
struct LightingParts {
    Vec3 diffuseLight;     // sum of N.L times light colour (shadows applied)
    // lightSpot turns their ratio into the shadow buffer, 1 - lit / unshadowed.
    double unshadowed = 0.0, lit = 0.0;  // brightness of the lights arriving without / with shadows
    Vec3 diffuse;          // colour x diffuse x diffuse light
    Vec3 specular;
};

// Restores a field when a scope ends.
template <typename Value>
class Restore {
public:
    // The old value is saved before it is overwritten, so a shader that calls back into rays that
    // run more shaders gets its own state back afterwards.
    Restore(Value& field, Value value) : field_(field), saved_(field) { field_ = value; }
    ~Restore() { field_ = saved_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

private:
    Value& field_;
    Value saved_;
};

using ShaderList = std::vector<const ServerInstance*>;

// The enabled shaders of surface, or null.
const ShaderList* shadersOf(const FrameSetup& frame, const Surface& surface) {
    const auto& shaders = frame.plugins->shaders;
    // When no surface has shaders, the hash lookup is skipped.
    if (shaders.empty()) return nullptr;
    auto found = shaders.find(&surface);
    return found == shaders.end() ? nullptr : &found->second;
}

// The record of a hit before any shader ran; returns the shaders to run on it (null: none). The
// object-space position and the polygon's vertices are left out (zero) when no shader will read
// them and whole is false. Every field is written here, most of them once: the record is not
// cleared first, which on a camera ray would cost as much as filling it. So a field added to
// the record must be filled here too.
static_assert(sizeof(void*) != 8 || sizeof(HostShaderAccess) == 520,
              "fillRecord must write every field of the shading record");
const ShaderList* fillRecord(const State& state, const RayHit& hit, const Ray& ray, HostShaderAccess& record,
                             bool whole) {
    const FrameSetup& frame = *state.frame;
    const RenderObject& object = frame.geometry->objects()[hit.object];
    const RenderObject::TriangleShading& triangle = object.triangleShading[hit.triangle];
    const uint32_t polygonIndex = triangle.polygon;
    const Surface& surface = *triangle.surface;

    const ShaderList* shaders = shadersOf(frame, surface);
    // The vertex description and object-space position are filled when the caller wants the whole
    // record or a shader could read them.
    const bool describe = whole || shaders;
    record.sx = state.x;
    record.sy = state.y;

    // The hit triangle is the polygon's vertices 0, fan, fan + 1.
    const uint32_t corner[3] = {0, triangle.corner, triangle.corner + 1};
    // Embree's barycentrics give vertex a the weight 1-u-v: with u 0.2 and v 0.3 the weights are
    // 0.5, 0.2 and 0.3.
    const double weight[3] = {1.0 - hit.u - hit.v, hit.u, hit.v};
    Vec3 smooth;
    // The three corner normals can cancel to zero length; the flat normal then replaces the
    // result.
    for (int k = 0; k < 3; ++k) {
        const std::array<float, 3>& normal = triangle.normals[k];
        smooth = smooth + Vec3{normal[0], normal[1], normal[2]} * weight[k];
    }
    const uint32_t* vertices = nullptr;  // the polygon's, read only to describe it or for the bump
    size_t vertexCount = 0;
    // The bump needs the corner points too. The next polygon's first corner is this polygon's end,
    // so polygonFirstCorner must hold one entry more than there are polygons.
    if (describe || !surface.bumpImage.empty()) {
        const uint32_t firstCorner = object.polygonFirstCorner[polygonIndex];
        vertices = &object.cornerPoints[firstCorner];
        vertexCount = object.polygonFirstCorner[polygonIndex + 1] - firstCorner;
    }
    // local stays zero when nothing is described, so oPos is zero then.
    Vec3 local;
    if (describe)
        for (int k = 0; k < 3; ++k) local = local + pointOf(object.objectPoints, vertices[corner[k]]) * weight[k];
    store(local, record.oPos);
    // Along the ray the position keeps the precision of the distance, which a large triangle's
    // float barycentrics do not.
    store(ray.origin + ray.direction * hit.distance, record.wPos);
    // gNorm keeps the flat normal; offsetOrigin moves rays off the surface along it.
    const Vec3 flat = object.polygonNormal[polygonIndex];
    store(flat, record.gNorm);
    const Vec3 smoothed = length(smooth) > 0.0 ? normalized(smooth) : flat;
    // wNorm0 keeps the unbumped normal; runShaders falls back to it when a shader leaves wNorm
    // zero or not finite.
    store(smoothed, record.wNorm0);
    store(smoothed, record.wNorm);
    if (!surface.bumpImage.empty()) {
        auto bump = object.bumpImages.find(&surface);
        // Only a surface whose bump image was found is bumped; otherwise wNorm stays the smoothed
        // normal. The UV map holds two values, u then v, per point.
        if (bump != object.bumpImages.end()) {
            Vec3 points[3];
            double uv[3][2];
            for (int k = 0; k < 3; ++k) {
                const uint32_t point = vertices[corner[k]];
                points[k] = pointOf(object.worldPoints, point);
                uv[k][0] = object.uvMap->values[static_cast<size_t>(point) * 2];
                uv[k][1] = object.uvMap->values[static_cast<size_t>(point) * 2 + 1];
            }
            store(bumpedNormal(*bump->second, surface.bumpStrength, smoothed, points, uv, weight), record.wNorm);
        }
    }
    const double distance = hit.distance;
    // Total path length times the pixel angle: a path of 10 before this ray plus a hit at 5, at a
    // pixel angle of 0.001, gives a spot size of 0.015.
    record.spotSize = (ray.pathBefore + distance) * frame.camera.pixelAngle();
    record.cosine = -dot(ray.direction, smoothed);
    store(ray.origin, record.raySource);
    store(ray.direction, record.rayDir);
    record.rayLength = distance;
    record.bounces = ray.bounces;
    record.sourceID = const_cast<Item*>(ray.source);
    record.objID = const_cast<ObjectItem*>(object.item);
    record.surfID = const_cast<Surface*>(&surface);
    // Polygon and vertex numbers handed to modules are 1-based, so 0 means none.
    record.polygon = polygonIndex + 1;
    record.vertCount = 0;
    // Every slot is cleared, so slots past vertCount read zero.
    for (int index = 0; index < HOST_SHADE_MAX_VERTS; ++index) {
        record.verts[index] = 0;
        record.weights[index] = 0.0f;
        store({}, record.vertsWPos[index]);
    }
    if (!describe) {
        // Lighting reads none of the vertex description.
    } else if (vertexCount <= HOST_SHADE_MAX_VERTS) {
        record.vertCount = static_cast<int>(vertexCount);
        for (size_t index = 0; index < vertexCount; ++index) {
            record.verts[index] = vertices[index] + 1;
            store(pointOf(object.worldPoints, vertices[index]), record.vertsWPos[index]);
        }
        // Weights sit at the polygon's vertex positions 0, k and k+1; the rest stay zero. For a
        // pentagon with corner 2 the weights go to slots 0, 2 and 3.
        for (int k = 0; k < 3; ++k) record.weights[corner[k]] = static_cast<float>(weight[k]);
    } else {
        record.vertCount = 3;  // a larger polygon is described by the hit triangle
        for (int k = 0; k < 3; ++k) {
            record.verts[k] = vertices[corner[k]] + 1;
            record.weights[k] = static_cast<float>(weight[k]);
            store(pointOf(object.worldPoints, vertices[corner[k]]), record.vertsWPos[k]);
        }
    }
    for (int channel = 0; channel < 3; ++channel) record.color[channel] = surface.color[channel];
    record.luminous = surface.luminosity;
    record.diffuse = surface.diffuse;
    record.specular = surface.specular;
    record.mirror = surface.reflection;
    record.transparency = surface.transparency;
    record.eta = surface.refractionIndex;
    // Roughness is the complement of glossiness: glossiness 0.8 gives 0.2.
    record.roughness = 1.0 - surface.glossiness;
    record.translucency = surface.translucency;
    record.replacementPercentage = 0.0;
    store({}, record.replacementColor);
    // The callbacks modules may call during evaluate; they find the pixel's state through
    // boundContext.
    record.illuminate = hostIlluminate;
    record.rayTrace = hostRayTrace;
    record.rayCast = hostRayCast;
    record.rayShade = hostRayShade;
    return shaders;
}

// Runs shaders (the record's surface's, in order) on this thread.
void runShaders(State& state, const ShaderList* shaders, HostShaderAccess& record, long object) {
    if (!shaders) return;
    // While the shaders run, state.spot and spotObject name this spot, so callbacks such as
    // hostIlluminate can use its normal and object. Both are restored afterwards.
    Restore<const HostShaderAccess*> spot(state.spot, &record);
    Restore<long> spotObject(state.spotObject, object);
    for (const ServerInstance* instance : *shaders) {
        const HostShaderHandler* handler = instance->shader();
        if (handler && handler->evaluate) handler->evaluate(instance->handle(), &record);
    }
    // Whatever normal a shader wrote is made unit length again.
    const Vec3 normal = toVec(record.wNorm);
    store(length(normal) > 0.0 && std::isfinite(length(normal)) ? normalized(normal) : toVec(record.wNorm0),
          record.wNorm);
}

Vec3 traceRadiance(State& state, const Ray& ray, SampleValues* primary, double* hitDistance);

// The normal facing the viewer (surfaces are lit from both sides).
Vec3 facingNormal(const HostShaderAccess& record) {
    const Vec3 normal = toVec(record.wNorm);
    // A normal pointing along the ray means the back was hit, so it is flipped toward the viewer.
    return dot(normal, toVec(record.rayDir)) > 0.0 ? normal * -1.0 : normal;
}

// Where rays leave a spot towards the side direction points to.
Vec3 offsetOrigin(const HostShaderAccess& record, Vec3 direction) {
    const Vec3 position = toVec(record.wPos);
    Vec3 flat = toVec(record.gNorm);
    // The offset goes along the flat normal on the side the new ray leaves to, scaled to the
    // coordinates: at x = 1000 it is 0.2.
    if (dot(flat, direction) < 0.0) flat = flat * -1.0;
    return position + flat * epsilonAt(position);
}

bool shadowsOn(const FrameSetup& frame) { return (frame.renderOptions & HOST_ROPT_SHADOWTRACE) != 0; }

// One bounce of indirect light: cosine-weighted rays over the hemisphere of normal, each seeing
// what is there lit directly (no further gathering, reflection or transmission).
Vec3 gatherIndirect(State& state, Vec3 origin, Vec3 normal, int bounces, const Item* source) {
    const FrameSetup& frame = *state.frame;
    // The gathering flag makes gathering one bounce deep, and lightSpot skips mirror and
    // transparency while it is set.
    if (state.gathering || frame.radiosityRays <= 0 || bounces >= frame.recursionDepth) return {};
    Restore<bool> gathering(state.gathering, true);
    // The helper axis is chosen far from parallel to normal, so the cross product is not near
    // zero.
    const Vec3 helper = std::fabs(normal.x) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
    const Vec3 tangent = normalized(cross(helper, normal));
    const Vec3 bitangent = cross(normal, tangent);
    Vec3 sum;
    for (int index = 0; index < frame.radiosityRays; ++index) {
        // A point uniform on the unit disc (radius sqrt of a uniform number), lifted onto the
        // hemisphere, gives directions with density proportional to the cosine. The plain average
        // therefore needs no cosine factor.
        const double radius = std::sqrt(state.random.next());
        const double angle = 2.0 * kPi * state.random.next();
        const Vec3 direction = normalized(tangent * (radius * std::cos(angle)) + bitangent * (radius * std::sin(angle)) +
                                          normal * std::sqrt(std::max(0.0, 1.0 - radius * radius)));
        sum = sum + traceRadiance(state, {origin, direction, 0.0, bounces + 1, source, 0.0}, nullptr, nullptr);
    }
    // With 8 rays and intensity 0.5, the sum is scaled by 0.0625.
    return sum * (frame.radiosityIntensity / frame.radiosityRays);
}

// Light a shadowed spot receives through transparent surfaces: along the straight way to each
// light that casts shadows, every surface in between must be transparent, and lets through its
// colour times its transparency.
Vec3 causticLight(const State& state, Vec3 origin, Vec3 normal, const RenderObject* receiver) {
    const FrameSetup& frame = *state.frame;
    if (!shadowsOn(frame) || (receiver && !receiver->receivesShadows)) return {};
    Vec3 sum;
    for (const RenderLight& light : *frame.lights) {
        if (!light.castsShadows || (light.flags & HOST_LFL_NO_DIFFUSE) || (receiver && light.excludes(receiver->item)))
            continue;
        Vec3 toLight, color;
        double distance = 0.0;
        if (!lightArrival(light, origin, toLight, distance, color)) continue;
        const double incidence = dot(normal, toLight);
        if (incidence <= 0.0) continue;
        // The way ends just short of the light so that its distance does not count as a blocker; a
        // distant light gives infinity.
        const double far = std::isinf(distance) ? kInfinity : distance * (1.0 - 1e-6);
        const std::vector<RayHit> hits = frame.geometry->shadowHits(origin, toLight, 0.0, far, kMaxShadowLayers + 1);
        // No hit means the spot is not shadowed by this light and direct lighting covers it; more
        // than the limit counts as blocked.
        if (hits.empty() || hits.size() > kMaxShadowLayers) continue;
        Vec3 through{1.0, 1.0, 1.0};
        for (const RayHit& hit : hits) {
            const RenderObject& object = frame.geometry->objects()[hit.object];
            const Surface& surface = *object.triangleShading[hit.triangle].surface;
            // The colours multiply layer by layer: two layers of colour (1, 0.5, 0.5) at
            // transparency 0.5 let through (0.25, 0.0625, 0.0625), and an opaque layer lets
            // through nothing.
            const double clear = std::clamp(surface.transparency, 0.0, 1.0);
            through = multiplyComponents(through, Vec3{surface.color[0], surface.color[1], surface.color[2]} * clear);
        }
        sum = sum + multiplyComponents(color, through) * incidence;
    }
    return sum * frame.causticsIntensity;
}

// The direction a ray takes through a surface of refraction index eta, or the mirror
// direction on total internal reflection.
Vec3 refracted(Vec3 direction, Vec3 normal, double eta) {
    double cosIn = -dot(direction, normal);
    // Entering the surface the index ratio is 1/eta; an eta of 0 or less is treated as 1, so the
    // ray goes straight through.
    double ratio = eta > 0.0 ? 1.0 / eta : 1.0;
    Vec3 facing = normal;
    if (cosIn < 0.0) {  // leaving the surface's inside
        cosIn = -cosIn;
        facing = normal * -1.0;
        ratio = eta;
    }
    // Snell's law gives the sine squared of the outgoing angle; above 1 there is no refracted ray
    // and the mirror direction is returned.
    const double sin2 = ratio * ratio * (1.0 - cosIn * cosIn);
    if (sin2 > 1.0) return normalized(direction + facing * (2.0 * cosIn));
    return normalized(direction * ratio + facing * (ratio * cosIn - std::sqrt(1.0 - sin2)));
}

// The host's lighting of a shaded spot.
Vec3 lightSpot(State& state, const HostShaderAccess& record, long objectIndex, SampleValues* primary) {
    const FrameSetup& frame = *state.frame;
    const RenderObject& object = frame.geometry->objects()[static_cast<size_t>(objectIndex)];
    const Vec3 normal = facingNormal(record);
    const Vec3 view = toVec(record.rayDir) * -1.0;
    const Vec3 origin = offsetOrigin(record, normal);
    const Vec3 surfaceColor = toVec(record.color);
    // Blinn-Phong exponent from glossiness: 4 at 0, 4096 at 1.
    const double exponent = record.specular > 0.0 && !frame.lights->empty()
                                ? std::exp2(10.0 * std::clamp(1.0 - record.roughness, 0.0, 1.0) + 2.0)
                                : 0.0;
    const bool traceShadows = shadowsOn(frame) && object.receivesShadows;
    // occluded ignores this object's index when it does not shadow itself.
    const long skip = object.selfShadows ? -1 : objectIndex;

    LightingParts parts;
    Vec3 highlight;
    // A spot that takes no diffuse or specular light (a cel shader's flat colour) skips the lights
    // and their shadow rays, unless the frame keeps the shading or shadow buffer.
    const unsigned int lightBuffers = (1u << HOST_BUF_SHADING) | (1u << HOST_BUF_SHADOW);
    // A light that is not excluded must still be walked when the frame keeps the shading or shadow
    // buffer, because those buffers need unshadowed and lit.
    const bool lit = record.diffuse > 0.0 || record.specular > 0.0 || (primary && (frame.extraMask & lightBuffers));
    if (lit) {
        for (const RenderLight& light : *frame.lights) {
            if (light.excludes(object.item)) continue;
            Vec3 toLight, color;
            double distance = 0.0;
            if (!lightArrival(light, origin, toLight, distance, color)) continue;
            const double incidence = dot(normal, toLight);
            if (incidence <= 0.0) continue;
            // Brightness times incidence adds to unshadowed even when the light is blocked, which
            // is what the shadow buffer measures.
            const double brightness = luma(color) * incidence;
            parts.unshadowed += brightness;
            if (light.castsShadows && traceShadows && shadowed(*frame.geometry, origin, toLight, distance, skip)) continue;
            parts.lit += brightness;
            if (!(light.flags & HOST_LFL_NO_DIFFUSE)) parts.diffuseLight = parts.diffuseLight + color * incidence;
            if (!(light.flags & HOST_LFL_NO_SPECULAR) && record.specular > 0.0) {
                const Vec3 half = normalized(toLight + view);
                // A Blinn-Phong highlight from the half vector between the light and the viewer.
                highlight = highlight + color * std::pow(std::max(0.0, dot(normal, half)), exponent);
            }
        }
    }
    Vec3 light = parts.diffuseLight;
    if ((frame.renderOptions & HOST_ROPT_RADIOSITY) && record.diffuse > 0.0)
        light = light + gatherIndirect(state, origin, normal, record.bounces, object.item);
    if ((frame.renderOptions & HOST_ROPT_CAUSTICS) && record.diffuse > 0.0)
        light = light + causticLight(state, origin, normal, &object);

    // Ambient light is diffuse light that comes from everywhere.
    parts.diffuse = multiplyComponents(surfaceColor, (light + frame.ambient) * record.diffuse);
    parts.specular = highlight * record.specular;
    // The base keeps what mirror and transparency leave: at mirror 0.3 and transparency 0.5 it is
    // weighted 0.2, and a sum above 1 drops it to 0.
    const Vec3 base = surfaceColor * record.luminous + parts.diffuse;
    const double mirror = std::clamp(record.mirror, 0.0, 1.0);
    const double transparency = std::clamp(record.transparency, 0.0, 1.0);
    Vec3 result = base * std::max(0.0, 1.0 - mirror - transparency) + parts.specular;

    // deeper allows another bounce only outside gathering and below the recursion depth.
    const bool deeper = !state.gathering && record.bounces < frame.recursionDepth;
    if (mirror > 0.0 && !state.gathering) {
        Vec3 reflected = frame.backdrop;
        if ((frame.renderOptions & HOST_ROPT_REFLECTTRACE) && deeper) {
            // The mirror direction, d + 2 (v.n) n with v = -d.
            const Vec3 direction = normalized(toVec(record.rayDir) + normal * (2.0 * dot(view, normal)));
            reflected = traceRadiance(state,
                                      {offsetOrigin(record, direction), direction, 0.0, record.bounces + 1,
                                       object.item, record.spotSize / frame.camera.pixelAngle()},
                                      nullptr, nullptr);
        }
        result = result + reflected * mirror;
    }
    if (transparency > 0.0 && !state.gathering) {
        Vec3 through = frame.backdrop;
        if (deeper) {
            const Vec3 incoming = toVec(record.rayDir);
            // Refraction uses the shaded normal, not the facing one; refracted works out from its
            // sign whether the ray enters or leaves.
            const Vec3 direction = (frame.renderOptions & HOST_ROPT_REFRACTTRACE)
                                       ? refracted(incoming, toVec(record.wNorm), record.eta)
                                       : incoming;
            through = traceRadiance(state,
                                    {offsetOrigin(record, direction), direction, 0.0, record.bounces + 1, object.item,
                                     record.spotSize / frame.camera.pixelAngle()},
                                    nullptr, nullptr);
        }
        result = result + through * transparency;
    }
    const double replaced = std::clamp(record.replacementPercentage, 0.0, 1.0);
    // A replacement of 0.25 keeps 75% of the lit colour and adds 25% of replacementColor.
    if (replaced > 0.0) result = result * (1.0 - replaced) + toVec(record.replacementColor) * replaced;

    // Extra buffers are written only for a primary sample.
    if (primary && frame.extraMask) {
        float* extra = primary->extra;
        extra[HOST_BUF_SPECIAL] = 0.0f;
        extra[HOST_BUF_LUMINOUS] = static_cast<float>(record.luminous);
        extra[HOST_BUF_DIFFUSE] = static_cast<float>(record.diffuse);
        extra[HOST_BUF_SPECULAR] = static_cast<float>(record.specular);
        extra[HOST_BUF_MIRROR] = static_cast<float>(record.mirror);
        extra[HOST_BUF_TRANS] = static_cast<float>(record.transparency);
        extra[HOST_BUF_RAW_RED] = static_cast<float>(record.color[0]);
        extra[HOST_BUF_RAW_GREEN] = static_cast<float>(record.color[1]);
        extra[HOST_BUF_RAW_BLUE] = static_cast<float>(record.color[2]);
        extra[HOST_BUF_SHADING] = static_cast<float>(luma(parts.diffuseLight));
        extra[HOST_BUF_SHADOW] =
            parts.unshadowed > 0.0 ? static_cast<float>(1.0 - parts.lit / parts.unshadowed) : 0.0f;
        extra[HOST_BUF_GEOMETRY] = static_cast<float>(std::max(0.0, dot(normal, view)));
        extra[HOST_BUF_DIFFSHADE] = static_cast<float>(luma(parts.diffuse));
        extra[HOST_BUF_SPECSHADE] = static_cast<float>(luma(parts.specular));
    }
    return result;
}

// Colour seen along a ray; hitDistance (when given) receives the hit distance or -1.
Vec3 shadeHit(State& state, const Ray& ray, const RayHit& hit, SampleValues* primary);

Vec3 traceRadiance(State& state, const Ray& ray, SampleValues* primary, double* hitDistance) {
    const FrameSetup& frame = *state.frame;
    RayHit hit;
    // A miss shows the backdrop and reports a distance of -1.
    if (!frame.geometry->intersect(ray.origin, ray.direction, ray.tnear, kInfinity, hit)) {
        if (hitDistance) *hitDistance = -1.0;
        return frame.backdrop;
    }
    if (hitDistance) *hitDistance = hit.distance;
    return shadeHit(state, ray, hit, primary);
}

// Colour of the spot where ray met hit.
Vec3 shadeHit(State& state, const Ray& ray, const RayHit& hit, SampleValues* primary) {
    const FrameSetup& frame = *state.frame;
    HostShaderAccess record;
    // The record is filled partly, only as far as shaders and lighting need.
    const ShaderList* shaders = fillRecord(state, hit, ray, record, false);
    // Depth is written only for primary samples, before any shader runs.
    if (primary && (frame.extraMask & (1u << HOST_BUF_DEPTH)))
        primary->extra[HOST_BUF_DEPTH] = static_cast<float>(frame.camera.depthOf(toVec(record.wPos)));
    const long object = static_cast<long>(hit.object);
    runShaders(state, shaders, record, object);
    Vec3 color = lightSpot(state, record, object, primary);
    // A partly dissolved object lets the rest of the ray through.
    const double dissolve = frame.geometry->objects()[hit.object].item->dissolve;
    // The continued ray keeps its bounce count and starts just past this hit, so each dissolved
    // layer behind it is passed the same way.
    if (dissolve > 0.0 && ray.bounces < frame.recursionDepth) {
        Ray beyond = ray;
        beyond.tnear = hit.distance + epsilonAt(toVec(record.wPos));
        color = color * (1.0 - dissolve) + traceRadiance(state, beyond, nullptr, nullptr) * dissolve;
    }
    return color;
}

// The ray a module asks for from position along direction, or false when it cannot be traced.
bool moduleRay(State& state, const double position[3], const double direction[3], Ray& ray) {
    if (!position || !direction) return false;
    // Every request is counted, even one refused below.
    ++state.raysTraced;
    const Vec3 origin = toVec(position), way = toVec(direction);
    const double size = length(way);
    // !(size > 0) also rejects NaN, and infinite directions or origins are refused too.
    if (!(size > 0.0) || !std::isfinite(size) || !std::isfinite(length(origin))) return false;
    const FrameSetup& frame = *state.frame;
    ray.origin = origin;
    ray.direction = way * (1.0 / size);
    // tnear is scaled to the origin's coordinates, so a ray starting on a surface does not hit it
    // again.
    ray.tnear = epsilonAt(origin);
    // Inside a shader the ray is one bounce below the spot being shaded and continues its path;
    // otherwise it counts as coming from the camera.
    if (state.spot) {
        ray.bounces = state.spot->bounces + 1;
        ray.source = static_cast<const Item*>(state.spot->objID);
        ray.pathBefore = state.spot->spotSize / frame.camera.pixelAngle();
    } else {
        ray.bounces = 0;
        ray.source = frame.camera.item;
    }
    // Rays up to recursionDepth bounces inclusive may be traced.
    return ray.bounces <= frame.recursionDepth;
}

}  // namespace

// The context bound before this one is saved so that the destructor can rebind it.
PixelContext::PixelContext(const FrameSetup& frame, int x, int y, int pass) : outer_(boundContext) {
    state_.frame = &frame;
    moveTo(x, y, pass);
    boundContext = this;
}

void PixelContext::moveTo(int x, int y, int pass) {
    state_.x = x;
    state_.y = y;
    // The random sequence is seeded from frame, pixel and pass, so the same sample repeats its
    // numbers whichever thread renders it.
    state_.random = SampleRandom(state_.frame->frame, x, y, pass);
    state_.spot = nullptr;
    state_.spotObject = -1;
    state_.gathering = false;
}

PixelContext::~PixelContext() { boundContext = outer_; }

PixelContext* PixelContext::current() { return boundContext; }

void PixelContext::shadePrimary(int x, int y, int pass, Vec3 direction, const RayHit* hit, SampleValues& sample) {
    const FrameSetup& frame = *state_.frame;
    if (!hit) {  // runs no code of the scene's, so the context need not move
        sample = backdropSample(frame);
        return;
    }
    // Reseeds the random sequence and clears any spot left from the previous pixel.
    moveTo(x, y, pass);
    sample = SampleValues();
    if (frame.extraMask & (1u << HOST_BUF_DEPTH)) sample.extra[HOST_BUF_DEPTH] = kNoDepth;
    const Vec3 color =
        shadeHit(state_, {frame.camera.position, direction, 0.0, 0, frame.camera.item, 0.0}, *hit, &sample);
    sample.rgba[0] = static_cast<float>(color.x);
    sample.rgba[1] = static_cast<float>(color.y);
    sample.rgba[2] = static_cast<float>(color.z);
    // A real hit is opaque in alpha.
    sample.rgba[3] = hit->distance >= 0.0 ? 1.0f : 0.0f;
}

SampleValues backdropSample(const FrameSetup& frame) {
    SampleValues sample;
    if (frame.extraMask & (1u << HOST_BUF_DEPTH)) sample.extra[HOST_BUF_DEPTH] = kNoDepth;
    sample.rgba[0] = static_cast<float>(frame.backdrop.x);
    sample.rgba[1] = static_cast<float>(frame.backdrop.y);
    sample.rgba[2] = static_cast<float>(frame.backdrop.z);
    sample.rgba[3] = 0.0f;
    return sample;
}

int hostIlluminate(HostItemID lightID, const double position[3], double direction[3], double color[3]) {
    return guarded(0, [&]() -> int {
        // Outputs are zeroed first so that every early return leaves no light.
        if (direction) store({}, direction);
        if (color) store({}, color);
        PixelContext* context = boundContext;
        if (!context || !position || !direction || !color) return 0;
        State& state = context->state();
        const FrameSetup& frame = *state.frame;
        const Vec3 at = toVec(position);
        const RenderObject* receiver =
            state.spotObject >= 0 ? &frame.geometry->objects()[static_cast<size_t>(state.spotObject)] : nullptr;
        // These two IDs name no light: they ask for gathered indirect or caustic light at the spot
        // being shaded.
        if (lightID == HOST_LIGHT_RADIOSITY || lightID == HOST_LIGHT_CAUSTICS) {
            // Gathered around the normal of the spot being shaded; nothing without one.
            if (!state.spot) return 0;
            const Vec3 normal = facingNormal(*state.spot);
            Vec3 arriving;
            if (lightID == HOST_LIGHT_RADIOSITY && (frame.renderOptions & HOST_ROPT_RADIOSITY))
                arriving = gatherIndirect(state, at + normal * epsilonAt(at), normal, state.spot->bounces,
                                          receiver ? receiver->item : nullptr);
            if (lightID == HOST_LIGHT_CAUSTICS && (frame.renderOptions & HOST_ROPT_CAUSTICS))
                arriving = causticLight(state, at + normal * epsilonAt(at), normal, receiver);
            store(normal, direction);
            store(arriving, color);
            return luma(arriving) > 0.0 ? 1 : 0;
        }
        for (const RenderLight& light : *frame.lights) {
            // Only the first light whose item matches is used; if its light does not arrive, 0 is
            // returned without looking further.
            if (light.item != lightID) continue;
            Vec3 toLight, arriving;
            double distance = 0.0;
            if (!lightArrival(light, at, toLight, distance, arriving)) return 0;
            store(toLight, direction);
            const bool receives = !receiver || receiver->receivesShadows;
            if (light.castsShadows && shadowsOn(frame) && receives) {
                // The receiver's own object is skipped when it does not shadow itself.
                const long skip = receiver && !receiver->selfShadows ? state.spotObject : -1;
                const Vec3 start = at + toLight * epsilonAt(at);
                if (shadowed(*frame.geometry, start, toLight, distance, skip)) return 0;
            }
            store(arriving, color);
            return 1;
        }
        return 0;
    });
}

double hostRayTrace(const double position[3], const double direction[3], double color[3]) {
    return guarded(-1.0, [&]() -> double {
        if (color) store({}, color);
        PixelContext* context = boundContext;
        Ray ray;
        if (!context || !color || !moduleRay(context->state(), position, direction, ray)) return -1.0;
        double distance = -1.0;
        // The hit distance, or -1 on a miss, is returned along with the colour.
        store(traceRadiance(context->state(), ray, nullptr, &distance), color);
        return distance;
    });
}

double hostRayCast(const double position[3], const double direction[3]) {
    return guarded(-1.0, [&]() -> double {
        PixelContext* context = boundContext;
        Ray ray;
        if (!context || !moduleRay(context->state(), position, direction, ray)) return -1.0;
        RayHit hit;
        // Only the distance is wanted: nothing is shaded and no shader runs.
        return context->state().frame->geometry->intersect(ray.origin, ray.direction, ray.tnear, kInfinity, hit)
                   ? hit.distance
                   : -1.0;
    });
}

double hostRayShade(const double position[3], const double direction[3], HostShaderAccess* result) {
    return guarded(-1.0, [&]() -> double {
        PixelContext* context = boundContext;
        Ray ray;
        if (!context || !result || !moduleRay(context->state(), position, direction, ray)) return -1.0;
        State& state = context->state();
        RayHit hit;
        if (!state.frame->geometry->intersect(ray.origin, ray.direction, ray.tnear, kInfinity, hit)) return -1.0;
        HostShaderAccess record;
        // Modules get the whole record, vertices and object position included, even when no shader
        // will read them.
        const ShaderList* shaders = fillRecord(state, hit, ray, record, true);
        runShaders(state, shaders, record, static_cast<long>(hit.object));
        *result = record;
        return hit.distance;
    });
}

}  // namespace vhost
