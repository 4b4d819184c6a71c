// Texture layer evaluation: texture space, projections, procedural patterns, gradients, blending
// and the walk over a whole texture. The formulas are documented in host/texture_service.h.
#include "host/textures/texture_layers.h"

#include <algorithm>
#include <cmath>

#include "host/textures/texture_image.h"

namespace vhost {
namespace {

using Vec3 = std::array<double, 3>;

constexpr double kPi = 3.14159265358979323846;
// Positions beyond this are pulled in before lattice cells are counted in 64-bit integers.
constexpr double kLatticeLimit = 1e12;

// Greys are their own luminance exactly (the weights' sum rounds below 1).
double luminance(const double c[3]) {
    if (c[0] == c[1] && c[1] == c[2]) return c[0];
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
}

bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Where a spot lies in a layer's texture space, and how much of the layer the falloff leaves.
struct Placement {
    Vec3 q{};              // texture-space position
    double falloff = 1.0;  // 0-1
};

Placement place(const EvalLayer& layer, const Vec3& p) {
    const LayerParams& params = layer.params;
    const Vec3 d{p[0] - params.center[0], p[1] - params.center[1], p[2] - params.center[2]};
    const auto& m = layer.turn;
    // The texture's axes are the rotated ones: the position along them is the transposed
    // rotation applied to the offset from the centre.
    const Vec3 local{m[0] * d[0] + m[3] * d[1] + m[6] * d[2], m[1] * d[0] + m[4] * d[1] + m[7] * d[2],
                     m[2] * d[0] + m[5] * d[1] + m[8] * d[2]};
    Placement out;
    // Each axis divides the turned offset by its size, a size of 0 counting as 1, while falloff
    // uses the unscaled offset: falloff 0.5 on x at a local x of 1.5 leaves 1 - 0.75 = 0.25, and
    // the three axes' factors multiply.
    for (int i = 0; i < 3; ++i) {
        const double size = params.size[i] == 0.0 ? 1.0 : params.size[i];
        out.q[i] = local[i] / size;
        out.falloff *= std::max(0.0, 1.0 - params.falloff[i] * std::fabs(local[i]));
    }
    return out;
}

// -- procedural patterns --------------------------------------------------------------------

uint64_t mix64(uint64_t h) {
    // A fixed mixing of 64 bits by xor-shifts and multiplications; the same h always gives the
    // same result, which keeps the lattice the same from run to run.
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return h;
}

// A value 0-1 fixed for each lattice point.
double latticeValue(int64_t x, int64_t y, int64_t z) {
    // Each coordinate is multiplied by its own constant and mixed in turn, so that x, y and z
    // enter differently.
    uint64_t h = mix64(static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull);
    h = mix64(h ^ (static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full));
    h = mix64(h ^ (static_cast<uint64_t>(z) * 0x165667B19E3779F9ull));
    // h >> 11 keeps 53 bits and the divisor is 2^53, so the value lies in [0, 1) and converts to a
    // double exactly.
    return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
}

// The cubic 3t² - 2t³ is 0 at t = 0 and 1 at t = 1 with zero slope at both ends, so the noise has
// no creases at cell edges.
double smooth(double t) { return t * t * (3.0 - 2.0 * t); }
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// Lattice values blended smoothly between the eight corners of the cell holding q.
double valueNoise(const Vec3& q) {
    int64_t cell[3];
    double f[3];
    for (int i = 0; i < 3; ++i) {
        // The clamp keeps the floor inside int64 with room for the +1 corner; every position
        // beyond the limit falls in the same cell.
        const double c = std::clamp(q[i], -kLatticeLimit, kLatticeLimit);
        const double floorC = std::floor(c);
        cell[i] = static_cast<int64_t>(floorC);
        f[i] = smooth(c - floorC);
    }
    double corner[2][2][2];
    for (int dz = 0; dz < 2; ++dz)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) corner[dz][dy][dx] = latticeValue(cell[0] + dx, cell[1] + dy, cell[2] + dz);
    // Blended along x first, then y, then z, each by the smoothed fraction of q inside the cell.
    const double y0 = lerp(lerp(corner[0][0][0], corner[0][0][1], f[0]), lerp(corner[0][1][0], corner[0][1][1], f[0]), f[1]);
    const double y1 = lerp(lerp(corner[1][0][0], corner[1][0][1], f[0]), lerp(corner[1][1][0], corner[1][1][1], f[0]), f[1]);
    return lerp(y0, y1, f[2]);
}

double fractalNoise(const Vec3& q, const std::array<double, 3>& params) {
    // The octave count is params[0] rounded and kept to 1-8; each octave halves the amplitude and
    // doubles the frequency, and dividing by norm keeps the mix within the lattice's 0-1.
    const int octaves = std::clamp(static_cast<int>(std::lround(params[0])), 1, 8);
    double sum = 0.0, norm = 0.0, amplitude = 1.0, frequency = 1.0;
    for (int octave = 0; octave < octaves; ++octave) {
        // Each octave is shifted so that lattice points of the octaves do not line up.
        const double shift = 17.31 * octave;
        sum += amplitude * valueNoise({q[0] * frequency + shift, q[1] * frequency + shift, q[2] * frequency + shift});
        norm += amplitude;
        amplitude *= 0.5;
        frequency *= 2.0;
    }
    const double value = sum / norm;
    // params[1] stretches the value about 0.5 by 1 + 3 * params[1]: 0.6 with params[1] = 0.5
    // becomes 0.5 + 0.1 * 2.5 = 0.75, and the result is clamped to 0-1.
    return std::clamp(0.5 + (value - 0.5) * (1.0 + 3.0 * params[1]), 0.0, 1.0);
}

double checker(const Vec3& q) {
    // Cells alternate by the parity of the sum of floors: (0.5, 1.5, 0.2) sums to 1 and gives 0,
    // and fabs lets a negative sum such as -2 count as even.
    const double cells = std::floor(q[0]) + std::floor(q[1]) + std::floor(q[2]);
    return std::fmod(std::fabs(cells), 2.0) == 0.0 ? 1.0 : 0.0;
}

double pattern(const LayerParams& params, const Vec3& q) {
    // A non-finite position gives alpha 0 rather than a value from a clamped lattice.
    if (!finite(q)) return 0.0;
    return params.procedural == HOST_TXPROC_NOISE ? fractalNoise(q, params.procParams) : checker(q);
}

// -- gradients --------------------------------------------------------------------------------

void gradientAt(const LayerParams& params, double input, double color[3], double& alpha) {
    // The input is clamped into the range whichever way round the range runs; a NaN or infinite
    // input is taken as the range's start.
    const double lo = std::min(params.range[0], params.range[1]);
    const double hi = std::max(params.range[0], params.range[1]);
    const double x = std::isfinite(input) ? std::clamp(input, lo, hi) : params.range[0];
    const std::vector<HostGradientKey>& keys = params.keys;
    // Without keys the layer is black and fully transparent.
    if (keys.empty()) {
        color[0] = color[1] = color[2] = alpha = 0.0;
        return;
    }
    const HostGradientKey* a = &keys.front();
    const HostGradientKey* b = a;
    double t = 0.0;
    // At or past the last key the last key holds; at or before the first the first holds with t at
    // 0. In between, upper_bound, which needs keys ordered by position, finds the first key above
    // x and a is the one before it: keys at 0 and 1 with x = 0.25 give t = 0.25. Of keys sharing
    // x's position the last becomes a, so equal positions make a hard step.
    if (x >= keys.back().position) {
        a = b = &keys.back();
    } else if (x > keys.front().position) {
        const auto above = std::upper_bound(keys.begin(), keys.end(), x,
                                            [](double value, const HostGradientKey& key) { return value < key.position; });
        b = &*above;
        a = &*(above - 1);
        const double span = b->position - a->position;
        t = span > 0.0 ? (x - a->position) / span : 1.0;
    }
    for (int i = 0; i < 3; ++i) color[i] = lerp(a->color[i], b->color[i], t);
    alpha = lerp(a->alpha, b->alpha, t);
}

double hostInputValue(HostInput input, const HostTextureAccess& access, const Vec3& q, const double below[3],
                      bool scalar) {
    switch (input) {
    // The previous layer's value is the colour built so far: its first channel for a scalar
    // texture, its luminance otherwise.
    case HostInput::PreviousLayer: return scalar ? below[0] : luminance(below);
    case HostInput::X: return q[0];
    case HostInput::Y: return q[1];
    case HostInput::Z: return q[2];
    // The angle in radians between the normal and +y: 0 facing up, π/2 on a wall, π facing down; a
    // zero normal gives 0.
    case HostInput::Slope: {
        const double* n = access.wNorm;
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        return length > 0.0 ? std::acos(std::clamp(n[1] / length, -1.0, 1.0)) : 0.0;
    }
    // The incidence is clamped to 0-1 first, so head-on gives 0 and grazing or back-facing gives
    // π/2.
    case HostInput::Incidence: return std::acos(std::clamp(access.incidence, 0.0, 1.0));
    }
    return 0.0;
}

double gradientInput(const EvalLayer& layer, const TextureContextInfo* context, const HostTextureAccess& access,
                     const Vec3& q, const double below[3], bool scalar) {
    const InputChoice& input = layer.params.input;
    // Host inputs are picked by their index in hostInputs(); context inputs are computed by the
    // module's inputEvaluate with the layer's data and the spot's access.
    if (input.source == InputSource::Host && input.index >= 0 && input.index < static_cast<int>(hostInputs().size()))
        return hostInputValue(static_cast<HostInput>(input.index), access, q, below, scalar);
    if (input.source == InputSource::Context && context && input.index >= 0 &&
        input.index < static_cast<int>(context->inputs.size()) && context->funcs.inputEvaluate)
        return context->funcs.inputEvaluate(context->funcs.userData, input.index, layer.layerData, &access);
    return layer.params.range[0];  // the input is gone: the bar's start
}

// -- projections ------------------------------------------------------------------------------

// The planar coordinates (s, t) across the projection axis and the height h along it.
void axisFrame(const Vec3& q, int axis, double& s, double& t, double& h) {
    // Axis 0 looks along x with z across and y up, axis 1 along y with x across and -z as t, any
    // other value along z.
    switch (axis) {
    case 0: s = q[2], t = q[1], h = q[0]; break;
    case 1: s = q[0], t = -q[2], h = q[1]; break;
    default: s = q[0], t = q[1], h = q[2]; break;
    }
}

bool projectUV(const LayerParams& params, const HostTextureAccess& access, const VMapResolver& resolve, double& u,
               double& v) {
    // UV needs a resolver, a map, an object and a polygon; without any of them the image has
    // nothing at this spot.
    if (!resolve || !params.vmap || !access.objID || access.polygon == HOST_NO_POLYGON) return false;
    double sum[2] = {0.0, 0.0}, plain[2] = {0.0, 0.0}, weights = 0.0;
    int found = 0;
    // At most four vertices are used and those the map lacks are skipped. The UVs are averaged by
    // the spot's weights, or plainly when the weights add to almost nothing: UVs (0, 0) and (1, 1)
    // at weights 0.25 and 0.75 give u = 0.75 and v = 1 - 0.75 = 0.25.
    const int count = std::clamp(access.vertCount, 0, 4);
    for (int i = 0; i < count; ++i) {
        float uv[2] = {0.0f, 0.0f};
        if (!resolve(params.vmap, access.objID, access.polygon, access.verts[i], uv)) continue;
        const double w = std::isfinite(access.weights[i]) ? access.weights[i] : 0.0;
        sum[0] += w * uv[0];
        sum[1] += w * uv[1];
        plain[0] += uv[0];
        plain[1] += uv[1];
        weights += w;
        ++found;
    }
    if (found == 0) return false;
    const double mapU = weights > 1e-12 ? sum[0] / weights : plain[0] / found;
    const double mapV = weights > 1e-12 ? sum[1] / weights : plain[1] / found;
    u = mapU;
    v = 1.0 - mapV;  // maps count v up from the bottom, pictures down from the top
    return true;
}

// The image layer's (u, v) and footprint at a spot; false when it has none there.
bool projectImage(const LayerParams& params, const HostTextureAccess& access, const Vec3& q,
                  const VMapResolver& resolve, double& u, double& v, double& spot) {
    if (params.projection == HOST_TXPROJ_UV) {
        // A zero footprint means sampleImage never antialiases a UV lookup.
        spot = 0.0;
        return projectUV(params, access, resolve, u, v);
    }
    if (!finite(q)) return false;
    double s, t, h;
    axisFrame(q, params.axis, s, t, h);
    if (params.projection == HOST_TXPROJ_PLANAR) {
        // Planar maps q from -0.5 to 0.5 across the picture once, with t running up the picture.
        u = 0.5 + s;
        v = 0.5 - t;
    } else {
        // Around the axis, u is 0.5 where s = 0 and t < 0 and wraps once per turn; spherical v
        // runs from 0 at h / r = 1 to 1 at -1, cylindrical v falls as the height rises.
        u = 0.5 + std::atan2(s, -t) / (2.0 * kPi);
        if (params.projection == HOST_TXPROJ_CYLINDRICAL) {
            v = 0.5 - h;
        } else {
            const double r = std::sqrt(s * s + t * t + h * h);
            v = r > 0.0 ? 0.5 - std::asin(std::clamp(h / r, -1.0, 1.0)) / kPi : 0.5;
        }
    }
    // The footprint is put in picture units by dividing by the mean absolute size, zero sizes
    // counting as 1: size (2, 2, 2) and spotSize 0.1 give 0.05; a non-finite spotSize gives 0.
    double size = 0.0;
    for (double component : params.size) size += std::fabs(component == 0.0 ? 1.0 : component);
    spot = std::isfinite(access.spotSize) ? std::fabs(access.spotSize) / (size / 3.0) : 0.0;
    return true;
}

// -- one layer's colour -------------------------------------------------------------------------

struct LayerColor {
    double color[3] = {0.0, 0.0, 0.0};
    double alpha = 0.0;
};

// Applies the layer's invert and, for a scalar texture, takes the luminance.
void finish(const LayerParams& params, bool scalar, double color[3]) {
    if (params.invert)
        for (int i = 0; i < 3; ++i) color[i] = 1.0 - color[i];
    if (scalar) color[0] = color[1] = color[2] = luminance(color);
}

LayerColor imageColor(const LayerParams& params, double u, double v, double spotU, double spotV,
                      const TextureImageFinder& findImage, bool& usable) {
    LayerColor out;
    // A missing image or finder, or an unusable picture, marks the layer unusable with black at
    // alpha 0; a usable sample is tinted by the layer's colour.
    const Image* image = params.image && findImage ? findImage(params.image) : nullptr;
    usable = imageUsable(image);
    if (!usable) return out;
    const ImageSample sample = sampleImage(*image, params, u, v, spotU, spotV);
    for (int i = 0; i < 3; ++i) out.color[i] = sample.color[i] * params.color[i];
    out.alpha = sample.alpha;
    return out;
}

// A whole-texture evaluation's view of one layer at the spot, before opacity and blending.
LayerColor layerAtSpot(const EvalLayer& layer, const TextureSnapshot& texture, const HostTextureAccess& access,
                       const double below[3], const LayerSources& sources, double& falloff) {
    const LayerParams& params = layer.params;
    const bool scalar = texture.colorType == HOST_TEXTURE_SCALAR;
    const Vec3 p = params.worldCoords ? Vec3{access.wPos[0], access.wPos[1], access.wPos[2]}
                                      : Vec3{access.oPos[0], access.oPos[1], access.oPos[2]};
    const Placement placement = place(layer, p);
    falloff = std::isfinite(placement.falloff) ? placement.falloff : 0.0;
    LayerColor out;
    switch (params.type) {
    case HOST_TXLAYER_IMAGE: {
        double u = 0.0, v = 0.0, spot = 0.0;
        bool usable = false;
        // With no projection at this spot the layer stays transparent black and skips finish.
        if (!projectImage(params, access, placement.q, sources.resolveVMap, u, v, spot)) return out;
        out = imageColor(params, u, v, spot, spot, sources.findImage, usable);
        break;
    }
    case HOST_TXLAYER_PROCEDURAL:
        std::copy(params.color.begin(), params.color.end(), out.color);
        out.alpha = pattern(params, placement.q);
        break;
    case HOST_TXLAYER_GRADIENT:
        gradientAt(params, gradientInput(layer, texture.context.get(), access, placement.q, below, scalar), out.color,
                   out.alpha);
        break;
    default:
        return out;
    }
    finish(params, scalar, out.color);
    return out;
}

void blend(int mode, double a, const double layer[3], double below[3]) {
    // a is the layer's alpha after opacity and falloff. Normal moves below toward the layer by a;
    // Multiply runs from below at a = 0 to below times layer at a = 1; Difference moves toward
    // |below - layer|; Add and Subtract are not clamped, so 0.8 plus 0.5 at a = 1 gives 1.3.
    for (int i = 0; i < 3; ++i) {
        const double l = layer[i], b = below[i];
        switch (mode) {
        case HOST_TXBLEND_ADD: below[i] = b + a * l; break;
        case HOST_TXBLEND_SUBTRACT: below[i] = b - a * l; break;
        case HOST_TXBLEND_MULTIPLY: below[i] = b * (1.0 - a + a * l); break;
        case HOST_TXBLEND_DIFFERENCE: below[i] = b + a * (std::fabs(b - l) - b); break;
        default: below[i] = b + a * (l - b); break;
        }
    }
}

// Angles are in radians, as std::cos and std::sin take them; makeEvalLayer builds this once per
// layer.
std::array<double, 9> turnMatrix(const std::array<double, 3>& hpb) {
    const double ch = std::cos(hpb[0]), sh = std::sin(hpb[0]);
    const double cp = std::cos(hpb[1]), sp = std::sin(hpb[1]);
    const double cb = std::cos(hpb[2]), sb = std::sin(hpb[2]);
    // heading about y, then pitch about x, then bank about z: R = Ry(h) Rx(p) Rz(b)
    return {ch * cb + sh * sp * sb, -ch * sb + sh * sp * cb, sh * cp,
            cp * sb,                cp * cb,                 -sp,
            -sh * cb + ch * sp * sb, sh * sb + ch * sp * cb, ch * cp};
}

HostTextureAccess makeOriginAccess() {
    HostTextureAccess access{};
    // The position is zero and there is no polygon, so a UV-projected image gives nothing with
    // this access.
    access.oScl[0] = access.oScl[1] = access.oScl[2] = 1.0;
    for (int i = 0; i < 3; ++i) access.toWorld[i * 4] = access.toObject[i * 4] = 1.0;
    access.polygon = HOST_NO_POLYGON;
    return access;
}

}  // namespace

