#include "ui/PaletteCheckDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace nimbrel {

void PaletteCheckDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    if (!(item.features & QStyleOptionViewItem::HasCheckIndicator))
        return;
    const QWidget* widget = item.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &item, widget)
                          .adjusted(1, 1, -1, -1);
    const bool selected = (item.state & QStyle::State_Selected) != 0;
    const QPalette::ColorGroup group =
        (item.state & QStyle::State_Enabled) == 0 ? QPalette::Disabled : QPalette::Normal;
    const QColor back = item.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
    const QColor mark =
        item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillRect(box, back);
    painter->setPen(QPen(mark, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(box.adjusted(0, 0, -1, -1));
    if (item.checkState != Qt::Unchecked) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        const QRectF in = QRectF(box).adjusted(3, 3, -3, -3);
        if (item.checkState == Qt::PartiallyChecked) {
            painter->fillRect(in, mark);
        } else {
            QPainterPath tick;
            tick.moveTo(in.left(), in.center().y());
            tick.lineTo(in.left() + in.width() * 0.4, in.bottom());
            tick.lineTo(in.right(), in.top());
            painter->setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->drawPath(tick);
        }
    }
    painter->restore();
}

} // namespace nimbrel
