#pragma once

// The state a window shows, handed to the engine of a preview: the options as they stand on
// screen (not yet saved), the file and folder lists, the keep lists and the plugin ticks. The
// preview's engine has read the lists from the machine first (LoadLists), so that its plugin
// rows are those of the machine; the window's ticks then decide which of them run.

#include "program/Engine.h"

namespace nimbrel {

void CopyShownState(const Engine& shown, Engine& preview);

} // namespace nimbrel
