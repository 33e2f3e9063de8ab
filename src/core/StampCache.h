#pragma once

// A time stamp made once per second of the clock and reused for everything written in that
// second: a row per erased file would otherwise format the date (and look up the time zone) for
// every file.

#include "platform/IClock.h"
#include "platform/ILocale.h"

#include <cstdint>
#include <limits>
#include <string>

namespace nimbrel {

class StampCache {
public:
    enum class Form {
        Status,  // the status stamp of a row: long date, " @ ", long time
        General, // error.log's: short date, a blank, long time
    };

    StampCache(const IClock& clock, const ILocale& locale, Form form)
        : m_clock(clock), m_locale(locale), m_form(form) {}

    // The stamp of now.
    const std::string& Now();

private:
    const IClock& m_clock;
    const ILocale& m_locale;
    Form m_form;
    std::int64_t m_second = std::numeric_limits<std::int64_t>::min();
    std::string m_text;
};

} // namespace nimbrel
