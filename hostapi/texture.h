/* "Texture Functions 3": layered textures that the host owns and evaluates for a module. A
 * module creates a texture, adds layers to it, sets each layer's parameters by tag and asks the
 * host for a layer's colour and alpha at a texture position; the host's own sampling settings
 * (pixel blending, antialiasing) apply to image layers. */
#pragma once
#include "hostapi/io.h"
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque texture made by create(); null means "no texture". */
typedef void *HostTextureID;
/* An opaque layer of a texture; null means "no layer". */
typedef void *HostTexLayerID;

/* What a texture's evaluation gives. */
enum {
    HOST_TEXTURE_SCALAR = 0,  /* one value 0-1 (its luminance for image layers), in all of color[] */
    HOST_TEXTURE_COLOR = 1    /* red, green, blue 0-1 */
};

/* Kinds of texture layers. A host may offer only some of them (addLayer then gives null). */
enum {
    HOST_TXLAYER_IMAGE = 0,       /* a picture of the host's image list */
    HOST_TXLAYER_PROCEDURAL = 1,  /* a pattern computed by the host */
    HOST_TXLAYER_GRADIENT = 2     /* keyed values along an input */
};

/* Layer parameters, set and read by tag. Beside each: the type value points to, the layer kinds
 * it belongs to and its default. Projection and blending tags belong to every kind. */
enum {
    HOST_TXTAG_CENTER = 1,        /* double[3], all: centre of the projection, texture space (0,0,0) */
    HOST_TXTAG_SIZE = 2,          /* double[3], all: size of the projection, 0 = 1 (1,1,1) */
    HOST_TXTAG_ROTATION = 3,      /* double[3], all: heading, pitch, bank in radians (0,0,0) */
    HOST_TXTAG_FALLOFF = 4,       /* double[3], all: fade per unit of distance from the centre (0,0,0) */
    HOST_TXTAG_PROJECTION = 5,    /* int HOST_TXPROJ_*, image: how positions become u, v (HOST_TXPROJ_PLANAR) */
    HOST_TXTAG_AXIS = 6,          /* int 0 X, 1 Y, 2 Z, image: axis of the projection (2) */
    HOST_TXTAG_VMAP = 7,          /* HostVMapID, image: the UV map of HOST_TXPROJ_UV (null) */
    HOST_TXTAG_WORLD_COORDS = 8,  /* int 0/1, all: positions in world instead of object space (0) */
    HOST_TXTAG_IMAGE = 9,         /* HostImageID, image: the picture (null); must be in the image list */
    HOST_TXTAG_ANTIALIAS = 10,    /* int 0/1, image: average over the sample's footprint (0) */
    HOST_TXTAG_AA_STRENGTH = 11,  /* double >= 0, image: footprint scale of antialiasing (1.0) */
    HOST_TXTAG_PIXEL_BLEND = 12,  /* int 0/1, image: bilinear between pixel centres, not the nearest pixel (0) */
    HOST_TXTAG_WRAP_U = 13,       /* int HOST_TXWRAP_*, image: outside 0-1 across (HOST_TXWRAP_REPEAT) */
    HOST_TXTAG_WRAP_V = 14,       /* int HOST_TXWRAP_*, image: outside 0-1 down (HOST_TXWRAP_REPEAT) */
    HOST_TXTAG_OPACITY = 15,      /* double 0-1, all: how much of the layer covers those below (1.0) */
    HOST_TXTAG_BLEND = 16,        /* int HOST_TXBLEND_*, all: how the layer mixes with those below (NORMAL) */
    HOST_TXTAG_INVERT = 17,       /* int 0/1, all: one minus the layer's colour (0) */
    HOST_TXTAG_COLOR = 18,        /* double[3] 0-1, procedural: colour where the pattern is full (1,1,1);
                                     image: multiplies the picture (1,1,1) */
    HOST_TXTAG_PROCEDURAL = 19,   /* int HOST_TXPROC_*, procedural: the pattern (HOST_TXPROC_CHECKER) */
    HOST_TXTAG_PROC_PARAMS = 20,  /* double[3], procedural: checker: unused; noise: octaves 1-8,
                                     contrast 0-1, unused ((3, 0.5, 0)) */
    HOST_TXTAG_GRADIENT_INPUT = 21, /* const char * in, const char ** out, gradient: the input's name,
                                     one of the host's (HOST_TXINPUT_*) or of the texture's context
                                     ("Previous Layer") */
    HOST_TXTAG_GRADIENT_ITEM = 22,  /* HostItemID, gradient: the item an input of item kind 0-2
                                     measures from; for item kind 4 a const char * vertex map name,
                                     copied (null) */
    HOST_TXTAG_GRADIENT_RANGE = 23, /* double[2], gradient: input values at the bar's two ends (the
                                     input's range) */
    HOST_TXTAG_GRADIENT_KEYS = 24   /* HostGradientKeys, gradient: the keys (two: black at the start,
                                     white at the end); getParam gives the host's array, valid until
                                     the layer changes */
};

