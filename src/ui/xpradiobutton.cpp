#include "ui/xpradiobutton.h"

#include "ui/GlyphControl.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

namespace nimbrel {

const QColor xpradiobutton::kDisabledCaption(161, 161, 146);

xpradiobutton::xpradiobutton(QWidget* parent, PointerTracking::Services pointer)
    : QRadioButton(parent),
      m_pointer(*this, std::move(pointer), [this] { update(); }, [this] { emit MouseOut(); }) {
    connect(this, &QAbstractButton::clicked, this, [this] {
        m_pointer.ShowNormal();
        emit Click();
    });
    setMinimumHeight(GlyphControl::Twips(*this, GlyphControl::kMinHeightTwips));
}

xpradiobutton::xpradiobutton(const QString& caption, QWidget* parent,
                             PointerTracking::Services pointer)
    : xpradiobutton(parent, std::move(pointer)) {
    setText(caption);
}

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
    return (isChecked() ? 4 : 0) +
           GlyphControl::LookIndex(*this, m_pointer.CurrentLook() == Look::Pressed,
                                   m_pointer.CurrentLook() == Look::Hover);
}

QColor xpradiobutton::CaptionColor() const {
    return isEnabled() ? ForeColor() : kDisabledCaption;
}

void xpradiobutton::SetPictures(const PictureClip& clip) {
    m_testPictures = clip;
    update();
}

PictureClip xpradiobutton::Pictures(qreal ratio) const {
    if (!m_testPictures.IsNull())
        return m_testPictures;
    return PictureClip::Load(QStringLiteral(":/xpradiobutton"),
                             QSize(GlyphControl::kGlyph, GlyphControl::kGlyph),
                             ratio);
}

QSize xpradiobutton::sizeHint() const {
    return GlyphControl::SizeHint(*this);
}

QSize xpradiobutton::minimumSizeHint() const {
    return sizeHint();
}

void xpradiobutton::paintEvent(QPaintEvent*) {
    GlyphControl::Paint(
        *this, [this](qreal ratio) { return Pictures(ratio); }, CurrentCell(), m_backColor,
        CaptionColor());
}

bool xpradiobutton::hitButton(const QPoint& pos) const {
    return rect().contains(pos);
}

void xpradiobutton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange)
        m_pointer.ShowNormal();
    QRadioButton::changeEvent(event);
    update();
}

void xpradiobutton::keyPressEvent(QKeyEvent* event) {
    emit KeyDown(event);
    if (!event->text().isEmpty())
        emit KeyPress(event);
    QRadioButton::keyPressEvent(event);
}

void xpradiobutton::keyReleaseEvent(QKeyEvent* event) {
    emit KeyUp(event);
    QRadioButton::keyReleaseEvent(event);
}

void xpradiobutton::mousePressEvent(QMouseEvent* event) {
    m_pointer.MouseDown(isEnabled());
    emit MouseDown(event);
    QRadioButton::mousePressEvent(event);
}

void xpradiobutton::mouseMoveEvent(QMouseEvent* event) {
    if (m_pointer.MouseMove(*event, isEnabled()))
        emit MouseMove(event);
    QRadioButton::mouseMoveEvent(event);
}

void xpradiobutton::mouseReleaseEvent(QMouseEvent* event) {
    emit MouseUp(event);
    QRadioButton::mouseReleaseEvent(event);
}

void xpradiobutton::enterEvent(QEnterEvent* event) {
    m_pointer.Enter();
    QRadioButton::enterEvent(event);
}

void xpradiobutton::leaveEvent(QEvent* event) {
    m_pointer.Leave();
    QRadioButton::leaveEvent(event);
}

} // namespace nimbrel