// Copies params and precomputes the turn matrix that place applies at every spot, so no
// trigonometry runs per spot.
EvalLayer makeEvalLayer(std::uintptr_t id, const LayerParams& params, void* layerData) {
    EvalLayer layer;
    layer.id = id;
    layer.params = params;
    layer.layerData = layerData;
    layer.turn = turnMatrix(params.rotation);
    return layer;
}

const HostTextureAccess& originAccess() {
    // A function-local static, built once on first use and shared by every evaluation given no
    // access.
    static const HostTextureAccess access = makeOriginAccess();
    return access;
}

// One layer alone at picture position (u, v): no falloff, opacity or blending. Returns -1 with
// black at alpha 0 when an image layer's picture is unusable, else 0.
int evaluateLayerAt(const EvalLayer& layer, int colorType, const HostTextureSpot& spot, double color[3],
                    double& alpha, const LayerSources& sources) {
    const LayerParams& params = layer.params;
    const bool scalar = colorType == HOST_TEXTURE_SCALAR;
    LayerColor out;
    switch (params.type) {
    case HOST_TXLAYER_IMAGE: {
        bool usable = false;
        out = imageColor(params, spot.u, spot.v, spot.spotU, spot.spotV, sources.findImage, usable);
        if (!usable) {
            color[0] = color[1] = color[2] = alpha = 0.0;
            return -1;
        }
        break;
    }
    case HOST_TXLAYER_PROCEDURAL:
        std::copy(params.color.begin(), params.color.end(), out.color);
        // The pattern is placed at (u, v, 0) through the layer's centre, size and rotation.
        out.alpha = pattern(params, place(layer, {spot.u, spot.v, 0.0}).q);
        break;
    case HOST_TXLAYER_GRADIENT:
        // The gradient's bar: the input runs from the range's start at u = 0 to its end at u = 1.
        gradientAt(params, params.range[0] + spot.u * (params.range[1] - params.range[0]), out.color, out.alpha);
        break;
    default:
        break;
    }
    finish(params, scalar, out.color);
    std::copy(out.color, out.color + 3, color);
    alpha = out.alpha;
    return 0;
}

