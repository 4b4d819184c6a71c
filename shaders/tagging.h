// The core that both tagging shaders (VozuZivuzu and the VavEvorova cel shaders) share: their
// handler activation, the surface registration under a group, the render start, end and frame
// steps, and the hand-off of each spot to the buffer writer.
#pragma once
#include <stdint.h>

#include "hostapi/hostapi.h"
#include "module/global.h"
#include "shaders/pierce.h"

// What one tagging shader server hands the host (its item functions are the core's own), and the
// owner kind the scene database counts it under (OWNER_VOZUZIVUZU or OWNER_VAVEVOROVA).
struct TagShaderFuncs {
    HandlerFuncs handler;
    int owner;
    void (*setGroup)(void *owner, int group);   // the scene editor column's group change
};

// Fills the shader handler tables; with item functions *bootMode becomes 1 and the scene
// editor column is registered, else 0. Returns the activation code.
int TagActivate(int version, HostGlobalFunc global, void *local, const TagShaderFuncs *funcs, int *bootMode);

// Clamps a group ID to 0-31.
int TagClampGroup(int group);
// In boot mode 1: takes the surface out of the registry and, when registered is 1, puts it
// back under group for owner kind.
void TagRegister(int bootMode, int owner, void *inst, HostSurfaceID surface, int registered, int group);

// Render start shared by the tagging shaders: the single-sample test, the scene database, the
// render buffer, the shade maps, the special buffers and the render matrix.
void TagRenderStart();
// Render end: frees the maps and the special buffers. Every tagging shader frees them, so a
// render with only one kind of tagging shader leaks nothing.
void TagRenderEnd();
// The first shader to see a new frame rebuilds the render matrix and clears the special buffers;
// the others skip it. Every call stores the time.
void TagFrameStart(HostFrame frame, HostTime time);

// Hands one spot to the buffer writer with the shader's tags and cel byte.
void TagSpot(HostShaderAccess *access, HostSurfaceID surface, int group, const SurfacePiercingParams *piercing,
             int normalType, uint8_t cel);
