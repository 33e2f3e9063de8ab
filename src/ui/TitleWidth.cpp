#include "ui/TitleWidth.h"

#include <algorithm>
#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace nimbrel {

int TitleBarWidth(const QString& title, const QWidget& window) {
    QFont font = QApplication::font();
    font.setBold(true);
    // A title bar's icon and buttons are squares about the bar's height: the icon, minimise,
    // maximise and close (a window manager may show all three even on a dialog), and one more for
    // the margins around the text.
    const int square = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int wanted = QFontMetrics(font).horizontalAdvance(title) + 5 * square;
    const QScreen* screen = window.screen();
    return screen != nullptr ? std::min(wanted, screen->availableGeometry().width()) : wanted;
}

} // namespace nimbrel
