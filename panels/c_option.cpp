// The editor's render settings (slots 1 to 22): their controls, enable rules and estimated
// memory, the "S"/"L" settings files, the output file name and the disable colour swatch.
#include <stdio.h>
#include <string.h>

#include "hostapi/messages.h"
#include "hostapi/presets.h"
#include "hostapi/scene.h"
#include "lang/lang.h"
#include "module/database.h"
#include "module/global.h"
#include "panels/c_main.h"
#include "panels/editor.h"
#include "panels/redraw.h"
#include "panels/stdctrl.h"
#include "zazodezive/io.h"

namespace {

const GlobalServiceEntry kFileIOEntry = {{HOST_FILEIO_NAME, nullptr, nullptr}};

// Folder the settings requesters open in: the last one used, at first the content folder.
char settingsFolder[TT_FILE_NAME_SIZE];

// Longest picked name the settings files take, and longest folder kept.
const int kSettingsNameMax = 255;
const int kFolderMax = 259;

// Change hook of slots 6 and 16, so the estimate in slot 3 follows the map segment size and the
// visual editor switch.
void refreshMemory(void *userData)
{
    TTInstance *inst = static_cast<TTInstance *>(userData);
    ctlSetFloat(TT_Control(inst, 3), OPT_EstimatedMemoryMB(inst));
}

// Change hook of slots 7, 17, 20 and 21, whose values decide which other controls are ghosted.
void enableRulesHook(void *userData)
{
    OPT_EnableRules(static_cast<TTInstance *>(userData));
}

// Filled fresh on every save or load click; nothing is kept between clicks.
struct SettingsServices {
    const HostFileIOFuncs *io;
    const HostFileRequestFuncs *request;
    const HostDirectoryFuncs *folders;
};

// The four services the settings files go through; 0 when one is missing.
int settingsServices(SettingsServices *s)
{
    s->io = getService<const HostFileIOFuncs>(&kFileIOEntry);
    s->request = getService<const HostFileRequestFuncs>(&LWFILEREQFUNC_GLOBAL_TBL);
    s->folders = getService<const HostDirectoryFuncs>(&LWDIRINFOFUNC_GLOBAL_TBL);
    const void *messages = getGlobalFunc(&LWMESSAGEFUNCS_GLOBAL_TBL);
    // Every function the settings paths call is tested here except closeSave and closeLoad, which
    // the callers test before calling.
    return s->io && s->io->openLoad && s->io->openSave && s->request && s->request->request && s->folders &&
           s->folders->directory && messages;
}

// Asks for a settings file; 1 with its whole path in fullName.
int requestSettingsFile(const SettingsServices &s, int save, char *fullName)
{
    // On first use the requester starts in the content folder; if the host gives none, or one
    // longer than kFolderMax, settingsFolder stays empty and the lookup is tried again on the next
    // request.
    if (!settingsFolder[0]) {
        const char *content = s.folders->directory("Content");
        if (content && strlen(content) <= static_cast<size_t>(kFolderMax))
            snprintf(settingsFolder, sizeof(settingsFolder), "%s", content);
    }
    // All three buffers are TT_FILE_NAME_SIZE long, matching the bufLen handed to the requester.
    char path[TT_FILE_NAME_SIZE], baseName[TT_FILE_NAME_SIZE];
    snprintf(path, sizeof(path), "%s", settingsFolder);
    baseName[0] = '\0';
    fullName[0] = '\0';
    HostFileRequest request = {};
    request.reqType = save ? HOST_FREQ_SAVE : HOST_FREQ_LOAD;
    request.title = vl_label(save ? "Export" : "Inport");
    request.fileType = save ? ">*.TT2" : "<*.TT2";
    request.path = path;
    request.baseName = baseName;
    request.fullName = fullName;
    request.bufLen = TT_FILE_NAME_SIZE;
    // fullName was cleared above, so a requester that returns 1 with no name still counts as
    // cancelled.
    if (s.request->request(&request) != 1 || !fullName[0])
        return 0;
    // settingsFolder is one static for both save and load, so the folder the user ended in becomes
    // the start of the next requester of either kind; a path longer than kFolderMax leaves the old
    // folder in place.
    if (strlen(path) <= static_cast<size_t>(kFolderMax))
        snprintf(settingsFolder, sizeof(settingsFolder), "%s", path);
    return 1;
}

void cb_SaveSettings(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    SettingsServices s;
    if (!settingsServices(&s))
        return;
    char name[TT_FILE_NAME_SIZE];
    // Names of kSettingsNameMax (255) characters or more are refused before the suffix is added.
    if (!requestSettingsFile(s, 1, name) || strlen(name) >= static_cast<size_t>(kSettingsNameMax))
        return;
    // The suffix has no dot: "look." becomes "look.tt2", but "look" becomes "looktt2".
    OPT_SettingsFileName(name, sizeof(name));
    HostSaveState *state = s.io->openSave(name, HOST_IO_OBJECT);
    if (!state)
        return;
    // closeSave is optional in the service table and is skipped when absent.
    TT_SaveMain(inst, state);
    if (s.io->closeSave)
        s.io->closeSave(state);
}

void cb_LoadSettings(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    SettingsServices s;
    if (!settingsServices(&s))
        return;
    char name[TT_FILE_NAME_SIZE];
    if (!requestSettingsFile(s, 0, name))
        return;
    HostLoadState *state = s.io->openLoad(name, HOST_IO_OBJECT);
    if (!state)
        return;
    // version starts at 0 and TT_LoadMain fills it; the warning gets it before the file is closed.
    int version = 0;
    TT_LoadMain(inst, state, &version);
    TT_WarnUnreadSettings(version);
    if (s.io->closeLoad)
        s.io->closeLoad(state);
    // The load replaces the layers, so the count is taken again, SetExtBufFlag runs, and layer 0
    // is selected before the whole editor is reloaded; with no layers, index 0 is out of range and
    // selects none.
    inst->layerCount = GetLayerNum(inst);
    SetExtBufFlag(inst);
    LAY_SelectLayer(inst, 0);
    TT_RefreshEditor(inst);
}

void cb_OutputName(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    // The typed name is copied into mapPath, capped at its size. When ".tga" is cut, the shortened
    // name is written back so the control shows what is stored: "toon.tga" becomes "toon".
    // "TOON.TGA" is kept whole.
    ctlGetStr(ctl, inst->mapPath, sizeof(inst->mapPath));
    if (OPT_CutTargaSuffix(inst->mapPath))
        ctlSetStr(ctl, inst->mapPath);
}

// A click on the swatch opens the colour picker; otherwise the typed colour is taken.
void cb_DisableColor(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    // The swatch hotspot is the left part of the control, x from 1 to 19, with y strictly inside
    // the hot height.
    const int mx = ctlGetTag(ctl, HOST_CTL_MOUSEX);
    const int my = ctlGetTag(ctl, HOST_CTL_MOUSEY);
    const int hotH = ctlGetTag(ctl, HOST_CTL_HOTH);
    if (mx > 0 && mx < 20 && my > 0 && my < hotH) {
        ColPickMainChar(vl_label("Disable Color"), inst->disableColorRGB);
        // The control is set from disableColorRGB after the picker, so it shows whatever the
        // picker left in that array.
        const int rgb[3] = {inst->disableColorRGB[0], inst->disableColorRGB[1], inst->disableColorRGB[2]};
        ctlSetRGB(ctl, rgb);
    } else {
        int rgb[3];
        ctlGetRGB(ctl, rgb);
        for (int c = 0; c < 3; ++c)
            inst->disableColorRGB[c] = static_cast<uint8_t>(rgb[c] < 0 ? 0 : rgb[c] > 255 ? 255 : rgb[c]);
    }
    // Both paths end here with the new colour already in the instance.
    SetExtBufFlag(inst);
}

HostControlID addBool(HostPanelID panel, const char *label)
{
    return TT_AddControl(panel, "BoolControl", label);
}

// out needs count + 1 entries for the null end. The width and items go into the shared desc, which
// TT_AddControl clears, so they are set right before the add.
HostControlID addPopup(HostPanelID panel, const char *label, int width, const char *const *items, int count,
                       const char **out)
{
    desc.width = width;
    desc.items = TT_Items(items, count, out);
    return TT_AddControl(panel, "PopupControl", label);
}

// Every mini slider is 80 wide; min and max bound its value.
HostControlID addMiniSlider(HostPanelID panel, const char *label, int min, int max)
{
    desc.width = 80;
    desc.min = min;
    desc.max = max;
    return TT_AddControl(panel, "MiniSliderControl", label);
}

}  // namespace

