#pragma once

// Qt models over the engine's lists, so the main window's views show the engine's state as it
// changes and hand the user's selections back to it.

#include "core/TaskLog.h"
#include "keeplists/ListModel.h"

#include <functional>
#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <string>
#include <utility>
#include <vector>

class QAbstractItemView;
class QTimer;

namespace nimbrel {

// The task log as two columns, "Task" and "Status". Rows arrive through the log's own
// notifications; the model keeps its own count so each insertion is announced before it is read.
// While batched (a run is writing the log), the rows that come within a frame are announced
// together, one insertion a frame at most: a run that erases thousands of files adds a row for
// each, and a view that lays out and paints itself thousands of times over would cost the run
// more than the erasing. Flush announces what is held back at once (the run's end, Stop, a message
// box over the window), so what the user reads then is the whole log.
class TaskLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TaskLogModel(TaskLog& log, QObject* parent);
    ~TaskLogModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Stops listening to the log (before the log goes away).
    void Detach();

    // Rows are shown ten times a second: each showing lays the view out and repaints it whole
    // (about 1.7 ms), which at the screen's 60 Hz would cost more than the run's own work.
    static constexpr int kFrameMs = 100;
    // Turning batching off announces at once every row still held back.
    void SetBatched(bool batched);
    void Flush();

private:
    void Appended();
    void Cleared();

    TaskLog* m_log;
    int m_count = 0;
    bool m_batched = false;
    QTimer* m_frame;
};

// The log's rows as its view draws them: a row without a status (the summary, an abort) spans both
// columns and is wrapped into as many lines as it needs, so it reads whole at any width; every
// other row keeps one line, a long path cut in its middle by the view.
// During a run the view lays out and paints the rows in sight at every frame: a one-line row's
// size, its text as cut to its width and that text's glyph layout are kept from one frame to the
// next, so a frame shapes only the rows new to it, where the style would shape each cell's text
// several times over.
class TaskLogDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    // The view's width changed: the wrapped rows are measured again.
    void WidthChanged();
    static bool Spans(const QModelIndex& index);

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    // Forgets what was kept for another font; keeps the stores to a few screens of rows.
    void Keep(const QFont& font) const;
    const QStaticText& Shown(const QString& text, const QFontMetrics& metrics,
                             Qt::TextElideMode mode, int width) const;

    static constexpr qsizetype kKeptRows = 1024;
    mutable QFont m_keptFont;
    mutable QHash<QString, QSize> m_sizes;
    mutable QHash<std::pair<QString, int>, QStaticText> m_shown;
};

// The texts of a ListModel, as a list view shows them.
class ListItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Resets the view only when the texts differ, so a change of selection alone keeps the
    // view's scroll position.
    void SetItems(std::vector<std::string> items);

private:
    std::vector<std::string> m_items;
};

// Rows of a list view as wide as the view and no wider: a long text is elided to fit instead of
// widening every row (a list view with uniform item sizes makes all rows as wide as its last one).
class FitWidthDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Binds one list view to one ListModel both ways: the model's changes refresh the view's items,
// selection and current item; the user's selection and current item are written back, then
// onUserSelection runs (a list's click handler).
class ListBinding : public QObject {
    Q_OBJECT
public:
    ListBinding(QAbstractItemView& view, ListModel& list, std::function<void()> onUserSelection,
                QObject* parent);

    void Refresh();
    // Stops listening to the list (before the list goes away).
    void Detach();

    ListItemsModel& Items() { return *m_items; }

private:
    void FromView(bool selectionChanged);

    QAbstractItemView& m_view;
    ListModel* m_list;
    ListItemsModel* m_items;
    std::function<void()> m_onUserSelection;
    bool m_syncing = false;
};

} // namespace nimbrel
