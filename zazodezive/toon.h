// The ZazoDezive image filter server: its instance record and the settings it hands to the
// scene database before rendering.
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"
#include "hostapi/texture.h"
#include "module/common.h"
#include "module/control_binding.h"
#include "zazodezive/layer.h"

struct TTbuffer;

// Slots of the editor panel's control table.
#define TT_EDITOR_CONTROLS 108
// Region and view state of the visual editor.
#define TT_VISUAL_EDITOR_STATE 12

// What each visual-editor state value holds.
enum {
    VE_RUNNING = 0,    // non-zero while the editor is open on a frame (the capture settings stay)
    VE_TOOL = 1,       // 0 "Move T", 1 "Add  A", 2 "Remove R", 3 "Exclude E"
    VE_BGVIEW = 2,     // 0 "None", 1 "RGB": the frame under the lines of the editor's pass
    VE_SCROLL_X = 3,   // view offset into the frame
    VE_SCROLL_Y = 4,
    VE_DRAG_X = 5,     // last mouse position of a "Move T" drag
    VE_DRAG_Y = 6,
    VE_ORIGIN_X = 7,   // band origin the editor's pass draws (output pixels)
    VE_ORIGIN_Y = 8,
    VE_DRAWN_X = 9,    // origin of the band last drawn: where the composited area lies
    VE_DRAWN_Y = 10
};

// One scene object's distance to the camera in the frame being drawn.
struct TTDistEntry {
    HostItemID object;
    float distance;
};

struct TTInstance {
    int valid;                   // 1 while usable; 0 after a failed registration
    HostImageList *imageList;    // services fetched at each process call
    HostImageUtil *imageUtil;
    HostObjectInfo *objectInfo;
    HostTextureFuncs *textureFuncs;  // also at creation and when the pen textures are made
    char description[128];
    // editor state: control handles, their bindings and the panel's position
    void *editorControls[TT_EDITOR_CONTROLS];
    StdControlBinding editorBindings[TT_EDITOR_CONTROLS];
    int panelX, panelY;          // where the editor was closed; -1: not yet placed (centred)
    ImageList editorImages;      // entries of the "Image" popups while the editor is open
    int currentIndex;            // index of currentLayer; -1: none
    int editorMode;              // 1 while the editor runs as the visual editor
    const HostFilterAccess *editorFrame;  // the frame the visual editor shows
    HostRasterID editorRaster;   // the visual editor's preview picture
    TTLayer *currentLayer;       // layer shown in the editor
    TTLayer *layerHead;          // first layer
    int layerCount;              // refreshed after load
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
    TTbuffer *segBuffer;         // band record of the frame being processed
    int abortFlag;               // cleared at the start of each process call
    int needAdditState;          // an edge layer asks for "Expand" object borders
    int groupIDCount;            // rows of the editor's "Group" list (32)
    int groupRow;                // selected row of the "Group" list
    int distCount;
    TTDistEntry *distList;       // distances of the frame being drawn
    int visualEditorState[TT_VISUAL_EDITOR_STATE];  // region and view of the visual editor
};

// Fills every setting with its default; the layer list is left as it is.
void TTSetDefaults(TTInstance *inst);
// Hands the render options to the scene database and decides which extra per-pixel data the
// pixel filter captures; returns whether depth is needed. While the visual editor's first state
// value is non-zero nothing changes and that value is returned.
int SetExtBufFlag(TTInstance *inst);
// 1 when image is still in the host's image list, else 0 (also for null or without the service).
int CheckImageList(HostImageID image);

// The frame's distance list: each scene object's distance to the render camera, in the host's
// object order. Without the item, camera, scene or time service the list stays empty.
void MakeDistList(TTInstance *inst);
void ClearDistList(TTInstance *inst);
// The listed distance of object, or 0 when it is not listed.
float getObjDist(const TTInstance *inst, HostItemID object);

// Host buffer bit of a gradient or border source (1 << host buffer index, 0x1C0 for "Raw Value",
// 0 for sources read from the frame or the module's own buffers).
unsigned int TTSourceBufferBit(int source);

// Opens the editor panel on the instance (options request of the filter's interface).
HostError TTOptions(HostInstance instance);

int TTHandler(int version, HostGlobalFunc global, void *local, void *serverData);
int TTInterface(int version, HostGlobalFunc global, void *local, void *serverData);
