// vhost: the stand-in host's command line. A thin shell over the host library: it parses the
// command, builds the host and the built-in scene, and prints what happened.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/farm/farm_command.h"
#include "host/scene/demo_scene.h"
#include "host/host.h"
#include "host/render/capture_dump.h"
#include "host/render/layered_exr.h"
#include "host/scene/filter_settings_file.h"
#include "host/panels/live_window.h"
#include "host/panels/panel_session.h"
#include "host/panels/scene_chooser.h"
#include "host/panels/visual_editor_run.h"
#include "host/services/preset_shelf.h"
#include "host/render/render_output.h"
#include "host/render/render_stats.h"
#include "host/render/renderer.h"
#include "host/scene/scene_file.h"
#include "hostapi/handler.h"
#include "hostapi/module.h"

namespace {

// The server names this host attaches or looks for: setUpDemo attaches kShaderServer and
// kPixelFilterServer, and hasOutlineFilter compares scene slots against kImageFilterServer.
constexpr const char* kShaderServer = "Veltor::VozuZivuzu";
constexpr const char* kImageFilterServer = "Veltor::ZazoDezive";
constexpr const char* kPixelFilterServer = "Veltor::DARizorav";
// The surface column that printGroups and commandSetGroup read and write through the scene editor;
// both fail when the module registered no such column for "Surface".
constexpr const char* kGroupColumn = "GroupID";

// Exit statuses: kExitOk on success, kExitFailure for any failure at run time (including every
// exception other than UsageError that main catches), and kExitUsage for a malformed command line.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Printed as is by --help, -h or help. The option lists here only describe the commands; the
// options actually accepted are the sets each command passes to parseArguments.
const char* kUsage =
    "usage: vhost COMMAND [ARGS] [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  servers MODULE                 list the module's servers in table order (class, name)\n"
    "  render-start [OPTIONS]         load the module into the built-in scene and run the\n"
    "                                 render-start sequence (init, newTime per frame, cleanup)\n"
    "      --frames A-B               frames to run (default: the scene's range)\n"
    "      --no-shaders               attach no Veltor::VozuZivuzu shaders\n"
    "      --no-pixel-filter          leave Veltor::DARizorav out of the pixel filters\n"
    "      --no-image-filter          leave Veltor::ZazoDezive out of the image filters\n"
    "  surfaces                       list the built-in scene's surfaces with their GroupID\n"
    "  set-group SURFACE N            set a surface's GroupID through the scene editor column\n"
    "  render SCENE -o OUT [OPTIONS]  render a scene file to OUT (.png 8-bit RGBA, .tga, .exr);\n"
    "                                 several frames go to OUT_0001.png, OUT_0002.png, ...\n"
    "      --frames A-B               frames to render (default: the scene's range)\n"
    "      --threads N                render threads (default: the scene's)\n"
    "      --exr-float                32-bit float channels in .exr (default: half)\n"
    "      --layers                   one multi-channel .exr per frame: the beauty, each outline\n"
    "                                 layer, the object / surface / group IDs, normal and depth\n"
    "                                 (channels: README \"Layered OpenEXR\"); needs -o OUT.exr\n"
    "      --transparent-backdrop     .png / .tga keep the rendered alpha (0 where only the\n"
    "                                 backdrop shows); by default they are opaque\n"
    "      --abort-filter-after N     the image filters' monitor asks to abort after N steps\n"
    "      --stats FILE               write each frame's times (as printed) and ray counts as JSON\n"
    "      --dump-buffers DIR         after each frame write what the module captured (surface,\n"
    "                                 object and group indexes, normals, depth) as PNGs to DIR\n"
    "      --visual-editor            open the outline filter's visual editor on every frame\n"
    "      --script FILE              drive those editors with a panel script (else they close\n"
    "                                 at once with OK)\n"
    "  farm SCENE -o OUT [OPTIONS]    render a scene's frames on a Slurm cluster: sbatch gets a job\n"
    "                                 array, one task per chunk of frames, each task running\n"
    "                                 `vhost render` frame by frame (files named as render's)\n"
    "      --frames A-B               frames to render (default: the scene's range)\n"
    "      --chunk N                  frames per task (default 1)\n"
    "      --partition P              Slurm partition (default: the cluster's)\n"
    "      --threads N                render threads and CPUs per task (default: the scene's)\n"
    "      --exr-float, --transparent-backdrop, --layers   passed on to `vhost render`\n"
    "      --vhost PATH               vhost the tasks run (default: this one)\n"
    "      --logs DIR                 task logs (default: farm-logs beside OUT)\n"
    "      --job-name NAME            Slurm job name (default vhost-farm)\n"
    "      --resume                   submit only the frames without a whole output file\n"
    "      --dry-run                  print the batch script instead of submitting it\n"
    "      --wait                     wait for the array to end and report the failed frames\n"
    "  scene SCENE -o OUT             read a scene file (loading its plug-in instances and their\n"
    "                                 data), save every instance again and write the scene to OUT\n"
    "  export-settings SCENE -o FILE.TT2 [--filter N]\n"
    "                                 write the outline filter's settings (Veltor::ZazoDezive at\n"
    "                                 imageFilters[N], counted from 0; default: the first one)\n"
    "                                 as a .TT2 settings file\n"
    "  import-settings SCENE FILE.TT2 -o OUT [--filter N]\n"
    "                                 load a .TT2 settings file into that filter and write the\n"
    "                                 scene to OUT; a damaged or cut file changes nothing\n"
    "  presets list [--shelf DIR]     list the preset shelf: client titles, preset names, comments\n"
    "  presets add SCENE --surface NAME --name PRESET [--comment TEXT] [--shelf DIR]\n"
    "                                 store the first Veltor::VavEvorova(Classic) shader on the\n"
    "                                 surface as a preset (name up to 50 bytes, comment up to 100)\n"
    "  presets apply SCENE --surface NAME --preset PRESET -o OUT [--mask BITS] [--shelf DIR]\n"
    "                                 apply a stored preset to that shader (only the parts BITS\n"
    "                                 selects: decimal or 0x hex) and write the scene to OUT\n"
    "  panel SCENE --server NAME [--instance N] [--script FILE] [--shot OUT.png] [-o OUT]\n"
    "                                 open the panel of the N-th instance (from 1; default 1) of\n"
    "                                 a server (image filters, pixel filters, then shaders by\n"
    "                                 surface) headless, drive it with a panel script (README\n"
    "                                 \"Panels\"), write its picture just before it closes and the\n"
    "                                 edited scene to OUT\n"
    "  edit SCENE [-o OUT] [--script FILE]\n"
    "                                 open a window ($DISPLAY) listing the scene's plug-in\n"
    "                                 instances: edit one in its panel, render a preview, save\n"
    "                                 the scene to OUT; a panel script may drive it first\n"
    "  --help                         show this text\n"
    "\n"
    "common options:\n"
    "  --module PATH                  module file (default: modules/veltor.so beside vhost)\n"
    "  --shelf DIR                    preset shelf folder (default: $VHOST_PRESETS, else\n"
    "                                 ~/.vhost/presets)\n";

// Thrown for command-line mistakes. main catches it before std::exception, so these errors exit
// with kExitUsage and a hint to run --help instead of kExitFailure.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parsed command line of one command: its positional arguments, flags and valued options.
struct Arguments {
    // Words that are not options, kept in the order given.
    std::vector<std::string> positional;
    // Flags seen; a repeated flag is stored once.
    std::set<std::string> flags;
    // Option name to value; a repeated option keeps its last value because the map entry is
    // overwritten.
    std::map<std::string, std::string> options;
};

// Splits words into positional arguments, known flags and known options that take one value each.
// A word counts as an option when it is "--" followed by at least one character, or "-" followed
// by one character that is not a dash; "-" alone and "--" alone are positional. The word after a
// valued option is taken as its value even when it begins with a dash. The positional count must
// match positionalCount exactly, or a UsageError is thrown.
Arguments parseArguments(const std::vector<std::string>& words, const std::set<std::string>& knownFlags,
                         const std::set<std::string>& knownOptions, size_t positionalCount) {
    Arguments parsed;
    for (size_t index = 0; index < words.size(); ++index) {
        const std::string& word = words[index];
        const bool longOption = word.size() > 2 && word.compare(0, 2, "--") == 0;
        const bool shortOption = word.size() == 2 && word[0] == '-' && word[1] != '-';
        if (longOption || shortOption) {
            if (knownFlags.count(word)) {
                parsed.flags.insert(word);
            } else if (knownOptions.count(word)) {
                // An option given as the last word has no value to take.
                if (index + 1 >= words.size()) throw UsageError("option " + word + " needs a value");
                // The pre-increment consumes the value, so the loop does not look at it again as a
                // word of its own.
                parsed.options[word] = words[++index];
            } else {
                throw UsageError("unknown option " + word);
            }
        } else {
            parsed.positional.push_back(word);
        }
    }
    // The count is checked only after every word is read, so an unknown option is reported before
    // a wrong number of arguments.
    if (parsed.positional.size() != positionalCount)
        throw UsageError("expected " + std::to_string(positionalCount) + " argument(s), got " +
                         std::to_string(parsed.positional.size()));
    return parsed;
}

// Reads the path of the running executable through the Linux /proc/self/exe link. readlink does
// not add a terminator, so the length it returns sizes the copy, and one byte of the buffer is
// kept spare. When readlink fails or returns nothing, "./vhost" is returned instead.
std::string executablePath() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : "./vhost";
}

