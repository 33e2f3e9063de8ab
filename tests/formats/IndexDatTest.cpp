#include "formats/IndexDat.h"

#include <gtest/gtest.h>

namespace nimbrel::indexdat {
namespace {

// A record keeps its expiry as a FAT date-time in UTC, to two seconds, 1980 to 2107; what other
// readers of the file show is that date, so both directions must agree with the calendar.
struct FatCase {
    const char* what;
    std::uint64_t fileTime;
    std::uint32_t fat;
    std::uint64_t readBack;
};

TEST(IndexDatLayout, ExpiriesGoToFatDatesAndBackByTheCalendar) {
    const FatCase cases[] = {
        {"the first FAT second", 119600064000000000ULL, 33, 119600064000000000ULL},
        {"the last FAT second", 159992927980000000ULL, 3212705695U, 159992927980000000ULL},
        {"an odd second of a leap day, kept to two seconds", 125963012970000000ULL, 1683761245U,
         125963012960000000ULL},
        {"a day that needs the month's length", 126279648000000000ULL, 10850,
         126279648000000000ULL},
        {"just before 1980: unset", 119600063990000000ULL, 0, 0},
        {"from 2108 on: never", 159992928000000000ULL, kFatNever, kFileTimeNever},
        {"never", kFileTimeNever, kFatNever, kFileTimeNever},
        {"unset", 0, 0, 0},
    };
    for (const FatCase& c : cases) {
        EXPECT_EQ(FileTimeToFat(c.fileTime), c.fat) << c.what;
        EXPECT_EQ(FatToFileTime(FileTimeToFat(c.fileTime)), c.readBack) << c.what;
    }
}

TEST(IndexDatLayout, FatFieldsOutOfRangeReadAsUnsetAndDaysPastTheMonthRunOn) {
    const auto fat = [](int year, int month, int day, int hour, int minute, int second) {
        return static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day) |
               static_cast<std::uint32_t>(hour << 11 | minute << 5 | second / 2) << 16;
    };
    EXPECT_EQ(FatToFileTime(fat(2001, 13, 1, 0, 0, 0)), 0u) << "month 13";
    EXPECT_EQ(FatToFileTime(fat(2001, 0, 1, 0, 0, 0)), 0u) << "month 0";
    EXPECT_EQ(FatToFileTime(fat(2001, 1, 0, 0, 0, 0)), 0u) << "day 0";
    EXPECT_EQ(FatToFileTime(fat(2001, 1, 1, 24, 0, 0)), 0u) << "hour 24";
    EXPECT_EQ(FatToFileTime(fat(2001, 1, 1, 0, 60, 0)), 0u) << "minute 60";
    EXPECT_EQ(FatToFileTime(fat(2001, 1, 1, 0, 0, 60)), 0u) << "second 60";
    // 30 February 2001 is 2 March, as Windows' and the C library's conversions take it.
    EXPECT_EQ(FatToFileTime(fat(2001, 2, 30, 0, 0, 0)), 126279648000000000ULL);
}

} // namespace
} // namespace nimbrel::indexdat
