// The pen options panel of an outline layer: the pen's supersampling, the pen-image texture's
// antialiasing and pixel blending, and the strength of the H/A smoothing pass.
#include "lang/lang.h"
#include "panels/c_main.h"
#include "panels/editor.h"
#include "panels/stdctrl.h"

namespace {

const int kPanelW = 288;
const int kPanelH = 130;

// The open panel and what it edits; valid while SetOptPanel runs.
struct OptPanelState {
    const HostPanelFuncs *panf;
    HostPanelID panel;
    HostControlID haStrength, antialias, strength, pixelBlending, penAntialias;
    EdgeLayerData *edge;
    int visualEditor;
};
OptPanelState OptPanel;

// The panel's own callbacks store without an editability test: in visual-editor mode the
// controls that must not change are simply left unbound.
void optCallbackFloat(HostControlID ctl, void *userData)
{
    // Null user data means the control was left unbound, so nothing is stored.
    if (float *target = static_cast<float *>(userData))
        *target = static_cast<float>(ctlGetFloat(ctl));
}

void optCallbackInt(HostControlID ctl, void *userData)
{
    if (int *target = static_cast<int *>(userData))
        *target = ctlGetInt(ctl);
}

// In visual-editor mode the texture settings are shown ghosted once the panel is up.
void optPanelOpened(HostPanelID, void *)
{
    // Only visual-editor mode ghosts, and only when the service can draw controls.
    if (!OptPanel.visualEditor || !OptPanel.panf || !OptPanel.panf->ctlDraw)
        return;
    OptPanel.panf->ctlDraw(OptPanel.antialias, HOST_DR_GHOST);
    OptPanel.panf->ctlDraw(OptPanel.strength, HOST_DR_GHOST);
    OptPanel.panf->ctlDraw(OptPanel.pixelBlending, HOST_DR_GHOST);
}

void place(HostControlID ctl, int x, int y, void *target, HostControlEventFunc event)
{
    setCustomControl(ctl, x, y, target, event);
}

}  // namespace

void SetOptPanel(EdgeLayerData *edge, int visualEditor)
{
    // The state is reset first so that an early return below leaves no handles or edge pointer
    // from an earlier run; optPanelOpened then sees a null panf and does nothing.
    OptPanel = OptPanelState{};
    const HostPanelFuncs *panf = stdPanelFuncs();
    // Every service entry used without a further check (create, open, destroy, panSet) must be
    // present; otherwise no panel is shown and edge keeps its values.
    if (!edge || !panf || !panf->create || !panf->open || !panf->destroy || !panf->panSet)
        return;
    HostPanelID panel = panf->create("Veltor Ostrel 2.00 revu6 - PenSetting");
    if (!panel)
        return;
    OptPanel.panf = panf;
    OptPanel.panel = panel;
    OptPanel.edge = edge;
    OptPanel.visualEditor = visualEditor;

    OptPanel.haStrength = TT_AddControl(panel, "PercentControl", "H/A Strength");
    OptPanel.antialias = TT_AddControl(panel, "BoolControl", "Antialias");
    OptPanel.strength = TT_AddControl(panel, "FloatControl", "Strength");
    OptPanel.pixelBlending = TT_AddControl(panel, "BoolControl", "Pixelblending");
    // The shared descriptor gets a width of 80 and a 1..4 range just before the slider is added;
    // the three controls added earlier are added before these fields are set.
    desc.width = 80;
    desc.min = 1;
    desc.max = 4;
    OptPanel.penAntialias = TT_AddControl(panel, "SliderControl", "PenAntialias");

    // H/A strength and pen antialias are bound to edge in both modes.
    place(OptPanel.haStrength, 8, 4, &edge->haStrength, optCallbackFloat);
    place(OptPanel.penAntialias, 8, 76, &edge->penAntialias, optCallbackInt);
    // In visual-editor mode the three texture controls get null user data and a null event, so
    // moving them never reaches edge.
    if (visualEditor) {
        place(OptPanel.antialias, 8, 28, nullptr, nullptr);
        place(OptPanel.strength, 150, 28, nullptr, nullptr);
        place(OptPanel.pixelBlending, 8, 52, nullptr, nullptr);
    } else {
        place(OptPanel.antialias, 8, 28, &edge->texAntialias, optCallbackInt);
        place(OptPanel.strength, 150, 28, &edge->texAAStrength, optCallbackFloat);
        place(OptPanel.pixelBlending, 8, 52, &edge->pixelBlending, optCallbackInt);
    }
    HostPanelValue size = {};
    size.type = HOST_PV_INT;
    size.intv.value = kPanelW;
    panf->panSet(panel, HOST_PAN_W, &size);
    size.intv.value = kPanelH;
    panf->panSet(panel, HOST_PAN_H, &size);

    // Controls are seeded from edge before opening, so the panel starts at the stored values.
    ctlSetFloat(OptPanel.haStrength, edge->haStrength);
    ctlSetInt(OptPanel.antialias, edge->texAntialias);
    ctlSetFloat(OptPanel.strength, edge->texAAStrength);
    ctlSetInt(OptPanel.pixelBlending, edge->pixelBlending);
    ctlSetInt(OptPanel.penAntialias, edge->penAntialias);
    // The open hook is stored as a plain pointer value; optPanelOpened ghosts the texture controls
    // once the panel is up.
    HostPanelValue opened = {};
    opened.type = HOST_PV_PTR;
    opened.ptr.ptr = reinterpret_cast<void *>(&optPanelOpened);
    panf->panSet(panel, HOST_PAN_USEROPEN, &opened);

    // Without displayMetrics, w and h stay 0 and the panel is placed at (-144, -65); on a
    // 1920x1080 display it is centred at (816, 475).
    int w = 0, h = 0;
    if (panf->displayMetrics)
        panf->displayMetrics(&w, &h);
    HostPanelValue pos = {};
    pos.type = HOST_PV_INT;
    pos.intv.value = (w - kPanelW) / 2;
    panf->panSet(panel, HOST_PAN_X, &pos);
    pos.intv.value = (h - kPanelH) / 2;
    panf->panSet(panel, HOST_PAN_Y, &pos);
    // The blocking open returns only after the panel closes; the control callbacks write into edge
    // during that time.
    panf->open(panel, HOST_PANF_BLOCKING);
    panf->destroy(panel);

    // H/A strength is clamped after closing, so 120 becomes 100 and -5 becomes 0.
    if (edge->haStrength < 0.0f)
        edge->haStrength = 0.0f;
    else if (edge->haStrength > 100.0f)
        edge->haStrength = 100.0f;
    // Cleared again so no handle of the destroyed panel or pointer to edge outlives this call.
    OptPanel = OptPanelState{};
}
