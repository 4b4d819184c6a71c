// Value records as a module fills them for the panel service's set calls.
#pragma once

#include "hostapi/panel.h"

inline HostPanelValue intValue(int number) {
    HostPanelValue value{};
    value.type = HOST_PV_INT;
    value.intv.value = number;
    return value;
}

inline HostPanelValue pointerValue(void* pointer) {
    HostPanelValue value{};
    value.type = HOST_PV_PTR;
    value.ptr.ptr = pointer;
    return value;
}
