#include "core/RunTexts.h"

namespace nimbrel {

std::string TimeText(std::int64_t seconds) {
    return "0:" + std::to_string(seconds / 60) + ":" + std::to_string(seconds % 60);
}

namespace {

// bytes / divisor to one decimal digit, ties to the even digit, in exact integer arithmetic.
std::string OneDecimal(std::int64_t bytes, std::int64_t divisor, const std::string& separator) {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(bytes) * 10;
    std::uint64_t tenths = static_cast<std::uint64_t>(scaled / divisor);
    const unsigned __int128 rest = scaled % divisor;
    if (rest * 2 > static_cast<unsigned __int128>(divisor) ||
        (rest * 2 == static_cast<unsigned __int128>(divisor) && tenths % 2 == 1))
        ++tenths;
    return std::to_string(tenths / 10) + separator + std::to_string(tenths % 10);
}

} // namespace

std::string SpaceText(std::int64_t bytes, const std::string& decimalSeparator) {
    constexpr std::int64_t kKilo = 1024;
    constexpr std::int64_t kMega = 1024 * 1024;
    if (bytes <= 0)
        return "0 Bytes";
    if (bytes < kKilo)
        return std::to_string(bytes) + " Bytes";
    if (bytes < kMega)
        return OneDecimal(bytes, kKilo, decimalSeparator) + " KB";
    return OneDecimal(bytes, kMega, decimalSeparator) + " MB";
}

} // namespace nimbrel
