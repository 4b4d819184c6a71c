// Parsing and running panel scripts.
#include "host/panels/panel_script.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/services/requesters.h"

namespace vhost {
namespace {

// One word of a line: quoted words keep their spaces; "Label"#N keeps its occurrence.
struct Word {
    // The word's contents, with quotes removed and backslash escapes resolved.
    std::string text;
    bool quoted = false;
    int occurrence = 0;  // from "..."#N; 0 when absent
    // The word exactly as written, quotes and any #N included, so messages can repeat what the
    // script said.
    std::string spelled;
};

// Accepts only a whole decimal string: "" and "12x" fail, "-5" passes, and values beyond
// ±1,000,000 are refused, which also keeps the cast to int in range.
bool parseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || parsed < -1000000 || parsed > 1000000) return false;
    value = static_cast<int>(parsed);
    return true;
}

std::vector<Word> splitWords(const std::string& line, std::string& error) {
    std::vector<Word> words;
    size_t at = 0;
    while (at < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[at]))) {
            ++at;
            continue;
        }
        // A # starts a comment only where a word would begin; inside an unquoted word such as a#b
        // it is kept.
        if (line[at] == '#') break;  // a comment to the end of the line
        Word word;
        const size_t start = at;
        if (line[at] == '"') {
            word.quoted = true;
            ++at;
            bool closed = false;
            while (at < line.size()) {
                const char c = line[at++];
                if (c == '\\' && at < line.size()) {
                    word.text += line[at++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    word.text += c;
                }
            }
            // On any error the words found so far are dropped and an empty list returned, so
            // callers must check error before treating an empty result as a blank line.
            if (!closed) {
                error = "unterminated quote";
                return {};
            }
            // Only a # right after the closing quote counts: "Gain"#2 selects the second control
            // labelled Gain, while "Gain" #2 leaves #2 as a comment. The number must be at least
            // 1.
            if (at < line.size() && line[at] == '#') {
                const size_t digits = at + 1;
                size_t end = digits;
                while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end]))) ++end;
                if (end == digits || !parseInt(line.substr(digits, end - digits), word.occurrence) || word.occurrence < 1) {
                    error = "\"" + word.text + "\"# needs a number from 1";
                    return {};
                }
                at = end;
            }
        } else {
            while (at < line.size() && !std::isspace(static_cast<unsigned char>(line[at]))) word.text += line[at++];
        }
        word.spelled = line.substr(start, at - start);
        words.push_back(std::move(word));
    }
    return words;
}

// Every verb the parser accepts; parse checks the verb against this list before reading any
// arguments.
const char* kVerbs[] = {"click", "click-at", "set", "choose", "drag", "key", "keydown", "keyup",
                        "file", "color", "shot", "ok", "cancel"};

}  // namespace

bool panelKeyCode(const std::string& name, int& code) {
    // A single letter or digit is its own character code, case kept: "a" gives 97 and "A" 65. This
    // runs before lowercasing, so a lone "F" is the letter, not a function key.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
        code = static_cast<unsigned char>(name[0]);
        return true;
    }
    std::string lower;
    for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // F1 to F12, in either case, map to consecutive codes from HOST_KEY_F1, so "f5" gives
    // HOST_KEY_F1 + 4; "f13" falls through and, matching no name, fails.
    if (lower.size() >= 2 && lower[0] == 'f') {
        int number = 0;
        if (parseInt(lower.substr(1), number) && number >= 1 && number <= 12) {
            code = HOST_KEY_F1 + number - 1;
            return true;
        }
    }
    const struct {
        const char* name;
        int code;
    } named[] = {{"shift", HOST_KEY_SHIFT}, {"ctrl", HOST_KEY_CTRL},   {"alt", HOST_KEY_ALT},
                 {"enter", HOST_KEY_ENTER}, {"escape", HOST_KEY_ESCAPE}, {"space", ' '}};
    // Names are matched case-insensitively against the lowered text.
    for (const auto& known : named)
        if (lower == known.name) {
            code = known.code;
            return true;
        }
    return false;
}

PanelScript PanelScript::load(const std::string& path) {
    // Reading in binary keeps carriage returns, which parse strips line by line.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw PanelScriptError(path + ": cannot read the panel script");
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), path);
}

