// The image filter's band loop: per band and per enabled layer (last in the list first, so the
// first layer ends on top) the toon map is drawn, smoothed, resampled to output resolution,
// written to the Targa exports (and to the host's layer view when it asked) and composited;
// progress and abort go through the host monitor.
#include "zazodezive/l_proc.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "capture/targaio.h"
#include "lang/lang.h"
#include "module/common.h"
#include "module/global.h"
#include "module/simd.h"
#include "zazodezive/aa_block.h"
#include "zazodezive/aa_lancz.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/fuz.h"
#include "zazodezive/layer.h"
#include "zazodezive/layer_view.h"
#include "zazodezive/lp_edge.h"
#include "zazodezive/toon.h"

namespace {

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

float atMostOne(float v)
{
    return v > 1.0f ? 1.0f : v;
}

// The frame being drawn: the host's current frame, or the access record's without the service.
int currentFrame(const HostFilterAccess *access)
{
    if (const HostTimeInfo *time = getService<HostTimeInfo>(&LWTIMEINFO_GLOBAL_TBL))
        return time->frame;
    return access ? access->frame : 0;
}

// A Targa export at render resolution named from the instance's path: the frame always, the
// layer when layerName is given, the region's left and top when a limited region is rendered.
// Null without a path; a file that cannot be opened stays closed and takes no rows.
TargaFile *namedExport(const TTInstance *inst, const TTbuffer *buf, int frame, const char *layerName)
{
    if (!inst->mapPath[0])
        return nullptr;
    TargaFile *targa = createTargaFile(inst->mapPath);
    if (!targa)
        return nullptr;
    const int region = buf->renderW != buf->cameraW || buf->renderH != buf->cameraH ? 1 : 0;
    setTargaFileNameFlag(targa, 1, layerName ? 1 : 0, region);
    setFrameCount(targa, frame);
    setLayerName(targa, layerName ? layerName : "");
    setReason(targa, buf->reasonX0, buf->reasonY0);
    return targa;
}

// The files of one frame's Targa output that hold no whole image, gathered into one message
// line: a file is either written whole or not at all.
struct TargaNotes {
    char files[1024];
};

// Adds the file the record names, with the reason it holds no image.
void noteTarga(TargaNotes &notes, const TargaFile *targa, TextID reason)
{
    char name[TARGA_FILE_NAME_SIZE];
    if (!targaFileName(targa, name, sizeof(name)))
        return;
    char entry[TARGA_FILE_NAME_SIZE + 64];
    snprintf(entry, sizeof(entry), vl_text(reason), name);
    const size_t used = strlen(notes.files);
    snprintf(notes.files + used, sizeof(notes.files) - used, "%s%s", used ? ", " : "", entry);
}

// Opens the export when it will be filled; a file nothing would fill (a halftone layer draws
// no lines) is not created, only noted.
TargaFile *openExport(const TTInstance *inst, const TTbuffer *buf, int frame, const char *layerName,
                      bool filled, TargaNotes &notes)
{
    TargaFile *targa = namedExport(inst, buf, frame, layerName);
    if (targa && !filled) {
        noteTarga(notes, targa, TXT_TARGA_NO_LINES);
        closeTargaFile(targa);
        return nullptr;
    }
    openTargaFile(targa, buf->renderW, buf->renderH);
    return targa;
}

// Closes an export; one that does not hold the whole image (not opened, cut short by a failure
// or an abort, or not written to the end) is removed and noted.
void finishExport(TargaFile *targa, TargaNotes &notes)
{
    if (!targa)
        return;
    TargaFile named = *targa;   // the naming parts, for the note
    if (!finishTargaFile(targa))
        noteTarga(notes, &named, TXT_TARGA_INCOMPLETE);
}

// rows (output width each) of the current band, one by one.
void writeBandRows(TargaFile *targa, uint8_t *const *rows, int count)
{
    if (!targa || !rows)
        return;
    for (int r = 0; r < count; ++r)
        writeTargaFile(targa, rows[r], 1);
}

// One output row of the band as the composite reads and writes it: the frame's rows at fy (null
// where the frame has none), the raw colour lines, and the composite map's row.
struct CompositeRow {
    int fy;
    bool frameRow;            // fy lies in the frame
    const float *frame[4];    // R, G, B, A
    const float *raw[3];
    uint8_t *comp[4];         // null in single-layer mode
};

// The frame's value as getFrameRGB_f / getFrameA_f give it: 0 outside the frame or without the
// row, else clamped to at most 1.
inline float frameAt(const TTbuffer *buf, const CompositeRow &row, int c, int fx)
{
    if (!row.frameRow || fx < 0 || fx >= buf->access->width || !row.frame[c])
        return 0.0f;
    return atMostOne(row.frame[c][fx]);
}

// The source colour and alpha of one composite pixel (all at most 1).
inline void compositeSource(const TTbuffer *buf, const LayerComposite *comp, const CompositeRow &row,
                            int fx, int i, float rgb[3], float *alpha)
{
    switch (comp->colorSource) {
    case LC_SOURCE_RAW:
        for (int c = 0; c < 3; ++c)
            rgb[c] = row.raw[c] && fx >= 0 && fx < buf->access->width ? atMostOne(row.raw[c][fx]) : 0.0f;
        break;
    case LC_SOURCE_CONST:
        for (int c = 0; c < 3; ++c)
            rgb[c] = atMostOne(comp->constColor[c]);
        break;
    case LC_SOURCE_COMPOSITE:
        if (!buf->singleLayer) {
            for (int c = 0; c < 3; ++c)
                rgb[c] = row.comp[c] ? row.comp[c][i] / 255.0f : 0.0f;
            break;
        }
        [[fallthrough]];  // the frame
    default:
        for (int c = 0; c < 3; ++c)
            rgb[c] = frameAt(buf, row, c, fx);
        break;
    }
    switch (comp->alphaSource) {
    case LC_SOURCE_CONST:
        *alpha = atMostOne(comp->constAlpha);
        break;
    case LC_SOURCE_COMPOSITE:
        if (!buf->singleLayer) {
            *alpha = row.comp[3] ? row.comp[3][i] / 255.0f : 0.0f;
            break;
        }
        [[fallthrough]];  // the frame
    default:
        *alpha = frameAt(buf, row, 3, fx);
        break;
    }
}

// The colour mix (mix mode 1, replace) of the pen over src where there is no ink: the mixer's
// own sum u x base + t x pen with t = 0 and u = 1, which is the source up to its clamp below 0
// (an exact sum, so it stays the mixer's result however the sum is formed).
inline void replaceWithoutInk(float out[3], const float src[3], const float pen[3])
{
    const float t = 0.0f, u = 1.0f;
    for (int c = 0; c < 3; ++c) {
        const float v = u * src[c] + t * pen[c];
        out[c] = v < 0.0f ? 0.0f : v;
    }
}

// Byte of a composite value, as setCompRGB_f / setCompA_f store it.
inline uint8_t compByte(float v)
{
    if (!(v > 0.0f))
        return 0;
    const float scaled = v * 255.0f;
    return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

// Pixels a composite row works on at once: their values are computed in one sweep and handed on
// in the next.
constexpr int kRowPiece = 64;

// One output row of the pen colour mixed over the frame by the ink, alpha raised to the ink,
// written into the frame: what the general composite loop does for that setting, without its
// per-pixel choices. Only pixels in the frame are computed (no others are written). Pixels
// without ink (toon byte 255, ink exactly 0) keep the frame's colour; they are computed for a
// piece of the row at once and the few inked ones mixed after.
void mixRowIntoFrame(const TTbuffer *buf, const LayerComposite *comp, const CompositeRow &row,
                     const uint8_t *toon)
{
    if (!row.frameRow)
        return;
    const HostFilterAccess *access = buf->access;
    const int fx0 = buf->reasonX0 + buf->outX0;
    const int begin = fx0 < 0 ? -fx0 : 0;
    const int end = access->width - fx0 < buf->outW ? access->width - fx0 : buf->outW;
    static const float zeros[kRowPiece] = {};
    float plane[4][kRowPiece];   // R, G, B, alpha of the piece
    for (int i0 = begin; i0 < end; i0 += kRowPiece) {
        const int n = end - i0 < kRowPiece ? end - i0 : kRowPiece;
        const int fx = fx0 + i0;
        const float *src[4];
        for (int c = 0; c < 4; ++c)
            src[c] = row.frame[c] ? row.frame[c] + fx : zeros;
        int k = 0;
#if VELTOR_SSE2
        // The same sums as replaceWithoutInk's, four pixels at a time: the source at most 1
        // (minps keeps a NaN source, as the comparison does), 1 x source + 0 x pen, below 0
        // made 0; alpha at most 1 and raised to the ink 0.
        const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps(), u = _mm_set1_ps(1.0f), t = _mm_set1_ps(0.0f);
        for (; k + 4 <= n; k += 4) {
            for (int c = 0; c < 3; ++c) {
                const __m128 in = _mm_min_ps(one, _mm_loadu_ps(src[c] + k));
                const __m128 v = _mm_add_ps(_mm_mul_ps(u, in), _mm_mul_ps(t, _mm_set1_ps(comp->penColor[c])));
                _mm_storeu_ps(plane[c] + k, _mm_andnot_ps(_mm_cmplt_ps(v, zero), v));
            }
            const __m128 a = _mm_min_ps(one, _mm_loadu_ps(src[3] + k));
            _mm_storeu_ps(plane[3] + k, _mm_and_ps(_mm_cmpgt_ps(a, zero), a));
        }
#endif
        for (; k < n; ++k) {
            const float in[3] = {atMostOne(src[0][k]), atMostOne(src[1][k]), atMostOne(src[2][k])};
            float out[3];
            replaceWithoutInk(out, in, comp->penColor);
            for (int c = 0; c < 3; ++c)
                plane[c][k] = out[c];
            const float a = atMostOne(src[3][k]), ink = 0.0f;
            plane[3][k] = a > ink ? a : ink;
        }
        const auto mixInk = [&](int k) {
            const float in[3] = {atMostOne(src[0][k]), atMostOne(src[1][k]), atMostOne(src[2][k])};
            const float ink = 1.0f - toon[i0 + k] / 255.0f;
            float out[3];
            vl_ColorFilter(out, in, comp->penColor, ink, VL_FILTER_REPLACE);
            for (int c = 0; c < 3; ++c)
                plane[c][k] = out[c];
            const float a = atMostOne(src[3][k]);
            plane[3][k] = a > ink ? a : ink;
        };
        k = 0;
#if VELTOR_SSE2
        // Sixteen toon bytes at a time: only those below 255 hold ink.
        for (; k + 16 <= n; k += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(toon + i0 + k));
            unsigned inked = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(-1)))) & 0xFFFFu;
            for (; inked; inked &= inked - 1)
                mixInk(k + __builtin_ctz(inked));
        }
