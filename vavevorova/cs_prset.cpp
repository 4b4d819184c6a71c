// VavEvorova presets: applying the load-target mask of a stored preset to an instance, the
// preset thumbnail, the preset shelf client with its save, load-confirm and load callbacks, and
// the interface's command hook that adds presets, sets the mask and opens the shelf.
#include "vavevorova/cs_prset.h"

#include <stdlib.h>
#include <string.h>

#include "module/common.h"
#include "module/global.h"
#include "vavevorova/cel.h"
#include "vavevorova/celshade.h"
#include "vavevorova/cs_io.h"
#include "vavevorova/cs_key.h"
#include "vavevorova/cs_txtr.h"

namespace {

// The shelf files every VavEvorova preset under this client name.
const char *const SHELF_TITLE = "Veltor_VavEvorova";
// Longest preset name CSaddPreset and the AddPreset command pass on; their buffers hold one more
// char for the terminator, so a 60-char name is cut to its first 50.
const int PRESET_NAME_MAX = 50;
const int PRESET_COMMENT_MAX = 100;
// Thumbnail size in pixels; CSmakeThumbnail draws one column per x, so 128 columns sample the cel
// key range from 0 to 1.
const int THUMB_WIDTH = 128;
const int THUMB_HEIGHT = 64;

// All four cel bits. Only when every one is set, and the instance is not classic, is the preset's
// key list rebuilt in full; any smaller set copies field by field onto the keys already there.
const uint32_t CEL_ALL = CS_LT_CEL_ZONE | CS_LT_CEL_BRIGHT | CS_LT_CEL_COLOR | CS_LT_CEL_TEXTURE;
// All three spec bits; with all of them the spec key list is rebuilt, otherwise matching keys are
// overwritten field by field.
const uint32_t SPEC_ALL = CS_LT_SPEC_ZONE | CS_LT_SPEC_BRIGHT | CS_LT_SPEC_COLOR;

// Null when global_func is unset, so each service getter below can return null and every caller
// checks it.
void *hostService(const char *name)
{
    return global_func ? global_func(name, HOST_GLOBAL_TRANSIENT) : nullptr;
}

const HostPresetShelfFuncs *shelfService()
{
    return static_cast<const HostPresetShelfFuncs *>(hostService(HOST_PRESETSHELF_NAME));
}

const HostFileIOFuncs *fileService()
{
    return static_cast<const HostFileIOFuncs *>(hostService(HOST_FILEIO_NAME));
}

// ---- applying a preset -----------------------------------------------------------------------

HostTextureID copyTexture(const VavEvorovaInstance *inst, HostTextureID texture, HostTxtrContextID context)
{
    // Null when there is no source texture or no copy function, so a key or tone slot can end up
    // empty after a copy.
    const HostTextureFuncs *tf = inst->textureFuncs;
    return texture && tf && tf->copy ? tf->copy(texture, context) : nullptr;
}

// The slot is nulled even when no destroy function exists, so it never keeps a handle that has
// been handed to destroy.
void destroyTexture(const VavEvorovaInstance *inst, HostTextureID *texture)
{
    if (*texture && inst->textureFuncs && inst->textureFuncs->destroy)
        inst->textureFuncs->destroy(*texture);
    *texture = nullptr;
}

// The key's texture, mode, opacity and gap map name from another key (no texture for classic
// instances, which keep none).
void copyKeyTexture(const VavEvorovaInstance *inst, CelKey *to, const CelKey *from)
{
    // The parameter fields and the gap map name are copied before the texture handle is swapped.
    // The old texture is destroyed first, so a key never holds two.
    FT_copy(&CStexParamFields, to, from);
    memcpy(to->gapMapName, from->gapMapName, sizeof(to->gapMapName));
    destroyTexture(inst, &to->texture);
    if (!inst->classic)
        to->texture = copyTexture(inst, from->texture, tx_contextFilt);
}

// CScopyCelKeyList can change the key count, so textures are copied pairwise afterwards.
// celCurrent is reset to the head because the key it pointed at may no longer exist.
void rebuildCelKeys(VavEvorovaInstance *inst, const VavEvorovaInstance *preset)
{
    CScopyCelKeyList(&inst->celKeys, preset->celKeys, inst->textureFuncs);
    const CelKey *from = preset->celKeys;
    for (CelKey *key = inst->celKeys; key && from; key = key->next, from = from->next)
        copyKeyTexture(inst, key, from);
    inst->celCurrent = inst->celKeys;
}

void rebuildSpecKeys(VavEvorovaInstance *inst, const VavEvorovaInstance *preset)
{
    CScopySpecKeyList(&inst->specKeys, preset->specKeys);
    inst->specCurrent = inst->specKeys;
}

// In the partial path, keys pair up by position and copying stops at the shorter list. With 3
// instance keys, 5 preset keys and mask ZONE|COLOR, the first 3 keys take start, end and colour,
// and preset keys 4 and 5 are ignored. A classic instance always takes this path, so its key count
// never changes.
void applyCelKeys(VavEvorovaInstance *inst, const VavEvorovaInstance *preset, uint32_t mask)
{
    if ((mask & CEL_ALL) == CEL_ALL && !inst->classic) {
        rebuildCelKeys(inst, preset);
    } else {
        CelKey *to = inst->celKeys;
        for (const CelKey *from = preset->celKeys; to && from; to = to->next, from = from->next) {
            if (mask & CS_LT_CEL_ZONE) {
                to->start = from->start;
                to->end = from->end;
            }
            if (mask & CS_LT_CEL_BRIGHT)
                to->value = from->value;
            if (mask & CS_LT_CEL_COLOR) {
                to->colorMode = from->colorMode;
                memcpy(to->color, from->color, sizeof(to->color));
                to->colorOpacity = from->colorOpacity;
            }
            if (mask & CS_LT_CEL_TEXTURE)
                copyKeyTexture(inst, to, from);
        }
    }
    // Runs after every path, since copied zones may no longer line up with their neighbours.
    CSalignCelKeys(inst->celKeys);
}

void applySpecKeys(VavEvorovaInstance *inst, const VavEvorovaInstance *preset, uint32_t mask)
{
    // There is no classic check here, unlike the cel keys: a full spec mask always rebuilds the
    // list.
    if ((mask & SPEC_ALL) == SPEC_ALL) {
        rebuildSpecKeys(inst, preset);
    } else {
        SpecKey *to = inst->specKeys;
        for (const SpecKey *from = preset->specKeys; to && from; to = to->next, from = from->next) {
            if (mask & CS_LT_SPEC_ZONE) {
                to->start = from->start;
                to->end = from->end;
            }
            if (mask & CS_LT_SPEC_BRIGHT)
                to->value = from->value;
            if (mask & CS_LT_SPEC_COLOR)
                memcpy(to->color, from->color, sizeof(to->color));
        }
    }
    // Realigns the spec keys after either path, as the cel keys are realigned above.
    CSalignSpecKeys(inst->specKeys);
}

void applyLightRules(VavEvorovaInstance *inst, const VavEvorovaInstance *preset)
{
    // The light fields are copied even when the preset has no rules to copy.
    FT_copy(&CSlightFields, inst, preset);
    // A null array or a non-positive count counts as 0. The instance's rule array is then left as
    // it was.
    const int count = preset->lightRules && preset->lightRuleCount > 0 ? preset->lightRuleCount : 0;
    if (count == 0)
        return;
    // The new array is allocated and filled before the old one is freed, so a failed malloc leaves
    // the instance's rules and count untouched.
    LightRule *rules = static_cast<LightRule *>(malloc((size_t)count * sizeof(LightRule)));
    if (!rules)
        return;
    memcpy(rules, preset->lightRules, (size_t)count * sizeof(LightRule));
    free(inst->lightRules);
    inst->lightRules = rules;
    inst->lightRuleCount = count;
    // Rebuilt only after lightRules and lightRuleCount both describe the new array.
    CSbuildLightList(inst);
}

// ---- a preset read into a scratch instance ----------------------------------------------------

// An instance with the defaults of inst's server and surface that is not registered anywhere:
// it counts as no instance of the scene, so freeing it changes nothing there.
VavEvorovaInstance *makeScratch(const VavEvorovaInstance *inst)
{
    // calloc zeroes every pointer first. CSfreeContents can then run on the scratch even if
    // CSresetDefaults or CSload fills only part of it.
    VavEvorovaInstance *scratch = static_cast<VavEvorovaInstance *>(calloc(1, sizeof(VavEvorovaInstance)));
    if (!scratch)
        return nullptr;
    // Set before CSresetDefaults, which reads the instance it is given.
    scratch->classic = inst->classic;
    scratch->surface = inst->surface;
    CSresetDefaults(scratch);
    return scratch;
}

// Frees what the instance holds, then the block itself; the partner of makeScratch.
void freeScratch(VavEvorovaInstance *scratch)
{
    CSfreeContents(scratch);
    free(scratch);
}

// ---- shelf callbacks -------------------------------------------------------------------------

int shelfLoadOK(void *userData)
{
    // The shelf may load only when at least one of the 14 bits is set; bits above CS_LT_ALL do not
    // count. A loadTarget of 0x4000 therefore refuses a load.
    const VavEvorovaInstance *inst = static_cast<const VavEvorovaInstance *>(userData);
    return inst && (inst->loadTarget & CS_LT_ALL) != 0 ? 1 : 0;
}

// The preset is read into a scratch instance, never straight into inst. A failed CSload therefore
// leaves inst untouched, and only the parts loadTarget selects are copied across. The scratch is
// freed on every path once it exists.
void shelfLoad(void *userData, const HostLoadState *state, const char *filename)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(userData);
    if (!inst)
        return;
    VavEvorovaInstance *preset = makeScratch(inst);
    if (!preset)
        return;
    bool loaded = false;
    // A stream from the shelf is used first. Only without one is the named file opened, and then
    // closed here after reading.
    if (state) {
        loaded = CSload(preset, state) == 0;
    } else if (filename) {
        const HostFileIOFuncs *io = fileService();
        HostLoadState *file = io && io->openLoad ? io->openLoad(filename, HOST_IO_OBJECT) : nullptr;
        if (file) {
            loaded = CSload(preset, file) == 0;
            if (io->closeLoad)
                io->closeLoad(file);
        }
    }
    if (loaded) {
        CSapplyMask(inst, preset, inst->loadTarget);
        // The current-key pointers are reset after CSapplyMask because a rebuilt key list can free
        // the keys they pointed at.
        inst->celCurrent = inst->celKeys;
        inst->specCurrent = inst->specKeys;
        CSinstanceChanged(inst);
    }
    freeScratch(preset);
}