void OPT_CreateControls(TTInstance *inst, HostPanelID panel)
{
    static const char *const aaNames[] = {"OFF", "x1", "x2", "x3", "x4"};
    static const char *const resamplingNames[] = {"Standerd", "Lanczos"};
    static const char *const outputNames[] = {"RGBA", "Alpha", "TargaFile"};
    // Sized count + 1 for the null end (5 + 1, 2 + 1, 3 + 1). They are static, so the pointers in
    // desc.items stay valid after this function returns.
    static const char *aaItems[6], *resamplingItems[3], *outputItems[4];
    void **c = inst->editorControls;
    // desc is cleared by each TT_AddControl, so the width is set again before the second button.
    desc.width = 20;
    c[1] = TT_AddControl(panel, "ButtonControl", "S");
    desc.width = 20;
    c[2] = TT_AddControl(panel, "ButtonControl", "L");
    c[3] = TT_AddControl(panel, "FloatInfoControl", "Max Use Memory(MB)");
    c[4] = addMiniSlider(panel, "Buffer Division", 1, 100);
    c[5] = addBool(panel, "Optimize");
    c[6] = addMiniSlider(panel, "Map Segments(MB)", 8, 2048);
    c[7] = addPopup(panel, "Antialias", 80, aaNames, 5, aaItems);
    c[8] = TT_AddControl(panel, "FloatControl", "Tolerance");
    c[9] = addBool(panel, "Adaptive Sampling");
    c[10] = addPopup(panel, "Resampling", 128, resamplingNames, 2, resamplingItems);
    c[11] = addBool(panel, "H/A Antialias");
    c[12] = addBool(panel, "Ray Trace Transparency");
    c[13] = TT_AddControl(panel, "PercentControl", "Transparency Limit");
    c[14] = addBool(panel, "Ray Trace Reflection");
    c[15] = TT_AddControl(panel, "PercentControl", "Reflection Limit");
    c[16] = addBool(panel, "VisualEditor");
    c[17] = addPopup(panel, "ToonMap Output", 104, outputNames, 3, outputItems);
    desc.width = 46;  // the host's characters are wider: 56 would run past the panel
    c[18] = TT_AddControl(panel, "FileControl", "Filename");
    c[19] = addBool(panel, "Export Layerd Image");
    c[20] = addBool(panel, "Disable VavEvorova");
    c[21] = addBool(panel, "Disable Color");
    // The swatch has no label; slot 21 beside it carries the text.
    c[22] = TT_AddControl(panel, "MiniRGBControl", nullptr);
}

