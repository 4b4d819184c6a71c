/* "LWPanelServices" and "RasterServices": the host's classic panels. A module builds a panel of
 * controls, places them, binds callbacks and opens it; the host draws it, turns the user's mouse
 * and keys into control values and calls the callbacks on its interface thread. Also the display
 * metrics, the drawing functions a panel or canvas callback draws with, off-screen rasters, and
 * "LWM: Dynamic Conversion", which turns typed text with units into numbers. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostPanel_ *HostPanelID;
typedef struct HostControl_ *HostControlID;
typedef struct HostRaster_ *HostRasterID;

/* ---- values ------------------------------------------------------------------------------ */

/* What a value record holds. */
enum {
    HOST_PV_NULL = 0,
    HOST_PV_INT = 1,    /* intv: an integer (a Bool, a choice, a slider, a list row, ...) */
    HOST_PV_FLOAT = 2,  /* flt: a double */
    HOST_PV_STRING = 3, /* str: a text in a buffer the caller owns */
    HOST_PV_IVEC = 4,   /* ivec: three integers (an RGB colour 0..255; a drag: x, y, dragging) */
    HOST_PV_FVEC = 5,   /* fvec: three doubles */
    HOST_PV_PTR = 6     /* ptr: a pointer (callbacks, user data) */
};

/* One value going into or out of a control or a panel. The reader sets type first; get fills
 * the member of that type, set reads it. */
typedef struct HostPanelValue {
    int type;
    struct { int value; int defVal; } intv;
    struct { double value; double defVal; } flt;
    struct { char *buf; int bufLen; } str; /* get writes at most bufLen bytes, terminated */
    struct { int val[3]; int defVal; } ivec;
    struct { double val[3]; double defVal; } fvec;
    struct { void *ptr; } ptr;
} HostPanelValue;

/* ---- controls ---------------------------------------------------------------------------- */

/* Control kinds, named as a module asks for them (addControl's kind):
 *   "ButtonControl", "BoolControl", "BoolButtonControl", "PopupControl", "CustomPopupControl",
 *   "MiniSliderControl", "HSlideControl", "SliderControl", "FloatControl", "FloatInfoControl",
 *   "PercentControl", "AngleControl", "EditControl", "FileControl", "ListBoxControl",
 *   "TabChoiceControl", "ChoiceControl", "MiniRGBControl", "CanvasControl",
 *   "DragAreaControl", "AreaControl", "TextControl", "NumInfoControl".
 * Their values: Bool, BoolButton, Popup, CustomPopup, TabChoice, Choice, the sliders, ListBox
 * (the selected row, -1 none) and NumInfo are HOST_PV_INT; Float, FloatInfo, Percent (0..100)
 * and Angle (degrees shown, radians held) are HOST_PV_FLOAT; Edit and File are HOST_PV_STRING;
 * MiniRGB is HOST_PV_IVEC; DragArea reports HOST_PV_IVEC (x, y relative to its hot area, and 1
 * while the mouse is being dragged, 0 on the press); Button, Canvas, Area and Text hold none. */

typedef struct HostControlDesc {
    int width;              /* pixels of the editable part (Edit, File: characters); 0: kind's own */
    int height;             /* Canvas, Area, DragArea: pixels */
    int rows;               /* ListBox: visible rows */
    int min, max;           /* sliders: range of the integer value */
    const char **items;     /* Popup, Choice, TabChoice, Text: null-terminated list */
    /* CustomPopup and ListBox: the item count and the text of item index; a ListBox asks for
     * index -1 for its header line (null: no header text). data is the desc's data. */
    int (*count)(void *data);
    const char *(*name)(void *data, int index);
    void *data;
} HostControlDesc;

/* Control tags for ctlGet / ctlSet. Positions are panel pixels. */
enum {
    HOST_CTL_VALUE = 0,      /* the control's value (typed as above) */
    HOST_CTL_X = 1,          /* top-left of the whole control, label included (int) */
    HOST_CTL_Y = 2,
    HOST_CTL_W = 3,          /* size of the whole control (int, get only) */
    HOST_CTL_H = 4,
    HOST_CTL_HOTX = 5,       /* top-left and size of the editable part (int, get only) */
    HOST_CTL_HOTY = 6,
    HOST_CTL_HOTW = 7,
    HOST_CTL_HOTH = 8,
    HOST_CTL_LABELWIDTH = 9, /* pixels of the label (int, get only) */
    HOST_CTL_MOUSEX = 10,    /* last mouse position relative to the editable part (int, get) */
    HOST_CTL_MOUSEY = 11,
    HOST_CTL_FLAGS = 12,     /* HOST_CTLF_* (int, get only: the draw modes set them) */
    HOST_CTL_USERDATA = 13,  /* ptr handed to the callbacks */
    HOST_CTL_USERDRAW = 14,  /* ptr: HostControlDrawFunc, for Canvas, Area and DragArea */
    HOST_CTL_USEREVENT = 15, /* ptr: HostControlEventFunc, called after the user changed it */
    HOST_CTL_RANGEMIN = 16,  /* int: slider range, changeable after creation */
    HOST_CTL_RANGEMAX = 17,
    HOST_CTL_LABEL = 18,     /* string */
    HOST_CTL_ACTIVATE = 19   /* set: gives an Edit control the keyboard focus */
};

