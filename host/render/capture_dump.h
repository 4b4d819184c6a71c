// Shows a user what the module captured during a frame: finds the module's capture view in
// render-time memory and writes its surface, object and group indexes (false colour), its
// normals and its depth as PNG images.
#pragma once

#include <string>
#include <vector>

#include "host/services/render_memory.h"
#include "hostapi/capture_view.h"
#include "hostapi/types.h"

namespace vhost {

// The module's capture view of the current render; null when there is none, or when it is of
// another version or smaller than this host knows it.
const VeltorCaptureView* findCaptureView(const RenderMemory& memory);

// Writes DIR/surface_NNNN.png, object_NNNN.png, group_NNNN.png, and normal_NNNN.png and
// depth_NNNN.png when those layers exist. Returns false with a message when there is no
// captured buffer or a file cannot be written; files lists what was written.
bool dumpCapturedBuffers(const RenderMemory& memory, const std::string& directory, HostFrame frame,
                         std::vector<std::string>& files, std::string& error);

}  // namespace vhost
