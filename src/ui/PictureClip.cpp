/*
 * Loads picture strips, caches them and paints or copies single cells out of them. A caller can
 * take the ratio from TargetRatio, pass it to Load and draw with the result; Draw and GraphicCell
 * both find their pixels through Source. A strip that could not be loaded has no cells, so Draw
 * does nothing and GraphicCell returns a null pixmap.
 */
#include "ui/PictureClip.h"

#include "ui/Artwork.h"

#include <map>
#include <QCoreApplication>
#include <QFile>
#include <QPaintEngine>
#include <QPainter>
#include <utility>

namespace nimbrel {

PictureClip::PictureClip(QPixmap strip, QSize cell) : m_strip(std::move(strip)), m_cell(cell) {
    const qreal ratio = m_strip.devicePixelRatio();
    const qreal cellPixels = m_cell.width() * ratio;
    // The 0.001 keeps a quotient just under a whole number from losing a cell; a clearly partial
    // last cell is not counted. A 104-pixel strip at 2x with 13-wide cells gives 104 / 26 = 4.
    m_cells = m_cell.isEmpty() || m_strip.isNull()
                  ? 0
                  : static_cast<int>(m_strip.width() / cellPixels + 0.001);
}

PictureClip PictureClip::Load(const QString& name, QSize cell, qreal devicePixelRatio) {
    InitResources();
    // Asked at every paint: the strip is looked for once per name and density wanted.
    const bool wantsDense = devicePixelRatio > 1.0;
    // Pictures go with the application that made them.
    static std::map<std::pair<QString, bool>, PictureClip> loaded;
    [[maybe_unused]] static const bool cleared = (qAddPostRoutine([] { loaded.clear(); }), true);
    // cell is not part of the key: the first call for a name and density fixes the cell size.
    const auto key = std::make_pair(name, wantsDense);
    if (const auto found = loaded.find(key); found != loaded.end())
        return found->second;
    const bool dense = wantsDense && QFile::exists(name + "@2x.png");
    QPixmap strip(dense ? name + "@2x.png" : name + ".png");
    strip.setDevicePixelRatio(dense ? 2.0 : 1.0);
    return loaded.emplace(key, PictureClip(strip, cell)).first->second;
}

qreal PictureClip::TargetRatio(QPainter& painter) {
    // While a widget is rendered into a picture, painter.device() can still be the widget; the
    // engine knows the real target.
    if (const QPaintEngine* engine = painter.paintEngine(); engine && engine->paintDevice())
        return engine->paintDevice()->devicePixelRatio();
    return painter.device() != nullptr ? painter.device()->devicePixelRatio() : 1.0;
}

QRectF PictureClip::Source(int index, const QRectF& inCell) const {
    const qreal ratio = m_strip.devicePixelRatio();
    // Cell 2 of a 13-wide strip at 2x starts at pixel (2 * 13 + 0) * 2 = 52.
    return QRectF((index * m_cell.width() + inCell.x()) * ratio, inCell.y() * ratio,
                  inCell.width() * ratio, inCell.height() * ratio);
}

void PictureClip::Draw(QPainter& painter, const QRectF& target, int index,
                       const QRectF& inCell) const {
    if (IsNull() || index < 0 || index >= m_cells || target.isEmpty())
        return;
    painter.drawPixmap(target, m_strip, Source(index, inCell));
}

QPixmap PictureClip::GraphicCell(int index) const {
    if (IsNull() || index < 0 || index >= m_cells)
        return {};
    QPixmap cell = m_strip.copy(Source(index, QRectF(QPointF(0, 0), QSizeF(m_cell))).toRect());
    cell.setDevicePixelRatio(m_strip.devicePixelRatio());
    return cell;
}

} // namespace nimbrel
