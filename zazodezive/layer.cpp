// The layer list of a ZazoDezive instance and the defaults of its layer records.
#include "zazodezive/layer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "capture/targaio.h"
#include "module/global.h"
#include "zazodezive/io.h"
#include "zazodezive/pen_tex.h"
#include "zazodezive/toon.h"

namespace {

// Keeps an instance's doubly linked layer list and the outline or halftone record each node owns.
// AddLayer allocates a node and a zeroed record, ClearLayer fills in the defaults, and InsertLayer
// links the node, keeping inst->layerCount and inst->currentLayer in step. UnLinkLayer and
// FreeLayer undo those steps in reverse order. floParamsOf lists a record's gradient parameters,
// so that freeing, clearing and copying all handle their key lists the same way. LayerCopy and
// CopyLayerList give every copy key lists of its own.
void clearFloParam(TTFloParam *param, int target)
{
    flo_delKeyAll(param);
    memset(param, 0, sizeof(*param));
    param->target = target;
}

// Every gradient's keys are freed before the record is zeroed, because the memset would otherwise
// drop the only pointers to them.
void clearEdgeData(EdgeLayerData *d)
{
    clearFloParam(&d->distFX, 0);
    clearFloParam(&d->normalFX, 0);
    clearFloParam(&d->depthFX, 0);
    clearFloParam(&d->bufferFX, 0);
    for (int i = 0; i < TT_FX_COUNT; ++i)
        clearFloParam(&d->fxParam[i], i);
    // The render-time pen texture handles survive the wipe; FreeLayer hands the texture back to
    // the host, not this clear.
    void *const penTexture = d->penTexture, *const penTexLayer = d->penTexLayer;
    memset(d, 0, sizeof(*d));
    d->penTexture = penTexture;
    d->penTexLayer = penTexLayer;

    TT_SetEdgeDefaults(d);  // every stored value, from the storage tables
    // The targets are set again after the defaults, so that FX entry i always drives pen value i
    // (entry 0 is TT_FX_PENSIZE).
    for (int i = 0; i < TT_FX_COUNT; ++i) {
        d->fxTexture[i].texTarget = i;
        d->fxParam[i].target = i;
        d->fxRandom[i].rndTarget = i;
    }
}

void clearToneData(ToneLayerData *d)
{
    clearFloParam(&d->gradient, 0);
    memset(d, 0, sizeof(*d));
    TT_SetToneDefaults(d);  // every stored value, from the storage tables
    // This is set after TT_SetToneDefaults, so it holds whatever the tables give.
    d->gradient.floMax = 1.0f;  // the tone strength's range
}

// The gradients a record owns, so that key lists are freed and copied in one place.
int floParamsOf(void *data, int type, TTFloParam *params[TT_FX_COUNT + 4])
{
    // An outline record yields 6 + 4 = 10 entries, which is exactly the TT_FX_COUNT + 4 slots
    // callers pass; any other type yields 0.
    if (!data)
        return 0;
    if (type == TT_LAYER_EDGE) {
        EdgeLayerData *d = static_cast<EdgeLayerData *>(data);
        int n = 0;
        for (int i = 0; i < TT_FX_COUNT; ++i)
            params[n++] = &d->fxParam[i];
        params[n++] = &d->distFX;
        params[n++] = &d->normalFX;
        params[n++] = &d->depthFX;
        params[n++] = &d->bufferFX;
        return n;
    }
    if (type == TT_LAYER_TONE) {
        params[0] = &static_cast<ToneLayerData *>(data)->gradient;
        return 1;
    }
    return 0;
}

void freeLayerData(void *data, int type)
{
    TTFloParam *params[TT_FX_COUNT + 4];
    const int n = floParamsOf(data, type, params);
    for (int i = 0; i < n; ++i)
        flo_delKeyAll(params[i]);
    free(data);
}

// The node at position counted from the head; -1 is the last.
TTLayer *nodeAt(const TTInstance *inst, int position)
{
    // Positions past the end walk off the list: position 5 in a 3-node list returns null.
    if (!inst || position < -1)
        return nullptr;
    TTLayer *layer = inst->layerHead;
    if (position == -1) {
        while (layer && layer->next)
            layer = layer->next;
        return layer;
    }
    for (int i = 0; layer && i < position; ++i)
        layer = layer->next;
    return layer;
}

} // namespace

