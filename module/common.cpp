// Small utilities shared by several servers: colour model conversions and the colour filter,
// bilinear blends, the image pop-up list and image loader, item name lookups, the error dialog,
// the image filter's presence, colour pickers, light vectors and vector normalisation.
#include "module/common.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "lang/lang.h"
#include "module/global.h"

// ---- colour ------------------------------------------------------------------------------

float CSmax(float a, float b, float c)
{
    // Returns the largest of the three; when values tie, the earlier one wins, which matters only
    // for signed zeros and NaN.
    float m = a > b ? a : b;
    return m > c ? m : c;
}

// Returns the smallest of the three, mirroring CSmax; vl_RGB2HSV uses both to get the spread
// between channels.
float CSmin(float a, float b, float c)
{
    float m = a < b ? a : b;
    return m < c ? m : c;
}

void vl_RGB2HSV(const float rgb[3], float hsv[3])
{
    float r = rgb[0], g = rgb[1], b = rgb[2];
    float max = CSmax(r, g, b);
    float min = CSmin(r, g, b);
    // Black (or a maximum of zero) has no hue or saturation, and dividing delta by max below would
    // fail, so all three are set to 0.
    if (max == 0.0f) {
        hsv[0] = hsv[1] = hsv[2] = 0.0f;
        return;
    }
    float delta = max - min;
    float h = 0.0f;
    // A grey has delta 0, so its hue stays 0 and its saturation comes out 0.
    if (delta != 0.0f) {
        float rc = (max - r) / delta;
        float gc = (max - g) / delta;
        float bc = (max - b) / delta;
        // Example: rgb (1, 0.5, 0) gives max 1, delta 1, bc 1 and gc 0.5, so h = 0.5, or 30
        // degrees after scaling, and hsv = (30, 1, 1).
        if (r == max)
            h = bc - gc;
        else if (g == max)
            h = 2.0f + rc - bc;
        else
            h = 4.0f + gc - rc;
        h *= 60.0f;
        // Red-dominant colours with more blue than green give a negative h; adding 360 keeps hue
        // in 0-360.
        if (h < 0.0f)
            h += 360.0f;
    }
    hsv[0] = h;
    hsv[1] = delta / max;
    hsv[2] = max;
}

void vl_HSV2RGB(float rgb[3], float hsv[3])
{
    float s = hsv[1], v = hsv[2];
    // With no saturation every channel equals the value, whatever the hue.
    if (s == 0.0f) {
        rgb[0] = rgb[1] = rgb[2] = v;
        return;
    }
    // This writes into the caller's array, so a hue of 360 is stored back as 0.
    if (hsv[0] == 360.0f)
        hsv[0] = 0.0f;
    float h = hsv[0] / 60.0f;
    // i is the hue's sector and f its position within it; p, q and t are the three channel levels
    // a sector picks from. Example: hsv (30, 1, 1) gives h 0.5, i 0, f 0.5, p 0, q 0.5 and t 0.5,
    // so sector 0 yields (1, 0.5, 0).
    int i = (int)h;
    float f = h - (float)i;
    float p = v * (1.0f - s);
    float q = v * (1.0f - s * f);
    float t = v * (1.0f - s * (1.0f - f));
    // Hues outside 0-360 wrap round the six sectors.
    i %= 6;
    if (i < 0)
        i += 6;
    switch (i) {
    case 0: rgb[0] = v; rgb[1] = t; rgb[2] = p; break;
    case 1: rgb[0] = q; rgb[1] = v; rgb[2] = p; break;
    case 2: rgb[0] = p; rgb[1] = v; rgb[2] = t; break;
    case 3: rgb[0] = p; rgb[1] = q; rgb[2] = v; break;
    case 4: rgb[0] = t; rgb[1] = p; rgb[2] = v; break;
    default: rgb[0] = v; rgb[1] = p; rgb[2] = q; break;
    }
}

static float clamp01(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}

