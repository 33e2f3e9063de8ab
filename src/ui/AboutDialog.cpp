#include "ui/AboutDialog.h"

#include "ui/Artwork.h"
#include "ui/PictureButton.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace nimbrel {
namespace {

QFrame* Line(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel* Text(QWidget* parent, const QString& text, const QString& name = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget* parent, std::function<void()> onSupport)
    : QDialog(parent), m_onSupport(std::move(onSupport)) {
    setObjectName("frmAbout");
    setWindowTitle("About Nimbrel");
    setWindowIcon(ProgramIcon());

    auto* picture = new QLabel(this);
    picture->setObjectName("picIcon");
    picture->setPixmap(ProgramIcon().pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* product = Text(this, "Nimbrel", "lblProductName");
    QFont bold = product->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.5);
    product->setFont(bold);
    auto* version = Text(this, "Version " NIMBREL_VERSION_TEXT, "lblVersion");

    auto* support = new PictureButton("Su&pport", this);
    support->setObjectName("cmdSupport");
    connect(support, &PictureButton::Click, this, [this] {
        if (m_onSupport)
            m_onSupport();
    });
    auto* ok = new PictureButton("&OK", this);
    ok->setObjectName("cmdOK");
    // The box opens with OK in focus, so Enter closes it.
    ok->setDefault(true);
    ok->setFocus();
    connect(ok, &PictureButton::Click, this, &QDialog::accept);

    auto* text = new QVBoxLayout;
    text->addWidget(product);
    text->addWidget(version);
    text->addWidget(Line(this));
    text->addWidget(
        Text(this, "Erases the traces that using a computer leaves behind.", "lblDescription"));
    text->addWidget(Text(this, "Free software for careful people.", "lblFree"));

    auto* top = new QHBoxLayout;
    top->addWidget(picture);
    top->addSpacing(12);
    top->addLayout(text, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(support);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Line(this));
    layout->addLayout(buttons);
    // A fixed box, sized to what it holds.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (auto* label : findChildren<QLabel*>())
        if (label->wordWrap())
            label->setMinimumWidth(300);
}

} // namespace nimbrel
