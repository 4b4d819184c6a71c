// Outline pens: building the Circle, Square and Image stamps and their spacing footprints, and
// pressing them into a band's toon map and bit maps.
#include "zazodezive/pen_tex.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "module/common.h"
#include "zazodezive/layer.h"

namespace {

// Largest stamp or footprint side we build; anything larger is a bad setting, not a pen.
const int kMaxSide = 4096;
// Sub-samples per axis of the image box filter.
const int kBoxSamples = 4;
const double kPi = 3.14159265358979323846;

uint8_t *newBytes(int width, int height, uint8_t fill)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    const size_t count = (size_t)width * (size_t)height;
    uint8_t *bytes = (uint8_t *)malloc(count);
    if (bytes)
        memset(bytes, fill, count);
    return bytes;
}

void clearStamp(TTPen *pen)
{
    pen->width = pen->height = 0;
    pen->coverage = nullptr;
    pen->footW = pen->footH = 0;
    pen->footprint = nullptr;
    pen->footSize = 0.0f;
}

// Ring values of a soft shape whose shorter side is c: ring 0 lies on the edge.
int makeRings(int c, int value, float softness, int *rings)
{
    const int maxRings = c / 2 < kMaxSide ? c / 2 : kMaxSide;
    if (softness >= 1.0f || maxRings <= 0)
        return 0;
    const double h = c / 2.0 - softness * (c / 2.0);
    const double step = h > 0.0 ? 255.0 / h : 255.0;
    int count = 0;
    for (int k = 0; k < maxRings; ++k) {
        double v = 255.0 + value - (k + 1) * step;
        if (v < 0.0)
            v = 0.0;
        rings[count++] = v > 255.0 ? 255 : (int)v;
        if (v <= 0.0)
            break;
    }
    return count;
}

// Clips [x0, x1) x [y0, y1) to the canvas; false when nothing is left.
bool clipToCanvas(const TTCanvas *canvas, int x0, int y0, int x1, int y1, int *cx0, int *cy0,
                  int *cx1, int *cy1)
{
    if (!canvas || !canvas->pixels || x1 <= x0 || y1 <= y0)
        return false;
    *cx0 = x0 < 0 ? 0 : x0;
    *cy0 = y0 < 0 ? 0 : y0;
    *cx1 = x1 > canvas->width ? canvas->width : x1;
    *cy1 = y1 > canvas->height ? canvas->height : y1;
    return *cx0 < *cx1 && *cy0 < *cy1;
}

// Draws the pen's Circle or Square shape of width d and height d * stretch centred on a side x
// side canvas, hard or soft; the caller frees the canvas pixels.
bool drawShape(int type, double d, double stretch, float softness, int side, TTCanvas *canvas)
{
    canvas->width = canvas->height = side;
    canvas->pixels = newBytes(side, side, 255);
    if (!canvas->pixels)
        return false;
    const double dh = d * stretch;
    const int left = (int)floor((side - d) / 2.0);
    const int top = (int)floor((side - dh) / 2.0);
    if (type == TT_PEN_SQUARE)
        drawBox(left, top, side - left, side - top, 0, softness, canvas);
    else
        drawEllipse(left, top, side - left, side - top, 0, softness, canvas);
    return true;
}

// The whole image as ink amounts 0-1 (alpha applied), read once through the image list.
struct ImageInk {
    int width, height;
    float *ink;
};

bool readImageInk(const TTPen *pen, ImageInk *image)
{
    HostImageList *list = pen->imageList;
    image->ink = nullptr;
    if (!list->RGB)
        return false;
    image->ink = (float *)malloc((size_t)image->width * (size_t)image->height * sizeof(float));
    if (!image->ink)
        return false;
    const bool alpha = pen->imageAlpha && list->alpha;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            uint8_t rgb[3] = {255, 255, 255};
            list->RGB(pen->penImage, x, y, rgb);
            const float lum = (0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2]) / 255.0f;
            float ink = 1.0f - lum;
            if (alpha)
                ink *= list->alpha(pen->penImage, x, y) / 255.0f;
            image->ink[(size_t)y * (size_t)image->width + (size_t)x] = ink < 0.0f ? 0.0f : ink;
        }
    return true;
}

