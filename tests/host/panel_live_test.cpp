// The live host under Xvfb: `vhost edit` opens its chooser window, xdotool clicks a row of the
// instance list, and a screenshot of the X screen (xwd) shows the row selected; Escape closes
// it. Skipped only when Xvfb (or xdotool / xwd) is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/panels/panel_model.h"

namespace {

bool installed(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

pid_t spawn(const std::vector<std::string>& words, const std::string& display) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for a child up to the deadline; its exit status, or -1 when it is still running.
int waitFor(pid_t pid, std::chrono::seconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// The X screen as RGB rows, decoded from xwd's ZPixmap dump (24-bit visual, 32 bits a pixel).
struct Screen {
    int width = 0, height = 0;
    std::vector<std::array<int, 3>> pixels;
    std::array<int, 3> at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

bool grabScreen(const std::string& display, Screen& screen) {
    FILE* pipe = popen(("DISPLAY=" + display + " xwd -root -silent").c_str(), "r");
    if (!pipe) return false;
    std::vector<unsigned char> bytes;
    unsigned char chunk[65536];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    if (pclose(pipe) != 0 || bytes.size() < 100) return false;
    const auto field = [&bytes](int index) {
        const unsigned char* p = &bytes[static_cast<size_t>(index) * 4];
        return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
    };
    const uint32_t headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7), bitsPerPixel = field(11),
                   bytesPerLine = field(12), redMask = field(14), greenMask = field(15), blueMask = field(16),
                   colors = field(19);
    if (bitsPerPixel != 32 || redMask != 0xFF0000u || greenMask != 0xFF00u || blueMask != 0xFFu) return false;
    const size_t start = headerSize + static_cast<size_t>(colors) * 12;
    if (bytes.size() < start + static_cast<size_t>(bytesPerLine) * height) return false;
    screen.width = static_cast<int>(width);
    screen.height = static_cast<int>(height);
    screen.pixels.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = &bytes[start + static_cast<size_t>(y) * bytesPerLine + x * 4];
            const uint32_t value = byteOrder == 0 ? (p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24)
                                                  : (static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]);
            screen.pixels[static_cast<size_t>(y) * width + x] = {static_cast<int>(value >> 16 & 0xFF),
                                                                 static_cast<int>(value >> 8 & 0xFF), static_cast<int>(value & 0xFF)};
        }
    return true;
}

bool near(const std::array<int, 3>& a, const std::array<int, 3>& b) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > 4) return false;
    return true;
}

// Polls the screen until pixel (x, y) shows colour, or the deadline passes.
bool waitForPixel(const std::string& display, int x, int y, const std::array<int, 3>& colour, Screen& screen) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (grabScreen(display, screen) && near(screen.at(x, y), colour)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A virtual screen for one test, gone with it. Xvfb picks a free display itself and writes its
// number once it accepts clients, so test runs side by side never share a screen.
class VirtualScreen {
public:
    VirtualScreen() {
        int ready[2];
        if (pipe(ready) != 0) return;
        server_ = spawn({"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"}, "");
        close(ready[1]);
        std::string number;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
        close(ready[0]);
        if (number.empty()) return;
        display_ = ":" + number;
    }
    ~VirtualScreen() {
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitFor(server_, std::chrono::seconds(10));
        }
    }
    const std::string& display() const { return display_; }
    bool running() const { return server_ > 0 && !display_.empty(); }

private:
    std::string display_;
    pid_t server_ = -1;
};

// Waits for vhost to end by itself; stops it if it does not. Its exit status.
int finish(pid_t editor) {
    int status = waitFor(editor, std::chrono::seconds(30));
    if (status < 0) {
        kill(editor, SIGTERM);
        waitFor(editor, std::chrono::seconds(10));
    }
    return status;
}

TEST(PanelLiveTest, ChooserRowSelectedByAClickShowsOnTheScreen) {
    if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(installed("xdotool") && installed("xwd")) << "the live test needs xdotool and xwd (scripts/setup.sh)";
    VirtualScreen screenServer;
    ASSERT_TRUE(screenServer.running());
    const std::string& display = screenServer.display();
    const pid_t editor = spawn({VHOST_EXE, "edit", std::string(VELTOR_SOURCE_DIR) + "/examples/cel_classic.json", "--module",
                                VELTOR_MODULE_EN},
                               display);
    ASSERT_GT(editor, 0);
    // Right of the rows' text; header 20 px at y 8, rows of 12 px; the second row lies at y 8 + 20 + 12 + 6.
    const int rowX = 300, rowY = 8 + vhost::PanelMetrics::kListHeader + vhost::PanelMetrics::kListRow + 6;
    const std::array<int, 3> field{242, 242, 237}, highlight{92, 133, 204};
    Screen screen;
    const bool shown = waitForPixel(display, rowX, rowY, field, screen);
    EXPECT_TRUE(shown) << "the chooser never showed its list";
    if (shown) {
        const std::string prefix = "DISPLAY=" + display + " xdotool ";
        EXPECT_EQ(std::system((prefix + "mousemove " + std::to_string(rowX) + " " + std::to_string(rowY) + " click 1").c_str()), 0);
        EXPECT_TRUE(waitForPixel(display, rowX, rowY, highlight, screen)) << "the clicked row was not drawn selected";
        // The first row stays unselected.
        EXPECT_TRUE(near(screen.at(rowX, rowY - vhost::PanelMetrics::kListRow), field));
        EXPECT_EQ(std::system((prefix + "key Escape").c_str()), 0);
    }
    EXPECT_EQ(finish(editor), 0) << "vhost edit did not close on Escape";
}

TEST(PanelLiveTest, ScriptDrivesTheWindowsAndTheLiveFileDialog) {
    if (!installed("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    VirtualScreen screenServer;
    ASSERT_TRUE(screenServer.running());
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("veltor_live_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string saved = (folder / "saved.json").string(), dialog = (folder / "dialog.png").string();
    // "Save" without -o asks for a file; nothing is queued, so the live file dialog opens.
    std::ofstream(folder / "script.txt") << "click Save\nshot " << dialog << "\nset File " << saved << "\nok\nok\n";
    const pid_t editor = spawn({VHOST_EXE, "edit", std::string(VELTOR_SOURCE_DIR) + "/examples/cel_classic.json", "--module",
                                VELTOR_MODULE_EN, "--script", (folder / "script.txt").string()},
                               screenServer.display());
    ASSERT_GT(editor, 0);
    EXPECT_EQ(finish(editor), 0);
    EXPECT_TRUE(std::filesystem::exists(saved));
    cairo_surface_t* picture = cairo_image_surface_create_from_png(dialog.c_str());
    EXPECT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS) << "no picture of the file dialog";
    cairo_surface_destroy(picture);
    std::filesystem::remove_all(folder);
}

}  // namespace
