#pragma once

// What the owner-drawn tick box and option button share: a 13 x 13 glyph at the left edge and the
// caption 300 twips from it, both centred vertically, on the control's back colour.

#include "ui/PictureClip.h"

#include <functional>
#include <optional>
#include <QColor>
#include <QRect>
#include <QSize>

class QAbstractButton;

namespace nimbrel {

class GlyphControl {
public:
    static constexpr int kGlyph = 13;
    static constexpr int kMinHeightTwips = 195;
    static constexpr int kGlyphTwips = 195;
    static constexpr int kCaptionTwips = 300;

    static int Twips(const QAbstractButton& control, int twips);
    static QRect GlyphRect(const QAbstractButton& control);
    static QRect CaptionRect(const QAbstractButton& control);
    static QSize SizeHint(const QAbstractButton& control);
    // The look within a value's group of four cells: 0 normal, 1 hover, 2 pressed, 3 disabled.
    static int LookIndex(const QAbstractButton& control, bool pressedLook, bool hoverLook);
    // back: the colour behind glyph and caption; none lets the container show through, as the
    // button face did in a window of that colour (a tab page here is not).
    // pictures: the strip for the density painted at.
    static void Paint(QAbstractButton& control,
                      const std::function<PictureClip(qreal ratio)>& pictures, int cell,
                      std::optional<QColor> back, QColor caption);
};

} // namespace nimbrel
