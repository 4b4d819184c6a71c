/* "LW Image List 4" and "Image Utility": the host's loaded images and pixel maps. */
#pragma once
#include "hostapi/io.h"
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostImageList {
    HostImageID (*first)(void);
    HostImageID (*next)(HostImageID image);
    /* Loads an image file into the list; null when the file cannot be read. */
    HostImageID (*load)(const char *filename);
    /* The image's name (its file name without folder), or null for an unknown image. */
    const char *(*name)(HostImageID image);
    /* The image's file path, or null for an unknown image. */
    const char *(*filename)(HostImageID image, HostFrame frame);
    int (*isColor)(HostImageID image);
    /* Size in pixels; 0 x 0 for an unknown image. */
    void (*size)(HostImageID image, int *width, int *height);
    /* Pixel (x, y), row 0 at the top, as 8-bit R, G, B; black outside the image. */
    void (*RGB)(HostImageID image, int x, int y, uint8_t rgb[3]);
    /* Alpha of pixel (x, y) 0-255; 255 when the image has no alpha. */
    uint8_t (*alpha)(HostImageID image, int x, int y);
    int (*hasAlpha)(HostImageID image);
    /* Removes the image from the list. */
    void (*clear)(HostImageID image);
    /* Writes a reference to image (null: none) into the block state has open. */
    void (*saveRef)(const HostSaveState *state, HostImageID image);
    /* Reads a reference that saveRef wrote and gives the image, loading its file into the list
     * when it is not there yet; null for "none" and for a reference the host cannot resolve (it
     * tells the user once which file is missing). */
    HostImageID (*loadRef)(const HostLoadState *state);
} HostImageList;

/* Pixel types of a pixel map. */
enum {
    HOST_PIXEL_RGB24 = 0,   /* three bytes */
    HOST_PIXEL_RGBA32 = 1,  /* four bytes */
    HOST_PIXEL_RGBFP = 2,   /* three floats */
    HOST_PIXEL_RGBAFP = 3   /* four floats */
};

typedef struct HostImageUtil {
    /* A new zero-filled pixel map, or null. */
    HostPixmapID (*create)(int width, int height, int pixelType);
    void (*destroy)(HostPixmapID pixmap);
    /* Writes the pixel map to filename in the format named by saver ("PNG", "TGA"); 0 on
     * success, -1 on failure. */
    int (*save)(HostPixmapID pixmap, const char *saver, const char *filename);
    /* Copies one pixel of the map's type from or to pixel. */
    void (*setPixel)(HostPixmapID pixmap, int x, int y, const void *pixel);
    void (*getPixel)(HostPixmapID pixmap, int x, int y, void *pixel);
    /* Size and pixel type; 0 x 0 for an unknown pixel map. */
    void (*getInfo)(HostPixmapID pixmap, int *width, int *height, int *pixelType);
} HostImageUtil;

#ifdef __cplusplus
}
#endif
