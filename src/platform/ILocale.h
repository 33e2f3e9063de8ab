#pragma once

// The user's regional formats.

#include "platform/IClock.h"

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <string>
#include <vector>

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
    // The places of the texts in the order CompareNoCase gives, equal texts in the order they
    // come: a locale that can prepare each text once, rather than at every comparison, does so.
    virtual std::vector<std::size_t> OrderNoCase(const std::vector<std::string>& texts) const {
        std::vector<std::size_t> order(texts.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return CompareNoCase(texts[a], texts[b]) < 0;
        });
        return order;
    }
};

} // namespace nimbrel
