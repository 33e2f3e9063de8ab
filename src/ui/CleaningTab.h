#pragma once

// The " Cleaning  " tab: a tick box for each cleaner, under "Browser Settings" and "Windows
// Settings", the "Keep..." buttons beside the three whose items can be kept, and Select All and
// Deselect All.

#include "core/CleaningOptions.h"
#include "program/Program.h"

#include <array>
#include <functional>
#include <QWidget>

namespace nimbrel {

class PageBuilder;
class PictureCheckBox;
class PictureButton;

class CleaningTab : public QWidget {
    Q_OBJECT
public:
    // showOptions: every option control of the window shown as the engine holds them.
    CleaningTab(PageBuilder& build, Program& program, std::function<void()> showOptions,
                QWidget* parent);

    // The boxes and the "Keep..." buttons as the engine holds them; raises no handler.
    void ShowOptions(const OptionControls& controls);
    // What each box erases, as its tooltip.
    void Describe();

private:
    std::array<PictureCheckBox*, CleaningOptions::kCleanSettingsCount> m_cleanerBoxes{};
    std::array<PictureButton*, 3> m_keepButtons{}; // cmdHistoryCust, cmdCookiesCust, cmdURLCust
};

} // namespace nimbrel