/* Projections of image layers. */
enum {
    HOST_TXPROJ_PLANAR = 0,
    HOST_TXPROJ_CYLINDRICAL = 1,
    HOST_TXPROJ_SPHERICAL = 2,
    HOST_TXPROJ_UV = 5
};

/* How a layer mixes with the layers below it (its colour L over the colour B below, at layer
 * alpha a times opacity): NORMAL B + a (L - B); ADD B + a L; SUBTRACT B - a L; MULTIPLY
 * B (1 - a + a L); DIFFERENCE B + a (|B - L| - B); ALPHA: the layer's value becomes the alpha
 * of the layer above it and leaves B as it is. */
enum {
    HOST_TXBLEND_NORMAL = 0,
    HOST_TXBLEND_SUBTRACT = 1,
    HOST_TXBLEND_DIFFERENCE = 2,
    HOST_TXBLEND_MULTIPLY = 3,
    HOST_TXBLEND_ALPHA = 5,
    HOST_TXBLEND_ADD = 7
};

/* Patterns of procedural layers, each giving a value 0-1 that is the layer's alpha. */
enum {
    HOST_TXPROC_CHECKER = 0,  /* 1 in every other unit cube of texture space, else 0 */
    HOST_TXPROC_NOISE = 1     /* fractal value noise */
};

/* The host's own gradient inputs, by name (tag HOST_TXTAG_GRADIENT_INPUT). */
#define HOST_TXINPUT_PREVIOUS_LAYER "Previous Layer" /* the colour of the layers below, as intensity */
#define HOST_TXINPUT_X "X Coordinate"                /* texture-space position */
#define HOST_TXINPUT_Y "Y Coordinate"
#define HOST_TXINPUT_Z "Z Coordinate"
#define HOST_TXINPUT_SLOPE "Slope"                   /* angle of the normal from up, radians */
#define HOST_TXINPUT_INCIDENCE "Incidence Angle"     /* angle between the normal and the ray, radians */

/* One key of a gradient: where it sits on the input and what it gives there. */
typedef struct HostGradientKey {
    double position;  /* input value */
    double color[3];  /* 0-1 */
    double alpha;     /* 0-1 */
} HostGradientKey;

typedef struct HostGradientKeys {
    int count;
    const HostGradientKey *keys; /* ascending position */
} HostGradientKeys;

/* What an image layer shows outside its picture. */
enum {
    HOST_TXWRAP_RESET = 0,   /* nothing: colour 0, alpha 0 */
    HOST_TXWRAP_REPEAT = 1,  /* the picture again (tiles) */
    HOST_TXWRAP_EDGE = 2     /* the nearest edge pixel */
};

/* A texture position and the area one evaluation stands for. For image layers u runs 0-1 from
 * the picture's left edge to its right edge and v 0-1 from its top edge to its bottom edge. */
typedef struct HostTextureSpot {
    double u, v;          /* position */
    double spotU, spotV;  /* footprint width along u and height along v, same units; 0 = a point */
} HostTextureSpot;

/* Everything an evaluation of a whole texture knows of the spot (tag-driven layers read the
 * positions, normals and polygon; gradient inputs may read any of it). Vectors in world units;
 * 3x3 matrices row-major. */
