// "LWM: Dynamic Conversion": a typed number with an optional unit read into the base unit of a
// kind (pixels, percent, metres, degrees). Also what Float, Percent and Angle controls use for
// typed values.
#pragma once

#include <string>

#include "hostapi/panel.h"

namespace vhost {

// Reads text as a number of unit kind (HOST_UNIT_*); false (value untouched) on garbage or a
// unit of another kind.
bool convertUnitText(const std::string& text, int unit, double& value);

const HostDynaConvertFuncs& dynaConvertTable();

}  // namespace vhost
