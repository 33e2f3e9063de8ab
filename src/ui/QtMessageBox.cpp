#include "ui/QtMessageBox.h"

#include "ui/TitleWidth.h"

#include <QGridLayout>
#include <QSpacerItem>
#include <QString>

namespace nimbrel {

QMessageBox::Icon QtMessageBox::IconFor(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Exclamation:
        return QMessageBox::Warning;
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

MessageAnswer QtMessageBox::AnswerFor(QMessageBox::StandardButton clicked, MessageButtons buttons) {
    if (buttons == MessageButtons::Ok)
        return MessageAnswer::Ok;
    // Anything but an explicit Yes is the safe answer.
    return clicked == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

std::unique_ptr<QMessageBox> QtMessageBox::Build(const std::string& text, const std::string& title,
                                                 MessageIcon icon, MessageButtons buttons) const {
    auto box = std::make_unique<QMessageBox>(m_parent);
    box->setText(QString::fromStdString(text));
    box->setWindowTitle(QString::fromStdString(title));
    box->setIcon(IconFor(icon));
    if (buttons == MessageButtons::YesNo) {
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Questions here are about erasing: Enter alone must not say yes.
        box->setDefaultButton(QMessageBox::No);
        box->setEscapeButton(QMessageBox::No);
    } else {
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
    }
    // The box sets its own size when shown, no narrower than its layout's minimum: a strut across
    // the first row holds it as wide as its title needs. Added last, as setting the icon rebuilds
    // the layout.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout())) {
        grid->addItem(new QSpacerItem(TitleBarWidth(box->windowTitle(), *box), 0,
                                      QSizePolicy::Fixed, QSizePolicy::Minimum),
                      0, 0, 1, grid->columnCount());
    }
    return box;
}

MessageAnswer QtMessageBox::Show(const std::string& text, const std::string& title,
                                 MessageIcon icon, MessageButtons buttons) {
    if (beforeShow)
        beforeShow();
    const auto box = Build(text, title, icon, buttons);
    const auto clicked = static_cast<QMessageBox::StandardButton>(box->exec());
    return AnswerFor(clicked, buttons);
}

} // namespace nimbrel
