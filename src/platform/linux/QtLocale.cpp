#include "platform/linux/QtLocale.h"

#include <QDate>
#include <QLocale>
#include <QCollator>
#include <QString>
#include <QTime>

namespace nimbrel {
namespace {

// Only the fields are formatted: they already hold the machine's own clock offset.
QDate DateOf(const LocalDateTime& t) {
    return QDate(t.year, t.month, t.day);
}
QTime TimeOf(const LocalDateTime& t) {
    return QTime(t.hour, t.minute, t.second);
}

} // namespace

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
    return QString::compare(QString::fromUtf8(a), QString::fromUtf8(b), Qt::CaseInsensitive) == 0;
}

int QtLocale::CompareNoCase(const std::string& a, const std::string& b) const {
    QCollator collator(QLocale::system());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator.compare(QString::fromUtf8(a), QString::fromUtf8(b));
}

} // namespace nimbrel
