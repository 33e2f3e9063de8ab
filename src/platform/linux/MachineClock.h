#pragma once

// The machine's clock: the host clock moved by the machine's own offset, which the machine reads
// from its description. Setting it moves only the offset (never the host's clock), and the
// machine keeps the new offset where it keeps its settings.

#include "platform/IClock.h"

#include <cstdint>
#include <functional>

namespace nimbrel {

class MachineClock : public IClock, public IClockSetter {
public:
    // Keeps a new offset for the machine; false when it cannot be kept, and the clock then stays.
    using Keep = std::function<bool(long long offset)>;

    // A clock that far off is a damaged description, not a machine: within it, the offset added
    // to the host's time cannot overflow, and every date stays a date.
    static constexpr long long kMostOffsetSeconds = 200LL * 366 * 86400;
    static long long Clamped(long long offset);

    // offset is clamped to kMostOffsetSeconds either way.
    MachineClock(long long offset, Keep keep);

    LocalDateTime Now() const override;
    std::int64_t CurrentSecond() const override;
    LocalDateTime ToLocal(std::int64_t epochSeconds) const override;
    // Moves the clock so that it shows local now, to the second.
    bool SetLocalTime(const LocalDateTime& local) override;
    // Moves the clock by 200 years at most either way; false when the offset cannot be kept.
    bool SetOffsetSeconds(long long offset);
    long long OffsetSeconds() const { return m_offset; }

private:
    long long m_offset = 0;
    Keep m_keep;
};

} // namespace nimbrel
