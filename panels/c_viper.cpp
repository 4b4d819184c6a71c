// The visual editor (slots 104 to 107): the preview of the frame being filtered with the
// composited band over it, scrolling, the group tools that pick IDs from the image, the
// background view and the update that draws the band again.
#include "capture/vlbuf.h"
#include "lang/lang.h"
#include "module/global.h"
#include "panels/c_main.h"
#include "panels/editor.h"
#include "panels/redraw.h"
#include "panels/stdctrl.h"
#include "zazodezive/bufferio.h"
#include "zazodezive/l_proc.h"

namespace {

// Origin and size of the preview raster.
const int kViewX = 4, kViewY = 4;
// Both the preview control's size and the most frame pixels shown per axis; larger frames are
// scrolled.
const int kViewSize = 480;

// The order matches toolNames and the indices of the choice in slot 106.
enum { TOOL_MOVE = 0, TOOL_ADD = 1, TOOL_REMOVE = 2, TOOL_EXCLUDE = 3 };

const HostRasterFuncs *rasterFuncs()
{
    return getService<const HostRasterFuncs>(&LWRASTERFUNCS_GLOBAL_TBL);
}

// Without a frame the size is 0×0, which gives an empty view, so nothing is drawn.
void frameSize(const TTInstance *inst, int *w, int *h)
{
    *w = inst->editorFrame ? inst->editorFrame->width : 0;
    *h = inst->editorFrame ? inst->editorFrame->height : 0;
}

// Colour of frame pixel (fx, fy): the composited band where it was drawn, else the frame.
void previewPixel(const TTInstance *inst, int fx, int fy, uint8_t rgb[3])
{
    const TTbuffer *buf = inst->segBuffer;
    // Without a segment buffer every pixel is black.
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (!buf)
        return;
    const int *st = inst->visualEditorState;
    // The band area is the region origin plus where the band was drawn. Its height is the rows
    // left below the drawn row, capped by outRows and the view. With renderH 1000, drawn row 900
    // and outRows 256, the height is 100.
    const int areaX = buf->reasonX0 + st[VE_DRAWN_X];
    const int areaY = buf->reasonY0 + st[VE_DRAWN_Y];
    const int areaW = buf->outW < kViewSize ? buf->outW : kViewSize;
    int areaH = buf->renderH - st[VE_DRAWN_Y];
    if (areaH > buf->outRows)
        areaH = buf->outRows;
    if (areaH > kViewSize)
        areaH = kViewSize;
    // Buffers with a single layer always show the frame; inside the area, the composited pixel is
    // read at coordinates relative to the band.
    if (!buf->singleLayer && fx >= areaX && fx < areaX + areaW && fy >= areaY && fy < areaY + areaH)
        getCompRGB(buf, fx - areaX, fy - areaY, rgb);
    else
        getFrameRGB(buf, fx, fy, rgb);
}

void drawPreview(HostControlID ctl, void *userData, int drawMode)
{
    TTInstance *inst = static_cast<TTInstance *>(userData);
    const HostRasterFuncs *rasf = rasterFuncs();
    const HostPanelFuncs *panf = stdPanelFuncs();
    // Only the render pass draws, and only once a preview raster exists.
    if (drawMode != HOST_DR_RENDER || !inst || !inst->editorRaster || !rasf || !panf || !panf->ctlPanel)
        return;
    int viewW = 0, viewH = 0;
    // Offsets are clamped before drawing, so a drag past the edge is corrected here.
    VIP_ClampScroll(inst, &viewW, &viewH);
    const int sx = inst->visualEditorState[VE_SCROLL_X], sy = inst->visualEditorState[VE_SCROLL_Y];
    // Each view pixel is fetched at its scrolled frame position into the raster, at most 480×480,
    // and the raster is then blitted at the control's hotspot.
    for (int i = 0; i < viewH; ++i)
        for (int j = 0; j < viewW; ++j) {
            uint8_t rgb[3];
            previewPixel(inst, j + sx, i + sy, rgb);
            rasf->drawRGBPixel(inst->editorRaster, rgb[0], rgb[1], rgb[2], j, i);
        }
    if (rasf->blitPanel)
        rasf->blitPanel(inst->editorRaster, 0, 0, panf->ctlPanel(ctl), ctlGetTag(ctl, HOST_CTL_HOTX),
                        ctlGetTag(ctl, HOST_CTL_HOTY), viewW, viewH);
}

void cb_Preview(HostControlID ctl, void *userData)
{
    if (!isControlEditable(ctl))
        return;
    TTInstance *inst = static_cast<TTInstance *>(userData);
    int drag[3];
    // The drag area's three values are read as x, y and the dragging flag.
    ctlGetRGB(ctl, drag);
    // The group lists are redrawn only when a mask changed; Move always returns 0.
    if (VIP_ApplyTool(inst, drag[0], drag[1], drag[2]))
        TT_RedrawGroupLists(inst);
}

void cb_Update(HostControlID ctl, void *userData)
{
    if (isControlEditable(ctl))
        VIP_Update(static_cast<TTInstance *>(userData));
}

void redrawPreview(TTInstance *inst)
{
    redrawCon(inst->editorControls, ED_SLOT_VIEW_FIRST, CON_SHOW);
}

}  // namespace

