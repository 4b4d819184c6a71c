// Turning the outline filter's visual editor on for a render, and the script that drives it.
#include "host/panels/visual_editor_run.h"

#include "host/host.h"
#include "host/panels/panel_session.h"

namespace vhost {

namespace {
constexpr const char* kOutlineFilter = "Veltor::ZazoDezive";
// The editor's render page (tab item 1) and its "VisualEditor" switch (control 16): by position,
// so the switch is found in every interface language.
constexpr const char* kSwitchOn = "choose @0 1\nset @16 1\nok\n";
}  // namespace

bool enableVisualEditor(Host& host, std::string& error) {
    const size_t count = instancesOfServer(host, kOutlineFilter).size();
    for (size_t n = 1; n <= count; ++n) {
        PanelSessionOptions options;
        options.server = kOutlineFilter;
        options.instance = static_cast<int>(n);
        options.scriptText = kSwitchOn;
        options.scriptName = "visual editor switch";
        const PanelSessionResult result = runInstancePanel(host, options);
        if (!result.ok) {
            error = result.error;
            return false;
        }
    }
    return true;
}

std::unique_ptr<PanelScriptRunner> visualEditorDriver(Host& host, const std::string& scriptPath) {
    if (scriptPath.empty()) return nullptr;
    return std::make_unique<PanelScriptRunner>(host.panels(), &host.requesters(), PanelScript::load(scriptPath));
}

}  // namespace vhost
