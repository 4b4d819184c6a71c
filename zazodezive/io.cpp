// ZazoDezive persistence: the header, the option blocks and the layer blocks with their stroke
// FX groups, written in a fixed order and read back by id in any order (blocks this version does
// not know are passed over); the version 120 layout; image references as file names.
#include "zazodezive/io.h"

#include <stdio.h>
#include <string.h>

#include "lang/lang.h"
#include "module/common.h"
#include "module/global.h"

namespace {

// ---- block ids -------------------------------------------------------------------------------

#define ID(a, b, c, d) HOST_ID4(a, b, c, d)

const uint32_t ID_HED1 = ID('H', 'E', 'D', '1');
const uint32_t ID_OPT1 = ID('O', 'P', 'T', '1');
const uint32_t ID_LHD1 = ID('L', 'H', 'D', '1');
const uint32_t ID_ELB1 = ID('E', 'L', 'B', '1');
const uint32_t ID_HLB1 = ID('H', 'L', 'B', '1');

const uint32_t ID_OHD1 = ID('O', 'H', 'D', '1');
const uint32_t ID_OBO1 = ID('O', 'B', 'O', '1');
const uint32_t ID_OMS1 = ID('O', 'M', 'S', '1');
const uint32_t ID_OAA1 = ID('O', 'A', 'A', '1');
const uint32_t ID_OGS1 = ID('O', 'G', 'S', '1');
const uint32_t ID_OMP1 = ID('O', 'M', 'P', '1');
const uint32_t ID_ORR1 = ID('O', 'R', 'R', '1');

const uint32_t ID_EPN1 = ID('E', 'P', 'N', '1');
const uint32_t ID_EPI1 = ID('E', 'P', 'I', '1');
const uint32_t ID_EPA1 = ID('E', 'P', 'A', '1');
const uint32_t ID_ESD1 = ID('E', 'S', 'D', '1');
const uint32_t ID_EPS1 = ID('E', 'P', 'S', '1');
const uint32_t ID_EDS1 = ID('E', 'D', 'S', '1');
const uint32_t ID_EFO1 = ID('E', 'F', 'O', '1');
const uint32_t ID_EFG1 = ID('E', 'F', 'G', '1');
const uint32_t ID_EGX1 = ID('E', 'G', 'X', '1');
const uint32_t ID_EFD1 = ID('E', 'F', 'D', '1');
const uint32_t ID_EDX1 = ID('E', 'D', 'X', '1');
const uint32_t ID_EFS1 = ID('E', 'F', 'S', '1');
const uint32_t ID_EFP1 = ID('E', 'F', 'P', '1');
const uint32_t ID_EFB1 = ID('E', 'F', 'B', '1');
const uint32_t ID_EBX1 = ID('E', 'B', 'X', '1');
const uint32_t ID_EFL1 = ID('E', 'F', 'L', '1');
const uint32_t ID_EEF1 = ID('E', 'E', 'F', '1');

const uint32_t ID_ESI1 = ID('E', 'S', 'I', '1');
const uint32_t ID_EST1 = ID('E', 'S', 'T', '1');
const uint32_t ID_ETN1 = ID('E', 'T', 'N', '1');
const uint32_t ID_ESG1 = ID('E', 'S', 'G', '1');
const uint32_t ID_EGI1 = ID('E', 'G', 'I', '1');
const uint32_t ID_EGK1 = ID('E', 'G', 'K', '1');
const uint32_t ID_ESR1 = ID('E', 'S', 'R', '1');

const uint32_t ID_HBS1 = ID('H', 'B', 'S', '1');
const uint32_t ID_HTN1 = ID('H', 'T', 'N', '1');
const uint32_t ID_HTX1 = ID('H', 'T', 'X', '1');
const uint32_t ID_HTP1 = ID('H', 'T', 'P', '1');
const uint32_t ID_HBF1 = ID('H', 'B', 'F', '1');
const uint32_t ID_HGD1 = ID('H', 'G', 'D', '1');

// The version 120 layout.
const uint32_t ID_EDG1 = ID('E', 'D', 'G', '1');
const uint32_t ID_HLF1 = ID('H', 'L', 'F', '1');
const uint32_t ID_PNT1 = ID('P', 'N', 'T', '1');
const uint32_t ID_EPTX = ID('E', 'P', 'T', 'X');
const uint32_t ID_ETX1 = ID('E', 'T', 'X', '1');
const uint32_t ID_ERND = ID('E', 'R', 'N', 'D');
const uint32_t ID_EFL2 = ID('E', 'F', 'L', '2');
const uint32_t ID_EEG1 = ID('E', 'E', 'G', '1');
const uint32_t ID_ECT1 = ID('E', 'C', 'T', '1');
const uint32_t ID_HCL1 = ID('H', 'C', 'L', '1');
const uint32_t ID_HGL2 = ID('H', 'G', 'L', '2');

const HostBlockIdent headerOnly[] = {{ID_HED1, "Header1"}, {0, nullptr}};
const HostBlockIdent rootBlocks[] = {
    {ID_OPT1, "OptionBlock1"},       {ID_LHD1, "LayerHeader1"},
    {ID_ELB1, "CelEdgeLayerBlock1"}, {ID_HLB1, "HalfToneLayerBlock1"},
    {0, nullptr},
};
const HostBlockIdent optionBlocks[] = {
    {ID_OHD1, "Opt_Header1"},    {ID_OBO1, "Opt_BufferOptimize1"}, {ID_OMS1, "Opt_MapSegment1"},
    {ID_OAA1, "Opt_AntiAlias1"}, {ID_OGS1, "Opt_GlobalSet1"},      {ID_OMP1, "Opt_MapPath1"},
    {ID_ORR1, "Opt_RayTrace1"},  {0, nullptr},
};
const HostBlockIdent edgeBlocks[] = {
    {ID_EPN1, "Edge_PenPrm1"},      {ID_EPI1, "Edge_PenImage1"},     {ID_EPA1, "Edge_PenAnti1"},
    {ID_ESD1, "Edge_SFXdummy1"},    {ID_EPS1, "Edge_StrokeFX1"},     {ID_EDS1, "Edge_DstPrm1"},
    {ID_EFO1, "Edge_ObjectFlag1"},  {ID_EFG1, "Edge_GeometryFlag1"}, {ID_EGX1, "Edge_GeometryFX1"},
    {ID_EFD1, "Edge_DepthFlag1"},   {ID_EDX1, "Edge_DepthFX1"},      {ID_EFS1, "Edge_SurfFlag1"},
    {ID_EFP1, "Edge_GroupFlag1"},   {ID_EFB1, "Edge_BufferFlag1"},   {ID_EBX1, "Edge_BufferFX1"},
    {ID_EFL1, "Edge_OutlineFlag1"}, {ID_EEF1, "Edge_EtcFlag1"},      {0, nullptr},
};
const HostBlockIdent fxBlocks[] = {
    {ID_ESI1, "SFX_ID1"},       {ID_EST1, "SFX_Texture1"}, {ID_ETN1, "SFX_TexName1"},
    {ID_ESG1, "SFX_Gradient1"}, {ID_EGI1, "SFX_GradItem1"}, {ID_EGK1, "SFX_GradKey1"},
    {ID_ESR1, "SFX_Random1"},   {0, nullptr},
};
const HostBlockIdent toneBlocks[] = {
    {ID_HBS1, "Tone_BaseColor1"}, {ID_HTN1, "Tone_ToneColor1"}, {ID_HTX1, "Tone_Texture1"},
    {ID_HTP1, "Tone_ToneParam1"}, {ID_HBF1, "Tone_Buffer1"},    {ID_HGD1, "Tone_Gradient1"},
    {0, nullptr},
};
const HostBlockIdent oldRootBlocks[] = {
    {ID_LHD1, "LayerHeader1"}, {ID_OPT1, "Option1"},   {ID_EDG1, "CelEdge1"},
    {ID_HLF1, "HalfTone1"},    {ID_PNT1, "PaintMap1"}, {0, nullptr},
};
const HostBlockIdent oldEdgeBlocks[] = {
    {ID_EPN1, "E_PenPrm1"},   {ID_EPTX, "E_PenTex1"},  {ID_ETX1, "E_Texture1"},
    {ID_ERND, "E_Rand1"},     {ID_EFL2, "E_Follower2"}, {ID_EEG1, "E_EdgeFlag1"},
    {ID_ECT1, "E_CutID1"},    {0, nullptr},
};
const HostBlockIdent oldToneBlocks[] = {
    {ID_HCL1, "H_Color1"},     {ID_HTN1, "H_Tone1"}, {ID_HBF1, "H_Buffer1"},
    {ID_HGL2, "H_Gradient2"},  {0, nullptr},
};

const int OPTION_BLOCK_COUNT = 7;
const int EDGE_BLOCK_COUNT = 22;
const int TONE_BLOCK_COUNT = 6;
const int PAINT_BLOCK_COUNT = 2;
// Keys kept per gradient when reading; more than any editor makes, and it bounds the work a
// damaged stream can cause.
const int MAX_LOADED_KEYS = 4096;

const HostBlockIdent *identOf(const HostBlockIdent *list, uint32_t id)
{
    for (; list->id; ++list)
        if (list->id == id)
            return list;
    return nullptr;
}

// ---- values ----------------------------------------------------------------------------------

// Writes one block around the values or sub-blocks put by `body`.
template <typename Body>
void block(const HostSaveState *s, const HostBlockIdent *list, uint32_t id, int isLeaf, Body body)
{
    s->beginBlock(s->writeData, identOf(list, id), isLeaf);
    body();
    s->endBlock(s->writeData);
}

void putI4(const HostSaveState *s, int value)
{
    const int32_t v = value;
    s->writeI4(s->writeData, &v, 1);
}

void putU4(const HostSaveState *s, uint32_t value)
{
    s->writeU4(s->writeData, &value, 1);
}

void putFP(const HostSaveState *s, float value)
{
    s->writeFP(s->writeData, &value, 1);
}

void putRGB(const HostSaveState *s, const uint8_t rgb[3])
{
    s->writeU1(s->writeData, rgb, 3);
}

// Writes at most maxChars characters of text.
void putStr(const HostSaveState *s, const char *text, size_t maxChars)
{
    char buffer[TT_FILE_NAME_SIZE];
    if (maxChars >= sizeof(buffer))
        maxChars = sizeof(buffer) - 1;
    size_t length = text ? strlen(text) : 0;
    if (length > maxChars)
        length = maxChars;
    if (length)
        memcpy(buffer, text, length);
    buffer[length] = '\0';
    s->writeStr(s->writeData, buffer);
}

// Each read leaves its field as it was when the block holds no such value.
void getI4(const HostLoadState *s, int *field)
{
    int32_t v = 0;
    if (s->readI4(s->readData, &v, 1) == 1)
        *field = v;
}

void getU4(const HostLoadState *s, uint32_t *field)
{
    uint32_t v = 0;
    if (s->readU4(s->readData, &v, 1) == 1)
        *field = v;
}

void getFP(const HostLoadState *s, float *field)
{
    float v = 0;
    if (s->readFP(s->readData, &v, 1) == 1)
        *field = v;
}

// An I4 stored for a float field (the version 120 layout).
void getI4AsFP(const HostLoadState *s, float *field)
{
    int32_t v = 0;
    if (s->readI4(s->readData, &v, 1) == 1)
        *field = static_cast<float>(v);
}

void getRGB(const HostLoadState *s, uint8_t rgb[3])
{
    uint8_t v[3];
    if (s->readU1(s->readData, v, 3) == 3)
        memcpy(rgb, v, 3);
}

// Reads a string of at most size - 1 characters; 1 when one was read.
int getStr(const HostLoadState *s, char *text, int size)
{
    char buffer[TT_FILE_NAME_SIZE];
    if (size > static_cast<int>(sizeof(buffer)))
        size = static_cast<int>(sizeof(buffer));
    const int length = s->readStr(s->readData, buffer, size);
    if (length < 0)
        return 0;
    buffer[length < size ? length : size - 1] = '\0';
    memcpy(text, buffer, strlen(buffer) + 1);
    return 1;
}

// Sub-blocks of the current block, found by id until count were read or none is left.
template <typename Each>
void forBlocks(const HostLoadState *s, const HostBlockIdent *list, int count, Each each)
{
    for (int n = 0; n < count; ++n) {
        const uint32_t id = s->findBlock(s->readData, list);
        if (!id)
            return;
        each(id);
        s->endBlock(s->readData);
    }
}
const int ALL_BLOCKS = 0x7FFFFFFF;

// ---- checks on loaded values -------------------------------------------------------------------

void keepInRange(int *value, int count, int fallback)
{
    if (*value < 0 || *value >= count)
        *value = fallback;
}

void checkFloParam(TTFloParam *p)
{
    keepInRange(&p->floSource, FLO_SOURCE_COUNT, 0);
    keepInRange(&p->floMode, FLO_MODE_COUNT, FLO_MODE_REPLACE);
    p->floItemName[FLO_ITEMNAME_SIZE - 1] = '\0';
}

void checkEdge(EdgeLayerData *d)
{
    keepInRange(&d->penType, TT_PEN_TYPES, 0);
    keepInRange(&d->normalUnit, 2, 0);
    keepInRange(&d->bufferSource, TT_BUFFER_SOURCES, 0);
    keepInRange(&d->bufferMode, 2, 0);
    keepInRange(&d->outlineSide, 3, 0);
    keepInRange(&d->zCheck, 3, 2);
    for (int i = 0; i < TT_FX_COUNT; ++i) {
        keepInRange(&d->fxTexture[i].texMode, FLO_MODE_COUNT, FLO_MODE_REPLACE);
        keepInRange(&d->fxRandom[i].rndMode, FLO_MODE_COUNT, FLO_MODE_REPLACE);
        checkFloParam(&d->fxParam[i]);
    }
    checkFloParam(&d->distFX);
    checkFloParam(&d->normalFX);
    checkFloParam(&d->depthFX);
    checkFloParam(&d->bufferFX);
}

void checkTone(ToneLayerData *d)
{
    keepInRange(&d->baseMode, 3, 0);
    keepInRange(&d->colorMode, 2, 0);
    keepInRange(&d->toneType, TT_TONE_TYPES, 0);
    keepInRange(&d->inputSource, FLO_SOURCE_COUNT, 0);
    checkFloParam(&d->gradient);
}

// ---- image names -----------------------------------------------------------------------------
//
// Names inside the content folder are stored relative to it and begin with a backslash, the
// form scenes made on Windows hosts carry. Scenes and settings files move between platforms,
// so both '\' and '/' count as separators when a name is cut or resolved.

bool isSeparator(char c)
{
    return c == '\\' || c == '/';
}

const char *directoryOf(const char *kind)
{
    HostDirectoryFuncs *dirs = getService<HostDirectoryFuncs>(&LWDIRINFOFUNC_GLOBAL_TBL);
    const char *dir = dirs && dirs->directory ? dirs->directory(kind) : nullptr;
    return dir && dir[0] ? dir : nullptr;
}

// Length of folder without its trailing separators.
size_t folderLength(const char *folder)
{
    size_t length = strlen(folder);
    while (length > 0 && isSeparator(folder[length - 1]))
        --length;
    return length;
}

// The part of path below folder (starting at its separator), or null when path is not inside.
const char *insideFolder(const char *path, const char *folder)
{
    const size_t length = folderLength(folder);
    for (size_t i = 0; i < length; ++i) {
        const bool same = path[i] == folder[i] || (isSeparator(path[i]) && isSeparator(folder[i]));
        if (!same)
            return nullptr;
    }
    return isSeparator(path[length]) ? path + length : nullptr;
}

// Copies text into out (size bytes), cut to fit.
void copyCut(char *out, size_t size, const char *text)
{
    snprintf(out, size, "%s", text);
}

// The file a stored name refers to: relative names are joined to the content folder.
void resolveName(const char *name, char *out, size_t size)
{
    const char *content = name[0] == '\\' ? directoryOf("Content") : nullptr;
    if (!content) {
        copyCut(out, size, name);
        return;
    }
    const char *rest = name;
    while (isSeparator(*rest))
        ++rest;
    const size_t folder = folderLength(content);
    snprintf(out, size, "%.*s/%s", static_cast<int>(folder), content, rest);
    const size_t length = strlen(out);
    for (char *c = out + (folder < length ? folder : length); *c; ++c)
        if (isSeparator(*c))
            *c = '/';
}

// The last folder a replacement image was picked from; empty until the first pick.
char lastPickedFolder[TT_FILE_NAME_SIZE];

HostImageID askForAnotherImage(const char *name)
{
    HostMessageFuncs *messages = getService<HostMessageFuncs>(&LWMESSAGEFUNCS_GLOBAL_TBL);
    if (!messages || !messages->yesNo)
        return nullptr;
    char line[TT_FILE_NAME_SIZE + 64];
    snprintf(line, sizeof(line), vl_text(TXT_IMAGE_NOT_FOUND), name);
    if (messages->yesNo("Veltor Error Load Failed", line, vl_text(TXT_ANOTHER_FILE)) != 1)
        return nullptr;

    HostImageList *images = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
    if (!images)
        return nullptr;
    char path[TT_FILE_NAME_SIZE] = "";
    char fullName[TT_FILE_NAME_SIZE] = "";
    if (lastPickedFolder[0]) {
        copyCut(path, sizeof(path), lastPickedFolder);
    } else {
        const char *start = directoryOf("Images");
        if (!start)
            start = directoryOf("Content");
        if (start)
            copyCut(path, sizeof(path), start);
    }
    if (!vl_RequestLoadFile("LoadImage", path, fullName, sizeof(fullName)))
        return nullptr;
    if (path[0])
        copyCut(lastPickedFolder, sizeof(lastPickedFolder), path);
    return images->load(fullName);
}

// ---- stroke FX groups --------------------------------------------------------------------------

void saveFXprm(const HostSaveState *s, int index, TTTexInput *tex, const TTFloParam *grad,
               const TTRandInput *rnd)
{
    const int keys = grad ? flo_getKeyNum(grad) : 0;
    const int count = 1 + (tex ? 2 : 0) + (grad ? 2 + keys : 0) + (rnd ? 1 : 0);
    block(s, fxBlocks, ID_ESI1, 1, [&] {
        putI4(s, index);
        putI4(s, count);
    });
    if (tex) {
        block(s, fxBlocks, ID_EST1, 1, [&] {
            putI4(s, tex->texEnabled);
            putI4(s, tex->texMode);
            putFP(s, tex->texStrength);
            putI4(s, tex->texShiftX);
            putI4(s, tex->texShiftY);
            putI4(s, tex->texInvert);
            putI4(s, tex->texScreen);
        });
        char name[TT_FILE_NAME_SIZE];
        GetTexFileName(&tex->texImage, name);
        block(s, fxBlocks, ID_ETN1, 1, [&] { putStr(s, name, TT_FILE_NAME_SIZE - 1); });
    }
    if (grad) {
        block(s, fxBlocks, ID_ESG1, 1, [&] {
            putI4(s, keys);
            putI4(s, grad->floEnabled);
            putI4(s, grad->floMode);
            putI4(s, grad->floSource);
            putFP(s, grad->floMin);
            putFP(s, grad->floMax);
        });
        const char *itemName = grad->floItem ? vl_itemIDtoName(grad->floItem, HOST_ITEM_LIGHT) : nullptr;
        if (!itemName)
            itemName = grad->floItemName;
        block(s, fxBlocks, ID_EGI1, 1, [&] { putStr(s, itemName, FLO_ITEMNAME_SIZE - 1); });
        for (const TTFloKey *k = grad->floKeys; k; k = k->next) {
            block(s, fxBlocks, ID_EGK1, 1, [&] {
                putFP(s, k->pos);
                putFP(s, k->value);
                putI4(s, k->keyType);
                putI4(s, k->keyFlag);
            });
        }
    }
    if (rnd) {
        block(s, fxBlocks, ID_ESR1, 1, [&] {
            putI4(s, rnd->rndEnabled);
            putI4(s, rnd->rndMode);
            putFP(s, rnd->rndMin);
            putFP(s, rnd->rndMax);
        });
    }
}

// One FX group as read, before it is placed in its slot.
struct FXGroup {
    int index;
    TTTexInput tex;
    char texName[TT_FILE_NAME_SIZE];
    TTFloParam grad;
    TTRandInput rnd;
};

// Adds a key read from storage; keys keep their stored order among equal positions.
void addLoadedKey(TTFloParam *grad, float pos, float value, int keyType, int keyFlag)
{
    if (flo_getKeyNum(grad) < MAX_LOADED_KEYS)
        flo_addKeyLast(grad, pos, value, keyType, keyFlag);
}

// Reads the sub-blocks of one FX group into group, whose fields hold the defaults first.
void loadFXprm(const HostLoadState *s, FXGroup *group)
{
    forBlocks(s, fxBlocks, ALL_BLOCKS, [&](uint32_t id) {
        if (id == ID_ESI1) {
            getI4(s, &group->index);
        } else if (id == ID_EST1) {
            getI4(s, &group->tex.texEnabled);
            getI4(s, &group->tex.texMode);
            getFP(s, &group->tex.texStrength);
            getI4(s, &group->tex.texShiftX);
            getI4(s, &group->tex.texShiftY);
            getI4(s, &group->tex.texInvert);
            getI4(s, &group->tex.texScreen);
        } else if (id == ID_ETN1) {
            getStr(s, group->texName, sizeof(group->texName));
        } else if (id == ID_ESG1) {
            int keys = 0;
            getI4(s, &keys);
            getI4(s, &group->grad.floEnabled);
            getI4(s, &group->grad.floMode);
            getI4(s, &group->grad.floSource);
            getFP(s, &group->grad.floMin);
            getFP(s, &group->grad.floMax);
        } else if (id == ID_EGI1) {
            getStr(s, group->grad.floItemName, FLO_ITEMNAME_SIZE);
        } else if (id == ID_EGK1) {
            float pos = 0, value = 0;
            int keyType = FLO_KEY_LINEAR, keyFlag = 0;
            if (s->readFP(s->readData, &pos, 1) != 1 || s->readFP(s->readData, &value, 1) != 1)
                return;
            getI4(s, &keyType);
            getI4(s, &keyFlag);
            addLoadedKey(&group->grad, pos, value, keyType, keyFlag);
        } else if (id == ID_ESR1) {
            getI4(s, &group->rnd.rndEnabled);
            getI4(s, &group->rnd.rndMode);
            getFP(s, &group->rnd.rndMin);
            getFP(s, &group->rnd.rndMax);
        }
    });
}

// Moves the gradient read into its record; the record's old keys are freed.
void placeGradient(TTFloParam *to, TTFloParam *from, int target)
{
    flo_delKeyAll(to);
    *to = *from;
    to->target = target;
    from->floKeys = nullptr;
    checkFloParam(to);
}

// An FX group that fills one of the six pen value slots, named by its "SFX_ID1".
void loadStrokeFX(const HostLoadState *s, EdgeLayerData *d, int defaultIndex)
{
    FXGroup group;
    memset(&group, 0, sizeof(group));
    group.index = defaultIndex;
    const int slot0 = defaultIndex >= 0 && defaultIndex < TT_FX_COUNT ? defaultIndex : 0;
    group.tex = d->fxTexture[slot0];
    group.tex.texImage = nullptr;
    group.grad = d->fxParam[slot0];
    group.grad.floKeys = nullptr;
    group.rnd = d->fxRandom[slot0];
    loadFXprm(s, &group);
    const int slot = group.index;
    if (slot < 0 || slot >= TT_FX_COUNT) {
        flo_delKeyAll(&group.grad);  // a slot that does not exist: the group is skipped
        return;
    }
    group.tex.texTarget = slot;
    group.tex.texImage = group.texName[0] ? LoadTexImage(group.texName) : nullptr;
    d->fxTexture[slot] = group.tex;
    group.rnd.rndTarget = slot;
    d->fxRandom[slot] = group.rnd;
    placeGradient(&d->fxParam[slot], &group.grad, slot);
}

// An FX group that holds a gradient only and fills a fixed record.
void loadGradientFX(const HostLoadState *s, TTFloParam *grad)
{
    FXGroup group;
    memset(&group, 0, sizeof(group));
    group.grad = *grad;
    group.grad.floKeys = nullptr;
    loadFXprm(s, &group);
    placeGradient(grad, &group.grad, 0);
}

// ---- layers ----------------------------------------------------------------------------------

int layerBlockSize(int type)
{
    if (type == TT_LAYER_EDGE)
        return EDGE_BLOCK_COUNT;
    if (type == TT_LAYER_TONE)
        return TONE_BLOCK_COUNT;
    return PAINT_BLOCK_COUNT;
}

void saveEdgeLayer(const HostSaveState *s, EdgeLayerData *d)
{
    const HostBlockIdent *L = edgeBlocks;
    block(s, L, ID_EPN1, 1, [&] {
        putRGB(s, d->penColor);
        putI4(s, d->penType);
        putFP(s, d->opacity);
        putFP(s, d->penSize);
        putFP(s, d->penSizePct);
        putFP(s, d->softness);
        putFP(s, d->stretch);
        putFP(s, d->angle);
        putFP(s, d->space);
    });
    char name[TT_FILE_NAME_SIZE];
    GetTexFileName(&d->penImage, name);
    block(s, L, ID_EPI1, 1, [&] { putStr(s, name, TT_FILE_NAME_SIZE - 1); });
    block(s, L, ID_EPA1, 1, [&] {
        putI4(s, d->penAntialias);
        putI4(s, d->texAntialias);
        putFP(s, d->texAAStrength);
        putI4(s, d->pixelBlending);
        putFP(s, d->haStrength);
    });
    block(s, L, ID_ESD1, 1, [&] { putI4(s, d->sfxDummy); });
    for (int i = 0; i < TT_FX_COUNT; ++i)
        block(s, L, ID_EPS1, 0, [&] {
            saveFXprm(s, i, &d->fxTexture[i], &d->fxParam[i], &d->fxRandom[i]);
        });
    block(s, L, ID_EDS1, 0, [&] { saveFXprm(s, 0, nullptr, &d->distFX, nullptr); });
    block(s, L, ID_EFO1, 1, [&] {
        putI4(s, d->objectBorder);
        putI4(s, d->objectExpand);
    });
    block(s, L, ID_EFG1, 1, [&] {
        putI4(s, d->normalEdge);
        putI4(s, d->normalUnit);
        putFP(s, d->normalParam);
        putFP(s, d->mountain);
        putFP(s, d->valley);
    });
    block(s, L, ID_EGX1, 0, [&] { saveFXprm(s, 0, nullptr, &d->normalFX, nullptr); });
    block(s, L, ID_EFD1, 1, [&] {
        putI4(s, d->depthBorder);
        putFP(s, d->depthThreshold);
    });
    block(s, L, ID_EDX1, 0, [&] { saveFXprm(s, 0, nullptr, &d->depthFX, nullptr); });
    block(s, L, ID_EFS1, 1, [&] { putI4(s, d->surfaceBorder); });
    block(s, L, ID_EFP1, 1, [&] { putI4(s, d->groupBorder); });
    block(s, L, ID_EFB1, 1, [&] {
        putI4(s, d->bufferBorder);
        putI4(s, d->bufferSource);
        putI4(s, d->bufferAllPixels);
        putI4(s, d->bufferMode);
        putFP(s, d->bufferThreshold);
        putI4(s, d->bufferInvert);
    });
    block(s, L, ID_EBX1, 0, [&] { saveFXprm(s, 0, nullptr, &d->bufferFX, nullptr); });
    // These two hold values but are opened as non-leaf blocks, as files have always had them.
    block(s, L, ID_EFL1, 0, [&] {
        putI4(s, d->outline);
        putI4(s, d->outlineSide);
    });
    block(s, L, ID_EEF1, 0, [&] {
        putU4(s, d->cutMask);
        putI4(s, d->overDraw);
        putI4(s, d->zCheck);
    });
}

void loadEdgeLayer(const HostLoadState *s, EdgeLayerData *d, int count)
{
    int strokeFX = 0;
    forBlocks(s, edgeBlocks, count, [&](uint32_t id) {
        if (id == ID_EPN1) {
            getRGB(s, d->penColor);
            getI4(s, &d->penType);
            getFP(s, &d->opacity);
            getFP(s, &d->penSize);
            getFP(s, &d->penSizePct);
            getFP(s, &d->softness);
            getFP(s, &d->stretch);
            getFP(s, &d->angle);
            getFP(s, &d->space);
        } else if (id == ID_EPI1) {
            char name[TT_FILE_NAME_SIZE] = "";
            if (getStr(s, name, sizeof(name)) && name[0])
                d->penImage = LoadTexImage(name);
        } else if (id == ID_EPA1) {
            getI4(s, &d->penAntialias);
            getI4(s, &d->texAntialias);
            getFP(s, &d->texAAStrength);
            getI4(s, &d->pixelBlending);
            getFP(s, &d->haStrength);
        } else if (id == ID_ESD1) {
            getI4(s, &d->sfxDummy);
        } else if (id == ID_EPS1) {
            loadStrokeFX(s, d, strokeFX++);
        } else if (id == ID_EDS1) {
            loadGradientFX(s, &d->distFX);
        } else if (id == ID_EFO1) {
            getI4(s, &d->objectBorder);
            getI4(s, &d->objectExpand);
        } else if (id == ID_EFG1) {
            getI4(s, &d->normalEdge);
            getI4(s, &d->normalUnit);
            getFP(s, &d->normalParam);
            getFP(s, &d->mountain);
            getFP(s, &d->valley);
        } else if (id == ID_EGX1) {
            loadGradientFX(s, &d->normalFX);
        } else if (id == ID_EFD1) {
            getI4(s, &d->depthBorder);
            getFP(s, &d->depthThreshold);
        } else if (id == ID_EDX1) {
            loadGradientFX(s, &d->depthFX);
        } else if (id == ID_EFS1) {
            getI4(s, &d->surfaceBorder);
        } else if (id == ID_EFP1) {
            getI4(s, &d->groupBorder);
        } else if (id == ID_EFB1) {
            getI4(s, &d->bufferBorder);
            getI4(s, &d->bufferSource);
            getI4(s, &d->bufferAllPixels);
            getI4(s, &d->bufferMode);
            getFP(s, &d->bufferThreshold);
            getI4(s, &d->bufferInvert);
        } else if (id == ID_EBX1) {
            loadGradientFX(s, &d->bufferFX);
        } else if (id == ID_EFL1) {
            getI4(s, &d->outline);
            getI4(s, &d->outlineSide);
        } else if (id == ID_EEF1) {
            getU4(s, &d->cutMask);
            getI4(s, &d->overDraw);
            getI4(s, &d->zCheck);
        }
    });
    checkEdge(d);
}

void saveToneLayer(const HostSaveState *s, ToneLayerData *d)
{
    const HostBlockIdent *L = toneBlocks;
    block(s, L, ID_HBS1, 1, [&] {
        putI4(s, d->baseMode);
        putRGB(s, d->baseColor);
    });
    block(s, L, ID_HTN1, 1, [&] {
        putI4(s, d->colorMode);
        putRGB(s, d->toneColor);
        putI4(s, d->drawMode);
        putI4(s, d->colorDrawMode);
    });
    char name[TT_FILE_NAME_SIZE];
    GetTexFileName(&d->toneImage, name);
    block(s, L, ID_HTX1, 1, [&] { putStr(s, name, TT_FILE_NAME_SIZE - 1); });
    block(s, L, ID_HTP1, 1, [&] {
        putI4(s, d->toneType);
        putFP(s, d->thickness);
        putFP(s, d->spaceX);
        putFP(s, d->spaceY);
        putFP(s, d->shiftX);
        putFP(s, d->shiftY);
        putFP(s, d->toneAlpha);
        putI4(s, d->toneSmoothing);
    });
    block(s, L, ID_HBF1, 1, [&] {
        putI4(s, d->inputBuffer);
        putI4(s, d->inputSource);
    });
    block(s, L, ID_HGD1, 0, [&] { saveFXprm(s, 0, nullptr, &d->gradient, nullptr); });
}

void loadToneLayer(const HostLoadState *s, ToneLayerData *d, int count)
{
    forBlocks(s, toneBlocks, count, [&](uint32_t id) {
        if (id == ID_HBS1) {
            getI4(s, &d->baseMode);
            getRGB(s, d->baseColor);
        } else if (id == ID_HTN1) {
            getI4(s, &d->colorMode);
            getRGB(s, d->toneColor);
            getI4(s, &d->drawMode);
            getI4(s, &d->colorDrawMode);
        } else if (id == ID_HTX1) {
            char name[TT_FILE_NAME_SIZE] = "";
            if (getStr(s, name, sizeof(name)) && name[0])
                d->toneImage = LoadTexImage(name);
        } else if (id == ID_HTP1) {
            getI4(s, &d->toneType);
            getFP(s, &d->thickness);
            getFP(s, &d->spaceX);
            getFP(s, &d->spaceY);
            getFP(s, &d->shiftX);
            getFP(s, &d->shiftY);
            getFP(s, &d->toneAlpha);
            getI4(s, &d->toneSmoothing);
        } else if (id == ID_HBF1) {
            getI4(s, &d->inputBuffer);
            getI4(s, &d->inputSource);
        } else if (id == ID_HGD1) {
            loadGradientFX(s, &d->gradient);
        }
    });
    checkTone(d);
}

// ---- options ---------------------------------------------------------------------------------

void saveOption(const TTInstance *inst, const HostSaveState *s)
{
    const HostBlockIdent *L = optionBlocks;
    block(s, L, ID_OHD1, 1, [&] { putI4(s, OPTION_BLOCK_COUNT); });
    block(s, L, ID_OBO1, 1, [&] {
        putI4(s, inst->bufferDivision);
        putI4(s, inst->bufferOptimize);
    });
    block(s, L, ID_OMS1, 1, [&] { putI4(s, inst->mapSegmentMB); });
    block(s, L, ID_OAA1, 1, [&] {
        putI4(s, inst->aaLevel);
        putI4(s, inst->aaAdaptive);
        putFP(s, inst->aaTolerance);
        putI4(s, inst->aaResampling);
        putI4(s, inst->haAntialias);
    });
    block(s, L, ID_OGS1, 1, [&] {
        putI4(s, inst->visualEditor);
        putI4(s, inst->useLWDepth);
        putI4(s, inst->toonMapOutput);
        putI4(s, inst->exportLayered);
        putI4(s, inst->disableVavEvorova);
        putI4(s, inst->disableColor);
        putRGB(s, inst->disableColorRGB);
    });
    block(s, L, ID_OMP1, 1, [&] { putStr(s, inst->mapPath, sizeof(inst->mapPath) - 1); });
    block(s, L, ID_ORR1, 1, [&] {
        putI4(s, inst->rtTransparency);
        putFP(s, inst->rtTransparencyLimit);
        putI4(s, inst->rtReflection);
        putFP(s, inst->rtReflectionLimit);
    });
}

// Values a damaged file could hold that later code would index or divide with.
void checkOptions(TTInstance *inst)
{
    keepInRange(&inst->aaLevel, 5, 0);
    keepInRange(&inst->aaResampling, 2, 0);
    keepInRange(&inst->toonMapOutput, 3, 0);
    if (inst->bufferDivision < 1)
        inst->bufferDivision = 1;
    if (inst->mapSegmentMB < 1)
        inst->mapSegmentMB = 1;
}

void loadOption(TTInstance *inst, const HostLoadState *s)
{
    forBlocks(s, optionBlocks, ALL_BLOCKS, [&](uint32_t id) {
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
            getRGB(s, inst->disableColorRGB);
        } else if (id == ID_OMP1) {
            getStr(s, inst->mapPath, sizeof(inst->mapPath));
        } else if (id == ID_ORR1) {
            getI4(s, &inst->rtTransparency);
            getFP(s, &inst->rtTransparencyLimit);
            getI4(s, &inst->rtReflection);
            getFP(s, &inst->rtReflectionLimit);
        }
    });
    checkOptions(inst);
}

