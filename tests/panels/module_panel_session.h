// Drives a real module's panels from test code: loads a scene into a host with the English
// module, opens an instance's panel and runs one step per modal panel in the order the panels
// open (a panel opened from inside a step runs the next step before that step goes on). Also
// reads stored settings back out of the saved scene, reads panel pictures, and compares them
// with golden PNGs (panel_golden.h).
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/panels/panel_model.h"
#include "host/panels/panel_session.h"
#include "host/scene/scene_file.h"
#include "host/server_instance.h"
#include "hostapi/module.h"
#include "tests/panels/panel_golden.h"

namespace paneltest {

using Step = std::function<void(vhost::Panel &)>;

// Test names from a case's "what" text: everything but letters and digits becomes '_'.
struct CaseName {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param> &info) const
    {
        std::string name = info.param.what;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    }
};

// A scene with a camera and one ZazoDezive instance holding the given stored data lines, and
// the images given as (file, name) pairs.
inline std::string zazoScene(const std::vector<std::string> &data,
                             const std::vector<std::pair<std::string, std::string>> &images = {})
{
    std::ostringstream out;
    out << "{\"format\": \"vhost-scene\", \"version\": 1,\n \"images\": [";
    for (size_t i = 0; i < images.size(); ++i)
        out << (i ? ", " : "") << "{\"file\": \"" << images[i].first << "\", \"name\": \""
            << images[i].second << "\"}";
    out << "],\n \"cameras\": [{\"name\": \"Camera\", \"position\": [0, 0, -5], \"width\": 64, "
           "\"height\": 48}],\n \"lights\": [{\"name\": \"Key\", \"type\": \"distant\"}],\n"
           " \"imageFilters\": [{\"server\": \"Veltor::ZazoDezive\", \"enabled\": true, \"data\": [\n";
    for (size_t i = 0; i < data.size(); ++i) {
        std::string line;
        for (char c : data[i]) {
            if (c == '"' || c == '\\')
                line += '\\';
            line += c;
        }
        out << "  \"" << line << "\"" << (i + 1 < data.size() ? ",\n" : "\n");
    }
    out << "]}]}\n";
    return out.str();
}

// Stored lines of one outline layer named name, with extra sub-blocks inside its layer block.
inline std::vector<std::string> edgeLayer(const std::string &name,
                                          const std::vector<std::string> &blocks = {})
{
    std::vector<std::string> lines = {"{ LayerHeader1 'LHD1'", "  I4 22", "  I4 1", "  I4 0",
                                      "  U4 1", "  Str \"" + name + "\"", "}",
                                      "{ CelEdgeLayerBlock1 'ELB1'"};
    lines.insert(lines.end(), blocks.begin(), blocks.end());
    lines.push_back("}");
    return lines;
}

// Stored lines of one halftone layer with the given sub-blocks.
inline std::vector<std::string> toneLayer(const std::string &name,
                                          const std::vector<std::string> &blocks)
{
    std::vector<std::string> lines = {"{ LayerHeader1 'LHD1'", "  I4 6", "  I4 1", "  I4 1",
                                      "  U4 1", "  Str \"" + name + "\"", "}",
                                      "{ HalfToneLayerBlock1 'HLB1'"};
    lines.insert(lines.end(), blocks.begin(), blocks.end());
    lines.push_back("}");
    return lines;
}

inline std::vector<std::string> header()
{
    return {"{ Header1 'HED1'", "  I4 200", "  I4 6", "}"};
}

// Writes a width x height PNG, black on the left half and white on the right, and returns its
// path (in the test's temporary folder).
inline std::string stripesImage(const std::string &name, int width, int height)
{
    const std::string path = testing::TempDir() + name;
    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t *cr = cairo_create(image);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, width / 2, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(image, path.c_str());
    cairo_surface_destroy(image);
    return path;
}

class ModulePanelSession : public vhost::PanelDriver {
public:
    ~ModulePanelSession() override { host.panels().setDriver(nullptr); }

    bool load(const std::string &sceneText, const char *module = VELTOR_MODULE_EN)
    {
        vhost::SceneLoadOptions options;
        options.modulePath = module;
        return vhost::loadSceneText(host, sceneText, VELTOR_SOURCE_DIR "/examples", "test", options,
                                    error);
    }

    // Opens the panel of the first instance of server; steps run one per modal panel.
    bool edit(const std::vector<Step> &steps, const std::string &server = "Veltor::ZazoDezive")
    {
        steps_.assign(steps.begin(), steps.end());
        const auto instances = vhost::instancesOfServer(host, server);
        if (instances.empty()) {
            error = "no instance of " + server;
            return false;
        }
        HostInterface ui{};
        if (instances[0]->activateInterface(ui, &vhost::Host::globalLookup) != HOST_AFUNC_OK ||
            !ui.options) {
            error = "no panel";
            return false;
        }
        host.panels().setDriver(this);
        const char *failure = ui.options(ui.inst);
        host.panels().setDriver(nullptr);
        if (failure)
            error = failure;
        return failure == nullptr && unexpected == 0 && steps_.empty();
    }