// Mirrors shelfLoad: a given stream is written directly, otherwise the file is opened, saved and
// closed here. It returns silently when no stream can be had.
void shelfSave(void *userData, const HostSaveState *state, const char *filename)
{
    VavEvorovaInstance *inst = static_cast<VavEvorovaInstance *>(userData);
    if (!inst)
        return;
    if (state) {
        CSsave(inst, state);
        return;
    }
    const HostFileIOFuncs *io = fileService();
    HostSaveState *file = filename && io && io->openSave ? io->openSave(filename, HOST_IO_OBJECT) : nullptr;
    if (!file)
        return;
    CSsave(inst, file);
    if (io->closeSave)
        io->closeSave(file);
}

// The instance's shelf client, subscribed on first use; null without the shelf.
HostShelfClientID shelfClient(VavEvorovaInstance *inst, const HostPresetShelfFuncs *shelf)
{
    // Subscribes once and caches the ID in the instance. The callbacks carry inst as user data, so
    // CSreleaseShelf must unsubscribe before the instance goes away.
    if (!inst->shelfClient && shelf && shelf->subscribe) {
        const HostShelfCallbacks callbacks = {inst, shelfLoadOK, shelfLoad, shelfSave};
        inst->shelfClient = shelf->subscribe(SHELF_TITLE, &callbacks);
    }
    return inst->shelfClient;
}