#endif
        for (; k < n; ++k)
            if (toon[i0 + k] != 255)
                mixInk(k);
        for (k = 0; k < n; ++k) {
            const float out[3] = {plane[0][k], plane[1][k], plane[2][k]};
            access->setRGB(fx + k, row.fy, out);
            access->setAlpha(fx + k, row.fy, plane[3][k]);
        }
    }
}

// The same setting over the composite map (several layers). A pixel without ink keeps its
// bytes where the byte's value and back gives the byte again (`keep`), which holds for every
// byte with a pen colour between 0 and 1; tables computed per layer carry any other case.
void mixRowIntoComp(const LayerComposite *comp, const CompositeRow &row, const uint8_t *toon, int width,
                    const uint8_t noInk[4][256], bool keep)
{
    uint8_t *const *map = row.comp;
    for (int i = 0; i < width; ++i) {
#if VELTOR_SSE2
        // Where the pixels without ink keep their bytes, sixteen of them are passed over at once.
        if (keep && (i & 15) == 0 && i + 16 <= width) {
            const __m128i none = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(toon + i)),
                                                _mm_set1_epi8(static_cast<char>(-1)));
            if (_mm_movemask_epi8(none) == 0xFFFF) {
                i += 15;
                continue;
            }
        }
#endif
        const uint8_t t = toon[i];
        if (t == 255) {
            if (!keep)
                for (int c = 0; c < 4; ++c)
                    map[c][i] = noInk[c][map[c][i]];
            continue;
        }
        const float src[3] = {map[0][i] / 255.0f, map[1][i] / 255.0f, map[2][i] / 255.0f};
        const float srcA = map[3][i] / 255.0f;
        const float ink = 1.0f - t / 255.0f;
        float out[3];
        vl_ColorFilter(out, src, comp->penColor, ink, VL_FILTER_REPLACE);
        for (int c = 0; c < 3; ++c)
            map[c][i] = compByte(out[c]);
        map[3][i] = compByte(srcA > ink ? srcA : ink);
    }
}

