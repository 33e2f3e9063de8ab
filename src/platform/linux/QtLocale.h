#pragma once

#include "platform/ILocale.h"

namespace nimbrel {

// The user's regional formats through QLocale::system().
class QtLocale : public ILocale {
public:
    std::string LongDate(const LocalDateTime& t) const override;
    std::string LongTime(const LocalDateTime& t) const override;
    std::string GeneralDate(const LocalDateTime& t) const override;
    std::string DecimalSeparator() const override;
    bool EqualsNoCase(const std::string& a, const std::string& b) const override;
    int CompareNoCase(const std::string& a, const std::string& b) const override;
};

} // namespace nimbrel