// ---- the version 120 layout ----------------------------------------------------------------------

// A gradient of the old layout: key count, switch, source, mode, range, keys, item name.
void loadOldGradient(const HostLoadState *s, TTFloParam *grad)
{
    int keys = 0;
    getI4(s, &keys);
    getI4(s, &grad->floEnabled);
    getI4(s, &grad->floSource);
    getI4(s, &grad->floMode);
    getFP(s, &grad->floMin);
    getFP(s, &grad->floMax);
    flo_delKeyAll(grad);
    for (int k = 0; k < keys; ++k) {
        float pos = 0, value = 0;
        int32_t keyType = 0;
        if (s->readFP(s->readData, &pos, 1) != 1 || s->readFP(s->readData, &value, 1) != 1 ||
            s->readI4(s->readData, &keyType, 1) != 1)
            break;
        addLoadedKey(grad, pos, value, keyType, 0);
    }
    getStr(s, grad->floItemName, FLO_ITEMNAME_SIZE);
    checkFloParam(grad);
}

void loadOldEdge(const HostLoadState *s, EdgeLayerData *d, int count)
{
    forBlocks(s, oldEdgeBlocks, count, [&](uint32_t id) {
        if (id == ID_EPN1) {
            getRGB(s, d->penColor);
            getFP(s, &d->opacity);
            getI4(s, &d->penType);
            getI4AsFP(s, &d->penSize);
            getI4AsFP(s, &d->softness);
            getI4AsFP(s, &d->stretch);
            getI4AsFP(s, &d->angle);
            getI4(s, &d->penAntialias);
            getI4AsFP(s, &d->space);
            getI4AsFP(s, &d->penSizePct);
            getI4(s, &d->texAntialias);
            getI4(s, &d->pixelBlending);
            getFP(s, &d->texAAStrength);
            getFP(s, &d->haStrength);
        } else if (id == ID_EPTX) {
            char name[TT_FILE_NAME_SIZE] = "";
            if (getStr(s, name, sizeof(name)) && name[0])
                d->penImage = LoadTexImage(name);
        } else if (id == ID_ETX1) {
            TTTexInput *tex = &d->fxTexture[TT_FX_PENSIZE];
            char name[TT_FILE_NAME_SIZE] = "";
            getStr(s, name, sizeof(name));
            getFP(s, &tex->texStrength);
            getI4(s, &tex->texShiftX);
            getI4(s, &tex->texShiftY);
            getI4(s, &tex->texInvert);
            getI4(s, &tex->texScreen);
            if (name[0])
                tex->texImage = LoadTexImage(name);
        } else if (id == ID_ERND) {
            for (TTRandInput &rnd : d->fxRandom) {
                getI4(s, &rnd.rndEnabled);
                getFP(s, &rnd.rndMin);
                getFP(s, &rnd.rndMax);
            }
        } else if (id == ID_EFL2) {
            getI4(s, &d->sfxDummy);
            for (TTFloParam &grad : d->fxParam)
                loadOldGradient(s, &grad);
        } else if (id == ID_EEG1) {
            getFP(s, &d->mountain);
            getFP(s, &d->valley);
            getI4(s, &d->objectBorder);
            getI4(s, &d->objectExpand);
            getI4(s, &d->normalEdge);
            getI4(s, &d->surfaceBorder);
            getI4(s, &d->groupBorder);
            getI4(s, &d->overDraw);
            getI4(s, &d->depthBorder);
            getFP(s, &d->depthThreshold);
            getI4(s, &d->normalUnit);
            getFP(s, &d->normalParam);
            getI4(s, &d->bufferBorder);
            getI4(s, &d->bufferSource);
            getFP(s, &d->bufferThreshold);
            getI4(s, &d->zCheck);
            getI4(s, &d->outline);
            getI4(s, &d->outlineSide);
            d->objectExpand = 0;  // the expand mark did not exist yet
        } else if (id == ID_ECT1) {
            getU4(s, &d->cutMask);
        }
    });
    checkEdge(d);
}

