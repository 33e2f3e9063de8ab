#pragma once

#include "platform/ILocale.h"

#include <locale.h>

namespace nimbrel {

// The user's regional formats as the C library knows them (LC_TIME, LC_NUMERIC), for the tools
// and services that run without Qt. Letter case is compared by Unicode code point, the same in
// every locale, so that name matching does not change with the user's language.
class PosixLocale : public ILocale {
public:
    PosixLocale();
    ~PosixLocale() override;
    PosixLocale(const PosixLocale&) = delete;
    PosixLocale& operator=(const PosixLocale&) = delete;

    std::string LongDate(const LocalDateTime& t) const override;
    std::string LongTime(const LocalDateTime& t) const override;
    std::string GeneralDate(const LocalDateTime& t) const override;
    std::string DecimalSeparator() const override;
    bool EqualsNoCase(const std::string& a, const std::string& b) const override;
    int CompareNoCase(const std::string& a, const std::string& b) const override;

private:
    locale_t m_user = nullptr;  // the formats of the user's environment
    locale_t m_cases = nullptr; // C.UTF-8, for case mapping
};

} // namespace nimbrel