void VIP_CreateControls(TTInstance *inst, HostPanelID panel)
{
    static const char *const bgNames[] = {"None", "RGB"};
    static const char *const toolNames[] = {"Move T", "Add  A", "Remove R", "Exclude E"};
    // count + 1 entries for each null end.
    static const char *bgItems[3], *toolItems[5];
    void **c = inst->editorControls;
    desc.width = kViewSize;
    desc.height = kViewSize;
    c[104] = TT_AddControl(panel, "DragAreaControl", nullptr);
    desc.width = 80;
    desc.items = TT_Items(bgNames, 2, bgItems);
    c[105] = TT_AddControl(panel, "PopupControl", "BG View");
    // desc was cleared by the previous add, so the tool choice gets only its items.
    desc.items = TT_Items(toolNames, 4, toolItems);
    c[106] = TT_AddControl(panel, "ChoiceControl", nullptr);
    desc.width = 64;
    c[107] = TT_AddControl(panel, "ButtonControl", "Update F5");
}

void VIP_PlaceControls(TTInstance *inst, int bind)
{
    StdControlBinding *b = inst->editorBindings;
    int *st = inst->visualEditorState;
    // Without a raster the controls are only placed, with no callbacks or draw function.
    if (!bind) {
        setCustomControl(TT_Control(inst, 104), 448, 28, inst, nullptr);
        setCustomControl(TT_Control(inst, 105), 528, 2, inst, nullptr);
        setCustomControl(TT_Control(inst, 106), 672, 2, inst, nullptr);
        setCustomControl(TT_Control(inst, 107), 448, 2, inst, nullptr);
        return;
    }
    setCustomControl(TT_Control(inst, 104), 448, 28, inst, cb_Preview);
    ctlSetDrawFunc(TT_Control(inst, 104), drawPreview);
    // Bound straight to the state entries, so picking a choice changes VE_BGVIEW or VE_TOOL
    // itself.
    setStanderdControlInt(TT_Control(inst, 105), 528, 2, &st[VE_BGVIEW], inst, nullptr, &b[105]);
    setStanderdControlInt(TT_Control(inst, 106), 672, 2, &st[VE_TOOL], inst, nullptr, &b[106]);
    setCustomControl(TT_Control(inst, 107), 448, 2, inst, cb_Update);
}

void VIP_SetValues(TTInstance *inst)
{
    ctlSetInt(TT_Control(inst, 105), inst->visualEditorState[VE_BGVIEW]);
    ctlSetInt(TT_Control(inst, 106), inst->visualEditorState[VE_TOOL]);
}

void VIP_SetTool(TTInstance *inst, int tool)
{
    // Tools outside 0..3 are ignored.
    if (!inst || tool < TOOL_MOVE || tool > TOOL_EXCLUDE)
        return;
    inst->visualEditorState[VE_TOOL] = tool;
    ctlSetInt(TT_Control(inst, 106), tool);
}

