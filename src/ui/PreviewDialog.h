#pragma once

// The window's preview: what the cleaning would erase, grouped by cleaner and kind, with each
// group's totals, the figures of the whole and the summary row the cleaning would write, a filter,
// and "Start Cleaning" (the dialog is accepted) or "Close".

#include "program/PreviewReport.h"

#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QTreeView;

namespace nimbrel {

class PreviewModel;
class PictureButton;

class PreviewDialog : public QDialog {
    Q_OBJECT
public:
    PreviewDialog(PreviewReport report, std::string decimalSeparator, QWidget* parent = nullptr);
    ~PreviewDialog() override;

    // The figures of the whole, as the summary row words them: "Space saved: 158.6 KB; Files
    // deleted: 47; Registry keys removed: 9".
    QString TotalText() const;
    // Shows only the items whose text holds the filter (letter case ignored), with their groups.
    void SetFilter(const QString& text);
    // How many items the filter lets through.
    std::size_t ShownItems() const { return m_shown; }

    QTreeView* Tree() const { return m_tree; }
    const QSortFilterProxyModel* Proxy() const { return m_proxy; }

private:
    void ShowCount();
    void Expand();

    PreviewReport m_report;
    PreviewModel* m_model = nullptr;
    QSortFilterProxyModel* m_proxy = nullptr;
    QTreeView* m_tree = nullptr;
    QLineEdit* m_filter = nullptr;
    QLabel* m_count = nullptr;
    std::size_t m_shown = 0;
};

} // namespace nimbrel
