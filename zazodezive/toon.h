// The ZazoDezive image filter server: its instance record and the settings it hands to the
// scene database before rendering.
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"

struct TTInstance {
    int valid;                   // 1 while usable; 0 after a failed registration
    char description[128];
    int bufferDivision;          // "Buffer Division"
    int bufferOptimize;          // "Optimize"
    int mapSegmentMB;            // "Map Segments(MB)"
    int aaLevel;                 // "Antialias": 0 "OFF", 1-4
    int aaAdaptive;              // "Adaptive Sampling"
    int aaResampling;            // "Resampling": 0 block average, 1 Lanczos
    int haAntialias;             // "H/A Antialias"
    int visualEditor;            // "VisualEditor"
    float aaTolerance;           // "Tolerance"
    int useLWDepth;              // depth from the host's depth buffer
    int rtTransparency;          // "Ray Trace Transparency"
    float rtTransparencyLimit;   // percent
    int rtReflection;            // "Ray Trace Reflection"
    float rtReflectionLimit;     // percent
    int toonMapOutput;           // 0 "RGBA", 1 "Alpha", 2 "TargaFile"
    char mapPath[260];           // "Filename"
    int exportLayered;           // "Export Layerd Image"
    int disableVavEvorova;
    int disableColor;
    uint8_t disableColorRGB[3];
};

// Fills every setting with its default.
void TTSetDefaults(TTInstance *inst);
// Hands the render options to the scene database; returns whether depth is needed.
int SetExtBufFlag(TTInstance *inst);

int TTHandler(int version, HostGlobalFunc global, void *local, void *serverData);
int TTInterface(int version, HostGlobalFunc global, void *local, void *serverData);
