#include "ui/MainWindowModels.h"

#include <algorithm>
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <QtMath>
#include <QTreeView>

namespace nimbrel {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TaskLogModel::TaskLogModel(TaskLog& log, QObject* parent)
    : QAbstractTableModel(parent), m_log(&log), m_count(static_cast<int>(log.RowCount())),
      m_frame(new QTimer(this)) {
    m_frame->setSingleShot(true);
    m_frame->setInterval(kFrameMs);
    connect(m_frame, &QTimer::timeout, this, &TaskLogModel::Flush);
    log.onAppended = [this](const TaskRow&) { Appended(); };
    log.onCleared = [this] { Cleared(); };
}

TaskLogModel::~TaskLogModel() {
    Detach();
}

void TaskLogModel::Detach() {
    if (m_log == nullptr)
        return;
    m_log->onAppended = nullptr;
    m_log->onCleared = nullptr;
    m_log = nullptr;
}

int TaskLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

int TaskLogModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant TaskLogModel::data(const QModelIndex& index, int role) const {
    if (m_log == nullptr || !index.isValid() || index.row() >= m_count ||
        index.row() >= static_cast<int>(m_log->RowCount()))
        return {};
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const TaskRow& row = m_log->Rows()[static_cast<std::size_t>(index.row())];
    return Q(index.column() == 0 ? row.task : row.status);
}

QVariant TaskLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QStringLiteral("Task") : QStringLiteral("Status");
}

void TaskLogModel::Appended() {
    if (!m_batched) {
        Flush();
        return;
    }
    // The first row held back starts the frame; the rows after it join its batch.
    if (!m_frame->isActive())
        m_frame->start();
}

void TaskLogModel::Flush() {
    m_frame->stop();
    // The log holds the rows already; only the count this model announced lags behind.
    const int target = m_log == nullptr ? m_count : static_cast<int>(m_log->RowCount());
    if (target <= m_count)
        return;
    beginInsertRows(QModelIndex(), m_count, target - 1);
    m_count = target;
    endInsertRows();
}

void TaskLogModel::SetBatched(bool batched) {
    m_batched = batched;
    if (!batched)
        Flush();
}

void TaskLogModel::Cleared() {
    m_frame->stop();
    beginResetModel();
    m_count = static_cast<int>(m_log->RowCount());
    endResetModel();
}

bool TaskLogDelegate::Spans(const QModelIndex& index) {
    return index.column() == 0 && index.siblingAtColumn(1).data().toString().isEmpty();
}

void TaskLogDelegate::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (Spans(index))
        option->features |= QStyleOptionViewItem::WrapText;
    else
        option->features &= ~QStyleOptionViewItem::WrapText;
}

void TaskLogDelegate::Keep(const QFont& font) const {
    if (font != m_keptFont) {
        m_keptFont = font;
        m_sizes.clear();
        m_shown.clear();
    }
    if (m_sizes.size() > kKeptRows)
        m_sizes.clear();
    if (m_shown.size() > kKeptRows)
        m_shown.clear();
}

const QStaticText& TaskLogDelegate::Shown(const QString& text, const QFontMetrics& metrics,
                                          Qt::TextElideMode mode, int width) const {
    const auto key = std::make_pair(text, width);
    auto found = m_shown.find(key);
    if (found == m_shown.end()) {
        QStaticText shown(metrics.elidedText(text, mode, width));
        shown.setTextFormat(Qt::PlainText);
        shown.setPerformanceHint(QStaticText::AggressiveCaching);
        found = m_shown.insert(key, shown);
    }
    return *found;
}

void TaskLogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    if (Spans(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = cell.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // The style draws the cell (background, selection, focus) without its text, then the text
    // goes where and how the style would put it: cut to the cell, in the cell's colours.
    const QString text = cell.text;
    cell.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    if (text.isEmpty())
        return;
    Keep(cell.font);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget)
                           .adjusted(margin, 0, -margin, 0);
    if (room.width() <= 0)
        return;
    const QStaticText& shown = Shown(text, cell.fontMetrics, cell.textElideMode, room.width());
    const QSize size(room.width(), qCeil(shown.size().height()));
    const QRect line = QStyle::alignedRect(
        cell.direction, QStyle::visualAlignment(cell.direction, cell.displayAlignment), size, room);
    QPalette::ColorGroup group =
        cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    painter->setClipRect(cell.rect);
    painter->setFont(cell.font);
    painter->setPen(cell.palette.color(
        group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    const int shownWidth = qCeil(shown.size().width());
    const bool right =
        QStyle::visualAlignment(cell.direction, cell.displayAlignment) & Qt::AlignRight;
    painter->drawStaticText(right ? line.right() + 1 - shownWidth : line.left(), line.top(), shown);
    painter->restore();
}

QSize TaskLogDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    if (!Spans(index)) {
        // One line: the size follows from the text and the font alone.
        Keep(option.font);
        const QString text = index.data(Qt::DisplayRole).toString();
        auto found = m_sizes.find(text);
        if (found == m_sizes.end())
            found = m_sizes.insert(text, QStyledItemDelegate::sizeHint(option, index));
        return *found;
    }
    // Measured across the columns the row spans, as the view paints it: narrower than the view
    // while no scroll bar shows, since the columns leave room for one.
    QStyleOptionViewItem wrapped = option;
    initStyleOption(&wrapped, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(wrapped.widget);
    // The style wraps only within a valid rectangle; its height does not matter.
    if (const auto* tree = qobject_cast<const QTreeView*>(view))
        wrapped.rect = QRect(0, 0, tree->header()->length(), 1);
    else if (view != nullptr)
        wrapped.rect = QRect(0, 0, view->viewport()->width(), 1);
    const QStyle* style = view != nullptr ? view->style() : QApplication::style();
    return style->sizeFromContents(QStyle::CT_ItemViewItem, &wrapped, QSize(), wrapped.widget);
}

void TaskLogDelegate::WidthChanged() {
    emit sizeHintChanged(QModelIndex());
}

int ListItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

QVariant ListItemsModel::data(const QModelIndex& index, int role) const {
    // The tooltip holds the whole text: the view cuts long paths down to fit.
    if (!index.isValid() || index.row() >= rowCount() ||
        (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    return Q(m_items[static_cast<std::size_t>(index.row())]);
}

void ListItemsModel::SetItems(std::vector<std::string> items) {
    if (items == m_items)
        return;
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

QSize FitWidthDelegate::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // No width of its own: the view lays each row across its width and elides what does not fit.
    return {0, QStyledItemDelegate::sizeHint(option, index).height()};
}

ListBinding::ListBinding(QAbstractItemView& view, ListModel& list,
                         std::function<void()> onUserSelection, QObject* parent)
    : QObject(parent), m_view(view), m_list(&list), m_items(new ListItemsModel(this)),
      m_onUserSelection(std::move(onUserSelection)) {
    m_view.setModel(m_items);
    QItemSelectionModel* selection = m_view.selectionModel();
    connect(selection, &QItemSelectionModel::selectionChanged, this, [this] { FromView(true); });
    connect(selection, &QItemSelectionModel::currentChanged, this, [this] { FromView(false); });
    list.onChanged = [this] { Refresh(); };
    Refresh();
}

void ListBinding::Detach() {
    if (m_list != nullptr)
        m_list->onChanged = nullptr;
    m_list = nullptr;
}

void ListBinding::Refresh() {
    // A change the view itself is writing back needs no refresh.
    if (m_syncing || m_list == nullptr)
        return;
    m_syncing = true;
    m_items->SetItems(m_list->Items());
    QItemSelection selected;
    for (const int row : m_list->SelectedIndices())
        selected.select(m_items->index(row), m_items->index(row));
    QItemSelectionModel* selection = m_view.selectionModel();
    selection->select(selected, QItemSelectionModel::ClearAndSelect);
    const int current = m_list->ListIndex();
    if (current >= 0)
        selection->setCurrentIndex(m_items->index(current), QItemSelectionModel::NoUpdate);
    else
        selection->clearCurrentIndex();
    m_syncing = false;
}

void ListBinding::FromView(bool selectionChanged) {
    if (m_syncing || m_list == nullptr)
        return;
    m_syncing = true;
    const QItemSelectionModel* selection = m_view.selectionModel();
    const int count = std::min(m_list->Count(), m_items->rowCount());
    for (int row = 0; row < count; ++row)
        m_list->SetSelected(row, selection->isSelected(m_items->index(row)));
    const QModelIndex current = selection->currentIndex();
    m_list->SetListIndex(current.isValid() && current.row() < m_list->Count() ? current.row() : -1);
    m_syncing = false;
    if (selectionChanged && m_onUserSelection)
        m_onUserSelection();
}

} // namespace nimbrel
