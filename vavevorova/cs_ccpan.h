// The colour mixer's zone computation: a zone's shown colour from the light colour, its
// brightness and the zone colour through the colour filter, and the inverse that finds the
// zone colour giving a wanted output.
#pragma once
#include <stdint.h>

struct VavEvorovaInstance;

struct MixerZone {
    double lightColor[3];
    double brightness;     // percent
    double zoneColor[3];
    int32_t mode;          // colour-filter mode 0-10
    int32_t locked;        // 1: not written back
    double output[3];
};

// The filter colour f with vl_ColorFilter(base, f, 1, mode) = output where possible (clamped
// to 0-1). Returns 1 when solvable, 2 when not (for "Multiply" with a zero base channel the
// result is left unchanged).
int vl_GetFiltColor(double result[3], const double base[3], const double output[3], int mode);
// Loads zone index (0-3 a cel key; -1 the instance's only key) of inst; 0 on success, -1 when
// the key does not exist.
int getZone(const VavEvorovaInstance *inst, int index, const double lightColor[3], MixerZone *zone);
// Solves the zone colour for the wanted output; returns 1 solvable, 2 not.
int CAL_ZoneCalc(MixerZone *zone);
// Writes the zone back into key index unless it is locked; 0 when written.
int putZone(VavEvorovaInstance *inst, int index, const MixerZone *zone);
