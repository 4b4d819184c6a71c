// VavEvorova presets: the preset shelf client, the load-target mask that picks which parts of a
// stored preset are taken, and the thumbnail.
#pragma once
#include <stdint.h>

#include "hostapi/images.h"

struct VavEvorovaInstance;

// Bits of the load-target mask, in the order of the "LoadTarget" buttons.
enum {
    CS_LT_GROUPID = 1u << 0,
    CS_LT_LIGHTLIST = 1u << 1,
    CS_LT_PIERCING = 1u << 2,
    CS_LT_CEL_ZONE = 1u << 3,
    CS_LT_CEL_BRIGHT = 1u << 4,
    CS_LT_CEL_COLOR = 1u << 5,
    CS_LT_CEL_TEXTURE = 1u << 6,
    CS_LT_SPEC_ZONE = 1u << 7,
    CS_LT_SPEC_BRIGHT = 1u << 8,
    CS_LT_SPEC_COLOR = 1u << 9,
    CS_LT_SPEC_TYPE = 1u << 10,
    CS_LT_PAINTMAP = 1u << 11,
    CS_LT_TONEMAP = 1u << 12,
    CS_LT_EXPANSION = 1u << 13,
    CS_LT_ALL = (1u << 14) - 1
};

// Copies the parts of preset that mask selects into inst.
void CSapplyMask(VavEvorovaInstance *inst, const VavEvorovaInstance *preset, uint32_t mask);
// The 128 x 64 RGB thumbnail of the instance's cel keys; null without the image utility.
HostPixmapID CSmakeThumbnail(const VavEvorovaInstance *inst);
// Adds the instance to the preset shelf under name and comment; 0 on success.
int CSaddPreset(VavEvorovaInstance *inst, const char *name, const char *comment);
// Shows the shelf for this instance's client.
void CSopenShelf(VavEvorovaInstance *inst);
// Drops the instance's shelf client.
void CSreleaseShelf(VavEvorovaInstance *inst);
// The interface's command hook: "AddPreset <name>\t<comment>", "LoadTarget <mask>" (decimal or
// 0x hex) and "OpenShelf"; null on success, else a message.
const char *CScommand(VavEvorovaInstance *inst, const char *command);
