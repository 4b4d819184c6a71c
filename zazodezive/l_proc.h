// The image filter's band loop: every enabled layer drawn into the band's toon map, smoothed,
// resampled to output resolution, exported as Targa files and composited over the frame.
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"

struct TTInstance;
struct TTbuffer;

// "ToonMap Output" choices of the instance.
enum {
    TT_OUTPUT_RGBA = 0,       // lines over the frame's colour
    TT_OUTPUT_ALPHA = 1,      // lines into the alpha channel only
    TT_OUTPUT_TARGA = 2       // lines into Targa files only
};

// Colour and alpha sources of a composite.
enum {
    LC_SOURCE_FRAME = 0,      // the frame (alpha: 0 and 1 both read the frame's alpha)
    LC_SOURCE_RAW = 1,        // colour: the raw colour lines (host buffers 6, 7, 8)
    LC_SOURCE_CONST = 2,      // constColor / constAlpha
    LC_SOURCE_COMPOSITE = 3   // the frame in single-layer mode, else the composite map
};
// Colour modes.
enum {
    LC_COLOR_VALUE = 0,       // change the HSV value by the toon map
    LC_COLOR_MIX = 1          // colour mix of the pen colour over the source
};
// Alpha modes.
enum {
    LC_ALPHA_KEEP = -1,       // the source alpha
    LC_ALPHA_MAX = 0,         // max(source alpha, ink)
    LC_ALPHA_MIN = 1          // min(toon / 255, source alpha)
};
// valueMode -1 keeps the source colour.
#define LC_VALUE_KEEP (-1)

// How one layer's toon map goes over the band.
struct LayerComposite {
    uint8_t **toon;          // outRows rows at output resolution, 255 = no ink
    int colorSource;         // LC_SOURCE_*
    int alphaSource;         // LC_SOURCE_*
    int valueMode;           // -1 keep; 0, 1, 2: the mix (colour mix mode valueMode + 1)
    int colorMode;           // LC_COLOR_*
    int alphaMode;           // LC_ALPHA_*
    float constColor[3];
    float constAlpha;
    float penColor[3];       // 0-1
    float haStrength;        // 0-1
};

// Applies the instance's "ToonMap Output" choice to a layer's composite: "Alpha" keeps the
// colour (and in single-layer mode takes alpha from a constant 0, so the alpha becomes the ink);
// "TargaFile" keeps colour and alpha.
void applyToonMapOutput(int toonMapOutput, int singleLayer, LayerComposite *comp);

// Composites comp over the current band of buf: into the frame in single-layer mode, else into
// the composite map. Returns 1 (0 for a missing argument).
int layerComposite(TTbuffer *buf, const LayerComposite *comp);

// Draws every band of the frame with the instance's layers (inst->segBuffer must be set). 1 when
// every band was drawn, 0 on failure or when the user aborted through the monitor.
int layerProcess(TTInstance *inst, const HostFilterAccess *access);