void loadOldTone(const HostLoadState *s, ToneLayerData *d, int count)
{
    forBlocks(s, oldToneBlocks, count, [&](uint32_t id) {
        if (id == ID_HCL1) {
            getI4(s, &d->baseMode);
            getI4(s, &d->drawMode);
            getRGB(s, d->baseColor);
            int16_t colorMode = 0;
            if (s->readI2(s->readData, &colorMode, 1) == 1)
                d->colorMode = colorMode;
            getI4(s, &d->colorDrawMode);
            getRGB(s, d->toneColor);
        } else if (id == ID_HTN1) {
            getI4(s, &d->toneType);
            getFP(s, &d->toneAlpha);
            getI4AsFP(s, &d->thickness);
            getI4AsFP(s, &d->spaceX);
            getI4AsFP(s, &d->spaceY);
            getI4AsFP(s, &d->shiftX);
            getI4AsFP(s, &d->shiftY);
            char name[TT_FILE_NAME_SIZE] = "";
            if (getStr(s, name, sizeof(name)) && name[0])
                d->toneImage = LoadTexImage(name);
        } else if (id == ID_HBF1) {
            getI4(s, &d->inputSource);
            getI4(s, &d->inputBuffer);
        } else if (id == ID_HGL2) {
            loadOldGradient(s, &d->gradient);
            // The old layout names the gradient's light at once.
            if (d->gradient.floItemName[0]) {
                d->gradient.floItem = vl_nametoItemID(d->gradient.floItemName, HOST_ITEM_LIGHT);
                if (d->gradient.floItem)
                    d->gradient.floItemName[0] = '\0';
            }
        }
    });
    checkTone(d);
}

