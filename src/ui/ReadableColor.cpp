#include "ui/ReadableColor.h"

#include <algorithm>
#include <cmath>
#include <QLabel>
#include <QPalette>
#include <QVariant>

namespace nimbrel {
namespace {

// Text is kept well above the ratio for normal text (4.5), at the enhanced one: the pages a label
// sits on are drawn a shade lighter or darker than the window colour it is measured against.
constexpr double kTextRatio = 7.0;
constexpr const char* kPreferredProperty = "nimbrelReadablePreferred";

double Luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

} // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableOn(const QColor& preferred, const QColor& background, double ratio) {
    if (ContrastRatio(preferred, background) >= ratio)
        return preferred;
    const QColor towards = Luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    for (int step = 1; step <= 20; ++step) {
        const double t = step / 20.0;
        const QColor mixed = QColor::fromRgbF(
            static_cast<float>(preferred.redF() + (towards.redF() - preferred.redF()) * t),
            static_cast<float>(preferred.greenF() + (towards.greenF() - preferred.greenF()) * t),
            static_cast<float>(preferred.blueF() + (towards.blueF() - preferred.blueF()) * t));
        if (ContrastRatio(mixed, background) >= ratio)
            return mixed;
    }
    return towards;
}

void SetReadableText(QLabel& label, const QColor& preferred) {
    label.setProperty(kPreferredProperty, preferred);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText,
                     ReadableOn(preferred, palette.color(QPalette::Window), kTextRatio));
    label.setPalette(palette);
}

void ReapplyReadableText(QWidget& root) {
    for (QLabel* label : root.findChildren<QLabel*>()) {
        const QVariant preferred = label->property(kPreferredProperty);
        if (preferred.isValid())
            SetReadableText(*label, preferred.value<QColor>());
    }
}

} // namespace nimbrel