// Builds modules/veltor.so inside the executable's folder. For example, /opt/vh/bin/vhost gives
// /opt/vh/bin/modules/veltor.so, and a path without a slash gives ./modules/veltor.so.
std::string defaultModulePath() {
    const std::string executable = executablePath();
    const size_t slash = executable.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : executable.substr(0, slash);
    return folder + "/modules/veltor.so";
}

// The --module value when given, else the module beside the executable.
std::string modulePathOf(const Arguments& arguments) {
    auto found = arguments.options.find("--module");
    return found == arguments.options.end() ? defaultModulePath() : found->second;
}

// Parses a whole decimal integer within [low, high] into value. strtoll accepts leading whitespace
// and a sign, but any trailing character fails the check: "12" passes, while "12a", "" and "+"
// fail. Text beyond the range of long long saturates and then fails the bound check. value is
// written only on success, so a caller's default survives a failure.
bool parseNumber(const std::string& text, long long low, long long high, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

// What the module and the host reported: errors, warnings and the host's notices on stderr,
// information and the answers to questions on stdout.
void printMessages(vhost::Host& host) {
    // stdout is flushed first, so lines already written to it come out before the messages that
    // follow on both streams.
    std::cout.flush();
    for (const vhost::Message& message : host.messages().entries()) {
        // Only errors and warnings go to stderr; every other kind goes to stdout, each in the text
        // formatMessage gives it.
        const bool problem = message.kind == vhost::MessageKind::Error || message.kind == vhost::MessageKind::Warning;
        (problem ? std::cerr : std::cout) << vhost::formatMessage(message) << "\n";
    }
    // Host notices come after all module messages, each prefixed with "host: ".
    for (const std::string& notice : host.messages().hostNotices()) std::cerr << "host: " << notice << "\n";
}

// The built-in scene with the module loaded and its shaders (and, when asked, its filters)
// attached; returns the instances in the order the render-start sequence visits them.
std::vector<const vhost::ServerInstance*> setUpDemo(vhost::Host& host, const std::string& modulePath, bool shaders,
                                                    bool pixelFilter, bool imageFilter) {
    // The built-in scene is set before any instance is added, so the surfaces walked below are the
    // built-in scene's.
    host.setScene(vhost::makeDemoScene());
    vhost::Module& module = host.loadModule(modulePath);
    // Filled in the order image filter, pixel filter, then one shader per surface in the scene's
    // surface order; runRenderStart visits the instances in this order.
    std::vector<const vhost::ServerInstance*> instances;
    // The filters go in first: a shader's init looks at the scene's filter lists.
    if (imageFilter) instances.push_back(&host.addImageFilter(module, kImageFilterServer));
    if (pixelFilter) instances.push_back(&host.addPixelFilter(module, kPixelFilterServer));
    // Each surface gets its own instance of kShaderServer.
    if (shaders)
        for (vhost::Surface* surface : host.scene().surfaces())
            instances.push_back(&host.attachShader(module, kShaderServer, *surface));
    return instances;
}

// Prints one line per entry of the GroupID column: owner file name, surface name, column name and
// value, with "-" where the entry has no value. When the module registered no such column for
// surfaces it prints no surface and returns kExitFailure.
int printGroups(vhost::Host& host) {
    if (!host.sceneEditor().hasColumn("Surface", kGroupColumn)) {
        std::cerr << "vhost: the module registered no \"" << kGroupColumn << "\" column for surfaces\n";
        return kExitFailure;
    }
    for (const vhost::SurfaceColumnEntry& entry : host.surfaceColumn(kGroupColumn)) {
        std::cout << entry.surface->owner->fileName << "  " << entry.surface->name << "  " << kGroupColumn << " "
                  << (entry.value ? vhost::sceneEditorValueText(*entry.value) : "-") << "\n";
    }
    return kExitOk;
}

// Takes exactly one positional argument, the module file; --module is not accepted here. Each
// server is printed with its class left-aligned in 24 columns and then its name, in the order
// module.servers() gives them.
int commandServers(const std::vector<std::string>& words) {
    const Arguments arguments = parseArguments(words, {}, {}, 1);
    vhost::Host host;
    vhost::Module& module = host.loadModule(arguments.positional[0]);
    for (const vhost::ServerInfo& server : module.servers()) {
        std::printf("%-24s %s\n", server.className.c_str(), server.name.c_str());
    }
    return kExitOk;
}

// The --frames A-B option into first and last; both stay as they are without it.
void frameRangeOf(const Arguments& arguments, int& first, int& last) {
    if (!arguments.options.count("--frames")) return;
    const std::string range = arguments.options.at("--frames");
    // Without a dash the single number is both ends: "7" gives 7-7 and "3-10" gives 3 and 10. A
    // value such as "-5" splits into "" and "5" and fails, because the low end is empty.
    const size_t dash = range.find('-');
    const std::string low = range.substr(0, dash);
    const std::string high = dash == std::string::npos ? low : range.substr(dash + 1);
    // Both ends must lie in 0..1000000, and first must not exceed last. first may already be
    // overwritten when last fails, but the UsageError ends the command anyway.
    if (!parseNumber(low, 0, 1000000, first) || !parseNumber(high, 0, 1000000, last) || first > last)
        throw UsageError("--frames takes A-B with 0 <= A <= B, got '" + range + "'");
}

// Builds the built-in scene with the module and runs the render-start sequence over the instances
// in setUpDemo's order for the chosen frames. It then prints the module's messages, each problem,
// and a one-line summary. Problems in report.problems do not change the exit status; only
// report.initialised does.
int commandRenderStart(const std::vector<std::string>& words) {
    const Arguments arguments = parseArguments(
        words, {"--no-shaders", "--no-pixel-filter", "--no-image-filter"}, {"--module", "--frames"}, 0);
    vhost::Host host;
    const std::string modulePath = modulePathOf(arguments);
    const auto instances = setUpDemo(host, modulePath, !arguments.flags.count("--no-shaders"),
                                     !arguments.flags.count("--no-pixel-filter"),
                                     !arguments.flags.count("--no-image-filter"));
    // The built-in scene's render range is the default; --frames overrides either end.
    int first = host.scene().render.frameStart, last = host.scene().render.frameEnd;
    frameRangeOf(arguments, first, last);
    const vhost::RenderStartReport report = host.runRenderStart(instances, first, last);
    std::cout << "module: " << modulePath << "\n";
    // Messages are printed only after the whole sequence has run, so everything reported in every
    // phase comes out together, before the problem lines.
    printMessages(host);
    for (const vhost::RenderProblem& problem : report.problems)
        std::cout << "problem: " << problem.server << " " << problem.phase << ": " << problem.message << "\n";
    // The lock-group and render-memory counts are read after runRenderStart has returned, so they
    // show what was left after cleanup.
    std::cout << "render start: " << instances.size() << " instance(s), frames " << first << "-" << last << ", "
              << report.framesRun << " frame(s) run, " << report.problems.size() << " problem(s), "
              << host.lockGroups().liveCount() << " lock group(s) live, render memory "
              << host.renderMemory().blockCount() << " block(s) after cleanup\n";
    return report.initialised ? kExitOk : kExitFailure;
}

// Attaches the shaders without filters, so the GroupID column is listed for the surfaces as the
// module set them up.
int commandSurfaces(const std::vector<std::string>& words) {
    const Arguments arguments = parseArguments(words, {}, {"--module"}, 0);
    vhost::Host host;
    setUpDemo(host, modulePathOf(arguments), true, false, false);
    const int result = printGroups(host);
    printMessages(host);
    return result;
}

// Takes a surface name and a group number, sets the group on every surface of that name through
// the scene editor column, then lists all groups again.
int commandSetGroup(const std::vector<std::string>& words) {
    const Arguments arguments = parseArguments(words, {}, {"--module"}, 2);
    int group = 0;
    // The group may be any 32-bit signed integer; the check runs before the host is built, so a
    // bad number loads no module.
    if (!parseNumber(arguments.positional[1], -2147483647LL - 1, 2147483647LL, group))
        throw UsageError("group must be an integer, got '" + arguments.positional[1] + "'");
    vhost::Host host;
    setUpDemo(host, modulePathOf(arguments), true, false, false);
    // Every surface carrying the name is collected, not only the first.
    std::vector<vhost::Surface*> named;
    for (vhost::Surface* surface : host.scene().surfaces())
        if (surface->name == arguments.positional[0]) named.push_back(surface);
    if (named.empty()) {
        std::cerr << "vhost: the scene has no surface \"" << arguments.positional[0] << "\"\n";
        return kExitFailure;
    }
    // Stops at the first surface whose column refuses (a negative result); any surfaces earlier in
    // the list stay changed.
    for (vhost::Surface* surface : named) {
        // value is printed after the call as the value applied, so the printed text shows whatever
        // setSurfaceColumn left in it.
        vhost::SceneEditorValue value = group;
        const int changed = host.setSurfaceColumn(kGroupColumn, *surface, value);
        if (changed < 0) {
            std::cerr << "vhost: surface \"" << surface->name << "\" has no editable " << kGroupColumn << " value\n";
            return kExitFailure;
        }
        std::cout << "set " << surface->name << " " << kGroupColumn << " " << group << ": applied "
                  << vhost::sceneEditorValueText(value) << ", " << changed << " item(s) changed, "
                  << host.sceneEditor().notifyCount() << " notify call(s)\n";
    }
    // The final listing shows every surface after all the changes.
    const int result = printGroups(host);
    printMessages(host);
    return result;
}

// Loads a scene file with its plug-in instances and saves it to -o, then prints counts of items,
// surfaces and instances.
int commandScene(const std::vector<std::string>& words) {
    const Arguments arguments = parseArguments(words, {}, {"--module", "-o"}, 1);
    if (!arguments.options.count("-o")) throw UsageError("scene needs -o OUT");
    vhost::SceneLoadOptions options;
    // --module sets the module path outright; without it the loader gets only the module beside
    // the executable as a fallback.
    if (arguments.options.count("--module")) options.modulePath = arguments.options.at("--module");
    else options.fallbackModulePath = defaultModulePath();
    vhost::Host host;
    std::string error;
    const std::string& output = arguments.options.at("-o");
    // The || short-circuits: nothing is saved when loading fails, and both steps report through
    // the same error string.
    if (!vhost::loadSceneFile(host, arguments.positional[0], options, error) ||
        !vhost::saveSceneFile(host, output, error)) {
        std::cerr << "vhost: " << error << "\n";
        return kExitFailure;
    }
    printMessages(host);
    std::cout << "wrote " << output << ": " << host.scene().items().size() << " item(s), "
              << host.scene().surfaces().size() << " surface(s), " << host.instances().size() << " instance(s)\n";
    return kExitOk;
}

// ---- outline-filter settings files ------------------------------------------------------------

// The --filter N option: an imageFilters index, or -1 (the first outline filter) without it.
int filterIndexOf(const Arguments& arguments) {
    int index = -1;
    // An index must lie in 0..1000000; without --filter, -1 stays and asks for the first outline
    // filter.
    if (arguments.options.count("--filter") && !parseNumber(arguments.options.at("--filter"), 0, 1000000, index))
        throw UsageError("--filter takes an imageFilters index from 0, got '" + arguments.options.at("--filter") + "'");
    return index;
}

// Loads the scene of a settings command and finds its outline filter (imageFilters[index], or the
// first one when index is -1); throws with one line.
const vhost::ServerInstance& loadSettingsScene(vhost::Host& host, const Arguments& arguments, const std::string& scene,
                                               int index, int& chosen) {
    // The module is chosen as in commandScene: --module outright, else the fallback beside the
    // executable.
    vhost::SceneLoadOptions options;
    if (arguments.options.count("--module")) options.modulePath = arguments.options.at("--module");
    else options.fallbackModulePath = defaultModulePath();
    std::string error;
    if (!vhost::loadSceneFile(host, scene, options, error)) throw std::runtime_error(error);
    // settingsFilter sets chosen to the imageFilters index it settled on, which the callers print
    // as imageFilters[chosen].
    const vhost::ServerInstance* filter = vhost::settingsFilter(host, index, chosen, error);
    if (!filter) throw std::runtime_error(scene + ": " + error);
    return *filter;
}

// Loads the scene, picks the outline filter, and writes its exported settings bytes to -o as a
// settings file.
int commandExportSettings(const std::vector<std::string>& words) {
    const Arguments arguments = parseArguments(words, {}, {"--module", "-o", "--filter"}, 1);
    if (!arguments.options.count("-o")) throw UsageError("export-settings needs -o FILE.TT2");
    const int index = filterIndexOf(arguments);
    vhost::Host host;
    int chosen = 0;
    const vhost::ServerInstance& filter = loadSettingsScene(host, arguments, arguments.positional[0], index, chosen);
    std::vector<uint8_t> bytes;
    std::string error;
    const std::string& output = arguments.options.at("-o");
    // The bytes are exported in full before any file is opened, so a failed export writes nothing.
    if (!vhost::exportFilterSettings(filter, bytes, error)) throw std::runtime_error(arguments.positional[0] + ": " + error);
    if (!vhost::writeSettingsFile(output, bytes, error)) throw std::runtime_error(error);
    printMessages(host);
    std::cout << "wrote " << output << ": settings of imageFilters[" << chosen << "] (" << filter.serverName() << "), "
              << bytes.size() << " bytes\n";
    return kExitOk;
}

// Reads and checks a settings file, loads it into the chosen outline filter of the scene, and
// saves the scene to -o.
int commandImportSettings(const std::vector<std::string>& words) {
    const Arguments arguments = parseArguments(words, {}, {"--module", "-o", "--filter"}, 2);
    if (!arguments.options.count("-o")) throw UsageError("import-settings needs -o OUT");
    const int index = filterIndexOf(arguments);
    const std::string& settingsPath = arguments.positional[1];
    const std::string& output = arguments.options.at("-o");
    // Refuses an output that is the same file as the scene or the settings file. The error_code
    // form of equivalent returns false when a path does not exist, so an output that does not
    // exist yet passes.
    for (const std::string& input : {arguments.positional[0], settingsPath}) {
        std::error_code code;
        if (std::filesystem::equivalent(input, output, code))
            throw std::runtime_error(output + ": the output is the input file " + input +
                                     "; write the scene to another file");
    }
    std::vector<uint8_t> bytes;
    std::string error;
    // The file is judged before the scene is loaded: a bad one costs nothing and changes nothing.
    if (!vhost::readSettingsFile(settingsPath, bytes, error)) throw std::runtime_error(error);
    if (!vhost::checkSettingsStream(bytes, error)) throw std::runtime_error(settingsPath + ": " + error);
    // The host is created only after the settings file has passed both checks.
    vhost::Host host;
    int chosen = 0;
    const vhost::ServerInstance& filter = loadSettingsScene(host, arguments, arguments.positional[0], index, chosen);
    // A failed import throws before saveSceneFile, so the output file is never written in that
    // case.
    if (!vhost::importFilterSettings(filter, bytes, error)) throw std::runtime_error(settingsPath + ": " + error);
    if (!vhost::saveSceneFile(host, output, error)) throw std::runtime_error(error);
    printMessages(host);
    std::cout << "wrote " << output << ": imageFilters[" << chosen << "] (" << filter.serverName()
              << ") loaded from " << settingsPath << "\n";
    return kExitOk;
}

// ---- presets ---------------------------------------------------------------------------------

constexpr const char* kCelServers[] = {"Veltor::VavEvorova", "Veltor::VavEvorovaClassic"};

// --module sets the module path outright; otherwise only the fallback beside the executable is
// given.
vhost::SceneLoadOptions sceneLoadOptionsOf(const Arguments& arguments) {
    vhost::SceneLoadOptions options;
    if (arguments.options.count("--module")) options.modulePath = arguments.options.at("--module");
    else options.fallbackModulePath = defaultModulePath();
    return options;
}

// Returns the option's value, or throws a UsageError of the form "COMMAND needs OPTION".
std::string requiredOption(const Arguments& arguments, const std::string& option, const std::string& command) {
    auto found = arguments.options.find(option);
    if (found == arguments.options.end()) throw UsageError(command + " needs " + option);
    return found->second;
}

// A host whose preset shelf is the --shelf folder (or the default one), with the scene loaded.
void loadPresetScene(vhost::Host& host, const Arguments& arguments) {
    // The shelf folder changes only when --shelf is given; otherwise the host keeps its own.
    if (arguments.options.count("--shelf")) host.presetShelf().setFolder(arguments.options.at("--shelf"));
    std::string error;
    if (!vhost::loadSceneFile(host, arguments.positional[0], sceneLoadOptionsOf(arguments), error))
        throw std::runtime_error(error);
}

// The first cel shader of the first surface named name that has one; throws with one line.
const vhost::ServerInstance& celShaderOn(vhost::Host& host, const std::string& scene, const std::string& name) {
    bool surfaceFound = false;
    for (vhost::Surface* surface : host.scene().surfaces()) {
        // Every surface of that name is searched, so a later one with a cel shader is found when
        // an earlier one has none.
        if (surface->name != name) continue;
        surfaceFound = true;
        for (const vhost::ServerInstance* instance : host.shadersOf(*surface))
            for (const char* server : kCelServers)
                if (instance->serverName() == server) return *instance;
    }
    // Two separate failures: no surface of that name at all, or surfaces of that name without a
    // cel shader.
    if (!surfaceFound) throw std::runtime_error(scene + ": the scene has no surface \"" + name + "\"");
    throw std::runtime_error(scene + ": surface \"" + name + "\" has no " + kCelServers[0] + " or " + kCelServers[1] +
                             " shader");
}

// The interface of one shader instance, through whose command hook the module works its shelf.
class ShaderCommands {
public:
    // Activation fills interface_ through the host's global lookup. A result other than
    // HOST_AFUNC_OK, or an interface without a command hook, throws here, so run can call the hook
    // without checking.
    explicit ShaderCommands(const vhost::ServerInstance& instance) : instance_(instance) {
        const int result = instance.activateInterface(interface_, &vhost::Host::globalLookup);
        if (result != HOST_AFUNC_OK)
            throw std::runtime_error("cannot activate the interface of " + instance.serverName() + " (result " +
                                     std::to_string(result) + ")");
        if (!interface_.command)
            throw std::runtime_error(instance.serverName() + " takes no commands (its interface has no command hook)");
    }

    // Runs one command; throws with the module's answer when it refuses.
    void run(vhost::Host& host, const std::string& command) {
        // A non-null HostError from the hook is the module's refusal text. Messages are printed
        // first, so what the module logged comes before the exception. Only the command's first
        // word is quoted: "AddPreset mine" is shown as "AddPreset".
        if (HostError refused = interface_.command(interface_.inst, command.c_str())) {
            printMessages(host);
            throw std::runtime_error(instance_.serverName() + " refused \"" + command.substr(0, command.find(' ')) +
                                     "\": " + refused);
        }
    }

private:
    // Held by reference, so the instance must outlive this object; both callers keep the two in
    // one scope.
    const vhost::ServerInstance& instance_;
    // Zero-initialised, so any hook activation does not fill stays null, and the command check in
    // the constructor sees it.
    HostInterface interface_{};
};

// Tabs, carriage returns and line feeds are refused because commandPresetsAdd joins name and
// comment with a tab into one command line.
void refuseLineBreaks(const std::string& text, const std::string& option) {
    if (text.find_first_of("\t\r\n") != std::string::npos)
        throw UsageError(option + " must not hold a tab or a line break");
}

// A load-target mask as the module reads it: decimal, or hexadecimal after 0x.
bool validMask(const std::string& text) {
    // A hex mask needs at least one digit after 0x. "0x" alone is read as decimal digits and fails
    // on the "x".
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // Up to 8 hex digits always fit 32 bits, so hex needs no value check. Up to 10 decimal digits
    // cannot overflow stoull, so the final comparison decides: "4294967295" passes and
    // "4294967296" fails.
    if (digits.empty() || digits.size() > (hex ? 8u : 10u)) return false;
    for (char c : digits)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c)))) return false;
    return hex || std::stoull(digits) <= 0xFFFFFFFFull;
}

