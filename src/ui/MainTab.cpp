#include "ui/MainTab.h"

#include "ui/Artwork.h"
#include "ui/MainWindowModels.h"
#include "ui/PageBuilder.h"
#include "ui/PictureButton.h"
#include "ui/ReadableColor.h"

#include <algorithm>
#include <QDate>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeView>
#include <utility>

namespace nimbrel {
namespace {

// A button in a row laid out by a layout: its design width while the row has room, less, down to
// what its caption needs, when it has not.
class DesignWidthItem : public QWidgetItem {
public:
    DesignWidthItem(QWidget* widget, int width) : QWidgetItem(widget), m_width(width) {}
    QSize sizeHint() const override { return {m_width, QWidgetItem::sizeHint().height()}; }

private:
    int m_width;
};

// What a cell of the view needs for the widest status stamp the locale makes in the clock's year:
// every day of the year brings out the longest day and month names, every hour the longest hour
// and its AM/PM, and ten minutes (seconds alike) put each digit in each place.
int StampCellWidth(const QAbstractItemView& view, const IClock& clock, const ILocale& locale) {
    const QFontMetrics metrics(view.font());
    struct Widest {
        QString text;
        int width = -1;
    };
    const auto widen = [&metrics](Widest& widest, const std::string& text) {
        const QString candidate = Q(text);
        const int width = metrics.horizontalAdvance(candidate);
        if (width > widest.width)
            widest = {candidate, width};
    };
    LocalDateTime t;
    t.year = clock.Now().year;
    Widest date;
    for (t.month = 1; t.month <= 12; ++t.month) {
        const int days = QDate(t.year, t.month, 1).daysInMonth();
        for (t.day = 1; t.day <= days; ++t.day)
            widen(date, locale.LongDate(t));
    }
    Widest time;
    for (t.hour = 0; t.hour < 24; ++t.hour) {
        for (const int minute : {0, 11, 22, 33, 44, 55, 6, 17, 28, 39}) {
            t.minute = t.second = minute;
            widen(time, locale.LongTime(t));
        }
    }
    // Measured as the view's items measure a cell, margins included.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.font = view.font();
    option.fontMetrics = metrics;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = date.text + QStringLiteral(" @ ") + time.text;
    return view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &view).width();
}

} // namespace

