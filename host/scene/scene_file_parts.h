// The pieces of scene-file reading and writing that scene_file.cpp puts together: the JSON to
// Scene reader, the Scene and instances to JSON writer, and how file paths are kept.
#pragma once

#include <string>
#include <vector>

#include "host/scene/scene.h"
#include "host/scene/scene_json.h"
#include "host/server_instance.h"

namespace vhost {

class Host;

// A plug-in instance the file asks for, made once the scene is the host's.
struct PendingInstance {
    HandlerKind kind = HandlerKind::Shader;
    std::string server;
    bool enabled = true;
    bool hasData = false;
    std::string data;            // the instance's text block data
    std::string path;            // the entry's field path, for errors
    Surface* surface = nullptr;  // a shader's surface
};

struct ReadScene {
    Scene scene;
    std::vector<PendingInstance> instances;  // pixel filters, image filters, then shaders by surface
    std::vector<std::string> warnings;       // field path: what the file asks for that looks wrong
};

// Builds the scene of a parsed file; relative paths are taken from baseDirectory. Throws
// SceneFileError naming the field.
void readSceneJson(const Json& root, const std::string& baseDirectory, ReadScene& out);

// The JSON of host's scene and instances (each instance's save callback is run); paths are
// written for a file in directory. Throws SceneFileError.
Json writeSceneJson(Host& host, const std::string& directory);

// path as read from a file in baseDirectory: absolute paths stay, relative ones are joined.
std::string resolvePath(const std::string& baseDirectory, const std::string& path);
// path as written into a file in directory: relative when it lies inside directory, else absolute.
std::string pathForDirectory(const std::string& path, const std::string& directory);

}  // namespace vhost