float inkAt(const ImageInk *image, int x, int y)
{
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (x >= image->width)
        x = image->width - 1;
    if (y >= image->height)
        y = image->height - 1;
    return image->ink[(size_t)y * (size_t)image->width + (size_t)x];
}

// Ink at image position (u, v) (pixel centres at +0.5); none outside the image.
float sampleImage(const ImageInk *image, double u, double v, int blend)
{
    if (!(u >= 0.0 && v >= 0.0 && u < image->width && v < image->height))
        return 0.0f;
    if (!blend)
        return inkAt(image, (int)u, (int)v);
    const double fu = u - 0.5, fv = v - 0.5;
    const int x = (int)floor(fu), y = (int)floor(fv);
    const double a = fu - x, b = fv - y;
    return (float)((1 - a) * (1 - b) * inkAt(image, x, y) + a * (1 - b) * inkAt(image, x + 1, y) +
                   (1 - a) * b * inkAt(image, x, y + 1) + a * b * inkAt(image, x + 1, y + 1));
}

// Ink of the stamp point (px, py) given relative to the stamp centre.
float stampPointInk(const TTPen *pen, const ImageInk *image, double px, double py)
{
    const double qx = pen->cosA * px - pen->sinA * py;
    const double qy = pen->sinA * px + pen->cosA * py;
    return sampleImage(image, qx / pen->scaleX + image->width / 2.0,
                       qy / pen->scaleY + image->height / 2.0, pen->pixelBlending);
}

// Footprint of a Circle or Square pen: a hard shape of diameter space * size, at least 1.
bool makeShapeFootprint(TTPen *pen)
{
    double d = (double)pen->space * pen->size;
    if (!(d >= 1.0))
        d = 1.0;
    const double sideD = floor(d + 0.95);
    if (sideD > kMaxSide)
        return false;
    const int side = (int)sideD;
    TTCanvas canvas;
    if (!drawShape(pen->penType, d, 1.0, 1.0f, side, &canvas))
        return false;
    pen->footW = pen->footH = side;
    pen->footprint = canvas.pixels;
    pen->footSize = (float)d;
    return true;
}

// Footprint of an Image pen: space times the stamp, every pixel marked.
bool makeImageFootprint(TTPen *pen)
{
    const double w = floor(pen->width * (double)pen->space);
    const double h = floor(pen->space * (double)pen->height);
    if (w < 1.0 || h < 1.0)
        return true;
    if (w > kMaxSide || h > kMaxSide)
        return false;
    pen->footprint = newBytes((int)w, (int)h, 0);
    if (!pen->footprint)
        return false;
    pen->footW = (int)w;
    pen->footH = (int)h;
    pen->footSize = (float)w;
    return true;
}

bool makeShapeStamp(TTPen *pen, float s)
{
    const double m = (double)s * pen->size;
    if (!(m > 0.0))
        return true;
    double sideD = floor(m + 0.95);
    if (pen->angle != 0.0f)
        sideD = floor(sideD * 1.5);
    if (sideD < 1.0)
        return true;
    const int aa = pen->penAntialias > 1 ? pen->penAntialias : 1;
    if (sideD * aa > kMaxSide)
        return false;
    const int side = (int)sideD;
    TTCanvas canvas;
    if (!drawShape(pen->penType, aa * m, pen->stretch, pen->softness, side * aa, &canvas))
        return false;
    if (pen->angle != 0.0f && !afineTrans(&canvas, pen->angle)) {
        free(canvas.pixels);
        return false;
    }
    pen->coverage = newBytes(side, side, 255);
    if (!pen->coverage) {
        free(canvas.pixels);
        return false;
    }
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int sum = 0;
            for (int j = 0; j < aa; ++j) {
                const uint8_t *row = canvas.pixels + (size_t)(y * aa + j) * (size_t)canvas.width;
                for (int i = 0; i < aa; ++i)
                    sum += row[x * aa + i];
            }
            pen->coverage[(size_t)y * (size_t)side + (size_t)x] = (uint8_t)(sum / (aa * aa));
        }
    free(canvas.pixels);
    pen->width = pen->height = side;
    return true;
}

}  // namespace

// ---- building -----------------------------------------------------------------------------