void loadOldOption(TTInstance *inst, const HostLoadState *s)
{
    getI4(s, &inst->haAntialias);
    getI4(s, &inst->toonMapOutput);
    getStr(s, inst->mapPath, sizeof(inst->mapPath));
    getI4(s, &inst->exportLayered);
    int unused = 0;
    getI4(s, &unused);
    inst->useLWDepth = 0;
    getI4(s, &inst->visualEditor);
    getI4(s, &inst->disableVavEvorova);
    checkOptions(inst);
}

} // namespace

// ---- image names -----------------------------------------------------------------------------

void GetTexFileName(HostImageID *image, char name[TT_FILE_NAME_SIZE])
{
    name[0] = '\0';
    if (!image || !*image)
        return;
    HostImageList *images = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
    const char *file = images && CheckImageList(*image) ? images->filename(*image, 0) : nullptr;
    if (!file || !file[0]) {
        *image = nullptr;
        return;
    }
    const char *content = directoryOf("Content");
    const char *rest = content ? insideFolder(file, content) : nullptr;
    if (!rest) {
        copyCut(name, TT_FILE_NAME_SIZE, file);
        return;
    }
    while (isSeparator(*rest))
        ++rest;
    snprintf(name, TT_FILE_NAME_SIZE, "\\%s", rest);
    for (char *c = name; *c; ++c)
        if (isSeparator(*c))
            *c = '\\';
}

