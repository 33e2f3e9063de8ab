#include "ui/xpradiobutton.h"

#include "ui/GlyphControl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

namespace nimbrel {

const QColor xpradiobutton::kDisabledCaption(161, 161, 146);

xpradiobutton::xpradiobutton(QWidget* parent, PointerTracking::Services pointer)
    : OwnerDrawnRelay(parent, std::move(pointer), {.normalOnClick = true}) {
    setMinimumHeight(GlyphControl::Twips(*this, GlyphControl::kMinHeightTwips));
}

xpradiobutton::xpradiobutton(const QString& caption, QWidget* parent,
                             PointerTracking::Services pointer)
    : xpradiobutton(parent, std::move(pointer)) {
    setText(caption);
}

// setChecked() does not raise clicked, hence no Click. Qt refuses to clear the selected button
// among auto-exclusive siblings; selecting another one clears it.
void xpradiobutton::SetValue(bool value) {
    setChecked(value);
    emit PropertyChanged(QStringLiteral("Value"));
    update();
}

void xpradiobutton::SetCaption(const QString& caption) {
    setText(caption);
    emit PropertyChanged(QStringLiteral("Caption"));
}

QColor xpradiobutton::BackColor() const {
    return m_backColor ? *m_backColor : palette().color(QPalette::Button);
}

void xpradiobutton::SetBackColor(const QColor& color) {
    m_backColor = color;
    emit PropertyChanged(QStringLiteral("BackColor"));
    update();
}

QColor xpradiobutton::ForeColor() const {
    return m_foreColor ? *m_foreColor : palette().color(QPalette::WindowText);
}

void xpradiobutton::SetForeColor(const QColor& color) {
    m_foreColor = color;
    emit PropertyChanged(QStringLiteral("ForeColor"));
    update();
}

int xpradiobutton::CurrentCell() const {
    using Look = PointerTracking::Look;
    return (isChecked() ? 4 : 0) + GlyphControl::LookIndex(*this,
                                                           Pointer().CurrentLook() == Look::Pressed,
                                                           Pointer().CurrentLook() == Look::Hover);
}

QColor xpradiobutton::CaptionColor() const {
    return isEnabled() ? ForeColor() : kDisabledCaption;
}

PictureClip xpradiobutton::Pictures(qreal ratio) const {
    return Strip(QStringLiteral(":/xpradiobutton"),
                 QSize(GlyphControl::kGlyph, GlyphControl::kGlyph), ratio);
}

QSize xpradiobutton::sizeHint() const {
    return GlyphControl::SizeHint(*this);
}

// The strip goes in as a function because the pixel ratio it depends on is supplied during
// painting. The background goes in as the optional itself, so unset stays distinct from a chosen
// colour.
void xpradiobutton::paintEvent(QPaintEvent*) {
    GlyphControl::Paint(
        *this, [this](qreal ratio) { return Pictures(ratio); }, CurrentCell(), m_backColor,
        CaptionColor());
}

} // namespace nimbrel