// The colour a hue, saturation or value mode mixes in: the base's HSV with one component
// taken from the filter.
static void hsvMix(float out[3], const float base[3], const float filter[3], int component)
{
    // Only the base is clamped to 0-1 before conversion, because add or screen results upstream
    // can exceed the hexcone's range; the filter is converted as it is.
    float clamped[3] = {clamp01(base[0]), clamp01(base[1]), clamp01(base[2])};
    float baseHSV[3], filterHSV[3];
    vl_RGB2HSV(clamped, baseHSV);
    vl_RGB2HSV(filter, filterHSV);
    // component 0, 1 or 2 picks hue, saturation or value; that one is taken from the filter and
    // the other two are kept from the base.
    baseHSV[component] = filterHSV[component];
    vl_HSV2RGB(out, baseHSV);
}

void vl_ColorFilter(float result[3], const float base[3], const float filter[3], float strength,
                    int mode)
{
    float m[3];
    float out[3];
    // Surface colour (mode 0), negative modes and modes from VL_FILTER_COUNT up pass the base
    // through unchanged.
    if (mode < VL_FILTER_REPLACE || mode >= VL_FILTER_COUNT) {
        out[0] = base[0];
        out[1] = base[1];
        out[2] = base[2];
    } else {
        // The HSV modes fill all of m here, so the per-channel switch below leaves m alone for
        // them.
        if (mode == VL_FILTER_HUE)
            hsvMix(m, base, filter, 0);
        else if (mode == VL_FILTER_SATURATION)
            hsvMix(m, base, filter, 1);
        else if (mode == VL_FILTER_VALUE)
            hsvMix(m, base, filter, 2);
        for (int i = 0; i < 3; i++) {
            float b = base[i], f = filter[i];
            switch (mode) {
            case VL_FILTER_REPLACE: m[i] = f; break;
            case VL_FILTER_ADD: m[i] = b + f; break;
            // Subtraction floors each channel at 0; add and screen have no upper limit.
            case VL_FILTER_SUB: m[i] = b - f > 0.0f ? b - f : 0.0f; break;
            case VL_FILTER_MULTIPLY: m[i] = b * f; break;
            case VL_FILTER_DIFFERENCE: m[i] = fabsf(b - f); break;
            case VL_FILTER_SCREEN: m[i] = 1.0f - (1.0f - f) * (1.0f - b); break;
            case VL_FILTER_OVERLAY: m[i] = b * (b + 2.0f * f * (1.0f - b)); break;
            default: break;  // hue, saturation, value: already mixed
            }
        }
        // The base weight is 1 - strength but never below 0. Example: multiply with base 0.8,
        // filter 0.4 and strength 0.25 gives m 0.32 and out 0.75 * 0.8 + 0.25 * 0.32 = 0.68. With
        // strength 1.5 the base weight is 0 and out is 1.5 * m.
        float t = strength;
        float u = t > 1.0f ? 0.0f : 1.0f - t;
        for (int i = 0; i < 3; i++)
            out[i] = u * base[i] + t * m[i];
    }
    // All three outputs are computed into out before result is written, which is what lets result
    // share an array with base or filter. Negatives become 0; there is no upper clamp.
    for (int i = 0; i < 3; i++)
        result[i] = out[i] < 0.0f ? 0.0f : out[i];
}

// ---- bilinear blends ---------------------------------------------------------------------

BilinearBlend vl_BilinearBlend(long double a, long double b, long double c, long double d)
{
    // Expands a + u(b - a) + v(c - a) + uv(a + d - b - c). Example: corners 10, 20, 30 and 60 give
    // down 20, twist 20 and across 10, so at u = v = 0.5 vl_BlendAt returns 10 + 10 + 5 + 5 = 30,
    // the mean of the corners.
    BilinearBlend blend;
    blend.a = a;
    blend.down = c - a;
    blend.twist = a + d - b - c;
    blend.across = b - a;
    return blend;
}

static long double bilinear(long double a, long double b, long double c, long double d,
                            long double u, long double v)
{
    // The per-call blends build the same BilinearBlend that batch callers reuse, so both routes
    // agree bit for bit.
    return vl_BlendAt(vl_BilinearBlend(a, b, c, d), u, v);
}

