// VavEvorova persistence: the instance's blocks written in a fixed order and read back by id in
// any order, the older cel and specular blocks, key and tone textures with the images of their
// image layers, and the buffer value parameter with its images.
#include "vavevorova/cs_io.h"

#include <stdlib.h>
#include <string.h>

#include "module/common.h"
#include "module/global.h"
#include "shaders/pierce.h"
#include "vavevorova/cel.h"
#include "vavevorova/cs_key.h"
#include "vavevorova/cs_txtr.h"

// ---- field tables ----------------------------------------------------------------------------

namespace {

typedef VavEvorovaInstance Inst;

// Each table lists its fields in stored order. The readers below treat an FT_load result smaller
// than a table's count as a block that ended early. A field can therefore only be added at the end
// of a table without shifting what earlier data holds.
const FieldDesc headFields[] = {
    FIELD_FIXED("format", STORE_I4, 0),
    FIELD_I32(Inst, groupID, STORE_I4, 0, 0, 31, FIELD_CLAMP),
    FIELD_I32(Inst, taggingOn, STORE_I4, 1, 0, 1, FIELD_CLAMP),
};
const FieldDesc lightFields[] = {
    FIELD_U8(Inst, lightColorMode, STORE_U1, 0, 0, 2, FIELD_CLAMP),
    FIELD_I32(Inst, lightFilterMode, STORE_I4, 0, 0, 1, FIELD_CLAMP),
};
// The model is an int32 in the instance but is stored as one byte, which the 0-3 clamp keeps
// within range.
const FieldDesc specModelField[] = {
    FIELD_I32(Inst, specModel, STORE_I1, 1, 0, 3, FIELD_CLAMP),
};
// SPC1 carries only the first five of these fields, up to specUVName. readSpecular and
// specTailFirstFive both depend on that prefix, so these five must keep their places.
const FieldDesc specTailFields[] = {
    FIELD_I32(Inst, anisoAxis, STORE_I4, 1, 0, 2, FIELD_CLAMP),
    FIELD_DBL(Inst, anisoU, 1.0, 0.0, 100.0),
    FIELD_DBL(Inst, anisoV, 0.1, 0.0, 100.0),
    FIELD_DBL(Inst, anisoAngle, 0.0, -6.2831853, 6.2831853),
    FIELD_TEXT(Inst, specUVName, 0),
    FIELD_TEXT(Inst, anisoMapName, 0),
    FIELD_DBL(Inst, lwSpecSize, 1.0, 0.0, 100.0),
    FIELD_DBL(Inst, specColor[0], 1.0, 0.0, 1.0),
    FIELD_DBL(Inst, specColor[1], 1.0, 0.0, 1.0),
    FIELD_DBL(Inst, specColor[2], 1.0, 0.0, 1.0),
};
const FieldDesc ext1Fields[] = {
    FIELD_I32(Inst, ctrlSource, STORE_I1, 0, 0, 8, FIELD_CLAMP),
    FIELD_DBL(Inst, ctrlScale, 1.0, 0.0, 100.0),
    FIELD_I32(Inst, ctrlInvert, STORE_I1, 0, 0, 1, FIELD_CLAMP),
};
const FieldDesc ext2Fields[] = {
    FIELD_I32(Inst, normalType, STORE_I4, 0, 0, 2, FIELD_CLAMP),
    FIELD_I32(Inst, radiosityMode, STORE_I4, 0, 0, 4, FIELD_CLAMP),
    FIELD_DBL(Inst, radiosityScale, 1.0, 0.0, 100.0),
    FIELD_I32(Inst, causticsMode, STORE_I4, 0, 0, 4, FIELD_CLAMP),
    FIELD_DBL(Inst, causticsScale, 1.0, 0.0, 100.0),
};
const FieldDesc brushFields[] = {
    FIELD_I32(Inst, brushOn, STORE_I4, 0, 0, 1, FIELD_CLAMP),
    FIELD_I32(Inst, brushMode, STORE_I4, 0, 0, 2, FIELD_CLAMP),
    FIELD_I32(Inst, brushCalc, STORE_I4, 0, 0, 2, FIELD_CLAMP),
    FIELD_DBL(Inst, brushOpacity, 1.0, 0.0, 1.0),
    FIELD_DBL(Inst, brushParam, 0.98, 0.0, 1.0),
    FIELD_I32(Inst, brushTransparency, STORE_I4, 0, 0, 1, FIELD_CLAMP),
};
const FieldDesc toneFields[] = {
    FIELD_I32(Inst, toneOn, STORE_I4, 0, 0, 1, FIELD_CLAMP),
};
// Positions and values keep the defaults of a key added at 0; the lists give their own.
const FieldDesc celKeyFields[] = {
    FIELD_DBL(CelKey, start, 0.0, 0.0, 1.0),
    FIELD_DBL(CelKey, end, 0.0, 0.0, 1.0),
    FIELD_DBL(CelKey, value, 0.0, 0.0, 1.0),
    FIELD_I32(CelKey, colorMode, STORE_I4, 0, 0, 10, FIELD_CLAMP),
    FIELD_DBL(CelKey, color[0], 1.0, 0.0, 1.0),
    FIELD_DBL(CelKey, color[1], 1.0, 0.0, 1.0),
    FIELD_DBL(CelKey, color[2], 1.0, 0.0, 1.0),
    FIELD_DBL(CelKey, colorOpacity, 1.0, 0.0, 1.0),
};
// Written inside each CELT's TPRM block and in the CLT2 blocks, so a change here changes both
// layouts.
const FieldDesc texParamFields[] = {
    FIELD_I32(CelKey, texMode, STORE_I4, 0, 0, 10, FIELD_CLAMP),
    FIELD_DBL(CelKey, texOpacity, 1.0, 0.0, 1.0),
};
const FieldDesc gapFields[] = {
    FIELD_TEXT(CelKey, gapMapName, 0),
};
const FieldDesc specKeyFields[] = {
    FIELD_DBL(SpecKey, start, 0.0, 0.0, 1.0),
    FIELD_DBL(SpecKey, end, 0.0, 0.0, 1.0),
    FIELD_DBL(SpecKey, value, 0.0, 0.0, 1.0),
    FIELD_DBL(SpecKey, color[0], 1.0, 0.0, 1.0),
    FIELD_DBL(SpecKey, color[1], 1.0, 0.0, 1.0),
    FIELD_DBL(SpecKey, color[2], 1.0, 0.0, 1.0),
};
const FieldDesc lightRuleFields[] = {
    FIELD_U8(LightRule, active, STORE_U1, 1, 0, 1, FIELD_CLAMP),
    FIELD_U8(LightRule, matchKind, STORE_U1, 0, 0, 1, FIELD_CLAMP),
    FIELD_U8(LightRule, action, STORE_U1, 0, 0, 1, FIELD_CLAMP),
    FIELD_TEXT(LightRule, name, CS_LIGHTRULE_READ + 1),
};

// Saved and loaded per key through GAP1 blocks, each naming its key by index.
const FieldTable gapTable = FIELD_TABLE(gapFields);

} // namespace