void VIP_ClampScroll(TTInstance *inst, int *viewW, int *viewH)
{
    int w, h;
    frameSize(inst, &w, &h);
    int *st = inst->visualEditorState;
    const int sizes[2] = {w, h};
    const int scrolls[2] = {VE_SCROLL_X, VE_SCROLL_Y};
    int views[2];
    for (int axis = 0; axis < 2; ++axis) {
        const int size = sizes[axis];
        int &scroll = st[scrolls[axis]];
        // Each axis shows at most 480 pixels. A frame no larger than that pins the scroll to 0;
        // otherwise the scroll is kept in 0..size-480. A width of 1000 allows at most 520, so 600
        // becomes 520.
        views[axis] = size < kViewSize ? size : kViewSize;
        if (size <= kViewSize)
            scroll = 0;
        if (scroll > size - views[axis])
            scroll = size - views[axis];
        if (scroll < 0)
            scroll = 0;
    }
    *viewW = views[0];
    *viewH = views[1];
}

int VIP_ApplyTool(TTInstance *inst, int x, int y, int dragging)
{
    int *st = inst->visualEditorState;
    // Positions are taken in the view as it is shown, whose offsets are clamped when drawn.
    int viewW, viewH;
    // Clamping first means Move's deltas and the group lookup use the offsets as shown.
    VIP_ClampScroll(inst, &viewW, &viewH);
    if (st[VE_TOOL] == TOOL_MOVE) {
        if (dragging) {
            // The view scrolls against the drag: moving right by 10 lowers the scroll by 10. The
            // first press only records the anchor, and an overshoot is clamped at the next draw.
            st[VE_SCROLL_X] += st[VE_DRAG_X] - x;
            st[VE_SCROLL_Y] += st[VE_DRAG_Y] - y;
        }
        st[VE_DRAG_X] = x;
        st[VE_DRAG_Y] = y;
        if (dragging)
            redrawPreview(inst);
        return 0;
    }
    TTLayer *layer = inst->currentLayer;
    // Group tools act on the press only, not while dragging, and need a current layer.
    if (dragging || !layer)
        return 0;
    // Only edge layers have a cutMask, so Exclude needs one.
    EdgeLayerData *edge = layer->type == TT_LAYER_EDGE ? static_cast<EdgeLayerData *>(layer->data) : nullptr;
    if (st[VE_TOOL] == TOOL_EXCLUDE && !edge)
        return 0;
    // View positions are scaled by the buffer's sampling rate, at least 1. At rate 2, x 10 with
    // scroll 5 reads the ID at 30.
    const int s = inst->segBuffer && inst->segBuffer->samplingRate > 0 ? inst->segBuffer->samplingRate : 1;
    const int group = readDirectGroupID((x + st[VE_SCROLL_X]) * s, (y + st[VE_SCROLL_Y]) * s);
    // Only IDs 0 to 31 fit the 32-bit masks; anything else changes nothing.
    if (group < 0 || group > 31)
        return 0;
    const uint32_t bit = 1u << group;
    switch (st[VE_TOOL]) {
    // Add and Remove both clear the cut bit, and Exclude clears the group bit, so after any tool
    // the bit is set in at most one of the two masks.
    case TOOL_ADD:
        layer->groupMask |= bit;
        if (edge)
            edge->cutMask &= ~bit;
        break;
    case TOOL_REMOVE:
        layer->groupMask &= ~bit;
        if (edge)
            edge->cutMask &= ~bit;
        break;
    case TOOL_EXCLUDE:
        edge->cutMask |= bit;
        layer->groupMask &= ~bit;
        break;
    default:
        return 0;
    }
    return 1;
}

void VIP_Update(TTInstance *inst)
{
    // Runs only in editor mode with the Update button editable.
    if (!inst || !inst->editorMode || !isControlEditable(TT_Control(inst, 107)))
        return;
    TTbuffer *buf = inst->segBuffer;
    if (!buf || !inst->editorFrame)
        return;
    // The band starts at the row in view, as far down as a whole band still fits.
    int y0 = inst->visualEditorState[VE_SCROLL_Y] - buf->reasonY0;
    if (y0 > buf->renderH - buf->outRows)
        y0 = buf->renderH - buf->outRows;
    if (y0 < 0)
        y0 = 0;
    // The band always starts at column 0.
    inst->visualEditorState[VE_ORIGIN_X] = 0;
    inst->visualEditorState[VE_ORIGIN_Y] = y0;
    // editorPass is set before the layers run, and the preview is redrawn only when layerProcess
    // returns nonzero.
    buf->editorPass = 1;
    if (layerProcess(inst, inst->editorFrame))
        redrawPreview(inst);
}
