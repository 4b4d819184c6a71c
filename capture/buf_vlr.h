// The shader side of the capture: what a tagging shader hands over for each shaded spot (with the
// surface piercing parameters, whose masks say what a pierced spot records), and where the
// sample goes (the special buffers, ray info for the pixel filter, or the calling
// thread's booster slot), following transparent and mirroring surfaces when asked.
#pragma once
#include <stdint.h>

#include "capture/vlbuf.h"
#include "hostapi/hostapi.h"
#include "module/tls.h"

#define PIERCING_TARGETS 32

// Which groups a surface pierces through to, and what a pierced spot records.
struct SurfacePiercingParams {
    uint32_t targetMask;                 // bit i: targets of group i show through
    double opacity[PIERCING_TARGETS];    // weight of each target group's colour, 0-1
    int32_t renderMode[PIERCING_TARGETS];// 0 "SurfaceColor", 1 "RayTrace"
    uint32_t objectIDMask;               // bit i: record the target's object ID
    uint32_t surfaceIDMask;              // bit i: record the target's surface ID
    uint32_t depthMask;                  // bit i: record the target's depth
    int32_t drawSurface;                 // 1: this surface records itself as a target
};

// The shader's piercing step for one spot (shaders/pierce.h): 1 when the spot was pierced, out
// then describing the target.
typedef int (*PierceStep)(uint32_t thread, int group, int surfaceIndex, int primary,
                          HostShaderAccess *access, const SurfacePiercingParams *params,
                          PiercingTargetRecord *out);

// What a tagging shader hands to the buffer writer for one spot.
struct ShadeTagRequest {
    HostSurfaceID surface;
    int groupID;
    const SurfacePiercingParams *piercing;
    PierceStep pierce;     // run before the sample is taken; null: the spot is never pierced
    int normalType;        // 0 smooth, 1 flat, 2 smooth + bump
    uint8_t cel;           // the shader's cel value (0 from the tagging shader)
    int boosterCall;       // the shader state: 1 while the pixel filter traces
    int directWrite;       // the shader mode: 1 when shaders write complete records
};

void bufferShading(HostShaderAccess *access, const ShadeTagRequest *request);

int getShaderPrimBuffer(const HostShaderAccess *access, int surfaceIndex, int objectIndex,
                        int pierced, const SurfacePiercingParams *mask,
                        PiercingTargetRecord *result, PrimPack *out);
int getShaderVectBuffer(const HostShaderAccess *access, int normalType, int pierced,
                        PiercingTargetRecord *result, VectPack *out);
double getShaderDepthBuffer(const HostShaderAccess *access, int pierced,
                            const SurfacePiercingParams *mask, PiercingTargetRecord *result);
int transTrace(HostShaderAccess *access, int primary, uint32_t thread);
int reflecTrace(HostShaderAccess *access, int primary, uint32_t thread);
void calcTransRay(const HostShaderAccess *access, int refract, double ratio, double out[3]);
void calcReflecRay(const HostShaderAccess *access, double out[3]);
