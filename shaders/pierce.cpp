// Surface piercing parameters: defaults and their stored block.
#include "shaders/pierce.h"

void SP_SetDefaults(SurfacePiercingParams *params)
{
    if (!params)
        return;
    params->targetMask = 0;
    for (int i = 0; i < PIERCING_TARGETS; ++i) {
        params->opacity[i] = 1.0;
        params->renderMode[i] = 1;
    }
    params->objectIDMask = 0xFFFFFFFFu;
    params->surfaceIDMask = 0xFFFFFFFFu;
    params->depthMask = 0xFFFFFFFFu;
    params->drawSurface = 0;
}

void SP_Save(const HostSaveState *state, const SurfacePiercingParams *params)
{
    if (!state || !params)
        return;
    state->writeU4(state->writeData, &params->targetMask, 1);
    for (int i = 0; i < PIERCING_TARGETS; ++i) {
        const float opacity = static_cast<float>(params->opacity[i]);
        state->writeFP(state->writeData, &opacity, 1);
        state->writeI4(state->writeData, &params->renderMode[i], 1);
    }
    state->writeU4(state->writeData, &params->objectIDMask, 1);
    state->writeU4(state->writeData, &params->surfaceIDMask, 1);
    state->writeU4(state->writeData, &params->depthMask, 1);
    state->writeI4(state->writeData, &params->drawSurface, 1);
}

int SP_Load(const HostLoadState *state, SurfacePiercingParams *params)
{
    if (!state || !params)
        return 0;
    void *data = state->readData;
    if (state->readU4(data, &params->targetMask, 1) != 1)
        return 0;
    for (int i = 0; i < PIERCING_TARGETS; ++i) {
        float opacity = 0.0f;
        if (state->readFP(data, &opacity, 1) != 1)
            return 0;
        params->opacity[i] = opacity;
        if (state->readI4(data, &params->renderMode[i], 1) != 1)
            return 0;
    }
    if (state->readU4(data, &params->objectIDMask, 1) != 1 ||
        state->readU4(data, &params->surfaceIDMask, 1) != 1 ||
        state->readU4(data, &params->depthMask, 1) != 1 ||
        state->readI4(data, &params->drawSurface, 1) != 1)
        return 0;
    return 1;
}
