// ZazoDezive persistence: the header, the option blocks and the layer blocks with their stroke
// FX groups, written in a fixed order and read back by id in any order (blocks this version does
// not know are passed over); the version 120 layout; image references as file names. Every
// stored value field is declared once in a field table that gives its default and its range.
#include "zazodezive/io.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "lang/lang.h"
#include "module/common.h"
#include "module/field_table.h"
#include "module/global.h"

namespace {

// ---- block ids -------------------------------------------------------------------------------

#define ID(a, b, c, d) HOST_ID4(a, b, c, d)

// Each id packs four characters through HOST_ID4. Some ids appear in both the current and the
// version 120 ident lists (ID_OPT1, ID_LHD1, ID_EPN1, ID_HTN1, ID_HBF1) under different tokens, so
// an id is only meaningful together with the list passed to findBlock or identOf.
const uint32_t ID_HED1 = ID('H', 'E', 'D', '1');
const uint32_t ID_OPT1 = ID('O', 'P', 'T', '1');
const uint32_t ID_LHD1 = ID('L', 'H', 'D', '1');
const uint32_t ID_ELB1 = ID('E', 'L', 'B', '1');
const uint32_t ID_HLB1 = ID('H', 'L', 'B', '1');

// Children of the "OptionBlock1" block, written in the order of optionLayout.
const uint32_t ID_OHD1 = ID('O', 'H', 'D', '1');
const uint32_t ID_OBO1 = ID('O', 'B', 'O', '1');
const uint32_t ID_OMS1 = ID('O', 'M', 'S', '1');
const uint32_t ID_OAA1 = ID('O', 'A', 'A', '1');
const uint32_t ID_OGS1 = ID('O', 'G', 'S', '1');
const uint32_t ID_OMP1 = ID('O', 'M', 'P', '1');
const uint32_t ID_ORR1 = ID('O', 'R', 'R', '1');

// Children of a "CelEdgeLayerBlock1" block. There are 17 ids, but "Edge_StrokeFX1" is written once
// per FX slot, so a layer body holds 16 + 6 = 22 sub-blocks, which is EDGE_BLOCK_COUNT.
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

// Sub-blocks of one FX group. They sit inside each stroke FX block and inside each gradient-only
// block (distance, normal, depth, buffer and tone gradient).
const uint32_t ID_ESI1 = ID('E', 'S', 'I', '1');
const uint32_t ID_EST1 = ID('E', 'S', 'T', '1');
const uint32_t ID_ETN1 = ID('E', 'T', 'N', '1');
const uint32_t ID_ESG1 = ID('E', 'S', 'G', '1');
const uint32_t ID_EGI1 = ID('E', 'G', 'I', '1');
const uint32_t ID_EGK1 = ID('E', 'G', 'K', '1');
const uint32_t ID_ESR1 = ID('E', 'S', 'R', '1');

// Children of a "HalfToneLayerBlock1" block; one per toneLayout entry, six in all.
const uint32_t ID_HBS1 = ID('H', 'B', 'S', '1');
const uint32_t ID_HTN1 = ID('H', 'T', 'N', '1');
const uint32_t ID_HTX1 = ID('H', 'T', 'X', '1');
const uint32_t ID_HTP1 = ID('H', 'T', 'P', '1');
const uint32_t ID_HBF1 = ID('H', 'B', 'F', '1');
const uint32_t ID_HGD1 = ID('H', 'G', 'D', '1');

// The version 120 layout.
const uint32_t ID_EDG1 = ID('E', 'D', 'G', '1');
// Only TT_LoadMainOld reads these. PNT1 is listed so that findBlock recognises a paint-map block,
// but no branch reads it, so forBlocks just closes it.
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

// Every ident list ends with a zero id. TT_LoadMain requires the first block found against this
// one-entry list to be HED1, or it loads nothing.
const HostBlockIdent headerOnly[] = {{ID_HED1, "Header1"}, {0, nullptr}};
// The four blocks that may follow the header at the root. LHD1 announces a layer, and the next
// ELB1 or HLB1 holds that layer's values.
const HostBlockIdent rootBlocks[] = {
    {ID_OPT1, "OptionBlock1"},       {ID_LHD1, "LayerHeader1"},
    {ID_ELB1, "CelEdgeLayerBlock1"}, {ID_HLB1, "HalfToneLayerBlock1"},
    {0, nullptr},
};
// Tokens for the option children; saveBlocks and addLayoutBlocks look ids up here through identOf.
const HostBlockIdent optionBlocks[] = {
    {ID_OHD1, "Opt_Header1"},    {ID_OBO1, "Opt_BufferOptimize1"}, {ID_OMS1, "Opt_MapSegment1"},
    {ID_OAA1, "Opt_AntiAlias1"}, {ID_OGS1, "Opt_GlobalSet1"},      {ID_OMP1, "Opt_MapPath1"},
    {ID_ORR1, "Opt_RayTrace1"},  {0, nullptr},
};
// Tokens for the edge children, looked up by saveBlocks, loadBlocks and the settings reference.
const HostBlockIdent edgeBlocks[] = {
    {ID_EPN1, "Edge_PenPrm1"},      {ID_EPI1, "Edge_PenImage1"},     {ID_EPA1, "Edge_PenAnti1"},
    {ID_ESD1, "Edge_SFXdummy1"},    {ID_EPS1, "Edge_StrokeFX1"},     {ID_EDS1, "Edge_DstPrm1"},
    {ID_EFO1, "Edge_ObjectFlag1"},  {ID_EFG1, "Edge_GeometryFlag1"}, {ID_EGX1, "Edge_GeometryFX1"},
    {ID_EFD1, "Edge_DepthFlag1"},   {ID_EDX1, "Edge_DepthFX1"},      {ID_EFS1, "Edge_SurfFlag1"},
    {ID_EFP1, "Edge_GroupFlag1"},   {ID_EFB1, "Edge_BufferFlag1"},   {ID_EBX1, "Edge_BufferFX1"},
    {ID_EFL1, "Edge_OutlineFlag1"}, {ID_EEF1, "Edge_EtcFlag1"},      {0, nullptr},
};
// Tokens for the FX group sub-blocks, shared by every FX group, whether stroke or gradient-only.
const HostBlockIdent fxBlocks[] = {
    {ID_ESI1, "SFX_ID1"},       {ID_EST1, "SFX_Texture1"}, {ID_ETN1, "SFX_TexName1"},
    {ID_ESG1, "SFX_Gradient1"}, {ID_EGI1, "SFX_GradItem1"}, {ID_EGK1, "SFX_GradKey1"},
    {ID_ESR1, "SFX_Random1"},   {0, nullptr},
};
// Tokens for the tone children. HTN1 and HBF1 reuse ids of the version 120 tone list with
// different tokens.
const HostBlockIdent toneBlocks[] = {
    {ID_HBS1, "Tone_BaseColor1"}, {ID_HTN1, "Tone_ToneColor1"}, {ID_HTX1, "Tone_Texture1"},
    {ID_HTP1, "Tone_ToneParam1"}, {ID_HBF1, "Tone_Buffer1"},    {ID_HGD1, "Tone_Gradient1"},
    {0, nullptr},
};
// Root list of the version 120 layout. Its tokens differ from rootBlocks although OPT1 and LHD1
// keep their ids.
const HostBlockIdent oldRootBlocks[] = {
    {ID_LHD1, "LayerHeader1"}, {ID_OPT1, "Option1"},   {ID_EDG1, "CelEdge1"},
    {ID_HLF1, "HalfTone1"},    {ID_PNT1, "PaintMap1"}, {0, nullptr},
};
// Edge sub-blocks of the version 120 layout, each read by one branch of loadOldEdge.
const HostBlockIdent oldEdgeBlocks[] = {
    {ID_EPN1, "E_PenPrm1"},   {ID_EPTX, "E_PenTex1"},  {ID_ETX1, "E_Texture1"},
    {ID_ERND, "E_Rand1"},     {ID_EFL2, "E_Follower2"}, {ID_EEG1, "E_EdgeFlag1"},
    {ID_ECT1, "E_CutID1"},    {0, nullptr},
};
// Tone sub-blocks of the version 120 layout, each read by one branch of loadOldTone.
const HostBlockIdent oldToneBlocks[] = {
    {ID_HCL1, "H_Color1"},     {ID_HTN1, "H_Tone1"}, {ID_HBF1, "H_Buffer1"},
    {ID_HGL2, "H_Gradient2"},  {0, nullptr},
};

// Written as the first value of a layer header and used by the loader as the count bound for that
// layer's body. 22 is the 16 single edge blocks plus one block per FX slot.
const int EDGE_BLOCK_COUNT = 22;
// One block per toneLayout entry.
const int TONE_BLOCK_COUNT = 6;
const int PAINT_BLOCK_COUNT = 2;
// Keys kept per gradient when reading; more than any editor makes, and it bounds the work a
// damaged stream can cause.
const int MAX_LOADED_KEYS = 4096;

// ---- field tables --------------------------------------------------------------------------------
//
// Ranges: selectors that index lists fall back to their default when a file holds a value
// outside the list; sizes that later code multiplies or divides with are clamped; every other
// float falls back to its default when it is not a number or beyond REAL_LIMIT, so no infinity
// or NaN from a damaged file reaches the drawing code.

typedef TTInstance Inst;
// Short record names for the field macros below.
typedef EdgeLayerData Edge;
typedef ToneLayerData Tone;

const double REAL_LIMIT = 1.0e6;
const float DEFAULT_RIDGE_ANGLE = 2.5307274f;  // 145 degrees

// INT gives no range and no flag, so the value is kept as read.
#define INT(R, m, def) FIELD_I32(R, m, STORE_I4, def, 0, 0, 0)
// Accepts 0 through count - 1 and falls back otherwise. For example, CHOICE(Inst, aaLevel, 0, 5)
// takes 0..4, so a stored 7 becomes the default 0.
#define CHOICE(R, m, def, count) FIELD_I32(R, m, STORE_I4, def, 0, (count) - 1, FIELD_FALLBACK)
// A float limited to -1e6..1e6; a stored 2e6 or a NaN becomes def.
#define REAL(R, m, def) FIELD_FLT(R, m, def, -REAL_LIMIT, REAL_LIMIT, FIELD_FALLBACK)
// Three consecutive bytes, each stored as one unsigned byte, so a colour round-trips exactly.
#define RGB(R, m, def) FIELD_U8_RUN(R, m, 3, STORE_U1, def, 0, 255, 0)

// FIELD_FIXED writes the constant 7 under this name rather than a member; 7 equals the number of
// entries in optionLayout.
const FieldDesc optHeaderFields[] = {FIELD_FIXED("optBlockSize", STORE_I4, 7)};
// Clamped rather than reset, so a stored 0 becomes 1 and a stored 500 becomes 100.
const FieldDesc bufferOptimizeFields[] = {
    // The band code divides the buffers into division x division tiles: the editor's range.
    FIELD_I32(Inst, bufferDivision, STORE_I4, 10, 1, 100, FIELD_CLAMP),
    INT(Inst, bufferOptimize, 0),
};
// Clamped to 1..2048, so a damaged file can neither ask for zero-sized segments nor for more than
// 2048.
const FieldDesc mapSegmentFields[] = {
    FIELD_I32(Inst, mapSegmentMB, STORE_I4, 8, 1, 2048, FIELD_CLAMP),
};
const FieldDesc antiAliasFields[] = {
    CHOICE(Inst, aaLevel, 0, 5),
    INT(Inst, aaAdaptive, 0),
    REAL(Inst, aaTolerance, 0.005f),
    CHOICE(Inst, aaResampling, 0, 2),
    INT(Inst, haAntialias, 1),
};
// Flags of the whole filter. Only toonMapOutput is bounded, to three choices; disableColorRGB
// defaults to white.
const FieldDesc globalSetFields[] = {
    INT(Inst, visualEditor, 0),
    INT(Inst, useLWDepth, 0),
    CHOICE(Inst, toonMapOutput, 0, 3),
    INT(Inst, exportLayered, 0),
    INT(Inst, disableVavEvorova, 0),
    INT(Inst, disableColor, 0),
    RGB(Inst, disableColorRGB, 255),
};
// The map path as text, with 0 as its default.
const FieldDesc mapPathFields[] = {FIELD_TEXT(Inst, mapPath, 0)};
// The two limits are REALs and default to 50 when unreadable or beyond REAL_LIMIT.
const FieldDesc rayTraceFields[] = {
    INT(Inst, rtTransparency, 0),
    REAL(Inst, rtTransparencyLimit, 50),
    INT(Inst, rtReflection, 0),
    REAL(Inst, rtReflectionLimit, 50),
};

// Values of the "Edge_PenPrm1" block, in stored order. penType is bounded by TT_PEN_TYPES; a value
// outside it makes the pen type fall back to 0.
const FieldDesc penFields[] = {
    RGB(Edge, penColor, 0),
    CHOICE(Edge, penType, 0, TT_PEN_TYPES),
    REAL(Edge, opacity, 100),
    REAL(Edge, penSize, 1),
    REAL(Edge, penSizePct, 100),
    REAL(Edge, softness, 100),
    // Height of the pen relative to its width, in percent: the editor's range.
    FIELD_FLT(Edge, stretch, 100, 0, 100, FIELD_CLAMP | FIELD_FALLBACK),
    REAL(Edge, angle, 0),
    REAL(Edge, space, 10),
};
// Values of "Edge_PenAnti1"; penAntialias defaults to 2.
const FieldDesc penSamplingFields[] = {
    INT(Edge, penAntialias, 2),
    INT(Edge, texAntialias, 0),
    REAL(Edge, texAAStrength, 1),
    INT(Edge, pixelBlending, 0),
    REAL(Edge, haStrength, 100),
};
// A single integer with default 1. loadOldEdge reuses this table for the first value of the
// version 120 follower block.
const FieldDesc sfxDummyFields[] = {INT(Edge, sfxDummy, 1)};
// Values of "Edge_ObjectFlag1".
const FieldDesc objectFlagFields[] = {
    INT(Edge, objectBorder, 1),
    INT(Edge, objectExpand, 0),
};
// Values of "Edge_GeometryFlag1". Both ridge angles default to the same value, and normalUnit
// accepts two values.
const FieldDesc geometryFlagFields[] = {
    INT(Edge, normalEdge, 1),
    CHOICE(Edge, normalUnit, 0, 2),
    REAL(Edge, normalParam, 0),
    REAL(Edge, mountain, DEFAULT_RIDGE_ANGLE),
    REAL(Edge, valley, DEFAULT_RIDGE_ANGLE),
};
// Values of "Edge_DepthFlag1"; depthThreshold defaults to 0.02.
const FieldDesc depthFlagFields[] = {
    INT(Edge, depthBorder, 0),
    REAL(Edge, depthThreshold, 0.02f),
};
const FieldDesc surfaceFlagFields[] = {INT(Edge, surfaceBorder, 1)};
const FieldDesc groupFlagFields[] = {INT(Edge, groupBorder, 0)};
// Values of "Edge_BufferFlag1". bufferSource is bounded by TT_BUFFER_SOURCES, and bufferMode by
// two choices.
const FieldDesc bufferFlagFields[] = {
    INT(Edge, bufferBorder, 0),
    CHOICE(Edge, bufferSource, 0, TT_BUFFER_SOURCES),
    INT(Edge, bufferAllPixels, 0),
    CHOICE(Edge, bufferMode, 0, 2),
    REAL(Edge, bufferThreshold, 0.8f),
    INT(Edge, bufferInvert, 0),
};
// outlineSide accepts three values, 0..2.
const FieldDesc outlineFlagFields[] = {
    INT(Edge, outline, 0),
    CHOICE(Edge, outlineSide, 0, 3),
};
// cutMask is read and written as an unsigned 32-bit word with no range. zCheck defaults to 2, the
// last of its three choices.
const FieldDesc etcFlagFields[] = {
    FIELD_U32(Edge, cutMask, STORE_U4, 0, 0, 0, 0),
    INT(Edge, overDraw, 0),
    CHOICE(Edge, zCheck, 2, 3),
};

// Values of "Tone_BaseColor1"; baseColor defaults to white.
const FieldDesc toneBaseFields[] = {
    CHOICE(Tone, baseMode, 0, 3),
    RGB(Tone, baseColor, 255),
};
// Values of "Tone_ToneColor1".
const FieldDesc toneColorFields[] = {
    CHOICE(Tone, colorMode, 0, 2),
    RGB(Tone, toneColor, 255),
    INT(Tone, drawMode, 0),
    INT(Tone, colorDrawMode, 0),
};
// Values of "Tone_ToneParam1". toneType is bounded by TT_TONE_TYPES; toneSmoothing defaults to 2.
const FieldDesc toneParamFields[] = {
    CHOICE(Tone, toneType, 0, TT_TONE_TYPES),
    REAL(Tone, thickness, 2),
    REAL(Tone, spaceX, 4),
    REAL(Tone, spaceY, 4),
    REAL(Tone, shiftX, 0),
    REAL(Tone, shiftY, 0),
    REAL(Tone, toneAlpha, 100),
    INT(Tone, toneSmoothing, 2),
};
// inputSource is bounded by the FX source count, like floSource.
const FieldDesc toneBufferFields[] = {
    INT(Tone, inputBuffer, 0),
    CHOICE(Tone, inputSource, 0, FLO_SOURCE_COUNT),
};

// Stroke FX groups.
const FieldDesc texInputFields[] = {
    INT(TTTexInput, texEnabled, 0),
    CHOICE(TTTexInput, texMode, FLO_MODE_REPLACE, FLO_MODE_COUNT),
    REAL(TTTexInput, texStrength, 1),
    INT(TTTexInput, texShiftX, 0),
    INT(TTTexInput, texShiftY, 0),
    INT(TTTexInput, texInvert, 0),
    INT(TTTexInput, texScreen, 1),
};
// After the key count, which is not a member.
const FieldDesc gradientFields[] = {
    INT(TTFloParam, floEnabled, 0),
    CHOICE(TTFloParam, floMode, FLO_MODE_REPLACE, FLO_MODE_COUNT),
    CHOICE(TTFloParam, floSource, 0, FLO_SOURCE_COUNT),
    REAL(TTFloParam, floMin, 0),
    REAL(TTFloParam, floMax, 0),
};
// The gradient's light name; it is stored when no light id resolves to a name.
const FieldDesc gradientItemFields[] = {FIELD_TEXT(TTFloParam, floItemName, 0)};
// One gradient key per "SFX_GradKey1" block. loadFXprm keeps a key only when at least pos and
// value were read.
const FieldDesc gradientKeyFields[] = {
    REAL(TTFloKey, pos, 0),
    REAL(TTFloKey, value, 0),
    INT(TTFloKey, keyType, FLO_KEY_LINEAR),
    INT(TTFloKey, keyFlag, 0),
};
// Values of "SFX_Random1"; rndMode defaults to replace.
const FieldDesc randomFields[] = {
    INT(TTRandInput, rndEnabled, 0),
    CHOICE(TTRandInput, rndMode, FLO_MODE_REPLACE, FLO_MODE_COUNT),
    REAL(TTRandInput, rndMin, 0),
    REAL(TTRandInput, rndMax, 0),
};

#undef INT
#undef CHOICE
#undef REAL
#undef RGB

// FIELD_TABLE pairs each array with its entry count. The loaders compare FT_load's result with
// .count to tell a complete block from a short one.
const FieldTable optHeaderTable = FIELD_TABLE(optHeaderFields);
const FieldTable bufferOptimizeTable = FIELD_TABLE(bufferOptimizeFields);
const FieldTable mapSegmentTable = FIELD_TABLE(mapSegmentFields);
const FieldTable antiAliasTable = FIELD_TABLE(antiAliasFields);
const FieldTable globalSetTable = FIELD_TABLE(globalSetFields);
const FieldTable mapPathTable = FIELD_TABLE(mapPathFields);
const FieldTable rayTraceTable = FIELD_TABLE(rayTraceFields);
const FieldTable penTable = FIELD_TABLE(penFields);
const FieldTable penSamplingTable = FIELD_TABLE(penSamplingFields);
const FieldTable sfxDummyTable = FIELD_TABLE(sfxDummyFields);
const FieldTable objectFlagTable = FIELD_TABLE(objectFlagFields);
const FieldTable geometryFlagTable = FIELD_TABLE(geometryFlagFields);
const FieldTable depthFlagTable = FIELD_TABLE(depthFlagFields);
const FieldTable surfaceFlagTable = FIELD_TABLE(surfaceFlagFields);
const FieldTable groupFlagTable = FIELD_TABLE(groupFlagFields);
const FieldTable bufferFlagTable = FIELD_TABLE(bufferFlagFields);
const FieldTable outlineFlagTable = FIELD_TABLE(outlineFlagFields);
const FieldTable etcFlagTable = FIELD_TABLE(etcFlagFields);
const FieldTable toneBaseTable = FIELD_TABLE(toneBaseFields);
const FieldTable toneColorTable = FIELD_TABLE(toneColorFields);
const FieldTable toneParamTable = FIELD_TABLE(toneParamFields);
const FieldTable toneBufferTable = FIELD_TABLE(toneBufferFields);
const FieldTable texInputTable = FIELD_TABLE(texInputFields);
const FieldTable gradientTable = FIELD_TABLE(gradientFields);
const FieldTable gradientItemTable = FIELD_TABLE(gradientItemFields);
const FieldTable gradientKeyTable = FIELD_TABLE(gradientKeyFields);
const FieldTable randomTable = FIELD_TABLE(randomFields);

// What a block of a record holds, in write order.
enum BlockKind {
    BLOCK_FIELDS,       // the values of a field table
    BLOCK_IMAGE,        // an image reference stored as its file name
    BLOCK_STROKE_FX,    // the six stroke FX groups of the pen values, one block each
    BLOCK_GRADIENT_FX   // an FX group with a gradient only
};

// One entry of a record's block layout. The same entry drives saving, loading, default setting and
// the settings reference, so order and kind stay consistent between them.
struct StoredBlock {
    // The block id; for BLOCK_STROKE_FX it is written once per FX slot.
    uint32_t id;
    int leaf;                  // how the block is opened when written
    int kind;                  // BlockKind
    const FieldTable *fields;  // BLOCK_FIELDS
    size_t member;             // BLOCK_IMAGE, BLOCK_GRADIENT_FX: offset of the image or gradient
};

// All seven entries are BLOCK_FIELDS leaves, which lets TT_SetOptionDefaults call FT_setDefaults
// on every entry without testing the kind.
const StoredBlock optionLayout[] = {
    {ID_OHD1, 1, BLOCK_FIELDS, &optHeaderTable, 0},
    {ID_OBO1, 1, BLOCK_FIELDS, &bufferOptimizeTable, 0},
    {ID_OMS1, 1, BLOCK_FIELDS, &mapSegmentTable, 0},
    {ID_OAA1, 1, BLOCK_FIELDS, &antiAliasTable, 0},
    {ID_OGS1, 1, BLOCK_FIELDS, &globalSetTable, 0},
    {ID_OMP1, 1, BLOCK_FIELDS, &mapPathTable, 0},
    {ID_ORR1, 1, BLOCK_FIELDS, &rayTraceTable, 0},
};
// "Edge_OutlineFlag1" and "Edge_EtcFlag1" hold values but are opened as non-leaf blocks, as
// files have always had them.
const StoredBlock edgeLayout[] = {
    {ID_EPN1, 1, BLOCK_FIELDS, &penTable, 0},
    {ID_EPI1, 1, BLOCK_IMAGE, nullptr, offsetof(Edge, penImage)},
    {ID_EPA1, 1, BLOCK_FIELDS, &penSamplingTable, 0},
    {ID_ESD1, 1, BLOCK_FIELDS, &sfxDummyTable, 0},
    {ID_EPS1, 0, BLOCK_STROKE_FX, nullptr, 0},
    {ID_EDS1, 0, BLOCK_GRADIENT_FX, nullptr, offsetof(Edge, distFX)},
    {ID_EFO1, 1, BLOCK_FIELDS, &objectFlagTable, 0},
    {ID_EFG1, 1, BLOCK_FIELDS, &geometryFlagTable, 0},
    {ID_EGX1, 0, BLOCK_GRADIENT_FX, nullptr, offsetof(Edge, normalFX)},
    {ID_EFD1, 1, BLOCK_FIELDS, &depthFlagTable, 0},
    {ID_EDX1, 0, BLOCK_GRADIENT_FX, nullptr, offsetof(Edge, depthFX)},
    {ID_EFS1, 1, BLOCK_FIELDS, &surfaceFlagTable, 0},
    {ID_EFP1, 1, BLOCK_FIELDS, &groupFlagTable, 0},
    {ID_EFB1, 1, BLOCK_FIELDS, &bufferFlagTable, 0},
    {ID_EBX1, 0, BLOCK_GRADIENT_FX, nullptr, offsetof(Edge, bufferFX)},
    {ID_EFL1, 0, BLOCK_FIELDS, &outlineFlagTable, 0},
    {ID_EEF1, 0, BLOCK_FIELDS, &etcFlagTable, 0},
};
// HGD1 is the only non-leaf entry, because it wraps an FX group.
const StoredBlock toneLayout[] = {
    {ID_HBS1, 1, BLOCK_FIELDS, &toneBaseTable, 0},
    {ID_HTN1, 1, BLOCK_FIELDS, &toneColorTable, 0},
    {ID_HTX1, 1, BLOCK_IMAGE, nullptr, offsetof(Tone, toneImage)},
    {ID_HTP1, 1, BLOCK_FIELDS, &toneParamTable, 0},
    {ID_HBF1, 1, BLOCK_FIELDS, &toneBufferTable, 0},
    {ID_HGD1, 0, BLOCK_GRADIENT_FX, nullptr, offsetof(Tone, gradient)},
};

// Expands to the array and its entry count, the pair taken by saveBlocks, loadBlocks, checkBlocks
// and addLayoutBlocks.
#define LAYOUT(blocks) blocks, (int)(sizeof(blocks) / sizeof(blocks[0]))

// ---- values ----------------------------------------------------------------------------------

// Writes one block around the values or sub-blocks put by `body`.
template <typename Body>
void block(const HostSaveState *s, const HostBlockIdent *list, uint32_t id, int isLeaf, Body body)
{
    // beginBlock and endBlock must pair. Every write made by body, including nested block() calls,
    // lands inside this block.
    s->beginBlock(s->writeData, identOf(list, id), isLeaf);
    body();
    s->endBlock(s->writeData);
}

void putI4(const HostSaveState *s, int value)
{
    // Narrows to int32_t so the four-byte writer gets a value of its own width.
    const int32_t v = value;
    s->writeI4(s->writeData, &v, 1);
}

void putU4(const HostSaveState *s, uint32_t value)
{
    s->writeU4(s->writeData, &value, 1);
}

// Writes at most maxChars characters of text.
void putStr(const HostSaveState *s, const char *text, size_t maxChars)
{
    // The text is copied into a local buffer so it can be cut and terminated without touching the
    // caller's string. maxChars is lowered to TT_FILE_NAME_SIZE - 1 so the terminator always fits.
    // A null text writes an empty string.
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
    // Reads into a temporary so that a failed read leaves the field's default or earlier value in
    // place; loaders set defaults first and rely on this.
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

// Reads a string of at most size - 1 characters; 1 when one was read.
int getStr(const HostLoadState *s, char *text, int size)
{
    // size is clamped to the local buffer. The reader's length is used only to place the
    // terminator. When the stored string is too long, for example 12 characters with size 8, the
    // terminator goes at index 7, and 7 characters plus '\0' are copied. At most size bytes of
    // text are ever written.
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
    // count bounds the number of sub-blocks visited, known or not. Each one is closed with
    // endBlock after the callback, so the callback may open and read nested blocks of its own.
    for (int n = 0; n < count; ++n) {
        const uint32_t id = s->findBlock(s->readData, list);
        if (!id)
            return;
        each(id);
        s->endBlock(s->readData);
    }
}
// The largest int: with this count the loop ends only when findBlock returns no further block.
const int ALL_BLOCKS = 0x7FFFFFFF;

// offset comes from offsetof on the record's struct, so record must point to that same struct
// type.
template <typename T>
T *memberAt(void *record, size_t offset)
{
    return reinterpret_cast<T *>(static_cast<unsigned char *>(record) + offset);
}

// ---- image names -----------------------------------------------------------------------------
//
// Names inside the content folder are stored relative to it and begin with a backslash, the
// form scenes made on Windows hosts carry. Scenes and settings files move between platforms,
// so both '\' and '/' count as separators when a name is cut or resolved.

bool isSeparator(char c)
{
    // Both separators count, so names written on one platform resolve on another.
    return c == '\\' || c == '/';
}

// Returns null when the directory service, its function or the named directory is missing or
// empty, so callers test just one pointer.
const char *directoryOf(const char *kind)
{
    HostDirectoryFuncs *dirs = getService<HostDirectoryFuncs>(&LWDIRINFOFUNC_GLOBAL_TBL);
    const char *dir = dirs && dirs->directory ? dirs->directory(kind) : nullptr;
    return dir && dir[0] ? dir : nullptr;
}

// Length of folder without its trailing separators.
size_t folderLength(const char *folder)
{
    // Trailing separators are dropped so that "/a/b//" and "/a/b" both give a length of 4 and
    // compare the same.
    size_t length = strlen(folder);
    while (length > 0 && isSeparator(folder[length - 1]))
        --length;
    return length;
}

// The part of path below folder (starting at its separator), or null when path is not inside.
const char *insideFolder(const char *path, const char *folder)
{
    // Compares character by character, with any two separators counting as equal. The character
    // after the folder must be a separator, so "/a/bc/x" is not inside "/a/b". A path shorter than
    // the folder fails at its terminator before reading past it.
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
    // snprintf with "%s" cuts at size - 1 and always terminates when size is above 0.
    snprintf(out, size, "%s", text);
}

// The file a stored name refers to: relative names are joined to the content folder.
void resolveName(const char *name, char *out, size_t size)
{
    // Only a name beginning with a backslash counts as relative. Without a content folder the name
    // is used as it stands.
    const char *content = name[0] == '\\' ? directoryOf("Content") : nullptr;
    if (!content) {
        copyCut(out, size, name);
        return;
    }
    const char *rest = name;
    while (isSeparator(*rest))
        ++rest;
    const size_t folder = folderLength(content);
    // Leading separators of the name are skipped before the join, so the result has exactly one
    // '/' after the folder.
    snprintf(out, size, "%.*s/%s", static_cast<int>(folder), content, rest);
    const size_t length = strlen(out);
    // Only the part after the folder is rewritten. With content "/proj/" and name "\images\a.png",
    // folderLength gives 5, the join gives "/proj/images\a.png", and the loop turns it into
    // "/proj/images/a.png". The min() guard covers an output cut shorter than the folder.
    for (char *c = out + (folder < length ? folder : length); *c; ++c)
        if (isSeparator(*c))
            *c = '/';
}

// The last folder a replacement image was picked from; empty until the first pick.
char lastPickedFolder[TT_FILE_NAME_SIZE];

HostImageID askForAnotherImage(const char *name)
{
    // Returns null when the message or image service is missing, when the user answers anything
    // but yes, or when the file request does not complete.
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
    // The request starts in the folder of the last pick, else in the images folder, else in the
    // content folder, else with an empty path.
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
    // The path as it stands after the request is remembered, so the next missing image opens the
    // request in the same place.
    if (path[0])
        copyCut(lastPickedFolder, sizeof(lastPickedFolder), path);
    return images->load(fullName);
}


// ---- stroke FX groups --------------------------------------------------------------------------

void saveFXprm(const HostSaveState *s, int index, TTTexInput *tex, const TTFloParam *grad,
               const TTRandInput *rnd)
{
    // count is the number of sub-blocks this group writes, ESI1 included. A texture adds EST1 and
    // ETN1, a gradient adds ESG1, EGI1 and one EGK1 per key, and a random input adds ESR1. A full
    // group with 3 keys gives 1 + 2 + 5 + 1 = 9; a gradient-only group with no keys gives 3.
    // loadFXprm reads until no sub-block is left and does not use it.
    const int keys = grad ? flo_getKeyNum(grad) : 0;
    const int count = 1 + (tex ? 2 : 0) + (grad ? 2 + keys : 0) + (rnd ? 1 : 0);
    block(s, fxBlocks, ID_ESI1, 1, [&] {
        putI4(s, index);
        putI4(s, count);
    });
    if (tex) {
        block(s, fxBlocks, ID_EST1, 1, [&] { FT_save(&texInputTable, tex, s); });
        char name[TT_FILE_NAME_SIZE];
        // GetTexFileName clears texImage when the image has no listed file, so saving can change
        // the record. An empty name is then stored.
        GetTexFileName(&tex->texImage, name);
        block(s, fxBlocks, ID_ETN1, 1, [&] { putStr(s, name, TT_FILE_NAME_SIZE - 1); });
    }
    if (grad) {
        block(s, fxBlocks, ID_ESG1, 1, [&] {
            // The key count comes before the table's values, matching the note on gradientFields.
            putI4(s, keys);
            FT_save(&gradientTable, grad, s);
        });
        // Prefers the name of the light the gradient points at; it falls back to the stored name
        // when no item is set or the lookup gives none.
        const char *itemName = grad->floItem ? vl_itemIDtoName(grad->floItem, HOST_ITEM_LIGHT) : nullptr;
        if (!itemName)
            itemName = grad->floItemName;
        block(s, fxBlocks, ID_EGI1, 1, [&] { putStr(s, itemName, FLO_ITEMNAME_SIZE - 1); });
        // Keys are written in list order, one block each, and the loader appends them in the same
        // order.
        for (const TTFloKey *k = grad->floKeys; k; k = k->next)
            block(s, fxBlocks, ID_EGK1, 1, [&] { FT_save(&gradientKeyTable, k, s); });
    }
    if (rnd)
        block(s, fxBlocks, ID_ESR1, 1, [&] { FT_save(&randomTable, rnd, s); });
}

// One FX group as read, before it is placed in its slot.
struct FXGroup {
    // The slot number from "SFX_ID1", checked against TT_FX_COUNT only after all sub-blocks are
    // read.
    int index;
    TTTexInput tex;
    // The texture name is held apart from tex, so the image is loaded only once the slot is known
    // to exist.
    char texName[TT_FILE_NAME_SIZE];
    // Owns the key list built by addLoadedKey until placeGradient moves it into the record.
    TTFloParam grad;
    TTRandInput rnd;
};

// Adds a key read from storage; keys keep their stored order among equal positions.
void addLoadedKey(TTFloParam *grad, float pos, float value, int keyType, int keyFlag)
{
    // Keys past MAX_LOADED_KEYS are dropped without notice, and flo_addKeyLast appends, so stored
    // order is kept.
    if (flo_getKeyNum(grad) < MAX_LOADED_KEYS)
        flo_addKeyLast(grad, pos, value, keyType, keyFlag);
}

// Reads the sub-blocks of one FX group into group, whose fields hold the defaults first.
void loadFXprm(const HostLoadState *s, FXGroup *group)
{
    // Sub-blocks may come in any order and unknown ids are passed over. A repeated block
    // overwrites the earlier values, except that each EGK1 adds a key.
    forBlocks(s, fxBlocks, ALL_BLOCKS, [&](uint32_t id) {
        if (id == ID_ESI1) {
            getI4(s, &group->index);
        } else if (id == ID_EST1) {
            FT_load(&texInputTable, &group->tex, s);
        } else if (id == ID_ETN1) {
            getStr(s, group->texName, sizeof(group->texName));
        } else if (id == ID_ESG1) {
            // The stored key count is read and dropped: the keys arrive as separate EGK1 blocks
            // and are counted as they come.
            int keys = 0;
            getI4(s, &keys);
            FT_load(&gradientTable, &group->grad, s);
        } else if (id == ID_EGI1) {
            FT_load(&gradientItemTable, &group->grad, s);
        } else if (id == ID_EGK1) {
            TTFloKey key;
            FT_setDefaults(&gradientKeyTable, &key);
            if (FT_load(&gradientKeyTable, &key, s) >= 2)  // a key needs its position and value
                addLoadedKey(&group->grad, key.pos, key.value, key.keyType, key.keyFlag);
        } else if (id == ID_ESR1) {
            FT_load(&randomTable, &group->rnd, s);
        }
    });
}

// Moves the gradient read into its record; the record's old keys are freed.
void placeGradient(TTFloParam *to, TTFloParam *from, int target)
{
    // The record's old keys are freed before the shallow copy overwrites the pointer. Clearing
    // from's pointer afterwards leaves the list owned only by to, so freeing the temporary group
    // cannot free it again.
    flo_delKeyAll(to);
    *to = *from;
    to->target = target;
    from->floKeys = nullptr;
}

// An FX group that fills one of the six pen value slots, named by its "SFX_ID1".
void loadStrokeFX(const HostLoadState *s, EdgeLayerData *d, int defaultIndex)
{
    // The group is primed with the current values of the slot named by defaultIndex, so sub-blocks
    // missing from the stream leave those values unchanged. The image and key pointers are cleared
    // so the group shares neither with the record.
    FXGroup group;
    memset(&group, 0, sizeof(group));
    group.index = defaultIndex;
    // defaultIndex counts the stroke FX blocks read so far. The third one without an "SFX_ID1"
    // fills slot 2; if its ID block says 4, slot 4 receives values primed from slot 2.
    const int slot0 = defaultIndex >= 0 && defaultIndex < TT_FX_COUNT ? defaultIndex : 0;
    group.tex = d->fxTexture[slot0];
    group.tex.texImage = nullptr;
    group.grad = d->fxParam[slot0];
    group.grad.floKeys = nullptr;
    group.rnd = d->fxRandom[slot0];
    loadFXprm(s, &group);
    const int slot = group.index;
    if (slot < 0 || slot >= TT_FX_COUNT) {
        // The keys read for a slot out of range are freed here, since no record takes them.
        flo_delKeyAll(&group.grad);  // a slot that does not exist: the group is skipped
        return;
    }
    // The target fields are set from the slot, so a stored group cannot point a slot at another
    // slot's target.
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
    // The texture and random parts of such a group, if present, are read into the zeroed temporary
    // and discarded; the stored index is ignored too.
    FXGroup group;
    memset(&group, 0, sizeof(group));
    group.grad = *grad;
    group.grad.floKeys = nullptr;
    loadFXprm(s, &group);
    // Gradient-only records always get target 0.
    placeGradient(grad, &group.grad, 0);
}

// ---- records as block lists ------------------------------------------------------------------

void saveImageName(const HostSaveState *s, HostImageID *image)
{
    // Writes an empty string when the image is unset or has no listed file.
    char name[TT_FILE_NAME_SIZE];
    GetTexFileName(image, name);
    putStr(s, name, TT_FILE_NAME_SIZE - 1);
}

void loadImageName(const HostLoadState *s, HostImageID *image)
{
    // An empty or unreadable name leaves the image as it was, so the default or earlier image
    // survives.
    char name[TT_FILE_NAME_SIZE] = "";
    if (getStr(s, name, sizeof(name)) && name[0])
        *image = LoadTexImage(name);
}

// Writes record's blocks in the layout's order.
void saveBlocks(const HostSaveState *s, const HostBlockIdent *idents, const StoredBlock *layout,
                int blocks, void *record)
{
    // Blocks are written in layout order. A stroke FX entry wraps one FX group per slot, each
    // tagged with its slot index, while a gradient-only entry writes index 0.
    for (int b = 0; b < blocks; ++b) {
        const StoredBlock &sb = layout[b];
        switch (sb.kind) {
        case BLOCK_FIELDS:
            block(s, idents, sb.id, sb.leaf, [&] { FT_save(sb.fields, record, s); });
            break;
        case BLOCK_IMAGE:
            block(s, idents, sb.id, sb.leaf, [&] { saveImageName(s, memberAt<HostImageID>(record, sb.member)); });
            break;
        case BLOCK_STROKE_FX: {
            EdgeLayerData *d = static_cast<EdgeLayerData *>(record);
            for (int i = 0; i < TT_FX_COUNT; ++i)
                block(s, idents, sb.id, sb.leaf, [&] {
                    saveFXprm(s, i, &d->fxTexture[i], &d->fxParam[i], &d->fxRandom[i]);
                });
            break;
        }
        case BLOCK_GRADIENT_FX:
            block(s, idents, sb.id, sb.leaf, [&] {
                saveFXprm(s, 0, nullptr, memberAt<TTFloParam>(record, sb.member), nullptr);
            });
            break;
        default:
            break;
        }
    }
}

// Reads up to count sub-blocks into record, each found by id in the layout.
void loadBlocks(const HostLoadState *s, const HostBlockIdent *idents, const StoredBlock *layout,
                int blocks, void *record, int count)
{
    // Counts the stroke FX blocks seen in this record, giving each the next slot as its default.
    int strokeFX = 0;
    forBlocks(s, idents, count, [&](uint32_t id) {
        // The first layout entry with the matching id handles the block. An id not in the layout
        // is skipped, but it still uses up one of count, since forBlocks closes it.
        for (int b = 0; b < blocks; ++b) {
            const StoredBlock &sb = layout[b];
            if (sb.id != id)
                continue;
            if (sb.kind == BLOCK_FIELDS)
                FT_load(sb.fields, record, s);
            else if (sb.kind == BLOCK_IMAGE)
                loadImageName(s, memberAt<HostImageID>(record, sb.member));
            else if (sb.kind == BLOCK_STROKE_FX)
                loadStrokeFX(s, static_cast<EdgeLayerData *>(record), strokeFX++);
            else if (sb.kind == BLOCK_GRADIENT_FX)
                loadGradientFX(s, memberAt<TTFloParam>(record, sb.member));
            return;
        }
    });
}

// The field tables of a layout's value blocks, for checking values set by hand.
void checkBlocks(const StoredBlock *layout, int blocks, void *record)
{
    // Only value blocks have tables; image and FX entries have nothing to check.
    for (int b = 0; b < blocks; ++b)
        if (layout[b].kind == BLOCK_FIELDS)
            FT_check(layout[b].fields, record);
}

void checkGradient(TTFloParam *grad)
{
    // The terminator keeps a hand-set or damaged item name within FLO_ITEMNAME_SIZE.
    FT_check(&gradientTable, grad);
    grad->floItemName[FLO_ITEMNAME_SIZE - 1] = '\0';
}

// Values of an outline layer read by hand (the version 120 layout) brought into range.
void checkEdge(EdgeLayerData *d)
{
    // The version 120 tables carry no ranges, so every value is put through the current tables
    // here: each FX slot's texture, random and gradient values, and then the four gradient-only
    // records.
    checkBlocks(LAYOUT(edgeLayout), d);
    for (int i = 0; i < TT_FX_COUNT; ++i) {
        FT_check(&texInputTable, &d->fxTexture[i]);
        FT_check(&randomTable, &d->fxRandom[i]);
        checkGradient(&d->fxParam[i]);
    }
    for (TTFloParam *grad : {&d->distFX, &d->normalFX, &d->depthFX, &d->bufferFX})
        checkGradient(grad);
}

void checkTone(ToneLayerData *d)
{
    checkBlocks(LAYOUT(toneLayout), d);
    checkGradient(&d->gradient);
}

int layerBlockSize(int type)
{
    // The value written as the first field of a layer header.
    if (type == TT_LAYER_EDGE)
        return EDGE_BLOCK_COUNT;
    if (type == TT_LAYER_TONE)
        return TONE_BLOCK_COUNT;
    return PAINT_BLOCK_COUNT;
}

// ---- the version 120 layout ----------------------------------------------------------------------
//
// The same members in the order and primitives of the older blocks. Ranges are not repeated
// here: a record read this way is checked with the current tables afterwards.

const FieldDesc oldOptionHeadFields[] = {
    FIELD_I32(Inst, haAntialias, STORE_I4, 1, 0, 0, 0),
    FIELD_I32(Inst, toonMapOutput, STORE_I4, 0, 0, 0, 0),
    FIELD_TEXT(Inst, mapPath, 0),
    FIELD_I32(Inst, exportLayered, STORE_I4, 0, 0, 0, 0),
    FIELD_FIXED("useLWDepth", STORE_I4, 0),  // read and dropped: this layout's depth is not honoured
    FIELD_I32(Inst, visualEditor, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(Inst, disableVavEvorova, STORE_I4, 0, 0, 0, 0),
};
// The pen values in version 120 order. Several sizes and angles were stored as 4-byte integers,
// and FIELD_FLT_AS reads them into the float members. No range applies here; checkEdge applies the
// ranges afterwards.
const FieldDesc oldPenFields[] = {
    FIELD_U8_RUN(Edge, penColor, 3, STORE_U1, 0, 0, 255, 0),
    FIELD_FLT(Edge, opacity, 100, 0, 0, 0),
    FIELD_I32(Edge, penType, STORE_I4, 0, 0, 0, 0),
    FIELD_FLT_AS(Edge, penSize, STORE_I4, 1, 0, 0, 0),
    FIELD_FLT_AS(Edge, softness, STORE_I4, 100, 0, 0, 0),
    FIELD_FLT_AS(Edge, stretch, STORE_I4, 100, 0, 0, 0),
    FIELD_FLT_AS(Edge, angle, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(Edge, penAntialias, STORE_I4, 2, 0, 0, 0),
    FIELD_FLT_AS(Edge, space, STORE_I4, 10, 0, 0, 0),
    FIELD_FLT_AS(Edge, penSizePct, STORE_I4, 100, 0, 0, 0),
    FIELD_I32(Edge, texAntialias, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(Edge, pixelBlending, STORE_I4, 0, 0, 0, 0),
    FIELD_FLT(Edge, texAAStrength, 1, 0, 0, 0),
    FIELD_FLT(Edge, haStrength, 100, 0, 0, 0),
};
// Into the PenSize FX texture input, after the image name.
const FieldDesc oldTextureFields[] = {
    FIELD_FLT(TTTexInput, texStrength, 1, 0, 0, 0),
    FIELD_I32(TTTexInput, texShiftX, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(TTTexInput, texShiftY, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(TTTexInput, texInvert, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(TTTexInput, texScreen, STORE_I4, 1, 0, 0, 0),
};
// Read once per FX slot, all in one "E_Rand1" block.
const FieldDesc oldRandomFields[] = {
    FIELD_I32(TTRandInput, rndEnabled, STORE_I4, 0, 0, 0, 0),
    FIELD_FLT(TTRandInput, rndMin, 0, 0, 0, 0),
    FIELD_FLT(TTRandInput, rndMax, 0, 0, 0, 0),
};
// After the key count, which is not a member.
const FieldDesc oldGradientFields[] = {
    FIELD_I32(TTFloParam, floEnabled, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(TTFloParam, floSource, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(TTFloParam, floMode, STORE_I4, 0, 0, 0, 0),
    FIELD_FLT(TTFloParam, floMin, 0, 0, 0, 0),
    FIELD_FLT(TTFloParam, floMax, 0, 0, 0, 0),
};
// Three values per key, with no flag; loadOldGradient sets keyFlag to 0.
const FieldDesc oldKeyFields[] = {
    FIELD_FLT(TTFloKey, pos, 0, 0, 0, 0),
    FIELD_FLT(TTFloKey, value, 0, 0, 0, 0),
    FIELD_I32(TTFloKey, keyType, STORE_I4, FLO_KEY_LINEAR, 0, 0, 0),
};
// All border flags in one block, in this order. objectExpand is read and then set to 0 by
// loadOldEdge.
const FieldDesc oldEdgeFlagFields[] = {
    FIELD_FLT(Edge, mountain, DEFAULT_RIDGE_ANGLE, 0, 0, 0),
    FIELD_FLT(Edge, valley, DEFAULT_RIDGE_ANGLE, 0, 0, 0),
    FIELD_I32(Edge, objectBorder, STORE_I4, 1, 0, 0, 0),
    FIELD_I32(Edge, objectExpand, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(Edge, normalEdge, STORE_I4, 1, 0, 0, 0),
    FIELD_I32(Edge, surfaceBorder, STORE_I4, 1, 0, 0, 0),
    FIELD_I32(Edge, groupBorder, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(Edge, overDraw, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(Edge, depthBorder, STORE_I4, 0, 0, 0, 0),
    FIELD_FLT(Edge, depthThreshold, 0.02f, 0, 0, 0),
    FIELD_I32(Edge, normalUnit, STORE_I4, 0, 0, 0, 0),
    FIELD_FLT(Edge, normalParam, 0, 0, 0, 0),
    FIELD_I32(Edge, bufferBorder, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(Edge, bufferSource, STORE_I4, 0, 0, 0, 0),
    FIELD_FLT(Edge, bufferThreshold, 0.8f, 0, 0, 0),
    FIELD_I32(Edge, zCheck, STORE_I4, 2, 0, 0, 0),
    FIELD_I32(Edge, outline, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(Edge, outlineSide, STORE_I4, 0, 0, 0, 0),
};
// The cut mask alone, as an unsigned 4-byte word.
const FieldDesc oldCutFields[] = {FIELD_U32(Edge, cutMask, STORE_U4, 0, 0, 0, 0)};
// colorMode was stored as a 2-byte integer, unlike the 4-byte fields around it.
const FieldDesc oldToneColorFields[] = {
    FIELD_I32(Tone, baseMode, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(Tone, drawMode, STORE_I4, 0, 0, 0, 0),
    FIELD_U8_RUN(Tone, baseColor, 3, STORE_U1, 255, 0, 255, 0),
    FIELD_I32(Tone, colorMode, STORE_I2, 0, 0, 0, 0),
    FIELD_I32(Tone, colorDrawMode, STORE_I4, 0, 0, 0, 0),
    FIELD_U8_RUN(Tone, toneColor, 3, STORE_U1, 255, 0, 255, 0),
};
// Before the texture image name.
const FieldDesc oldToneFields[] = {
    FIELD_I32(Tone, toneType, STORE_I4, 0, 0, 0, 0),
    FIELD_FLT(Tone, toneAlpha, 100, 0, 0, 0),
    FIELD_FLT_AS(Tone, thickness, STORE_I4, 2, 0, 0, 0),
    FIELD_FLT_AS(Tone, spaceX, STORE_I4, 4, 0, 0, 0),
    FIELD_FLT_AS(Tone, spaceY, STORE_I4, 4, 0, 0, 0),
    FIELD_FLT_AS(Tone, shiftX, STORE_I4, 0, 0, 0, 0),
    FIELD_FLT_AS(Tone, shiftY, STORE_I4, 0, 0, 0, 0),
};
// Source comes before buffer here, the reverse of toneBufferFields.
const FieldDesc oldToneBufferFields[] = {
    FIELD_I32(Tone, inputSource, STORE_I4, 0, 0, 0, 0),
    FIELD_I32(Tone, inputBuffer, STORE_I4, 0, 0, 0, 0),
};

// Tables for the version 120 blocks; their .count values decide whether a block was read whole.
const FieldTable oldOptionHeadTable = FIELD_TABLE(oldOptionHeadFields);
const FieldTable oldPenTable = FIELD_TABLE(oldPenFields);
const FieldTable oldTextureTable = FIELD_TABLE(oldTextureFields);
const FieldTable oldRandomTable = FIELD_TABLE(oldRandomFields);
const FieldTable oldGradientTable = FIELD_TABLE(oldGradientFields);
const FieldTable oldKeyTable = FIELD_TABLE(oldKeyFields);
const FieldTable oldEdgeFlagTable = FIELD_TABLE(oldEdgeFlagFields);
const FieldTable oldCutTable = FIELD_TABLE(oldCutFields);
const FieldTable oldToneColorTable = FIELD_TABLE(oldToneColorFields);
const FieldTable oldToneTable = FIELD_TABLE(oldToneFields);
const FieldTable oldToneBufferTable = FIELD_TABLE(oldToneBufferFields);

// A gradient of the old layout: key count, switch, source, mode, range, keys, item name.
void loadOldGradient(const HostLoadState *s, TTFloParam *grad)
{
    // The keys follow the gradient values inline. The loop stops at the first key with fewer than
    // three values, and addLoadedKey still caps the list at MAX_LOADED_KEYS. Existing keys are
    // cleared first, so the stored keys replace them.
    int keys = 0;
    getI4(s, &keys);
    FT_load(&oldGradientTable, grad, s);
    flo_delKeyAll(grad);
    for (int k = 0; k < keys; ++k) {
        TTFloKey key;
        FT_setDefaults(&oldKeyTable, &key);
        key.keyFlag = 0;
        if (FT_load(&oldKeyTable, &key, s) < oldKeyTable.count)
            break;
        addLoadedKey(grad, key.pos, key.value, key.keyType, 0);
    }
    FT_load(&gradientItemTable, grad, s);
}

void loadOldEdge(const HostLoadState *s, EdgeLayerData *d, int count)
{
    // Sub-blocks are matched by id up to the count from the layer header.
    forBlocks(s, oldEdgeBlocks, count, [&](uint32_t id) {
        if (id == ID_EPN1) {
            FT_load(&oldPenTable, d, s);
        } else if (id == ID_EPTX) {
            loadImageName(s, &d->penImage);
        } else if (id == ID_ETX1) {
            // The only texture of this layout goes to the pen size FX slot. Its name comes before
            // its values, and the image is loaded only when a name was read.
            TTTexInput *tex = &d->fxTexture[TT_FX_PENSIZE];
            char name[TT_FILE_NAME_SIZE] = "";
            getStr(s, name, sizeof(name));
            FT_load(&oldTextureTable, tex, s);
            if (name[0])
                tex->texImage = LoadTexImage(name);
        } else if (id == ID_ERND) {
            // One random record per FX slot, in slot order, all inside one block.
            for (TTRandInput &rnd : d->fxRandom)
                FT_load(&oldRandomTable, &rnd, s);
        } else if (id == ID_EFL2) {
            // One integer is followed by one gradient per FX slot, in slot order.
            FT_load(&sfxDummyTable, d, s);
            for (TTFloParam &grad : d->fxParam)
                loadOldGradient(s, &grad);
        } else if (id == ID_EEG1) {
            FT_load(&oldEdgeFlagTable, d, s);
            d->objectExpand = 0;  // the expand mark did not exist yet
        } else if (id == ID_ECT1) {
            FT_load(&oldCutTable, d, s);
        }
    });
    // Run after all blocks, so values from any block are brought into the current ranges,
    // whichever blocks were present.
    checkEdge(d);
}

void loadOldTone(const HostLoadState *s, ToneLayerData *d, int count)
{
    // Sub-blocks are matched by id up to the count from the layer header.
    forBlocks(s, oldToneBlocks, count, [&](uint32_t id) {
        if (id == ID_HCL1) {
            FT_load(&oldToneColorTable, d, s);
        } else if (id == ID_HTN1) {
            // The image name follows the seven tone values and is read only when all of them were
            // read.
            if (FT_load(&oldToneTable, d, s) == oldToneTable.count)
                loadImageName(s, &d->toneImage);
        } else if (id == ID_HBF1) {
            FT_load(&oldToneBufferTable, d, s);
        } else if (id == ID_HGL2) {
            loadOldGradient(s, &d->gradient);
            // The old layout names the gradient's light at once.
            if (d->gradient.floItemName[0]) {
                // When the light is found, the name is cleared so that the item id alone
                // identifies it. Otherwise the name is kept for a later lookup.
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
    // The option values of this layout form one flat record, not a list of sub-blocks.
    FT_load(&oldOptionHeadTable, inst, s);
    inst->useLWDepth = 0;
    // Every option value is brought into the current ranges.
    checkBlocks(LAYOUT(optionLayout), inst);
}

// ---- layer headers -----------------------------------------------------------------------------

// Adds the layer a header announces (null for a type without a record) with its flags and name.
TTLayer *addStoredLayer(TTInstance *inst, int type, int enabled, uint32_t groupMask, int named,
                        const char *name)
{
    // Returns null when AddLayer gives no layer. The caller then skips the body block that
    // follows.
    TTLayer *layer = AddLayer(inst, type, -1);
    if (layer) {
        layer->enabled = enabled;
        layer->groupMask = groupMask;
        // Copies TT_LAYER_NAME_STORED + 1 bytes, so name must be a buffer of that size, as both
        // loaders pass. With named 0 the layer keeps the name AddLayer gave it.
        if (named)
            memcpy(layer->name, name, TT_LAYER_NAME_STORED + 1);
    }
    return layer;
}

} // namespace

// ---- image names -----------------------------------------------------------------------------

void GetTexFileName(HostImageID *image, char name[TT_FILE_NAME_SIZE])
{
    // The name is empty when nothing is set. An image that is not in the host's list, or has no
    // file name, is also cleared in the record.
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
    // Inside the content folder, the name is stored as the part below it. With content "/proj" and
    // file "/proj/images/a.png", insideFolder gives "/images/a.png", the separators are skipped,
    // and the result becomes "\images\a.png". Outside the folder, the full path is kept as the
    // host gives it.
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
    // A wider buffer than the stored name, since the content folder is prefixed.
    char path[1024];
    resolveName(name, path, sizeof(path));
    if (HostImageID image = images->load(path))
        return image;
    // When the file cannot be loaded, the user is offered another file; null when declined.
    return askForAnotherImage(name);
}


// ---- the stream --------------------------------------------------------------------------------

void TT_SaveMain(TTInstance *inst, const HostSaveState *state)
{
    if (!inst || !state)
        return;
    // Uses the same filter as the write loop below, so the header's block count matches what is
    // written.
    int layerCount = 0;
    for (const TTLayer *layer = inst->layerHead; layer; layer = layer->next)
        if (layer->data && (layer->type == TT_LAYER_EDGE || layer->type == TT_LAYER_TONE))
            ++layerCount;
    block(state, headerOnly, ID_HED1, 1, [&] {
        putI4(state, TT_SAVE_VERSION);
        // The root holds the header, the option block, and a header and body per layer. With three
        // layers this is 2 + 6 = 8, and the loader reads the 7 that follow the header.
        putI4(state, 2 + 2 * layerCount);
    });
    block(state, rootBlocks, ID_OPT1, 0, [&] { saveBlocks(state, optionBlocks, LAYOUT(optionLayout), inst); });
    for (TTLayer *layer = inst->layerHead; layer; layer = layer->next) {
        if (!layer->data || (layer->type != TT_LAYER_EDGE && layer->type != TT_LAYER_TONE))
            continue;
        block(state, rootBlocks, ID_LHD1, 1, [&] {
            // The loader uses this count to bound the layer's body.
            putI4(state, layerBlockSize(layer->type));
            putI4(state, layer->enabled);
            putI4(state, layer->type);
            putU4(state, layer->groupMask);
            // The name is cut to TT_LAYER_NAME_STORED characters, the size the loader's buffer
            // holds.
            putStr(state, layer->name, TT_LAYER_NAME_STORED);
        });
        if (layer->type == TT_LAYER_EDGE)
            block(state, rootBlocks, ID_ELB1, 0, [&] { saveBlocks(state, edgeBlocks, LAYOUT(edgeLayout), layer->data); });
        else
            block(state, rootBlocks, ID_HLB1, 0, [&] { saveBlocks(state, toneBlocks, LAYOUT(toneLayout), layer->data); });
    }
}

// Returns 0 only for null arguments or a missing header. An unknown version returns 1 and leaves
// the instance untouched. storedVersion stays 0 without a header, which TT_WarnUnreadSettings
// reports differently.
int TT_LoadMain(TTInstance *inst, const HostLoadState *state, int *storedVersion)
{
    if (storedVersion)
        *storedVersion = 0;
    if (!inst || !state || state->findBlock(state->readData, headerOnly) != ID_HED1)
        return 0;
    int version = 0, blockCount = 0;
    getI4(state, &version);
    getI4(state, &blockCount);
    // The header block is closed before the root blocks are searched, so they are found at the
    // root level.
    state->endBlock(state->readData);
    if (storedVersion)
        *storedVersion = version;
    if (version != TT_SAVE_VERSION && version != TT_SAVE_VERSION_OLD)
        return 1;  // a layout this version cannot read: keep what the instance has
    // Layers are deleted only once the version is known to be readable.
    DelAllLayer(inst);
    if (version == TT_SAVE_VERSION_OLD) {
        TT_LoadMainOld(inst, state);
    } else {
        // The layer the next layer block belongs to, and how many sub-blocks its header announced.
        TTLayer *pending = nullptr;
        int pendingBlocks = 0;
        // blockCount counts the header too, and it was already read. A damaged count ends the loop
        // early or runs it until no block is left.
        forBlocks(state, rootBlocks, blockCount - 1, [&](uint32_t id) {
            if (id == ID_OPT1) {
                loadBlocks(state, optionBlocks, LAYOUT(optionLayout), inst, ALL_BLOCKS);
            } else if (id == ID_LHD1) {
                // Defaults for a header missing some values: enabled, group mask 1, and type -1.
                int enabled = 1, type = -1;
                uint32_t groupMask = 1;
                char name[TT_LAYER_NAME_STORED + 1] = "";
                pendingBlocks = 0;
                // Read in write order: block count, enabled, type, group mask, name.
                getI4(state, &pendingBlocks);
                getI4(state, &enabled);
                getI4(state, &type);
                getU4(state, &groupMask);
                const int named = getStr(state, name, sizeof(name));
                pending = addStoredLayer(inst, type, enabled, groupMask, named, name);
            } else if ((id == ID_ELB1 || id == ID_HLB1) && pending) {
                if (id == ID_ELB1 && pending->type == TT_LAYER_EDGE)
                    loadBlocks(state, edgeBlocks, LAYOUT(edgeLayout), pending->data, pendingBlocks);
                else if (id == ID_HLB1 && pending->type == TT_LAYER_TONE)
                    loadBlocks(state, toneBlocks, LAYOUT(toneLayout), pending->data, pendingBlocks);
                pending = nullptr;
            }
        });
    }
    // The count is recomputed from the list. The current layer becomes the first one, which is
    // null when no layer was added.
    inst->layerCount = GetLayerNum(inst);
    inst->currentLayer = inst->layerHead;
    return 1;
}

void TT_WarnUnreadSettings(int storedVersion)
{
    // Readable versions return silently; 0 means no header was found.
    if (storedVersion == TT_SAVE_VERSION || storedVersion == TT_SAVE_VERSION_OLD)
        return;
    char line[200];
    if (storedVersion == 0)
        snprintf(line, sizeof(line),
                 "Veltor::ZazoDezive: the settings do not begin with a \"Header1\" block (empty, or a mistyped "
                 "block id), so they were ignored");
    else
        snprintf(line, sizeof(line),
                 "Veltor::ZazoDezive: settings version %d cannot be read (this filter reads %d and %d), so they were "
                 "ignored",
                 storedVersion, TT_SAVE_VERSION, TT_SAVE_VERSION_OLD);
    // Only shown for settings that TT_LoadMain left unread.
    vl_WarningDlg(line, "the filter keeps the settings it had (a new filter: one default outline layer)");
}

void TT_LoadMainOld(TTInstance *inst, const HostLoadState *state)
{
    if (!inst || !state)
        return;
    // The layer header of this layout stores enabled, type, name, group mask and then the block
    // count, in that order.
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
            // Same defaults as the current loader when values are missing, read in the old order.
            getI4(state, &enabled);
            getI4(state, &type);
            const int named = getStr(state, name, sizeof(name));
            getU4(state, &groupMask);
            getI4(state, &pendingBlocks);
            // Paint-map layers (type 2) have no record: they are dropped.
            pending = addStoredLayer(inst, type, enabled, groupMask, named, name);
        } else if ((id == ID_EDG1 || id == ID_HLF1) && pending) {
            if (id == ID_EDG1 && pending->type == TT_LAYER_EDGE)
                loadOldEdge(state, static_cast<EdgeLayerData *>(pending->data), pendingBlocks);
            else if (id == ID_HLF1 && pending->type == TT_LAYER_TONE)
                loadOldTone(state, static_cast<ToneLayerData *>(pending->data), pendingBlocks);
            pending = nullptr;
        }
    });
    // Same closing as TT_LoadMain: the count is recomputed and the first layer becomes current.
    inst->layerCount = GetLayerNum(inst);
    inst->currentLayer = inst->layerHead;
}

// ---- defaults ------------------------------------------------------------------------------------

void TT_SetOptionDefaults(TTInstance *inst)
{
    // Every optionLayout entry is a value block.
    if (!inst)
        return;
    for (const StoredBlock &sb : optionLayout)
        FT_setDefaults(sb.fields, inst);
}

void TT_SetEdgeDefaults(EdgeLayerData *d)
{
    if (!d)
        return;
    // Only value blocks have defaults; the pen image is left as it is.
    for (const StoredBlock &sb : edgeLayout)
        if (sb.kind == BLOCK_FIELDS)
            FT_setDefaults(sb.fields, d);
    // Each slot's texture, random and gradient values and item name are reset; key lists and
    // images are left as they are.
    for (int i = 0; i < TT_FX_COUNT; ++i) {
        FT_setDefaults(&texInputTable, &d->fxTexture[i]);
        FT_setDefaults(&randomTable, &d->fxRandom[i]);
        FT_setDefaults(&gradientTable, &d->fxParam[i]);
        FT_setDefaults(&gradientItemTable, &d->fxParam[i]);
    }
    // The four gradient-only records get the same defaults as a slot gradient.
    for (TTFloParam *grad : {&d->distFX, &d->normalFX, &d->depthFX, &d->bufferFX}) {
        FT_setDefaults(&gradientTable, grad);
        FT_setDefaults(&gradientItemTable, grad);
    }
}

void TT_SetToneDefaults(ToneLayerData *d)
{
    if (!d)
        return;
    for (const StoredBlock &sb : toneLayout)
        if (sb.kind == BLOCK_FIELDS)
            FT_setDefaults(sb.fields, d);
    FT_setDefaults(&gradientTable, &d->gradient);
    FT_setDefaults(&gradientItemTable, &d->gradient);
}

// ---- the tables --------------------------------------------------------------------------------

int TT_StoredFieldTables(const TTStoredFields **list)
{
    // Lists every current value table with the record it fills, 27 in all. Image and FX container
    // blocks have no table and are absent. list may be null to get only the count.
    static const TTStoredFields tables[] = {
        {ID_OHD1, TT_RECORD_INSTANCE, &optHeaderTable},
        {ID_OBO1, TT_RECORD_INSTANCE, &bufferOptimizeTable},
        {ID_OMS1, TT_RECORD_INSTANCE, &mapSegmentTable},
        {ID_OAA1, TT_RECORD_INSTANCE, &antiAliasTable},
        {ID_OGS1, TT_RECORD_INSTANCE, &globalSetTable},
        {ID_OMP1, TT_RECORD_INSTANCE, &mapPathTable},
        {ID_ORR1, TT_RECORD_INSTANCE, &rayTraceTable},
        {ID_EPN1, TT_RECORD_EDGE, &penTable},
        {ID_EPA1, TT_RECORD_EDGE, &penSamplingTable},
        {ID_ESD1, TT_RECORD_EDGE, &sfxDummyTable},
        {ID_EFO1, TT_RECORD_EDGE, &objectFlagTable},
        {ID_EFG1, TT_RECORD_EDGE, &geometryFlagTable},
        {ID_EFD1, TT_RECORD_EDGE, &depthFlagTable},
        {ID_EFS1, TT_RECORD_EDGE, &surfaceFlagTable},
        {ID_EFP1, TT_RECORD_EDGE, &groupFlagTable},
        {ID_EFB1, TT_RECORD_EDGE, &bufferFlagTable},
        {ID_EFL1, TT_RECORD_EDGE, &outlineFlagTable},
        {ID_EEF1, TT_RECORD_EDGE, &etcFlagTable},
        {ID_HBS1, TT_RECORD_TONE, &toneBaseTable},
        {ID_HTN1, TT_RECORD_TONE, &toneColorTable},
        {ID_HTP1, TT_RECORD_TONE, &toneParamTable},
        {ID_HBF1, TT_RECORD_TONE, &toneBufferTable},
        {ID_EST1, TT_RECORD_TEXTURE, &texInputTable},
        {ID_ESG1, TT_RECORD_GRADIENT, &gradientTable},
        {ID_EGI1, TT_RECORD_GRADIENT, &gradientItemTable},
        {ID_EGK1, TT_RECORD_KEY, &gradientKeyTable},
        {ID_ESR1, TT_RECORD_RANDOM, &randomTable},
    };
    if (list)
        *list = tables;
    return (int)(sizeof(tables) / sizeof(tables[0]));
}

// ---- the layout, for the settings reference ------------------------------------------------------

namespace {

// Names of the lists a block may belong to; LIST_TOP marks a root block.
const char LIST_TOP[] = "";
const char LIST_OPTIONS[] = "OptionBlock1";
const char LIST_EDGE[] = "CelEdgeLayerBlock1";
const char LIST_TONE[] = "HalfToneLayerBlock1";
const char LIST_FX[] = "FX group";

// Indexed by the record field of TTStoredFields, so its order must follow the TT_RECORD_* values
// used in TT_StoredFieldTables.
const char *const RECORD_NAMES[] = {"TTInstance",  "EdgeLayerData", "ToneLayerData", "TTTexInput",
                                    "TTFloParam", "TTFloKey",      "TTRandInput"};

// The two values of the header block in the reference.
const SettingsPart headerParts[] = {
    {SETTINGS_VALUE, STORE_I4, "Header1", "version", nullptr, nullptr},
    {SETTINGS_VALUE, STORE_I4, "Header1", "blockCount", nullptr, nullptr},
};
// The five values of a current layer header, in write order.
const SettingsPart layerHeaderParts[] = {
    {SETTINGS_VALUE, STORE_I4, "TTLayer", "layerBlocks", nullptr, nullptr},
    {SETTINGS_VALUE, STORE_I4, "TTLayer", "enabled", nullptr, nullptr},
    {SETTINGS_VALUE, STORE_I4, "TTLayer", "type", nullptr, nullptr},
    {SETTINGS_VALUE, STORE_U4, "TTLayer", "groupMask", nullptr, nullptr},
    {SETTINGS_VALUE, STORE_STR, "TTLayer", "name", nullptr, nullptr},
};
// The two values of "SFX_ID1": the slot index and the group's sub-block count.
const SettingsPart fxIdParts[] = {
    {SETTINGS_VALUE, STORE_I4, "FX group", "index", nullptr, nullptr},
    {SETTINGS_VALUE, STORE_I4, "FX group", "groupBlocks", nullptr, nullptr},
};
const SettingsPart fxTextureParts[] = {
    {SETTINGS_FIELDS, 0, "TTTexInput", nullptr, &texInputTable, nullptr},
};
const SettingsPart fxTexNameParts[] = {
    {SETTINGS_VALUE, STORE_STR, "TTTexInput", "texImage", nullptr, nullptr},
};
const SettingsPart fxGradientParts[] = {
    {SETTINGS_VALUE, STORE_I4, "TTFloParam", "keyCount", nullptr, nullptr},
    {SETTINGS_FIELDS, 0, "TTFloParam", nullptr, &gradientTable, nullptr},
};
const SettingsPart fxItemParts[] = {
    {SETTINGS_FIELDS, 0, "TTFloParam", nullptr, &gradientItemTable, nullptr},
};
const SettingsPart fxKeyParts[] = {
    {SETTINGS_FIELDS, 0, "TTFloKey", nullptr, &gradientKeyTable, nullptr},
};
const SettingsPart fxRandomParts[] = {
    {SETTINGS_FIELDS, 0, "TTRandInput", nullptr, &randomTable, nullptr},
};

// The reference needs 5 root blocks, plus 7 option, 17 edge, 6 tone and 7 FX blocks: 42 in all.
const int MAX_LAYOUT_BLOCKS = 64;

// The record a field table of the layouts stores into.
const char *recordOfTable(const FieldTable *fields)
{
    // Looks the table up by address and returns "" when it is not listed.
    const TTStoredFields *list = nullptr;
    const int count = TT_StoredFieldTables(&list);
    for (int i = 0; i < count; ++i)
        if (list[i].fields == fields)
            return RECORD_NAMES[list[i].record];
    return "";
}

// Appends the blocks of a record's layout as the list `within`, with the parts each kind writes.
void addLayoutBlocks(SettingsBlock *blocks, SettingsPart *parts, int *count,
                     const HostBlockIdent *idents, const StoredBlock *layout, int layoutBlocks,
                     const char *within, const char *record)
{
    // One block and one part are filled at the same index, so parts[i] belongs to blocks[i].
    // Entries past MAX_LAYOUT_BLOCKS are dropped.
    for (int b = 0; b < layoutBlocks && *count < MAX_LAYOUT_BLOCKS; ++b) {
        const StoredBlock &sb = layout[b];
        SettingsBlock &out = blocks[*count];
        SettingsPart &part = parts[*count];
        // identOf must find the id in idents, since its token is read at once.
        out = {sb.id, identOf(idents, sb.id)->token, within, sb.leaf, nullptr, SETTINGS_WRITTEN,
               &part, 1};
        if (sb.kind == BLOCK_FIELDS) {
            part = {SETTINGS_FIELDS, 0, recordOfTable(sb.fields), nullptr, sb.fields, nullptr};
        } else if (sb.kind == BLOCK_IMAGE) {
            // The image member is named by its offset; penImage and toneImage are the two image
            // members in the layouts.
            part = {SETTINGS_VALUE, STORE_STR, record,
                    sb.member == offsetof(Edge, penImage) ? "penImage" : "toneImage", nullptr, nullptr};
        } else {
            // Stroke and gradient FX entries hold FX group blocks rather than values of their own.
            out.holds = LIST_FX;
            out.parts = nullptr;
            out.partCount = 0;
        }
        ++*count;
    }
}

SettingsBlock layoutBlocks[MAX_LAYOUT_BLOCKS];
SettingsPart layoutParts[MAX_LAYOUT_BLOCKS];
SettingsLayout settingsLayout = {"Veltor::ZazoDezive", layoutBlocks, 0};

const SettingsLayout *buildSettingsLayout()
{
    // Fills the static arrays in this order: root blocks, the option, edge and tone children, then
    // the seven FX sub-blocks.
    SettingsBlock *blocks = layoutBlocks;
    SettingsPart *parts = layoutParts;
    int n = 0;
    blocks[n++] = {ID_HED1, identOf(headerOnly, ID_HED1)->token, LIST_TOP, 1, nullptr,
                   SETTINGS_WRITTEN, SETTINGS_PARTS(headerParts)};
    blocks[n++] = {ID_OPT1, identOf(rootBlocks, ID_OPT1)->token, LIST_TOP, 0, LIST_OPTIONS,
                   SETTINGS_WRITTEN, nullptr, 0};
    blocks[n++] = {ID_LHD1, identOf(rootBlocks, ID_LHD1)->token, LIST_TOP, 1, nullptr,
                   SETTINGS_WRITTEN, SETTINGS_PARTS(layerHeaderParts)};
    blocks[n++] = {ID_ELB1, identOf(rootBlocks, ID_ELB1)->token, LIST_TOP, 0, LIST_EDGE,
                   SETTINGS_WRITTEN, nullptr, 0};
    blocks[n++] = {ID_HLB1, identOf(rootBlocks, ID_HLB1)->token, LIST_TOP, 0, LIST_TONE,
                   SETTINGS_WRITTEN, nullptr, 0};
    addLayoutBlocks(blocks, parts, &n, optionBlocks, LAYOUT(optionLayout), LIST_OPTIONS, "TTInstance");
    addLayoutBlocks(blocks, parts, &n, edgeBlocks, LAYOUT(edgeLayout), LIST_EDGE, "EdgeLayerData");
    addLayoutBlocks(blocks, parts, &n, toneBlocks, LAYOUT(toneLayout), LIST_TONE, "ToneLayerData");
    const struct {
        uint32_t id;
        const SettingsPart *parts;
        int count;
    } fx[] = {
        {ID_ESI1, SETTINGS_PARTS(fxIdParts)},       {ID_EST1, SETTINGS_PARTS(fxTextureParts)},
        {ID_ETN1, SETTINGS_PARTS(fxTexNameParts)},  {ID_ESG1, SETTINGS_PARTS(fxGradientParts)},
        {ID_EGI1, SETTINGS_PARTS(fxItemParts)},     {ID_EGK1, SETTINGS_PARTS(fxKeyParts)},
        {ID_ESR1, SETTINGS_PARTS(fxRandomParts)},
    };
    for (const auto &f : fx)
        if (n < MAX_LAYOUT_BLOCKS)
            blocks[n++] = {f.id, identOf(fxBlocks, f.id)->token, LIST_FX, 1, nullptr,
                           SETTINGS_WRITTEN, f.parts, f.count};
    // The count is set once filling is done.
    settingsLayout.count = n;
    return &settingsLayout;
}

} // namespace

const SettingsLayout *TT_SettingsLayout()
{
    // A function-local static, so the layout is built on the first call only, and later calls
    // return the same arrays.
    static const SettingsLayout *layout = buildSettingsLayout();
    return layout;
}
