#pragma once

// The state a cleaning run shares with every cleaner.

#include <cstdint>
#include <functional>
#include <string>

namespace nimbrel {

struct RunState {
    bool abort = false; // set by Stop after confirmation
    bool quiet = false; // set around the run made while the session ends: Yield does nothing
    // 64-bit, so runs of more than 2 GiB report true figures.
    std::int64_t bytesFreed = 0;
    std::int64_t filesDeleted = 0;
    std::int64_t registryKeysRemoved = 0;

    // Where the run is, for whoever shows its progress (the window, the headless progress line);
    // no cleaner decides anything by them.
    int step = 0;                      // the step going on, 1 to 20; 0 outside a run
    const char* cleaner = nullptr;     // the call of that step going on; null outside a run
    std::int64_t bytesOverwritten = 0; // pass bytes handed to the device in this run
    std::string currentItem;           // the file being erased now, or the last one
    // A wipe of free space's pass going on, 1 to wipePasses; 0 before its first and after its
    // last (then its rounds over the journal go on, shown as such).
    int wipePass = 0;
    int wipePasses = 0;

    // Lets the window process its pending events; the headless mode has none to process.
    std::function<void()> processEvents;

    // Called after each unit of work; the only way the abort flag can change during a run.
    void Yield() const {
        if (!quiet && processEvents)
            processEvents();
    }
};

} // namespace nimbrel
