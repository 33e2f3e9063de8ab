#pragma once

// The texts of a run's summary row, and a row's texts as one line of text.

#include <cstdint>
#include <string>
#include <string_view>

namespace nimbrel {

// "0:" minutes ":" seconds, plain decimal, minutes unbounded (3725 seconds give 0:62:5).
std::string TimeText(std::int64_t seconds);

// "0 Bytes", "1023 Bytes", "1.5 KB", "1.5 MB": one decimal digit, halves to the even digit.
std::string SpaceText(std::int64_t bytes, const std::string& decimalSeparator);

// A task or status (file names included) printed so that one row stays one line: line breaks,
// TABs and backslashes as \n, \r, \t and \\, every other control byte (below 0x20, and 0x7F) as
// \xHH; everything else, UTF-8 included, as it is.
std::string OneLine(std::string_view text);

} // namespace nimbrel
