#pragma once

#include <string>

namespace nimbrel {

// One cleaning run at a time on a machine, whichever process runs it (the window, the headless
// mode): a run holds this lock for its length.
class IRunLock {
public:
    enum class Result {
        Taken,  // this run now holds the lock
        Busy,   // another run holds it
        Failed, // it cannot be had at all (problem says why)
        // The machine is in use by another program that must end first; no run may start
        // (problem says which, and how to end it).
        Refused,
    };

    virtual ~IRunLock() = default;
    // Takes the lock when it is free, waiting for it up to waitMs milliseconds (0: not at all).
    virtual Result Take(int waitMs, std::string& problem) = 0;
    // Lets the next run have it; nothing when it is not held.
    virtual void Release() = 0;
};

} // namespace nimbrel
