// One editing session of a plug-in instance's panel: find the N-th instance of a server in the
// host, activate its interface, show its panel (its own through options, or its XPanel through
// "LWXPanel") and drive it with a script. Used by `vhost panel` and the panel test fixture.
#pragma once

#include <string>
#include <vector>

#include "host/panels/panel_script.h"

namespace vhost {

class Host;
class ServerInstance;

// The instances of server in the order a user finds them: image filters, pixel filters, then
// the shaders of each surface in scene order.
std::vector<const ServerInstance*> instancesOfServer(Host& host, const std::string& server);

// Activates instance's interface and shows its panel: its XPanel through "LWXPanel" when it
// has one, else its options. Returns "" when a panel was shown without error, else one line.
std::string showInstancePanel(const ServerInstance& instance);

struct PanelSessionOptions {
    std::string server;
    int instance = 1;             // 1-based among instancesOfServer
    std::string scriptText;       // the script lines (may be empty)
    std::string scriptName = "script";
    std::string shotPath;         // picture of the outermost panel just before it closes; "" none
};

struct PanelSessionResult {
    bool ok = false;
    std::string error;                 // one line when !ok
    std::vector<std::string> shots;    // every picture written ("shot" lines, then shotPath)
};

// Never throws for bad input; errors come back as one line.
PanelSessionResult runInstancePanel(Host& host, const PanelSessionOptions& options);

}  // namespace vhost
