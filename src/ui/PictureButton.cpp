/*
 * Draws a push button from one cell of a picture strip and keeps its stored properties. The
 * setters pass each value on and raise PropertyChanged; InitProperties and ReadProperties write
 * the same values without raising it themselves. When painting, CurrentCell turns the enabled
 * state, the pointer's look and State into a cell number, and NinePieces says how that cell is
 * spread over the button. Caption and focus frame go on top.
 */
#include "ui/PictureButton.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <utility>

namespace nimbrel {
namespace {

// Corners keep these pixels; edges and centre are stretched.
constexpr int kCorner = 3;

} // namespace

const QColor PictureButton::kDisabledCaption(161, 161, 146);

PictureButton::PictureButton(QWidget* parent, PointerTracking::Services pointer)
    // The pressed or hover look whether enabled or not: a disabled button gets no moves anyway.
    : OwnerDrawnRelay(parent, std::move(pointer),
                      {.enterClicks = true, .lookWhenDisabled = true, .normalOnRelease = true}) {
    // A window's buttons are not dialog defaults: Enter clicks the button that has the focus.
    setAutoDefault(false);
}

PictureButton::PictureButton(const QString& caption, QWidget* parent,
                             PointerTracking::Services pointer)
    : PictureButton(parent, std::move(pointer)) {
    // Written with setText, not SetCaption, so construction raises no PropertyChanged.
    setText(caption);
}

// For a 75 x 23 button the top-right corner goes to (72, 0) from (15, 0) in the cell, and the
// centre stretches 12 x 15 cell pixels over 69 x 17. A button must be more than 6 pixels wide and
// high, or the middle pieces have no area.
std::array<PictureButton::Piece, 9> PictureButton::NinePieces(QSize button) {
    const int w = button.width();
    const int h = button.height();
    const int c = kCorner;
    const int cw = kCellWidth;
    const int ch = kCellHeight;
    return {{
        {{0, 0, c, c}, {0, 0, c, c}},                                   // top-left
        {{w - c, 0, c, c}, {cw - c, 0, c, c}},                          // top-right
        {{w - c, h - c, c, c}, {cw - c, ch - c, c, c}},                 // bottom-right
        {{0, h - c, c, c}, {0, ch - c, c, c}},                          // bottom-left
        {{c, 0, w - 2 * c, c}, {c, 0, cw - 2 * c, c}},                  // top edge
        {{w - c, c, c, h - 2 * c}, {cw - c, c, c, ch - 2 * c}},         // right edge
        {{0, c, c, h - 2 * c}, {0, c, c, ch - 2 * c}},                  // left edge
        {{c, h - c, w - 2 * c, c}, {c, ch - c, cw - 2 * c, c}},         // bottom edge
        {{c, c, w - 2 * c, h - 2 * c}, {c, c, cw - 2 * c, ch - 2 * c}}, // centre
    }};
}

// Only 1 has a look of its own; other values are kept but draw as 0 does.
void PictureButton::SetState(int state) {
    m_state = state;
    emit PropertyChanged(QStringLiteral("State"));
    update();
}

void PictureButton::SetEnabled(bool enabled) {
    setEnabled(enabled);
    emit PropertyChanged(QStringLiteral("Enabled"));
}

void PictureButton::SetCaption(const QString& caption) {
    setText(caption);
    emit PropertyChanged(QStringLiteral("Caption"));
}

void PictureButton::SetFont(const QFont& font) {
    setFont(font);
    emit PropertyChanged(QStringLiteral("Font"));
}

void PictureButton::InitProperties() {
    m_state = 0;
    setEnabled(true);
    setText(objectName());
    setFont(QFont());
    // WriteProperties takes this flag as the sign of a font set on the button, so a new one stores
    // none.
    setAttribute(Qt::WA_SetFont, false);
    update();
}

void PictureButton::ReadProperties(const QVariantMap& bag) {
    m_state = bag.value(QStringLiteral("State"), 0).toInt();
    setEnabled(bag.value(QStringLiteral("Enabled"), true).toBool());
    setText(bag.value(QStringLiteral("Caption"), objectName()).toString());
    if (const auto font = bag.find(QStringLiteral("Font")); font != bag.end())
        setFont(font->value<QFont>());
    update();
}

void PictureButton::WriteProperties(QVariantMap& bag) const {
    if (m_state != 0)
        bag.insert(QStringLiteral("State"), m_state);
    // Set by an explicit disable: a button that is grey only because its parent is disabled is not
    // stored as disabled.
    if (testAttribute(Qt::WA_ForceDisabled))
        bag.insert(QStringLiteral("Enabled"), false);
    // ReadProperties fills a missing caption from the object name, so the name must be set before
    // reading.
    if (text() != objectName())
        bag.insert(QStringLiteral("Caption"), text());
    if (testAttribute(Qt::WA_SetFont))
        bag.insert(QStringLiteral("Font"), font());
}

// The order decides: disabled beats pressed, pressed beats hover, and State shows only on an
// enabled button at rest. isDown also covers a press by Space, which needs no pointer.
int PictureButton::CurrentCell() const {
    if (!isEnabled())
        return kDisabled;
    if (isDown() || Pointer().CurrentLook() == PointerTracking::Look::Pressed)
        return kPressed;
    if (Pointer().CurrentLook() == PointerTracking::Look::Hover)
        return kHover;
    return m_state == 1 ? kStateOne : kNormal;
}

QColor PictureButton::CaptionColor() const {
    return isEnabled() ? QColor(Qt::black) : kDisabledCaption;
}

PictureClip PictureButton::Pictures(qreal ratio) const {
    return Strip(QStringLiteral(":/xpcmdbutton"), QSize(kCellWidth, kCellHeight), ratio);
}

// A text of 80 x 16 gives 96 x 26; one of 40 x 13 stays at the 75 x 23 floor.
QSize PictureButton::sizeHint() const {
    const QFontMetrics metrics(font());
    // The call is qualified because the local text hides the member function.
    const QSize text = metrics.size(Qt::TextShowMnemonic, QAbstractButton::text());
    return {std::max(75, text.width() + 16), std::max(23, text.height() + 10)};
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const PictureClip clip = Pictures(PictureClip::TargetRatio(painter));
    const int cell = CurrentCell();
    for (const Piece& piece : NinePieces(size()))
        clip.Draw(painter, piece.target, cell, piece.source);

    // The caption, centred, with its access key shown as the style shows access keys.
    QStyleOptionButton option;
    initStyleOption(&option);
    int flags = Qt::AlignCenter;
    flags |= style()->styleHint(QStyle::SH_UnderlineShortcut, &option, this) ? Qt::TextShowMnemonic
                                                                             : Qt::TextHideMnemonic;
    QRect caption = rect();
    if (cell == kPressed)
        caption.translate(1, 1);
    painter.setPen(CaptionColor());
    painter.setFont(font());
    painter.drawText(caption, flags, text());

    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // Four pixels in from each side: 67 x 15 on a 75 x 23 button.
        focus.rect = rect().adjusted(kCorner + 1, kCorner + 1, -kCorner - 1, -kCorner - 1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace nimbrel