void PenFromLayer(TTPen *pen, const EdgeLayerData *layer, const float *values,
                  HostImageList *imageList, HostImageUtil *imageUtil, HostObjectInfo *objectInfo)
{
    if (!pen || !layer)
        return;
    pen->penType = layer->penType;
    pen->penImage = layer->penImage;
    if (values) {
        pen->size = values[TT_FX_PENSIZE];
        pen->softness = values[TT_FX_SOFTNESS];
        pen->opacity = values[TT_FX_OPACITY];
        pen->stretch = values[TT_FX_STRETCH];
        pen->angle = values[TT_FX_ANGLE];
        pen->space = values[TT_FX_SPACE];
    } else {
        pen->size = layer->penType == TT_PEN_IMAGE ? layer->penSizePct / 100.0f : layer->penSize;
        pen->softness = layer->softness / 100.0f;
        pen->opacity = layer->opacity / 100.0f;
        pen->stretch = layer->stretch / 100.0f;
        pen->angle = layer->angle;
        pen->space = layer->space / 100.0f;
    }
    pen->penAntialias = layer->penAntialias;
    pen->texAntialias = layer->texAntialias;
    pen->texAAStrength = layer->texAAStrength;
    pen->pixelBlending = layer->pixelBlending;
    pen->imageList = imageList;
    pen->imageUtil = imageUtil;
    pen->objectInfo = objectInfo;
}

int MakePen(TTPen *pen, int mode, float s)
{
    if (!pen)
        return 0;
    if (mode == TT_PEN_REBUILD)
        DeletePen(pen);
    else if (mode == TT_PEN_BUILD)
        clearStamp(pen);
    else
        return 0;
    bool ok;
    if (pen->penType == TT_PEN_IMAGE)
        ok = createPenTex(pen, s) && makeImageFootprint(pen);
    else
        ok = makeShapeStamp(pen, s) && makeShapeFootprint(pen);
    if (!ok) {
        DeletePen(pen);
        return 0;
    }
    return 1;
}

int createPenTex(TTPen *pen, float s)
{
    if (!pen)
        return 0;
    pen->width = pen->height = 0;
    pen->coverage = nullptr;
    pen->imageW = pen->imageH = 0;
    HostImageList *list = pen->imageList;
    if (!vl_imageListed(list, pen->penImage) || !list->size) {
        pen->penImage = nullptr;
        return 0;
    }
    int w = 0, h = 0;
    list->size(pen->penImage, &w, &h);
    if (w <= 0 || h <= 0) {
        pen->penImage = nullptr;
        return 0;
    }
    pen->imageW = w;
    pen->imageH = h;
    pen->imageAlpha = list->hasAlpha ? (list->hasAlpha(pen->penImage) ? 1 : 0) : 0;
    pen->scaleX = (double)s * pen->size;
    pen->scaleY = pen->scaleX * pen->stretch;
    const double rad = pen->angle * kPi / 180.0;
    pen->cosA = pen->angle != 0.0f ? cos(rad) : 1.0;
    pen->sinA = pen->angle != 0.0f ? sin(rad) : 0.0;
    const double sw = pen->scaleX * w, sh = pen->scaleY * h;
    double width = sw, height = sh;
    if (pen->angle != 0.0f) {
        width = fabs(sw * pen->cosA) + fabs(sh * pen->sinA);
        height = fabs(sw * pen->sinA) + fabs(sh * pen->cosA);
    }
    width = floor(width + 0.5);
    height = floor(height + 0.5);
    if (!(pen->scaleX > 0.0 && pen->scaleY > 0.0) || width < 1.0 || height < 1.0)
        return 1;   // a pen too small to leave a mark
    if (width > kMaxSide || height > kMaxSide)
        return 0;
    ImageInk image = {w, h, nullptr};
    if (!readImageInk(pen, &image))
        return 0;
    pen->width = (int)width;
    pen->height = (int)height;
    pen->centerX = pen->width / 2.0;
    pen->centerY = pen->height / 2.0;
    pen->coverage = newBytes(pen->width, pen->height, 255);
    if (!pen->coverage) {
        free(image.ink);
        pen->width = pen->height = 0;
        return 0;
    }
    const bool box = pen->texAntialias && pen->texAAStrength > 0.0f;
    for (int y = 0; y < pen->height; ++y)
        for (int x = 0; x < pen->width; ++x) {
            const double px = x + 0.5 - pen->centerX, py = y + 0.5 - pen->centerY;
            float ink;
            if (box) {
                const double strength = pen->texAAStrength;
                double sum = 0.0;
                for (int j = 0; j < kBoxSamples; ++j)
                    for (int i = 0; i < kBoxSamples; ++i)
                        sum += stampPointInk(pen, &image,
                                             px + ((i + 0.5) / kBoxSamples - 0.5) * strength,
                                             py + ((j + 0.5) / kBoxSamples - 0.5) * strength);
                ink = (float)(sum / (kBoxSamples * kBoxSamples));
            } else {
                ink = stampPointInk(pen, &image, px, py);
            }
            if (ink > 1.0f)
                ink = 1.0f;
            pen->coverage[(size_t)y * (size_t)pen->width + (size_t)x] =
                (uint8_t)((1.0f - ink) * 255.0f + 0.5f);
        }
    free(image.ink);
    return 1;
}