double evaluateLayers(const TextureSnapshot& texture, const HostTextureAccess* given, double color[3],
                      const LayerSources& sources) {
    const HostTextureAccess& access = given ? *given : originAccess();
    const bool scalar = texture.colorType == HOST_TEXTURE_SCALAR;
    // For a scalar texture the incoming value is spread from color[0] to all three channels, so
    // layers see a grey.
    double below[3] = {color[0], scalar ? color[0] : color[1], scalar ? color[0] : color[2]};
    double alphaFromBelow = 1.0;  // what an alpha layer hands to the layer above it
    // uncovered is the product of 1 - a over the blended layers, and 1 - uncovered is their
    // combined coverage: two layers at a = 0.5 give 0.75.
    double uncovered = 1.0;
    for (const EvalLayer& layer : texture.layers) {
        double falloff = 1.0;
        const LayerColor lc = layerAtSpot(layer, texture, access, below, sources, falloff);
        // Each layer's alpha combines its own, its opacity, its falloff and what an alpha layer
        // directly beneath handed up, clamped to 0-1.
        const double a = std::clamp(lc.alpha * layer.params.opacity * falloff * alphaFromBelow, 0.0, 1.0);
        // Reset at once so that an alpha layer's value reaches only the next layer.
        alphaFromBelow = 1.0;
        // An alpha layer neither blends nor adds coverage; it hands up luminance times a, so
        // luminance 0.6 at a = 0.5 scales the next layer's alpha by 0.3.
        if (layer.params.blend == HOST_TXBLEND_ALPHA) {
            alphaFromBelow = std::clamp(luminance(lc.color) * a, 0.0, 1.0);
            continue;
        }
        blend(layer.params.blend, a, lc.color, below);
        uncovered *= 1.0 - a;
    }
    if (scalar) {
        color[0] = color[1] = color[2] = below[0];
    } else {
        std::copy(below, below + 3, color);
    }
    return 1.0 - uncovered;
}

}  // namespace vhost