PanelScript PanelScript::parse(const std::string& text, const std::string& name) {
    PanelScript script;
    script.name_ = name;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Blank and comment-only lines are still counted, so the numbers in messages match the file.
    while (std::getline(in, line)) {
        ++number;
        // Strips the carriage return left by CRLF line endings.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // fail throws, so the first bad line stops parsing and no script is returned.
        const auto fail = [&](const std::string& message) {
            throw PanelScriptError(name + ":" + std::to_string(number) + ": " + message);
        };
        std::string error;
        std::vector<Word> words = splitWords(line, error);
        if (!error.empty()) fail(error);
        if (words.empty()) continue;
        ScriptCommand command;
        command.line = number;
        size_t at = 0;
        // A leading unquoted force applies to the whole command; only click, set, choose and drag
        // accept it.
        if (!words[0].quoted && words[0].text == "force") {
            command.force = true;
            ++at;
            if (at == words.size()) fail("force needs a command after it");
        }
        const std::string verb = words[at].text;
        const std::vector<Word> args(words.begin() + static_cast<long>(at) + 1, words.end());
        bool known = false;
        for (const char* candidate : kVerbs) known = known || verb == candidate;
        // A quoted verb is refused even when its text is a known verb.
        if (!known || words[at].quoted) fail("unknown command \"" + verb + "\"");
        // Appends count integers starting at args[first] to command.numbers, failing if any is
        // missing, quoted or not a whole number.
        const auto numbersFrom = [&](size_t first, size_t count, const char* what) {
            for (size_t index = first; index < first + count; ++index) {
                int value = 0;
                if (index >= args.size() || args[index].quoted || !parseInt(args[index].text, value))
                    fail(verb + " needs " + what);
                command.numbers.push_back(value);
            }
        };
        const auto controlFrom = [&](const Word& word) {
            ControlRef ref;
            ref.spelled = word.spelled;
            // An unquoted @N addresses a control by position from 0; a quoted "@3" or a bare @ is
            // a label instead. A label without #N means its first occurrence.
            if (!word.quoted && word.text.size() > 1 && word.text[0] == '@') {
                if (!parseInt(word.text.substr(1), ref.index) || ref.index < 0) fail("@ needs a control number from 0, got " + word.text);
                ref.byIndex = true;
            } else {
                ref.label = word.text;
                ref.occurrence = word.occurrence > 0 ? word.occurrence : 1;
            }
            command.control = ref;
        };
        const auto restText = [&](size_t first) {
            std::string joined;
            // Joining with single spaces means set Name a   b sets "a b"; quoting the value keeps
            // runs of spaces.
            for (size_t index = first; index < args.size(); ++index) joined += (index > first ? " " : "") + args[index].text;
            return joined;
        };
        const bool takesForce = verb == "click" || verb == "set" || verb == "choose" || verb == "drag";
        if (command.force && !takesForce) fail("force goes with click, set, choose or drag, not " + verb);
        if (verb == "click") {
            command.verb = ScriptVerb::Click;
            if (args.empty()) fail("click needs a control");
            controlFrom(args[0]);
            // The control is parsed before the count is checked, so a bad @N is reported first.
            if (args.size() != 1 && args.size() != 3) fail("click takes a control and an optional X Y");
            if (args.size() == 3) {
                numbersFrom(1, 2, "X and Y offsets");
                command.hasOffset = true;
            }
        } else if (verb == "click-at") {
            command.verb = ScriptVerb::ClickAt;
            if (args.size() != 2) fail("click-at takes X Y");
            numbersFrom(0, 2, "X and Y");
        } else if (verb == "set" || verb == "choose") {
            command.verb = verb == "set" ? ScriptVerb::Set : ScriptVerb::Choose;
            if (args.size() < 2) fail(verb + (verb == "set" ? " takes a control and a value" : " takes a control and an item"));
            controlFrom(args[0]);
            command.text = restText(1);
        } else if (verb == "drag") {
            command.verb = ScriptVerb::Drag;
            if (args.size() != 5 && args.size() != 6) fail("drag takes a control, X0 Y0 X1 Y1 and optional STEPS");
            controlFrom(args[0]);
            numbersFrom(1, args.size() - 1, "whole numbers X0 Y0 X1 Y1 [STEPS]");
            // With five numbers the fifth is STEPS; when absent the runner uses 4.
            if (command.numbers.size() == 5 && command.numbers[4] < 1) fail("drag needs at least 1 step");
        } else if (verb == "key" || verb == "keydown" || verb == "keyup") {
            command.verb = verb == "key" ? ScriptVerb::Key : verb == "keydown" ? ScriptVerb::KeyDown : ScriptVerb::KeyUp;
            if (args.size() != 1) fail(verb + " takes one key name");
            if (!panelKeyCode(args[0].text, command.key)) fail("unknown key \"" + args[0].text + "\"");
        } else if (verb == "file") {
            command.verb = ScriptVerb::File;
            if (args.size() != 1) fail("file takes a path or cancel");
            // Only an unquoted cancel is the cancel answer; a quoted "cancel" is taken as a path.
            command.cancelAnswer = !args[0].quoted && args[0].text == "cancel";
            command.text = args[0].text;
        } else if (verb == "color") {
            command.verb = ScriptVerb::Color;
            // For color, cancel is accepted quoted or not.
            if (args.size() == 1 && args[0].text == "cancel") {
                command.cancelAnswer = true;
            } else {
                if (args.size() != 3) fail("color takes R G B (0..255) or cancel");
                numbersFrom(0, 3, "R G B from 0 to 255");
                for (int component : command.numbers)
                    if (component < 0 || component > 255) fail("color components run from 0 to 255");
            }
        } else if (verb == "shot") {
            command.verb = ScriptVerb::Shot;
            if (args.size() != 1) fail("shot takes one file name");
            command.text = args[0].text;
        } else {
            // Only ok and cancel reach here, since unknown verbs failed earlier.
            command.verb = verb == "ok" ? ScriptVerb::Ok : ScriptVerb::Cancel;
            if (!args.empty()) fail(verb + " takes nothing");
        }
        script.commands_.push_back(std::move(command));
    }
    return script;
}

