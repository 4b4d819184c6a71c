// The outline filter's visual editor in a render: every Veltor::ZazoDezive instance gets its
// "VisualEditor" switch on through its own editor panel, so each frame it filters opens the
// editor on the frame, driven by a panel script or closed at once.
#pragma once

#include <memory>
#include <string>

#include "host/panels/panel_script.h"

namespace vhost {

class Host;

// Switches the visual editor on in every Veltor::ZazoDezive instance of host. False with error
// when an instance's panel could not be driven.
bool enableVisualEditor(Host& host, std::string& error);

// The driver of the editors the render opens: the script's lines go to the panels as they open
// (null without a script: every editor closes at once with OK). Throws PanelScriptError when the
// file cannot be read or parsed.
std::unique_ptr<PanelScriptRunner> visualEditorDriver(Host& host, const std::string& scriptPath);

}  // namespace vhost
