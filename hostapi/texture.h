/* "Texture Functions 3": layered textures that the host owns and evaluates for a module. A
 * module creates a texture, adds layers to it, sets each layer's parameters by tag and asks the
 * host for a layer's colour and alpha at a texture position; the host's own sampling settings
 * (pixel blending, antialiasing) apply to image layers. */
#pragma once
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
 * it belongs to and its default. Tags below 9 are kept free for projection tags. */
enum {
    HOST_TXTAG_IMAGE = 9,         /* HostImageID, image: the picture (null); must be in the image list */
    HOST_TXTAG_ANTIALIAS = 10,    /* int 0/1, image: average over the sample's footprint (0) */
    HOST_TXTAG_AA_STRENGTH = 11,  /* double >= 0, image: footprint scale of antialiasing (1.0) */
    HOST_TXTAG_PIXEL_BLEND = 12,  /* int 0/1, image: bilinear between pixel centres, not the nearest pixel (0) */
    HOST_TXTAG_WRAP_U = 13,       /* int HOST_TXWRAP_*, image: outside 0-1 across (HOST_TXWRAP_REPEAT) */
    HOST_TXTAG_WRAP_V = 14        /* int HOST_TXWRAP_*, image: outside 0-1 down (HOST_TXWRAP_REPEAT) */
};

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
} HostTextureFuncs;

#ifdef __cplusplus
}
#endif