// Lists the shelf folder, grouped by client title, with comments aligned in one column.
int commandPresetsList(const std::vector<std::string>& words) {
    const Arguments arguments = parseArguments(words, {}, {"--shelf"}, 0);
    const std::string folder =
        arguments.options.count("--shelf") ? arguments.options.at("--shelf") : vhost::defaultPresetFolder();
    std::vector<std::string> problems;
    // Problems found while listing are printed as warnings on stdout before the listing, even when
    // no preset is found.
    const std::vector<vhost::PresetEntry> presets = vhost::listPresets(folder, &problems);
    for (const std::string& problem : problems) std::cout << "warning: " << problem << "\n";
    if (presets.empty()) {
        std::cout << "no presets in " << folder << "\n";
        return kExitOk;
    }
    std::cout << "presets in " << folder << ":\n";
    // The longest name sets the comment column two spaces past it. For names "a" and "abcd", the
    // comment after "a" starts after 4 - 1 + 2 = 5 spaces.
    size_t width = 0;
    for (const vhost::PresetEntry& preset : presets) width = std::max(width, preset.name.size());
    std::string client;
    for (size_t index = 0; index < presets.size(); ++index) {
        const vhost::PresetEntry& preset = presets[index];
        // A client header is printed whenever the client differs from the previous entry's, so a
        // client that comes back after another gets a second header.
        if (index == 0 || preset.client != client) std::cout << "  " << preset.client << "\n";
        client = preset.client;
        std::cout << "    " << preset.name;
        if (!preset.comment.empty()) std::cout << std::string(width - preset.name.size() + 2, ' ') << preset.comment;
        std::cout << "\n";
    }
    return kExitOk;
}

