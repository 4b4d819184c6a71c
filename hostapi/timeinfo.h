/* "LW Time Info": the scene's current time and frame. */
#pragma once
#include "hostapi/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostTimeInfo {
    HostTime time;   /* seconds */
    HostFrame frame;
} HostTimeInfo;

#ifdef __cplusplus
}
#endif
