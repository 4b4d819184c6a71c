// The capture view that hosts read (hostapi/capture_view.h): published in render-time memory
// beside the render buffer record, its geometry copied from the record and its read functions
// answering from the record's layers, maps and statistics.
#pragma once
#include "hostapi/hostapi.h"
#include "module/render_buffer.h"

// Finds or creates the view block in memory and fills it from record; nothing without either.
void publishCaptureView(HostMemoryFuncs *memory, const RenderBuffer *record);