MainTab::MainTab(PageBuilder& build, Program& program, std::function<void()> openGuide,
                 QWidget* parent)
    : QWidget(parent), m_build(build), m_openGuide(std::move(openGuide)) {
    setObjectName(QStringLiteral("SSTabMain_0"));
    QWidget* page = this;
    m_imgBanner = new QLabel(page);
    m_imgBanner->setObjectName(QStringLiteral("imgBanner"));
    build.Place(m_imgBanner, 4, 4, 557, 70);
    m_imgBanner->setAlignment(Qt::AlignCenter);
    const QPixmap banner = BannerPicture();
    if (!banner.isNull()) {
        m_imgBanner->setPixmap(
            banner.scaledToWidth(m_imgBanner->width(), Qt::SmoothTransformation));
    } else {
        m_imgBanner->setText(Q(kAppName));
        QFont font = m_imgBanner->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 2.5);
        m_imgBanner->setFont(font);
    }
    build.Anchored(m_imgBanner, PageBuilder::kGrowRight);

    // --- The row of main buttons, in a layout: Start, Stop in its place while a run goes, and
    // Preview; should the row be short of room at the design width, the buttons give some up. The
    // gap in the middle takes what an enlarged window adds.
    m_mainButtonRow = new QWidget(page);
    m_mainButtonRow->setObjectName(QStringLiteral("mainButtonRow"));
    build.Place(m_mainButtonRow, 8, 82, 549, 28);
    build.Anchored(m_mainButtonRow, PageBuilder::kGrowRight);
    m_mainButtons = new QHBoxLayout(m_mainButtonRow);
    m_mainButtons->setContentsMargins(0, 0, 0, 0);
    m_mainButtons->setSpacing(build.Px(6));
    m_cmdStartCleaning = MainRowButton("cmdStartCleaning", "Start Cleaning >>", 130);
    m_cmdAbort = MainRowButton("cmdAbort", "Stop (Esc)", 90);
    m_cmdAbort->setEnabled(false);
    m_cmdPreview = MainRowButton("cmdPreview", "Previe&w", 54);
    m_mainButtons->addStretch();
    m_cmdHelp = MainRowButton("cmdHelp", "&Help", 80);
    m_cmdMode = MainRowButton("cmdMode", "&Mode", 80);
    m_cmdExit = MainRowButton("cmdExit", "E&xit", 85);
    // --- end of the row of main buttons

    m_LstLog = new QTreeView(page);
    m_LstLog->setObjectName(QStringLiteral("LstLog"));
    build.Place(m_LstLog, 6, 118, 555, 240);
    build.Anchored(m_LstLog, PageBuilder::kGrowRight | PageBuilder::kGrowDown);
    m_LstLog->setRootIsDecorated(false);
    m_LstLog->setItemsExpandable(false);
    // A wrapped row is taller than the others.
    m_LstLog->setUniformRowHeights(false);
    m_LstLog->setSortingEnabled(false);
    m_LstLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_LstLog->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_LstLog->setTextElideMode(Qt::ElideMiddle);
    m_LstLog->header()->setSectionsClickable(false);
    m_LstLog->header()->setStretchLastSection(false);
    m_LstLog->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_logDelegate = new TaskLogDelegate(m_LstLog);
    m_LstLog->setItemDelegate(m_logDelegate);
    m_LstLog->installEventFilter(this);
    m_logModel = new TaskLogModel(program.ctx.taskLog, this);
    m_LstLog->setModel(m_logModel);
    // --- The log follows new rows only while it is at its end: one scrolled up to read stays.
    connect(m_logModel, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = m_LstLog->verticalScrollBar();
        m_logFollows = bar->value() >= bar->maximum();
    });
    connect(m_logModel, &QAbstractItemModel::modelReset, this, [this] { m_logFollows = true; });
    connect(m_logModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                // A row without a status (the summary, an abort) has the whole width for its
                // task. Clear Log resets the view, which forgets the spans with the rows.
                for (int row = first; row <= last; ++row) {
                    if (m_logModel->index(row, 1).data().toString().isEmpty())
                        m_LstLog->setFirstColumnSpanned(row, QModelIndex(), true);
                }
                if (m_logFollows)
                    m_LstLog->scrollTo(m_logModel->index(last, 0));
            });
    // --- end of the log's scrolling

    m_cmdSaveLog = build.Button(page, "cmdSaveLog", "Save Log", 8, 364, 90, 26);
    m_cmdClearLog = build.Button(page, "cmdClearLog", "Clear Log", 104, 364, 90, 26);
    build.Anchored(m_cmdSaveLog, PageBuilder::kMoveDown);
    build.Anchored(m_cmdClearLog, PageBuilder::kMoveDown);
    LogPanel& logPanel = program.logPanel;
    connect(m_cmdSaveLog, &PictureButton::Click, this, [&logPanel] { logPanel.SaveLog(); });
    connect(m_cmdClearLog, &PictureButton::Click, this, [&logPanel] { logPanel.ClearLog(); });

    // --- Run progress, in the place of Save Log and Clear Log, which a run hides.
    m_prgRun = new QProgressBar(page);
    m_prgRun->setObjectName(QStringLiteral("prgRun"));
    m_prgRun->setRange(0, 100);
    m_prgRun->setFormat(QStringLiteral("%p %"));
    build.Place(m_prgRun, 6, 362, 555, 15);
    build.Anchored(m_prgRun, PageBuilder::kMoveDown | PageBuilder::kGrowRight);
    m_lblProgress = new QLabel(page);
    m_lblProgress->setObjectName(QStringLiteral("lblProgress"));
    build.Place(m_lblProgress, 8, 379, 551, 17);
    build.Anchored(m_lblProgress, PageBuilder::kMoveDown | PageBuilder::kGrowRight);
    m_prgRun->hide();
    m_lblProgress->hide();
    // --- end of run progress

    m_lblSupport = new QLabel(Q("Visit our site for support"), page);
    m_lblSupport->setObjectName(QStringLiteral("lblSupport"));
    build.Place(m_lblSupport, 8, 398, 260, 18);
    build.Anchored(m_lblSupport, PageBuilder::kMoveDown);
    m_lblSupport->setCursor(Qt::PointingHandCursor);
    ResetSupportLink();
    m_lblSupport->installEventFilter(this);

    // The support link turns back from blue when the pointer moves over the page.
    setMouseTracking(true);
    installEventFilter(this);
}

