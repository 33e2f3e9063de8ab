#pragma once

// The run's share of the window: the pointer and the buttons a run switches. The window binds its
// widgets to this state and is told after each change.

#include <functional>

namespace nimbrel {

struct RunControls {
    bool busyPointer = false;  // the hourglass
    bool abortVisible = false; // cmdAbort "Stop (Esc)"
    bool abortEnabled = false;
    bool startEnabled = true;      // cmdStartCleaning
    bool logButtonsVisible = true; // cmdSaveLog and cmdClearLog

    std::function<void()> onChanged;
    void Changed() const {
        if (onChanged)
            onChanged();
    }
};

} // namespace nimbrel
