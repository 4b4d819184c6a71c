// Outline pens: the Circle, Square and Image stamps with their soft rings, stretch, rotation and
// supersampling, the spacing footprint, the pen-image textures of the outline layers, and
// pressing a pen into a band's toon map and its flag and paint bit maps.
//
// Image pens read their picture through the layer's pen-image texture, an image layer of a host
// texture ("Texture Functions 3"), so that the host's antialiasing ("Antialias" with its
// "Strength") and "Pixelblending" apply: the pen maps each stamp pixel to a texture position and
// asks the host for the value there, with one stamp pixel as the sample's footprint. Ink is the
// value's darkness (1 - value) times the layer's alpha, which is the image's alpha and zero off
// the picture, so white, transparent and uncovered stamp pixels leave no mark. The sampled values
// are kept in the stamp, so a built pen stays drawable even if the image leaves the list.
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"
#include "hostapi/texture.h"
#include "module/global.h"

struct EdgeLayerData;

// "Texture Functions 3", then "Texture Functions": the service pen-image textures are made and
// evaluated through.
extern const GlobalServiceEntry LWTEXTUREFUNCS_GLOBAL_TBL;

// Pen types, as the layer's penType stores them.
enum {
    TT_PEN_CIRCLE = 0,
    TT_PEN_SQUARE = 1,
    TT_PEN_IMAGE = 2
};

// MakePen modes: build into a pen whose stamp pointers are not set yet, or rebuild a built pen
// (its previous stamp and footprint are freed first).
enum {
    TT_PEN_BUILD = 0,
    TT_PEN_REBUILD = 3
};

struct TTPen {
    HostImageID penImage;     // image of an Image pen
    int penType;              // TT_PEN_*
    float size;               // Circle/Square: pixels at output resolution; Image: scale
    float softness;           // 0-1; 1 = hard edge
    float opacity;            // 0-1
    float stretch;            // 0-1: height relative to width
    float angle;              // degrees
    float space;              // 0-5: footprint size relative to the pen size
    int penAntialias;         // supersampling factor of the Circle/Square shape (1 when below)
    int texAntialias;         // Image pens: the texture's antialiasing (set on the layer's texture)
    float texAAStrength;      // its strength: footprint scale in stamp pixels
    int pixelBlending;        // Image pens: the texture's pixel blending
    HostImageList *imageList; // the image's size and presence
    HostImageUtil *imageUtil;
    HostObjectInfo *objectInfo;
    HostTextureFuncs *textureFuncs;  // Image pens: the service the texture is evaluated through
    HostTextureID texture;    // the layer's pen-image texture and its image layer (made by
    HostTexLayerID texLayer;  //   TTFlags); cleared when the image is gone
    // stamp
    int width, height;        // in buffer pixels; 0 x 0 draws nothing
    uint8_t *coverage;        // width x height, row by row: 0 = full ink, 255 = none
    // image mapping (Image pens): stamp pixel centre -> texture position (0-1 across the image)
    int imageW, imageH;
    double centerX, centerY;  // stamp centre
    double scaleX, scaleY;    // stamp pixels per image pixel
    double cosA, sinA;        // rotation terms
    // spacing footprint
    int footW, footH;
    uint8_t *footprint;       // footW x footH: 255 = not marked, anything else = marked
    float footSize;           // footprint diameter (Circle/Square)
};

// A byte canvas the soft shapes are drawn on.
struct TTCanvas {
    int width, height;
    uint8_t *pixels;          // width x height, row by row
};

// ---- building -----------------------------------------------------------------------------

// Fills the pen's settings (not its stamp) from layer: with values null from the layer's own
// pen settings (size = penSize, or penSizePct / 100 for Image pens; percentages / 100), else
// from the six values PenSize, Softness, Opacity, Stretch, Angle, Space (TT_FX_* order) as they
// are. Type, image, sampling settings, the given services and the layer's texture IDs are always
// copied; Image pens also look up the texture service.
void PenFromLayer(TTPen *pen, const EdgeLayerData *layer, const float *values,
                  HostImageList *imageList, HostImageUtil *imageUtil, HostObjectInfo *objectInfo);

