#pragma once

// The state a cleaning run shares with every cleaner.

#include <cstdint>
#include <functional>

namespace nimbrel {

struct RunState {
    bool abort = false; // set by Stop after confirmation
    bool quiet = false; // set around the run made while the session ends: Yield does nothing
    // 64-bit, so runs of more than 2 GiB report true figures.
    std::int64_t bytesFreed = 0;
    std::int64_t filesDeleted = 0;
    std::int64_t registryKeysRemoved = 0;

    // Lets the window process its pending events; the headless mode has none to process.
    std::function<void()> processEvents;

    // Called after each unit of work; the only way the abort flag can change during a run.
    void Yield() const {
        if (!quiet && processEvents)
            processEvents();
    }
};

} // namespace nimbrel