// ---- thumbnail -------------------------------------------------------------------------------

// A key's colour under a white light: its value times the base colour, with the key's colour
// blend at full control value.
void keyColor(const CelKey *key, const double base[3], double out[3])
{
    // Works in float because vl_ColorFilter takes float arrays. With VL_FILTER_SURFACECOLOR the
    // filter is skipped: value 0.5 on base (1, 0.8, 0.6) gives (0.5, 0.4, 0.3).
    float c[3], f[3];
    for (int k = 0; k < 3; ++k) {
        c[k] = (float)(key->value * base[k]);
        f[k] = (float)key->color[k];
    }
    if (key->colorMode != VL_FILTER_SURFACECOLOR)
        vl_ColorFilter(c, c, f, (float)key->colorOpacity, key->colorMode);
    for (int k = 0; k < 3; ++k)
        out[k] = c[k];
}

uint8_t toByte(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 1.0)
        return 255;
    return (uint8_t)(v * 255.0 + 0.5);
}

// ---- commands --------------------------------------------------------------------------------

// The word at the start of command equals word, followed by the end or a blank; *rest is the
// text after the blank.
bool commandIs(const char *command, const char *word, const char **rest)
{
    // The word must be followed by the end of the text or a single blank. So "OpenShelfX" does not
    // match "OpenShelf", and "AddPreset Warm" sets rest to "Warm". Only that one blank is skipped.
    const size_t n = strlen(word);
    if (strncmp(command, word, n) != 0)
        return false;
    const char c = command[n];
    if (c != '\0' && c != ' ' && c != '\t')
        return false;
    *rest = command + n + (c ? 1 : 0);
    return true;
}

