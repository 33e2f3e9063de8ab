#pragma once

// The plugin list's tick boxes drawn in the palette's text colour on its base colour, so an
// unticked box shows under a dark palette too (the style's box is drawn in shades of the window
// colour, which vanish on a dark base). Where the box goes and how a click ticks it stay the
// style's.

#include <QStyledItemDelegate>

namespace nimbrel {

class PaletteCheckDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace nimbrel
