/*
 * Shows a radio button as a picture glyph with a caption, keeping the selection in Qt's own
 * checked state. CurrentCell joins that state with the pointer's look into a cell number, and
 * GlyphControl does the sizing and drawing. The two colours are optional and fall back to the
 * palette while unset.
 */
#include "ui/PictureRadioButton.h"

#include "ui/GlyphControl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

namespace nimbrel {

const QColor PictureRadioButton::kDisabledCaption(161, 161, 146);

PictureRadioButton::PictureRadioButton(QWidget* parent, PointerTracking::Services pointer)
    : OwnerDrawnRelay(parent, std::move(pointer), {.normalOnClick = true}) {
    // Twips again, turned into pixels for this control.
    setMinimumHeight(GlyphControl::Twips(*this, GlyphControl::kMinHeightTwips));
}

PictureRadioButton::PictureRadioButton(const QString& caption, QWidget* parent,
                                       PointerTracking::Services pointer)
    : PictureRadioButton(parent, std::move(pointer)) {
    setText(caption);
}

// In an exclusive group Qt does not let the selected button be cleared directly; selecting another
// one clears it. PropertyChanged is raised whether or not the state changed.
void PictureRadioButton::SetValue(bool value) {
    setChecked(value);
    emit PropertyChanged(QStringLiteral("Value"));
    update();
}

void PictureRadioButton::SetCaption(const QString& caption) {
    setText(caption);
    emit PropertyChanged(QStringLiteral("Caption"));
}

QColor PictureRadioButton::BackColor() const {
    return m_backColor ? *m_backColor : palette().color(QPalette::Button);
}

void PictureRadioButton::SetBackColor(const QColor& color) {
    m_backColor = color;
    emit PropertyChanged(QStringLiteral("BackColor"));
    update();
}

// Looked up at each call while unset, so a palette change shows at the next paint.
QColor PictureRadioButton::ForeColor() const {
    return m_foreColor ? *m_foreColor : palette().color(QPalette::WindowText);
}

void PictureRadioButton::SetForeColor(const QColor& color) {
    m_foreColor = color;
    emit PropertyChanged(QStringLiteral("ForeColor"));
    update();
}

// Clear cells start at 0 and selected ones at 4; the look is added, so both halves of the strip
// must hold their looks in the same order.
int PictureRadioButton::CurrentCell() const {
    using Look = PointerTracking::Look;
    return (isChecked() ? 4 : 0) + GlyphControl::LookIndex(*this,
                                                           Pointer().CurrentLook() == Look::Pressed,
                                                           Pointer().CurrentLook() == Look::Hover);
}

QColor PictureRadioButton::CaptionColor() const {
    return isEnabled() ? ForeColor() : kDisabledCaption;
}

PictureClip PictureRadioButton::Pictures(qreal ratio) const {
    return Strip(QStringLiteral(":/xpradiobutton"),
                 QSize(GlyphControl::kGlyph, GlyphControl::kGlyph), ratio);
}

QSize PictureRadioButton::sizeHint() const {
    return GlyphControl::SizeHint(*this);
}

// m_backColor is passed unresolved, so Paint can see whether a colour was set.
void PictureRadioButton::paintEvent(QPaintEvent*) {
    GlyphControl::Paint(
        *this, [this](qreal ratio) { return Pictures(ratio); }, CurrentCell(), m_backColor,
        CaptionColor());
}

} // namespace nimbrel
