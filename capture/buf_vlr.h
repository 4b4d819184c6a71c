// The shader side of the capture: what a tagging shader hands over for each shaded spot, and
// where the sample goes (the special buffers, ray info for the pixel filter, or the calling
// thread's booster slot), following transparent and mirroring surfaces when asked.
#pragma once
#include <stdint.h>

#include "capture/vlbuf.h"
#include "hostapi/hostapi.h"
#include "shaders/pierce.h"

// What a tagging shader hands to the buffer writer for one spot.
struct ShadeTagRequest {
    HostSurfaceID surface;
    int groupID;
    const SurfacePiercingParams *piercing;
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