    void runModal(vhost::Panel &panel) override
    {
        titles.push_back(panel.title());
        if (steps_.empty()) {
            ++unexpected;
            return;
        }
        Step step = steps_.front();
        steps_.pop_front();
        const int serial = panel.serial();
        vhost::PanelSystem &system = panel.system();
        step(panel);
        // Every panel is drawn once before it closes, so each test also runs the pages' draw
        // callbacks (the previews) on whatever state the step left.
        if (vhost::Panel *still = system.bySerial(serial))
            still->picture();
    }

    // The scene as the host would save it now.
    std::string saved()
    {
        std::string text;
        if (!vhost::sceneFileText(host, testing::TempDir(), text, error))
            return "";
        return text;
    }

    vhost::Host host;
    std::string error;
    std::vector<std::string> titles;  // every modal panel opened, in order
    int unexpected = 0;               // panels opened with no step left for them

private:
    std::deque<Step> steps_;
};

// The numbers of the occurrence-th (from 1) stored block called name, in stored order: "U1 1 2
// 3" gives three numbers; sub-blocks are skipped. Empty when there is no such block.
inline std::vector<double> blockNumbers(const std::string &scene, const std::string &name,
                                        int occurrence = 1)
{
    std::vector<double> numbers;
    const std::string key = "{ " + name + " '";
    size_t at = 0;
    for (int i = 0; i < occurrence; ++i) {
        at = scene.find(key, at ? at + 1 : 0);
        if (at == std::string::npos)
            return numbers;
    }
    std::istringstream lines(scene.substr(scene.find('\n', at) + 1));
    std::string line;
    int depth = 0;
    while (std::getline(lines, line)) {
        const size_t open = line.find('"'), close = line.rfind('"');
        if (open == std::string::npos || close <= open)
            break;
        std::istringstream words(line.substr(open + 1, close - open - 1));
        std::string word;
        words >> word;
        if (word == "{") {
            ++depth;
            continue;
        }
        if (word == "}") {
            if (depth-- == 0)
                break;
            continue;
        }
        if (depth > 0)
            continue;
        double value;
        while (words >> value)
            numbers.push_back(value);
    }
    return numbers;
}

inline vhost::Control &ctl(vhost::Panel &panel, int slot)
{
    vhost::Control *control = panel.control(slot);
    if (!control)
        throw std::runtime_error("no control " + std::to_string(slot));
    return *control;
}

// Types text into a control as a user does (only a visible, enabled control takes it).
inline void type(vhost::Panel &panel, int slot, const std::string &text)
{
    std::string error;
    vhost::Control &control = ctl(panel, slot);
    ASSERT_TRUE(control.accepts()) << "control " << slot << " takes no input";
    ASSERT_TRUE(control.type(text, error)) << error;
}

inline void choose(vhost::Panel &panel, int slot, const std::string &item)
{
    std::string error;
    vhost::Control &control = ctl(panel, slot);
    ASSERT_TRUE(control.accepts()) << "control " << slot << " takes no input";
    ASSERT_TRUE(control.choose(item, error)) << error;
}

inline void click(vhost::Panel &panel, int slot, int x = -1, int y = -1)
{
    vhost::Control &control = ctl(panel, slot);
    ASSERT_TRUE(control.accepts()) << "control " << slot << " takes no input";
    control.click(x < 0 ? control.hot().w / 2 : x, y < 0 ? control.hot().h / 2 : y);
}

// 0 erased, 1 ghosted, 2 shown (as the module's redraw states).
inline int state(vhost::Panel &panel, int slot)
{
    const vhost::Control &control = ctl(panel, slot);
    return !control.visible() ? 0 : !control.enabled() ? 1 : 2;
}

// A panel's picture as 0xRRGGBB per pixel.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    int grey(int x, int y) const { return static_cast<int>(at(x, y) & 0xFF); }
};

inline Picture pictureOf(cairo_surface_t *surface)
{
    Picture picture;
    cairo_surface_flush(surface);
    picture.width = cairo_image_surface_get_width(surface);
    picture.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            uint32_t pixel;
            memcpy(&pixel, data + y * stride + x * 4, 4);
            picture.pixels.push_back(pixel & 0xFFFFFF);
        }
    return picture;
}

inline Picture pictureOf(vhost::Panel &panel)
{
    return pictureOf(panel.picture());
}

// Compares the panel's picture with the golden tests/data/panels/name under the panel tests'
// tolerance (VELTOR_UPDATE_GOLDEN=1 rewrites it).
inline void expectGolden(vhost::Panel &panel, const std::string &name)
{
    const std::string picture = testing::TempDir() + "module_panel_" + name;
    std::string error;
    ASSERT_TRUE(panel.writePng(picture, error)) << error;
    std::string report;
    EXPECT_TRUE(panel_test::matchesGolden(picture, name, report)) << name << ": " << report;
}

}  // namespace paneltest