// Loads the scene, finds the cel shader on the named surface, and asks it to store its settings on
// the shelf as a named preset.
int commandPresetsAdd(const std::vector<std::string>& words) {
    const Arguments arguments =
        parseArguments(words, {}, {"--surface", "--name", "--comment", "--shelf", "--module"}, 1);
    const std::string surface = requiredOption(arguments, "--surface", "presets add");
    const std::string name = requiredOption(arguments, "--name", "presets add");
    const std::string comment = arguments.options.count("--comment") ? arguments.options.at("--comment") : "";
    // An empty name is refused before any scene is loaded; so are tabs and line breaks in the name
    // or comment, checked just below.
    if (name.empty()) throw UsageError("--name must not be empty");
    refuseLineBreaks(name, "--name");
    refuseLineBreaks(comment, "--comment");
    vhost::Host host;
    loadPresetScene(host, arguments);
    const vhost::ServerInstance& shader = celShaderOn(host, arguments.positional[0], surface);
    ShaderCommands commands(shader);
    // The command is "AddPreset", a space, the name, a tab and the comment, which may be empty.
    commands.run(host, "AddPreset " + name + "\t" + comment);
    printMessages(host);
    // The result is read back from the host's shelf; a command the module accepted without adding
    // a preset counts as a failure.
    const std::optional<vhost::PresetEntry> added = host.presetShelf().lastAdded();
    if (!added) throw std::runtime_error(shader.serverName() + " took the command but added no preset");
    std::cout << "added preset \"" << added->name << "\" of \"" << added->client << "\" to "
              << std::filesystem::path(added->dataPath).parent_path().string() << "\n";
    return kExitOk;
}

