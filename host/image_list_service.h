// "LW Image List 4" / 3: the scene's images, with loading of image files into the list.
#pragma once

#include <string>

#include "host/scene.h"
#include "hostapi/images.h"

namespace vhost {

class MessageLog;

// Loads an image file into scene's list; null (and a host notice in log) when it cannot be read.
Image* loadImageIntoScene(Scene& scene, MessageLog& log, const std::string& path);

const HostImageList& imageListTable();

}  // namespace vhost
