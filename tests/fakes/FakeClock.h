#pragma once

#include "platform/IClock.h"

namespace nimbrel::test {

// A clock that stands still until a test moves it.
// Its local time is UTC moved by a zone offset (none unless a test sets one).
class FakeClock : public IClock, public IClockSetter {
public:
    LocalDateTime Now() const override { return m_now; }
    LocalDateTime ToLocal(std::int64_t epochSeconds) const override;
    // Moves the clock to the local time given; a test can make it refuse.
    bool SetLocalTime(const LocalDateTime& local) override;
    void Set(int year, int month, int day, int hour, int minute, int second);
    void Advance(long long seconds);
    void SetZone(long long secondsEastOfUtc) { m_zone = secondsEastOfUtc; }

    bool refuseSetting = false;
    int settings = 0; // SetLocalTime calls that moved the clock

private:
    LocalDateTime m_now{2006, 3, 6, 15, 4, 5, 1141657445};
    long long m_zone = 0;
};

} // namespace nimbrel::test
