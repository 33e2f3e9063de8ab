#include "platform/qt/QtLocale.h"

#include <QDate>
#include <QLocale>
#include <QCollator>
#include <QString>
#include <QTime>
#include <QUtf8StringView>
#include <numeric>
#include <optional>

namespace nimbrel {
namespace {

// Only the fields are formatted: they already hold the machine's own clock offset.
QDate DateOf(const LocalDateTime& t) {
    return QDate(t.year, t.month, t.day);
}
QTime TimeOf(const LocalDateTime& t) {
    return QTime(t.hour, t.minute, t.second);
}

bool IsText(const std::string& s) {
    return QUtf8StringView(s).isValidUtf8();
}

int Sign(int n) {
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

// The order of two names, each given decoded when it is text: texts by the collator, then every
// name that is not text, by its bytes.
int Order(const QCollator& collator, const QString* a, const QString* b, const std::string& rawA,
          const std::string& rawB) {
    if (a != nullptr && b != nullptr)
        return Sign(collator.compare(*a, *b));
    if ((a != nullptr) != (b != nullptr))
        return a != nullptr ? -1 : 1;
    return Sign(rawA.compare(rawB));
}

} // namespace

QtLocale::QtLocale() : m_collator(QLocale::system()) {
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
}

std::string QtLocale::LongDate(const LocalDateTime& t) const {
    return QLocale::system().toString(DateOf(t), QLocale::LongFormat).toStdString();
}

std::string QtLocale::LongTime(const LocalDateTime& t) const {
    return QLocale::system().toString(TimeOf(t), QLocale::LongFormat).toStdString();
}

std::string QtLocale::GeneralDate(const LocalDateTime& t) const {
    return QLocale::system().toString(DateOf(t), QLocale::ShortFormat).toStdString() + " " +
           LongTime(t);
}

std::string QtLocale::DecimalSeparator() const {
    return QLocale::system().decimalPoint().toStdString();
}

bool QtLocale::EqualsNoCase(const std::string& a, const std::string& b) const {
    if (!IsText(a) || !IsText(b))
        return a == b;
    return QString::compare(QString::fromUtf8(a), QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

int QtLocale::CompareNoCase(const std::string& a, const std::string& b) const {
    const std::optional<QString> textA =
        IsText(a) ? std::optional<QString>(QString::fromUtf8(a)) : std::nullopt;
    const std::optional<QString> textB =
        IsText(b) ? std::optional<QString>(QString::fromUtf8(b)) : std::nullopt;
    return Order(m_collator, textA ? &*textA : nullptr, textB ? &*textB : nullptr, a, b);
}

std::vector<std::size_t> QtLocale::OrderNoCase(const std::vector<std::string>& texts) const {
    // Decoded once each, not at every comparison. (The collator's sort keys would be quicker
    // still, but in the C locale they do not ignore case, as its comparisons do.)
    std::vector<std::optional<QString>> decoded;
    decoded.reserve(texts.size());
    for (const std::string& text : texts) {
        if (IsText(text))
            decoded.emplace_back(QString::fromUtf8(text));
        else
            decoded.emplace_back(); // compared as bytes, after every text
    }
    std::vector<std::size_t> order(texts.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return Order(m_collator, decoded[a] ? &*decoded[a] : nullptr,
                     decoded[b] ? &*decoded[b] : nullptr, texts[a], texts[b]) < 0;
    });
    return order;
}

} // namespace nimbrel