// What a composite-map pixel without ink becomes under mixRowIntoComp's setting, per byte and
// plane (R, G, B, A) as the general loop computes it; whether that is every byte itself.
bool noInkBytes(const LayerComposite *comp, uint8_t table[4][256])
{
    bool same = true;
    for (int v = 0; v < 256; ++v) {
        const float src[3] = {v / 255.0f, v / 255.0f, v / 255.0f};
        float out[3];
        replaceWithoutInk(out, src, comp->penColor);
        const float srcA = v / 255.0f, ink = 0.0f;
        for (int c = 0; c < 3; ++c)
            table[c][v] = compByte(out[c]);
        table[3][v] = compByte(srcA > ink ? srcA : ink);
        for (int c = 0; c < 4; ++c)
            same = same && table[c][v] == v;
    }
    return same;
}

} // namespace

void applyToonMapOutput(int toonMapOutput, int singleLayer, LayerComposite *comp)
{
    if (!comp)
        return;
    if (toonMapOutput == TT_OUTPUT_ALPHA) {
        comp->valueMode = LC_VALUE_KEEP;
        if (singleLayer) {
            comp->alphaSource = LC_SOURCE_CONST;
            comp->constAlpha = 0.0f;
        }
    } else if (toonMapOutput == TT_OUTPUT_TARGA) {
        comp->valueMode = LC_VALUE_KEEP;
        comp->alphaMode = LC_ALPHA_KEEP;
    }
}

