// The host's own panel of `vhost edit`: the scene's plug-in instances (image filters, pixel
// filters, shaders by surface) in a list, buttons to open the selected instance's panel, to
// render a small preview shown in a canvas, and to save the scene. Built with the panel engine
// through "LWPanelServices" like any module's panel.
#pragma once

#include <string>

namespace vhost {

class Host;

// Runs the chooser until it closes (blocking, through the panel system's driver). outPath is
// where "Save" writes the scene ("" asks for a file with the file requester). Returns false with
// error set when the panel services are missing.
bool runSceneChooser(Host& host, const std::string& outPath, std::string& error);

}  // namespace vhost