// The ray-trace switches start at the left edge and the disable colour stands clear of its
// switch, so that the host's font leaves every label whole beside the limits and the swatch.
const int kTraceX = 8;
const int kSwatchX = 236;

void OPT_PlaceControls(TTInstance *inst)
{
    // Bindings are indexed by slot, like editorControls. The custom slots (1, 2, 3, 18, 22) take
    // none.
    StdControlBinding *b = inst->editorBindings;
    setCustomControl(TT_Control(inst, 1), 392, 4, inst, cb_SaveSettings);
    setCustomControl(TT_Control(inst, 2), 414, 4, inst, cb_LoadSettings);
    setCustomControlXY(TT_Control(inst, 3), 136, 40, inst, nullptr);  // right of 128: the label would leave the panel
    setStanderdControlIntXY(TT_Control(inst, 4), 128, 72, &inst->bufferDivision, inst, nullptr, &b[4]);
    setStanderdControlIntXY(TT_Control(inst, 5), 224, 72, &inst->bufferOptimize, inst, nullptr, &b[5]);
    // Only slots 6 and 16 refresh the memory estimate, and only 7, 17, 20 and 21 rerun the enable
    // rules; the others have no hook.
    setStanderdControlIntXY(TT_Control(inst, 6), 128, 96, &inst->mapSegmentMB, inst, refreshMemory, &b[6]);
    setStanderdControlIntXY(TT_Control(inst, 7), 128, 128, &inst->aaLevel, inst, enableRulesHook, &b[7]);
    setStanderdControlFloatXY(TT_Control(inst, 8), 128, 152, &inst->aaTolerance, inst, nullptr, &b[8]);
    setStanderdControlIntXY(TT_Control(inst, 9), 224, 128, &inst->aaAdaptive, inst, nullptr, &b[9]);
    setStanderdControlIntXY(TT_Control(inst, 10), 128, 176, &inst->aaResampling, inst, nullptr, &b[10]);
    setStanderdControlIntXY(TT_Control(inst, 11), 128, 200, &inst->haAntialias, inst, nullptr, &b[11]);
    setStanderdControlIntXY(TT_Control(inst, 12), kTraceX, 232, &inst->rtTransparency, inst, nullptr, &b[12]);
    setStanderdControlFloatXY(TT_Control(inst, 13), 328, 232, &inst->rtTransparencyLimit, inst, nullptr, &b[13]);
    setStanderdControlIntXY(TT_Control(inst, 14), kTraceX, 256, &inst->rtReflection, inst, nullptr, &b[14]);
    setStanderdControlFloatXY(TT_Control(inst, 15), 328, 256, &inst->rtReflectionLimit, inst, nullptr, &b[15]);
    setStanderdControlIntXY(TT_Control(inst, 16), 128, 288, &inst->visualEditor, inst, refreshMemory, &b[16]);
    setStanderdControlIntXY(TT_Control(inst, 17), 128, 312, &inst->toonMapOutput, inst, enableRulesHook, &b[17]);
    // A custom control, so cb_OutputName can strip ".tga" from the stored name.
    setCustomControlXY(TT_Control(inst, 18), 128, 336, inst, cb_OutputName);
    setStanderdControlIntXY(TT_Control(inst, 19), 128, 360, &inst->exportLayered, inst, nullptr, &b[19]);
    setStanderdControlIntXY(TT_Control(inst, 20), 128, 384, &inst->disableVavEvorova, inst, enableRulesHook, &b[20]);
    setStanderdControlIntXY(TT_Control(inst, 21), 128, 408, &inst->disableColor, inst, enableRulesHook, &b[21]);
    setCustomControlXY(TT_Control(inst, 22), kSwatchX, 408, inst, cb_DisableColor);
}

