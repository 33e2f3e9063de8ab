#pragma once

// A preview's items as a tree for a view: one row per step of the run that met items (under the
// caption the user ticks it by), inside it one row per kind, inside that the items. The group rows
// carry their totals: a step its share of the summary (space saved, files deleted, registry keys
// removed), a kind its count and the sizes of its items. Nothing is made per item but what a view
// asks for, so a preview of many thousand items opens at once.

#include "program/PreviewReport.h"

#include <QAbstractItemModel>
#include <string>
#include <vector>

namespace nimbrel {

// The caption a step's group goes by: the Cleaning tab's box for a step it gates, a plain name
// for the steps that always run ("Folders in the list", "Plugins", "Files in the list").
QString PreviewStepCaption(int step);
// A kind's group: "Files", "Registry keys", "Trash items", ...
QString PreviewKindCaption(PreviewKind kind);

class PreviewModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Column { kItem, kSize, kFiles, kKeys, kColumns };
    // What a row sorts by: the number for the figures, the text for the item.
    static constexpr int kSortRole = Qt::UserRole;
    // What the filter looks at: an item's text; nothing for a group, which shows when one of its
    // items does.
    static constexpr int kFilterRole = Qt::UserRole + 1;

    PreviewModel(const PreviewReport& report, std::string decimalSeparator,
                 QObject* parent = nullptr);

    const PreviewReport& Report() const { return m_report; }
    QString SpaceText(std::int64_t bytes) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    // What an index's internal id names: the row's parent. Entry 0 is the root.
    struct Parent {
        int group = -1; // -1: the root
        int kind = -1;  // -1: a step's group
    };
    enum class Level { Step, Kind, Item };
    Level LevelOf(const QModelIndex& index) const;
    const PreviewStepGroup& GroupOf(const QModelIndex& index) const;

    const PreviewReport& m_report;
    std::string m_decimal;
    std::vector<Parent> m_parents;
    std::vector<quintptr> m_groupEntry;             // per step group: its entry
    std::vector<std::vector<quintptr>> m_kindEntry; // per step group and kind: its entry
};

} // namespace nimbrel