int layerComposite(TTbuffer *buf, const LayerComposite *comp)
{
    if (!buf || !buf->access || !comp || !comp->toon)
        return 0;
    const HostFilterAccess *access = buf->access;
    // An outline layer straight over the frame or over the composite map: their own loops below.
    const bool outlineMix = comp->colorSource == LC_SOURCE_COMPOSITE &&
                            comp->alphaSource == LC_SOURCE_COMPOSITE && comp->colorMode == LC_COLOR_MIX &&
                            comp->valueMode == 0 && comp->alphaMode == LC_ALPHA_MAX;
    const bool frameMix = outlineMix && buf->singleLayer && access->setRGB && access->setAlpha;
    const bool compMix = outlineMix && !buf->singleLayer && buf->compR && buf->compG && buf->compB && buf->compA;
    uint8_t noInk[4][256];
    const bool keep = compMix && noInkBytes(comp, noInk);
    const float *const *frame[4] = {buf->frameR, buf->frameG, buf->frameB, buf->frameA};
    uint8_t *const *compMap[4] = {buf->compR, buf->compG, buf->compB, buf->compA};
    for (int l = 0; l < buf->outRows; ++l) {
        CompositeRow row = {};
        row.fy = buf->reasonY0 + buf->outY0 + l;
        const int fy = row.fy;
        if (fy > buf->reasonY1)
            break;
        row.frameRow = fy >= 0 && fy < buf->frameH;
        for (int c = 0; c < 4; ++c) {
            row.frame[c] = row.frameRow && frame[c] ? frame[c][fy] : nullptr;
            row.comp[c] = !buf->singleLayer && compMap[c] ? compMap[c][l] : nullptr;
        }
        if (comp->colorSource == LC_SOURCE_RAW && access->getLine)
            for (int c = 0; c < 3; ++c)
                row.raw[c] = access->getLine(HOST_BUF_RAW_RED + c, fy);
        const uint8_t *toon = comp->toon[l];
        if (frameMix) {
            mixRowIntoFrame(buf, comp, row, toon);
            continue;
        }
        if (compMix) {
            mixRowIntoComp(comp, row, toon, buf->outW, noInk, keep);
            continue;
        }
        for (int i = 0; i < buf->outW; ++i) {
            const int fx = buf->reasonX0 + buf->outX0 + i;
            float src[3], srcA;
            compositeSource(buf, comp, row, fx, i, src, &srcA);
            const float b = toon[i] / 255.0f;
            const float ink = 1.0f - b;

            float out[3] = {src[0], src[1], src[2]};
            if (comp->valueMode != LC_VALUE_KEEP) {
                if (comp->colorMode == LC_COLOR_VALUE) {
                    float hsv[3];
                    vl_RGB2HSV(src, hsv);
                    const float v = hsv[2];
                    if (comp->valueMode == 0)
                        hsv[2] = v - b;
                    else if (comp->valueMode == 1)
                        hsv[2] = 1.0f - b + v;
                    else
                        hsv[2] = b * v;
                    hsv[2] = clamp01(hsv[2]);
                    vl_HSV2RGB(out, hsv);
                } else if (ink == 0.0f && comp->valueMode == 0) {
                    replaceWithoutInk(out, src, comp->penColor);
                } else {
                    // Mix mode 1 (replace) gives pen x ink + source x (1 - ink).
                    vl_ColorFilter(out, src, comp->penColor, ink, comp->valueMode + 1);
                }
            }

            float a = srcA;
            if (comp->alphaMode == LC_ALPHA_MAX)
                a = srcA > ink ? srcA : ink;
            else if (comp->alphaMode == LC_ALPHA_MIN)
                a = b < srcA ? b : srcA;

            if (buf->singleLayer) {
                if (row.frameRow && fx >= 0 && fx < access->width) {
                    if (access->setRGB)
                        access->setRGB(fx, fy, out);
                    if (access->setAlpha)
                        access->setAlpha(fx, fy, a);
                }
            } else if (row.comp[0] && row.comp[1] && row.comp[2] && row.comp[3]) {
                for (int c = 0; c < 3; ++c)
                    row.comp[c][i] = compByte(out[c]);
                row.comp[3][i] = compByte(a);
            }
        }
    }
    return 1;
}

