#pragma once

#include "platform/ILocale.h"

#include <QCollator>

namespace nimbrel {

// The user's regional formats through QLocale::system(). Names that are not UTF-8 cannot be
// decoded without loss (every bad byte would become U+FFFD, and "\xfe" would equal "\xff"): they
// compare as bytes, and sort after every text.
class QtLocale : public ILocale {
public:
    QtLocale();
    std::string LongDate(const LocalDateTime& t) const override;
    std::string LongTime(const LocalDateTime& t) const override;
    std::string GeneralDate(const LocalDateTime& t) const override;
    std::string DecimalSeparator() const override;
    bool EqualsNoCase(const std::string& a, const std::string& b) const override;
    int CompareNoCase(const std::string& a, const std::string& b) const override;
    // Each text is decoded once, not at every comparison.
    std::vector<std::size_t> OrderNoCase(const std::vector<std::string>& texts) const override;

private:
    QCollator m_collator; // made once: a sorted list of many items compares often
};

} // namespace nimbrel
