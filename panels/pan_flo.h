// The stroke FX panel: the modal panel that edits how one pen value (or a border or distance
// gradient) varies along an outline, through an image texture, a keyed gradient over a
// per-pixel source, and a random input.
#pragma once

#include "hostapi/panel.h"
#include "zazodezive/layer.h"

struct TTInstance;

// How the values of the panel are shown and typed: as plain numbers, pixels, percent, metres or
// degrees (the host's HOST_UNIT_* numbering).
enum {
    FLO_UNIT_PLAIN = HOST_UNIT_NONE,
    FLO_UNIT_PIXEL = HOST_UNIT_PIXEL,
    FLO_UNIT_PERCENT = HOST_UNIT_PERCENT,
    FLO_UNIT_METER = HOST_UNIT_DISTANCE,
    FLO_UNIT_ANGLE = HOST_UNIT_ANGLE
};

// A border or distance gradient has no pen value of its own: its caption, the range of its
// input, the unit that range is shown in, the unit of the key values and the scale that turns a
// key value into a grey level of the key editor.
struct FloGradientProps {
    const char *caption;
    float rangeMin, rangeMax;
    int rangeUnit;
    int valueUnit;
    float scale;
};

// The distance variation's gradient: pen size in percent over the distance to the camera.
extern const FloGradientProps distGrdProp;
// The border variations ("G" buttons): pen size in percent over the border test's value.
extern const FloGradientProps normalGrdProp;
extern const FloGradientProps depthGrdProp;
extern const FloGradientProps bufferGrdProp;

// Captions of the six pen values (TT_FX_* order).
extern const char *const capTbl[TT_FX_COUNT];

// Value range of a gradient source (0 ... FLO_SOURCE_COUNT - 1) and the unit it is shown in;
// an unknown source reads 0 ... 1, plain.
void flo_sourceRange(int source, float *min, float *max);
int flo_sourceUnit(int source);
// The 33 source names, null-terminated, untranslated.
extern const char *const floSourceNames[FLO_SOURCE_COUNT + 1];

// Formats value in unit into text (size bytes): "%3.4f", "%3.4f px", "%3.4f %", "%3.4f m", or
// degrees with the degree sign.
void toString(char *text, int size, double value, int unit);

// Opens the panel modally. texture and random may be null (the gradient then is the only
// input); gradient may not. penValue is 0 ... 5 (TT_FX_*) or -1 for a border or distance
// gradient, which then needs props. visibleLine, when given, is the caller's "Draw VisibleLine"
// switch. Returns 1 when at least one of the inputs is on after the panel closed, else 0 (also
// when the panel could not be shown).
int SetFloPanel(TTInstance *inst, TTTexInput *texture, TTRandInput *random, TTFloParam *gradient,
                int penValue, int penType, int *visibleLine, const FloGradientProps *props);

// ---- the key editor, exposed for the panel's callbacks and their tests --------------------

// Size of the gradient editor's picture.
enum { FLO_EDITOR_W = 94, FLO_EDITOR_H = 298 };

// What a press on the key editor did.
enum { FLO_PRESS_NONE = 0, FLO_PRESS_SELECT = 1, FLO_PRESS_DELETE = 2, FLO_PRESS_ADD = 3 };

// The editor's state between events: the gradient shown, its current key and the drag.
struct FloKeyEditor {
    TTFloParam *gradient;
    TTFloKey *current;
    int dragging;   // 1 while a key is being dragged
    int lastBand;   // y / 8 of the last drag event
};

// A press at (x, y) of the editor's picture: selects, deletes or adds a key and starts a drag.
int flo_editorPress(FloKeyEditor *ed, int x, int y);
// A drag event with the button held at (x, y): moves the current key by whole 8-row bands,
// never past its neighbours or the range. Returns 1 when the key moved, else 0.
int flo_editorDrag(FloKeyEditor *ed, int x, int y);
// Row of position pos in the editor, and the position of row y.
int flo_rowOfPos(const TTFloParam *gradient, float pos);
float flo_posOfRow(const TTFloParam *gradient, int y);
// Grey level 0..255 of value at the given scale.
int flo_greyOf(float value, float scale);
