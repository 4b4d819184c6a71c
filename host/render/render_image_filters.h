// The image filters of a finished frame: each runs once, in list order, with the frame's colour
// and alpha rows (the previous filter's output), the extra buffers it asked for, setRGB /
// setAlpha into the output image and a progress monitor that can report an abort.
#pragma once

#include <atomic>
#include <vector>

#include "host/render/render_buffers.h"
#include "host/server_instance.h"

namespace vhost {

struct ImageFilterSettings {
    HostFrame frame = 0;
    HostTime start = 0.0, end = 0.0;  // shutter open and close
    long abortAfterSteps = -1;        // the monitor reports an abort once this many steps were made (-1: never)
    const std::atomic<bool>* cancel = nullptr;  // an abort the user asked for (e.g. SIGINT)
};

// rgba (4 floats per pixel, row 0 at the top) starts as the buffers' colour and ends as the
// output. Returns false when a monitor reported an abort (the filters after it do not run).
bool runImageFilters(const std::vector<const ServerInstance*>& filters, const FrameBuffers& buffers,
                     const ImageFilterSettings& settings, std::vector<float>& rgba);

// The buffers (bits 1 << HOST_BUF_*) a filter asks for with its flags().
unsigned int askedBuffers(const ServerInstance& filter);

}  // namespace vhost