/* Control flags. A control drawn in ghost mode is disabled, one erased is invisible. */
#define HOST_CTLF_DISABLE 0x100
#define HOST_CTLF_INVISIBLE 0x200

/* Draw modes of ctlDraw and of the draw callbacks. */
enum {
    HOST_DR_RENDER = 0,  /* visible and enabled */
    HOST_DR_GHOST = 1,   /* visible and disabled */
    HOST_DR_ERASE = 2,   /* erased: invisible and disabled */
    HOST_DR_REFRESH = 3  /* redrawn in its current state */
};

typedef void (*HostControlEventFunc)(HostControlID control, void *userData);
typedef void (*HostControlDrawFunc)(HostControlID control, void *userData, int drawMode);

/* ---- panels ------------------------------------------------------------------------------ */

typedef void (*HostPanelHookFunc)(HostPanelID panel, void *userData);
typedef void (*HostPanelDrawFunc)(HostPanelID panel, void *userData, int drawMode);
typedef void (*HostPanelKeyFunc)(HostPanelID panel, void *userData, int key);

/* Panel tags for panGet / panSet. */
enum {
    HOST_PAN_X = 0,            /* int: position on the display */
    HOST_PAN_Y = 1,
    HOST_PAN_W = 2,            /* int: size; 0 lets the host fit it to the controls */
    HOST_PAN_H = 3,
    HOST_PAN_TITLE = 4,        /* string */
    HOST_PAN_USERDATA = 5,     /* ptr handed to every panel callback */
    HOST_PAN_USERDRAW = 6,     /* ptr: HostPanelDrawFunc, after the controls are drawn */
    HOST_PAN_USEROPEN = 7,     /* ptr: HostPanelHookFunc, when the panel has opened */
    HOST_PAN_USERCLOSE = 8,    /* ptr: HostPanelHookFunc, when it closes */
    HOST_PAN_USERACTIVATE = 9, /* ptr: HostPanelHookFunc, when it gets the focus */
    HOST_PAN_USERKEYS = 10,    /* ptr: HostPanelKeyFunc, key pressed */
    HOST_PAN_USERKEYUPS = 11,  /* ptr: HostPanelKeyFunc, key released */
    HOST_PAN_MOUSEX = 12,      /* int, get: last mouse position in the panel */
    HOST_PAN_MOUSEY = 13,
    HOST_PAN_RESULT = 14       /* int, get: 1 closed with OK, 0 with Cancel, -1 still open */
};

/* open's flags. */
#define HOST_PANF_BLOCKING 1 /* open returns when the panel closes */
#define HOST_PANF_CANCEL 2   /* an OK and a Cancel button; without it one "Continue" button */
#define HOST_PANF_NOBUTT 4   /* neither: the panel closes from its title bar or close() */

/* Key codes a key callback gets: printable keys as their character, the rest below. */
#define HOST_KEY_F1 0x1001
#define HOST_KEY_F5 0x1005
#define HOST_KEY_SHIFT 0x1060
#define HOST_KEY_CTRL 0x1061
#define HOST_KEY_ALT 0x1062
#define HOST_KEY_ENTER 0x100D
#define HOST_KEY_ESCAPE 0x101B

/* The host's panel colours, for the drawing functions' colour arguments. */
enum {
    HOST_COLOR_BLACK = 0x1000,
    HOST_COLOR_WHITE = 0x1001,
    HOST_COLOR_BG = 0x1020,          /* panel background */
    HOST_COLOR_DIVIDER_DARK = 0x1021,
    HOST_COLOR_DIVIDER_LIGHT = 0x1022,
    HOST_COLOR_MARKER_DARK = 0x102B, /* dark face of a marker */
    HOST_COLOR_MARKER = 0x1032,      /* marker face */
    HOST_COLOR_MARKER_LIGHT = 0x1034,/* light face of a marker */
    HOST_COLOR_HIGHLIGHT = 0x1037,   /* selection highlight */
    HOST_COLOR_TEXT = 0x1040
};

