// Finding an instance, activating its interface and running its panel under a script.
#include "host/panels/panel_session.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "host/host.h"
#include "hostapi/module.h"
#include "hostapi/services.h"
#include "hostapi/xpanel.h"

namespace vhost {
namespace {

// Whether path can be written, checked without leaving a file behind.
bool writable(const std::string& path) {
    // Existence is recorded first so that only a file this check created is removed. Opening with
    // "ab" appends, so an existing picture is never truncated.
    const bool existed = access(path.c_str(), F_OK) == 0;
    FILE* file = std::fopen(path.c_str(), "ab");
    if (!file) return false;
    std::fclose(file);
    if (!existed) std::remove(path.c_str());
    return true;
}

}  // namespace

// Instances are collected as image filters, then pixel filters, then each surface's shaders in
// scene order. This order defines the 1-based instance numbers runInstancePanel accepts.
std::vector<const ServerInstance*> instancesOfServer(Host& host, const std::string& server) {
    std::vector<const ServerInstance*> found;
    const auto take = [&](const std::vector<const ServerInstance*>& list) {
        for (const ServerInstance* instance : list)
            if (instance->serverName() == server) found.push_back(instance);
    };
    take(host.instancesOf(HandlerKind::ImageFilter));
    take(host.instancesOf(HandlerKind::PixelFilter));
    for (Surface* surface : host.scene().surfaces()) take(host.shadersOf(*surface));
    return found;
}

std::string showInstancePanel(const ServerInstance& instance) {
    const std::string& server = instance.serverName();
    HostInterface ui{};
    if (instance.activateInterface(ui, &Host::globalLookup) != HOST_AFUNC_OK)
        return "server \"" + server + "\" has no interface";
    // An interface with an XPanel is posted through the XPanel service and never reaches the
    // options callback.
    if (ui.panel) {
        auto* xpanels = static_cast<const HostXPanelFuncs*>(Host::globalLookup(HOST_XPANELFUNCS_NAME, 0));
        if (!xpanels)
            return "server \"" + server + "\" shows an XPanel, but the host offers no \"" + HOST_XPANELFUNCS_NAME +
                   "\" service";
        xpanels->post(static_cast<HostXPanelID>(ui.panel));
        return "";
    }
    // A classic panel runs through the options callback; a non-null HostError becomes the message,
    // prefixed with the server name.
    if (!ui.options) return "server \"" + server + "\" has no panel";
    if (HostError error = ui.options(ui.inst)) return server + ": " + error;
    return "";
}

PanelSessionResult runInstancePanel(Host& host, const PanelSessionOptions& options) {
    PanelSessionResult result;
    // Each early return hands back a copy of result, with ok false and the message set.
    const auto failWith = [&result](const std::string& message) {
        result.ok = false;
        result.error = message;
        return result;
    };
    std::unique_ptr<PanelScriptRunner> runner;
    // The runner is built before any panel opens, so as the driver it is ready to take a blocking
    // open's lines. A parse error returns before the scene is searched.
    try {
        runner = std::make_unique<PanelScriptRunner>(host.panels(), &host.requesters(),
                                                     PanelScript::parse(options.scriptText, options.scriptName));
    } catch (const PanelScriptError& error) {
        return failWith(error.what());
    }
    const std::vector<const ServerInstance*> instances = instancesOfServer(host, options.server);
    if (instances.empty()) return failWith("the scene has no instance of server \"" + options.server + "\"");
    // The instance number is 1-based: instance 2 of 3 selects instances[1].
    if (options.instance < 1 || options.instance > static_cast<int>(instances.size()))
        return failWith("no instance " + std::to_string(options.instance) + " of \"" + options.server + "\" (the scene has " +
                        std::to_string(instances.size()) + ")");
    // The picture path is tested before the interface is shown, so an unwritable path fails
    // without opening a panel.
    if (!options.shotPath.empty() && !writable(options.shotPath))
        return failWith("cannot write the panel picture " + options.shotPath);
    const ServerInstance& instance = *instances[static_cast<size_t>(options.instance - 1)];

    std::string shotError;
    if (!options.shotPath.empty()) {
        // The hook writes the outermost panel's picture just before it closes. A failed write
        // leaves its message in shotError and records no shot. The hook captures locals by
        // reference, so it is removed again before they go out of scope.
        host.panels().setBeforeOutermostCloses([&](Panel& panel) {
            if (!panel.writePng(options.shotPath, shotError)) return;
            result.shots.push_back(options.shotPath);
        });
    }
    const std::string panelError = showInstancePanel(instance);
    // A blocking open has already run its lines inside showInstancePanel. finish runs the rest
    // against panels left open and closes them.
    runner->finish();
    host.panels().setBeforeOutermostCloses(nullptr);
    host.requesters().clearAnswers();  // answers the panel never asked for end with its script
    // Pictures from "shot" lines come first, followed by the session's own picture.
    std::vector<std::string> shots = runner->shots();
    shots.insert(shots.end(), result.shots.begin(), result.shots.end());
    result.shots = shots;
    // Errors rank script first, then the panel's, then the picture's, so only the first one found
    // is reported.
    if (runner->failed()) return failWith(runner->error());
    if (!panelError.empty()) return failWith(panelError);
    if (!shotError.empty()) return failWith(shotError);
    result.ok = true;
    return result;
}

}  // namespace vhost