// A mask in decimal or 0x hexadecimal, nothing else on the line but blanks; -1 when malformed
// or above the 14 bits.
long parseMask(const char *text)
{
    // Leading blanks are skipped; a 0x or 0X prefix switches to base 16.
    while (*text == ' ' || *text == '\t')
        ++text;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    long value = 0;
    int digits = 0;
    for (;; ++text, ++digits) {
        int d;
        const char c = *text;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        // Checked after every digit, so long never overflows. "0x3FFF" gives 16383 and is
        // accepted; "16384" passes 16383 on its last digit and gives -1.
        value = value * base + d;
        if (value > (long)CS_LT_ALL)
            return -1;
    }
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n')
        ++text;
    // Trailing blanks, CR and LF are allowed. "0x" with no digits or "12a" in decimal give -1.
    return digits > 0 && *text == '\0' ? value : -1;
}

} // namespace

void CSapplyMask(VavEvorovaInstance *inst, const VavEvorovaInstance *preset, uint32_t mask)
{
    // Copying an instance onto itself is refused, as are null pointers. Each group below is
    // independent, so any combination of bits can be applied.
    if (!inst || !preset || inst == preset)
        return;
    // After the header fields change, the description is rebuilt and the instance registered again
    // under its new header.
    if (mask & CS_LT_GROUPID) {
        FT_copy(&CSheadFields, inst, preset);
        CSbuildDescription(inst);
        CSreregister(inst);
    }
    if (mask & CS_LT_LIGHTLIST)
        applyLightRules(inst, preset);
    if (mask & CS_LT_PIERCING)
        inst->piercing = preset->piercing;
    if (mask & CEL_ALL)
        applyCelKeys(inst, preset, mask);
    if (mask & SPEC_ALL)
        applySpecKeys(inst, preset, mask);
    if (mask & CS_LT_SPEC_TYPE) {
        // The model, the axis, the highlight widths, the angle and the UV map: the first five
        // fields after the keys.
        const FieldTable typeFields = {CSspecTailFields.fields, 5};
        FT_copy(&CSspecModelField, inst, preset);
        FT_copy(&typeFields, inst, preset);
        inst->specImage = preset->specImage;
    }
    if (mask & CS_LT_PAINTMAP) {
        FT_copy(&CSbrushFields, inst, preset);
        inst->brushImage = preset->brushImage;
    }
    if (mask & CS_LT_TONEMAP) {
        FT_copy(&CStoneFields, inst, preset);
        // The old tone texture is destroyed before the copy is made in the tone context; a preset
        // without one leaves the slot null.
        destroyTexture(inst, &inst->toneTexture);
        inst->toneTexture = copyTexture(inst, preset->toneTexture, tx_contextTone);
    }
    if (mask & CS_LT_EXPANSION) {
        FT_copy(&CSext1Fields, inst, preset);
        FT_copy(&CSext2Fields, inst, preset);
        const HostVParmFuncs *vf = inst->vparmFuncs;
        // The value parameter is copied only when both instances have one.
        if (vf && vf->copy && inst->bufValueParam && preset->bufValueParam)
            vf->copy(inst->bufValueParam, preset->bufValueParam);
    }
}

