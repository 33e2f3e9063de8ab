#pragma once

// The option controls' behaviour: showing the record in the controls and the click handlers that
// change the record. Plain methods, so the window only binds widgets and tests need none.

#include "core/CleaningOptions.h"
#include "core/OptionControls.h"
#include "core/RunState.h"
#include "core/Scheduler.h"
#include "platform/IMessageBox.h"

#include <functional>

namespace nimbrel {

class OptionsPanel {
public:
    struct Hooks {
        // Clearing "Clear Locked Index.dat Files (All)" withdraws the logoff script at once.
        std::function<void()> withdrawLogoffScript;
    };

    OptionsPanel(CleaningOptions& options, OptionControls& controls, Scheduler& scheduler,
                 const RunState& run, IMessageBox& messages, Hooks hooks)
        : m_options(options), m_controls(controls), m_scheduler(scheduler), m_run(run),
          m_messages(messages), m_hooks(std::move(hooks)) {}

    void LoadEraseSettings();
    void LoadGeneralSettings();

    // Click handlers: each reads the control's value as it now stands.
    void ApplyCleanerBox(int index);
    void ApplyStartupBox(int index);
    void ApplyHotKeyBox(int index);
    void ApplyFileListBox();
    void ApplyFolderListBox();
    void ApplyPassesChoice(int index);
    void SelectAllCleaners();
    void DeselectAllCleaners();

    // The scheduling frame's handlers that loading runs.
    void ApplySchedulingBox();
    void ApplyScheduleChoice(int index);
    // Sets the spinner from code: like the control, a change of value raises its change event.
    void SetSpinner(int value);
    void ApplyMinutesStepper();

    // The minutes box. Key-down sees the text before a typed character goes in; the arrow keys
    // (codes 38 and 40) step the number and leave the spinner where it is.
    static constexpr int kKeyUp = 38;
    static constexpr int kKeyDown = 40;
    void MinutesKeyDown(int keyCode);
    // When the focus would leave the box: true to keep it there (the number is out of range).
    bool MinutesOutOfRange();

private:
    void SetAllCleanSettings(int value);
    void SelectDelLevel(int index);
    void SelectScheduling(int index);

    CleaningOptions& m_options;
    OptionControls& m_controls;
    Scheduler& m_scheduler;
    const RunState& m_run;
    IMessageBox& m_messages;
    Hooks m_hooks;
};

// A check box shows a flag's value; values it cannot show leave it clear.
int CheckValue(int flag);

} // namespace nimbrel
