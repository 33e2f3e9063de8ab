#include "ui/PreviewModel.h"

#include "core/CleaningOptions.h"
#include "core/CleaningRun.h"
#include "core/RunTexts.h"
#include "ui/CleaningCaptions.h"

namespace nimbrel {
namespace {

// An item in one line, as a user reads it: control characters written as \n, \t, \xHH, and
// everything else (the backslashes of a registry key included) as it is.
QString Shown(const std::string& what) {
    std::string text;
    text.reserve(what.size());
    for (const char c : what) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            text += c;
            continue;
        }
        const std::string escaped = OneLine(std::string(1, c));
        text += escaped;
    }
    return QString::fromStdString(text);
}

} // namespace

QString PreviewStepCaption(int step) {
    for (const CleaningRun::Step& s : CleaningRun::Steps()) {
        if (s.number != step)
            continue;
        if (s.gate != nullptr) {
            if (const char* caption = CleanCaption(CleaningOptions::CleanSettingIndex(s.gate)))
                return QString::fromUtf8(caption);
        }
        switch (step) {
        case 12:
            return QStringLiteral("Folders in the list");
        case 18:
            return QStringLiteral("Plugins");
        case 20:
            return QStringLiteral("Files in the list");
        default:
            break;
        }
        return QStringLiteral("Step %1").arg(step);
    }
    // Before the steps: what start-up erases (a killed save's leftovers).
    return QStringLiteral("Before the cleaning");
}

QString PreviewKindCaption(PreviewKind kind) {
    switch (kind) {
    case PreviewKind::File:
        return QStringLiteral("Files");
    case PreviewKind::Folder:
        return QStringLiteral("Folders");
    case PreviewKind::RegistryKey:
        return QStringLiteral("Registry keys");
    case PreviewKind::RegistryValue:
        return QStringLiteral("Registry values");
    case PreviewKind::CacheEntry:
        return QStringLiteral("Cache entries");
    case PreviewKind::HistoryEntry:
        return QStringLiteral("History entries");
    case PreviewKind::TrashItem:
        return QStringLiteral("Trash items");
    case PreviewKind::Clipboard:
        return QStringLiteral("Clipboard");
    case PreviewKind::ListEntry:
        return QStringLiteral("List entries");
    }
    return QStringLiteral("Items");
}

PreviewModel::PreviewModel(const PreviewReport& report, std::string decimalSeparator,
                           QObject* parent)
    : QAbstractItemModel(parent), m_report(report), m_decimal(std::move(decimalSeparator)) {
    m_parents.push_back(Parent{});
    for (std::size_t g = 0; g < report.groups.size(); ++g) {
        m_groupEntry.push_back(m_parents.size());
        m_parents.push_back(Parent{static_cast<int>(g), -1});
        m_kindEntry.emplace_back();
        for (std::size_t k = 0; k < report.groups[g].kinds.size(); ++k) {
            m_kindEntry.back().push_back(m_parents.size());
            m_parents.push_back(Parent{static_cast<int>(g), static_cast<int>(k)});
        }
    }
}

QString PreviewModel::SpaceText(std::int64_t bytes) const {
    return QString::fromStdString(nimbrel::SpaceText(bytes, m_decimal));
}

PreviewModel::Level PreviewModel::LevelOf(const QModelIndex& index) const {
    const Parent& p = m_parents[index.internalId()];
    if (p.group < 0)
        return Level::Step;
    return p.kind < 0 ? Level::Kind : Level::Item;
}

const PreviewStepGroup& PreviewModel::GroupOf(const QModelIndex& index) const {
    const Parent& p = m_parents[index.internalId()];
    return m_report.groups[static_cast<std::size_t>(p.group < 0 ? index.row() : p.group)];
}

QModelIndex PreviewModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column < 0 || column >= kColumns || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr{0});
    const auto g = static_cast<std::size_t>(
        LevelOf(parent) == Level::Step ? parent.row() : m_parents[parent.internalId()].group);
    if (LevelOf(parent) == Level::Step)
        return createIndex(row, column, m_groupEntry[g]);
    return createIndex(row, column, m_kindEntry[g][static_cast<std::size_t>(parent.row())]);
}

