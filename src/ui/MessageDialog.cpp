#include "ui/MessageDialog.h"

#include "ui/Artwork.h"
#include "ui/PictureButton.h"
#include "ui/PictureCheckBox.h"
#include "ui/TitleWidth.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace nimbrel {

MessageDialog::MessageDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("frmMessBox");
    setWindowTitle("Message Box");
    setWindowIcon(ProgramIcon());

    m_lblMessage = new QLabel(this);
    m_lblMessage->setObjectName("lblMessage");
    m_lblMessage->setAlignment(Qt::AlignCenter);
    m_lblMessage->setMinimumWidth(260);

    m_Check1 = new PictureCheckBox("Don't show this message again.", this);
    m_Check1->setObjectName("Check1");
    connect(m_Check1, &PictureCheckBox::Click, this, [this] {
        if (onCheckClick)
            onCheckClick(m_Check1->Value() == 1);
    });

    auto* ok = new PictureButton("OK", this);
    ok->setObjectName("OKButton");
    // The box opens with OK in focus, so Enter closes it.
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &PictureButton::Click, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_Check1);
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lblMessage);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    m_titleStrut = new QSpacerItem(TitleBarWidth(windowTitle(), *this), 0, QSizePolicy::Fixed,
                                   QSizePolicy::Fixed);
    layout->addItem(m_titleStrut);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void MessageDialog::changeEvent(QEvent* event) {
    // The owner sets the title after construction; the fixed-size layout follows the strut.
    if (event->type() == QEvent::WindowTitleChange && m_titleStrut != nullptr) {
        m_titleStrut->changeSize(TitleBarWidth(windowTitle(), *this), 0, QSizePolicy::Fixed,
                                 QSizePolicy::Fixed);
        layout()->invalidate();
    }
    QDialog::changeEvent(event);
}

void MessageDialog::SetMessage(const QString& text) {
    m_lblMessage->setText(text);
}

} // namespace nimbrel
