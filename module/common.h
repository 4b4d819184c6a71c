// Small utilities shared by several servers: colour model conversions and the colour filter,
// bilinear blends, the image pop-up list and image loader, item name lookups, the error dialog,
// the image filter's presence, colour pickers, light vectors and vector normalisation.
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"

// ---- colour ------------------------------------------------------------------------------

// Hexcone model: hsv = (hue 0-360 degrees, saturation 0-1, value 0-1).
void vl_RGB2HSV(const float rgb[3], float hsv[3]);
// Inverse of vl_RGB2HSV. A hue of exactly 360 is written back into hsv as 0.
void vl_HSV2RGB(float rgb[3], float hsv[3]);
float CSmax(float a, float b, float c);
float CSmin(float a, float b, float c);

// Colour filter modes, in the order the panels list them.
enum {
    VL_FILTER_SURFACECOLOR = 0,
    VL_FILTER_REPLACE = 1,
    VL_FILTER_ADD = 2,
    VL_FILTER_SUB = 3,
    VL_FILTER_MULTIPLY = 4,
    VL_FILTER_DIFFERENCE = 5,
    VL_FILTER_SCREEN = 6,
    VL_FILTER_OVERLAY = 7,
    VL_FILTER_HUE = 8,
    VL_FILTER_SATURATION = 9,
    VL_FILTER_VALUE = 10,
    VL_FILTER_COUNT = 11
};

// result = (1 - strength) * base + strength * M(base, filter) per channel (the base weight is
// 0 when strength > 1), negative channels set to 0. Mode 0 and unknown modes give the base.
// result may be the same array as base or filter.
void vl_ColorFilter(float result[3], const float base[3], const float filter[3], float strength,
                    int mode);

// ---- bilinear blends ---------------------------------------------------------------------
// Corners a top-left, b top-right, c bottom-left, d bottom-right; u across, v down; computed
// in extended precision.

// Truncated to an integer, low 8 bits kept.
uint8_t vl_BilinerChar(uint8_t a, uint8_t b, uint8_t c, uint8_t d, double u, double v);
// Truncated to an integer, then to a signed 16-bit value.
int16_t vl_BilinerShort(int16_t a, int16_t b, int16_t c, int16_t d, double u, double v);
// Rounded to a 32-bit float.
float vl_BilinerFloat(float a, float b, float c, float d, double u, double v);
double vl_BilinerDouble(double a, double b, double c, double d, double u, double v);

// The same blends of four fixed corners at many (u, v): the corners' differences are taken once.
// vl_BlendAt followed by vl_BlendChar / vl_BlendShort / a cast gives, bit for bit, what the
// functions above give for those corners.
struct BilinearBlend {
    long double a, down, twist, across;
};
BilinearBlend vl_BilinearBlend(long double a, long double b, long double c, long double d);
inline long double vl_BlendAt(const BilinearBlend &blend, long double u, long double v)
{
    return blend.a + v * blend.down + u * v * blend.twist + u * blend.across;
}
uint8_t vl_BlendChar(long double value);
int16_t vl_BlendShort(long double value);

// ---- image pop-up list -------------------------------------------------------------------

// Entries: an optional leading null entry ("(select Image)"), the host's images in the host's
// order, an optional trailing null entry ("(Load Image)"). Start it zeroed.
struct ImageList {
    int leading;          // 1: entry 0 is the leading null entry
    int trailing;         // 1: the last entry is the trailing null entry
    int count;            // number of entries, switches included
    HostImageID *images;  // count entries; null when count is 0
};

// Flag bits of vl_MakeImageList.
enum {
    VL_IMAGELIST_LEADING = 1,
    VL_IMAGELIST_TRAILING = 2
};

// Rebuilds list from the host's image list. 0 on success; -1 without the image-list service
// or memory (the list is then empty).
int vl_MakeImageList(ImageList *list, int flags);
// Frees the entries; the list is then empty.
void vl_ClearImageList(ImageList *list);
// Pop-up callbacks (list passed as the pop-up's data): entry count (0 for a null list) and the
// entry's text ("(none)" for a null list, a bad index or without the image-list service).
int vl_popCnt_TEX(void *list);
const char *vl_popName_TEX(void *list, int index);
// Index of image's entry in list; 0 when absent or null.
int vl_texIndex(const ImageList *list, HostImageID image);
// 1 when image is still one of the images of list (walked first to last), else 0; 0 for a null
// image or list.
int vl_imageListed(const HostImageList *list, HostImageID image);
// Shows the host's file requester for an image file to load, starting in path (which also
// receives the folder picked); fullName (size bytes) gets the file. 1 when a file was picked.
int vl_RequestLoadFile(const char *title, char *path, char *fullName, int size);
// Asks the user for an image file and loads it into the host's image list; null when
// cancelled, on failure or without the services.
HostImageID vl_ImageLoader();

// ---- items and host ----------------------------------------------------------------------

// Name of item when it is among the scene's items of type (HOST_ITEM_*), else null.
const char *vl_itemIDtoName(HostItemID item, int type);
// The first item of type named name, else null.
HostItemID vl_nametoItemID(const char *name, int type);
// The host's error and warning messages; line2 may be null.
void vl_ErrorDlg(const char *line1, const char *line2);
void vl_WarningDlg(const char *line1, const char *line2);
// "Veltor::ZazoDezive" among the scene's image filters: 1 enabled, 0 disabled, -1 absent or
// without the item-info service.
int GetTTstat();

// Colour pickers: 1 when the user accepted (the colour is then replaced), else 0.
int ColPickMain(const char *title, float rgb[3]);
int ColPickMainChar(const char *title, uint8_t rgb[3]);
// The pickers' live-update callback; it does nothing.
void colorcb(void *data, float red, float green, float blue);

// Light vector of light at time into out: for a distant light its direction with w 1, for
// other lights its world position with w 0. Returns the light's type (HOST_LIGHT_*), or -1
// without either service (out is then (1, 1, 1, 1)).
int CSgetLightVector(const HostItemInfo *iteminfo, const HostLightInfo *lightinfo,
                     HostItemID light, HostTime time, double out[4]);

// Divide by the length; a zero vector is left as it is.
void CSNormalize_f(float v[3]);
void CSNormalize_d(double v[3]);
