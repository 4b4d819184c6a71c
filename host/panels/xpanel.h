// "LWXPanel": panels laid out by the host from a module's control list, data description and
// hints. Each XPanel is shown as a classic panel built through the host's own panel service, so
// it is drawn, scripted and opened live exactly like any other panel.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostapi/xpanel.h"

namespace vhost {

class XPanel;

// The XPanels a module made; bound while the host offers "LWXPanel".
class XPanels {
public:
    XPanels();
    ~XPanels();
    XPanels(const XPanels&) = delete;
    XPanels& operator=(const XPanels&) = delete;

    // The panel service the XPanels are built with (null: they cannot be shown).
    void setPanelFuncs(const HostPanelFuncs* panelFuncs) { panelFuncs_ = panelFuncs; }
    const HostPanelFuncs* panelFuncs() const { return panelFuncs_; }

    HostXPanelID create(int type, const HostXPanelControl* controls);
    void destroy(HostXPanelID panel);
    // The live XPanel behind a handle, or null for a handle this host did not make.
    XPanel* find(HostXPanelID panel) const;

    static const HostXPanelFuncs& table();

private:
    const HostPanelFuncs* panelFuncs_ = nullptr;
    std::map<HostXPanelID, std::unique_ptr<XPanel>> panels_;
};

}  // namespace vhost