int layerProcess(TTInstance *inst, const HostFilterAccess *access)
{
    TTbuffer *buf = inst ? inst->segBuffer : nullptr;
    if (!buf || !access)
        return 0;
    const int frame = currentFrame(access);
    srand(static_cast<unsigned int>(frame));
    const bool editor = buf->editorPass != 0;
    const int s = buf->samplingRate;

    // Targa exports of the frame: the main file, and one per layer with "Export Layerd Image".
    // Only outline layers draw lines; in single-layer mode the main file takes that layer's rows.
    TargaFile *mainTarga = nullptr;
    TargaNotes notes = {};
    if (!editor && buf->toonMapOutput == TT_OUTPUT_TARGA) {
        bool anyLines = false;
        for (TTLayer *layer = inst->layerHead; layer; layer = layer->next)
            anyLines = anyLines || (layer->enabled == 1 && layer->type == TT_LAYER_EDGE);
        mainTarga = openExport(inst, buf, frame, nullptr, !buf->singleLayer || anyLines, notes);
        if (buf->exportLayered)
            for (TTLayer *layer = GetLayer(inst, -1); layer; layer = layer->prev)
                if (layer->enabled == 1)
                    layer->targa = openExport(inst, buf, frame, layer->name, layer->type == TT_LAYER_EDGE, notes);
    }

    // The layers as drawn, for a host that asked to see them; nothing is kept otherwise.
    const LayerViewShare published = editor ? LayerViewShare{nullptr, 0, 0} : layerViewBegin(inst, buf, frame);

    HostMonitor *monitor = editor ? nullptr : access->monitor;
    if (monitor && monitor->init)
        monitor->init(monitor->data, static_cast<unsigned int>(GetLayerNum(inst) * buf->segCount));

    int ok = 1;
    // The visual editor's pass draws one band, at the origin the editor chose.
    const int bands = editor ? 1 : buf->segCount;
    for (int seg = 0; ok && seg < bands; ++seg) {
        buf->segIndex = seg;
        buf->outX0 = editor ? inst->visualEditorState[VE_ORIGIN_X] : 0;
        buf->outY0 = editor ? inst->visualEditorState[VE_ORIGIN_Y] : seg * buf->outRows;
        buf->bufX0 = buf->outX0 * s;
        buf->bufY0 = buf->outY0 * s;
        int bandRows = buf->boostH - buf->bufY0;
        if (bandRows > buf->segRows)
            bandRows = buf->segRows;
        const int bandOut = bandRows / s;

        if (editor) {
            if (inst->visualEditorState[VE_BGVIEW] == 1)
                copyFrameToCompRGBA(buf);
            else
                clearCompRGBA(buf, 255, 255, 255, 255);
        } else {
            copyFrameToCompRGBA(buf);
            if (buf->toonMapOutput != TT_OUTPUT_RGBA)
                clearCompA(buf, 0);
        }
        clearFlagMap(buf);

        uint8_t **lastRows = nullptr;
        int position = GetLayerNum(inst);
        for (TTLayer *layer = GetLayer(inst, -1); ok && layer; layer = layer->prev) {
            --position;
            if (layer->enabled != 1)
                continue;
            // Only where the last layer left ink (its mask says where) is there anything to clear.
            clearToonInk(buf);
            LayerComposite comp = {};
            if (layer->type == TT_LAYER_EDGE) {
                if (!lpEdgeProcess(inst, layer, access, &comp)) {
                    ok = 0;
                    break;
                }
                // Each map goes with its ink mask, which every write below keeps up to date.
                uint8_t **rows = buf->toonRows;
                uint8_t **spare = buf->toonRows2;
                uint64_t *rowsInk = buf->toonInk, *spareInk = buf->toonInk2;
                if (inst->haAntialias && comp.haStrength > 0.0f) {
                    HAantiProcessInk(rows, spare, buf->mapW, bandRows, comp.haStrength, rowsInk, spareInk,
                                     buf->inkWords);
                    uint8_t **t = rows;
                    rows = spare;
                    spare = t;
                    uint64_t *m = rowsInk;
                    rowsInk = spareInk;
                    spareInk = m;
                }
                if (s > 1) {
                    uint8_t **resized;
                    if (inst->aaResampling == 1) {
                        resized = resizeLanczos(rows, spare, buf->mapW, bandRows, buf->outW, bandOut);
                        markToonInk(buf, spareInk, 0, bandRows, 0, buf->outW);   // its scratch rows
                    } else {
                        resized = resizeBlockInk(rows, rows, buf->outW, bandOut, s, rowsInk, buf->inkWords);
                    }
                    if (!resized) {
                        ok = 0;
                        break;
                    }
                    markToonInk(buf, rowsInk, 0, bandOut, 0, buf->outW);
                    rows = resized;
                }
                writeBandRows(layer->targa, rows, bandOut);
                layerViewBand(&published, position, rows, buf->outY0, bandOut);
                comp.toon = rows;
                applyToonMapOutput(buf->toonMapOutput, buf->singleLayer, &comp);
                if (!layerComposite(buf, &comp)) {
                    ok = 0;
                    break;
                }
                lastRows = rows;
            }
            if (monitor && monitor->step && monitor->step(monitor->data, 1)) {
                inst->abortFlag = 1;
                ok = 0;
            }
        }
        if (!ok || editor)
            break;
        copyCompToFrameRGBA(buf);
        writeBandRows(mainTarga, buf->singleLayer ? lastRows : buf->compA, bandOut);
    }

    for (TTLayer *layer = inst->layerHead; layer; layer = layer->next) {
        finishExport(layer->targa, notes);
        layer->targa = nullptr;
    }
    finishExport(mainTarga, notes);
    layerViewEnd(&published, ok);
    if (notes.files[0])
        vl_ErrorDlg(vl_text(TXT_TARGA_NOT_WRITTEN), notes.files);
    if (monitor && monitor->done)
        monitor->done(monitor->data);
    if (editor) {
        inst->visualEditorState[VE_DRAWN_X] = inst->visualEditorState[VE_ORIGIN_X];
        inst->visualEditorState[VE_DRAWN_Y] = inst->visualEditorState[VE_ORIGIN_Y];
    }
    return ok;
}
