#pragma once

// The two global hot keys: CTRL+ALT+U brings the hidden program back, CTRL+ALT+H performs the
// actions ticked on the options tab. Each acts once per press. The window looks at them each time
// the keyboard reports a change, or where it can only be polled, every 10 ms.

#include "automation/Stealth.h"
#include "automation/SystemActions.h"
#include "core/CleaningOptions.h"
#include "core/CleaningRun.h"
#include "core/RunState.h"
#include "platform/IKeyState.h"

namespace nimbrel {

class HotKeys {
public:
    static constexpr int kIntervalMilliseconds = 10;

    HotKeys(IKeyState& keys, const CleaningOptions& options, const RunState& run,
            CleaningRun& cleaning, ITrayWindow& window, Stealth& stealth, SystemActions& actions)
        : m_keys(keys), m_options(options), m_run(run), m_cleaning(cleaning), m_window(window),
          m_stealth(stealth), m_actions(actions) {}

    // HotKeyTimer's tick, for a keyboard that can only be polled.
    void HotKeyTick();
    // One look at the keys: also what a reported change of them is answered with.
    void PollHotKeys();

private:
    // CTRL and ALT and the letter, all held at this moment; SHIFT and the rest are not looked at.
    bool Pressed(int letter);

    IKeyState& m_keys;
    const CleaningOptions& m_options;
    const RunState& m_run;
    CleaningRun& m_cleaning;
    ITrayWindow& m_window;
    Stealth& m_stealth;
    SystemActions& m_actions;
    // The poll goes on during the actions (a run yields to it): while they last, CTRL+ALT+H held
    // or pressed again is not acted on, so no run starts inside the run and no log-off is asked
    // for before the run has ended.
    bool m_acting = false;
    // Whether each combination was down at the last poll.
    bool m_unhideDown = false;
    bool m_performDown = false;
};

} // namespace nimbrel
