// What the ZazoDezive editor tests share: a small scene with the filter, a run of the editor
// driven by a panel script, a look at the panel just before it closes, and the instance's
// stored blocks read back from the saved scene.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/panels/panel_model.h"
#include "host/panels/panel_session.h"
#include "host/scene/filter_settings_file.h"
#include "host/scene/scene_file.h"

namespace editor {

// A 64 x 48 frame of one tagged sphere, with the filter and (when extra is given) more JSON
// members of the filter entry.
inline std::string sceneText(const std::string &filterExtra = "", int width = 64, int height = 48)
{
    return std::string(R"({"format": "vhost-scene", "version": 1, "name": "Editor",
  "frames": {"start": 1, "end": 1, "step": 1, "rate": 24},
  "render": {"camera": "Camera"},
  "cameras": [{"name": "Camera", "position": [0, 0, -5], "target": [0, 0, 0], "zoom": 3.2,
               "width": )") + std::to_string(width) + R"(, "height": )" + std::to_string(height) + R"(,
               "antialiasing": {"min": 1, "max": 1}, "threads": 1}],
  "lights": [{"name": "Sun", "type": "distant", "rotation": [30, 45, 0]}],
  "imageFilters": [{"server": "Veltor::ZazoDezive", "enabled": true)" + filterExtra + R"(}],
  "objects": [{"name": "Ball", "primitive": {"type": "sphere", "radius": 1, "surface": "Ball"},
     "surfaces": [{"name": "Ball", "color": [0.9, 0.3, 0.2],
                   "shaders": [{"server": "Veltor::VozuZivuzu"}]}]}]})";
}

// One stored block: its id, its values (as the text encoding spells them) and its sub-blocks.
struct Block {
    std::string id;
    std::vector<std::string> values;
    std::vector<Block> blocks;
    const Block *find(const std::string &want, int occurrence = 1) const
    {
        for (const Block &b : blocks)
            if (b.id == want && --occurrence == 0)
                return &b;
        return nullptr;
    }
    int i(size_t n) const { return n < values.size() ? std::stoi(values[n]) : -9999; }
    unsigned u(size_t n) const { return n < values.size() ? static_cast<unsigned>(std::stoul(values[n])) : 0u; }
};

// The lines of an instance's "data" as a block tree (the root holds the top-level blocks).
inline Block parseBlocks(const nlohmann::json &lines)
{
    Block root;
    std::vector<Block *> stack{&root};
    for (const auto &entry : lines) {
        std::string line = entry.get<std::string>();
        line.erase(0, line.find_first_not_of(' '));
        if (line.rfind("{ ", 0) == 0) {
            const size_t q = line.find('\'');
            Block b;
            b.id = line.substr(q + 1, 4);
            stack.back()->blocks.push_back(b);
            stack.push_back(&stack.back()->blocks.back());
        } else if (line == "}") {
            stack.pop_back();
        } else {
            std::istringstream words(line.substr(line.find(' ') + 1));
            if (line.rfind("Str ", 0) == 0) {
                std::string text = line.substr(4);
                stack.back()->values.push_back(text.substr(1, text.size() - 2));
            } else {
                for (std::string w; words >> w;)
                    stack.back()->values.push_back(w);
            }
        }
    }
    return root;
}

// One layer as stored.
struct StoredLayer {
    int enabled, type;
    unsigned groupMask, cutMask;
    std::string name;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override { dir = std::filesystem::path(::testing::TempDir()) / ("editor_" + uniqueName()); std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string uniqueName()
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char &c : name)
            if (c == '/')
                c = '_';
        return name;
    }

    void load(const std::string &text = sceneText(), const char *module = VELTOR_MODULE_EN)
    {
        vhost::SceneLoadOptions options;
        options.modulePath = module;
        std::string error;
        ASSERT_TRUE(vhost::loadSceneText(host, text, dir.string(), "scene", options, error)) << error;
    }

    // Opens the editor and runs script; atClose sees the panel just before the outermost closes.
    vhost::PanelSessionResult run(const std::string &script, std::function<void(vhost::Panel &)> atClose = {})
    {
        if (atClose)
            host.panels().setBeforeOutermostCloses(atClose);
        vhost::PanelSessionOptions options;
        options.server = "Veltor::ZazoDezive";
        options.scriptText = script;
        vhost::PanelSessionResult result = vhost::runInstancePanel(host, options);
        EXPECT_TRUE(result.ok) << result.error;
        return result;
    }

    // The filter instance's stored blocks, through the scene file as saved now.
    Block stored()
    {
        const std::string path = (dir / "saved.json").string();
        std::string error;
        EXPECT_TRUE(vhost::saveSceneFile(host, path, error)) << error;
        std::ifstream in(path);
        const nlohmann::json scene = nlohmann::json::parse(in);
        return parseBlocks(scene["imageFilters"][0]["data"]);
    }

    std::vector<StoredLayer> layers()
    {
        const Block root = stored();
        std::vector<StoredLayer> out;
        for (size_t n = 0; n < root.blocks.size(); ++n) {
            const Block &b = root.blocks[n];
            if (b.id != "LHD1")
                continue;
            StoredLayer layer{b.i(1), b.i(2), b.u(3), 0u, b.values.size() > 4 ? b.values[4] : ""};
            if (n + 1 < root.blocks.size() && root.blocks[n + 1].id == "ELB1")
                if (const Block *etc = root.blocks[n + 1].find("EEF1"))
                    layer.cutMask = etc->u(0);
            out.push_back(layer);
        }
        return out;
    }

    std::vector<std::string> layerNames()
    {
        std::vector<std::string> names;
        for (const StoredLayer &l : layers())
            names.push_back(l.name);
        return names;
    }

    std::filesystem::path dir;
    vhost::Host host;
};

// The control at slot of the editor's table (the editor makes them in slot order).
inline vhost::Control *slot(vhost::Panel &panel, int n)
{
    return panel.control(n);
}

// Whether two PNG files hold the same pixels; size and first difference in why.
inline bool samePicture(const std::string &a, const std::string &b, std::string &why)
{
    cairo_surface_t *sa = cairo_image_surface_create_from_png(a.c_str());
    cairo_surface_t *sb = cairo_image_surface_create_from_png(b.c_str());
    bool same = false;
    if (cairo_surface_status(sa) != CAIRO_STATUS_SUCCESS || cairo_surface_status(sb) != CAIRO_STATUS_SUCCESS) {
        why = "cannot read " + (cairo_surface_status(sa) != CAIRO_STATUS_SUCCESS ? a : b);
    } else if (cairo_image_surface_get_width(sa) != cairo_image_surface_get_width(sb) ||
               cairo_image_surface_get_height(sa) != cairo_image_surface_get_height(sb)) {
        why = "sizes differ";
    } else {
        cairo_surface_flush(sa);
        cairo_surface_flush(sb);
        const int w = cairo_image_surface_get_width(sa), h = cairo_image_surface_get_height(sa);
        same = true;
        for (int y = 0; y < h && same; ++y) {
            const uint32_t *ra = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(sa) + y * cairo_image_surface_get_stride(sa));
            const uint32_t *rb = reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(sb) + y * cairo_image_surface_get_stride(sb));
            for (int x = 0; x < w; ++x)
                if (ra[x] != rb[x]) {
                    same = false;
                    why = "first difference at " + std::to_string(x) + ", " + std::to_string(y);
                    break;
                }
        }
    }
    cairo_surface_destroy(sa);
    cairo_surface_destroy(sb);
    return same;
}

}  // namespace editor
