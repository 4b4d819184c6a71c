// The chooser panel of the live host.
#include "host/panels/scene_chooser.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "host/host.h"
#include "host/panels/panel_session.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"
#include "hostapi/services.h"

namespace vhost {
namespace {

// Preview size in pixels; the canvas control, the shrunk camera frames and the layout of
// previewRgb all use it, so changing it changes all three together.
constexpr int kPreviewW = 160, kPreviewH = 120;

// One list row: the instance that Edit opens, and the row text built in runSceneChooser as the
// place, two spaces, then the server's name.
struct Entry {
    const ServerInstance* instance;
    std::string text;
};

// Everything the chooser's callbacks reach through their user data.
struct Chooser {
    // Both are set before the panel is built, and every callback dereferences them without a
    // check.
    Host* host = nullptr;
    const HostPanelFuncs* funcs = nullptr;
    std::string outPath;
    std::vector<Entry> entries;
    // Filled in by runSceneChooser as each control is added: Edit reads list, setStatus rewrites
    // status's label, and a finished render redraws preview.
    HostControlID list = nullptr, status = nullptr, preview = nullptr;
    std::vector<uint8_t> previewRgb;  // kPreviewW x kPreviewH x 3, empty before a render
    // Its c_str() is also the TextControl's first label, so the status reads this text before any
    // button is pressed.
    std::string statusText = "Pick an instance, then Edit.";
};

// Every callback gets &chooser as its user data. That Chooser lives on runSceneChooser's stack
// until the blocking open returns, so it outlives each callback.
Chooser* chooserOf(void* data) { return static_cast<Chooser*>(data); }

// Wraps a pointer as a HOST_PV_PTR value; used for the callbacks' user data and for the event and
// draw function pointers handed over through ctlSet.
HostPanelValue pointerValue(void* pointer) {
    HostPanelValue value{};
    value.type = HOST_PV_PTR;
    value.ptr.ptr = pointer;
    return value;
}

// Count callback of the list box: one row per entry.
int entryCount(void* data) { return static_cast<int>(chooserOf(data)->entries.size()); }

const char* entryName(void* data, int index) {
    Chooser* chooser = chooserOf(data);
    // A negative index asks for the column heading; an index past the entries gets null. The
    // c_str() stays valid because entries is not changed once the panel is built.
    if (index < 0) return "Plug-in instances";
    if (index >= static_cast<int>(chooser->entries.size())) return nullptr;
    return chooser->entries[static_cast<size_t>(index)].text.c_str();
}

void setStatus(Chooser& chooser, const std::string& text) {
    // The text is kept in the Chooser so the buffer given to the label outlives this call. bufLen
    // counts the closing NUL: "Preview rendered." is 17 characters, so bufLen is 18.
    chooser.statusText = text;
    HostPanelValue value{};
    value.type = HOST_PV_STRING;
    value.str.buf = chooser.statusText.data();
    value.str.bufLen = static_cast<int>(chooser.statusText.size() + 1);
    chooser.funcs->ctlSet(chooser.status, HOST_CTL_LABEL, &value);
}

int selectedRow(Chooser& chooser) {
    HostPanelValue value{};
    value.type = HOST_PV_INT;
    // The list's value is read as a plain int; editSelected checks it against the entries, so any
    // value outside 0..size-1 only sets a status line.
    chooser.funcs->ctlGet(chooser.list, HOST_CTL_VALUE, &value);
    return value.intv.value;
}

// Opens the selected instance's own panel. showInstancePanel reports a failure as one line, and
// that line becomes the status.
void editSelected(HostControlID, void* data) {
    Chooser& chooser = *chooserOf(data);
    const int row = selectedRow(chooser);
    if (row < 0 || row >= static_cast<int>(chooser.entries.size())) return setStatus(chooser, "Select an instance first.");
    const ServerInstance& instance = *chooser.entries[static_cast<size_t>(row)].instance;
    const std::string error = showInstancePanel(instance);
    if (!error.empty()) return setStatus(chooser, error);
    setStatus(chooser, "Edited " + instance.serverName() + ".");
}

void drawPreview(HostControlID control, void* data, int) {
    Chooser& chooser = *chooserOf(data);
    if (chooser.previewRgb.empty()) return;
    HostPanelValue value{};
    value.type = HOST_PV_INT;
    // HOTX/HOTY give the origin of the canvas's drawing area, and every pixel is drawn offset by
    // it. Nothing is drawn before the first successful render, because previewRgb is still empty.
    chooser.funcs->ctlGet(control, HOST_CTL_HOTX, &value);
    const int x0 = value.intv.value;
    chooser.funcs->ctlGet(control, HOST_CTL_HOTY, &value);
    const int y0 = value.intv.value;
    HostPanelID panel = chooser.funcs->ctlPanel(control);
    for (int y = 0; y < kPreviewH; ++y)
        for (int x = 0; x < kPreviewW; ++x) {
            // Row-major, 3 bytes per pixel: x=2, y=1 starts at (1*160+2)*3 = 486.
            const uint8_t* rgb = &chooser.previewRgb[(static_cast<size_t>(y) * kPreviewW + x) * 3];
            chooser.funcs->drawFuncs->drawRGBPixel(panel, rgb[0], rgb[1], rgb[2], x0 + x, y0 + y);
        }
}

void renderPreview(HostControlID, void* data) {
    Chooser& chooser = *chooserOf(data);
    Scene& scene = chooser.host->scene();
    // A small frame: every camera shrunk for the preview, then put back.
    struct Saved {
        CameraItem* camera;
        int w, h;
        std::array<int, 4> region;
    };
    // The original frame size and region of each camera, put back after the render whether it
    // succeeded or not.
    std::vector<Saved> saved;
    for (const auto& item : scene.items())
        if (item->type == ItemType::Camera) {
            auto* camera = static_cast<CameraItem*>(item.get());
            saved.push_back({camera, camera->frameWidth, camera->frameHeight, camera->region});
            camera->frameWidth = kPreviewW;
            camera->frameHeight = kPreviewH;
            // The region covers the whole 160x120 frame, with inclusive corners (0,0) and
            // (159,119).
            camera->region = {0, 0, kPreviewW - 1, kPreviewH - 1};
        }
    RenderOptions options;
    // With scene frames off, only firstFrame..lastFrame is rendered, here just the scene's start
    // frame.
    options.useSceneFrames = false;
    options.firstFrame = options.lastFrame = scene.render.frameStart;
    std::vector<uint8_t> rgb;
    options.frameDone = [&rgb](const RenderedFrame& frame, std::string&) {
        // Zero-filled first, so a frame smaller than the preview leaves black borders. Each
        // channel is clamped, encoded with gamma 1/2.2 and rounded: linear 0.5 gives 0.5^(1/2.2) ≈
        // 0.7297, and 0.7297*255+0.5 ≈ 186.6 truncates to 186.
        rgb.assign(static_cast<size_t>(kPreviewW) * kPreviewH * 3, 0);
        for (int y = 0; y < std::min(kPreviewH, frame.height); ++y)
            for (int x = 0; x < std::min(kPreviewW, frame.width); ++x)
                for (int c = 0; c < 3; ++c) {
                    // Source rows are frame.width pixels of 4 floats each; the fourth float
                    // (alpha) is skipped.
                    const float linear = frame.rgba[(static_cast<size_t>(y) * frame.width + x) * 4 + c];
                    const double encoded = std::pow(std::clamp(static_cast<double>(linear), 0.0, 1.0), 1.0 / 2.2);
                    rgb[(static_cast<size_t>(y) * kPreviewW + x) * 3 + c] = static_cast<uint8_t>(encoded * 255.0 + 0.5);
                }
        return true;
    };
    const RenderReport report = renderScene(*chooser.host, options);
    for (const Saved& kept : saved) {
        kept.camera->frameWidth = kept.w;
        kept.camera->frameHeight = kept.h;
        kept.camera->region = kept.region;
    }
    // On failure the previous preview stays in previewRgb and the canvas is not redrawn.
    if (!report.ok) return setStatus(chooser, "Preview failed: " + report.error);
    chooser.previewRgb = std::move(rgb);
    // The refresh makes the panel call drawPreview, which now draws the new pixels.
    chooser.funcs->ctlDraw(chooser.preview, HOST_DR_REFRESH);
    setStatus(chooser, "Preview rendered.");
}

void saveScene(HostControlID, void* data) {
    Chooser& chooser = *chooserOf(data);
    std::string path = chooser.outPath;
    // Without an outPath, the file requester is asked each time. Any answer other than 1, or a
    // missing requester, leaves the scene unsaved.
    if (path.empty()) {
        auto* files = static_cast<const HostFileRequestFuncs*>(Host::globalLookup(HOST_FILEREQUEST_NAME, 0));
        std::vector<char> folder(1024, '\0'), base(1024, '\0'), full(1024, '\0');
        HostFileRequest request{HOST_FREQ_SAVE, 0, "Save Scene", "Scenes", folder.data(), base.data(), full.data(), 1024};
        if (!files || files->request(&request) != 1) return setStatus(chooser, "Not saved.");
        // The path is taken from full, the last of the three 1024-byte buffers handed to the
        // request.
        path = full.data();
    }
    std::string error;
    if (!saveSceneFile(*chooser.host, path, error)) return setStatus(chooser, error);
    setStatus(chooser, "Saved " + path + ".");
}

}  // namespace

bool runSceneChooser(Host& host, const std::string& outPath, std::string& error) {
    auto* funcs = static_cast<const HostPanelFuncs*>(Host::globalLookup(HOST_PANELFUNCS_NAME, 0));
    if (!funcs) {
        error = "the host offers no panel services";
        return false;
    }
    // The rows are built once, before the panel exists: image filters, pixel filters, then each
    // surface's shaders. A surface with an owner is labelled "owner/name".
    Chooser chooser;
    chooser.host = &host;
    chooser.funcs = funcs;
    chooser.outPath = outPath;
    const auto add = [&](const std::vector<const ServerInstance*>& list, const std::string& where) {
        for (const ServerInstance* instance : list) chooser.entries.push_back({instance, where + "  " + instance->serverName()});
    };
    add(host.instancesOf(HandlerKind::ImageFilter), "Image filter");
    add(host.instancesOf(HandlerKind::PixelFilter), "Pixel filter");
    for (Surface* surface : host.scene().surfaces())
        add(host.shadersOf(*surface), "Shader on " + (surface->owner ? surface->owner->name + "/" : std::string()) + surface->name);

    HostPanelID panel = funcs->create("vhost - plug-in instances");
    // Shared user data of the buttons and the canvas; the list box gets the same pointer through
    // desc.data instead.
    HostPanelValue data = pointerValue(&chooser);
    HostControlDesc desc{};
    desc.width = 360;
    // The ten list rows also fix buttonY below.
    desc.rows = 10;
    desc.count = entryCount;
    desc.name = entryName;
    desc.data = &chooser;
    chooser.list = funcs->addControl(panel, "ListBoxControl", &desc, "Plug-ins");
    // Each button's label paired with the callback set as its user event.
    const struct {
        const char* label;
        HostControlEventFunc event;
    } buttons[] = {{"Edit", editSelected}, {"Preview", renderPreview}, {"Save", saveScene}};
    // Buttons are 80 wide with an 8-pixel gap, so they start at x = 8, 96 and 184.
    int x = 8;
    // 8 + 20 + 10*12 + 8 = 156, which puts the buttons under the ten-row list.
    const int buttonY = 8 + 20 + 10 * 12 + 8;
    for (const auto& button : buttons) {
        HostControlDesc buttonDesc{};
        buttonDesc.width = 80;
        HostControlID control = funcs->addControl(panel, "ButtonControl", &buttonDesc, button.label);
        HostPanelValue value{};
        value.type = HOST_PV_INT;
        value.intv.value = x;
        funcs->ctlSet(control, HOST_CTL_X, &value);
        value.intv.value = buttonY;
        funcs->ctlSet(control, HOST_CTL_Y, &value);
        funcs->ctlSet(control, HOST_CTL_USERDATA, &data);
        // The event function's address travels as a data pointer in a HOST_PV_PTR value.
        const HostPanelValue event = pointerValue(reinterpret_cast<void*>(button.event));
        funcs->ctlSet(control, HOST_CTL_USEREVENT, &event);
        x += 88;
    }
    HostControlDesc canvas{};
    canvas.width = kPreviewW;
    canvas.height = kPreviewH;
    chooser.preview = funcs->addControl(panel, "CanvasControl", &canvas, nullptr);
    HostPanelValue position{};
    position.type = HOST_PV_INT;
    // x 380 places the canvas right of the 360-wide list, which ends at 8 + 360 = 368.
    position.intv.value = 380;
    funcs->ctlSet(chooser.preview, HOST_CTL_X, &position);
    position.intv.value = 8;
    funcs->ctlSet(chooser.preview, HOST_CTL_Y, &position);
    funcs->ctlSet(chooser.preview, HOST_CTL_USERDATA, &data);
    const HostPanelValue draw = pointerValue(reinterpret_cast<void*>(&drawPreview));
    funcs->ctlSet(chooser.preview, HOST_CTL_USERDRAW, &draw);
    // The TextControl gets an item list holding only its closing null.
    const char* noLines[] = {nullptr};
    HostControlDesc text{};
    text.items = noLines;
    chooser.status = funcs->addControl(panel, "TextControl", &text, chooser.statusText.c_str());
    position.intv.value = 8;
    funcs->ctlSet(chooser.status, HOST_CTL_X, &position);
    // The status line sits under the buttons, at 156 + 28 = 184.
    position.intv.value = buttonY + 28;
    funcs->ctlSet(chooser.status, HOST_CTL_Y, &position);
    const HostPanelValue width = [] {
        HostPanelValue value{};
        value.type = HOST_PV_INT;
        // 560 leaves 20 pixels past the canvas's right edge, which is at 380 + 160 = 540.
        value.intv.value = 560;
        return value;
    }();
    funcs->panSet(panel, HOST_PAN_W, &width);
    // The blocking open returns only when the panel closes, so every callback runs while chooser
    // is alive. It returns true however the panel was closed.
    funcs->open(panel, HOST_PANF_BLOCKING);
    funcs->destroy(panel);
    return true;
}

}  // namespace vhost
