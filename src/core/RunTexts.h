#pragma once

// The texts of a run's summary row.

#include <cstdint>
#include <string>

namespace nimbrel {

// "0:" minutes ":" seconds, plain decimal, minutes unbounded (3725 seconds give 0:62:5).
std::string TimeText(std::int64_t seconds);

// "0 Bytes", "1023 Bytes", "1.5 KB", "1.5 MB": one decimal digit, halves to the even digit.
std::string SpaceText(std::int64_t bytes, const std::string& decimalSeparator);

} // namespace nimbrel