void *MakeLayerData(int type)
{
    const int size = GetLayerDataSize(type);
    // calloc leaves every field and pointer zero until ClearLayer runs.
    return size > 0 ? calloc(1, static_cast<size_t>(size)) : nullptr;
}

int GetLayerDataSize(int type)
{
    if (type == TT_LAYER_EDGE)
        return static_cast<int>(sizeof(EdgeLayerData));
    if (type == TT_LAYER_TONE)
        return static_cast<int>(sizeof(ToneLayerData));
    return 0;
}

TTLayer *AddLayer(TTInstance *inst, int type, int position)
{
    if (!inst)
        return nullptr;
    TTLayer *layer = static_cast<TTLayer *>(calloc(1, sizeof(TTLayer)));
    void *data = MakeLayerData(type);
    if (!layer || !data) {
        free(layer);
        free(data);
        return nullptr;
    }
    layer->type = type;
    layer->data = data;
    // The count is taken before linking, so a list of 2 layers names the new one "Layer3".
    snprintf(layer->name, sizeof(layer->name), "Layer%d", GetLayerNum(inst) + 1);
    // The defaults are set while the node is still unlinked; InsertLayer only touches its links.
    ClearLayer(layer);
    InsertLayer(inst, layer, position);
    return layer;
}

void InsertLayer(TTInstance *inst, TTLayer *layer, int position)
{
    if (!inst || !layer)
        return;
    const int count = GetLayerNum(inst);
    // An empty list or position 0 links at the head. Position -1 and every position of count or
    // more fall through to the tail.
    if (!inst->layerHead || position == 0) {
        layer->prev = nullptr;
        layer->next = inst->layerHead;
        if (inst->layerHead)
            inst->layerHead->prev = layer;
        inst->layerHead = layer;
    } else if (position > 0 && position < count) {
        TTLayer *at = nodeAt(inst, position);
        layer->prev = at->prev;
        layer->next = at;
        // at->prev cannot be null here, because position > 0 means at is not the head.
        at->prev->next = layer;
        at->prev = layer;
    } else {
        TTLayer *last = nodeAt(inst, -1);
        layer->prev = last;
        layer->next = nullptr;
        last->next = layer;
    }
    // The count is taken before linking, so adding 1 gives the new length.
    inst->layerCount = count + 1;
    if (!inst->currentLayer)
        inst->currentLayer = layer;
}

TTLayer *UnLinkLayer(TTInstance *inst, int position)
{
    TTLayer *layer = nodeAt(inst, position);
    if (!layer)
        return nullptr;
    if (layer->prev)
        layer->prev->next = layer->next;
    else
        inst->layerHead = layer->next;
    if (layer->next)
        layer->next->prev = layer->prev;
    if (inst->currentLayer == layer)
        inst->currentLayer = layer->next ? layer->next : layer->prev;
    layer->prev = layer->next = nullptr;
    inst->layerCount = GetLayerNum(inst);
    return layer;
}

void FreeLayer(TTLayer *layer)
{
    if (!layer)
        return;
    // A layer deleted between renders gives its pen-image texture back to the host.
    if (layer->type == TT_LAYER_EDGE && layer->data)
        FreePenTexture(static_cast<EdgeLayerData *>(layer->data),
                       getService<HostTextureFuncs>(&LWTEXTUREFUNCS_GLOBAL_TBL));
    closeTargaFile(layer->targa);
    freeLayerData(layer->data, layer->type);
    free(layer);
}