// Truncation toward zero into a wide integer; NaN and values beyond its range give 0 or the
// nearest representable limit instead of undefined behaviour.
static long long truncWide(long double x)
{
    const long double limit = 4.0e18L;
    // x == x is false only for NaN.
    if (!(x == x))
        return 0;
    // The blends of 8- and 16-bit corners stay small. They are truncated through a double, which
    // spares the extended-precision conversion its costly rounding-mode switch; where rounding to
    // the double crossed an integer the result steps back by one. Below 2^52 that rounding moves
    // less than one, and every integer is a double.
    if (x > -4.0e15L && x < 4.0e15L) {
        // Example: an extended value just below 3 can round to the double 3.0, so t is 3, which
        // exceeds x, and t steps back to 2.
        long long t = (long long)(double)x;
        if (x >= 0.0L && (long double)t > x)
            --t;
        else if (x < 0.0L && (long double)t < x)
            ++t;
        return t;
    }
    // 4e18 lies inside the long long range, so out-of-range and infinite values saturate there
    // instead of overflowing the cast.
    if (x > limit)
        return (long long)limit;
    if (x < -limit)
        return -(long long)limit;
    return (long long)x;
}

uint8_t vl_BlendChar(long double value)
{
    // Only the low 8 bits are kept, so results wrap rather than clamp: 256.7 gives 0, and -1.5
    // truncates to -1, which gives 255.
    return (uint8_t)(truncWide(value) & 0xFF);
}

int16_t vl_BlendShort(long double value)
{
    // The low 16 bits are reinterpreted as signed, so 32768 becomes -32768.
    return (int16_t)(uint16_t)(truncWide(value) & 0xFFFF);
}

uint8_t vl_BilinerChar(uint8_t a, uint8_t b, uint8_t c, uint8_t d, double u, double v)
{
    return vl_BlendChar(bilinear(a, b, c, d, u, v));
}

int16_t vl_BilinerShort(int16_t a, int16_t b, int16_t c, int16_t d, double u, double v)
{
    return vl_BlendShort(bilinear(a, b, c, d, u, v));
}

float vl_BilinerFloat(float a, float b, float c, float d, double u, double v)
{
    // Float and double blends are rounded, not truncated.
    return (float)bilinear(a, b, c, d, u, v);
}

double vl_BilinerDouble(double a, double b, double c, double d, double u, double v)
{
    return (double)bilinear(a, b, c, d, u, v);
}

// ---- image pop-up list -------------------------------------------------------------------

void vl_ClearImageList(ImageList *list)
{
    if (!list)
        return;
    // free on a null pointer does nothing, so an already empty list is also fine.
    free(list->images);
    list->images = nullptr;
    list->count = 0;
}

int vl_MakeImageList(ImageList *list, int flags)
{
    if (!list)
        return -1;
    // The old entries are dropped first; on every failure below the list therefore stays empty,
    // with the new leading and trailing flags set.
    vl_ClearImageList(list);
    list->leading = (flags & VL_IMAGELIST_LEADING) ? 1 : 0;
    list->trailing = (flags & VL_IMAGELIST_TRAILING) ? 1 : 0;
    HostImageList *imglist = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
    if (!imglist)
        return -1;
    int hostCount = 0;
    // The first walk only counts the host images, so the array can be sized with room for the two
    // optional null entries.
    for (HostImageID id = imglist->first(); id; id = imglist->next(id))
        hostCount++;
    int total = hostCount + list->leading + list->trailing;
    if (total == 0)
        return 0;
    // calloc leaves the leading and trailing entries null.
    HostImageID *images = (HostImageID *)calloc((size_t)total, sizeof(HostImageID));
    if (!images)
        return -1;
    int n = list->leading;
    // Bounded by the first count as well, in case the host list grows between the two walks; the
    // first host image goes to index 1 when there is a leading entry.
    for (HostImageID id = imglist->first(); id && n < list->leading + hostCount;
         id = imglist->next(id))
        images[n++] = id;
    list->images = images;
    list->count = total;
    return 0;
}

int vl_popCnt_TEX(void *data)
{
    const ImageList *list = (const ImageList *)data;
    return list ? list->count : 0;
}

const char *vl_popName_TEX(void *data, int index)
{
    const ImageList *list = (const ImageList *)data;
    if (!list || index < 0 || index >= list->count)
        return vl_text(TXT_NONE);
    // The leading and trailing entries are null IDs, so their labels are chosen by index before
    // the host is asked for a name.
    if (list->leading && index == 0)
        return vl_text(TXT_SELECT_IMAGE);
    if (list->trailing && index == list->count - 1)
        return vl_text(TXT_LOAD_IMAGE_ITEM);
    HostImageList *imglist = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
    if (!imglist)
        return vl_text(TXT_NONE);
    const char *name = imglist->name(list->images[index]);
    return name ? name : vl_text(TXT_NONE);
}

