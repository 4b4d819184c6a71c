// The image filter's layers: the outline and halftone layer records with every default, the
// texture and random inputs of the stroke FX, and the doubly linked layer list of an instance.
#pragma once
#include <stdint.h>

#include "hostapi/types.h"
#include "zazodezive/pan_flo.h"

struct TTInstance;
struct TargaFile;

// Layer types. Paint-map layers exist only in files of the version 120 layout and have no record.
enum {
    TT_LAYER_EDGE = 0,   // "Cell-LookEdge" outline layer
    TT_LAYER_TONE = 1,   // halftone layer
    TT_LAYER_PAINT = 2
};

// The pen values the stroke FX drive, in the order of the layer's FX arrays.
enum {
    TT_FX_PENSIZE = 0,
    TT_FX_SOFTNESS = 1,
    TT_FX_OPACITY = 2,
    TT_FX_STRETCH = 3,
    TT_FX_ANGLE = 4,
    TT_FX_SPACE = 5,
    TT_FX_COUNT = 6
};

#define TT_LAYER_NAME_SIZE 88
// Longest name a layer keeps through storage.
#define TT_LAYER_NAME_STORED 80

// Texture input of one pen value's FX.
struct TTTexInput {
    int texTarget;          // pen value index
    int texEnabled;
    int texMode;            // FLO_MODE_*
    HostImageID texImage;   // stored as its file name
    float texStrength;      // 1.0
    int texShiftX, texShiftY;
    int texInvert;
    int texScreen;          // 1: "Screen Coordinate"
};

// Random input of one pen value's FX.
struct TTRandInput {
    int rndTarget;          // pen value index
    int rndEnabled;
    int rndMode;            // FLO_MODE_*
    float rndMin, rndMax;
};

// Outline layer. Percentages are 0-100; angles of the normal test in radians.
struct EdgeLayerData {
    // pen
    uint8_t penColor[3];    // 0, 0, 0
    float opacity;          // 100
    int penType;            // 0 "Circle", 1 "Square", 2 "Image"
    float penSize;          // 1.0 pixels (Circle, Square)
    float penSizePct;       // 100 (Image pens, of the image size)
    float softness;         // 100
    float stretch;          // 100
    float angle;            // 0 degrees
    float space;            // 10
    HostImageID penImage;   // Image pen; stored as its file name
    // pen sampling
    int penAntialias;       // 2
    int texAntialias;       // 0
    float texAAStrength;    // 1.0
    int pixelBlending;      // 0
    float haStrength;       // 100: strength of the H/A smoothing pass
    // stroke FX
    TTTexInput fxTexture[TT_FX_COUNT];
    TTFloParam fxParam[TT_FX_COUNT];
    TTRandInput fxRandom[TT_FX_COUNT];
    int sfxDummy;           // 1: a stroke the FX suppress still sets its flag bit
    TTFloParam distFX;      // pen size by distance to the camera
    // border tests, in the order they are stored
    int objectBorder;       // 1
    int objectExpand;       // 0 "Expand"
    int normalEdge;         // 1
    int normalUnit;         // 0 "Per Polygon", 1 "Per Pixel"
    float normalParam;      // 0; non-zero asks for depth capture
    float mountain;         // 2.5307274 (145 degrees)
    float valley;           // 2.5307274
    TTFloParam normalFX;
    int depthBorder;        // 0
    float depthThreshold;   // 0.02
    TTFloParam depthFX;
    int surfaceBorder;      // 1
    int groupBorder;        // 0
    int bufferBorder;       // 0
    int bufferSource;       // 0 "Alpha" ... 11 "VavEvorova Buffer", 12 "Surface Value"
    int bufferAllPixels;    // 0
    int bufferMode;         // 0 "Difference", 1 "PixelValue"
    float bufferThreshold;  // 0.8
    int bufferInvert;       // 0
    TTFloParam bufferFX;
    int outline;            // 0
    int outlineSide;        // 0 "Doubleside", 1 "Inside", 2 "Outside"
    uint32_t cutMask;       // 0: groups never taken as stroke neighbours
    int overDraw;           // 0
    int zCheck;             // 2: 0 "OFF", 1 "ON", 2 "Auto"
    int editorState;        // layer panel state, not stored
    void *penTexture;       // pen-image texture made before the render, not stored
    void *penTexLayer;
};

