// ZazoDezive persistence: the header and the option blocks, written in a fixed order and read
// back by id in any order, passing over blocks this version does not know.
#include "zazodezive/io.h"

#include <string.h>

namespace {

const uint32_t ID_HED1 = HOST_ID4('H', 'E', 'D', '1');
const uint32_t ID_OPT1 = HOST_ID4('O', 'P', 'T', '1');
const uint32_t ID_OHD1 = HOST_ID4('O', 'H', 'D', '1');
const uint32_t ID_OBO1 = HOST_ID4('O', 'B', 'O', '1');
const uint32_t ID_OMS1 = HOST_ID4('O', 'M', 'S', '1');
const uint32_t ID_OAA1 = HOST_ID4('O', 'A', 'A', '1');
const uint32_t ID_OGS1 = HOST_ID4('O', 'G', 'S', '1');
const uint32_t ID_OMP1 = HOST_ID4('O', 'M', 'P', '1');
const uint32_t ID_ORR1 = HOST_ID4('O', 'R', 'R', '1');

const HostBlockIdent headerBlock = {ID_HED1, "Header1"};
const HostBlockIdent rootBlocks[] = {
    {ID_OPT1, "OptionBlock1"},
    {HOST_ID4('L', 'H', 'D', '1'), "LayerHeader1"},
    {HOST_ID4('E', 'L', 'B', '1'), "CelEdgeLayerBlock1"},
    {HOST_ID4('H', 'L', 'B', '1'), "HalfToneLayerBlock1"},
    {0, nullptr},
};
const HostBlockIdent headerOnly[] = {headerBlock, {0, nullptr}};
const HostBlockIdent optionBlocks[] = {
    {ID_OHD1, "Opt_Header1"},     {ID_OBO1, "Opt_BufferOptimize1"}, {ID_OMS1, "Opt_MapSegment1"},
    {ID_OAA1, "Opt_AntiAlias1"},  {ID_OGS1, "Opt_GlobalSet1"},      {ID_OMP1, "Opt_MapPath1"},
    {ID_ORR1, "Opt_RayTrace1"},   {0, nullptr},
};
const int OPTION_BLOCK_COUNT = 7;

const HostBlockIdent *identOf(const HostBlockIdent *list, uint32_t id)
{
    for (; list->id; ++list)
        if (list->id == id)
            return list;
    return nullptr;
}

// Writes one leaf block around the values put by `body`.
template <typename Body>
void leaf(const HostSaveState *s, const HostBlockIdent *ident, Body body)
{
    s->beginBlock(s->writeData, ident, 1);
    body();
    s->endBlock(s->writeData);
}

void putI4(const HostSaveState *s, int value)
{
    const int32_t v = value;
    s->writeI4(s->writeData, &v, 1);
}

void putFP(const HostSaveState *s, float value)
{
    s->writeFP(s->writeData, &value, 1);
}

// Reads one I4 into an int field; a short block leaves the field as it was.
void getI4(const HostLoadState *s, int *field)
{
    int32_t v = 0;
    if (s->readI4(s->readData, &v, 1) == 1)
        *field = v;
}

void getFP(const HostLoadState *s, float *field)
{
    float v = 0;
    if (s->readFP(s->readData, &v, 1) == 1)
        *field = v;
}

void saveOption(const TTInstance *inst, const HostSaveState *s)
{
    leaf(s, identOf(optionBlocks, ID_OHD1), [&] { putI4(s, OPTION_BLOCK_COUNT); });
    leaf(s, identOf(optionBlocks, ID_OBO1), [&] {
        putI4(s, inst->bufferDivision);
        putI4(s, inst->bufferOptimize);
    });
    leaf(s, identOf(optionBlocks, ID_OMS1), [&] { putI4(s, inst->mapSegmentMB); });
    leaf(s, identOf(optionBlocks, ID_OAA1), [&] {
        putI4(s, inst->aaLevel);
        putI4(s, inst->aaAdaptive);
        putFP(s, inst->aaTolerance);
        putI4(s, inst->aaResampling);
        putI4(s, inst->haAntialias);
    });
    leaf(s, identOf(optionBlocks, ID_OGS1), [&] {
        putI4(s, inst->visualEditor);
        putI4(s, inst->useLWDepth);
        putI4(s, inst->toonMapOutput);
        putI4(s, inst->exportLayered);
        putI4(s, inst->disableVavEvorova);
        putI4(s, inst->disableColor);
        s->writeU1(s->writeData, inst->disableColorRGB, 3);
    });
    leaf(s, identOf(optionBlocks, ID_OMP1), [&] { s->writeStr(s->writeData, inst->mapPath); });
    leaf(s, identOf(optionBlocks, ID_ORR1), [&] {
        putI4(s, inst->rtTransparency);
        putFP(s, inst->rtTransparencyLimit);
        putI4(s, inst->rtReflection);
        putFP(s, inst->rtReflectionLimit);
    });
}

void loadOption(TTInstance *inst, const HostLoadState *s)
{
    while (uint32_t id = s->findBlock(s->readData, optionBlocks)) {
        if (id == ID_OBO1) {
            getI4(s, &inst->bufferDivision);
            getI4(s, &inst->bufferOptimize);
        } else if (id == ID_OMS1) {
            getI4(s, &inst->mapSegmentMB);
        } else if (id == ID_OAA1) {
            getI4(s, &inst->aaLevel);
            getI4(s, &inst->aaAdaptive);
            getFP(s, &inst->aaTolerance);
            getI4(s, &inst->aaResampling);
            getI4(s, &inst->haAntialias);
        } else if (id == ID_OGS1) {
            getI4(s, &inst->visualEditor);
            getI4(s, &inst->useLWDepth);
            getI4(s, &inst->toonMapOutput);
            getI4(s, &inst->exportLayered);
            getI4(s, &inst->disableVavEvorova);
            getI4(s, &inst->disableColor);
            uint8_t rgb[3];
            if (s->readU1(s->readData, rgb, 3) == 3)
                memcpy(inst->disableColorRGB, rgb, 3);
        } else if (id == ID_OMP1) {
            char path[sizeof(inst->mapPath)];
            if (s->readStr(s->readData, path, sizeof(path)) >= 0) {
                path[sizeof(path) - 1] = '\0';
                memcpy(inst->mapPath, path, sizeof(path));
            }
        } else if (id == ID_ORR1) {
            getI4(s, &inst->rtTransparency);
            getFP(s, &inst->rtTransparencyLimit);
            getI4(s, &inst->rtReflection);
            getFP(s, &inst->rtReflectionLimit);
        }
        s->endBlock(s->readData);
    }
    // Values a damaged file could hold that later code would index or divide with.
    if (inst->aaLevel < 0 || inst->aaLevel > 4)
        inst->aaLevel = 0;
    if (inst->bufferDivision < 1)
        inst->bufferDivision = 1;
    if (inst->mapSegmentMB < 1)
        inst->mapSegmentMB = 1;
}

} // namespace

void TT_SaveMain(const TTInstance *inst, const HostSaveState *state)
{
    if (!inst || !state)
        return;
    const int layerCount = 0;
    leaf(state, &headerBlock, [&] {
        putI4(state, TT_SAVE_VERSION);
        putI4(state, 2 + 2 * layerCount);
    });
    state->beginBlock(state->writeData, &rootBlocks[0], 0);
    saveOption(inst, state);
    state->endBlock(state->writeData);
}

int TT_LoadMain(TTInstance *inst, const HostLoadState *state)
{
    if (!inst || !state || state->findBlock(state->readData, headerOnly) != ID_HED1)
        return 0;
    int version = 0, blockCount = 0;
    getI4(state, &version);
    getI4(state, &blockCount);
    state->endBlock(state->readData);
    if (version != TT_SAVE_VERSION)
        return 1;  // an older layout: its blocks mean other things, keep the defaults
    for (int n = 1; n < blockCount; ++n) {
        const uint32_t id = state->findBlock(state->readData, rootBlocks);
        if (!id)
            break;
        if (id == ID_OPT1)
            loadOption(inst, state);
        state->endBlock(state->readData);
    }
    return 1;
}