HostPixmapID CSmakeThumbnail(const VavEvorovaInstance *inst)
{
    // Returns null without the image utility or its create and setPixel functions.
    const HostImageUtil *util = getService<const HostImageUtil>(&LWIMAGEUTIL_GLOBAL_TBL);
    if (!inst || !util || !util->create || !util->setPixel)
        return nullptr;
    HostPixmapID pixmap = util->create(THUMB_WIDTH, THUMB_HEIGHT, HOST_PIXEL_RGB24);
    if (!pixmap)
        return nullptr;
    for (int x = 0; x < THUMB_WIDTH; ++x) {
        // Column x samples intensity x/127: column 0 gives 0, column 127 gives 1, column 64 gives
        // about 0.504.
        const double I = (double)x / (THUMB_WIDTH - 1);
        CelKey *lower, *upper;
        CSfindCelKeys(inst->celKeys, I, &lower, &upper);
        double color[3] = {0, 0, 0};
        // Columns with no lower key stay black.
        if (lower) {
            keyColor(lower, inst->panelBaseColor, color);
            // Inside a key's zone the key's colour is used unchanged. In a gap the two neighbours
            // are blended linearly: with lower end 0.4, upper start 0.6 and I 0.5, t is 0.5, an
            // even mix.
            if (upper && upper->start > lower->end) {
                double next[3];
                keyColor(upper, inst->panelBaseColor, next);
                const double t = (I - lower->end) / (upper->start - lower->end);
                for (int c = 0; c < 3; ++c)
                    color[c] = (1.0 - t) * color[c] + t * next[c];
            }
        }
        const uint8_t rgb[3] = {toByte(color[0]), toByte(color[1]), toByte(color[2])};
        // Every row of a column gets the same colour, so the thumbnail is a horizontal strip of
        // the key ramp.
        for (int y = 0; y < THUMB_HEIGHT; ++y)
            util->setPixel(pixmap, x, y, rgb);
    }
    return pixmap;
}

