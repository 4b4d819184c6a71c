// Reads the module's special buffers after a frame, sub-pixel by sub-pixel, into plain vectors
// that tests compare (row-major over the whole buffer).
#pragma once
#include <vector>

#include "capture/buffer.h"
#include "capture/vlbuf.h"

struct CapturedLayers {
    int factor = 0, width = 0, height = 0;  // the sub-pixel grid
    std::vector<PrimPack> records;
    std::vector<VectPack> normals;
    std::vector<float> depths;
    std::vector<int> groups;

    size_t at(int x, int y) const { return static_cast<size_t>(y) * width + x; }
};

// Fills out from the current render buffer; false (out untouched) when there are no tiles.
inline bool readCapturedLayers(CapturedLayers &out)
{
    const RenderBuffer *rb = renderBuffer;
    if (!rb || !rb->tiles)
        return false;
    out.factor = rb->factor;
    out.width = rb->bufWidth;
    out.height = rb->bufHeight;
    for (int y = rb->bufY0; y <= rb->bufY1; ++y)
        for (int x = rb->bufX0; x <= rb->bufX1; ++x) {
            PrimPack record = emptyPrimPack;
            VectPack pair = {0, 0};
            readPrimPack(x, y, &record);
            readVectPack(x, y, &pair);
            out.records.push_back(record);
            out.normals.push_back(pair);
            out.depths.push_back(readDepthPrm(x, y));
            out.groups.push_back(readDirectGroupID(x, y));
        }
    return true;
}
