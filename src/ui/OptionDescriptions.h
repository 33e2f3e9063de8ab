#pragma once

// What each option and action of the main window erases or does on this system, in plain words,
// shown as its tooltip. The captions stay the program's own; these say where on Linux each one
// reaches: the machine folder (its registry, profile and program folder), or the desktop itself
// (the Trash, the clipboard, the recently-used list, autostart, the session).

#include "core/CleaningOptions.h"

#include <array>

namespace nimbrel {

struct OptionDescriptions {
    // cleanerBoxes(0..16), in index order.
    static const std::array<const char*, CleaningOptions::kCleanSettingsCount> cleanSettings;
    // chkStartup(0..4) and chkHotkey(0..4).
    static const std::array<const char*, CleaningOptions::kStartupCount> startup;
    static const std::array<const char*, CleaningOptions::kHotkeyCount> hotkeys;
    // optDelLevel(0..2).
    static const std::array<const char*, 3> deletionLevels;
    // The Secure Deletion tab's two list boxes, and the scheduling controls.
    static const char* const delDirs;
    static const char* const delFiles;
    static const char* const scheduling;
    static const std::array<const char*, 3> schedulingOptions;
    // The Main tab's Preview button.
    static const char* const preview;
    // The Secure Deletion tab's Wipe Free Space button.
    static const char* const wipeFreeSpace;

    // The menu items that act on the program or the desktop, by object name (the Window menu's
    // and the tray menu's); null for any other name.
    static const char* MenuAction(const char* objectName);
};

} // namespace nimbrel