HostImageID LoadTexImage(const char *name)
{
    HostImageList *images = getService<HostImageList>(&LWIMAGELIST_GLOBAL_TBL);
    if (!name || !name[0] || !images)
        return nullptr;
    char path[1024];
    resolveName(name, path, sizeof(path));
    if (HostImageID image = images->load(path))
        return image;
    return askForAnotherImage(name);
}

// ---- the stream --------------------------------------------------------------------------------

void TT_SaveMain(TTInstance *inst, const HostSaveState *state)
{
    if (!inst || !state)
        return;
    int layerCount = 0;
    for (const TTLayer *layer = inst->layerHead; layer; layer = layer->next)
        if (layer->data && (layer->type == TT_LAYER_EDGE || layer->type == TT_LAYER_TONE))
            ++layerCount;
    block(state, headerOnly, ID_HED1, 1, [&] {
        putI4(state, TT_SAVE_VERSION);
        putI4(state, 2 + 2 * layerCount);
    });
    block(state, rootBlocks, ID_OPT1, 0, [&] { saveOption(inst, state); });
    for (TTLayer *layer = inst->layerHead; layer; layer = layer->next) {
        if (!layer->data || (layer->type != TT_LAYER_EDGE && layer->type != TT_LAYER_TONE))
            continue;
        block(state, rootBlocks, ID_LHD1, 1, [&] {
            putI4(state, layerBlockSize(layer->type));
            putI4(state, layer->enabled);
            putI4(state, layer->type);
            putU4(state, layer->groupMask);
            putStr(state, layer->name, TT_LAYER_NAME_STORED);
        });
        if (layer->type == TT_LAYER_EDGE)
            block(state, rootBlocks, ID_ELB1, 0, [&] {
                saveEdgeLayer(state, static_cast<EdgeLayerData *>(layer->data));
            });
        else
            block(state, rootBlocks, ID_HLB1, 0, [&] {
                saveToneLayer(state, static_cast<ToneLayerData *>(layer->data));
            });
    }
}