int DelLayer(TTInstance *inst, int position)
{
    TTLayer *layer = UnLinkLayer(inst, position);
    FreeLayer(layer);
    return layer ? 1 : 0;
}

void DelAllLayer(TTInstance *inst)
{
    // The head is deleted until UnLinkLayer finds no node. Position 0 needs no walk, so each pass
    // is constant time.
    while (DelLayer(inst, 0)) {
    }
}

TTLayer *GetLayer(TTInstance *inst, int position)
{
    return nodeAt(inst, position);
}

int GetLayerNum(const TTInstance *inst)
{
    int count = 0;
    for (const TTLayer *layer = inst ? inst->layerHead : nullptr; layer; layer = layer->next)
        ++count;
    return count;
}

int GetActiveLayerNum(const TTInstance *inst)
{
    int count = 0;
    // Only the value 1 counts as enabled; any other non-zero value does not.
    for (const TTLayer *layer = inst ? inst->layerHead : nullptr; layer; layer = layer->next)
        if (layer->enabled == 1)
            ++count;
    return count;
}

void ClearLayer(TTLayer *layer)
{
    if (!layer)
        return;
    layer->enabled = 1;
    layer->groupMask = 1;
    if (layer->type == TT_LAYER_EDGE && layer->data)
        clearEdgeData(static_cast<EdgeLayerData *>(layer->data));
    else if (layer->type == TT_LAYER_TONE && layer->data)
        clearToneData(static_cast<ToneLayerData *>(layer->data));
}

int LayerCopy(void *dst, const void *src, int type)
{
    const int size = GetLayerDataSize(type);
    // dst == src is refused, because freeing dst's keys below would also destroy src's.
    if (!dst || !src || dst == src || size <= 0)
        return 0;
    TTFloParam *dstParams[TT_FX_COUNT + 4], *srcParams[TT_FX_COUNT + 4];
    // dst's own keys are freed while its pointers are still its own, before the memcpy overwrites
    // them.
    const int n = floParamsOf(dst, type, dstParams);
    for (int i = 0; i < n; ++i)
        flo_delKeyAll(dstParams[i]);

    void *penTexture = nullptr, *penTexLayer = nullptr;
    if (type == TT_LAYER_EDGE) {
        penTexture = static_cast<EdgeLayerData *>(dst)->penTexture;
        penTexLayer = static_cast<EdgeLayerData *>(dst)->penTexLayer;
    }
    memcpy(dst, src, static_cast<size_t>(size));
    if (type == TT_LAYER_EDGE) {
        static_cast<EdgeLayerData *>(dst)->penTexture = penTexture;
        static_cast<EdgeLayerData *>(dst)->penTexLayer = penTexLayer;
    }
    // The words copied still point at src's keys: give dst its own.
    floParamsOf(const_cast<void *>(src), type, srcParams);
    // The pointers are cleared before any copy, so a failure part way leaves the later parameters
    // empty instead of sharing src's lists.
    for (int i = 0; i < n; ++i)
        dstParams[i]->floKeys = nullptr;
    int ok = 1;
    // The loop stops at the first failed copy and returns 0.
    for (int i = 0; i < n && ok; ++i)
        ok = flo_copyKeys(dstParams[i], srcParams[i]);
    return ok;
}

int CopyLayerList(TTInstance *dst, const TTInstance *src)
{
    if (!dst || !src || dst == src)
        return 0;
    // dst is emptied first; on failure it keeps only the layers copied so far.
    DelAllLayer(dst);
    for (const TTLayer *from = src->layerHead; from; from = from->next) {
        TTLayer *to = AddLayer(dst, from->type, -1);
        if (!to)
            return 0;
        // These overwrite the defaults and the "Layer<n>" name that AddLayer gave.
        to->enabled = from->enabled;
        to->groupMask = from->groupMask;
        memcpy(to->name, from->name, sizeof(to->name));
        if (!LayerCopy(to->data, from->data, from->type))
            return 0;
    }
    return 1;
}