PictureButton* MainTab::MainRowButton(const char* name, const char* caption, int designWidth,
                                      int index) {
    PictureButton* button = m_build.Button(m_mainButtonRow, name, caption, 0, 0, designWidth, 28);
    button->setFixedHeight(m_build.Px(28));
    button->setMaximumWidth(m_build.Px(designWidth));
    // Hidden, it keeps its place: the row does not shift when Stop comes and goes.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
    m_mainButtons->insertItem(index, new DesignWidthItem(button, m_build.Px(designWidth)));
    return button;
}

void MainTab::ShowRunControls(const RunControls& controls) {
    m_cmdAbort->setVisible(controls.abortVisible);
    m_cmdAbort->setEnabled(controls.abortEnabled);
    m_cmdStartCleaning->setEnabled(controls.startEnabled);
    m_cmdPreview->setEnabled(controls.startEnabled);
    m_cmdSaveLog->setVisible(controls.logButtonsVisible);
    m_cmdClearLog->setVisible(controls.logButtonsVisible);
    // The log buttons are hidden exactly while a run writes the log.
    m_logModel->SetBatched(!controls.logButtonsVisible);
}

void MainTab::FlushLog() {
    m_logModel->Flush();
}

void MainTab::DetachLog() {
    m_logModel->Detach();
}

void MainTab::SetLogStatusWidth(int statusPixels, const IClock& clock, const ILocale& locale) {
    m_logStatusWidth = std::max(statusPixels, StampCellWidth(*m_LstLog, clock, locale));
    FitLogColumns();
}

void MainTab::FitLogColumns() {
    if (m_logStatusWidth <= 0)
        return;
    const int room = m_LstLog->width() - 2 * m_LstLog->frameWidth() -
                     m_LstLog->verticalScrollBar()->sizeHint().width();
    QHeaderView* header = m_LstLog->header();
    header->resizeSection(1, m_logStatusWidth);
    header->resizeSection(0, std::max(room - m_logStatusWidth, header->minimumSectionSize()));
    // The wrapped rows are measured again across the new width.
    m_logDelegate->WidthChanged();
}

void MainTab::LayOutButtonRow() {
    // Laid out at once, shown or not, so the row is right before its first paint.
    m_mainButtons->setGeometry(m_mainButtonRow->rect());
}

void MainTab::ShowProgressBar(bool running) {
    m_prgRun->setVisible(running);
    m_lblProgress->setVisible(running);
    if (running)
        m_prgRun->setValue(0);
    else
        m_lblProgress->clear();
}

void MainTab::ShowProgressFigures(const ProgressFigures& figures, const QString& text) {
    m_prgRun->setValue(figures.percent);
    QString line = text;
    if (!figures.currentItem.empty()) {
        const QFontMetrics metrics(m_lblProgress->font());
        line += QStringLiteral(" - ");
        const int room = m_lblProgress->width() - metrics.horizontalAdvance(line);
        line += metrics.elidedText(Q(figures.currentItem), Qt::ElideMiddle, std::max(room, 0));
    }
    m_lblProgress->setText(line);
}

void MainTab::ResetSupportLink() {
    SetReadableText(*m_lblSupport,
                    window()->palette().color(QPalette::Active, QPalette::Highlight));
}

bool MainTab::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_LstLog && event->type() == QEvent::Resize)
        FitLogColumns();
    if (watched == m_lblSupport) {
        if (event->type() == QEvent::Enter) {
            SetReadableText(*m_lblSupport, Qt::blue);
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (m_openGuide)
                m_openGuide();
            return true;
        }
    } else if (watched == this && event->type() == QEvent::MouseMove) {
        ResetSupportLink();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nimbrel