// ---- running -----------------------------------------------------------------------------------

PanelScriptRunner::PanelScriptRunner(PanelSystem& system, Requesters* requesters, PanelScript script, bool becomeDriver)
    : system_(system), requesters_(requesters), script_(std::move(script)), previous_(system.driver()) {
    // The driver that was in place before is kept in previous_ for the destructor to put back.
    if (becomeDriver) system_.setDriver(this);
}

PanelScriptRunner::~PanelScriptRunner() {
    // The previous driver comes back only if this runner is still the driver, so one installed
    // later is not displaced.
    if (system_.driver() == this) system_.setDriver(previous_);
}

void PanelScriptRunner::fail(const ScriptCommand& command, const std::string& message) {
    // Only the first failure is kept, so the message points at the line that went wrong first.
    if (error_.empty()) error_ = script_.name() + ":" + std::to_string(command.line) + ": " + message;
}

Control* PanelScriptRunner::resolve(Panel& panel, const ControlRef& ref) const {
    return ref.byIndex ? panel.control(ref.index) : panel.controlLabelled(ref.label, ref.occurrence);
}

bool PanelScriptRunner::runNext() {
    // A command runs even after an earlier one failed; the result is false from then on, since
    // failed() stays set.
    if (!hasNext()) return false;
    execute(script_.commands()[next_++]);
    return !failed();
}

void PanelScriptRunner::runModal(Panel& panel) {
    // The panel is looked up again by serial on each pass because a command may close it, after
    // which the reference must not be used.
    const int serial = panel.serial();
    for (;;) {
        Panel* waiting = system_.bySerial(serial);
        if (!waiting || !waiting->isOpen()) return;
        if (!hasNext()) {
            // When the script runs out while the panel is still open, it closes with 1, or 0 once
            // a command has failed; commands after a failure still run until then.
            system_.close(*waiting, failed() ? 0 : 1);
            return;
        }
        runNext();
    }
}

void PanelScriptRunner::finish() {
    // Lines left once every panel closed have nothing to act on: the first is an error.
    while (hasNext()) runNext();
    // Every panel still open is then closed with 1, or 0 after any failure.
    system_.closeAll(failed() ? 0 : 1);
}

