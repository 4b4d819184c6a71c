// The colour mixer's zone computation: loading a zone from a cel key, the forward colour of a
// zone, the inverse colour filter that solves for the zone colour, and writing a zone back.
#include "vavevorova/cs_ccpan.h"

#include <math.h>
#include <string.h>

#include "module/common.h"
#include "vavevorova/cel.h"

namespace {

// Resolves a zone index to its cel key. Any negative index, the header's -1 included, reads key 0,
// and a missing instance gives null, which getZone turns into -1.
const CelKey *zoneKey(const VavEvorovaInstance *inst, int index)
{
    if (!inst)
        return nullptr;
    return CSgetCelKey(inst->celKeys, index < 0 ? 0 : index);
}

// The filter colour of one channel; false when the channel cannot be solved exactly.
bool inverseChannel(double b, double o, int mode, double *f)
{
    // Each case solves the forward filter for the filter colour f from base b and wanted output o.
    // Unknown modes return the base unchanged and count as solvable.
    switch (mode) {
    case VL_FILTER_SURFACECOLOR: *f = b; return true;
    case VL_FILTER_REPLACE: *f = o; return true;
    case VL_FILTER_ADD: *f = o - b; return true;
    case VL_FILTER_SUB: *f = b - o; return true;
    // Division is only reached with a nonzero b, since vl_GetFiltColor returns 2 for Multiply with
    // any zero base channel before calling this. Example: b 0.5 and o 0.4 give f 0.8.
    case VL_FILTER_MULTIPLY: *f = o / b; return true;
    case VL_FILTER_DIFFERENCE: *f = fabs(b - o); return true;
    // Inverts o = 1 - (1 - b)(1 - f). With b at 1 every f gives 1, so only a wanted output of at
    // least 1 counts as solved. Example: b 0.5 and o 0.75 give f = 1 - 0.25 / 0.5 = 0.5.
    case VL_FILTER_SCREEN:
        if (b == 1.0) {
            *f = 1.0;
            return o >= 1.0;
        }
        *f = 1.0 - (1.0 - o) / (1.0 - b);
        return true;
    case VL_FILTER_OVERLAY:
        if (b == 0.0)
            *f = 0.0;
        else if (b == 1.0)
            *f = 1.0;
        else
            *f = (o / b - b) / (1.0 - b) * 0.5;
        return true;
    default:
        *f = b;
        return true;
    }
}

} // namespace

int vl_GetFiltColor(double result[3], const double base[3], const double output[3], int mode)
{
    double f[3];
    bool solvable = true;
    // Checked before any work, so result keeps the caller's values in this case.
    if (mode == VL_FILTER_MULTIPLY && (base[0] == 0.0 || base[1] == 0.0 || base[2] == 0.0))
        return 2;
    // The three HSV modes keep the base's hue, saturation and value and swap in only the component
    // the mode selects from the wanted colour. The index mode - VL_FILTER_HUE needs the three
    // modes numbered consecutively in H, S, V order. These modes report unsolvable only through
    // the clamping below.
    if (mode == VL_FILTER_HUE || mode == VL_FILTER_SATURATION || mode == VL_FILTER_VALUE) {
        float clamped[3], hsv[3], wanted[3], wantedHSV[3];
        for (int c = 0; c < 3; ++c) {
            const double b = base[c] < 0.0 ? 0.0 : (base[c] > 1.0 ? 1.0 : base[c]);
            clamped[c] = (float)b;
            wanted[c] = (float)(output[c] < 0.0 ? 0.0 : (output[c] > 1.0 ? 1.0 : output[c]));
        }
        vl_RGB2HSV(clamped, hsv);
        vl_RGB2HSV(wanted, wantedHSV);
        const int component = mode - VL_FILTER_HUE;
        hsv[component] = wantedHSV[component];
        float rgb[3];
        vl_HSV2RGB(rgb, hsv);
        for (int c = 0; c < 3; ++c)
            f[c] = rgb[c];
    } else {
        for (int c = 0; c < 3; ++c)
            if (!inverseChannel(base[c], output[c], mode, &f[c]))
                solvable = false;
    }
    // A channel solved outside 0-1 is clamped, and this marks the whole result unsolvable.
    // Example: Add with b 0.8 and o 0.5 gives f -0.3, which is stored as 0, and the call returns
    // 2.
    for (int c = 0; c < 3; ++c) {
        if (f[c] < 0.0) {
            f[c] = 0.0;
            solvable = false;
        } else if (f[c] > 1.0) {
            f[c] = 1.0;
            solvable = false;
        }
        result[c] = f[c];
    }
    return solvable ? 1 : 2;
}

int getZone(const VavEvorovaInstance *inst, int index, const double lightColor[3], MixerZone *zone)
{
    const CelKey *key = zoneKey(inst, index);
    if (!key || !zone)
        return -1;
    memcpy(zone->lightColor, lightColor, sizeof(zone->lightColor));
    memcpy(zone->zoneColor, key->color, sizeof(zone->zoneColor));
    zone->mode = key->colorMode;
    zone->brightness = key->value * 100.0;
    zone->locked = 0;
    float base[3], filter[3], out[3];
    for (int c = 0; c < 3; ++c) {
        // The light colour scaled by the key value, clamped to 0-1, forms the filter base.
        // vl_ColorFilter takes float copies and runs at full opacity.
        const double b = lightColor[c] * key->value;
        base[c] = (float)(b < 0.0 ? 0.0 : (b > 1.0 ? 1.0 : b));
        filter[c] = (float)key->color[c];
    }
    vl_ColorFilter(out, base, filter, 1.0f, key->colorMode);
    for (int c = 0; c < 3; ++c)
        zone->output[c] = out[c] > 1.0f ? 1.0 : out[c];
    return 0;
}

int CAL_ZoneCalc(MixerZone *zone)
{
    double base[3];
    for (int c = 0; c < 3; ++c)
        base[c] = zone->lightColor[c] * zone->brightness * 0.01;
    return vl_GetFiltColor(zone->zoneColor, base, zone->output, zone->mode);
}

int putZone(VavEvorovaInstance *inst, int index, const MixerZone *zone)
{
    CelKey *key = inst ? CSgetCelKey(inst->celKeys, index < 0 ? 0 : index) : nullptr;
    // Locked zones and missing keys return -1 without touching the key.
    if (!key || !zone || zone->locked)
        return -1;
    memcpy(key->color, zone->zoneColor, sizeof(key->color));
    key->colorMode = zone->mode;
    // Turns the percent back into the key's 0-1 value, e.g. 75 becomes 0.75. The instance is
    // flagged changed only after all three fields are written.
    key->value = zone->brightness * 0.01;
    CSinstanceChanged(inst);
    return 0;
}