int vl_imageListed(const HostImageList *list, HostImageID image)
{
    if (!list || !image || !list->first || !list->next)
        return 0;
    // Walking the host list detects an image that has since been removed from it.
    for (HostImageID known = list->first(); known; known = list->next(known))
        if (known == image)
            return 1;
    return 0;
}

int vl_texIndex(const ImageList *list, HostImageID image)
{
    if (!list || !image || !list->images)
        return 0;
    // Returns the first match. Absent images also give 0, which is the leading entry's index when
    // there is one.
    for (int i = 0; i < list->count; i++)
        if (list->images[i] == image)
            return i;
    return 0;
}

#define VL_PATH_CHARS 259

int vl_RequestLoadFile(const char *title, char *path, char *fullName, int size)
{
    HostFileRequestFuncs *freq = getService<HostFileRequestFuncs>(&LWFILEREQFUNC_GLOBAL_TBL);
    if (!freq || !freq->request || !path || !fullName || size < 2)
        return 0;
    char baseName[VL_PATH_CHARS + 1] = "";
    // The three buffers must each hold bufLen bytes, terminator included.
    const int length = size < static_cast<int>(sizeof(baseName)) ? size : static_cast<int>(sizeof(baseName));
    fullName[0] = '\0';
    HostFileRequest request;
    // Zeroing leaves every request field not set below at 0 or null.
    memset(&request, 0, sizeof request);
    request.reqType = HOST_FREQ_LOAD;
    request.title = title;
    request.fileType = "Images";
    request.path = path;
    request.baseName = baseName;
    request.fullName = fullName;
    request.bufLen = length;
    // Both the call's return and the request's own result must be 1; a cancel leaves fullName
    // empty.
    if (freq->request(&request) != 1 || request.result != 1)
        return 0;
    // Terminates both buffers at the last byte of the length given to the requester, even if it
    // filled them completely.
    fullName[length - 1] = '\0';
    path[length - 1] = '\0';
    return fullName[0] != '\0' ? 1 : 0;
}

HostImageID vl_ImageLoader()
{
    HostImageList *imglist = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
    if (!imglist)
        return nullptr;
    char path[VL_PATH_CHARS + 1] = "";
    char fullName[VL_PATH_CHARS + 1] = "";
    // Both buffers hold VL_PATH_CHARS + 1 bytes, the largest length vl_RequestLoadFile passes on.
    if (!vl_RequestLoadFile(vl_text(TXT_LOAD_IMAGE_TITLE), path, fullName, sizeof(fullName)))
        return nullptr;
    return imglist->load(fullName);
}

// ---- items and host ----------------------------------------------------------------------

const char *vl_itemIDtoName(HostItemID item, int type)
{
    HostItemInfo *iteminfo = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    if (!iteminfo || !item)
        return nullptr;
    // The walk checks that item is still among the items of type before asking for its name, so a
    // stale or mistyped ID gives null.
    for (HostItemID id = iteminfo->first(type, nullptr); id; id = iteminfo->next(id))
        if (id == item)
            return iteminfo->name(id);
    return nullptr;
}

HostItemID vl_nametoItemID(const char *name, int type)
{
    HostItemInfo *iteminfo = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    if (!iteminfo || !name)
        return nullptr;
    // Returns the first match in host order; items with no name are skipped.
    for (HostItemID id = iteminfo->first(type, nullptr); id; id = iteminfo->next(id)) {
        const char *itemName = iteminfo->name(id);
        if (itemName && strcmp(itemName, name) == 0)
            return id;
    }
    return nullptr;
}

void vl_ErrorDlg(const char *line1, const char *line2)
{
    HostMessageFuncs *message = getService<HostMessageFuncs>(&LWMESSAGEFUNCS_GLOBAL_TBL);
    if (message && message->error)
        message->error(line1, line2);
}

void vl_WarningDlg(const char *line1, const char *line2)
{
    HostMessageFuncs *message = getService<HostMessageFuncs>(&LWMESSAGEFUNCS_GLOBAL_TBL);
    if (message && message->warning)
        message->warning(line1, line2);
}

