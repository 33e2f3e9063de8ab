#pragma once

// The user's regional formats.

#include "platform/IClock.h"

#include <string>

namespace nimbrel {

class ILocale {
public:
    virtual ~ILocale() = default;
    virtual std::string LongDate(const LocalDateTime& t) const = 0;
    virtual std::string LongTime(const LocalDateTime& t) const = 0;
    // Short date, a blank, long time.
    virtual std::string GeneralDate(const LocalDateTime& t) const = 0;
    virtual std::string DecimalSeparator() const = 0;
    // Whole-string comparison without regard to case.
    virtual bool EqualsNoCase(const std::string& a, const std::string& b) const = 0;
    // Orders two texts without regard to case, as a sorted list box does: <0, 0 or >0.
    virtual int CompareNoCase(const std::string& a, const std::string& b) const = 0;
};

} // namespace nimbrel