float evalPenTex(const TTPen *pen, int x, int y)
{
    if (!pen || !pen->coverage || x < 0 || y < 0 || x >= pen->width || y >= pen->height)
        return 1.0f;
    return pen->coverage[(size_t)y * (size_t)pen->width + (size_t)x] / 255.0f;
}

void DeletePen(TTPen *pen)
{
    if (!pen)
        return;
    free(pen->coverage);
    free(pen->footprint);
    clearStamp(pen);
}

void drawBox(int x0, int y0, int x1, int y1, int value, float softness, TTCanvas *canvas)
{
    int cx0, cy0, cx1, cy1;
    if (!clipToCanvas(canvas, x0, y0, x1, y1, &cx0, &cy0, &cx1, &cy1))
        return;
    const int w = x1 - x0, h = y1 - y0;
    int rings[kMaxSide];
    const int ringCount = makeRings(w < h ? w : h, value, softness, rings);
    for (int y = cy0; y < cy1; ++y)
        for (int x = cx0; x < cx1; ++x) {
            int d = x - x0;
            if (x1 - 1 - x < d) d = x1 - 1 - x;
            if (y - y0 < d) d = y - y0;
            if (y1 - 1 - y < d) d = y1 - 1 - y;
            canvas->pixels[(size_t)y * (size_t)canvas->width + (size_t)x] =
                (uint8_t)(d < ringCount ? rings[d] : value);
        }
}

void drawEllipse(int x0, int y0, int x1, int y1, int value, float softness, TTCanvas *canvas)
{
    int cx0, cy0, cx1, cy1;
    if (!clipToCanvas(canvas, x0, y0, x1, y1, &cx0, &cy0, &cx1, &cy1))
        return;
    const int w = x1 - x0, h = y1 - y0;
    int rings[kMaxSide];
    const int ringCount = makeRings(w < h ? w : h, value, softness, rings);
    const double a = w / 2.0, b = h / 2.0, minor = a < b ? a : b;
    const double mx = x0 + a, my = y0 + b;
    for (int y = cy0; y < cy1; ++y)
        for (int x = cx0; x < cx1; ++x) {
            const double dx = (x + 0.5 - mx) / a, dy = (y + 0.5 - my) / b;
            const double r = sqrt(dx * dx + dy * dy);
            if (r > 1.0)
                continue;
            const int d = (int)((1.0 - r) * minor);
            canvas->pixels[(size_t)y * (size_t)canvas->width + (size_t)x] =
                (uint8_t)(d < ringCount ? rings[d] : value);
        }
}