int GetTTstat()
{
    static const char *const className = "ImageFilterHandler";
    static const char *const serverName = "Veltor::ZazoDezive";
    HostItemInfo *iteminfo = getService<HostItemInfo>(&LWITEMINFO_GLOBAL_TBL);
    if (!iteminfo)
        return -1;
    // Server entries are numbered from 1; the walk ends when the host returns no name.
    for (int n = 1;; n++) {
        const char *name = iteminfo->server(nullptr, className, n);
        if (!name)
            return -1;
        if (strcmp(name, serverName) == 0)
            return iteminfo->serverFlags(nullptr, className, n) == 0 ? 1 : 0;
    }
}

void colorcb(void *data, float red, float green, float blue)
{
    (void)data;
    (void)red;
    (void)green;
    (void)blue;
}

// Shows the picker on rgb; 1 and rgb replaced when the user accepts.
static int pickColor(const char *title, float rgb[3])
{
    HostColorPickerFuncs *picker = getService<HostColorPickerFuncs>(&LWCOLORPICKFUNC_GLOBAL_TBL);
    if (!picker)
        return 0;
    HostColorPick pick;
    memset(&pick, 0, sizeof pick);
    pick.title = title;
    pick.red = rgb[0];
    pick.green = rgb[1];
    pick.blue = rgb[2];
    pick.data = nullptr;
    // The picker gets a live-update callback; colorcb ignores every update, so only the accepted
    // colour is used.
    pick.hotFunc = colorcb;
    // As with the file requester, the call and the request's result must both be 1, and rgb is
    // left untouched otherwise.
    if (picker->pick(&pick) != 1 || pick.result != 1)
        return 0;
    rgb[0] = pick.red;
    rgb[1] = pick.green;
    rgb[2] = pick.blue;
    return 1;
}

int ColPickMain(const char *title, float rgb[3])
{
    return pickColor(title, rgb);
}

int ColPickMainChar(const char *title, uint8_t rgb[3])
{
    float colour[3];
    // Bytes are scaled to 0-1 for the picker and back afterwards.
    for (int i = 0; i < 3; i++)
        colour[i] = (float)rgb[i] / 255.0f;
    if (!pickColor(title, colour))
        return 0;
    for (int i = 0; i < 3; i++) {
        // The result is clamped and then truncated rather than rounded: 0.5 becomes 127.
        float c = clamp01(colour[i]) * 255.0f;
        rgb[i] = (uint8_t)(int)c;
    }
    return 1;
}

int CSgetLightVector(const HostItemInfo *iteminfo, const HostLightInfo *lightinfo,
                     HostItemID light, HostTime time, double out[4])
{
    if (!iteminfo || !lightinfo) {
        // Without either service out is filled with 1 and no light is read.
        out[0] = out[1] = out[2] = out[3] = 1.0;
        return -1;
    }
    int type = lightinfo->type(light);
    double v[3] = {0.0, 0.0, 0.0};
    if (type == HOST_LIGHT_DISTANT) {
        iteminfo->param(light, HOST_PARAM_ROTATION, time, v);
        double heading = v[0], pitch = v[1];
        // Direction from heading and pitch: heading 0 and pitch 0 give (0, 0, 1), and pitch pi/2
        // gives (0, -1, 0).
        out[0] = sin(heading) * cos(pitch);
        out[1] = -sin(pitch);
        out[2] = cos(heading) * cos(pitch);
        out[3] = 1.0;
    } else {
        iteminfo->param(light, HOST_PARAM_W_POSITION, time, v);
        out[0] = v[0];
        out[1] = v[1];
        out[2] = v[2];
        out[3] = 0.0;
    }
    return type;
}

void CSNormalize_f(float v[3])
{
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero-length vector would divide by zero, so it is returned unchanged. Example: (3, 4, 0)
    // becomes (0.6, 0.8, 0).
    if (length == 0.0f)
        return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}

void CSNormalize_d(double v[3])
{
    double length = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The same as CSNormalize_f, in double precision.
    if (length == 0.0)
        return;
    v[0] /= length;
    v[1] /= length;
    v[2] /= length;
}