int TT_LoadMain(TTInstance *inst, const HostLoadState *state)
{
    if (!inst || !state || state->findBlock(state->readData, headerOnly) != ID_HED1)
        return 0;
    int version = 0, blockCount = 0;
    getI4(state, &version);
    getI4(state, &blockCount);
    state->endBlock(state->readData);
    if (version != TT_SAVE_VERSION && version != TT_SAVE_VERSION_OLD)
        return 1;  // a layout this version cannot read: keep what the instance has
    DelAllLayer(inst);
    if (version == TT_SAVE_VERSION_OLD) {
        TT_LoadMainOld(inst, state);
    } else {
        // The layer the next layer block belongs to, and how many sub-blocks its header announced.
        TTLayer *pending = nullptr;
        int pendingBlocks = 0;
        forBlocks(state, rootBlocks, blockCount - 1, [&](uint32_t id) {
            if (id == ID_OPT1) {
                loadOption(inst, state);
            } else if (id == ID_LHD1) {
                int enabled = 1, type = -1;
                uint32_t groupMask = 1;
                char name[TT_LAYER_NAME_STORED + 1] = "";
                pendingBlocks = 0;
                getI4(state, &pendingBlocks);
                getI4(state, &enabled);
                getI4(state, &type);
                getU4(state, &groupMask);
                const int named = getStr(state, name, sizeof(name));
                pending = AddLayer(inst, type, -1);  // null for a type without a record
                if (pending) {
                    pending->enabled = enabled;
                    pending->groupMask = groupMask;
                    if (named)
                        memcpy(pending->name, name, sizeof(name));
                }
            } else if ((id == ID_ELB1 || id == ID_HLB1) && pending) {
                if (id == ID_ELB1 && pending->type == TT_LAYER_EDGE)
                    loadEdgeLayer(state, static_cast<EdgeLayerData *>(pending->data), pendingBlocks);
                else if (id == ID_HLB1 && pending->type == TT_LAYER_TONE)
                    loadToneLayer(state, static_cast<ToneLayerData *>(pending->data), pendingBlocks);
                pending = nullptr;
            }
        });
    }
    inst->layerCount = GetLayerNum(inst);
    inst->currentLayer = inst->layerHead;
    return 1;
}