void OPT_SetValues(TTInstance *inst)
{
    // The estimate is computed afresh here; it is 0 in visual-editor mode.
    ctlSetFloat(TT_Control(inst, 3), OPT_EstimatedMemoryMB(inst));
    ctlSetInt(TT_Control(inst, 4), inst->bufferDivision);
    ctlSetInt(TT_Control(inst, 5), inst->bufferOptimize);
    ctlSetInt(TT_Control(inst, 6), inst->mapSegmentMB);
    ctlSetInt(TT_Control(inst, 7), inst->aaLevel);
    ctlSetFloat(TT_Control(inst, 8), inst->aaTolerance);
    ctlSetInt(TT_Control(inst, 9), inst->aaAdaptive);
    ctlSetInt(TT_Control(inst, 10), inst->aaResampling);
    ctlSetInt(TT_Control(inst, 11), inst->haAntialias);
    ctlSetInt(TT_Control(inst, 12), inst->rtTransparency);
    ctlSetFloat(TT_Control(inst, 13), inst->rtTransparencyLimit);
    ctlSetInt(TT_Control(inst, 14), inst->rtReflection);
    ctlSetFloat(TT_Control(inst, 15), inst->rtReflectionLimit);
    ctlSetInt(TT_Control(inst, 16), inst->visualEditor);
    ctlSetInt(TT_Control(inst, 17), inst->toonMapOutput);
    ctlSetStr(TT_Control(inst, 18), inst->mapPath);
    ctlSetInt(TT_Control(inst, 19), inst->exportLayered);
    ctlSetInt(TT_Control(inst, 20), inst->disableVavEvorova);
    ctlSetInt(TT_Control(inst, 21), inst->disableColor);
    // The stored bytes are widened to int for ctlSetRGB.
    const int rgb[3] = {inst->disableColorRGB[0], inst->disableColorRGB[1], inst->disableColorRGB[2]};
    ctlSetRGB(TT_Control(inst, 22), rgb);
}

