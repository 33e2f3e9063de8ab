#pragma once

#include "platform/ILocale.h"

namespace nimbrel::test {

// English formats built by hand, so row and record texts are known exactly.
class FakeLocale : public ILocale {
public:
    std::string LongDate(const LocalDateTime& t) const override;
    std::string LongTime(const LocalDateTime& t) const override;
    std::string GeneralDate(const LocalDateTime& t) const override;
    std::string DecimalSeparator() const override { return decimalSeparator; }
    bool EqualsNoCase(const std::string& a, const std::string& b) const override;
    int CompareNoCase(const std::string& a, const std::string& b) const override;

    std::string decimalSeparator = ".";
};

} // namespace nimbrel::test