void TT_LoadMainOld(TTInstance *inst, const HostLoadState *state)
{
    if (!inst || !state)
        return;
    TTLayer *pending = nullptr;
    int pendingBlocks = 0;
    forBlocks(state, oldRootBlocks, ALL_BLOCKS, [&](uint32_t id) {
        if (id == ID_OPT1) {
            loadOldOption(inst, state);
        } else if (id == ID_LHD1) {
            int enabled = 1, type = -1;
            uint32_t groupMask = 1;
            char name[TT_LAYER_NAME_STORED + 1] = "";
            pendingBlocks = 0;
            getI4(state, &enabled);
            getI4(state, &type);
            const int named = getStr(state, name, sizeof(name));
            getU4(state, &groupMask);
            getI4(state, &pendingBlocks);
            // Paint-map layers (type 2) have no record: they are dropped.
            pending = AddLayer(inst, type, -1);
            if (pending) {
                pending->enabled = enabled;
                pending->groupMask = groupMask;
                if (named)
                    memcpy(pending->name, name, sizeof(name));
            }
        } else if ((id == ID_EDG1 || id == ID_HLF1) && pending) {
            if (id == ID_EDG1 && pending->type == TT_LAYER_EDGE)
                loadOldEdge(state, static_cast<EdgeLayerData *>(pending->data), pendingBlocks);
            else if (id == ID_HLF1 && pending->type == TT_LAYER_TONE)
                loadOldTone(state, static_cast<ToneLayerData *>(pending->data), pendingBlocks);
            pending = nullptr;
        }
    });
    inst->layerCount = GetLayerNum(inst);
    inst->currentLayer = inst->layerHead;
}
