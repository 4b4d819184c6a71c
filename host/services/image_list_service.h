// "LW Image List 4" / 3: the scene's images, with loading of image files into the list and
// references to images inside block states.
#pragma once

#include <string>

#include "host/scene/scene.h"
#include "hostapi/images.h"

namespace vhost {

class Directories;
class MessageLog;

// Loads an image file into scene's list, or finds the list's image of that file; null (and a
// host notice in log) when it cannot be read.
Image* loadImageIntoScene(Scene& scene, MessageLog& log, const std::string& path);

// Image references inside block states (saveRef / loadRef of the table). A reference is the
// values U1 1, Str name, Str path (the image's file as an absolute path), or U1 0 for "no image";
// both block encodings carry it, so a scene file, a settings file or a preset can name an image.
//
// The image a reference names: the list's image of that name, else the list's image of that
// file, else the file loaded into the list under that name. A relative path is taken from the
// scene file's folder, or from directories' content folder while the scene has no file yet (as
// while a scene file is being loaded). Null when the file cannot be loaded; each such file is
// reported once, as a host notice in log.
Image* resolveImageReference(Scene& scene, MessageLog& log, Directories* directories, const std::string& name,
                             const std::string& path);

const HostImageList& imageListTable();

}  // namespace vhost
