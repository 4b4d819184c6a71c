// What the module-side panel tests stand on: the real module (VELTOR_MODULE_EN / _JA) loaded into
// a host with a scene (JSON text or file), the N-th instance of a server opened in its panel and
// driven by a script, and what came out: the saved scene, the server's saved data, the picture,
// the error. Pictures are compared with goldens through panel_golden.h.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/panels/panel_session.h"
#include "host/scene/scene_file.h"
#include "nlohmann/json.hpp"
#include "tests/panels/panel_golden.h"

namespace panel_test {

// Where pictures of a test go: a folder of its own under the system's temporary folder.
inline std::string scratchPath(const std::string& name) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("veltor_panels_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

struct PanelRun {
    bool ok = false;
    std::string error;               // one line when !ok
    std::string shotPath;            // the picture of the outermost panel, "" when none asked
    std::vector<std::string> shots;  // every picture written
};

class PanelFixture {
public:
    // modulePath: VELTOR_MODULE_EN (default) or VELTOR_MODULE_JA.
    explicit PanelFixture(std::string modulePath = VELTOR_MODULE_EN) : modulePath_(std::move(modulePath)) {}

    vhost::Host& host() { return *host_; }

    // Loads a scene from JSON text (relative paths from the source folder) or a file.
    bool loadSceneText(const std::string& json, std::string& error) {
        vhost::SceneLoadOptions options;
        options.modulePath = modulePath_;
        return vhost::loadSceneText(*host_, json, VELTOR_SOURCE_DIR, "scene", options, error);
    }
    bool loadSceneFile(const std::string& path, std::string& error) {
        vhost::SceneLoadOptions options;
        options.modulePath = modulePath_;
        return vhost::loadSceneFile(*host_, path, options, error);
    }

    // Opens the instance-th (from 1) instance of server in its panel and runs script.
    // shotName: a file name for the outermost panel's picture (under scratchPath), "" for none.
    PanelRun open(const std::string& server, int instance, const std::string& script,
                  const std::string& shotName = "") {
        vhost::PanelSessionOptions options;
        options.server = server;
        options.instance = instance;
        options.scriptText = script;
        options.scriptName = "script";
        if (!shotName.empty()) options.shotPath = scratchPath(shotName);
        const vhost::PanelSessionResult result = vhost::runInstancePanel(*host_, options);
        PanelRun run;
        run.ok = result.ok;
        run.error = result.error;
        run.shotPath = options.shotPath;
        run.shots = result.shots;
        return run;
    }

    // The instance-th instance of server, or null.
    const vhost::ServerInstance* instance(const std::string& server, int instance = 1) {
        const auto all = vhost::instancesOfServer(*host_, server);
        return instance >= 1 && instance <= static_cast<int>(all.size()) ? all[static_cast<size_t>(instance - 1)] : nullptr;
    }

    // The scene as the scene writer saves it (every instance's data through its save).
    std::string sceneText() {
        std::string text, error;
        if (!vhost::sceneFileText(*host_, VELTOR_SOURCE_DIR, text, error)) ADD_FAILURE() << error;
        return text;
    }

    // The saved "data" of the instance-th instance of server in the saved scene (null when absent).
    nlohmann::json instanceData(const std::string& server, int instance = 1) {
        const nlohmann::json scene = nlohmann::json::parse(sceneText(), nullptr, false);
        int seen = 0;
        const auto search = [&](const nlohmann::json& list) -> nlohmann::json {
            if (!list.is_array()) return nullptr;
            for (const auto& entry : list)
                if (entry.value("server", "") == server && ++seen == instance) return entry.value("data", nlohmann::json());
            return nullptr;
        };
        for (const char* list : {"imageFilters", "pixelFilters"}) {
            nlohmann::json found = search(scene.value(list, nlohmann::json()));
            if (!found.is_null()) return found;
        }
        for (const auto& object : scene.value("objects", nlohmann::json::array()))
            for (const auto& surface : object.value("surfaces", nlohmann::json::array())) {
                nlohmann::json found = search(surface.value("shaders", nlohmann::json()));
                if (!found.is_null()) return found;
            }
        return nullptr;
    }

private:
    std::string modulePath_;
    std::unique_ptr<vhost::Host> host_ = std::make_unique<vhost::Host>();
};

}  // namespace panel_test
