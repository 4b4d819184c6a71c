// The live host: every open panel in an X11 window of its own (Xlib; the panel's cairo picture
// is put as an image), the user's mouse and keys turned into control input and panel key
// callbacks, a blocking open waiting in the event loop. A script may drive the windows first; then the user has them. Also the live
// file dialog and colour picker, built as panels of this engine.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "host/panels/panel_model.h"
#include "host/panels/panel_script.h"
#include "hostapi/requesters.h"

namespace vhost {

class Requesters;

class LiveDisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class LiveDriver : public PanelDriver {
public:
    // Connects to $DISPLAY; throws LiveDisplayError when there is none. Becomes the panel
    // system's driver and the requesters' answer for unscripted requests.
    LiveDriver(PanelSystem& system, Requesters* requesters);
    ~LiveDriver() override;
    LiveDriver(const LiveDriver&) = delete;
    LiveDriver& operator=(const LiveDriver&) = delete;

    // Script lines run first, one per loop turn, before the user's events.
    void setScript(PanelScript script);
    const std::string& scriptError() const;

    void runModal(Panel& panel) override;
    void shown(Panel& panel) override;
    void hidden(Panel& panel) override;
    void changed(Panel& panel) override;

    // The live requesters (a file dialog, a colour picker), used when no answer is queued.
    int requestFile(HostFileRequest* request);
    int pickColor(HostColorPick* pick);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vhost
