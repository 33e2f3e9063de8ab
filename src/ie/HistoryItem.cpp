#include "ie/HistoryItem.h"

namespace nimbrel {

std::int64_t HistoryItem::EpochSeconds(std::uint64_t fileTime) {
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kSeconds1601To1970 = 11'644'473'600;
    return static_cast<std::int64_t>(fileTime / kTicksPerSecond) - kSeconds1601To1970;
}

} // namespace nimbrel
