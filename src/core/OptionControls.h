#pragma once

// What the option controls of the main window show. The window binds its widgets to this state;
// the headless mode keeps it unseen, so loading leaves the option record exactly as the window
// would.

#include "core/CleaningOptions.h"

#include <array>
#include <string>

namespace nimbrel {

struct OptionControls {
    // Check boxes: 0 clear, 1 ticked, 2 greyed.
    std::array<int, CleaningOptions::kCleanSettingsCount> cleanerBoxes{};
    std::array<int, CleaningOptions::kStartupCount> chkStartup{};
    std::array<int, CleaningOptions::kHotkeyCount> chkHotkey{};
    int chkDelFiles = 0;
    int chkDelDirs = 0;
    int optDelLevel = -1; // selected option button, -1 for none

    // The three "Keep..." buttons (cmdCookiesCust, cmdHistoryCust, cmdURLCust).
    bool keepButtonsEnabled = true;

    // Scheduling frame.
    int chkScheduling = 0;
    int optScheduling = -1;
    bool optSchedulingEnabled = false;
    std::string txtminutes = "10"; // at most two characters
    int minutesStepper = 1;        // 1 at the top to 30 at the bottom
    bool minutesEnabled = false;   // txtminutes and minutesStepper
};

} // namespace nimbrel
