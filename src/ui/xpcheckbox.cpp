#include "ui/xpcheckbox.h"

#include "ui/GlyphControl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

namespace nimbrel {
namespace {

Qt::CheckState StateOf(int value) {
    // Numbers other than 1 and 2 count as clear.
    return value == 1 ? Qt::Checked : value == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

} // namespace

const QColor xpcheckbox::kDisabledCaption(161, 161, 146);

xpcheckbox::xpcheckbox(QWidget* parent, PointerTracking::Services pointer)
    : QCheckBox(parent),
      m_pointer(*this, std::move(pointer), [this] { update(); }, [this] { emit MouseOut(); }) {
    connect(this, &QAbstractButton::clicked, this, [this] { emit Click(); });
    setMinimumHeight(GlyphControl::Twips(*this, GlyphControl::kMinHeightTwips));
}

xpcheckbox::xpcheckbox(const QString& caption, QWidget* parent, PointerTracking::Services pointer)
    : xpcheckbox(parent, std::move(pointer)) {
    setText(caption);
}

int xpcheckbox::Value() const {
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

// PropertyChanged goes out even when the value is the same as before.
void xpcheckbox::SetValue(int value) {
    setCheckState(StateOf(value));
    emit PropertyChanged(QStringLiteral("Value"));
    update();
}

// Qt calls this during a click, before it emits clicked, so a Click handler already reads the new
// value. Clicking never leads to 2; only code can set that.
void xpcheckbox::nextCheckState() {
    // A grey box turns clear, not ticked.
    setCheckState(Value() == 0 ? Qt::Checked : Qt::Unchecked);
    m_pointer.ShowNormal();
}

void xpcheckbox::SetEnabled(bool enabled) {
    setEnabled(enabled);
    emit PropertyChanged(QStringLiteral("Enabled"));
}

void xpcheckbox::SetCaption(const QString& caption) {
    setText(caption);
    emit PropertyChanged(QStringLiteral("Caption"));
}

void xpcheckbox::SetFont(const QFont& font) {
    setFont(font);
    emit PropertyChanged(QStringLiteral("Font"));
}

QColor xpcheckbox::BackColor() const {
    // Until a colour is set, the palette's button colour is reported, so it follows palette
    // changes.
    return m_backColor ? *m_backColor : palette().color(QPalette::Button);
}

void xpcheckbox::SetBackColor(const QColor& color) {
    m_backColor = color;
    emit PropertyChanged(QStringLiteral("BackColor"));
    update();
}

QColor xpcheckbox::ForeColor() const {
    // Black is what a light palette gives; a dark one gives a light text that can be read on it.
    return m_foreColor ? *m_foreColor : palette().color(QPalette::WindowText);
}

void xpcheckbox::SetForeColor(const QColor& color) {
    m_foreColor = color;
    emit PropertyChanged(QStringLiteral("ForeColor"));
    update();
}

void xpcheckbox::InitProperties() {
    setCheckState(Qt::Unchecked);
    setText(objectName());
    setEnabled(true);
    setFont(QFont());
    setAttribute(Qt::WA_SetFont, false);
    m_backColor.reset();
    m_foreColor.reset();
    update();
}

void xpcheckbox::ReadProperties(const QVariantMap& bag) {
    setCheckState(StateOf(bag.value(QStringLiteral("Value"), 0).toInt()));
    setText(bag.value(QStringLiteral("Caption"), objectName()).toString());
    setEnabled(bag.value(QStringLiteral("Enabled"), true).toBool());
    if (const auto font = bag.find(QStringLiteral("Font")); font != bag.end())
        setFont(font->value<QFont>());
    if (const auto back = bag.find(QStringLiteral("BackColor")); back != bag.end())
        m_backColor = back->value<QColor>();
    if (const auto fore = bag.find(QStringLiteral("ForeColor")); fore != bag.end())
        m_foreColor = fore->value<QColor>();
    else
        m_foreColor.reset();
    update();
}

void xpcheckbox::WriteProperties(QVariantMap& bag) const {
    if (Value() != 0)
        bag.insert(QStringLiteral("Value"), Value());
    if (text() != objectName())
        bag.insert(QStringLiteral("Caption"), text());
    if (testAttribute(Qt::WA_ForceDisabled))
        bag.insert(QStringLiteral("Enabled"), false);
    if (testAttribute(Qt::WA_SetFont))
        bag.insert(QStringLiteral("Font"), font());
    if (m_backColor)
        bag.insert(QStringLiteral("BackColor"), *m_backColor);
    if (m_foreColor && *m_foreColor != QColor(Qt::black))
        bag.insert(QStringLiteral("ForeColor"), *m_foreColor);
}

int xpcheckbox::CurrentCell() const {
    using Look = PointerTracking::Look;
    // Each value has its own run of four cells, starting at 0, 4 and 8, and LookIndex picks the
    // cell within it. A grey box with look index 1 uses cell 2 * 4 + 1 = 9.
    return Value() * 4 + GlyphControl::LookIndex(*this, m_pointer.CurrentLook() == Look::Pressed,
                                                 m_pointer.CurrentLook() == Look::Hover);
}

QColor xpcheckbox::CaptionColor() const {
    return isEnabled() ? ForeColor() : kDisabledCaption;
}

QRect xpcheckbox::GlyphRect() const {
    return GlyphControl::GlyphRect(*this);
}

QRect xpcheckbox::CaptionRect() const {
    return GlyphControl::CaptionRect(*this);
}

void xpcheckbox::SetPictures(const PictureClip& clip) {
    m_testPictures = clip;
    update();
}

PictureClip xpcheckbox::Pictures(qreal ratio) const {
    // Pictures set through SetPictures win over the built-in ones and are used at every pixel
    // ratio.
    if (!m_testPictures.IsNull())
        return m_testPictures;
    return PictureClip::Load(QStringLiteral(":/xpcheckbox"), QSize(kGlyph, kGlyph),
                             ratio);
}

QSize xpcheckbox::sizeHint() const {
    return GlyphControl::SizeHint(*this);
}

QSize xpcheckbox::minimumSizeHint() const {
    return sizeHint();
}

void xpcheckbox::paintEvent(QPaintEvent*) {
    GlyphControl::Paint(
        *this, [this](qreal ratio) { return Pictures(ratio); }, CurrentCell(), m_backColor,
        CaptionColor());
}

bool xpcheckbox::hitButton(const QPoint& pos) const {
    // Glyph and caption react as one.
    return rect().contains(pos);
}

void xpcheckbox::changeEvent(QEvent* event) {
    // A box disabled under the pointer would otherwise keep its hover or pressed look.
    if (event->type() == QEvent::EnabledChange)
        m_pointer.ShowNormal();
    QCheckBox::changeEvent(event);
    update();
}

void xpcheckbox::keyPressEvent(QKeyEvent* event) {
    emit KeyDown(event);
    // Keys that produce no text, such as the arrows, raise KeyDown alone.
    if (!event->text().isEmpty())
        emit KeyPress(event);
    QCheckBox::keyPressEvent(event);
}

void xpcheckbox::keyReleaseEvent(QKeyEvent* event) {
    emit KeyUp(event);
    QCheckBox::keyReleaseEvent(event);
}

void xpcheckbox::mousePressEvent(QMouseEvent* event) {
    m_pointer.MouseDown(isEnabled());
    emit MouseDown(event);
    QCheckBox::mousePressEvent(event);
}

void xpcheckbox::mouseMoveEvent(QMouseEvent* event) {
    // The tracker sees every move first and decides whether listeners hear of it; Qt gets the
    // event either way.
    if (m_pointer.MouseMove(*event, isEnabled()))
        emit MouseMove(event);
    QCheckBox::mouseMoveEvent(event);
}

void xpcheckbox::mouseReleaseEvent(QMouseEvent* event) {
    // Qt toggles the box in its own release handler, so a MouseUp listener still reads the old
    // value, and Click follows later.
    emit MouseUp(event);
    // The click that follows redraws the box.
    QCheckBox::mouseReleaseEvent(event);
}

void xpcheckbox::enterEvent(QEnterEvent* event) {
    m_pointer.Enter();
    QCheckBox::enterEvent(event);
}

void xpcheckbox::leaveEvent(QEvent* event) {
    m_pointer.Leave();
    QCheckBox::leaveEvent(event);
}

} // namespace nimbrel