// Opens the shelf first when it is closed, then adds the preset. Both strings are cut with strncpy
// plus an explicit terminator, since strncpy leaves none when the source reaches the limit.
int CSaddPreset(VavEvorovaInstance *inst, const char *name, const char *comment)
{
    const HostPresetShelfFuncs *shelf = shelfService();
    if (!inst || !name || !shelf || !shelf->addPreset)
        return -1;
    HostShelfClientID client = shelfClient(inst, shelf);
    if (!client)
        return -1;
    if (shelf->isOpen && shelf->open && !shelf->isOpen(client))
        shelf->open(client);
    char shortName[PRESET_NAME_MAX + 1], shortComment[PRESET_COMMENT_MAX + 1];
    strncpy(shortName, name, PRESET_NAME_MAX);
    shortName[PRESET_NAME_MAX] = '\0';
    // A null comment is sent as an empty string.
    strncpy(shortComment, comment ? comment : "", PRESET_COMMENT_MAX);
    shortComment[PRESET_COMMENT_MAX] = '\0';
    HostPixmapID thumbnail = CSmakeThumbnail(inst);
    const int result = shelf->addPreset(client, thumbnail, shortName, shortComment);
    // The thumbnail is destroyed after addPreset whatever its result. Any non-zero shelf result
    // becomes -1.
    if (thumbnail) {
        const HostImageUtil *util = getService<const HostImageUtil>(&LWIMAGEUTIL_GLOBAL_TBL);
        if (util && util->destroy)
            util->destroy(thumbnail);
    }
    return result == 0 ? 0 : -1;
}

void CSopenShelf(VavEvorovaInstance *inst)
{
    const HostPresetShelfFuncs *shelf = shelfService();
    if (!inst || !shelf)
        return;
    HostShelfClientID client = shelfClient(inst, shelf);
    if (!client)
        return;
    // An open shelf is switched to this client with setContext; a closed one is opened.
    if (shelf->isOpen && shelf->isOpen(client)) {
        if (shelf->setContext)
            shelf->setContext(client);
    } else if (shelf->open) {
        shelf->open(client);
    }
}

void CSreleaseShelf(VavEvorovaInstance *inst)
{
    if (!inst || !inst->shelfClient)
        return;
    const HostPresetShelfFuncs *shelf = shelfService();
    if (shelf && shelf->unsubscribe)
        shelf->unsubscribe(inst->shelfClient);
    // Nulled so that the next shelfClient call subscribes again.
    inst->shelfClient = nullptr;
}

// Returns only string literals, or null on success. Leading blanks before the command word are
// skipped; everything else is left to each command's own parsing.
const char *CScommand(VavEvorovaInstance *inst, const char *command)
{
    if (!inst || !command)
        return "Data Instance Error!";
    while (*command == ' ' || *command == '\t')
        ++command;
    const char *rest = nullptr;
    if (commandIs(command, "AddPreset", &rest)) {
        char name[PRESET_NAME_MAX + 1];
        // The name runs to the first tab and the comment follows it: "AddPreset Warm\tsoft" gives
        // name "Warm" and comment "soft". Without a tab the whole rest is the name and the comment
        // is empty. Longer names are cut to 50 characters.
        const char *tab = strchr(rest, '\t');
        size_t length = tab ? (size_t)(tab - rest) : strlen(rest);
        if (length > PRESET_NAME_MAX)
            length = PRESET_NAME_MAX;
        memcpy(name, rest, length);
        name[length] = '\0';
        if (!name[0])
            return "AddPreset needs a preset name.";
        // Checked here only to return a separate message; CSaddPreset would just report failure.
        if (!shelfService())
            return "The preset shelf is not available.";
        if (CSaddPreset(inst, name, tab ? tab + 1 : "") != 0)
            return "The preset could not be added.";
        return nullptr;
    }
    if (commandIs(command, "LoadTarget", &rest)) {
        const long mask = parseMask(rest);
        if (mask < 0)
            return "LoadTarget needs a mask from 0 to 0x3FFF.";
        // Only stored here; shelfLoadOK and shelfLoad read it on the next load from the shelf.
        inst->loadTarget = (uint32_t)mask;
        return nullptr;
    }
    if (commandIs(command, "OpenShelf", &rest)) {
        if (!shelfService())
            return "The preset shelf is not available.";
        CSopenShelf(inst);
        return nullptr;
    }
    return "Unknown command.";
}