const FieldTable CSheadFields = FIELD_TABLE(headFields);
const FieldTable CSlightFields = FIELD_TABLE(lightFields);
const FieldTable CSspecModelField = FIELD_TABLE(specModelField);
const FieldTable CSspecTailFields = FIELD_TABLE(specTailFields);
const FieldTable CSext1Fields = FIELD_TABLE(ext1Fields);
const FieldTable CSext2Fields = FIELD_TABLE(ext2Fields);
const FieldTable CSbrushFields = FIELD_TABLE(brushFields);
const FieldTable CStoneFields = FIELD_TABLE(toneFields);
const FieldTable CScelKeyFields = FIELD_TABLE(celKeyFields);
const FieldTable CStexParamFields = FIELD_TABLE(texParamFields);
const FieldTable CSspecKeyFields = FIELD_TABLE(specKeyFields);
const FieldTable CSlightRuleFields = FIELD_TABLE(lightRuleFields);

// Defaults and copying walk only these instance tables, in this order. Key, rule and
// texture-parameter tables are handled per key or rule. The entry count must match
// CS_INSTANCE_TABLES.
const FieldTable *const CSinstanceTables[CS_INSTANCE_TABLES] = {
    &CSheadFields, &CSlightFields, &CSspecModelField, &CSspecTailFields,
    &CSext1Fields, &CSext2Fields,  &CSbrushFields,    &CStoneFields,
};

// Key lists, rules and textures are left as they are; only fields in the instance tables get
// defaults.
void CSfieldDefaults(VavEvorovaInstance *inst)
{
    for (int i = 0; i < CS_INSTANCE_TABLES; ++i)
        FT_setDefaults(CSinstanceTables[i], inst);
}

void CScopyFields(VavEvorovaInstance *to, const VavEvorovaInstance *from)
{
    for (int i = 0; i < CS_INSTANCE_TABLES; ++i)
        FT_copy(CSinstanceTables[i], to, from);
}

