// Stroke FX evaluation during a render: the stroke buffers that read a gradient's source at a
// buffer pixel, the image textures laid over the screen, and how the texture, gradient and
// random inputs of one pen value combine.
//
// Textures are read through the image list ("LW Image List 4"): the host interface has no
// texture service, and the image utility only reaches pixel maps it created itself, not the
// images of the list. A texture's value is the luminance of its RGB pixel (0.299 R + 0.587 G +
// 0.114 B) / 255, as for pen images.
#pragma once
#include "hostapi/hostapi.h"
#include "zazodezive/pan_flo.h"

struct SceneDataBase;
struct TTbuffer;
struct EdgeLayerData;

// Gradient sources by number (the table has FLO_SOURCE_COUNT entries).
enum {
    FLO_SRC_ALPHA = 0,
    FLO_SRC_DEPTH = 11,
    FLO_SRC_SPECIAL = 12,
    FLO_SRC_RAW_VALUE = 16,
    FLO_SRC_RENDER_VALUE = 20,
    FLO_SRC_VAVEVOROVA = 21,
    FLO_SRC_NORMAL_X = 22,
    FLO_SRC_NORMAL_X_ABS = 23,
    FLO_SRC_NORMAL_Y = 24,
    FLO_SRC_NORMAL_Y_ABS = 25,
    FLO_SRC_NORMAL_Z = 26,
    FLO_SRC_NORMAL_XY_ANGLE = 27,
    FLO_SRC_SCREEN_X = 28,
    FLO_SRC_SCREEN_Y = 29,
    FLO_SRC_SCREEN_XY = 30,
    FLO_SRC_LIGHT_INCIDENCE = 31,
    FLO_SRC_CAMERA_LIGHT = 32
};

// One source read at buffer pixels. Host-line sources keep a table of the frame's rows of each
// line they read; the window sources (11 from the special buffers, 21-27) read the band record's
// three-row window, whose middle slot holds buffer row windowRow.
struct TTStrokeBuffer {
    int source;               // -1: not in use
    int lwDepth;              // source 11 read from the host's depth line
    int channels;             // row tables in use: 0, 1 or 3 (sources 16 and 20)
    int lineType[3];          // host line type of each table
    int rowCount;             // rows of each table (the frame's height)
    const float **rows[3];
    HostItemID light;         // light of sources 31 and 32
    int windowRow;
};

// Turns a loaded gradient's item name into its light's ID through the item service and clears
// the name; nothing happens when the name is empty or no light has it.
void followItemToCode(TTFloParam *param);

// Marks the stroke buffer as not in use (so destroying it is harmless).
void clearStrokeBuffer(TTStrokeBuffer *sb);
// Sets up sb for source (0 ... FLO_SOURCE_COUNT - 1) of the band record's frame; source 11
// reads the host's depth line when the database keeps LightWave's depth (needLWDepth), else the
// special buffers' depth. item is the light of sources 31 and 32. The row tables are filled at
// once (setStrokeBuffer). 1 on success; 0 for a bad source or without memory (sb then is not in
// use).
int createStrokeBuffer(const SceneDataBase *db, const TTbuffer *buf, int source, HostItemID item,
                       TTStrokeBuffer *sb);
// Fills the row tables with every frame row of the host lines (a line the host does not give
// reads 0).
void setStrokeBuffer(TTStrokeBuffer *sb, const TTbuffer *buf);
// Tells the window sources which buffer row the window's middle slot now holds.
void setStrokeBufferRow(TTStrokeBuffer *sb, int row);
// The source's value at buffer pixel (x, y) of the whole frame; 0 outside the buffer region,
// for a stroke buffer not in use, and for window sources on a row the window does not hold.
float evalStrokeBuffer(const SceneDataBase *db, int x, int y, const TTbuffer *buf,
                       const TTStrokeBuffer *sb);
void destroyStrokeBuffer(TTStrokeBuffer *sb);

// One image texture laid over the buffer: texel (column, row) covers s x s buffer pixels.
struct TTTexState {
    HostImageList *list;
    HostImageID image;        // null: no texture
    int width, height;
    int shiftX, shiftY;       // shift x s, negated (buffer pixels)
    int originX, originY;     // buffer pixel added to every position
    int scale;                // s
};

// Sets up state for image with the given shifts (texels) at sampling rate s, origin 0. 0 when
// the image is not in list or has no pixels (the state's image is then cleared), else 1.
int setTTTexPrm(TTTexState *state, HostImageList *list, HostImageID image, int shiftX, int shiftY,
                int s);
// The texture's value 0-1 at buffer position (x, y) (plus the origin): column
// floor((originX + shiftX + x) / s) modulo the width, row likewise, so the image tiles in every
// direction. 0 for a state without image.
float getTexPixel(const TTTexState *state, int x, int y);

// unit 3 scales value by 0.01, other units by 1; mode FLO_MODE_REPLACE gives the scaled value,
// FLO_MODE_ADD base plus it, FLO_MODE_MUL base times it.
float calcFXMode(float base, float value, int mode, int unit);

// Pen value c (TT_FX_*) of the stroke centred at buffer pixel (x, y) of the whole frame, from
// value: the layer's texture input (not for Opacity; only when tex holds an image), then its
// gradient (of sb, when sb is in use), then its random input, each combined by its own mode at
// unit 1.
float evalStrokeFX(const EdgeLayerData *layer, int c, float value, const TTTexState *tex,
                   const TTStrokeBuffer *sb, const SceneDataBase *db, const TTbuffer *buf, int x,
                   int y);
