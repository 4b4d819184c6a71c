// The C tables of "LWPanelServices" (with its draw funcs), "RasterServices" and
// "LWM: Dynamic Conversion", and their registration. The tables reach the host's PanelSystem
// through its service binding.
#pragma once

#include "hostapi/panel.h"

namespace vhost {

class ServiceRegistry;

const HostPanelFuncs& panelFuncsTable();
const HostPanelDrawFuncs& panelDrawFuncsTable();
const HostRasterFuncs& rasterFuncsTable();

// Offers the panel services under their names. The XPanel service ("LWXPanel") belongs here
// too: one more registry.add beside these.
void offerPanelServices(ServiceRegistry& registry);

}  // namespace vhost
