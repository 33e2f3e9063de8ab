/*
 * Formats dates and times as fixed English text and compares strings with case folded byte by
 * byte. GeneralDate takes its time half from LongTime, so the two give the same clock text. No
 * state is kept between calls. Months must be 1 to 12, since month - 1 indexes the tables.
 */
#include "fakes/FakeLocale.h"

#include <cctype>
#include <cstdio>

namespace nimbrel::test {
namespace {

const char* const kMonths[] = {"January",   "February", "March",    "April",
                               "May",       "June",     "July",     "August",
                               "September", "October",  "November", "December"};
const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};

// Returns 0 for Sunday up to 6 for Saturday, the order of kDays. January and February count with
// the year before, so a leap day weighs only on dates after it. For 1 January 2024, y becomes 2023
// and 2023 + 505 - 20 + 5 + 0 + 1 = 2514 leaves 1, Monday.
int Weekday(int y, int m, int d) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (m < 3)
        y -= 1;
    return (y + y / 4 - y / 100 + y / 400 + offsets[m - 1] + d) % 7;
}

} // namespace

std::string FakeLocale::LongDate(const LocalDateTime& t) const {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s, %s %02d, %d", kDays[Weekday(t.year, t.month, t.day)],
                  kMonths[t.month - 1], t.day, t.year);
    return buffer;
}

std::string FakeLocale::LongTime(const LocalDateTime& t) const {
    char buffer[32];
    // Hours 0 and 12 both leave 0 and show as 12, so midnight reads 12:00:00 AM.
    const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
    std::snprintf(buffer, sizeof buffer, "%d:%02d:%02d %s", hour12, t.minute, t.second,
                  t.hour < 12 ? "AM" : "PM");
    return buffer;
}

std::string FakeLocale::GeneralDate(const LocalDateTime& t) const {
    return std::to_string(t.month) + "/" + std::to_string(t.day) + "/" + std::to_string(t.year) +
           " " + LongTime(t);
}

bool FakeLocale::EqualsNoCase(const std::string& a, const std::string& b) const {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

int FakeLocale::CompareNoCase(const std::string& a, const std::string& b) const {
    // The first differing byte decides. If one text runs out first, the shorter sorts first: "ab"
    // against "ABC" gives -1.
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace nimbrel::test
