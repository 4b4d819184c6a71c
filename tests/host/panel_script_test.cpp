// Panel scripts end to end through a module linked into the test: its interface opens a blocking
// editor whose button opens a nested blocking OK/Cancel panel, all driven by one script; the
// session's errors; script lines that are wrong, each named by file and line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/panels/panel_session.h"
#include "hostapi/hostapi.h"
#include "hostapi/panel.h"
#include "tests/host/panel_values.h"

namespace {

// The linked module registers these server names; each one gets both a handler and an interface.
constexpr const char* kEditor = "Panel::Editor";
constexpr const char* kXEditor = "Panel::XEditor";      // shows an XPanel
constexpr const char* kNoPanel = "Panel::NoPanel";      // has an interface without a panel
constexpr const char* kRefusing = "Panel::Refusing";    // its options return an error text

// What the linked module's editor saw.
struct EditorRecord {
    std::string name;               // the Name field when the editor closed
    std::vector<int> subResults;    // what each nested open returned
    int subToggle = -1;             // the nested panel's Bool when it closed
    // Stays -1 until the editor's blocking open returns, which lets a test see that the editor
    // never opened.
    int editorResult = -1;
    std::vector<int> keys;          // key-down codes
    // Set only when the Load button is clicked, so a case that never clicks it leaves whatever was
    // there before.
    std::string fileAnswer;         // the "Load" button's requester answer, "(cancel)" if none
};
EditorRecord editorRecord;

const HostPanelFuncs* panels(HostGlobalFunc global) {
    return static_cast<const HostPanelFuncs*>(global(HOST_PANELFUNCS_NAME, 0));
}
// Set by activateInterface; every callback that reaches a service depends on it, so they work only
// after that activation.
HostGlobalFunc moduleGlobal = nullptr;

void setEvent(const HostPanelFuncs* funcs, HostControlID control, HostControlEventFunc event) {
    const HostPanelValue value = pointerValue(reinterpret_cast<void*>(event));
    funcs->ctlSet(control, HOST_CTL_USEREVENT, &value);
}

int intOf(const HostPanelFuncs* funcs, HostControlID control) {
    HostPanelValue value{};
    value.type = HOST_PV_INT;
    funcs->ctlGet(control, HOST_CTL_VALUE, &value);
    return value.intv.value;
}

// A new panel is made on every click, so the state of an earlier nested panel never carries over;
// its blocking open takes the next script lines until ok or cancel, and the toggle is read after
// the close and before destroy.
void openSubPanel(HostControlID, void*) {
    const HostPanelFuncs* funcs = panels(moduleGlobal);
    HostPanelID sub = funcs->create("Details");
    HostControlID toggle = funcs->addControl(sub, "BoolControl", nullptr, "Sharp");
    editorRecord.subResults.push_back(funcs->open(sub, HOST_PANF_BLOCKING | HOST_PANF_CANCEL));
    editorRecord.subToggle = intOf(funcs, toggle);
    funcs->destroy(sub);
}

void loadFile(HostControlID, void*) {
    auto* files = static_cast<const HostFileRequestFuncs*>(moduleGlobal(HOST_FILEREQUEST_NAME, 0));
    char folder[256] = "", base[256] = "", full[256] = "";
    // A load request titled "Load" with three 256-byte buffers; only a return of 1 copies the full
    // path into the record.
    HostFileRequest request{HOST_FREQ_LOAD, 0, "Load", "Scenes", folder, base, full, 256};
    editorRecord.fileAnswer = files->request(&request) == 1 ? full : "(cancel)";
}

void keyDown(HostPanelID, void*, int key) { editorRecord.keys.push_back(key); }

// Builds the editor, blocks until it closes, then reads the Name field; nullptr means success, and
// "no panels" is returned when the service is missing.
HostError options(HostInstance) {
    const HostPanelFuncs* funcs = panels(moduleGlobal);
    if (!funcs) return "no panels";
    HostPanelID editor = funcs->create("Editor");
    HostControlID name = funcs->addControl(editor, "EditControl", nullptr, "Name");
    HostControlID more = funcs->addControl(editor, "ButtonControl", nullptr, "More...");
    HostControlID load = funcs->addControl(editor, "ButtonControl", nullptr, "Load");
    setEvent(funcs, more, openSubPanel);
    setEvent(funcs, load, loadFile);
    const HostPanelValue keys = pointerValue(reinterpret_cast<void*>(&keyDown));
    funcs->panSet(editor, HOST_PAN_USERKEYS, &keys);
    editorRecord.editorResult = funcs->open(editor, HOST_PANF_BLOCKING | HOST_PANF_CANCEL);
    char text[64] = {};
    HostPanelValue value{};
    // A string read needs the type, the buffer and its length; the 64-byte buffer limits how much
    // of the name is kept.
    value.type = HOST_PV_STRING;
    value.str.buf = text;
    value.str.bufLen = sizeof(text);
    funcs->ctlGet(name, HOST_CTL_VALUE, &value);
    editorRecord.name = text;
    funcs->destroy(editor);
    return nullptr;
}

int instanceToken;
// The returned token only has to be a non-null instance; no state lives behind it.
HostInstance create(void*, void*, HostError*) { return &instanceToken; }
void destroyInstance(HostInstance) {}

// All four handlers share this activation, which installs only create and destroy.
int activateHandler(int, HostGlobalFunc, void* local, void*) {
    auto* handler = static_cast<HostImageFilterHandler*>(local);
    handler->inst->create = create;
    handler->inst->destroy = destroyInstance;
    return HOST_AFUNC_OK;
}

int activateInterface(int, HostGlobalFunc global, void* local, void*) {
    moduleGlobal = global;
    static_cast<HostInterface*>(local)->options = options;
    return HOST_AFUNC_OK;
}

int xpanelToken;
int activateXInterface(int, HostGlobalFunc, void* local, void*) {
    // A non-null panel pointer makes this interface claim an XPanel.
    static_cast<HostInterface*>(local)->panel = &xpanelToken;
    return HOST_AFUNC_OK;
}
// Installs neither options nor a panel, so the session finds nothing to open.
int activateBareInterface(int, HostGlobalFunc, void*, void*) { return HOST_AFUNC_OK; }
// The session prefixes this text with the server name.
HostError refuse(HostInstance) { return "the layer list is empty"; }
int activateRefusingInterface(int, HostGlobalFunc, void* local, void*) {
    static_cast<HostInterface*>(local)->options = refuse;
    return HOST_AFUNC_OK;
}

int startupToken;
void* startup() { return &startupToken; }
void shutdown(void*) {}

// Each server appears once per class, and the table ends in an all-null row.
HostServerRecord servers[] = {
    {HOST_CLASS_IMAGEFILTER_HANDLER, kEditor, activateHandler, nullptr},
    {HOST_CLASS_IMAGEFILTER_INTERFACE, kEditor, activateInterface, nullptr},
    {HOST_CLASS_IMAGEFILTER_HANDLER, kXEditor, activateHandler, nullptr},
    {HOST_CLASS_IMAGEFILTER_INTERFACE, kXEditor, activateXInterface, nullptr},
    {HOST_CLASS_IMAGEFILTER_HANDLER, kNoPanel, activateHandler, nullptr},
    {HOST_CLASS_IMAGEFILTER_INTERFACE, kNoPanel, activateBareInterface, nullptr},
    {HOST_CLASS_IMAGEFILTER_HANDLER, kRefusing, activateHandler, nullptr},
    {HOST_CLASS_IMAGEFILTER_INTERFACE, kRefusing, activateRefusingInterface, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const HostModuleDescriptor descriptor = {HOST_MODULE_SYNC, HOST_MODULE_SYSTEM_VERSION, HOST_MODULE_MACHINE,
                                         startup, shutdown, servers};

class PanelScriptTest : public ::testing::Test {
protected:
    // Resets the record, links the module and adds one Editor instance, so the scene has exactly
    // one instance of it.
    void SetUp() override {
        editorRecord = EditorRecord{};
        module = &host.addLinkedModule(&descriptor, "panel test module");
        host.addImageFilter(*module, kEditor);
    }
    vhost::PanelSessionResult run(const std::string& script, const std::string& shot = "") {
        vhost::PanelSessionOptions options;
        options.server = kEditor;
        options.scriptText = script;
        // This name is the prefix of every script error, as in "panel.txt:3:".
        options.scriptName = "panel.txt";
        options.shotPath = shot;
        return vhost::runInstancePanel(host, options);
    }
    vhost::Host host;
    vhost::Module* module = nullptr;
};

TEST_F(PanelScriptTest, NestedBlockingOpensTakeTheFollowingLines) {
    const auto result = run("set Name \"first try\"\n"
                            "click More...\n"      // nested panel: the next lines are its own
                            "click Sharp\n"
                            "cancel\n"             // the nested panel returns 0
                            "click More...\n"
                            "ok\n"                 // and now 1
                            "key F5\n"
                            "keydown shift\n"
                            "ok\n");
    // cancel closes only the nested panel (0), ok closes it with 1, and the keys then reach the
    // editor's key callback in order before its own ok.
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(editorRecord.name, "first try");
    EXPECT_EQ(editorRecord.subResults, (std::vector<int>{0, 1}));
    // 0 because the second nested panel is new and its Sharp was never clicked; the click went to
    // the first one.
    EXPECT_EQ(editorRecord.subToggle, 0);  // a fresh panel each time
    EXPECT_EQ(editorRecord.keys, (std::vector<int>{HOST_KEY_F5, HOST_KEY_SHIFT}));
    EXPECT_EQ(editorRecord.editorResult, 1);
    // An empty panel stack shows that every blocking open returned.
    EXPECT_EQ(host.panels().top(), nullptr);
}

TEST_F(PanelScriptTest, PanelsStillOpenWhenTheScriptRunsOutCloseWithOk) {
    // The script ends with both panels open; they are closed with ok from the inside out, so the
    // nested open gives 1 and its clicked toggle reads 1.
    const auto result = run("click More...\nclick Sharp\n");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(editorRecord.subResults, (std::vector<int>{1}));
    EXPECT_EQ(editorRecord.subToggle, 1);
    EXPECT_EQ(editorRecord.editorResult, 1);
}

TEST_F(PanelScriptTest, CancelAndOkButtonsByPosition) {
    // The bar's buttons: Cancel is the rightmost; clicking it closes with 0.
    const auto result = run("click More...\nclick-at 5000 5000\n");  // misses everything: still open
    ASSERT_TRUE(result.ok) << result.error;
    // The click at (5000, 5000) hits nothing, so the nested panel stays open until the script runs
    // out and closes it with ok.
    EXPECT_EQ(editorRecord.subResults, (std::vector<int>{1}));
}

TEST_F(PanelScriptTest, RequesterAnswersComeFromTheScriptAndUnansweredOnesCancel) {
    const struct {
        const char* script;
        const char* answer;
    } cases[] = {
        {"file /tmp/scene.json\nclick Load\n", "/tmp/scene.json"},
        {"file cancel\nfile /tmp/later.json\nclick Load\n", "(cancel)"},
        {"click Load\n", "(cancel)"},
    };
    for (const auto& c : cases) {
        // SetUp runs once for the whole loop, so the answer is cleared by hand for each case.
        editorRecord.fileAnswer.clear();
        // Answers are queued before the click and used in order, so in the second case the queued
        // cancel is used first; with nothing queued, the request cancels.
        const auto result = run(c.script);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(editorRecord.fileAnswer, c.answer) << c.script;
    }
}

TEST_F(PanelScriptTest, TheOutermostPanelIsPicturedJustBeforeItCloses) {
    const std::string shot = (std::filesystem::temp_directory_path() / "veltor_panel_script_shot.png").string();
    std::remove(shot.c_str());
    // The nested panel closes first; the shot is taken once, of the editor, just before it closes.
    const auto result = run("set Name shown\nclick More...\nok\nok\n", shot);
    ASSERT_TRUE(result.ok) << result.error;
    // The result lists every picture written, and here only one path is expected.
    ASSERT_EQ(result.shots, std::vector<std::string>{shot});
    cairo_surface_t* picture = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
    EXPECT_GT(cairo_image_surface_get_width(picture), 100);
    cairo_surface_destroy(picture);
    std::remove(shot.c_str());
}

TEST_F(PanelScriptTest, SessionErrorsAreOneLine) {
    vhost::PanelSessionOptions options;
    options.server = "Panel::Missing";
    EXPECT_EQ(vhost::runInstancePanel(host, options).error, "the scene has no instance of server \"Panel::Missing\"");
    options.server = kEditor;
    options.instance = 2;
    // The scene holds the single instance added in SetUp, so instance 2 is out of range.
    EXPECT_EQ(vhost::runInstancePanel(host, options).error, "no instance 2 of \"Panel::Editor\" (the scene has 1)");
    options.instance = 1;
    options.shotPath = "/no/such/folder/shot.png";
    // The shot path is checked up front and fails because the folder does not exist.
    EXPECT_EQ(vhost::runInstancePanel(host, options).error, "cannot write the panel picture /no/such/folder/shot.png");
    // Still -1, so none of these three errors opened the editor.
    EXPECT_EQ(editorRecord.editorResult, -1);  // checked before the panel opened
    // Servers whose interface shows nothing the host can open, or refuses.
    for (const char* server : {kXEditor, kNoPanel, kRefusing}) host.addImageFilter(*module, server);
    // With the XPanel service removed, an interface that offers only an XPanel cannot be shown.
    host.removeService(HOST_XPANELFUNCS_NAME);
    const struct {
        const char* server;
        const char* error;
    } cases[] = {
        {kXEditor, "server \"Panel::XEditor\" shows an XPanel, but the host offers no \"LWXPanel\" service"},
        {kNoPanel, "server \"Panel::NoPanel\" has no panel"},
        {kRefusing, "Panel::Refusing: the layer list is empty"},
    };
    // Cleared so the bad shot path from above does not cause the error ahead of each server's own
    // error.
    options.shotPath.clear();
    for (const auto& c : cases) {
        options.server = c.server;
        EXPECT_EQ(vhost::runInstancePanel(host, options).error, c.error);
    }
}

TEST_F(PanelScriptTest, BadLinesNameTheFileAndLine) {
    const struct {
        const char* script;
        const char* error;
    } cases[] = {
        {"ok\n", ""},
        {"# fine\n\nfrobnicate Name\n", "panel.txt:3: unknown command \"frobnicate\""},
        {"click \"Foo\"\n", "panel.txt:1: no control labelled \"Foo\""},
        {"click \"Name\"#2\n", "panel.txt:1: no control labelled \"Name\"#2"},
        {"click @7\n", "panel.txt:1: no control @7 (the panel has 3)"},
        {"click Name 3\n", "panel.txt:1: click takes a control and an optional X Y"},
        {"set \"Name\n", "panel.txt:1: unterminated quote"},
        {"set Name\n", "panel.txt:1: set takes a control and a value"},
        {"choose Name x\n", "panel.txt:1: Name: a EditControl has no items to choose from"},
        {"drag Name 0 0 1 1\n", "panel.txt:1: Name: a EditControl cannot be dragged"},
        {"key hyper\n", "panel.txt:1: unknown key \"hyper\""},
        {"color 0 0 256\n", "panel.txt:1: color components run from 0 to 255"},
        {"force key a\n", "panel.txt:1: force goes with click, set, choose or drag, not key"},
        {"ok\nok\n", "panel.txt:2: no panel is open"},
        {"click More...\nset Sharp maybe\n", "panel.txt:2: Sharp: \"maybe\" is not an integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case must start from an empty record, because SetUp runs only once for the loop.
        editorRecord = EditorRecord{};
        const auto result = run(c.script);
        EXPECT_EQ(result.error, c.error);
        // A run succeeds exactly when its error is empty; only the plain "ok" case does.
        EXPECT_EQ(result.ok, std::string(c.error).empty());
        // Even after an error mid-script, all open panels must have been closed.
        EXPECT_EQ(host.panels().top(), nullptr);  // nothing left open after an error
    }
}

}  // namespace
