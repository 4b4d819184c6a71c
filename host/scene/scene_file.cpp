// Scene files: reading the file, parse errors as lines, the module, the instances and their data,
// and writing the file.
#include "host/scene/scene_file.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/scene/block_io_text.h"
#include "host/scene/scene_file_parts.h"
#include "hostapi/handler.h"

namespace vhost {
namespace {

// nlohmann's parse errors give a byte offset; people want a line and a column.
std::string parseErrorText(const nlohmann::json::parse_error& error, const std::string& text) {
    const size_t end = std::min<size_t>(error.byte == 0 ? 0 : error.byte - 1, text.size());
    size_t line = 1, column = 1;
    for (size_t index = 0; index < end; ++index) {
        if (text[index] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    std::string reason = error.what();
    // The library's message carries an exception tag and its own position before the first ": "
    // after "parse error", and only the text after that is kept. When "parse error" is absent, the
    // inner find returns npos, so does the outer one, and the whole message stays.
    const size_t colon = reason.find(": ", reason.find("parse error"));
    if (colon != std::string::npos) reason = reason.substr(colon + 2);
    // An offset at or past the last byte means the parser ran out of input, as with a truncated
    // file.
    if (end >= text.size()) reason += " (the file ends early)";
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + reason;
}

// The return after the switch runs only for a value outside the three enumerators.
const char* handlerClass(HandlerKind kind) {
    switch (kind) {
        case HandlerKind::Shader: return HOST_CLASS_SHADER_HANDLER;
        case HandlerKind::PixelFilter: return HOST_CLASS_PIXELFILTER_HANDLER;
        case HandlerKind::ImageFilter: return HOST_CLASS_IMAGEFILTER_HANDLER;
    }
    return HOST_CLASS_SHADER_HANDLER;
}

// A module the host has already loaded wins over the scene's "module". Loading another scene into
// a host therefore keeps the module it has. The returned module belongs to the host.
const Module& moduleFor(Host& host, const Scene& scene, const SceneLoadOptions& options) {
    if (!options.modulePath.empty()) return host.loadModule(options.modulePath);
    if (!host.modules().empty()) return *host.modules().front();
    if (!scene.modulePath.empty()) return host.loadModule(scene.modulePath);
    if (!options.fallbackModulePath.empty()) return host.loadModule(options.fallbackModulePath);
    throw SceneFileError("", "the scene attaches plug-ins but names no module and none was given");
}

// Each pass destroys the last instance; the loop ends only if destroyInstance takes the instance
// out of host.instances().
void clearHost(Host& host) {
    while (!host.instances().empty()) host.destroyInstance(*host.instances().back());
}

// The instances are made in the order the reader queued them. A failure part way through leaves
// the ones already made, and loadSceneText clears them.
void makeInstances(Host& host, const std::vector<PendingInstance>& pending, const SceneLoadOptions& options) {
    if (pending.empty()) return;
    const Module* module = nullptr;
    // A module that fails to load is reported against the "module" field.
    try {
        module = &moduleFor(host, host.scene(), options);
    } catch (const ModuleError& error) {
        throw SceneFileError("module", error.what());
    }
    // Every server must be known before anything is made.
    for (const PendingInstance& entry : pending)
        if (!module->findServer(handlerClass(entry.kind), entry.server))
            throw SceneFileError(fieldPath(entry.path, "server"), "unknown server \"" + entry.server + "\" (no " +
                                                                      handlerClass(entry.kind) + " of that name in " +
                                                                      module->label() + ")");
    // The second pass runs only once every server name has checked out in the first pass, so an
    // unknown name makes no instance at all.
    for (const PendingInstance& entry : pending) {
        ServerInstance* instance = nullptr;
        try {
            switch (entry.kind) {
                case HandlerKind::Shader:
                    // attachShader is expected to append this instance's slot to the surface's
                    // shader list, so back() is the slot whose enabled flag the file gives.
                    instance = &host.attachShader(*module, entry.server, *entry.surface);
                    entry.surface->shaders.back().enabled = entry.enabled;
                    break;
                case HandlerKind::PixelFilter: instance = &host.addPixelFilter(*module, entry.server, entry.enabled); break;
                case HandlerKind::ImageFilter: instance = &host.addImageFilter(*module, entry.server, entry.enabled); break;
            }
        } catch (const std::exception& error) {
            throw SceneFileError(fieldPath(entry.path, "server"), error.what());
        }
        // An entry without "data" is left as the server created it.
        if (!entry.hasData) continue;
        const std::string dataPath = fieldPath(entry.path, "data");
        std::string parseError;
        // The data text is parsed as a text block, and its state is handed to the instance's load
        // callback; a non-null HostError is the server's refusal.
        std::unique_ptr<TextBlockReader> reader = TextBlockReader::parse(entry.data, parseError);
        if (!reader) throw SceneFileError(dataPath, parseError);
        if (HostError refused = instance->load(reader->state()))
            throw SceneFileError(dataPath, std::string("the server could not load it: ") + refused);
    }
}

std::string directoryOf(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

}  // namespace

// Parsing and readSceneJson build everything in a separate ReadScene before the host is touched. A
// malformed file therefore leaves the current scene and instances as they were. hostChanged marks
// the point after which a failure must empty the host instead.
bool loadSceneText(Host& host, const std::string& text, const std::string& baseDirectory, const std::string& label,
                   const SceneLoadOptions& options, std::string& error) {
    bool hostChanged = false;
    try {
        Json root;
        try {
            root = Json::parse(text);
        } catch (const nlohmann::json::parse_error& parseError) {
            throw SceneFileError("", parseErrorText(parseError, text));
        }
        ReadScene read;
        readSceneJson(root, baseDirectory, read);
        clearHost(host);
        hostChanged = true;
        // The surfaces are heap records held through unique_ptr, so the surface pointers in
        // read.instances still point at the host's surfaces after the Scene is moved.
        host.setScene(std::move(read.scene));
        for (const std::string& warning : read.warnings) {
            Message message;
            message.kind = MessageKind::Warning;
            message.line1 = label + ": " + warning;
            host.messages().record(std::move(message));
        }
        makeInstances(host, read.instances, options);
        return true;
    } catch (const std::exception& failure) {
        error = label + ": " + failure.what();
        if (hostChanged) {
            clearHost(host);
            host.setScene(Scene());
        }
        return false;
    }
}

// The file is read in binary mode so the JSON text reaches the parser byte for byte.
bool loadSceneFile(Host& host, const std::string& path, const SceneLoadOptions& options, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    std::error_code code;
    // Opening a directory as an ifstream can succeed on some systems, so a directory is refused
    // separately.
    if (!file || std::filesystem::is_directory(path, code)) {
        error = path + ": cannot open the scene file";
        return false;
    }
    std::ostringstream content;
    content << file.rdbuf();
    // Images the instances name relative to the content folder are found beside the scene.
    if (!host.directories().contentSetExplicitly()) host.directories().setContent(directoryOf(path), false);
    // Relative paths inside the file are resolved against the scene file's own folder, not the
    // working directory.
    if (!loadSceneText(host, content.str(), directoryOf(path), path, options, error)) return false;
    // The file name is set only after a successful load, on the scene that is now the host's.
    host.scene().fileName = path;
    return true;
}

bool sceneFileText(Host& host, const std::string& directory, std::string& text, std::string& error) {
    try {
        text = formatSceneJson(writeSceneJson(host, directory));
        return true;
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
}

// The whole text is produced before the file is opened, because opening with trunc empties the
// file. A failing save callback therefore leaves an existing file as it was.
bool saveSceneFile(Host& host, const std::string& path, std::string& error) {
    std::string text;
    if (!sceneFileText(host, directoryOf(path), text, error)) {
        error = path + ": " + error;
        return false;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the stream, so a write error during the flush also shows in the state
    // checked next.
    file.close();
    if (!file) {
        error = path + ": cannot write the scene file";
        return false;
    }
    return true;
}

}  // namespace vhost
