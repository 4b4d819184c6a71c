// The image filter's band loop: per band and per enabled layer (last in the list first, so the
// first layer ends on top) the toon map is drawn, smoothed, resampled to output resolution,
// written to the Targa exports and composited; progress and abort go through the host monitor.
#include "zazodezive/l_proc.h"

#include <stdlib.h>

#include "capture/targaio.h"
#include "module/common.h"
#include "module/global.h"
#include "zazodezive/aa_block.h"
#include "zazodezive/aa_lancz.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/fuz.h"
#include "zazodezive/layer.h"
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
TargaFile *openExport(const TTInstance *inst, const TTbuffer *buf, int frame, const char *layerName)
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
    openTargaFile(targa, buf->renderW, buf->renderH);
    return targa;
}

// rows (output width each) of the current band, one by one.
void writeBandRows(TargaFile *targa, uint8_t *const *rows, int count)
{
    if (!targa || !rows)
        return;
    for (int r = 0; r < count; ++r)
        writeTargaFile(targa, rows[r], 1);
}

// The source colour and alpha of one composite pixel (all at most 1).
void compositeSource(TTbuffer *buf, const LayerComposite *comp, const float *const raw[3], int fx,
                     int fy, int i, int l, float rgb[3], float *alpha)
{
    switch (comp->colorSource) {
    case LC_SOURCE_RAW:
        for (int c = 0; c < 3; ++c)
            rgb[c] = raw[c] && fx >= 0 && fx < buf->access->width ? atMostOne(raw[c][fx]) : 0.0f;
        break;
    case LC_SOURCE_CONST:
        for (int c = 0; c < 3; ++c)
            rgb[c] = atMostOne(comp->constColor[c]);
        break;
    case LC_SOURCE_COMPOSITE:
        if (buf->singleLayer)
            getFrameRGB_f(buf, fx, fy, rgb);
        else
            getCompRGB_f(buf, i, l, rgb);
        break;
    default:
        getFrameRGB_f(buf, fx, fy, rgb);
        break;
    }
    switch (comp->alphaSource) {
    case LC_SOURCE_CONST:
        *alpha = atMostOne(comp->constAlpha);
        break;
    case LC_SOURCE_COMPOSITE:
        *alpha = buf->singleLayer ? getFrameA_f(buf, fx, fy) : getCompA_f(buf, i, l);
        break;
    default:
        *alpha = getFrameA_f(buf, fx, fy);
        break;
    }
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
    for (int l = 0; l < buf->outRows; ++l) {
        const int fy = buf->reasonY0 + buf->outY0 + l;
        if (fy > buf->reasonY1)
            break;
        const float *raw[3] = {nullptr, nullptr, nullptr};
        if (comp->colorSource == LC_SOURCE_RAW && buf->access->getLine)
            for (int c = 0; c < 3; ++c)
                raw[c] = buf->access->getLine(HOST_BUF_RAW_RED + c, fy);
        const uint8_t *toon = comp->toon[l];
        for (int i = 0; i < buf->outW; ++i) {
            const int fx = buf->reasonX0 + buf->outX0 + i;
            float src[3], srcA;
            compositeSource(buf, comp, raw, fx, fy, i, l, src, &srcA);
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
                setFrameRGB_f(buf, fx, fy, out);
                setFrameA_f(buf, fx, fy, a);
            } else {
                setCompRGB_f(buf, i, l, out);
                setCompA_f(buf, i, l, a);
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
    TargaFile *mainTarga = nullptr;
    if (!editor && buf->toonMapOutput == TT_OUTPUT_TARGA) {
        mainTarga = openExport(inst, buf, frame, nullptr);
        if (buf->exportLayered)
            for (TTLayer *layer = GetLayer(inst, -1); layer; layer = layer->prev)
                if (layer->enabled == 1)
                    layer->targa = openExport(inst, buf, frame, layer->name);
    }

    HostMonitor *monitor = editor ? nullptr : access->monitor;
    if (monitor && monitor->init)
        monitor->init(monitor->data, static_cast<unsigned int>(GetLayerNum(inst) * buf->segCount));

    int ok = 1;
    // The visual editor that would choose the band of its pass does not exist yet: its pass
    // draws the first band only.
    const int bands = editor ? 1 : buf->segCount;
    for (int seg = 0; ok && seg < bands; ++seg) {
        buf->segIndex = seg;
        buf->outX0 = 0;
        buf->outY0 = seg * buf->outRows;
        buf->bufX0 = 0;
        buf->bufY0 = seg * buf->segRows;
        int bandRows = buf->boostH - buf->bufY0;
        if (bandRows > buf->segRows)
            bandRows = buf->segRows;
        const int bandOut = bandRows / s;

        if (editor) {
            clearCompRGBA(buf, 255, 255, 255, 255);
        } else {
            copyFrameToCompRGBA(buf);
            if (buf->toonMapOutput != TT_OUTPUT_RGBA)
                clearCompA(buf, 0);
        }
        clearFlagMap(buf);

        uint8_t **lastRows = nullptr;
        for (TTLayer *layer = GetLayer(inst, -1); ok && layer; layer = layer->prev) {
            if (layer->enabled != 1)
                continue;
            clearToonMap(buf, 255);
            LayerComposite comp = {};
            if (layer->type == TT_LAYER_EDGE) {
                if (!lpEdgeProcess(inst, layer, access, &comp)) {
                    ok = 0;
                    break;
                }
                uint8_t **rows = buf->toonRows;
                uint8_t **spare = buf->toonRows2;
                if (inst->haAntialias && comp.haStrength > 0.0f) {
                    HAantiProcess(rows, spare, buf->mapW, bandRows, comp.haStrength);
                    uint8_t **t = rows;
                    rows = spare;
                    spare = t;
                }
                if (s > 1) {
                    uint8_t **resized =
                        inst->aaResampling == 1
                            ? resizeLanczos(rows, spare, buf->mapW, bandRows, buf->outW, bandOut)
                            : resizeBlock(rows, rows, buf->outW, bandOut, s);
                    if (!resized) {
                        ok = 0;
                        break;
                    }
                    rows = resized;
                }
                writeBandRows(layer->targa, rows, bandOut);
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
        closeTargaFile(layer->targa);
        layer->targa = nullptr;
    }
    closeTargaFile(mainTarga);
    if (monitor && monitor->done)
        monitor->done(monitor->data);
    return ok;
}
