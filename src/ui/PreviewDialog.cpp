#include "ui/PreviewDialog.h"

#include "core/RunTexts.h"
#include "ui/PictureButton.h"
#include "ui/PreviewModel.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace nimbrel {
namespace {

// A kind of no more items than this is opened when the dialog shows; a larger one on a click.
constexpr std::size_t kOpenKindUpTo = 40;

} // namespace

PreviewDialog::PreviewDialog(PreviewReport report, std::string decimalSeparator, QWidget* parent)
    : QDialog(parent), m_report(std::move(report)) {
    setObjectName(QStringLiteral("PreviewDialog"));
    setWindowTitle(QStringLiteral("[Nimbrel] - Preview"));
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(
        QStringLiteral("What Start Cleaning would erase with the options as they stand now. "
                       "Nothing has been changed."),
        this);
    heading->setWordWrap(true);
    layout->addWidget(heading);

    auto* filterRow = new QHBoxLayout;
    auto* filterLabel = new QLabel(QStringLiteral("&Filter:"), this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("PreviewFilter"));
    m_filter->setPlaceholderText(QStringLiteral("part of a path, key or address"));
    m_filter->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filter);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("PreviewCount"));
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(m_filter, 1);
    filterRow->addWidget(m_count);
    layout->addLayout(filterRow);

    m_model = new PreviewModel(m_report, std::move(decimalSeparator), this);
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setRecursiveFilteringEnabled(true);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setFilterKeyColumn(PreviewModel::kItem);
    m_proxy->setFilterRole(PreviewModel::kFilterRole);
    m_proxy->setSortRole(PreviewModel::kSortRole);

    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("PreviewTree"));
    m_tree->setModel(m_proxy);
    m_tree->setUniformRowHeights(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setTextElideMode(Qt::ElideMiddle);
    m_tree->setAlternatingRowColors(true);
    m_tree->setSortingEnabled(true);
    m_tree->sortByColumn(-1, Qt::AscendingOrder); // the run's order until a heading is clicked
    QHeaderView* header = m_tree->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(PreviewModel::kItem, QHeaderView::Stretch);
    const QFontMetrics metrics(font());
    for (int column : {PreviewModel::kSize, PreviewModel::kFiles, PreviewModel::kKeys}) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        const QString heading = m_model->headerData(column, Qt::Horizontal).toString();
        header->resizeSection(column,
                              std::max(metrics.horizontalAdvance(heading),
                                       metrics.horizontalAdvance(QStringLiteral("9999.9 MB"))) +
                                  metrics.averageCharWidth() * 4);
    }
    layout->addWidget(m_tree, 1);

    auto* total = new QLabel(QStringLiteral("<b>Total:</b> %1  (%2 items)")
                                 .arg(TotalText().toHtmlEscaped())
                                 .arg(m_report.items.size()),
                             this);
    total->setObjectName(QStringLiteral("PreviewTotal"));
    layout->addWidget(total);
    auto* summary = new QLabel(QStringLiteral("The cleaning's last row would read: ") +
                                   QString::fromStdString(OneLine(m_report.SummaryRow())),
                               this);
    summary->setObjectName(QStringLiteral("PreviewSummary"));
    summary->setWordWrap(true);
    summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summary->setProperty("summaryRow", QString::fromStdString(m_report.SummaryRow()));
    layout->addWidget(summary);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* start = new PictureButton(QStringLiteral("&Start Cleaning"), this);
    start->setObjectName(QStringLiteral("cmdPreviewStart"));
    auto* close = new PictureButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("cmdPreviewClose"));
    for (PictureButton* button : {start, close}) {
        button->setMinimumSize(110, 28);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(start, &PictureButton::Click, this, &QDialog::accept);
    connect(close, &PictureButton::Click, this, &QDialog::reject);
    connect(m_filter, &QLineEdit::textChanged, this, &PreviewDialog::SetFilter);

    Expand();
    ShowCount();
    // Wide enough for most paths whole, within the screen it opens on.
    QSize size(980, 600);
    if (const QScreen* screen = parent != nullptr ? parent->screen() : this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.95);
    resize(size);
    m_filter->setFocus();
}

PreviewDialog::~PreviewDialog() {
    // The view lets go of the model before the report it shows goes.
    m_tree->setModel(nullptr);
}

QString PreviewDialog::TotalText() const {
    const PreviewFigures& t = m_report.total;
    return QStringLiteral("Space saved: %1; Files deleted: %2; Registry keys removed: %3")
        .arg(m_model->SpaceText(t.bytesFreed))
        .arg(t.filesDeleted)
        .arg(t.registryKeysRemoved);
}

void PreviewDialog::SetFilter(const QString& text) {
    if (m_filter->text() != text)
        m_filter->setText(text); // comes back here through textChanged
    m_proxy->setFilterFixedString(text);
    Expand();
    ShowCount();
}

void PreviewDialog::Expand() {
    const bool filtered = !m_filter->text().isEmpty();
    for (int g = 0; g < m_proxy->rowCount(); ++g) {
        const QModelIndex group = m_proxy->index(g, 0);
        m_tree->expand(group);
        for (int k = 0; k < m_proxy->rowCount(group); ++k) {
            const QModelIndex kind = m_proxy->index(k, 0, group);
            // Filtered, every match shows; otherwise the small kinds open and the large stay shut.
            if (filtered || static_cast<std::size_t>(m_proxy->rowCount(kind)) <= kOpenKindUpTo)
                m_tree->expand(kind);
        }
    }
}

void PreviewDialog::ShowCount() {
    const QString filter = m_filter->text();
    if (filter.isEmpty()) {
        m_shown = m_report.items.size();
        m_count->setText(QStringLiteral("%1 items").arg(m_shown));
        return;
    }
    m_shown = 0;
    for (int g = 0; g < m_proxy->rowCount(); ++g) {
        const QModelIndex group = m_proxy->index(g, 0);
        for (int k = 0; k < m_proxy->rowCount(group); ++k)
            m_shown += static_cast<std::size_t>(m_proxy->rowCount(m_proxy->index(k, 0, group)));
    }
    m_count->setText(QStringLiteral("%1 of %2 items").arg(m_shown).arg(m_report.items.size()));
}

} // namespace nimbrel
