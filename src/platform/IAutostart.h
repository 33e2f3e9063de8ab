#pragma once

// The desktop's own start-at-log-on entry, beside the Run value of the machine's registry.

namespace nimbrel {

class IAutostart {
public:
    virtual ~IAutostart() = default;
    // Makes the desktop start the program hidden (argument "m") at log-on, or stop doing so.
    // False when the entry could not be written or removed.
    virtual bool SetEnabled(bool enabled) = 0;
};

} // namespace nimbrel