/* Drawing inside a panel or a control's draw callback. Coordinates are panel pixels; drawing
 * is clipped to the panel. */
typedef struct HostPanelDrawFuncs {
    void (*drawPixel)(HostPanelID panel, int color, int x, int y);
    void (*drawRGBPixel)(HostPanelID panel, int r, int g, int b, int x, int y);
    void (*drawLine)(HostPanelID panel, int color, int x1, int y1, int x2, int y2);
    void (*drawBox)(HostPanelID panel, int color, int x, int y, int w, int h);
    void (*drawRGBBox)(HostPanelID panel, int r, int g, int b, int x, int y, int w, int h);
    /* A bevelled frame; indent 0 raised, 1 sunken. */
    void (*drawBorder)(HostPanelID panel, int indent, int x, int y, int w, int h);
    int (*textWidth)(HostPanelID panel, const char *text);
    int (*textHeight)(HostPanelID panel, const char *text);
    void (*drawText)(HostPanelID panel, const char *text, int color, int x, int y);
} HostPanelDrawFuncs;

typedef struct HostPanelFuncs {
    /* A new panel with title, or null. */
    HostPanelID (*create)(const char *title);
    void (*destroy)(HostPanelID panel);
    /* Shows the panel. With HOST_PANF_BLOCKING returns after it closed: 1 OK, 0 Cancel;
     * otherwise returns 1 at once (0 when it could not be shown). */
    int (*open)(HostPanelID panel, int flags);
    /* Closes an open panel as if with OK. */
    void (*close)(HostPanelID panel);
    /* Redraws the whole panel. */
    void (*draw)(HostPanelID panel, int drawMode);
    void (*panGet)(HostPanelID panel, int tag, HostPanelValue *value);
    void (*panSet)(HostPanelID panel, int tag, const HostPanelValue *value);

    /* A new control of kind (the names above) with label (null: none), or null for an unknown
     * kind. Controls are laid out top to bottom until moved. */
    HostControlID (*addControl)(HostPanelID panel, const char *kind, const HostControlDesc *desc,
                                const char *label);
    void (*ctlDraw)(HostControlID control, int drawMode);
    void (*ctlGet)(HostControlID control, int tag, HostPanelValue *value);
    void (*ctlSet)(HostControlID control, int tag, const HostPanelValue *value);
    /* The panel a control belongs to. */
    HostPanelID (*ctlPanel)(HostControlID control);

    /* Size of the display in pixels. */
    void (*displayMetrics)(int *width, int *height);
    const HostPanelDrawFuncs *drawFuncs;
} HostPanelFuncs;

/* ---- rasters ("RasterServices") ---------------------------------------------------------- */

typedef struct HostRasterFuncs {
    /* An off-screen picture of w x h pixels, cleared to black, or null. */
    HostRasterID (*create)(int w, int h, int flags);
    void (*destroy)(HostRasterID raster);
    void (*drawPixel)(HostRasterID raster, int color, int x, int y);
    void (*drawRGBPixel)(HostRasterID raster, int r, int g, int b, int x, int y);
    void (*drawLine)(HostRasterID raster, int color, int x1, int y1, int x2, int y2);
    void (*drawBox)(HostRasterID raster, int color, int x, int y, int w, int h);
    void (*drawRGBBox)(HostRasterID raster, int r, int g, int b, int x, int y, int w, int h);
    void (*eraseBox)(HostRasterID raster, int x, int y, int w, int h);
    /* Copies w x h pixels from (srcX, srcY) of the raster to (dstX, dstY) of the panel. */
    void (*blitPanel)(HostRasterID raster, int srcX, int srcY, HostPanelID panel, int dstX, int dstY,
                      int w, int h);
} HostRasterFuncs;

/* ---- "LWM: Dynamic Conversion" ----------------------------------------------------------- */

/* Unit in which a typed text is read when it carries none, and in which it is given back. */
enum {
    HOST_UNIT_NONE = 0,
    HOST_UNIT_PIXEL = 1,    /* "px" */
    HOST_UNIT_PERCENT = 2,  /* "%": 50% reads as 50 */
    HOST_UNIT_DISTANCE = 3, /* metres: "m", "cm", "mm", "km", "um" */
    HOST_UNIT_ANGLE = 4     /* degrees: "deg" or the degree sign; "rad" converts */
};

typedef struct HostDynaConvertFuncs {
    /* Reads text (a number with an optional unit, spaces around allowed) into *value in the
     * base of unit (metres, degrees, percent, pixels). 0 on success, -1 when the text is not a
     * number of that kind; *value is then left alone. */
    int (*toFloat)(const char *text, int unit, double *value);
} HostDynaConvertFuncs;

#ifdef __cplusplus
}
#endif