// Sets the shader's load target, opens its shelf, applies the named preset through the host's
// shelf, and saves the scene to the output.
int commandPresetsApply(std::vector<std::string> words) {
    // "-o" is renamed to "--output" before parsing, so requiredOption can insist on it like any
    // other long option.
    for (std::string& word : words)
        if (word == "-o") word = "--output";
    const Arguments arguments =
        parseArguments(words, {}, {"--surface", "--preset", "--mask", "--output", "--shelf", "--module"}, 1);
    const std::string surface = requiredOption(arguments, "--surface", "presets apply");
    const std::string preset = requiredOption(arguments, "--preset", "presets apply");
    const std::string output = requiredOption(arguments, "--output", "presets apply");
    const bool masked = arguments.options.count("--mask") > 0;
    if (masked && !validMask(arguments.options.at("--mask")))
        throw UsageError("--mask takes a number (decimal or 0x hex) up to 32 bits, got '" + arguments.options.at("--mask") + "'");
    vhost::Host host;
    loadPresetScene(host, arguments);
    const vhost::ServerInstance& shader = celShaderOn(host, arguments.positional[0], surface);
    ShaderCommands commands(shader);
    // Without --mask the whole preset is taken.
    commands.run(host, "LoadTarget " + (masked ? arguments.options.at("--mask") : std::string("0x3FFF")));
    // The load target is sent before the shelf is opened and the preset applied.
    commands.run(host, "OpenShelf");
    // An empty client title means the shelf did not open.
    if (host.presetShelf().openClientTitle().empty())
        throw std::runtime_error(shader.serverName() + " did not open the preset shelf");
    std::string error;
    // On failure the module's messages are printed before the error is thrown, and the scene is
    // saved only after a successful apply.
    if (!host.presetShelf().apply(preset, error)) {
        printMessages(host);
        throw std::runtime_error(error);
    }
    if (!vhost::saveSceneFile(host, output, error)) throw std::runtime_error(error);
    printMessages(host);
    std::cout << "applied preset \"" << preset << "\" to " << shader.serverName() << " on surface \"" << surface
              << "\"; wrote " << output << "\n";
    return kExitOk;
}

// Dispatches on the first word, list, add or apply, and hands the remaining words to that
// subcommand.
int commandPresets(const std::vector<std::string>& words) {
    if (words.empty()) throw UsageError("presets needs list, add or apply");
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (words[0] == "list") return commandPresetsList(rest);
    if (words[0] == "add") return commandPresetsAdd(rest);
    if (words[0] == "apply") return commandPresetsApply(rest);
    throw UsageError("unknown presets command '" + words[0] + "' (list, add or apply)");
}

// ---- render --------------------------------------------------------------------------------

std::atomic<bool> interrupted{false};

// The handler only sets the flag; the flag reaches the render as options.cancel.
extern "C" void onInterrupt(int) { interrupted.store(true); }

// Installs the SIGINT handler for the life of a render and restores the previous one.
class InterruptGuard {
public:
    // std::signal returns the previous handler, or SIG_ERR when it fails, in which case the
    // destructor restores SIG_DFL. Copying is deleted, so the restore happens once.
    InterruptGuard() { previous_ = std::signal(SIGINT, onInterrupt); }
    ~InterruptGuard() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    void (*previous_)(int) = SIG_DFL;
};