// Builds the stamp and the footprint at sampling rate s (buffer pixels per output pixel).
// 1 on success; 0 without memory, or for an Image pen whose image is gone or that has no
// texture or texture service (the pen then draws nothing: 0 x 0 stamp and footprint, penImage
// and the texture IDs cleared).
int MakePen(TTPen *pen, int mode, float s);

// Sets up an Image pen at sampling rate s: hands the image to the texture layer, fixes the
// mapping and fills the stamp from the texture; the stamp's previous memory is the caller's.
// 1 on success, 0 as MakePen.
int createPenTex(TTPen *pen, float s);

// Value 0-1 of stamp pixel (x, y): 0 = full ink, 1 = none (also outside the stamp). Image pens
// evaluate their texture layer at the pixel's mapped position (1 when that fails).
float evalPenTex(const TTPen *pen, int x, int y);

// (Re)makes the layer's pen-image texture through textureFuncs: any previous one is destroyed,
// a scalar texture named name is created, its first layer taken (or an image layer added) and
// given the layer's image, antialiasing, antialiasing strength and pixel blending, with nothing
// shown off the picture. 1 on success; 0 without the service or when the host refuses (the
// layer then has no texture).
int MakePenTexture(EdgeLayerData *layer, HostTextureFuncs *textureFuncs, const char *name);
// Destroys the layer's pen-image texture, if any, and clears its IDs.
void FreePenTexture(EdgeLayerData *layer, HostTextureFuncs *textureFuncs);

// Frees stamp and footprint; the pen then draws nothing. Safe on a zeroed pen.
void DeletePen(TTPen *pen);

// Soft filled ellipse / rectangle with corners (x0, y0) and (x1, y1), both exclusive of x1 and
// y1, clipped to the canvas: filled with value, then (softness < 1) rings from the edge inward
// rising towards 255. Rings of the ellipse follow its proportions: one ring per pixel along the
// shorter axis.
void drawEllipse(int x0, int y0, int x1, int y1, int value, float softness, TTCanvas *canvas);
void drawBox(int x0, int y0, int x1, int y1, int value, float softness, TTCanvas *canvas);
// Rotates the canvas about its centre by -angle degrees, nearest neighbour; pixels whose source
// lies outside become 255. 0 without memory (canvas unchanged), else 1.
int afineTrans(TTCanvas *canvas, float angle);

// ---- pressing into a band ----------------------------------------------------------------
// The toon map holds one byte per pixel (255 = no ink) in rows of `stride` bytes. The flag and
// paint maps hold one bit per pixel: the bit of column x is bit 7 - (x mod 8) of byte x / 8, in
// rows of TTBitRowBytes(width) bytes. Pixels outside 0..width-1 x 0..height-1 are never touched.

int TTBitRowBytes(int width);
int TTGetBit(const uint8_t *bits, int width, int height, int x, int y);   // 0 outside
void TTSetBit(uint8_t *bits, int width, int height, int x, int y);        // no-op outside

// Called for every stamp pixel inside the map before it is inked: (mapX, mapY) in the map,
// (penX, penY) in the stamp, ink 0-1. Returns the ink to press (clamped to 0-1 afterwards), or
// a negative value to leave the pixel alone.
typedef float (*TTInkFilter)(void *data, int mapX, int mapY, int penX, int penY, float ink);

// Presses the pen centred at (cx, cy) (top-left at cx - width / 2, cy - height / 2): ink =
// (1 - pen value) * opacity, darkness = (1 - ink) * 255 rounded, and each toon pixel keeps the
// smaller of its value and the darkness. filter may be null. Returns the number of pixels
// inked; 0 for a pen without a stamp or a null map.
int StampPen(const TTPen *pen, float opacity, int cx, int cy, uint8_t *toon, int width,
             int height, int stride, TTInkFilter filter, void *filterData);

// Sets the paint bit of every marked footprint pixel, centred as StampPen centres the stamp.
// Returns the number of bits set.
int StampFootprint(const TTPen *pen, int cx, int cy, uint8_t *paint, int width, int height);
