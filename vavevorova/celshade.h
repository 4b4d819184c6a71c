// Cel shading of one spot: the light falling on it summed to one intensity and a light colour,
// looked up among the cel keys, shown as the zone's colour with specular zones, GI, the brush
// map, key textures and the tone texture mixed in; and the buffer value byte.
#pragma once
#include <stdint.h>

#include "hostapi/shading.h"

struct VavEvorovaInstance;

// What one evaluation leaves for the tone texture and the buffer value: the sixteen values the
// gradient inputs "Shading" .. "Raw B" read, in that order.
struct CelShadeResult {
    double totalIntensity;
    double diffuseIntensity;
    double specularIntensity;
    double keyValue;        // interpolated key value
    double luminous;        // the spot's host values
    double diffuse;
    double specular;
    double mirror;
    double transparency;
    double translucency;
    double color[3];        // the final cel colour
    double rawColor[3];     // the spot's incoming colour
};

// Intensity of a colour: 0.2989 R + 0.5866 G + 0.1144 B.
double CSintensity(const double color[3]);

// Changes the spot's colour, luminosity, diffuse and specular (and transparency with the brush
// map driving it) to the cel look; fills *result.
void CSCelShade(HostShaderAccess *access, const VavEvorovaInstance *inst, CelShadeResult *result);

// The buffer value byte 0-255 of the spot.
uint8_t CSBufferValue(const VavEvorovaInstance *inst, const HostShaderAccess *access,
                      const CelShadeResult *result);
