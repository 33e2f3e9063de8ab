/*
 * Computes the layout of a button-like control from twips and paints it. GlyphRect, CaptionRect
 * and SizeHint all convert through Twips, so the size asked for and the painting agree at the
 * control's current DPI. Nothing is kept between calls: the caller picks the cell, and Paint draws
 * background, glyph, caption and focus frame in that order.
 */
#include "ui/GlyphControl.h"

#include <algorithm>
#include <QAbstractButton>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

namespace nimbrel {
namespace {

constexpr int kTwipsPerInch = 1440;

} // namespace

int GlyphControl::Twips(const QAbstractButton& control, int twips) {
    // Adding half of 1440 rounds to the nearest pixel instead of down: 195 twips give 13 pixels at
    // 96 DPI, and 20 at 144 DPI, where the exact value is 19.5.
    return (twips * control.logicalDpiX() + kTwipsPerInch / 2) / kTwipsPerInch;
}

QRect GlyphControl::GlyphRect(const QAbstractButton& control) {
    const int side = Twips(control, kGlyphTwips);
    return {0, (control.height() - side) / 2, side, side};
}

QRect GlyphControl::CaptionRect(const QAbstractButton& control) {
    const int left = Twips(control, kCaptionTwips);
    return {left, 0, std::max(0, control.width() - left), control.height()};
}

QSize GlyphControl::SizeHint(const QAbstractButton& control) {
    const QFontMetrics metrics(control.font());
    const QSize caption = metrics.size(Qt::TextShowMnemonic, control.text());
    return {Twips(control, kCaptionTwips) + caption.width() + 4,
            std::max({Twips(control, kMinHeightTwips), Twips(control, kGlyphTwips),
                      caption.height() + 2})};
}

int GlyphControl::LookIndex(const QAbstractButton& control, bool pressedLook, bool hoverLook) {
    // The order sets the priority: a disabled control gives 3 even while held down, and a press
    // outranks hover.
    if (!control.isEnabled())
        return 3;
    if (control.isDown() || pressedLook)
        return 2;
    return hoverLook ? 1 : 0;
}

void GlyphControl::Paint(QAbstractButton& control,
                         const std::function<PictureClip(qreal ratio)>& pictures, int cell,
                         std::optional<QColor> back, QColor caption) {
    QPainter painter(&control);
    const PictureClip clip = pictures(PictureClip::TargetRatio(painter));
    if (back)
        painter.fillRect(control.rect(), *back);
    clip.Draw(painter, GlyphRect(control), cell, QRectF(0, 0, kGlyph, kGlyph));

    QStyleOptionButton option;
    option.initFrom(&control);
    int flags = Qt::AlignLeft | Qt::AlignVCenter;
    flags |= control.style()->styleHint(QStyle::SH_UnderlineShortcut, &option, &control)
                 ? Qt::TextShowMnemonic
                 : Qt::TextHideMnemonic;
    painter.setPen(caption);
    painter.setFont(control.font());
    QRect drawn;
    painter.drawText(CaptionRect(control), flags, control.text(), &drawn);

    if (control.hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(&control);
        // drawn is the box the text really took, so the frame follows the caption, 2 pixels wider
        // on each side and cut at the control's edge.
        focus.rect = drawn.adjusted(-2, 0, 2, 0).intersected(control.rect());
        control.style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, &control);
    }
}

} // namespace nimbrel