typedef struct HostTextureAccess {
    double oPos[3];           /* object-space position */
    double wPos[3];           /* world position */
    double gNorm[3];          /* geometric normal, world space */
    double wNorm[3];          /* shading normal, world space */
    double oScl[3];           /* object scale (1,1,1 when unknown) */
    double toWorld[9];        /* object to world rotation and scale */
    double toObject[9];       /* world to object */
    double raySource[3];      /* origin of the ray that reached the spot */
    double rayDir[3];         /* unit direction of that ray */
    double spotSize;          /* footprint of the spot, world units */
    double bump;              /* bump height at the spot, 0-1 */
    double incidence;         /* cosine between the normal and the reversed ray, 0-1 */
    double txVal;             /* a value the caller hands through to its gradient inputs */
    int axis;                 /* dominant axis of the normal: 0 X, 1 Y, 2 Z */
    HostItemID objID;         /* object the spot lies on, or null */
    HostSurfaceID surfID;     /* surface, or null */
    HostPolygonID polygon;    /* polygon, or HOST_NO_POLYGON */
    int vertCount;            /* vertices of polygon below, at most 4 */
    HostPointID verts[4];
    float weights[4];         /* barycentric weight of each vertex */
    void *userData;           /* the caller's, handed to the context's input evaluate */
} HostTextureAccess;

/* A module's texture context: the extra gradient inputs its textures offer. */
typedef void *HostTxtrContextID;

/* One gradient input of a context. */
typedef struct HostTxtrInput {
    const char *name;               /* shown in the gradient's input list; unique in the context */
    double rangeStart, rangeEnd;    /* default input values at the gradient bar's ends */
    int type;                       /* the module's input type code, passed back as is */
    int flags;                      /* the module's flags, passed back as is */
    int itemKind;                   /* what the gradient picks: -1 nothing, 0 object, 1 light,
                                       2 camera, 4 vertex map */
} HostTxtrInput;

/* The callbacks of a context. input is the index in the context's input list (from 0). */
typedef struct HostTxtrContextFuncs {
    void *userData;
    /* Before a frame's evaluations (the texture's newTime), per gradient layer that uses input:
     * returns the layer's data (null allowed); item is the gradient's chosen item (for item
     * kind 4 a const char * vertex map name), or null. */
    void *(*inputInit)(void *userData, int input, HostItemID item, HostTime time);
    /* The input's value at the spot; layerData is what inputInit gave. access is never null. */
    double (*inputEvaluate)(void *userData, int input, void *layerData, const HostTextureAccess *access);
    /* Frees what inputInit gave; called before the next inputInit and when the layer, its
     * texture or the context goes. */
    void (*inputCleanup)(void *userData, int input, void *layerData);
} HostTxtrContextFuncs;

