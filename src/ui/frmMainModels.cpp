#include "ui/frmMainModels.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QStyle>
#include <QTimer>
#include <algorithm>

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

// The callbacks hold a bare this pointer and must be gone before the model is. The null check lets
// the destructor call this again after an explicit Detach. Afterwards the row count stays, but
// data() returns empty values.
void TaskLogModel::Detach() {
    if (m_log == nullptr)
        return;
    m_log->onAppended = nullptr;
    m_log->onCleared = nullptr;
    m_log = nullptr;
}

int TaskLogModel::rowCount(const QModelIndex& parent) const {
    // A table has no child rows, so a valid parent reports none.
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

QSize TaskLogDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    if (!Spans(index))
        return QStyledItemDelegate::sizeHint(option, index);
    // Measured across the whole view, which the row spans.
    QStyleOptionViewItem wrapped = option;
    initStyleOption(&wrapped, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(wrapped.widget);
    // The style wraps only within a valid rectangle; its height does not matter.
    if (view != nullptr)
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
    // A reset drops the view's selection and current item, which is why ListBinding::Refresh sets
    // both again afterwards.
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
    // setModel gives the view a new selection model, so the connections below must come after it.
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
    // Selecting below fires the signals that lead to FromView; without the flag, a half-restored
    // selection would be written into the list.
    m_syncing = true;
    m_items->SetItems(m_list->Items());
    QItemSelection selected;
    for (const int row : m_list->SelectedIndices())
        selected.select(m_items->index(row), m_items->index(row));
    QItemSelectionModel* selection = m_view.selectionModel();
    // The whole selection is applied in one step, replacing the old one. NoUpdate below then moves
    // the current item without touching it.
    selection->select(selected, QItemSelectionModel::ClearAndSelect);
    const int current = m_list->ListIndex();
    if (current >= 0)
        selection->setCurrentIndex(m_items->index(current), QItemSelectionModel::NoUpdate);
    else
        selection->clearCurrentIndex();
    m_syncing = false;
}

// Writes the view's state into the list row by row. Both signals do this, but only a changed
// selection goes on to run the click handler.
void ListBinding::FromView(bool selectionChanged) {
    if (m_syncing || m_list == nullptr)
        return;
    m_syncing = true;
    const QItemSelectionModel* selection = m_view.selectionModel();
    // The smaller count keeps the loop within both the list and the view's copy of it.
    const int count = std::min(m_list->Count(), m_items->rowCount());
    for (int row = 0; row < count; ++row)
        m_list->SetSelected(row, selection->isSelected(m_items->index(row)));
    const QModelIndex current = selection->currentIndex();
    m_list->SetListIndex(current.isValid() && current.row() < m_list->Count() ? current.row() : -1);
    // Cleared before the handler runs, so that changes the handler makes to the list reach the
    // view through Refresh.
    m_syncing = false;
    if (selectionChanged && m_onUserSelection)
        m_onUserSelection();
}

} // namespace nimbrel