// A one-line progress bar on a terminal; nothing when stderr is not one.
class ProgressBar {
public:
    // Enabled only when stderr is a terminal, so redirected output gets no bar characters.
    ProgressBar() : enabled_(isatty(STDERR_FILENO) != 0) {}
    ~ProgressBar() { finish(); }
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Redraws only when the whole percent changes, so there are at most 101 redraws. Take 0.537:
    // it gives 53%, filled = 53 * 40 / 100 = 21 hashes and 19 dots. The leading "\r" makes each
    // draw overwrite the last.
    void show(double fraction) {
        if (!enabled_) return;
        const int percent = static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 100.0);
        if (percent == lastPercent_) return;
        lastPercent_ = percent;
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\rrendering [%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), percent);
        std::fflush(stderr);
        shown_ = true;
    }
    // Ends the bar's line only if something was drawn, so output that follows starts on a fresh
    // line. Calling it again does nothing until show draws once more.
    void finish() {
        if (shown_) std::fputc('\n', stderr);
        shown_ = false;
    }

private:
    static constexpr int kWidth = 40;
    bool enabled_;
    bool shown_ = false;
    // -1 matches no percent, so the first show always draws.
    int lastPercent_ = -1;
};

// What the pixel filter's sub-pixel capture did in the frame, when the module publishes a
// capture view this host knows and captures at a factor above 1.
std::optional<vhost::CaptureFigures> captureFigures(vhost::Host& host) {
    // Figures exist only when the render memory holds a capture view this host recognises. A
    // factor of 1 or less gives nothing, and printFrameStats then prints no capture line.
    const VeltorCaptureView* view = vhost::findCaptureView(host.renderMemory());
    if (!view || view->factor <= 1) return std::nullopt;
    VeltorCaptureStats stats;
    // The stats are filled through the view's own function pointer.
    view->stats(view, &stats);
    return vhost::CaptureFigures{view->factor, stats.raysTraced, stats.pixelsNone, stats.pixelsAdaptive,
                                 stats.pixelsFull};
}

// The lines of a finished frame: the capture's figures, and where the frame's time went.
void printFrameStats(const vhost::FrameStats& stats, ProgressBar& progress) {
    // The bar's line is ended first, so the frame lines do not land on it.
    progress.finish();
    if (const auto& capture = stats.capture)
        std::printf("frame %d: sub-pixel capture x%d: %ld rays traced; pixels: %ld none, %ld adaptive, %ld full\n",
                    static_cast<int>(stats.frame), capture->factor, capture->raysTraced, capture->pixelsNone,
                    capture->pixelsAdaptive, capture->pixelsFull);
    std::printf("%s\n", vhost::frameTimingLine(stats).c_str());
    std::fflush(stdout);
}

// Whether the scene has an enabled outline filter, the only thing that captures buffers and
// draws outline layers.
bool hasOutlineFilter(vhost::Host& host) {
    const auto& filters = host.scene().imageFilters;
    // A slot counts only when it is both enabled and named exactly kImageFilterServer.
    return std::any_of(filters.begin(), filters.end(),
                       [](const vhost::ServerSlot& slot) { return slot.enabled && slot.name == kImageFilterServer; });
}

// The folder of --dump-buffers, made when missing, checked before the render: it must take files,
// and the scene must have an enabled outline filter.
std::string dumpFolderOf(vhost::Host& host, const std::string& folder) {
    // Checked before the folder is created, so a scene without the filter leaves no folder behind.
    if (!hasOutlineFilter(host))
        throw std::runtime_error(std::string("--dump-buffers: the scene has no enabled ") + kImageFilterServer +
                                 " among its imageFilters, so nothing is captured to dump");
    std::error_code code;
    // The error code is ignored; the is_directory check below decides whether the folder is
    // usable.
    std::filesystem::create_directories(folder, code);
    if (!std::filesystem::is_directory(folder, code))
        throw std::runtime_error(folder + ": cannot create the folder for --dump-buffers");
    std::string error;
    if (!vhost::folderWritable(folder, error)) throw std::runtime_error("--dump-buffers: " + error);
    return folder;
}

