// Scene files: a human-editable JSON scene (frames, cameras, lights, objects from mesh files or
// primitives, keyframed motion, surfaces, vertex maps, images, render options and the plug-in
// instances with their saved data) loaded into a Host and written back. README "Scene files"
// documents every field.
#pragma once

#include <string>

#include "host/host.h"

namespace vhost {

struct SceneLoadOptions {
    // The module file; wins over the one the scene names.
    std::string modulePath;
    // Used when neither the options, a module already loaded in the host, nor the scene name one.
    std::string fallbackModulePath;
};

// Replaces host's scene and instances with those of the scene file at path. The module is loaded
// only when the scene attaches a plug-in: options.modulePath, else the host's first loaded module,
// else the scene's "module", else options.fallbackModulePath. Instances are made in order:
// pixel filters, image filters, then every surface's shaders in object and surface order; each
// entry with "data" has it fed to the instance's load callback. On failure returns false and sets
// error to one line naming the file and the line or field ("scene.json: objects[2].surfaces[0]
// .color: expected an array of 3 numbers"); the host is then left with an empty scene and no
// instances if it had already been changed.
bool loadSceneFile(Host& host, const std::string& path, const SceneLoadOptions& options, std::string& error);
// The same from text; relative paths are taken from baseDirectory and errors start with label.
bool loadSceneText(Host& host, const std::string& text, const std::string& baseDirectory, const std::string& label,
                   const SceneLoadOptions& options, std::string& error);

// Writes host's scene and instances (their data through each instance's save callback) to path.
// Paths inside the scene are written relative to path's folder when they lie inside it.
bool saveSceneFile(Host& host, const std::string& path, std::string& error);
// The file text saveSceneFile would write into directory.
bool sceneFileText(Host& host, const std::string& directory, std::string& text, std::string& error);

}  // namespace vhost