int afineTrans(TTCanvas *canvas, float angle)
{
    if (!canvas || !canvas->pixels || canvas->width <= 0 || canvas->height <= 0)
        return 0;
    uint8_t *out = newBytes(canvas->width, canvas->height, 255);
    if (!out)
        return 0;
    const double rad = angle * kPi / 180.0, c = cos(rad), s = sin(rad);
    const double hw = canvas->width / 2.0, hh = canvas->height / 2.0;
    for (int y = 0; y < canvas->height; ++y)
        for (int x = 0; x < canvas->width; ++x) {
            const double px = x + 0.5 - hw, py = y + 0.5 - hh;
            const double sx = floor(c * px - s * py + hw), sy = floor(s * px + c * py + hh);
            if (sx < 0.0 || sy < 0.0 || sx >= canvas->width || sy >= canvas->height)
                continue;
            out[(size_t)y * (size_t)canvas->width + (size_t)x] =
                canvas->pixels[(size_t)sy * (size_t)canvas->width + (size_t)sx];
        }
    free(canvas->pixels);
    canvas->pixels = out;
    return 1;
}

// ---- pressing into a band ----------------------------------------------------------------

int TTBitRowBytes(int width) { return width > 0 ? (width + 7) / 8 : 0; }

int TTGetBit(const uint8_t *bits, int width, int height, int x, int y)
{
    if (!bits || x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    return (bits[(size_t)y * (size_t)TTBitRowBytes(width) + (size_t)(x / 8)] >> (7 - x % 8)) & 1;
}

void TTSetBit(uint8_t *bits, int width, int height, int x, int y)
{
    if (!bits || x < 0 || y < 0 || x >= width || y >= height)
        return;
    bits[(size_t)y * (size_t)TTBitRowBytes(width) + (size_t)(x / 8)] |= (uint8_t)(0x80 >> (x % 8));
}

namespace {

// Range of stamp columns (or rows) [*from, *to) of a stamp of n pixels starting at map position
// start that lands inside a map of size pixels.
bool clipRange(long long start, int n, int size, int *from, int *to)
{
    long long lo = start < 0 ? -start : 0;
    long long hi = start + n > size ? size - start : n;
    if (lo >= hi)
        return false;
    *from = (int)lo;
    *to = (int)hi;
    return true;
}

}  // namespace

int StampPen(const TTPen *pen, float opacity, int cx, int cy, uint8_t *toon, int width,
             int height, int stride, TTInkFilter filter, void *filterData)
{
    if (!pen || !pen->coverage || !toon || stride < width)
        return 0;
    if (opacity < 0.0f) opacity = 0.0f;
    if (opacity > 1.0f) opacity = 1.0f;
    const long long left = (long long)cx - pen->width / 2, top = (long long)cy - pen->height / 2;
    int px0, px1, py0, py1;
    if (!clipRange(left, pen->width, width, &px0, &px1) ||
        !clipRange(top, pen->height, height, &py0, &py1))
        return 0;
    int inked = 0;
    for (int py = py0; py < py1; ++py) {
        const int my = (int)(top + py);
        uint8_t *row = toon + (size_t)my * (size_t)stride;
        const uint8_t *cov = pen->coverage + (size_t)py * (size_t)pen->width;
        for (int px = px0; px < px1; ++px) {
            const int mx = (int)(left + px);
            float ink = (1.0f - cov[px] / 255.0f) * opacity;
            if (filter) {
                ink = filter(filterData, mx, my, px, py, ink);
                if (ink < 0.0f)
                    continue;
                if (ink > 1.0f)
                    ink = 1.0f;
            }
            if (ink <= 0.0f)
                continue;
            const int darkness = (int)((1.0f - ink) * 255.0f + 0.5f);
            if (darkness < row[mx])
                row[mx] = (uint8_t)darkness;
            ++inked;
        }
    }
    return inked;
}

int StampFootprint(const TTPen *pen, int cx, int cy, uint8_t *paint, int width, int height)
{
    if (!pen || !pen->footprint || !paint)
        return 0;
    const long long left = (long long)cx - pen->footW / 2, top = (long long)cy - pen->footH / 2;
    int px0, px1, py0, py1;
    if (!clipRange(left, pen->footW, width, &px0, &px1) ||
        !clipRange(top, pen->footH, height, &py0, &py1))
        return 0;
    int marked = 0;
    for (int py = py0; py < py1; ++py)
        for (int px = px0; px < px1; ++px)
            if (pen->footprint[(size_t)py * (size_t)pen->footW + (size_t)px] != 255) {
                TTSetBit(paint, width, height, (int)(left + px), (int)(top + py));
                ++marked;
            }
    return marked;
}
