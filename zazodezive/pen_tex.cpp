// Outline pens: building the Circle, Square and Image stamps and their spacing footprints, the
// layers' pen-image textures, and pressing pens into a band's toon map and bit maps.
#include "zazodezive/pen_tex.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "module/common.h"
#include "zazodezive/layer.h"

const GlobalServiceEntry LWTEXTUREFUNCS_GLOBAL_TBL = {
    {HOST_TEXTUREFUNCS_NAME, HOST_TEXTUREFUNCS_NAME_1, nullptr}};

namespace {

// Largest stamp or footprint side we build; anything larger is a bad setting, not a pen.
const int kMaxSide = 4096;
const double kPi = 3.14159265358979323846;

// Returns null when a side is zero or negative or when malloc fails; the caller releases the block
// with free. Stamps and canvases are filled with 255 (no ink), and Image footprints with 0 (every
// pixel marked).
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

// Only forgets the stamp and footprint pointers, without freeing them. TT_PEN_BUILD relies on this
// for a pen whose pointers are not set yet, and DeletePen calls it after freeing. The image
// mapping fields are left as they are.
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
    // No pixel lies more than c / 2 from the edge, so further rings would never be read. The
    // kMaxSide cap keeps count within the callers' rings arrays of kMaxSide ints.
    const int maxRings = c / 2 < kMaxSide ? c / 2 : kMaxSide;
    // A softness of 1 or more gives a hard edge: no rings, and the whole shape takes value.
    if (softness >= 1.0f || maxRings <= 0)
        return 0;
    // h is the soft band's depth in pixels, (1 - softness) * c / 2. Example: c = 20, softness 0.5
    // and value 0 give h = 5 and step = 51. The rings are then 204, 153, 102, 51 and 0, so the
    // count is 5, and pixels deeper than ring 4 take value.
    const double h = c / 2.0 - softness * (c / 2.0);
    const double step = h > 0.0 ? 255.0 / h : 255.0;
    int count = 0;
    for (int k = 0; k < maxRings; ++k) {
        double v = 255.0 + value - (k + 1) * step;
        if (v < 0.0)
            v = 0.0;
        rings[count++] = v > 255.0 ? 255 : (int)v;
        // Once a ring reaches 0, every deeper pixel takes value instead, so the loop can stop
        // early.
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
    // Example: box (-3, -3)-(5, 5) on a 4 x 4 canvas clips to (0, 0)-(4, 4).
    return *cx0 < *cx1 && *cy0 < *cy1;
}

// Draws the pen's Circle or Square shape of width d and height d * stretch centred on a side x
// side canvas, hard or soft; the caller frees the canvas pixels.
bool drawShape(int type, double d, double stretch, float softness, int side, TTCanvas *canvas)
{
    // The canvas is allocated even when nothing gets drawn (a NaN height), so the caller always
    // has pixels to free.
    canvas->width = canvas->height = side;
    canvas->pixels = newBytes(side, side, 255);
    if (!canvas->pixels)
        return false;
    // The stretch may come from a stroke FX gradient as well as from the layer: one that is not
    // a number draws nothing, and heights past a billion pixels draw the same band across the
    // canvas, so the corners below stay far inside int.
    double dh = d * stretch;
    // This comparison is true only for NaN.
    if (dh != dh)
        return true;
    // The clamp is 2^30 in each direction.
    const double tallest = 1073741824.0;
    if (dh > tallest)
        dh = tallest;
    if (dh < -tallest)
        dh = -tallest;
    // Centring uses floor, and the exclusive far corner is side - left, so the shape stays
    // symmetric on the canvas. Example: side 11 and d 8 give left 1 and right 10, a 9-pixel-wide
    // box. A negative height puts the bottom above the top, and clipToCanvas then draws nothing.
    const int left = (int)floor((side - d) / 2.0);
    const int top = (int)floor((side - dh) / 2.0);
    if (type == TT_PEN_SQUARE)
        drawBox(left, top, side - left, side - top, 0, softness, canvas);
    else
        drawEllipse(left, top, side - left, side - top, 0, softness, canvas);
    return true;
}

// Value 0-1 (0 = full ink) of the texture at the centre of stamp pixel (x, y); the sample
// stands for one stamp pixel. The layer's alpha scales the ink.
float imagePenValue(const TTPen *pen, int x, int y)
{
    // This maps the stamp pixel centre, taken relative to the stamp centre, through the rotation.
    // It then divides by the image's span in stamp pixels, so the stamp centre lands at u = v =
    // 0.5. Example: scaleX 2 and imageW 50 give spanU 100, and a pixel 30 to the right with no
    // rotation reads u = 0.8.
    const double px = x + 0.5 - pen->centerX, py = y + 0.5 - pen->centerY;
    const double qx = pen->cosA * px - pen->sinA * py;
    const double qy = pen->sinA * px + pen->cosA * py;
    const double spanU = pen->scaleX * pen->imageW, spanV = pen->scaleY * pen->imageH;
    HostTextureSpot spot;
    spot.u = qx / spanU + 0.5;
    spot.v = qy / spanV + 0.5;
    // The sample size is one stamp pixel, expressed in texture units.
    spot.spotU = 1.0 / spanU;
    spot.spotV = 1.0 / spanV;
    // White and alpha 0 are the defaults, so a colour the host leaves unwritten adds no ink.
    double color[3] = {1.0, 1.0, 1.0}, alpha = 0.0;
    if (pen->textureFuncs->evaluate(pen->texLayer, &spot, color, &alpha) != 0)
        return 1.0f;
    // Only the first channel is read, since the texture is scalar. Example: colour 0.2 and alpha
    // 0.5 give ink 0.4, so the return value is 0.6.
    double ink = (1.0 - color[0]) * alpha;
    if (ink < 0.0)
        ink = 0.0;
    if (ink > 1.0)
        ink = 1.0;
    return (float)(1.0 - ink);
}

// All of these must hold before imagePenValue may call evaluate and divide by the spans.
bool imagePenReady(const TTPen *pen)
{
    return pen->penType == TT_PEN_IMAGE && pen->textureFuncs && pen->textureFuncs->evaluate &&
           pen->texLayer && pen->imageW > 0 && pen->imageH > 0 && pen->scaleX > 0.0 &&
           pen->scaleY > 0.0;
}

// An Image pen that cannot be drawn: no image, texture or stamp.
int dropImagePen(TTPen *pen)
{
    // The texture is not destroyed here: it belongs to the layer (see FreePenTexture). The
    // function returns 0 so that createPenTex can pass it straight back and make MakePen fail.
    pen->penImage = nullptr;
    pen->texture = nullptr;
    pen->texLayer = nullptr;
    pen->imageW = pen->imageH = 0;
    return 0;
}

// Footprint of a Circle or Square pen: a hard shape of diameter space * size, at least 1.
bool makeShapeFootprint(TTPen *pen)
{
    // The diameter is space * size, and a NaN or sub-pixel diameter becomes 1. Example: space 0.5
    // and size 10 give d = 5 and side floor(5.95) = 5, while d = 5.1 gives side 6.
    double d = (double)pen->space * pen->size;
    if (!(d >= 1.0))
        d = 1.0;
    const double sideD = floor(d + 0.95);
    if (sideD > kMaxSide)
        return false;
    const int side = (int)sideD;
    TTCanvas canvas;
    // The shape is drawn hard and unstretched at value 0, so every shape pixel is 0 (marked) and
    // the background stays 255 (unmarked).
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
    // The footprint takes its size from the stamp, so createPenTex must have run first. Example: a
    // 40 x 20 stamp at space 0.5 gives a 20 x 10 footprint. A 0 x 0 stamp gives no footprint but
    // still succeeds, and StampFootprint then does nothing.
    const double w = floor(pen->width * (double)pen->space);
    const double h = floor(pen->space * (double)pen->height);
    // A NaN spacing (stroke FX can give one) draws nothing, as a spacing below one pixel does.
    if (!(w >= 1.0) || !(h >= 1.0))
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
    // m is the pen diameter in buffer pixels. A zero, negative or NaN diameter succeeds with an
    // empty stamp.
    const double m = (double)s * pen->size;
    if (!(m > 0.0))
        return true;
    // A rotated shape gets a canvas 1.5 times wider so that the corners of a rotated square
    // (diagonal about 1.41 d) still fit. Example: m = 10 gives side 10, or 15 with an angle.
    double sideD = floor(m + 0.95);
    if (pen->angle != 0.0f)
        sideD = floor(sideD * 1.5);
    if (sideD < 1.0)
        return true;
    // With supersampling, the shape is drawn at aa times the size and then each aa x aa block is
    // averaged into one stamp pixel. Example: aa 2 and side 15 use a 30 x 30 canvas.
    const int aa = pen->penAntialias > 1 ? pen->penAntialias : 1;
    if (sideD * aa > kMaxSide)
        return false;
    const int side = (int)sideD;
    TTCanvas canvas;
    if (!drawShape(pen->penType, aa * m, pen->stretch, pen->softness, side * aa, &canvas))
        return false;
    // The rotation is applied at the supersampled size, before averaging, so rotated edges are
    // smoothed as well.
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
            // The average truncates: a block of 0, 0, 255 and 255 gives 510 / 4 = 127.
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
        // Image pens carry a scale factor, not a size in pixels.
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
    pen->texture = layer->penTexture;
    pen->texLayer = layer->penTexLayer;
    // Only Image pens look up the texture service; the other pen types keep it null.
    pen->textureFuncs = layer->penType == TT_PEN_IMAGE
                            ? getService<HostTextureFuncs>(&LWTEXTUREFUNCS_GLOBAL_TBL)
                            : nullptr;
}

int MakePen(TTPen *pen, int mode, float s)
{
    if (!pen)
        return 0;
    // BUILD treats the stamp pointers as unset and only clears them. Any other mode returns 0 and
    // leaves the pen as it is.
    if (mode == TT_PEN_REBUILD)
        DeletePen(pen);
    else if (mode == TT_PEN_BUILD)
        clearStamp(pen);
    else
        return 0;
    bool ok;
    // The Image footprint reads the stamp size, so the stamp must be built before the footprint.
    if (pen->penType == TT_PEN_IMAGE)
        ok = createPenTex(pen, s) && makeImageFootprint(pen);
    else
        ok = makeShapeStamp(pen, s) && makeShapeFootprint(pen);
    if (!ok) {
        // Whatever was built before the failure is freed, leaving a 0 x 0 pen.
        DeletePen(pen);
        return 0;
    }
    return 1;
}

int createPenTex(TTPen *pen, float s)
{
    if (!pen)
        return 0;
    // The old stamp is dropped without being freed, because that memory belongs to the caller.
    pen->width = pen->height = 0;
    pen->coverage = nullptr;
    pen->imageW = pen->imageH = 0;
    HostImageList *list = pen->imageList;
    HostTextureFuncs *tf = pen->textureFuncs;
    if (!vl_imageListed(list, pen->penImage) || !list->size || !tf || !tf->setParam ||
        !tf->evaluate || !pen->texLayer)
        return dropImagePen(pen);
    int w = 0, h = 0;
    list->size(pen->penImage, &w, &h);
    if (w <= 0 || h <= 0 || tf->setParam(pen->texLayer, HOST_TXTAG_IMAGE, &pen->penImage) != 0)
        return dropImagePen(pen);
    pen->imageW = w;
    pen->imageH = h;
    // scaleX is stamp pixels per image pixel, and stretch scales only the vertical axis.
    pen->scaleX = (double)s * pen->size;
    pen->scaleY = pen->scaleX * pen->stretch;
    const double rad = pen->angle * kPi / 180.0;
    pen->cosA = pen->angle != 0.0f ? cos(rad) : 1.0;
    pen->sinA = pen->angle != 0.0f ? sin(rad) : 0.0;
    // The stamp is the bounding box of the rotated, scaled image. Example: a 40 x 20 image at
    // scale 1 and angle 90 gives a 20 x 40 stamp.
    const double sw = pen->scaleX * w, sh = pen->scaleY * h;
    double width = sw, height = sh;
    if (pen->angle != 0.0f) {
        width = fabs(sw * pen->cosA) + fabs(sh * pen->sinA);
        height = fabs(sw * pen->sinA) + fabs(sh * pen->cosA);
    }
    width = floor(width + 0.5);
    height = floor(height + 0.5);
    // The negated tests also catch NaN.
    if (!(pen->scaleX > 0.0 && pen->scaleY > 0.0) || !(width >= 1.0) || !(height >= 1.0))
        return 1;   // a pen too small to leave a mark (or a stretch that is not a number)
    // A stamp that is too large fails, and MakePen then frees the pen.
    if (width > kMaxSide || height > kMaxSide)
        return 0;
    pen->width = (int)width;
    pen->height = (int)height;
    pen->centerX = pen->width / 2.0;
    pen->centerY = pen->height / 2.0;
    pen->coverage = newBytes(pen->width, pen->height, 255);
    if (!pen->coverage) {
        pen->width = pen->height = 0;
        return 0;
    }
    // The texture is evaluated once per pixel and rounded to a byte. Example: 0.6 becomes 153.
    for (int y = 0; y < pen->height; ++y)
        for (int x = 0; x < pen->width; ++x)
            pen->coverage[(size_t)y * (size_t)pen->width + (size_t)x] =
                (uint8_t)(imagePenValue(pen, x, y) * 255.0f + 0.5f);
    return 1;
}

float evalPenTex(const TTPen *pen, int x, int y)
{
    if (!pen || x < 0 || y < 0 || x >= pen->width || y >= pen->height)
        return 1.0f;
    // Image pens evaluate the live texture here instead of reading the stored stamp bytes.
    if (pen->penType == TT_PEN_IMAGE)
        return imagePenReady(pen) ? imagePenValue(pen, x, y) : 1.0f;
    if (!pen->coverage)
        return 1.0f;
    return pen->coverage[(size_t)y * (size_t)pen->width + (size_t)x] / 255.0f;
}

int MakePenTexture(EdgeLayerData *layer, HostTextureFuncs *textureFuncs, const char *name)
{
    if (!layer)
        return 0;
    // The old texture goes first, so any failure below leaves the layer without a texture.
    FreePenTexture(layer, textureFuncs);
    HostTextureFuncs *tf = textureFuncs;
    if (!tf || !tf->create || !tf->destroy || !tf->firstLayer || !tf->addLayer || !tf->setParam)
        return 0;
    HostTextureID texture = tf->create(HOST_TEXTURE_SCALAR, name, nullptr);
    if (!texture)
        return 0;
    HostTexLayerID texLayer = tf->firstLayer(texture);
    // The first layer is reused when it is an image layer, or when its type cannot be queried;
    // otherwise an image layer is added.
    if (!texLayer || (tf->layerType && tf->layerType(texLayer) != HOST_TXLAYER_IMAGE))
        texLayer = tf->addLayer(texture, HOST_TXLAYER_IMAGE);
    if (!texLayer) {
        tf->destroy(texture);
        return 0;
    }
    // A setting the host refuses (an image no longer listed, a negative strength) keeps the
    // host's default; the pen checks its image again when it is built.
    const int antialias = layer->texAntialias ? 1 : 0;
    // The settings are passed by pointer to locals, with the layer's flags reduced to 0 or 1.
    const double strength = layer->texAAStrength;
    const int blend = layer->pixelBlending ? 1 : 0;
    const int reset = HOST_TXWRAP_RESET;
    tf->setParam(texLayer, HOST_TXTAG_IMAGE, &layer->penImage);
    tf->setParam(texLayer, HOST_TXTAG_ANTIALIAS, &antialias);
    tf->setParam(texLayer, HOST_TXTAG_AA_STRENGTH, &strength);
    tf->setParam(texLayer, HOST_TXTAG_PIXEL_BLEND, &blend);
    tf->setParam(texLayer, HOST_TXTAG_WRAP_U, &reset);
    tf->setParam(texLayer, HOST_TXTAG_WRAP_V, &reset);
    layer->penTexture = texture;
    layer->penTexLayer = texLayer;
    return 1;
}

void FreePenTexture(EdgeLayerData *layer, HostTextureFuncs *textureFuncs)
{
    if (!layer)
        return;
    if (layer->penTexture && textureFuncs && textureFuncs->destroy)
        textureFuncs->destroy(layer->penTexture);
    // The IDs are cleared even without a destroy function.
    layer->penTexture = nullptr;
    layer->penTexLayer = nullptr;
}

void DeletePen(TTPen *pen)
{
    if (!pen)
        return;
    // free ignores null pointers, which is why a zeroed pen can be passed.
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
    // Rings come from the shorter side of the unclipped box, so clipping never shifts them.
    const int ringCount = makeRings(w < h ? w : h, value, softness, rings);
    for (int y = cy0; y < cy1; ++y)
        for (int x = cx0; x < cx1; ++x) {
            // d is the distance to the nearest edge, 0 on the border. Example: in box (0, 0)-(10,
            // 6), pixel (2, 1) has d = min(2, 7, 1, 4) = 1.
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
            // The pixel centre is normalised to the ellipse, and pixels with r > 1 are left
            // untouched.
            const double dx = (x + 0.5 - mx) / a, dy = (y + 0.5 - my) / b;
            const double r = sqrt(dx * dx + dy * dy);
            if (r > 1.0)
                continue;
            // Depth is measured along the shorter half-axis. Example: with a = 10 and b = 5, r =
            // 0.8 gives d = 1.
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
    // Each output pixel fetches the source pixel it rotates to, which turns the picture by -angle.
    const double rad = angle * kPi / 180.0, c = cos(rad), s = sin(rad);
    const double hw = canvas->width / 2.0, hh = canvas->height / 2.0;
    for (int y = 0; y < canvas->height; ++y)
        for (int x = 0; x < canvas->width; ++x) {
            const double px = x + 0.5 - hw, py = y + 0.5 - hh;
            // floor selects the nearest source pixel. Example: at 90 degrees, output (px, py)
            // reads source (hw - py, hh + px).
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

// Bits are stored most significant first. Example: x = 10 is bit 5 of byte 1.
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
    // Example: start -3, n 10 and size 5 give stamp indices [3, 8), which land on map pixels 0 to
    // 4. The long long arithmetic keeps start + n from overflowing.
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
    // A stride shorter than the width would let rows overlap, so it is rejected.
    if (!pen || !pen->coverage || !toon || stride < width)
        return 0;
    if (opacity < 0.0f) opacity = 0.0f;
    if (opacity > 1.0f) opacity = 1.0f;
    // Integer halving puts an odd stamp's middle pixel on cx. An even stamp of width 4 starts at
    // cx - 2.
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
            // A negative result from the filter skips the pixel. Ink of 0 or less is neither
            // pressed nor counted.
            if (filter) {
                ink = filter(filterData, mx, my, px, py, ink);
                if (ink < 0.0f)
                    continue;
                if (ink > 1.0f)
                    ink = 1.0f;
            }
            if (ink <= 0.0f)
                continue;
            // Example: ink 0.4 gives darkness 153.5, truncated to 153.
            const int darkness = (int)((1.0f - ink) * 255.0f + 0.5f);
            if (darkness < row[mx])
                row[mx] = (uint8_t)darkness;
            // The pixel is counted even when the toon map was already darker.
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