namespace {

// ---- block ids -------------------------------------------------------------------------------

#define ID(a, b, c, d) HOST_ID4(a, b, c, d)

const uint32_t ID_HEAD = ID('H', 'E', 'A', 'D');
const uint32_t ID_LIG2 = ID('L', 'I', 'G', '2');
const uint32_t ID_CEL1 = ID('C', 'E', 'L', '1');
const uint32_t ID_SPC1 = ID('S', 'P', 'C', '1');
const uint32_t ID_SPT1 = ID('S', 'P', 'T', '1');
const uint32_t ID_EXT1 = ID('E', 'X', 'T', '1');
const uint32_t ID_EXT2 = ID('E', 'X', 'T', '2');
const uint32_t ID_CEL3 = ID('C', 'E', 'L', '3');
const uint32_t ID_SPC2 = ID('S', 'P', 'C', '2');
const uint32_t ID_PIR1 = ID('P', 'I', 'R', '1');
const uint32_t ID_BRT1 = ID('B', 'R', 'T', '1');
const uint32_t ID_BRP1 = ID('B', 'R', 'P', '1');
const uint32_t ID_CELT = ID('C', 'E', 'L', 'T');
const uint32_t ID_CLT2 = ID('C', 'L', 'T', '2');
const uint32_t ID_FLTT = ID('F', 'L', 'T', 'T');
const uint32_t ID_FLTI = ID('F', 'L', 'T', 'I');
const uint32_t ID_TONH = ID('T', 'O', 'N', 'H');
const uint32_t ID_TONT = ID('T', 'O', 'N', 'T');
const uint32_t ID_TONI = ID('T', 'O', 'N', 'I');
const uint32_t ID_GAP1 = ID('G', 'A', 'P', '1');
const uint32_t ID_BUF1 = ID('B', 'U', 'F', '1');

// THED, LFLG and CIMG appear in both textureBlocks and imageGroupBlocks. A reader tells them apart
// only by the list it searches with.
const uint32_t ID_TPRM = ID('T', 'P', 'R', 'M');
const uint32_t ID_THED = ID('T', 'H', 'E', 'D');
const uint32_t ID_CTEX = ID('C', 'T', 'E', 'X');
const uint32_t ID_CIMG = ID('C', 'I', 'M', 'G');
const uint32_t ID_LFLG = ID('L', 'F', 'L', 'G');

// Nested inside BUF1.
const uint32_t ID_VPVL = ID('V', 'P', 'V', 'L');
const uint32_t ID_ICNT = ID('I', 'C', 'N', 'T');
const uint32_t ID_IMGS = ID('I', 'M', 'G', 'S');

// The main list, in the order the loader searches it.
const HostBlockIdent mainBlocks[] = {
    {ID_HEAD, "Header"},     {ID_LIG2, "LightList2"}, {ID_CEL1, "CelBase"},
    {ID_SPC1, "Specular"},   {ID_SPT1, "SpecTex"},    {ID_EXT1, "Expansion"},
    {ID_EXT2, "Expansion2"}, {ID_CEL3, "CelBase2"},   {ID_SPC2, "Specular2"},
    {ID_PIR1, "Piercing1"},  {ID_BRT1, "BrushTex1"},  {ID_BRP1, "BrushPrm1"},
    {ID_CELT, "CelTex"},     {ID_CLT2, "CelTexParam"}, {ID_FLTT, "TexData"},
    {ID_FLTI, "TexImage"},   {ID_TONH, "ToneHead"},   {ID_TONT, "ToneTex"},
    {ID_TONI, "ToneImg"},    {ID_GAP1, "GapWeight"},  {ID_BUF1, "BufValue"},
    {0, nullptr},
};
// Inside "CELT".
const HostBlockIdent textureBlocks[] = {
    {ID_TPRM, "TexParam"}, {ID_THED, "TexHead"},   {ID_CTEX, "TexDat"},
    {ID_CIMG, "ImgDat"},   {ID_LFLG, "LayerFlag"}, {0, nullptr},
};
// Inside "FLTI" and "TONI".
const HostBlockIdent imageGroupBlocks[] = {
    {ID_THED, "TexHead"}, {ID_LFLG, "LayerFlag"}, {ID_CIMG, "ImgDat"}, {0, nullptr},
};
// Inside "BUF1".
const HostBlockIdent parameterBlocks[] = {
    {ID_VPVL, "VparmValue"}, {ID_ICNT, "ImageCount"}, {ID_IMGS, "ImageList"}, {0, nullptr},
};

// Keys, rules and image layers taken from a file at most; they bound what damaged data can
// make the loader allocate or walk.
const int MAX_KEYS = 1024;
const int MAX_RULES = 1024;
// Also sizes the ImageLayers and LayerFlags arrays. A texture with more image layers has only its
// first 256 listed, saved and flagged.
const int MAX_IMAGE_LAYERS = 256;
// Layers walked in one texture at most, image or not.
const int MAX_LAYER_WALK = 4096;

// The first host version whose key textures are stored as "CELT" groups.
const int CELT_VERSION = 71;

// ---- writing ---------------------------------------------------------------------------------

void begin(const HostSaveState *s, const HostBlockIdent *list, uint32_t id, int leaf)
{
    // The id must be one of list's entries, since identOf looks up the block's token there.
    s->beginBlock(s->writeData, identOf(list, id), leaf);
}

void end(const HostSaveState *s) { s->endBlock(s->writeData); }

void putI4(const HostSaveState *s, int32_t value) { s->writeI4(s->writeData, &value, 1); }

// The image layers of a texture with the image each shows (null where it has none or its image
// left the image list).
struct ImageLayers {
    // layer and image share an index, one entry per image layer in texture order.
    int count;
    HostTexLayerID layer[MAX_IMAGE_LAYERS];
    HostImageID image[MAX_IMAGE_LAYERS];
};

void listImageLayers(const VavEvorovaInstance *inst, HostTextureID texture, ImageLayers *out)
{
    // The count is reset first, so callers get an empty list when the texture or any needed host
    // function is missing.
    out->count = 0;
    const HostTextureFuncs *tf = inst->textureFuncs;
    if (!texture || !tf || !tf->firstLayer || !tf->nextLayer || !tf->layerType)
        return;
    int walked = 0;
    // Stops after MAX_LAYER_WALK layers of any kind or MAX_IMAGE_LAYERS image layers, whichever
    // comes first.
    for (HostTexLayerID layer = tf->firstLayer(texture); layer && walked < MAX_LAYER_WALK &&
                                                         out->count < MAX_IMAGE_LAYERS;
         layer = tf->nextLayer(texture, layer), ++walked) {
        if (tf->layerType(layer) != HOST_TXLAYER_IMAGE)
            continue;
        HostImageID image = nullptr;
        // A layer whose image cannot be read, or is no longer in the image list, still takes a
        // slot holding null. Slot i thus stays the i-th image layer, and its LFLG flag becomes 0.
        if (!tf->getParam || tf->getParam(layer, HOST_TXTAG_IMAGE, &image) != 0 ||
            !vl_imageListed(inst->imageList, image))
            image = nullptr;
        out->layer[out->count] = layer;
        out->image[out->count] = image;
        ++out->count;
    }
}

// image while the host's image list holds it, else null (also without the image list).
HostImageID listedImage(const VavEvorovaInstance *inst, HostImageID image)
{
    return vl_imageListed(inst->imageList, image) ? image : nullptr;
}

void saveImageRef(const VavEvorovaInstance *inst, const HostSaveState *s, HostImageID image)
{
    // Writes nothing when the host image list or its saveRef is missing.
    if (inst->imageList && inst->imageList->saveRef)
        inst->imageList->saveRef(s, image);
}

// "LFLG" with one flag per image layer and "CIMG" with the images of those that have one.
void saveLayerImages(const VavEvorovaInstance *inst, const HostSaveState *s, const ImageLayers *layers)
{
    // One byte per image layer, 1 where a reference follows in CIMG, so the reader can pass layers
    // without images without consuming a reference.
    begin(s, textureBlocks, ID_LFLG, 1);
    for (int i = 0; i < layers->count; ++i) {
        const int8_t flag = layers->image[i] ? 1 : 0;
        s->writeI1(s->writeData, &flag, 1);
    }
    end(s);
    // Only the flagged layers' references, in layer order.
    begin(s, textureBlocks, ID_CIMG, 0);
    for (int i = 0; i < layers->count; ++i)
        if (layers->image[i])
            saveImageRef(inst, s, layers->image[i]);
    end(s);
}

bool canSaveTexture(const VavEvorovaInstance *inst, HostTextureID texture)
{
    return texture && inst->textureFuncs && inst->textureFuncs->save;
}

// The texture group of "CELT": "THED", and with a texture "CTEX" and its images.
void saveTextureGroup(const VavEvorovaInstance *inst, const HostSaveState *s, HostTextureID texture)
{
    // Without a savable texture, THED holds 0, 0 and no CTEX follows. On load, readCelTexture has
    // already destroyed the key's texture, so the key ends up with none.
    if (!canSaveTexture(inst, texture)) {
        begin(s, textureBlocks, ID_THED, 1);
        putI4(s, 0);
        putI4(s, 0);
        end(s);
        return;
    }
    ImageLayers layers;
    listImageLayers(inst, texture, &layers);
    // THED comes before CTEX, and CTEX before LFLG and CIMG. The reader applies flags and images
    // to whatever texture CTEX has loaded by then.
    begin(s, textureBlocks, ID_THED, 1);
    putI4(s, 1);
    putI4(s, layers.count);
    end(s);
    begin(s, textureBlocks, ID_CTEX, 0);
    inst->textureFuncs->save(texture, s);
    end(s);
    if (layers.count > 0)
        saveLayerImages(inst, s, &layers);
}

// The image block group of "FLTI" and "TONI": "THED" with the texture's index, then the images.
void saveImageGroup(const VavEvorovaInstance *inst, const HostSaveState *s, int index,
                    HostTextureID texture)
{
    // index names the owner on load: a cel key index, or -1 for the tone texture.
    ImageLayers layers;
    listImageLayers(inst, texture, &layers);
    begin(s, imageGroupBlocks, ID_THED, 1);
    putI4(s, index);
    putI4(s, layers.count);
    end(s);
    if (layers.count > 0)
        saveLayerImages(inst, s, &layers);
}

void saveKeyTextures(const VavEvorovaInstance *inst, const HostSaveState *s)
{
    // Newer hosts get one CELT per key in list order, with or without a texture, because the
    // loader pairs CELT blocks with keys only by counting them.
    if (LightWaveVer >= CELT_VERSION) {
        for (CelKey *key = inst->celKeys; key; key = key->next) {
            begin(s, mainBlocks, ID_CELT, 0);
            begin(s, textureBlocks, ID_TPRM, 1);
            FT_save(&CStexParamFields, key, s);
            end(s);
            saveTextureGroup(inst, s, key->texture);
            end(s);
        }
        return;
    }
    // Older hosts get CLT2 for every key, then FLTT for each savable texture, then FLTI with its
    // images. FLTI must follow all FLTT blocks, because readImageGroup finds the texture through
    // the key, which needs FLTT loaded first.
    int index = 0;
    for (CelKey *key = inst->celKeys; key; key = key->next, ++index) {
        begin(s, mainBlocks, ID_CLT2, 1);
        putI4(s, index);
        FT_save(&CStexParamFields, key, s);
        end(s);
    }
    index = 0;
    for (CelKey *key = inst->celKeys; key; key = key->next, ++index) {
        if (!canSaveTexture(inst, key->texture))
            continue;
        begin(s, mainBlocks, ID_FLTT, 1);
        putI4(s, index);
        inst->textureFuncs->save(key->texture, s);
        end(s);
    }
    index = 0;
    for (CelKey *key = inst->celKeys; key; key = key->next, ++index) {
        if (!canSaveTexture(inst, key->texture))
            continue;
        begin(s, mainBlocks, ID_FLTI, 0);
        saveImageGroup(inst, s, index, key->texture);
        end(s);
    }
}

// "BUF1": the parameter, then the images of its texture's image layers that have one.
void saveParameter(const VavEvorovaInstance *inst, const HostSaveState *s)
{
    const HostVParmFuncs *vf = inst->vparmFuncs;
    begin(s, mainBlocks, ID_BUF1, 0);
    begin(s, parameterBlocks, ID_VPVL, 0);
    // VPVL is written even when there is no parameter, leaving the block empty.
    if (vf && vf->save && inst->bufValueParam)
        vf->save(inst->bufValueParam, s);
    end(s);
    HostTextureID texture =
        vf && vf->texture && inst->bufValueParam ? vf->texture(inst->bufValueParam) : nullptr;
    ImageLayers layers;
    listImageLayers(inst, texture, &layers);
    // Only layers holding an image are counted and listed. IMGS carries no flags, just the
    // references in layer order.
    int withImage = 0;
    for (int i = 0; i < layers.count; ++i)
        withImage += layers.image[i] != nullptr;
    // With no images, BUF1 holds only VPVL.
    if (withImage > 0) {
        begin(s, parameterBlocks, ID_ICNT, 1);
        // The count fits in 16 bits, since at most MAX_IMAGE_LAYERS layers are listed.
        const uint16_t n = (uint16_t)withImage;
        s->writeU2(s->writeData, &n, 1);
        end(s);
        begin(s, parameterBlocks, ID_IMGS, 0);
        for (int i = 0; i < layers.count; ++i)
            if (layers.image[i])
                saveImageRef(inst, s, layers.image[i]);
        end(s);
    }
    end(s);
}

// ---- reading ---------------------------------------------------------------------------------

bool getI4(const HostLoadState *s, int32_t *value) { return s->readI4(s->readData, value, 1) == 1; }

// A key with the defaults, appended at the tail of a list being built in file order (adding at
// a position could refuse keys whose stored zones overlap).
template <typename Key>
Key *appendKey(Key **head, Key **tail, Key *(*add)(Key **, double))
{
    // The key is made in a private empty list, so the add function sees no neighbours to refuse it
    // for. It is then linked by hand at the tail, giving file order with no overlap checks.
    Key *lone = nullptr;
    Key *key = add(&lone, 0.0);
    if (!key)
        return nullptr;
    key->prev = *tail;
    key->next = nullptr;
    if (*tail)
        (*tail)->next = key;
    else
        *head = key;
    *tail = key;
    return key;
}

// Reads up to count keys; the positions of each are multiplied by scale. Gives the new list, or
// null with *replace false when not one key could be read (the old list then stays).
template <typename Key>
Key *readKeys(const HostLoadState *s, int count, double scale, const FieldTable *fields,
              Key *(*add)(Key **, double), void (*remove)(Key **, Key *), bool *replace)
{
    *replace = false;
    // A negative count leaves the old list in place. Counts above MAX_KEYS are cut, e.g. a stored
    // 5000 reads at most 1024 keys.
    if (count < 0)
        return nullptr;
    if (count > MAX_KEYS)
        count = MAX_KEYS;
    Key *head = nullptr, *tail = nullptr;
    for (int i = 0; i < count; ++i) {
        Key *key = appendKey(&head, &tail, add);
        if (!key)
            break;
        // FT_load returns the number of fields read. A key with none is unlinked and reading ends.
        const int read = FT_load(fields, key, s);
        if (read == 0) {
            remove(&head, key);
            break;
        }
        // start and end are the first two fields of both key tables, so start exists once read is
        // 1 and end only from 2. Example: CEL1's scale 0.01 turns a stored 25 into 0.25.
        key->start *= scale;
        if (read > 1)
            key->end *= scale;
        // A key cut short keeps what was read plus defaults, but no further key is tried.
        if (read < fields->count)
            break;
    }
    *replace = head != nullptr || count == 0;
    return head;
}

void removeCelKey(CelKey **head, CelKey *key) { CSdeleteCelKey(head, key, nullptr); }

void readCelKeys(VavEvorovaInstance *inst, const HostLoadState *s, int count, double scale)
{
    bool replace;
    CelKey *head = readKeys(s, count, scale, &CScelKeyFields, CSaddCelKey, removeCelKey, &replace);
    if (!replace)
        return;
    // The old keys are freed only once the new list is complete, and the current key moves to the
    // new head.
    CSdeleteAllCelKeys(&inst->celKeys, inst->textureFuncs);
    inst->celKeys = head;
    inst->celCurrent = head;
}

void readSpecKeys(VavEvorovaInstance *inst, const HostLoadState *s, int count, double scale)
{
    bool replace;
    SpecKey *head = readKeys(s, count, scale, &CSspecKeyFields, CSaddSpecKey, CSdeleteSpecKey, &replace);
    if (!replace)
        return;
    CSdeleteAllSpecKeys(&inst->specKeys);
    inst->specKeys = head;
    inst->specCurrent = head;
}

void readLightList(VavEvorovaInstance *inst, const HostLoadState *s)
{
    int32_t count = 0;
    // A block cut short before the rule count leaves the current rules untouched.
    if (FT_load(&CSlightFields, inst, s) < CSlightFields.count || !getI4(s, &count))
        return;
    // At least one rule is always allocated, so a stored count of 0 still loads one rule with
    // defaults.
    if (count < 1)
        count = 1;
    if (count > MAX_RULES)
        count = MAX_RULES;
    LightRule *rules = static_cast<LightRule *>(calloc((size_t)count, sizeof(LightRule)));
    if (!rules)
        return;
    int started = 0;
    for (int i = 0; i < count; ++i) {
        LightRule *rule = &rules[i];
        // Defaults are set first, so fields missing from a short rule keep them.
        FT_setDefaults(&CSlightRuleFields, rule);
        const int read = FT_load(&CSlightRuleFields, rule, s);
        if (read > 0)
            ++started;
        if (read < CSlightRuleFields.count)
            break;
    }
    // Rules with at least one field read are kept, with a minimum of one. Example: with count 5, a
    // third rule reading 2 of its 4 fields gives started 3; the loop stops there and three rules
    // are kept.
    const int kept = started > 0 ? started : 1;
    if (kept < count) {
        // Shrinking is optional. If realloc fails, the larger block stays, with only the kept
        // entries counted.
        LightRule *fewer = static_cast<LightRule *>(realloc(rules, (size_t)kept * sizeof(LightRule)));
        if (fewer)
            rules = fewer;
    }
    // The old array is freed only after the new one is built.
    free(inst->lightRules);
    inst->lightRules = rules;
    inst->lightRuleCount = kept;
}

void readSpecular(VavEvorovaInstance *inst, const HostLoadState *s, bool older)
{
    // Nothing is read unless the model byte is there.
    if (FT_load(&CSspecModelField, inst, s) < 1)
        return;
    // SPC1 holds exactly three keys with positions scaled by 0.01, then the five-field prefix of
    // the tail. SPC2 stores its key count and the full tail.
    if (older) {
        readSpecKeys(inst, s, 3, 0.01);
        const FieldTable firstFive = {CSspecTailFields.fields, 5};
        FT_load(&firstFive, inst, s);
        return;
    }
    int32_t count;
    if (!getI4(s, &count))
        return;
    readSpecKeys(inst, s, count, 1.0);
    FT_load(&CSspecTailFields, inst, s);
}

// The flags of "LFLG": which image layers were stored with an image.
struct LayerFlags {
    int count;   // image layers announced by "THED" (at most MAX_IMAGE_LAYERS)
    int read;    // flags read
    int8_t flag[MAX_IMAGE_LAYERS];
};

void announceLayers(LayerFlags *flags, int32_t count)
{
    // Clamps the announced count to 0 through MAX_IMAGE_LAYERS and forgets flags from an earlier
    // LFLG.
    flags->count = count < 0 ? 0 : (count > MAX_IMAGE_LAYERS ? MAX_IMAGE_LAYERS : count);
    flags->read = 0;
}

void readLayerFlags(const HostLoadState *s, LayerFlags *flags)
{
    flags->read = 0;
    // Reads at most the announced count. A short block leaves read below count.
    while (flags->read < flags->count && s->readI1(s->readData, &flags->flag[flags->read], 1) == 1)
        ++flags->read;
}

HostImageID loadImageRef(const VavEvorovaInstance *inst, const HostLoadState *s)
{
    return inst->imageList && inst->imageList->loadRef ? inst->imageList->loadRef(s) : nullptr;
}

// "CIMG": each image layer of texture takes the next image reference, except where a flag that
// was read says it had none.
void readLayerImages(const VavEvorovaInstance *inst, const HostLoadState *s, HostTextureID texture,
                     const LayerFlags *flags)
{
    const HostTextureFuncs *tf = inst->textureFuncs;
    if (!texture || !tf || !tf->firstLayer || !tf->nextLayer || !tf->layerType || !tf->setParam)
        return;
    int index = 0, walked = 0;
    for (HostTexLayerID layer = tf->firstLayer(texture); layer && walked < MAX_LAYER_WALK;
         layer = tf->nextLayer(texture, layer), ++walked) {
        if (tf->layerType(layer) != HOST_TXLAYER_IMAGE)
            continue;
        // Layers past the flags that were read are taken to hold a stored image, as are all layers
        // when no LFLG came. Example: with flags 1, 0, 1 read for four image layers, layers 0, 2
        // and 3 each take the next reference and layer 1 takes none.
        const bool stored = index >= flags->read || flags->flag[index] == 1;
        ++index;
        if (!stored)
            continue;
        HostImageID image = loadImageRef(inst, s);
        // A null reference leaves the layer's current image.
        if (image)
            tf->setParam(layer, HOST_TXTAG_IMAGE, &image);
    }
}

void destroyTexture(const VavEvorovaInstance *inst, HostTextureID *texture)
{
    // The pointer is cleared even when the host cannot destroy the texture.
    if (*texture && inst->textureFuncs && inst->textureFuncs->destroy)
        inst->textureFuncs->destroy(*texture);
    *texture = nullptr;
}

// A new texture in context, filled from the blocks at the state's position; null when the host
// has no texture service or reads nothing usable.
HostTextureID loadTexture(const VavEvorovaInstance *inst, const HostLoadState *s, HostTxtrContextID context)
{
    if (!inst->textureFuncs || !inst->textureFuncs->load)
        return nullptr;
    // A null texture from CScreateTexture is returned as null.
    HostTextureID texture = CScreateTexture(context);
    // A failed load destroys the new texture, so null comes back rather than a partly filled one.
    if (texture && inst->textureFuncs->load(texture, s) != 0)
        destroyTexture(inst, &texture);
    return texture;
}

// The key of a stored index; null for a negative index or one past the list.
CelKey *keyAt(VavEvorovaInstance *inst, int32_t index)
{
    return index < 0 ? nullptr : CSgetCelKey(inst->celKeys, index);
}

void readCelTexture(VavEvorovaInstance *inst, const HostLoadState *s, CelKey *key)
{
    // Cleared first, so a CELT without CTEX leaves the key with no texture.
    destroyTexture(inst, &key->texture);
    LayerFlags flags;
    // Before any THED no flags apply, so every image layer expects a reference.
    announceLayers(&flags, 0);
    while (uint32_t id = s->findBlock(s->readData, textureBlocks)) {
        if (id == ID_TPRM) {
            FT_load(&CStexParamFields, key, s);
        } else if (id == ID_THED) {
            int32_t has = 0, count = 0;
            // Only the layer count is used. The value before it is read to stay in step with what
            // saveTextureGroup writes.
            if (getI4(s, &has) && getI4(s, &count))
                announceLayers(&flags, count);
        } else if (id == ID_LFLG) {
            readLayerFlags(s, &flags);
        } else if (id == ID_CTEX) {
            destroyTexture(inst, &key->texture);
            // Classic instances drop the stored texture; the old one is still destroyed.
            if (!inst->classic)
                key->texture = loadTexture(inst, s, tx_contextFilt);
        } else if (id == ID_CIMG) {
            readLayerImages(inst, s, key->texture, &flags);
        }
        // Ending each nested block skips whatever its handler left unread.
        s->endBlock(s->readData);
    }
}

void readImageGroup(VavEvorovaInstance *inst, const HostLoadState *s)
{
    HostTextureID texture = nullptr;
    LayerFlags flags;
    announceLayers(&flags, 0);
    while (uint32_t id = s->findBlock(s->readData, imageGroupBlocks)) {
        if (id == ID_THED) {
            int32_t index = 0, count = 0;
            if (getI4(s, &index)) {
                const CelKey *key = keyAt(inst, index);
                // -1 selects the tone texture. An index with no key gives null, and
                // readLayerImages then ignores the CIMG block.
                texture = index == -1 ? inst->toneTexture : (key ? key->texture : nullptr);
                // The count is read only after the index, matching the two I4 values
                // saveImageGroup writes.
                if (getI4(s, &count))
                    announceLayers(&flags, count);
            }
        } else if (id == ID_LFLG) {
            readLayerFlags(s, &flags);
        } else if (id == ID_CIMG) {
            readLayerImages(inst, s, texture, &flags);
        }
        s->endBlock(s->readData);
    }
}

void readParameter(VavEvorovaInstance *inst, const HostLoadState *s)
{
    const HostVParmFuncs *vf = inst->vparmFuncs;
    // Stays 0 unless ICNT comes before IMGS; otherwise IMGS loads nothing.
    int count = 0;
    while (uint32_t id = s->findBlock(s->readData, parameterBlocks)) {
        if (id == ID_VPVL) {
            if (vf && vf->load && inst->bufValueParam)
                vf->load(inst->bufValueParam, s);
        } else if (id == ID_ICNT) {
            uint16_t n;
            if (s->readU2(s->readData, &n, 1) == 1)
                count = n;
        } else if (id == ID_IMGS) {
            HostTextureID texture =
                vf && vf->texture && inst->bufValueParam ? vf->texture(inst->bufValueParam) : nullptr;
            ImageLayers layers;
            listImageLayers(inst, texture, &layers);
            const HostTextureFuncs *tf = inst->textureFuncs;
            // Every counted reference is read, with the i-th going to the i-th image layer.
            // References past the texture's image layers are read and dropped.
            for (int i = 0; i < count; ++i) {
                HostImageID image = loadImageRef(inst, s);
                if (image && i < layers.count && tf && tf->setParam)
                    tf->setParam(layers.layer[i], HOST_TXTAG_IMAGE, &image);
            }
        }
        s->endBlock(s->readData);
    }
}

// Reads one block of the main list; celtIndex counts the "CELT" blocks met so far.
void readBlock(VavEvorovaInstance *inst, const HostLoadState *s, uint32_t id, int *celtIndex)
{
    // Each case reads the leading data of its block. CSload ends the block afterwards, so anything
    // unread is skipped.
    int32_t index = 0, count = 0;
    switch (id) {
    case ID_HEAD:
        FT_load(&CSheadFields, inst, s);
        break;
    case ID_LIG2:
        readLightList(inst, s);
        break;
    case ID_CEL3:
        // Unlike CEL1, CEL3 stores its own key count and positions already in 0-1.
        if (getI4(s, &count))
            readCelKeys(inst, s, count, 1.0);
        break;
    case ID_CEL1:
        // CEL1 holds exactly four keys whose positions are scaled by 0.01.
        readCelKeys(inst, s, 4, 0.01);
        break;
    case ID_SPC1:
        readSpecular(inst, s, true);
        break;
    case ID_SPC2:
        readSpecular(inst, s, false);
        break;
    case ID_SPT1:
        // A failed reference leaves the image null, as CSload set it.
        inst->specImage = loadImageRef(inst, s);
        break;
    case ID_BRT1:
        inst->brushImage = loadImageRef(inst, s);
        break;
    case ID_EXT1:
        FT_load(&CSext1Fields, inst, s);
        break;
    case ID_EXT2:
        FT_load(&CSext2Fields, inst, s);
        break;
    case ID_PIR1:
        SP_Load(s, &inst->piercing);
        break;
    case ID_BRP1:
        FT_load(&CSbrushFields, inst, s);
        break;
    case ID_TONH:
        FT_load(&CStoneFields, inst, s);
        break;
    case ID_GAP1:
        // GAP1 names its key by index, so it takes effect only for keys already loaded by a cel
        // block.
        if (getI4(s, &index))
            if (CelKey *key = keyAt(inst, index))
                FT_load(&gapTable, key, s);
        break;
    case ID_CELT:
        // The counter advances even when no key matches, so each later CELT block stays paired
        // with its own position in the list.
        if (CelKey *key = keyAt(inst, (*celtIndex)++))
            readCelTexture(inst, s, key);
        break;
    case ID_CLT2:
        if (getI4(s, &index))
            if (CelKey *key = keyAt(inst, index))
                FT_load(&CStexParamFields, key, s);
        break;
    case ID_FLTT:
        if (getI4(s, &index)) {
            CelKey *key = keyAt(inst, index);
            // Classic instances keep their current texture and skip the stored one.
            if (key && !inst->classic) {
                destroyTexture(inst, &key->texture);
                key->texture = loadTexture(inst, s, tx_contextFilt);
            }
        }
        break;
    case ID_FLTI:
    case ID_TONI:
        readImageGroup(inst, s);
        break;
    case ID_TONT:
        // The old tone texture is destroyed before loading, so a failed load leaves none.
        destroyTexture(inst, &inst->toneTexture);
        inst->toneTexture = loadTexture(inst, s, tx_contextTone);
        break;
    case ID_BUF1:
        readParameter(inst, s);
        break;
    default:
        break;
    }
}

} // namespace