// Renders a scene file to image files. It first checks everything that can fail cheaply: option
// combinations, output format and path, the stats path and the numbers. Only then does it create
// the host and load the scene. frameDone writes each finished frame (a plain image or a layered
// EXR), dumps captured buffers, and prints and records the frame's times; it returns false with
// frameError set when a step fails. SIGINT is the cancel flag while renderScene runs. Stats are
// written even when the render fails, but "wrote" lines are printed only on success.
int commandRender(std::vector<std::string> words) {
    for (std::string& word : words)
        if (word == "-o") word = "--output";
    const Arguments arguments = parseArguments(words, {"--exr-float", "--visual-editor", "--transparent-backdrop", "--layers"},
                                               {"--output", "--frames", "--threads", "--module", "--abort-filter-after",
                                                "--dump-buffers", "--script", "--stats"},
                                               1);
    // --script without --visual-editor is a usage error.
    if (arguments.options.count("--script") && !arguments.flags.count("--visual-editor"))
        throw UsageError("--script drives the visual editor: add --visual-editor");
    auto output = arguments.options.find("--output");
    if (output == arguments.options.end()) throw UsageError("render needs an output file: -o OUT.png");
    const std::string outputPath = output->second;
    std::string error;
    vhost::ImageFormat format;
    // The format comes from the output's extension and --exr-float. Both the format and whether
    // the path is usable are checked before any scene is loaded.
    if (!vhost::outputFormatOf(outputPath, arguments.flags.count("--exr-float") > 0, format, error) ||
        !vhost::outputPathUsable(outputPath, error))
        throw std::runtime_error(error);
    const bool layered = arguments.flags.count("--layers") > 0;
    // --layers needs a half or float EXR output.
    if (layered && format != vhost::ImageFormat::ExrHalf && format != vhost::ImageFormat::ExrFloat)
        throw UsageError("--layers writes one multi-channel OpenEXR per frame: give -o OUT.exr");
    const std::string statsPath = arguments.options.count("--stats") ? arguments.options.at("--stats") : "";
    // An empty statsPath means no --stats was given.
    if (!statsPath.empty() && !vhost::outputPathUsable(statsPath, error)) throw std::runtime_error("--stats: " + error);

    vhost::RenderOptions options;
    // Without --threads, options.threads keeps its RenderOptions default; the stats code treats a
    // value above 0 as given explicitly.
    if (arguments.options.count("--threads") && !parseNumber(arguments.options.at("--threads"), 1, 1024, options.threads))
        throw UsageError("--threads takes a number from 1 to 1024, got '" + arguments.options.at("--threads") + "'");
    if (arguments.options.count("--abort-filter-after")) {
        int steps = 0;
        if (!parseNumber(arguments.options.at("--abort-filter-after"), 0, 2147483647LL, steps))
            throw UsageError("--abort-filter-after takes a number of steps, got '" +
                             arguments.options.at("--abort-filter-after") + "'");
        options.abortFilterAfterSteps = steps;
    }

    vhost::Host host;
    vhost::SceneLoadOptions load;
    // Unlike the other commands, the fallback module is set even when --module is given.
    if (arguments.options.count("--module")) load.modulePath = arguments.options.at("--module");
    load.fallbackModulePath = defaultModulePath();
    if (!vhost::loadSceneFile(host, arguments.positional[0], load, error)) throw std::runtime_error(error);

    int first = host.scene().render.frameStart, last = host.scene().render.frameEnd;
    frameRangeOf(arguments, first, last);
    // The range is always passed explicitly with useSceneFrames false, even when it equals the
    // scene's own range.
    options.useSceneFrames = false;
    options.firstFrame = first;
    options.lastFrame = last;
    // A frame step of zero or less is treated as 1.
    const int step = host.scene().render.frameStep > 0 ? host.scene().render.frameStep : 1;
    // Files are numbered when the range spans at least one step. With step 1, 1-1 gives 0 >= 1,
    // which is false, so the single file is written as OUT.png, while 1-2 is numbered; with step
    // 5, 1-2 gives 1 >= 5, so it is not numbered.
    const bool numbered = last - first >= step;

    ProgressBar progress;
    // The lambda holds progress by reference; both live in this scope until renderScene has
    // returned.
    options.progress = [&progress](double fraction) { progress.show(fraction); };
    std::vector<std::string> written;
    std::string dumpDirectory;
    // The dump folder is checked and created before the render, so a bad folder fails before any
    // frame is drawn.
    if (arguments.options.count("--dump-buffers")) dumpDirectory = dumpFolderOf(host, arguments.options.at("--dump-buffers"));
    if (layered) {
        if (!hasOutlineFilter(host))
            std::cerr << "vhost: warning: --layers: the scene has no enabled " << kImageFilterServer
                      << ", so the files hold the beauty only (no outline layer, ID, N or Z channels)\n";
        // Outline layers are requested in render memory before rendering starts.
        if (!vhost::requestOutlineLayers(host.renderMemory()))
            throw std::runtime_error("--layers: cannot ask the outline filter for its layers");
    }
    // Warning texts already printed, keyed without what comes before their first ": ", shared
    // across all frames.
    std::set<std::string> warned;
    const vhost::EightBitAlpha alpha = arguments.flags.count("--transparent-backdrop") ? vhost::EightBitAlpha::AsRendered
                                                                                        : vhost::EightBitAlpha::Opaque;
    std::vector<vhost::FrameStats> frameStats;
    // Runs once per finished frame. Everything it captures by reference is local to this function
    // and outlives renderScene.
    options.frameDone = [&](const vhost::RenderedFrame& frame, std::string& frameError) {
        const auto outputStart = std::chrono::steady_clock::now();
        const std::string path = vhost::frameFileName(outputPath, frame.frame, numbered);
        if (layered) {
            std::vector<std::string> warnings;
            if (!vhost::writeLayeredExr(path, format == vhost::ImageFormat::ExrFloat, frame, host.renderMemory(),
                                        warnings, frameError))
                return false;
            // The same gap in every frame is said once.
            for (const std::string& warning : warnings) {
                // The text after the first ": " is the key, so "A: x" and "B: x" share the key
                // "x".
                const std::string unnumbered = warning.substr(warning.find(": ") + 2);
                if (warned.insert(unnumbered).second) {
                    // The progress bar is ended before the warning, so the warning gets its own
                    // line.
                    progress.finish();
                    std::cerr << "vhost: warning: " << warning << "\n";
                }
            }
        } else if (!vhost::writeRenderedImage(path, format, frame.width, frame.height, frame.rgba, alpha, frameError)) {
            return false;
        }
        // The image path is added before the dump, and dumpCapturedBuffers also receives written,
        // so the final listing keeps files in the order they were made.
        written.push_back(path);
        // The captured buffers live until the render ends, so each frame is dumped as it is done.
        if (!dumpDirectory.empty() &&
            !vhost::dumpCapturedBuffers(host.renderMemory(), dumpDirectory, frame.frame, written, frameError))
            return false;
        vhost::FrameStats stats;
        stats.frame = frame.frame;
        stats.times = frame.times;
        // The output time covers writing the image and any buffer dump.
        stats.output = vhost::secondsSince(outputStart);
        stats.passes = frame.passes;
        stats.samples = frame.samples;
        // The capture figures are read from render memory while this frame's capture is still
        // present.
        stats.capture = captureFigures(host);
        printFrameStats(stats, progress);
        // Collected for --stats, so frames finished before a later failure are still recorded.
        frameStats.push_back(stats);
        return true;
    };
    std::unique_ptr<vhost::PanelScriptRunner> editorDriver;
    if (arguments.flags.count("--visual-editor")) {
        // The editor is enabled before its driver is built. A PanelScriptError is rethrown as
        // std::runtime_error with the same text.
        if (!vhost::enableVisualEditor(host, error)) throw std::runtime_error(error);
        try {
            // An empty script name is passed when --script is absent.
            editorDriver = vhost::visualEditorDriver(host, arguments.options.count("--script") ? arguments.options.at("--script") : "");
        } catch (const vhost::PanelScriptError& scriptError) {
            throw std::runtime_error(scriptError.what());
        }
    }
    // The guard installs the handler just before the render and restores the old one on any return
    // or exception. The flag is cleared so that an earlier interrupt cannot cancel this render.
    InterruptGuard interruptGuard;
    interrupted.store(false);
    options.cancel = &interrupted;
    const vhost::RenderReport report = vhost::renderScene(host, options);
    progress.finish();
    // The editor driver is finished after the render; its failure returns before messages and
    // stats are written.
    if (editorDriver) {
        editorDriver->finish();
        if (editorDriver->failed()) {
            std::cerr << "vhost: " << editorDriver->error() << "\n";
            return kExitFailure;
        }
    }
    printMessages(host);
    // The frames that were done are reported also when a later one failed.
    if (!statsPath.empty()) {
        // The thread count recorded in the stats: --threads when given, else the scene's, and at
        // least 1.
        const int threads = options.threads > 0 ? options.threads : std::max(1, host.scene().render.threads);
        if (!vhost::writeRenderStats(statsPath, arguments.positional[0], threads, frameStats, error)) {
            std::cerr << "vhost: " << error << "\n";
            return kExitFailure;
        }
        // The stats file is listed with the other written files.
        written.push_back(statsPath);
    }
    // A failed render is reported after the stats are written, and the "wrote" lines are skipped
    // in that case.
    if (!report.ok) {
        std::cerr << "vhost: " << report.error << "\n";
        return kExitFailure;
    }
    for (const std::string& path : written) std::cout << "wrote " << path << "\n";
    return kExitOk;
}

