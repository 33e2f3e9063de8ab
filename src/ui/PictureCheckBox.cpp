/*
 * Keeps a three-valued tick box on top of Qt's check state and picks the strip cell that shows it.
 * Value and StateOf translate between the numbers 0, 1, 2 and Qt's states, so the check state is
 * the one place where the value lives. Clicks come in through nextCheckState, writes from code
 * through SetValue, and both end in a repaint. Layout and drawing are handed to GlyphControl,
 * which gets the cell number and the colours from here.
 */
#include "ui/PictureCheckBox.h"

#include "ui/GlyphControl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

namespace nimbrel {
namespace {

// Numbers other than 1 and 2, negative ones included, give a clear box, so a stored value out of
// range does no more than clear it.
Qt::CheckState StateOf(int value) {
    return value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

} // namespace

const QColor PictureCheckBox::kDisabledCaption(161, 161, 146);

PictureCheckBox::PictureCheckBox(QWidget* parent, PointerTracking::Services pointer)
    : OwnerDrawnRelay(parent, std::move(pointer), {}) {
    // The least height is kept in twips and turned into pixels for this control.
    setMinimumHeight(GlyphControl::Twips(*this, GlyphControl::kMinHeightTwips));
}

PictureCheckBox::PictureCheckBox(const QString& caption, QWidget* parent,
                                 PointerTracking::Services pointer)
    : PictureCheckBox(parent, std::move(pointer)) {
    setText(caption);
}

int PictureCheckBox::Value() const {
    switch (checkState()) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    case Qt::Unchecked:
        break;
    }
    return 0;
}

// Raises PropertyChanged even when the value is the one already held.
void PictureCheckBox::SetValue(int value) {
    setCheckState(StateOf(value));
    emit PropertyChanged(QStringLiteral("Value"));
    update();
}

// Qt calls this when a click goes through: 0 becomes 1, while 1 and 2 become 0. Qt makes a box
// tristate once grey has been set, and its own version could then reach grey by clicking; this one
// cannot.
void PictureCheckBox::nextCheckState() {
    // A grey box turns clear, not ticked.
    setCheckState(Value() == 0 ? Qt::Checked : Qt::Unchecked);
    // The pressed or hover look ends with the click; the next move over the box brings hover back.
    Pointer().ShowNormal();
}

void PictureCheckBox::SetEnabled(bool enabled) {
    setEnabled(enabled);
    emit PropertyChanged(QStringLiteral("Enabled"));
}

void PictureCheckBox::SetCaption(const QString& caption) {
    setText(caption);
    emit PropertyChanged(QStringLiteral("Caption"));
}

void PictureCheckBox::SetFont(const QFont& font) {
    setFont(font);
    emit PropertyChanged(QStringLiteral("Font"));
}

// Unset, the colour is looked up at each call and so follows a palette change.
QColor PictureCheckBox::BackColor() const {
    return m_backColor ? *m_backColor : palette().color(QPalette::Button);
}

void PictureCheckBox::SetBackColor(const QColor& color) {
    m_backColor = color;
    emit PropertyChanged(QStringLiteral("BackColor"));
    update();
}

QColor PictureCheckBox::ForeColor() const {
    // Black is what a light palette gives; a dark one gives a light text that can be read on it.
    return m_foreColor ? *m_foreColor : palette().color(QPalette::WindowText);
}

void PictureCheckBox::SetForeColor(const QColor& color) {
    m_foreColor = color;
    emit PropertyChanged(QStringLiteral("ForeColor"));
    update();
}

void PictureCheckBox::InitProperties() {
    setCheckState(Qt::Unchecked);
    setText(objectName());
    setEnabled(true);
    setFont(QFont());
    // WriteProperties stores the font only when this flag is set.
    setAttribute(Qt::WA_SetFont, false);
    m_backColor.reset();
    m_foreColor.reset();
    update();
}

void PictureCheckBox::ReadProperties(const QVariantMap& bag) {
    setCheckState(StateOf(bag.value(QStringLiteral("Value"), 0).toInt()));
    setText(bag.value(QStringLiteral("Caption"), objectName()).toString());
    setEnabled(bag.value(QStringLiteral("Enabled"), true).toBool());
    if (const auto font = bag.find(QStringLiteral("Font")); font != bag.end())
        setFont(font->value<QFont>());
    if (const auto back = bag.find(QStringLiteral("BackColor")); back != bag.end())
        m_backColor = back->value<QColor>();
    // Without a stored colour the caption goes back to the palette's.
    if (const auto fore = bag.find(QStringLiteral("ForeColor")); fore != bag.end())
        m_foreColor = fore->value<QColor>();
    else
        m_foreColor.reset();
    update();
}

void PictureCheckBox::WriteProperties(QVariantMap& bag) const {
    if (Value() != 0)
        bag.insert(QStringLiteral("Value"), Value());
    if (text() != objectName())
        bag.insert(QStringLiteral("Caption"), text());
    // The box's own disabling, not a disabled parent's, is what gets stored.
    if (testAttribute(Qt::WA_ForceDisabled))
        bag.insert(QStringLiteral("Enabled"), false);
    if (testAttribute(Qt::WA_SetFont))
        bag.insert(QStringLiteral("Font"), font());
    if (m_backColor)
        bag.insert(QStringLiteral("BackColor"), *m_backColor);
    // Black counts as the default and is left out, so after reading back the palette decides.
    if (m_foreColor && *m_foreColor != QColor(Qt::black))
        bag.insert(QStringLiteral("ForeColor"), *m_foreColor);
}

// Four cells for each value: a clear box starts at cell 0, a ticked one at 4, a grey one at 8, and
// the look is added to that.
int PictureCheckBox::CurrentCell() const {
    using Look = PointerTracking::Look;
    return Value() * 4 + GlyphControl::LookIndex(*this, Pointer().CurrentLook() == Look::Pressed,
                                                 Pointer().CurrentLook() == Look::Hover);
}

// The disabled colour wins over a ForeColor that was set.
QColor PictureCheckBox::CaptionColor() const {
    return isEnabled() ? ForeColor() : kDisabledCaption;
}

QRect PictureCheckBox::GlyphRect() const {
    return GlyphControl::GlyphRect(*this);
}

QRect PictureCheckBox::CaptionRect() const {
    return GlyphControl::CaptionRect(*this);
}

PictureClip PictureCheckBox::Pictures(qreal ratio) const {
    return Strip(QStringLiteral(":/xpcheckbox"), QSize(kGlyph, kGlyph), ratio);
}

QSize PictureCheckBox::sizeHint() const {
    return GlyphControl::SizeHint(*this);
}

// The strip is passed as a function because the pixel ratio comes from Paint. The back colour goes
// as the optional itself, not through BackColor, so that an unset one can be told from a set one.
void PictureCheckBox::paintEvent(QPaintEvent*) {
    GlyphControl::Paint(
        *this, [this](qreal ratio) { return Pictures(ratio); }, CurrentCell(), m_backColor,
        CaptionColor());
}

} // namespace nimbrel
