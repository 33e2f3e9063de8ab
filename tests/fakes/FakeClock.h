#pragma once

#include "platform/IClock.h"

namespace nimbrel::test {

// A clock that stands still until a test moves it.
class FakeClock : public IClock {
public:
    LocalDateTime Now() const override { return m_now; }
    void Set(int year, int month, int day, int hour, int minute, int second);
    void Advance(long long seconds);

private:
    LocalDateTime m_now{2006, 3, 6, 15, 4, 5, 1141657445};
};

} // namespace nimbrel::test
