#pragma once

// The desktop program: the main window over the machine folder, with the desktop's services.

#include "CommandLine.h"

#include <string>

namespace nimbrel {

// Whether a window could be shown: a display is named in the environment (DISPLAY or
// WAYLAND_DISPLAY) or a Qt platform is chosen (QT_QPA_PLATFORM, or Qt's -platform or -display
// option on the command line).
bool HaveDisplay(const CommandLine& line);

// Runs the main window until the program ends; the QApplication must exist. The exit status.
int RunWindow(const CommandLine& line, const std::string& executable);

} // namespace nimbrel