// Halftone layer.
struct ToneLayerData {
    int baseMode;           // 0 "RawColor", 1 "Specified", 2 "Transparency"
    uint8_t baseColor[3];   // 255, 255, 255
    int colorMode;          // 0 "Mono", 1 "Color"
    uint8_t toneColor[3];   // 255, 255, 255
    int drawMode;           // 0
    int colorDrawMode;      // 0
    int toneType;           // 0 "dot", 1 "Horizontal", 2 "Vertical", 3 "Texture", 4 "PaintMap"
    HostImageID toneImage;  // "Texture" image; stored as its file name
    float thickness;        // 2.0
    float spaceX, spaceY;   // 4.0, 4.0
    float shiftX, shiftY;   // 0, 0
    float toneAlpha;        // 100
    int inputBuffer;        // 0
    int inputSource;        // 0; also the gradient's source
    TTFloParam gradient;    // input buffer to tone strength; range 0 ... 1
    int toneSmoothing;      // 2
};

// Value ranges that later code indexes tables with.
#define TT_PEN_TYPES 3
#define TT_BUFFER_SOURCES 13
#define TT_TONE_TYPES 5
#define TT_TONE_PAINTMAP 4
#define TT_BUFFER_VAVEVOROVA 11

struct TTLayer {
    int enabled;                      // 1: drawn
    int type;                         // TT_LAYER_EDGE or TT_LAYER_TONE
    char name[TT_LAYER_NAME_SIZE];
    uint32_t groupMask;               // bit g: draws pixels of group g
    void *data;                       // EdgeLayerData or ToneLayerData
    TTLayer *prev, *next;
    TargaFile *targa;                 // per-layer export of the frame being drawn
};

// A zeroed record for type, or null for another type or without memory.
void *MakeLayerData(int type);
// Size of that record; 0 for another type.
int GetLayerDataSize(int type);

// A new layer of type with every default, named "Layer<count + 1>", linked at position: the
// head for 0 or an empty list, before the node at position for 0 < position < count, else the
// tail. Null (nothing linked) without memory or for a type without a record.
TTLayer *AddLayer(TTInstance *inst, int type, int position);
// Links an unlinked node at position, placed as AddLayer places new ones.
void InsertLayer(TTInstance *inst, TTLayer *layer, int position);
// Takes the node at position (-1: the last) out of the list and returns it with its links
// cleared; null when there is none.
TTLayer *UnLinkLayer(TTInstance *inst, int position);
// Unlinks the node at position (-1: the last) and frees it with its data and key lists; 1 when
// there was one.
int DelLayer(TTInstance *inst, int position);
// Frees an unlinked node with its data and key lists.
void FreeLayer(TTLayer *layer);
void DelAllLayer(TTInstance *inst);
// The node at position (-1: the last), or null.
TTLayer *GetLayer(TTInstance *inst, int position);
int GetLayerNum(const TTInstance *inst);
int GetActiveLayerNum(const TTInstance *inst);

// Sets every default of the layer's record (freeing its keys first); the name and links stay.
void ClearLayer(TTLayer *layer);
// Copies the record src into dst of the same type and gives dst keys of its own; dst's own keys
// are freed first and its render-time handles stay its own. 0 when memory ran out (dst then
// holds the keys copied so far, never src's).
int LayerCopy(void *dst, const void *src, int type);
// Replaces dst's layers by copies of src's. 0 when memory ran out (dst then holds the copies
// made so far).
int CopyLayerList(TTInstance *dst, const TTInstance *src);