void OPT_EnableRules(TTInstance *inst)
{
    void *const *c = inst->editorControls;
    // In visual-editor mode, slots 3 to 9 and 12 to 22 are ghosted, which leaves only resampling
    // (10) and H/A antialias (11) editable.
    if (inst->editorMode) {
        redrawConS(c, 3, 22, CON_SHOW);
        redrawConS(c, 3, 9, CON_GHOST);
        redrawConS(c, 12, 22, CON_GHOST);
        return;
    }
    // Outside the editor the estimate is refreshed on every rules pass, because the antialias
    // level that triggers this pass changes it.
    ctlSetFloat(TT_Control(inst, 3), OPT_EstimatedMemoryMB(inst));
    redrawConS(c, 3, 22, CON_SHOW);
    // Antialias OFF ghosts tolerance, adaptive sampling and resampling (8 to 10), and also the
    // ray-trace switches and their limits (12 to 15).
    if (inst->aaLevel == 0) {
        redrawConS(c, 8, 10, CON_GHOST);
        redrawConS(c, 12, 15, CON_GHOST);
    }
    // Export of a layered image is offered only for the Targa output, item 2 of outputNames.
    if (inst->toonMapOutput != 2)
        redrawCon(c, 19, CON_GHOST);
    // The colour switch and swatch need Disable VavEvorova on, and the swatch also needs Disable
    // Color.
    if (!inst->disableVavEvorova)
        redrawConS(c, 21, 22, CON_GHOST);
    else if (!inst->disableColor)
        redrawCon(c, 22, CON_GHOST);
}

double OPT_EstimatedMemoryMB(TTInstance *inst)
{
    if (!inst || inst->editorMode)
        return 0.0;
    const HostSceneInfo *scene = getService<const HostSceneInfo>(&LWSCENEINFO_GLOBAL_TBL);
    if (!scene)
        return 0.0;
    // SetExtBufFlag runs before the scene database flags below are read.
    SetExtBufFlag(inst);
    const SceneDataBase *db = DBA_GetSceneDataBase(0);
    // The +1 counts both corners of the limited region, so x0 = 0 and x1 = 639 give 640.
    const long long w = scene->limitedRegion[2] - scene->limitedRegion[0] + 1;
    const long long h = scene->limitedRegion[3] - scene->limitedRegion[1] + 1;
    // The antialias level multiplies each axis, and OFF counts as 1. At 640×480 with level 2, n =
    // 1280 × 960 = 1,228,800 samples.
    const long long a = inst->aaLevel > 0 ? inst->aaLevel : 1;
    const long long n = (w * a) * (h * a);
    // Each sample takes 8 bytes, or 12 with normals, plus 4 with a depth buffer. With 8 bytes the
    // example gives 9,830,400; cel adds one byte per pixel, 307,200.
    long long bytesPerSample = (db && db->needNormals == 1) ? 12 : 8;
    if (db && db->needBufferDepth == 1)
        bytesPerSample += 4;
    long long total = n * bytesPerSample;
    if (db && db->needCel == 1)
        total += w * h;
    // Map cost is counted in steps of 50000 samples, capped at ten per segment MB. The example
    // gives 1,843,200 / 50000 = 36, under a cap of 80 at 8 MB.
    long long maps = (n + 2 * w * h) / 50000;
    const long long budget = 10LL * inst->mapSegmentMB;
    if (maps > budget)
        maps = budget;
    // Both terms are in tenths of a MB and are truncated by integer division first: (10,137,600 /
    // 100000 = 101, plus 36) × 0.1 = 13.7.
    return static_cast<double>(total / 100000 + maps) * 0.1;
}

void OPT_SettingsFileName(char *name, int size)
{
    // A null name or a non-positive size leaves the name untouched, as does ".tt2" or ".TT2"
    // anywhere in it; a mixed case such as ".Tt2" still gets the suffix.
    if (!name || size <= 0 || strstr(name, ".tt2") || strstr(name, ".TT2"))
        return;
    const size_t len = strlen(name);
    // len + 3 < size leaves room for the three letters and the terminator, which the four-byte
    // copy includes. With size 256, a 252-character name just fits; a longer one stays unchanged.
    if (len + 3 < static_cast<size_t>(size))
        memcpy(name + len, "tt2", 4);
}

int OPT_CutTargaSuffix(char *name)
{
    // The first ".tga" anywhere cuts the name, so "a.tga.bak" becomes "a"; uppercase is not
    // matched.
    char *tga = name ? strstr(name, ".tga") : nullptr;
    if (!tga)
        return 0;
    *tga = '\0';
    return 1;
}
