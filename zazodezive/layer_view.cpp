// Publishing the frame's outline layers: the view block and one ink block per entry, found or
// made in render-time memory (the host frees them when the render ends, so a frame reuses the
// blocks of the one before), filled band by band as the layers are drawn.
#include "zazodezive/layer_view.h"

#include <stdio.h>
#include <string.h>

#include "module/global.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/layer.h"
#include "zazodezive/toon.h"

namespace {

// The ink block of entry slot at width x height: the size is part of the name, so a block of
// another size is never taken for this one. Cleared, as a frame may leave rows undrawn.
uint8_t *inkBlock(HostMemoryFuncs *memory, int slot, int width, int height)
{
    char name[96];
    snprintf(name, sizeof(name), "Qmx_Veltor_OutlineLayerInk%d_%dx%d", slot, width, height);
    const long long bytes = static_cast<long long>(width) * height;
    if (bytes < 1 || bytes > 0x7fffffffLL)
        return nullptr;
    HostMemChunk block = memory->find(name);
    if (!block)
        block = memory->create(name, static_cast<int>(bytes));
    if (!block || memory->size(block) < bytes)
        return nullptr;
    memset(block, 0, static_cast<size_t>(bytes));
    return static_cast<uint8_t *>(block);
}

VeltorOutlineLayerImage *entryAt(const LayerViewShare *share, int position)
{
    if (!share || !share->view)
        return nullptr;
    for (int i = share->first; i < share->first + share->count; ++i)
        if (share->view->layers[i].position == position)
            return &share->view->layers[i];
    return nullptr;
}

} // namespace

LayerViewShare layerViewBegin(const TTInstance *inst, const TTbuffer *buf, int frame)
{
    LayerViewShare share = {nullptr, 0, 0};
    HostMemoryFuncs *memory = getService<HostMemoryFuncs>(&LWGLOBALPOOL_RENDER_GLOBAL_TBL);
    if (!inst || !buf || !memory || !memory->find(VELTOR_OUTLINE_LAYERS_REQUEST_NAME))
        return share;
    HostMemChunk block = memory->find(VELTOR_OUTLINE_LAYERS_VIEW_NAME);
    if (!block)
        block = memory->create(VELTOR_OUTLINE_LAYERS_VIEW_NAME, sizeof(VeltorOutlineLayersView));
    if (!block || memory->size(block) < static_cast<int>(sizeof(VeltorOutlineLayersView)))
        return share;
    VeltorOutlineLayersView *view = static_cast<VeltorOutlineLayersView *>(block);
    const bool sameFrame = view->version == VELTOR_OUTLINE_LAYERS_VERSION && view->frame == frame &&
                           view->filterCount > 0;
    if (sameFrame && (view->width != buf->outW || view->height != buf->renderH))
        return share;   // another filter drew this frame at another size: leave its layers alone
    if (!sameFrame) {
        memset(view, 0, sizeof(*view));
        view->version = VELTOR_OUTLINE_LAYERS_VERSION;
        view->size = static_cast<int>(sizeof(VeltorOutlineLayersView));
        view->frame = frame;
        view->frameWidth = buf->cameraW;
        view->frameHeight = buf->cameraH;
        view->regionX0 = buf->reasonX0;
        view->regionY0 = buf->reasonY0;
        view->width = buf->outW;
        view->height = buf->renderH;
    }
    share.view = view;
    share.first = view->layerCount;
    const int filter = view->filterCount++;
    int position = 0;
    for (const TTLayer *layer = inst->layerHead; layer; layer = layer->next, ++position) {
        if (layer->enabled != 1 || layer->type != TT_LAYER_EDGE || view->layerCount >= VELTOR_OUTLINE_LAYERS_MAX)
            continue;
        uint8_t *ink = inkBlock(memory, view->layerCount, view->width, view->height);
        if (!ink)
            continue;
        VeltorOutlineLayerImage *entry = &view->layers[view->layerCount++];
        memset(entry, 0, sizeof(*entry));
        snprintf(entry->name, sizeof(entry->name), "%s", layer->name);
        entry->filter = filter;
        entry->position = position;
        const EdgeLayerData *d = static_cast<const EdgeLayerData *>(layer->data);
        for (int c = 0; c < 3; ++c)
            entry->penColor[c] = d ? d->penColor[c] / 255.0f : 0.0f;
        entry->ink = ink;
        ++share.count;
    }
    return share;
}

void layerViewBand(const LayerViewShare *share, int position, const uint8_t *const *rows, int outY0, int count)
{
    VeltorOutlineLayerImage *entry = entryAt(share, position);
    if (!entry || !rows)
        return;
    const int width = share->view->width;
    // The image is read-only to the host only: this filter made the block and fills it.
    uint8_t *ink = const_cast<uint8_t *>(entry->ink);
    for (int r = 0; r < count; ++r) {
        const int y = outY0 + r;
        if (y < 0 || y >= share->view->height || !rows[r])
            continue;
        uint8_t *out = ink + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x)
            out[x] = static_cast<uint8_t>(255 - rows[r][x]);
    }
}

void layerViewEnd(const LayerViewShare *share, int ok)
{
    if (!share || !share->view)
        return;
    for (int i = share->first; i < share->first + share->count; ++i)
        share->view->layers[i].complete = ok ? 1 : 0;
}
