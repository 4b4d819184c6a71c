// Panel scripts: the headless user. One command per line, '#' starts a comment:
//   [force] click CONTROL [X Y]        press inside the editable part (default: its middle)
//   click-at X Y                       press at panel coordinates (also the OK / Cancel buttons)
//   [force] set CONTROL VALUE          type a value (number with unit, "R G B", text)
//   [force] choose CONTROL ITEM        pick an item of a popup, choice, tab row or list
//   [force] drag CONTROL X0 Y0 X1 Y1 [STEPS]
//   key KEY | keydown KEY | keyup KEY  a..z, 0..9, F1..F12, shift, ctrl, alt, enter, escape, space
//   file PATH | file cancel            answer the next file requester
//   color R G B | color cancel         answer the next colour picker (0..255)
//   shot FILE.png                      write the top panel's picture
//   ok | cancel                        close the top panel
// CONTROL is "Label" (the first with that label), "Label"#N (the N-th, from 1), @N (the N-th
// control created, from 0) or a label without spaces. Commands go to the panel opened last that
// is still open. Input reaches visible, enabled controls only; "force" delivers it anyway.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "host/panels/panel_model.h"

namespace vhost {

class Requesters;

// A bad script line: the message reads "NAME:LINE: what is wrong".
class PanelScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ControlRef {
    bool byIndex = false;
    int index = 0;          // @N
    std::string label;      // "Label"
    int occurrence = 1;     // "Label"#N
    std::string spelled;    // as written, for messages
};

enum class ScriptVerb { Click, ClickAt, Set, Choose, Drag, Key, KeyDown, KeyUp, File, Color, Shot, Ok, Cancel };

struct ScriptCommand {
    int line = 0;
    bool force = false;
    ScriptVerb verb = ScriptVerb::Ok;
    ControlRef control;
    std::vector<int> numbers;  // offsets, coordinates, colour
    bool hasOffset = false;    // click with X Y
    bool cancelAnswer = false; // file cancel / color cancel
    std::string text;          // value, item, path
    int key = 0;
};

class PanelScript {
public:
    // Parses text; name is used in messages (a file name, or "script"). Throws PanelScriptError.
    static PanelScript parse(const std::string& text, const std::string& name = "script");
    // Reads and parses a file; throws PanelScriptError when it cannot be read.
    static PanelScript load(const std::string& path);

    const std::string& name() const { return name_; }
    const std::vector<ScriptCommand>& commands() const { return commands_; }

private:
    std::string name_;
    std::vector<ScriptCommand> commands_;
};

// A key name (see above) as the code a key callback gets; false for an unknown name.
bool panelKeyCode(const std::string& name, int& code);

// Runs a script as the driver of the panel system: a blocking open (also a nested one) takes
// the following lines for its panel until ok / cancel; when the lines run out, open panels close
// with OK. On a bad line the run stops: the error is kept, open panels close with Cancel.
class PanelScriptRunner : public PanelDriver {
public:
    // With becomeDriver false the runner only runs lines when asked (the live driver does).
    PanelScriptRunner(PanelSystem& system, Requesters* requesters, PanelScript script, bool becomeDriver = true);
    ~PanelScriptRunner() override;
    PanelScriptRunner(const PanelScriptRunner&) = delete;
    PanelScriptRunner& operator=(const PanelScriptRunner&) = delete;

    void runModal(Panel& panel) override;
    // Runs the remaining lines against panels still open (opened without blocking), then
    // closes what is left with OK (Cancel after an error).
    void finish();
    // Runs the next line; false when none is left or the run failed.
    bool runNext();
    bool hasNext() const { return !failed() && next_ < script_.commands().size(); }

    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // The pictures written by "shot" lines.
    const std::vector<std::string>& shots() const { return shots_; }

private:
    void execute(const ScriptCommand& command);
    Control* resolve(Panel& panel, const ControlRef& ref) const;
    void fail(const ScriptCommand& command, const std::string& message);

    PanelSystem& system_;
    Requesters* requesters_;
    PanelScript script_;
    size_t next_ = 0;
    std::string error_;
    std::vector<std::string> shots_;
    PanelDriver* previous_;
};

}  // namespace vhost