int CSsave(const VavEvorovaInstance *inst, const HostSaveState *s)
{
    // Returns -1 only for null arguments; otherwise 0, whatever the host write calls do.
    if (!inst || !s)
        return -1;
    // Images that left the image list count as cleared.
    const HostImageID specImage = listedImage(inst, inst->specImage);
    const HostImageID brushImage = listedImage(inst, inst->brushImage);

    // Blocks go out in a fixed order. CEL3 must precede every block that names a key by index or
    // by count, because the loader resolves those against keys already read.
    begin(s, mainBlocks, ID_HEAD, 1);
    FT_save(&CSheadFields, inst, s);
    end(s);

    begin(s, mainBlocks, ID_LIG2, 1);
    FT_save(&CSlightFields, inst, s);
    // With no rules the count written is 0, which readLightList turns into one default rule on
    // load.
    const int rules = inst->lightRules && inst->lightRuleCount > 0 ? inst->lightRuleCount : 0;
    putI4(s, rules);
    for (int i = 0; i < rules; ++i)
        FT_save(&CSlightRuleFields, &inst->lightRules[i], s);
    end(s);

    begin(s, mainBlocks, ID_CEL3, 1);
    // The key count comes first, so readCelKeys knows how many keys to read.
    putI4(s, CScountCelKeys(inst->celKeys));
    for (CelKey *key = inst->celKeys; key; key = key->next)
        FT_save(&CScelKeyFields, key, s);
    end(s);

    // Classic instances store no key textures at all.
    if (!inst->classic)
        saveKeyTextures(inst, s);

    int index = 0;
    for (CelKey *key = inst->celKeys; key; key = key->next, ++index) {
        begin(s, mainBlocks, ID_GAP1, 1);
        putI4(s, index);
        FT_save(&gapTable, key, s);
        end(s);
    }

    begin(s, mainBlocks, ID_SPC2, 1);
    FT_save(&CSspecModelField, inst, s);
    putI4(s, CScountSpecKeys(inst->specKeys));
    for (SpecKey *key = inst->specKeys; key; key = key->next)
        FT_save(&CSspecKeyFields, key, s);
    FT_save(&CSspecTailFields, inst, s);
    end(s);

    // SPT1 is left out when the image is no longer listed. Since CSload clears specImage first,
    // this loads back as no image; BRT1 below works the same way.
    if (specImage) {
        begin(s, mainBlocks, ID_SPT1, 1);
        saveImageRef(inst, s, specImage);
        end(s);
    }

    begin(s, mainBlocks, ID_EXT1, 1);
    FT_save(&CSext1Fields, inst, s);
    end(s);
    begin(s, mainBlocks, ID_EXT2, 1);
    FT_save(&CSext2Fields, inst, s);
    end(s);

    begin(s, mainBlocks, ID_PIR1, 1);
    SP_Save(s, &inst->piercing);
    end(s);

    if (brushImage) {
        begin(s, mainBlocks, ID_BRT1, 1);
        saveImageRef(inst, s, brushImage);
        end(s);
    }
    begin(s, mainBlocks, ID_BRP1, 1);
    FT_save(&CSbrushFields, inst, s);
    end(s);

    begin(s, mainBlocks, ID_TONH, 1);
    FT_save(&CStoneFields, inst, s);
    end(s);
    // TONT comes before TONI, because the images in TONI are applied to the tone texture that TONT
    // has just loaded.
    if (canSaveTexture(inst, inst->toneTexture)) {
        begin(s, mainBlocks, ID_TONT, 1);
        inst->textureFuncs->save(inst->toneTexture, s);
        end(s);
        begin(s, mainBlocks, ID_TONI, 0);
        saveImageGroup(inst, s, -1, inst->toneTexture);
        end(s);
    }

    saveParameter(inst, s);
    return 0;
}