typedef struct HostTextureFuncs {
    /* A new texture without layers of colour type HOST_TEXTURE_*, named name (copied; null is
     * ""); context is the module's and kept with the texture. Null for an unknown colour type. */
    HostTextureID (*create)(int colorType, const char *name, void *context);
    /* Destroys the texture and its layers; their IDs are unknown afterwards. Unknown: no-op. */
    void (*destroy)(HostTextureID texture);
    /* The texture's name; null for an unknown texture. */
    const char *(*name)(HostTextureID texture);
    /* The texture's layers in order: the first, the one after layer; null at the end or for an
     * unknown texture or layer. */
    HostTexLayerID (*firstLayer)(HostTextureID texture);
    HostTexLayerID (*nextLayer)(HostTextureID texture, HostTexLayerID layer);
    /* Appends a layer of kind HOST_TXLAYER_* with its defaults; null for an unknown texture or a
     * kind the host does not offer. */
    HostTexLayerID (*addLayer)(HostTextureID texture, int layerType);
    /* The layer's HOST_TXLAYER_* kind, or -1 for an unknown layer. */
    int (*layerType)(HostTexLayerID layer);
    /* Sets / reads one parameter (HOST_TXTAG_*); value points to the tag's type. 0 on success;
     * -1 for an unknown layer, a tag the layer's kind lacks, a null value or a value out of
     * range (nothing changes then). */
    int (*setParam)(HostTexLayerID layer, int tag, const void *value);
    int (*getParam)(HostTexLayerID layer, int tag, void *value);
    /* The layer's colour (see HOST_TEXTURE_*) and alpha 0-1 at spot. An image layer's alpha is
     * its picture's alpha (1 where the picture has none) where the spot lies on it. 0 on
     * success; -1 for an unknown layer, a null argument or a layer without a picture in the
     * image list (color and alpha are then 0). Safe from several threads at once. */
    int (*evaluate)(HostTexLayerID layer, const HostTextureSpot *spot, double color[3], double *alpha);
    /* Moves the texture to time (seconds) and frame before a frame's evaluations; unknown
     * textures are ignored. */
    void (*newTime)(HostTextureID texture, HostTime time, HostFrame frame);

    /* -- contexts: inputs a module offers to gradient layers -------------------------------- */
    /* A context with count inputs (the array and its names are copied) and funcs (copied).
     * Null for a bad argument. */
    HostTxtrContextID (*contextCreate)(const HostTxtrInput *inputs, int count, const HostTxtrContextFuncs *funcs);
    /* Destroys a context; textures made in it keep evaluating with the host's inputs only
     * (their gradients on its inputs give the bar's start). Unknown: no-op. */
    void (*contextDestroy)(HostTxtrContextID context);

    /* -- whole textures ---------------------------------------------------------------------- */
    /* Evaluates every layer of texture, bottom first, over color (in and out: the colour under
     * the first layer; a scalar texture reads and writes color[0] and copies it to [1], [2]).
     * Returns the coverage 0-1 of all layers together. access may be null: layers then see the
     * origin. Unknown texture: color unchanged, 0. Safe from several threads at once. */
    double (*evaluateTexture)(HostTextureID texture, const HostTextureAccess *access, double color[3]);
    /* A new texture in context with the same colour type, name and layers (images included);
     * null for an unknown texture. */
    HostTextureID (*copy)(HostTextureID texture, HostTxtrContextID context);
    /* The context the texture was made in (create's context), or null. */
    HostTxtrContextID (*context)(HostTextureID texture);
    /* Writes the texture (colour type, name, layers and their parameters, not the pictures of
     * image layers) as blocks into the block state has open. 0 on success, -1 for an unknown
     * texture. */
    int (*save)(HostTextureID texture, const HostSaveState *state);
    /* Replaces the texture's layers by those read from state (as save wrote them). Image
     * layers come without a picture. 0 on success; -1 when nothing usable was read (the texture
     * keeps no layers then). Never fails on damaged data beyond that. */
    int (*load)(HostTextureID texture, const HostLoadState *state);
    /* Removes a layer from its texture. 0 on success, -1 for an unknown layer. */
    int (*removeLayer)(HostTexLayerID layer);
} HostTextureFuncs;

/* "Texture Editor": the host's editor for a module's textures. One editor may be opened on one
 * texture at a time; when the user removes the texture there, the host calls removed and the
 * module must destroy the texture (the editor has closed on it). */
typedef void *HostTxEditorID;

typedef struct HostTextureEditorFuncs {
    /* A new editor; removed (may be null) gets userData and the texture the user removed. */
    HostTxEditorID (*create)(const char *title, void (*removed)(void *userData, HostTextureID texture),
                             void *userData);
    /* Closes and frees the editor. Unknown: no-op. */
    void (*destroy)(HostTxEditorID editor);
    /* Shows texture in the editor under title (null: the editor's title). 0 on success, -1
     * for an unknown editor or texture. */
    int (*open)(HostTxEditorID editor, HostTextureID texture, const char *title);
    void (*close)(HostTxEditorID editor);
    /* 1 while the editor is open (on any texture). */
    int (*isOpen)(HostTxEditorID editor);
    /* The texture the editor shows, or null. */
    HostTextureID (*texture)(HostTxEditorID editor);
} HostTextureEditorFuncs;

#ifdef __cplusplus
}
#endif
