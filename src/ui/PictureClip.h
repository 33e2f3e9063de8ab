#pragma once

// A picture strip cut into numbered cells of one size, from which the owner-drawn controls paint
// their looks. The strip may be drawn at a higher density than the screen's pixels (2x for dense
// screens): cells and their parts are addressed in logical pixels, and the source rectangles it
// gives are in the strip's own pixels.

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

namespace nimbrel {

class PictureClip {
public:
    PictureClip() = default;
    // cell: the size of one cell in logical pixels; the strip's device pixel ratio says how many
    // of its pixels make one.
    PictureClip(QPixmap strip, QSize cell);

    // The strip stored as resource `name` (":/xpcmdbutton"), at 2x when the screen is denser
    // than 1x and a 2x strip exists. Loaded once per name and density.
    static PictureClip Load(const QString& name, QSize cell, qreal devicePixelRatio);

    // The density of what a painter paints on: the screen's, or a picture's when a control is
    // drawn into one.
    static qreal TargetRatio(QPainter& painter);

    bool IsNull() const { return m_strip.isNull() || m_cells == 0; }
    int Cells() const { return m_cells; }
    QSize CellSize() const { return m_cell; }
    const QPixmap& Strip() const { return m_strip; }

    // The part `inCell` (logical pixels, relative to the cell) of cell `index`, in the strip's
    // own pixels.
    QRectF Source(int index, const QRectF& inCell) const;
    // Draws the part `inCell` of cell `index` stretched over `target`.
    void Draw(QPainter& painter, const QRectF& target, int index, const QRectF& inCell) const;
    // One cell as a picture of its own.
    QPixmap GraphicCell(int index) const;

private:
    QPixmap m_strip;
    QSize m_cell;
    int m_cells = 0;
};

} // namespace nimbrel