int CSload(VavEvorovaInstance *inst, const HostLoadState *s)
{
    if (!inst || !s)
        return -1;
    // Cleared first because their blocks are only written when an image is set. Other fields keep
    // their current values when their block is absent.
    inst->specImage = nullptr;
    inst->brushImage = nullptr;
    // Counts CELT blocks for this load only.
    int celtIndex = 0;
    // findBlock returns 0 at the end of the data. Blocks are handled in the order they are found,
    // whatever order that is.
    while (uint32_t id = s->findBlock(s->readData, mainBlocks)) {
        readBlock(inst, s, id, &celtIndex);
        s->endBlock(s->readData);
    }
    return 0;
}

// ---- the layout, for the settings reference ------------------------------------------------------

namespace {

const char LIST_TOP[] = "";
const char LIST_CELT[] = "CelTex";
const char LIST_IMAGES[] = "image group";
const char LIST_BUFFER[] = "BufValue";

const char REC_INST[] = "VavEvorovaInstance";
const char REC_CEL[] = "CelKey";
const char REC_SPEC[] = "SpecKey";
const char REC_RULE[] = "LightRule";
const char EACH_RULE[] = "light rule";
const char EACH_CEL[] = "cel key";
const char EACH_SPEC[] = "specular key";

const SettingsPart headParts[] = {{SETTINGS_FIELDS, 0, REC_INST, nullptr, &CSheadFields, nullptr}};
const SettingsPart lightParts[] = {
    {SETTINGS_FIELDS, 0, REC_INST, nullptr, &CSlightFields, nullptr},
    {SETTINGS_VALUE, STORE_I4, REC_INST, "lightRuleCount", nullptr, nullptr},
    {SETTINGS_FIELDS, 0, REC_RULE, nullptr, &CSlightRuleFields, EACH_RULE},
};
const SettingsPart celParts[] = {
    {SETTINGS_VALUE, STORE_I4, REC_INST, "celKeyCount", nullptr, nullptr},
    {SETTINGS_FIELDS, 0, REC_CEL, nullptr, &CScelKeyFields, EACH_CEL},
};
const SettingsPart celOldParts[] = {
    {SETTINGS_FIELDS, 0, REC_CEL, nullptr, &CScelKeyFields, "of the 4 cel keys"},
};
const SettingsPart gapParts[] = {
    {SETTINGS_VALUE, STORE_I4, REC_CEL, "keyIndex", nullptr, nullptr},
    {SETTINGS_FIELDS, 0, REC_CEL, nullptr, &gapTable, nullptr},
};
const SettingsPart specParts[] = {
    {SETTINGS_FIELDS, 0, REC_INST, nullptr, &CSspecModelField, nullptr},
    {SETTINGS_VALUE, STORE_I4, REC_INST, "specKeyCount", nullptr, nullptr},
    {SETTINGS_FIELDS, 0, REC_SPEC, nullptr, &CSspecKeyFields, EACH_SPEC},
    {SETTINGS_FIELDS, 0, REC_INST, nullptr, &CSspecTailFields, nullptr},
};
// "SPC1" ends after the UV map name.
const FieldTable specTailFirstFive = {specTailFields, 5};
// Mirrors the five-field prefix readSpecular builds as firstFive; the two must change together.
const SettingsPart specOldParts[] = {
    {SETTINGS_FIELDS, 0, REC_INST, nullptr, &CSspecModelField, nullptr},
    {SETTINGS_FIELDS, 0, REC_SPEC, nullptr, &CSspecKeyFields, "of the 3 specular keys"},
    {SETTINGS_FIELDS, 0, REC_INST, nullptr, &specTailFirstFive, nullptr},
};
const SettingsPart specImageParts[] = {{SETTINGS_OTHER, 0, REC_INST, "specImage", nullptr, nullptr}};
const SettingsPart ext1Parts[] = {{SETTINGS_FIELDS, 0, REC_INST, nullptr, &CSext1Fields, nullptr}};
const SettingsPart ext2Parts[] = {{SETTINGS_FIELDS, 0, REC_INST, nullptr, &CSext2Fields, nullptr}};
const SettingsPart brushImageParts[] = {{SETTINGS_OTHER, 0, REC_INST, "brushImage", nullptr, nullptr}};
const SettingsPart brushParts[] = {{SETTINGS_FIELDS, 0, REC_INST, nullptr, &CSbrushFields, nullptr}};
const SettingsPart toneParts[] = {{SETTINGS_FIELDS, 0, REC_INST, nullptr, &CStoneFields, nullptr}};
const SettingsPart toneTextureParts[] = {{SETTINGS_OTHER, 0, REC_INST, "toneTexture", nullptr, nullptr}};
const SettingsPart texParamParts[] = {{SETTINGS_FIELDS, 0, REC_CEL, nullptr, &CStexParamFields, nullptr}};
const SettingsPart texParamOldParts[] = {
    {SETTINGS_VALUE, STORE_I4, REC_CEL, "keyIndex", nullptr, nullptr},
    {SETTINGS_FIELDS, 0, REC_CEL, nullptr, &CStexParamFields, nullptr},
};
const SettingsPart texDataOldParts[] = {
    {SETTINGS_VALUE, STORE_I4, REC_CEL, "keyIndex", nullptr, nullptr},
    {SETTINGS_OTHER, 0, REC_CEL, "texture", nullptr, nullptr},
};
const SettingsPart texHeadParts[] = {
    {SETTINGS_VALUE, STORE_I4, REC_CEL, "hasTexture", nullptr, nullptr},
    {SETTINGS_VALUE, STORE_I4, REC_CEL, "imageLayers", nullptr, nullptr},
};
const SettingsPart texDataParts[] = {{SETTINGS_OTHER, 0, REC_CEL, "texture", nullptr, nullptr}};
const SettingsPart layerFlagParts[] = {
    {SETTINGS_VALUE, STORE_I1, "texture", "layerHasImage", nullptr, "image layer"},
};
const SettingsPart layerImageParts[] = {{SETTINGS_OTHER, 0, "texture", "layerImages", nullptr, nullptr}};
const SettingsPart imageHeadParts[] = {
    {SETTINGS_VALUE, STORE_I4, "texture", "textureIndex", nullptr, nullptr},
    {SETTINGS_VALUE, STORE_I4, "texture", "imageLayers", nullptr, nullptr},
};
const SettingsPart parameterParts[] = {{SETTINGS_OTHER, 0, REC_INST, "bufValueParam", nullptr, nullptr}};
const SettingsPart imageCountParts[] = {
    {SETTINGS_VALUE, STORE_U2, REC_INST, "bufImageCount", nullptr, nullptr},
};
const SettingsPart imageListParts[] = {{SETTINGS_OTHER, 0, REC_INST, "bufImages", nullptr, nullptr}};

// identOf must find id in list, since its result is dereferenced here.
const char *tokenIn(const HostBlockIdent *list, uint32_t id)
{
    return identOf(list, id)->token;
}

const SettingsLayout *buildSettingsLayout()
{
    // Statics, so the piercing parts are fetched once, on the first call.
    static int piercingCount = 0;
    static const SettingsPart *piercingParts = SP_StoredParts(&piercingCount);
    // W marks blocks a save writes. OLD marks those written only for hosts before CELT_VERSION.
    // READ marks those only ever read (CEL1 and SPC1).
    const int W = SETTINGS_WRITTEN, OLD = SETTINGS_OLDER_HOST, READ = SETTINGS_READ_ONLY;
    // Follows CSsave's order, with the read-only blocks placed beside the ones that replaced them.
    // Built once, on the function's first call.
    static const SettingsBlock blocks[] = {
        // In the order a save writes them; the older blocks where they would stand.
        {ID_HEAD, tokenIn(mainBlocks, ID_HEAD), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(headParts)},
        {ID_LIG2, tokenIn(mainBlocks, ID_LIG2), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(lightParts)},
        {ID_CEL3, tokenIn(mainBlocks, ID_CEL3), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(celParts)},
        {ID_CEL1, tokenIn(mainBlocks, ID_CEL1), LIST_TOP, 1, nullptr, READ, SETTINGS_PARTS(celOldParts)},
        {ID_CELT, tokenIn(mainBlocks, ID_CELT), LIST_TOP, 0, LIST_CELT, W, nullptr, 0},
        {ID_CLT2, tokenIn(mainBlocks, ID_CLT2), LIST_TOP, 1, nullptr, OLD, SETTINGS_PARTS(texParamOldParts)},
        {ID_FLTT, tokenIn(mainBlocks, ID_FLTT), LIST_TOP, 1, nullptr, OLD, SETTINGS_PARTS(texDataOldParts)},
        {ID_FLTI, tokenIn(mainBlocks, ID_FLTI), LIST_TOP, 0, LIST_IMAGES, OLD, nullptr, 0},
        {ID_GAP1, tokenIn(mainBlocks, ID_GAP1), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(gapParts)},
        {ID_SPC2, tokenIn(mainBlocks, ID_SPC2), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(specParts)},
        {ID_SPC1, tokenIn(mainBlocks, ID_SPC1), LIST_TOP, 1, nullptr, READ, SETTINGS_PARTS(specOldParts)},
        {ID_SPT1, tokenIn(mainBlocks, ID_SPT1), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(specImageParts)},
        {ID_EXT1, tokenIn(mainBlocks, ID_EXT1), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(ext1Parts)},
        {ID_EXT2, tokenIn(mainBlocks, ID_EXT2), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(ext2Parts)},
        {ID_PIR1, tokenIn(mainBlocks, ID_PIR1), LIST_TOP, 1, nullptr, W, piercingParts, piercingCount},
        {ID_BRT1, tokenIn(mainBlocks, ID_BRT1), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(brushImageParts)},
        {ID_BRP1, tokenIn(mainBlocks, ID_BRP1), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(brushParts)},
        {ID_TONH, tokenIn(mainBlocks, ID_TONH), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(toneParts)},
        {ID_TONT, tokenIn(mainBlocks, ID_TONT), LIST_TOP, 1, nullptr, W, SETTINGS_PARTS(toneTextureParts)},
        {ID_TONI, tokenIn(mainBlocks, ID_TONI), LIST_TOP, 0, LIST_IMAGES, W, nullptr, 0},
        {ID_BUF1, tokenIn(mainBlocks, ID_BUF1), LIST_TOP, 0, LIST_BUFFER, W, nullptr, 0},
        // Inside "CELT".
        {ID_TPRM, tokenIn(textureBlocks, ID_TPRM), LIST_CELT, 1, nullptr, W, SETTINGS_PARTS(texParamParts)},
        {ID_THED, tokenIn(textureBlocks, ID_THED), LIST_CELT, 1, nullptr, W, SETTINGS_PARTS(texHeadParts)},
        {ID_CTEX, tokenIn(textureBlocks, ID_CTEX), LIST_CELT, 0, nullptr, W, SETTINGS_PARTS(texDataParts)},
        {ID_LFLG, tokenIn(textureBlocks, ID_LFLG), LIST_CELT, 1, nullptr, W, SETTINGS_PARTS(layerFlagParts)},
        {ID_CIMG, tokenIn(textureBlocks, ID_CIMG), LIST_CELT, 0, nullptr, W, SETTINGS_PARTS(layerImageParts)},
        // Inside "FLTI" and "TONI".
        {ID_THED, tokenIn(imageGroupBlocks, ID_THED), LIST_IMAGES, 1, nullptr, W, SETTINGS_PARTS(imageHeadParts)},
        {ID_LFLG, tokenIn(imageGroupBlocks, ID_LFLG), LIST_IMAGES, 1, nullptr, W, SETTINGS_PARTS(layerFlagParts)},
        {ID_CIMG, tokenIn(imageGroupBlocks, ID_CIMG), LIST_IMAGES, 0, nullptr, W, SETTINGS_PARTS(layerImageParts)},
        // Inside "BUF1".
        {ID_VPVL, tokenIn(parameterBlocks, ID_VPVL), LIST_BUFFER, 0, nullptr, W, SETTINGS_PARTS(parameterParts)},
        {ID_ICNT, tokenIn(parameterBlocks, ID_ICNT), LIST_BUFFER, 1, nullptr, W, SETTINGS_PARTS(imageCountParts)},
        {ID_IMGS, tokenIn(parameterBlocks, ID_IMGS), LIST_BUFFER, 0, nullptr, W, SETTINGS_PARTS(imageListParts)},
    };
    static const SettingsLayout layout = {"Veltor::VavEvorova", SETTINGS_PARTS(blocks)};
    return &layout;
}

} // namespace

const SettingsLayout *CS_SettingsLayout()
{
    // Built on the first call; later calls return the same layout.
    static const SettingsLayout *layout = buildSettingsLayout();
    return layout;
}