// Turns the command line into a FarmRequest and hands it to runFarm, whose return value becomes
// the exit status.
int commandFarm(std::vector<std::string> words) {
    // "-o" becomes "--output" so it is parsed as a valued long option.
    for (std::string& word : words)
        if (word == "-o") word = "--output";
    const Arguments arguments =
        parseArguments(words, {"--dry-run", "--resume", "--wait", "--exr-float", "--transparent-backdrop", "--layers"},
                       {"--output", "--frames", "--chunk", "--partition", "--threads", "--module", "--vhost", "--logs",
                        "--job-name"},
                       1);
    if (!arguments.options.count("--output")) throw UsageError("farm needs an output file: -o OUT.png");
    // Returns an empty string for an absent option.
    const auto option = [&arguments](const char* name) {
        const auto found = arguments.options.find(name);
        return found == arguments.options.end() ? std::string() : found->second;
    };
    vhost::FarmRequest request;
    request.scenePath = arguments.positional[0];
    request.outputPath = option("--output");
    request.modulePath = option("--module");
    // The fallback module is always set, whether or not --module is given.
    request.fallbackModulePath = defaultModulePath();
    // The tasks run this executable unless --vhost names another.
    request.vhostPath = arguments.options.count("--vhost") ? option("--vhost") : executablePath();
    request.logFolder = option("--logs");
    request.partition = option("--partition");
    // jobName is set only when given, so FarmRequest's own default stays otherwise.
    if (arguments.options.count("--job-name")) request.jobName = option("--job-name");
    // The request records whether --frames was given, because without it frameRangeOf leaves
    // firstFrame and lastFrame as they are.
    request.frameRangeGiven = arguments.options.count("--frames") > 0;
    frameRangeOf(arguments, request.firstFrame, request.lastFrame);
    if (arguments.options.count("--chunk") && !parseNumber(option("--chunk"), 1, 1000000, request.chunk))
        throw UsageError("--chunk takes a number of frames per task from 1, got '" + option("--chunk") + "'");
    if (arguments.options.count("--threads") && !parseNumber(option("--threads"), 1, 1024, request.threads))
        throw UsageError("--threads takes a number from 1 to 1024, got '" + option("--threads") + "'");
    request.exrFloat = arguments.flags.count("--exr-float") > 0;
    request.transparentBackdrop = arguments.flags.count("--transparent-backdrop") > 0;
    request.layers = arguments.flags.count("--layers") > 0;
    request.dryRun = arguments.flags.count("--dry-run") > 0;
    request.resume = arguments.flags.count("--resume") > 0;
    request.wait = arguments.flags.count("--wait") > 0;
    // --dry-run with --wait is refused before anything runs.
    if (request.dryRun && request.wait) throw UsageError("--dry-run submits nothing to wait for");
    return vhost::runFarm(request, std::cout, std::cerr);
}

// ---- panels -----------------------------------------------------------------------------------

int commandPanel(const std::vector<std::string>& words) {
    // Opens the N-th instance panel of a server headless, optionally driven by a script, then
    // saves screenshots and, with -o, the edited scene.
    const Arguments arguments =
        parseArguments(words, {}, {"--module", "-o", "--server", "--instance", "--script", "--shot"}, 1);
    if (!arguments.options.count("--server")) throw UsageError("panel needs --server NAME");
    vhost::PanelSessionOptions session;
    session.server = arguments.options.at("--server");
    // The instance number counts from 1; without --instance, session.instance keeps its default.
    if (arguments.options.count("--instance") &&
        !parseNumber(arguments.options.at("--instance"), 1, 1000000, session.instance))
        throw UsageError("--instance takes a number from 1, got '" + arguments.options.at("--instance") + "'");
    if (arguments.options.count("--script")) {
        session.scriptName = arguments.options.at("--script");
        // The whole script is read in binary mode before the scene is loaded, so an unreadable
        // script fails early.
        std::ifstream in(session.scriptName, std::ios::binary);
        if (!in) throw std::runtime_error("cannot read the panel script " + session.scriptName);
        std::ostringstream text;
        text << in.rdbuf();
        session.scriptText = text.str();
    }
    if (arguments.options.count("--shot")) session.shotPath = arguments.options.at("--shot");
    vhost::SceneLoadOptions options;
    if (arguments.options.count("--module")) options.modulePath = arguments.options.at("--module");
    else options.fallbackModulePath = defaultModulePath();
    vhost::Host host;
    std::string error;
    if (!vhost::loadSceneFile(host, arguments.positional[0], options, error)) throw std::runtime_error(error);
    const vhost::PanelSessionResult result = vhost::runInstancePanel(host, session);
    printMessages(host);
    // Messages are printed before a failed session throws, so the module's reports still appear.
    if (!result.ok) throw std::runtime_error(result.error);
    for (const std::string& shot : result.shots) std::cout << "wrote " << shot << "\n";
    // The scene is saved only with -o, and only after the panel session succeeded.
    if (arguments.options.count("-o")) {
        const std::string& output = arguments.options.at("-o");
        if (!vhost::saveSceneFile(host, output, error)) throw std::runtime_error(error);
        std::cout << "wrote " << output << "\n";
    }
    return kExitOk;
}

// Loads the scene and opens the scene chooser window; a panel script, when given, drives it
// through a LiveDriver.
int commandEdit(const std::vector<std::string>& words) {
    const Arguments arguments = parseArguments(words, {}, {"--module", "-o", "--script"}, 1);
    vhost::SceneLoadOptions options;
    if (arguments.options.count("--module")) options.modulePath = arguments.options.at("--module");
    else options.fallbackModulePath = defaultModulePath();
    std::optional<vhost::PanelScript> script;
    // The script is loaded before the scene, so a bad script fails before any module loads.
    if (arguments.options.count("--script")) script = vhost::PanelScript::load(arguments.options.at("--script"));
    vhost::Host host;
    std::string error;
    if (!vhost::loadSceneFile(host, arguments.positional[0], options, error)) throw std::runtime_error(error);
    // The driver is set up over the host's panels and requesters before the chooser runs, so the
    // script can act within it.
    vhost::LiveDriver live(host.panels(), &host.requesters());
    if (script) live.setScript(std::move(*script));
    // An empty output is passed when -o is absent.
    const std::string output = arguments.options.count("-o") ? arguments.options.at("-o") : "";
    if (!vhost::runSceneChooser(host, output, error)) throw std::runtime_error(error);
    printMessages(host);
    // A script error is checked only after the chooser has returned and the messages are printed.
    if (!live.scriptError().empty()) throw std::runtime_error(live.scriptError());
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // The words after the program name; the first is the command, and the rest go to its handler.
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::cerr << "vhost: no command given; try 'vhost --help'\n";
        return kExitUsage;
    }
    const std::string& command = words[0];
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    try {
        // Help is handled inside the try block like any other command and prints the usage text to
        // stdout.
        if (command == "--help" || command == "-h" || command == "help") {
            std::cout << kUsage;
            return kExitOk;
        }
        if (command == "servers") return commandServers(rest);
        if (command == "render-start") return commandRenderStart(rest);
        if (command == "surfaces") return commandSurfaces(rest);
        if (command == "set-group") return commandSetGroup(rest);
        if (command == "render") return commandRender(rest);
        if (command == "farm") return commandFarm(rest);
        if (command == "scene") return commandScene(rest);
        if (command == "export-settings") return commandExportSettings(rest);
        if (command == "import-settings") return commandImportSettings(rest);
        if (command == "presets") return commandPresets(rest);
        if (command == "panel") return commandPanel(rest);
        if (command == "edit") return commandEdit(rest);
        // Unknown commands are a UsageError and so exit with kExitUsage.
        throw UsageError("unknown command '" + command + "'");
    } catch (const UsageError& error) {
        std::cerr << "vhost: " << error.what() << "; try 'vhost --help'\n";
        return kExitUsage;
    } catch (const std::exception& error) {
        std::cerr << "vhost: " << error.what() << "\n";
        return kExitFailure;
    }
}