QModelIndex PreviewModel::parent(const QModelIndex& child) const {
    if (!child.isValid())
        return {};
    const Parent& p = m_parents[child.internalId()];
    if (p.group < 0)
        return {};
    if (p.kind < 0)
        return createIndex(p.group, 0, quintptr{0});
    return createIndex(p.kind, 0, m_groupEntry[static_cast<std::size_t>(p.group)]);
}

int PreviewModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid())
        return static_cast<int>(m_report.groups.size());
    if (parent.column() != 0)
        return 0;
    const PreviewStepGroup& group = GroupOf(parent);
    switch (LevelOf(parent)) {
    case Level::Step:
        return static_cast<int>(group.kinds.size());
    case Level::Kind:
        return static_cast<int>(group.kinds[static_cast<std::size_t>(parent.row())].items.size());
    case Level::Item:
        break;
    }
    return 0;
}

int PreviewModel::columnCount(const QModelIndex&) const {
    return kColumns;
}

QVariant PreviewModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() ||
        (role != Qt::DisplayRole && role != kSortRole && role != Qt::ToolTipRole &&
         role != Qt::TextAlignmentRole && role != kFilterRole))
        return {};
    if (role == kFilterRole && (index.column() != kItem || LevelOf(index) != Level::Item))
        return QString();
    if (role == Qt::TextAlignmentRole)
        return index.column() == kItem ? QVariant()
                                       : QVariant(int(Qt::AlignRight | Qt::AlignVCenter));
    const bool sorting = role == kSortRole;
    const PreviewStepGroup& group = GroupOf(index);
    const auto number = [&](std::int64_t value, const QString& shown) -> QVariant {
        return sorting ? QVariant(qlonglong(value)) : QVariant(shown);
    };
    switch (LevelOf(index)) {
    case Level::Step:
        switch (index.column()) {
        case kItem:
            if (role == Qt::ToolTipRole)
                return QStringLiteral("Step %1 of 20").arg(group.step);
            return sorting ? QVariant(group.step)
                           : QVariant(QStringLiteral("%1  (%2)")
                                          .arg(PreviewStepCaption(group.step))
                                          .arg(group.itemCount));
        case kSize:
            return number(group.figures.bytesFreed, SpaceText(group.figures.bytesFreed));
        case kFiles:
            return number(group.figures.filesDeleted, QString::number(group.figures.filesDeleted));
        case kKeys:
            return number(group.figures.registryKeysRemoved,
                          QString::number(group.figures.registryKeysRemoved));
        }
        break;
    case Level::Kind: {
        const PreviewKindGroup& kind = group.kinds[static_cast<std::size_t>(index.row())];
        if (index.column() == kItem)
            return sorting ? QVariant(static_cast<int>(kind.kind))
                           : QVariant(QStringLiteral("%1  (%2)")
                                          .arg(PreviewKindCaption(kind.kind))
                                          .arg(kind.items.size()));
        if (index.column() == kSize && kind.bytes > 0)
            return number(static_cast<std::int64_t>(kind.bytes),
                          SpaceText(static_cast<std::int64_t>(kind.bytes)));
        break;
    }
    case Level::Item: {
        const Parent& p = m_parents[index.internalId()];
        const PreviewKindGroup& kind = group.kinds[static_cast<std::size_t>(p.kind)];
        const PreviewItem& item = m_report.items[kind.items[static_cast<std::size_t>(index.row())]];
        if (index.column() == kItem)
            return Shown(item.what); // the whole of it in the tooltip, where the view elides it
        if (index.column() == kSize && item.size) {
            const auto size = static_cast<std::int64_t>(*item.size);
            if (role == Qt::ToolTipRole)
                return QStringLiteral("%1 bytes").arg(size);
            return number(size, SpaceText(size));
        }
        break;
    }
    }
    return {};
}

QVariant PreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::ToolTipRole) {
        switch (section) {
        case kSize:
            return QStringLiteral("A file's size; for a cleaner, the space it saves");
        case kFiles:
            return QStringLiteral("The files a cleaner deletes, as the summary counts them");
        case kKeys:
            return QStringLiteral("The registry keys a cleaner removes, as the summary counts "
                                  "them");
        default:
            return {};
        }
    }
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case kItem:
        return QStringLiteral("What would go");
    case kSize:
        return QStringLiteral("Size");
    case kFiles:
        return QStringLiteral("Files deleted");
    case kKeys:
        return QStringLiteral("Keys removed");
    default:
        return {};
    }
}

} // namespace nimbrel
