#pragma once

// The machine's clock: the host clock moved by the machine's own offset.

#include <cstdint>

namespace nimbrel {

struct LocalDateTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
    std::int64_t epochSeconds = 0; // the same instant, for differences
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual LocalDateTime Now() const = 0;
    // The second Now() stands at, as a number that moves whenever Now() may: texts made from
    // Now() stay true until it does. A clock that can tell it without making the date does so.
    virtual std::int64_t CurrentSecond() const { return Now().epochSeconds; }
    // A moment (seconds since 1970, UTC) in the machine's local time.
    virtual LocalDateTime ToLocal(std::int64_t epochSeconds) const = 0;
};

// Sets the machine's clock, as SetLocalTime does; false when it cannot be set.
class IClockSetter {
public:
    virtual ~IClockSetter() = default;
    virtual bool SetLocalTime(const LocalDateTime& local) = 0;
};

} // namespace nimbrel