void PanelScriptRunner::execute(const ScriptCommand& command) {
    // Requester answers wait in their queues; they need no panel.
    if (command.verb == ScriptVerb::File || command.verb == ScriptVerb::Color) {
        if (!requesters_) return fail(command, "the host has no requesters to answer");
        if (command.verb == ScriptVerb::File) {
            if (command.cancelAnswer) requesters_->queueFileCancel();
            else requesters_->queueFilePath(command.text);
        } else if (command.cancelAnswer) {
            requesters_->queueColorCancel();
        } else {
            // Components are scaled from 0..255 to 0..1: 255 gives 1.0 and 128 about 0.502.
            requesters_->queueColor(command.numbers[0] / 255.0f, command.numbers[1] / 255.0f, command.numbers[2] / 255.0f);
        }
        return;
    }
    // Every other command acts on the topmost panel.
    Panel* panel = system_.top();
    if (!panel) return fail(command, "no panel is open");
    switch (command.verb) {
        case ScriptVerb::Ok: system_.close(*panel, 1); return;
        case ScriptVerb::Cancel: system_.close(*panel, 0); return;
        case ScriptVerb::Shot: {
            std::string error;
            if (!panel->writePng(command.text, error)) return fail(command, error);
            shots_.push_back(command.text);
            return;
        }
        case ScriptVerb::Key: {
            const int serial = panel->serial();
            // keyDown may close the panel, so keyUp goes only to a panel still found by its
            // serial.
            panel->keyDown(command.key);
            if (Panel* still = system_.bySerial(serial)) still->keyUp(command.key);
            return;
        }
        case ScriptVerb::KeyDown: panel->keyDown(command.key); return;
        case ScriptVerb::KeyUp: panel->keyUp(command.key); return;
        case ScriptVerb::ClickAt: {
            const int x = command.numbers[0], y = command.numbers[1];
            panel->setMouse(x, y);
            // Coordinates are panel-relative; the OK and Cancel buttons are tested before any
            // control and close the panel with 1 or 0.
            if (panel->okButton().contains(x, y)) return system_.close(*panel, 1);
            if (panel->cancelButton().contains(x, y)) return system_.close(*panel, 0);
            Control* control = panel->controlAt(x, y);
            // The click is passed relative to the control's hot box, so x 110 on a box starting at
            // 100 arrives as 10; a control that does not accept input gets nothing.
            if (control && control->accepts()) control->click(x - control->hot().x, y - control->hot().y);
            return;
        }
        default: break;
    }
    Control* control = resolve(*panel, command.control);
    if (!control) {
        // Index references report how many controls the panel has, to show how far off the number
        // is.
        if (command.control.byIndex)
            return fail(command, "no control " + command.control.spelled + " (the panel has " +
                                     std::to_string(panel->controls().size()) + ")");
        return fail(command, "no control labelled " + command.control.spelled);
    }
    // A real host sends nothing to a hidden or ghosted control.
    if (!command.force && !control->accepts()) return;
    std::string error;
    switch (command.verb) {
        case ScriptVerb::Click: {
            const PanelRect hot = control->hot();
            // Without an offset the click lands at the middle of the hot box: 30, 10 for a 60 by
            // 20 box.
            control->click(command.hasOffset ? command.numbers[0] : hot.w / 2, command.hasOffset ? command.numbers[1] : hot.h / 2);
            return;
        }
        case ScriptVerb::Set:
            if (!control->type(command.text, error)) fail(command, command.control.spelled + ": " + error);
            return;
        case ScriptVerb::Choose:
            if (!control->choose(command.text, error)) fail(command, command.control.spelled + ": " + error);
            return;
        case ScriptVerb::Drag: {
            const auto& n = command.numbers;
            // Steps default to 4 when the script gives none.
            if (!control->drag(n[0], n[1], n[2], n[3], n.size() > 4 ? n[4] : 4))
                fail(command, command.control.spelled + ": a " + controlKindName(control->kind()) + " cannot be dragged");
            return;
        }
        default: return;
    }
}

}  // namespace vhost
