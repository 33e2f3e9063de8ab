#include "ui/frmMain.h"

#include "core/Probes.h"
#include "ui/Artwork.h"
#include "ui/CleaningCaptions.h"
#include "ui/frmMainModels.h"
#include "ui/frmMessBox.h"
#include "ui/OptionDescriptions.h"
#include "ui/PaletteCheckDelegate.h"
#include "ui/PreviewDialog.h"
#include "ui/ReadableColor.h"
#include "ui/Support.h"
#include "ui/xpcheckbox.h"
#include "ui/xpcmdbutton.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSessionManager>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>

namespace nimbrel {
namespace {

// The form's design size in pixels at 96 dpi (8715 x 6930 twips).
constexpr int kDesignWidth = 581;
constexpr int kDesignHeight = 462;
constexpr int kTwipsPerPixel = 15;
constexpr double kDesignPointSize = 8.0;
constexpr int kKeepTab = 2;
// The longest a run goes between two looks at the window's events.
constexpr qint64 kYieldSliceMs = 20;
// How often a run's progress is shown again: often enough to see it move, seldom enough that
// drawing it costs the run nothing worth measuring.
constexpr int kProgressMs = 100;

QString Q(const char* text) {
    return QString::fromUtf8(text);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Calling an empty std::function throws, so a hook that nobody has set is passed over here and its
// command does nothing.
void Call(const std::function<void()>& hook) {
    if (hook)
        hook();
}

// A button in a row laid out by a layout: its design width while the row has room, less, down to
// what its caption needs, when it has not.
class DesignWidthItem : public QWidgetItem {
public:
    DesignWidthItem(QWidget* widget, int width) : QWidgetItem(widget), m_width(width) {}
    QSize sizeHint() const override { return {m_width, QWidgetItem::sizeHint().height()}; }

private:
    int m_width;
};

// Option buttons of one frame; -1 shows none selected, which an exclusive group would refuse.
template <std::size_t N>
void ShowOption(const std::array<QRadioButton*, N>& buttons, int selected) {
    // Going from option 2 to option 0 checks button 0 first and leaves two buttons checked until
    // the loop reaches button 2 and clears it. The loop must therefore visit each button.
    // Exclusiveness is off only around each setChecked, because a checked button of an exclusive
    // group ignores setChecked(false).
    for (std::size_t i = 0; i < N; ++i) {
        buttons[i]->setAutoExclusive(false);
        buttons[i]->setChecked(static_cast<int>(i) == selected);
        buttons[i]->setAutoExclusive(true);
    }
}

QLabel* Heading(QWidget* parent, const char* text) {
    auto* label = new QLabel(Q(text), parent);
    QFont font = label->font();
    font.setBold(true);
    font.setUnderline(true);
    label->setFont(font);
    // Blue, or a blue that can be read on a dark window.
    SetReadableText(*label, Qt::blue);
    return label;
}

QLabel* Note(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(Q(text), parent);
    label->setObjectName(Q(name));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QGroupBox* Frame(QWidget* parent, const char* name, const char* title) {
    auto* frame = new QGroupBox(Q(title), parent);
    frame->setObjectName(Q(name));
    return frame;
}

// What a cell of the view needs for the widest status stamp the locale makes in the clock's year:
// every day of the year brings out the longest day and month names, every hour the longest hour
// and its AM/PM, and ten minutes (seconds alike) put each digit in each place.
int StampCellWidth(const QAbstractItemView& view, const IClock& clock, const ILocale& locale) {
    // Formats the year's dates and a sample of times through the same locale calls, keeps the
    // widest of each, joins them as a stamp and lets the view's style add its margins. The two
    // parts are searched apart, as trying each date with each time would multiply the work.
    const QFontMetrics metrics(view.font());
    struct Widest {
        QString text;
        int width = -1;
    };
    // The text is kept along with its width because the joined stamp is measured again at the end.
    // Starting at -1 lets even an empty text, of width 0, be taken.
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
        // The days are asked for month by month, so the locale is given real dates only; a leap
        // year adds 29 February.
        const int days = QDate(t.year, t.month, 1).daysInMonth();
        for (t.day = 1; t.day <= days; ++t.day)
            widen(date, locale.LongDate(t));
    }
    Widest time;
    for (t.hour = 0; t.hour < 24; ++t.hour) {
        // 00, 11, 22, 33, 44 and 55 put 0 to 5 in both places, and 06, 17, 28 and 39 bring 6 to 9
        // into the units. That makes 24 x 10 = 240 times to format instead of the day's 86400.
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

// Names one element of a row of like controls: "chkStartup" and 2 give "chkStartup_2".
std::string Indexed(const char* name, std::size_t index) {
    return std::string(name) + "_" + std::to_string(index);
}

// One page of the inner tab control as data. The lists and handlers are pointers to members, so
// the table can be static and hold no engine object; BuildKeepPage applies them to the engine's
// KeepLists and KeepTab.
struct KeepPageLayout {
    const char* tab;
    const char* frameName;
    const char* frame;
    const char* note;
    const char* currentCaption;
    const char* currentName;
    ListModel KeepLists::*current;
    void (KeepTab::*currentDblClick)();
    const char* keptName;
    ListModel KeepLists::*kept;
    void (KeepTab::*keptDblClick)();
    struct Command {
        const char* name;
        const char* caption;
        void (KeepTab::*click)();
    };
    // There are five places because the first page has five buttons. The other two pages have four
    // and fill the last place with nulls.
    std::array<Command, 5> commands; // a null name ends the row
};

// SSTabMore's pages in their order: Cookies, Typed URLs, IE History.
const std::array<KeepPageLayout, 3>& KeepPages() {
    // Built on the first call and shared from then on. The order of the entries is the order of
    // the tabs, and so the index that SelectKeepPage takes.
    static const std::array<KeepPageLayout, 3> pages{{
        {"Cookies",
         "fraCookies",
         "Cookies Keeper",
         "Use this screen to add cookies to the keep list. The cookies in this list will not be "
         "eliminated.",
         "Current Cookies",
         "lstCookies",
         &KeepLists::lstCookies,
         &KeepTab::lstCookies_DblClick,
         "lstSafeList",
         &KeepLists::lstSafeList,
         &KeepTab::lstSafeList_DblClick,
         {{{"cmdAddtoSafe", "&Add", &KeepTab::cmdAddtoSafe_Click},
           {"cmdAddAll", "Add  &All", &KeepTab::cmdAddAll_Click},
           {"cmdRemoveCookie", "&Remove", &KeepTab::cmdRemoveCookie_Click},
           {"cmdRemoveAllCookies", "Re&move All", &KeepTab::cmdRemoveAllCookies_Click},
           {"cmdRefreshCookies", "Refresh", &KeepTab::cmdRefreshCookies_Click}}}},
        {"Typed URLs",
         "fraTypedURLs",
         "URLs Keeper",
         "Use this screen to add typed URLs to the keep list. The URLs in this list will not be "
         "eliminated.",
         "Current URLs",
         "lstTypedURLs",
         &KeepLists::lstTypedURLs,
         &KeepTab::lstTypedURLs_DblClick,
         "lstSafeTypedURLs",
         &KeepLists::lstSafeTypedURLs,
         &KeepTab::lstSafeTypedURLs_DblClick,
         {{{"cmdtURLadd", "&Add", &KeepTab::cmdtURLadd_Click},
           {"cmdtURLaddall", "Add  &All", &KeepTab::cmdtURLaddall_Click},
           {"cmdtURLremove", "&Remove", &KeepTab::cmdtURLremove_Click},
           {"cmdtURLremoveall", "Re&move All", &KeepTab::cmdtURLremoveall_Click},
           {nullptr, nullptr, nullptr}}}},
        {"IE History",
         "fraHistory",
         "IE History Keeper",
         "Use this screen to add IE History items to the Keep List. The items in this list will "
         "not be eliminated.",
         "Current History Items",
         "lstHistory",
         &KeepLists::lstHistory,
         &KeepTab::lstHistory_DblClick,
         "lstSafeHistory",
         &KeepLists::lstSafeHistory,
         &KeepTab::lstSafeHistory_DblClick,
         {{{"cmdAddUrl", "&Add", &KeepTab::cmdAddUrl_Click},
           {"cmdAddUrlAll", "Add  &All", &KeepTab::cmdAddUrlAll_Click},
           {"cmdRemoveUrl", "&Remove", &KeepTab::cmdRemoveUrl_Click},
           {"cmdRemoveUrlAll", "Re&move All", &KeepTab::cmdRemoveUrlAll_Click},
           {nullptr, nullptr, nullptr}}}},
    }};
    return pages;
}

// chkCleanSettings(0..16) in index order.
constexpr std::array<const char*, CleaningOptions::kCleanSettingsCount> kCleanCaptions{
    "Clear Browser History",
    "Clear Cache (IE/NS Temporary Internet Files)",
    "Clear Cookies",
    "Clear Visited URL",
    "Clear Typed URL",
    "Clear Locked Index.dat Files (All)",
    "Clear AutoComplete Forms Data",
    "Clear AutoComplete Passwords",
    "Clear Start Menu > Recent Documents List",
    "Clear Recycle Bin",
    "Clear Windows Clipboard",
    "Clear Email Histories (Outlook / Netscape)",
    "Clear Start Menu > Run History",
    "Clear Start Menu > Find Files/Folders",
    "Clear Windows Temporary Files",
    "Clear AOL Visited URLs",
    "Clear AOL Temporary Internet Files",
};
// Which boxes go under "Browser Settings" (the rest under "Windows Settings"), top to bottom.
constexpr std::array<int, 10> kBrowserBoxes{0, 1, 2, 3, 4, 5, 6, 7, 15, 16};
// Together the two lists hold each index from 0 to 16 once: ten here above and seven in this one.
// An index left out would leave its box unmade, while BindOptions and RefreshOptions go through
// the whole array.
constexpr std::array<int, 7> kWindowsBoxes{8, 9, 10, 11, 12, 13, 14};

constexpr std::array<const char*, CleaningOptions::kStartupCount> kStartupCaptions{
    "Load Nimbrel on Windows Startup", "Load Nimbrel in System Tray",
    "Do Cleaning on Windows Shutdown", "Do Cleaning on Nimbrel Startup ",
    "Run Nimbrel in Stealth Mode"};
constexpr std::array<const char*, CleaningOptions::kHotkeyCount> kHotkeyCaptions{
    "Hide Nimbrel (press hotkey CTRL+ALT+U to unhide)", "Run Cleaning Operations",
    "Minimize all Windows", "Log Off Current User", "Shutdown Windows"};
constexpr std::array<const char*, 3> kDelLevelCaptions{"Standard Level Security  (1 pass)",
                                                       "High Level Security  (7 passes)",
                                                       "Maximum Level Security (20 passes)"};
// Must stay the exact beginning of kMinutesCaption. BuildAdvancedTab takes the place of the word
// "Minutes" less the length of this prefix as the number of blanks, and lays the minutes box over
// them.
constexpr const char* kMinutesPrefix = "Perform Cleaning every ";
constexpr const char* kMinutesCaption = "Perform Cleaning every                   Minutes";
// The order gives the option's number in OptionControls. The minutes caption has to stay at index
// 2, where BuildAdvancedTab looks for the button to lay the box over.
constexpr std::array<const char*, 3> kSchedulingCaptions{
    "Perform Cleaning once per day", "Perform Cleaning once per hour", kMinutesCaption};

} // namespace

const char* CleanCaption(int index) {
    if (index < 0 || index >= static_cast<int>(kCleanCaptions.size()))
        return nullptr;
    return kCleanCaptions[static_cast<std::size_t>(index)];
}

frmMain::frmMain(PlatformServices services, DesktopServices desktop, IInstanceLock& instance,
                 bool startedWithArguments)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_startedWithArguments(startedWithArguments),
      m_ctx(services,
            [this, &messages = services.messages](const FileError& failure) {
                LogWriteFailurePolicy(m_startedWithArguments, messages, m_ctx.runControls,
                                      [] { std::_Exit(1); })(failure);
            }),
      m_program(m_ctx, *this, instance, desktop), m_keys(desktop.keys) {
    setObjectName(QStringLiteral("frmMain"));
    // A run yields after every piece it writes; the events are looked at once a slice at most,
    // as each look goes to the X server: often enough that Stop, the tabs and the hot keys
    // answer at once, seldom enough that the window costs the run little.
    m_ctx.run.processEvents = [last = QElapsedTimer()]() mutable {
        if (last.isValid() && last.elapsed() < kYieldSliceMs)
            return;
        // Taken first: a handler that yields in turn (the hot-key poll does) goes back at once.
        last.start();
        QCoreApplication::processEvents();
    };

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_scale = screen->logicalDotsPerInch() / 96.0;
    // The design size is the least the window is made: it may be enlarged, and the log with it.
    setMinimumSize(Px(kDesignWidth), Px(kDesignHeight));
    resize(Px(kDesignWidth), Px(kDesignHeight));
    // The layout is drawn for 8-point text; larger desktop fonts would clip the captions.
    QFont font = QApplication::font();
    if (font.pointSizeF() > kDesignPointSize) {
        font.setPointSizeF(kDesignPointSize);
        setFont(font);
    }

    browseForFolder = [this] {
        return QFileDialog::getExistingDirectory(
                   this, Q("Select a directory that you want to be stored in list for eradication"),
                   QString(), QFileDialog::ShowDirsOnly)
            .toStdString();
    };
    openFiles = [this] {
        // Links are added as the link files themselves, never as what they point at.
        const QStringList chosen = QFileDialog::getOpenFileNames(
            this, Q("Select file to add to secure deletion list"), QString(),
            Q("All Files(*.*) (*)"), nullptr, QFileDialog::DontResolveSymlinks);
        std::vector<std::string> paths;
        for (const QString& path : chosen)
            paths.push_back(path.toStdString());
        return paths;
    };
    saveFile = [this](const std::string& filter, const std::string&, const std::string& title) {
        return QFileDialog::getSaveFileName(this, Q(title), QString(), Q(filter)).toStdString();
    };
    openPluginFile = [this] {
        // A link is imported as the link's own path; the copy reads what it points at.
        return QFileDialog::getOpenFileName(this, Q("Select plugin file to import"), QString(),
                                            Q("Plugin Files(*.plg)"), nullptr,
                                            QFileDialog::DontResolveSymlinks)
            .toStdString();
    };
    openPage = [](const std::string& path, bool maximised) { OpenPage(path, maximised); };
    showMessBox = [this](const std::string& caption, const std::string& message,
                         const std::function<void(bool)>& onCheckClick) {
        frmMessBox box(isVisible() ? this : nullptr);
        box.setWindowTitle(Q(caption));
        box.SetMessage(Q(message).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        box.onCheckClick = onCheckClick;
        m_messBox = &box;
        box.exec();
        m_messBox = nullptr;
    };
    // The preview and the first Start's question.
    showPreview = [this](PreviewReport report) {
        PreviewDialog dialog(std::move(report), m_ctx.platform.locale.DecimalSeparator(),
                             isVisible() ? this : nullptr);
        return dialog.exec() == QDialog::Accepted;
    };
    confirmStart = [this](const std::string& caption, const std::string& text) {
        QMessageBox box(QMessageBox::Question, Q(caption), Q(text),
                        QMessageBox::Ok | QMessageBox::Cancel, isVisible() ? this : nullptr);
        box.setDefaultButton(QMessageBox::Ok);
        auto* tick = new QCheckBox(Q("Don't ask again"), &box);
        box.setCheckBox(tick);
        const bool ok = box.exec() == QMessageBox::Ok;
        return StartConfirmation::Answer{ok, tick->isChecked()};
    };

    m_SSTabMain = new QTabWidget(this);
    m_SSTabMain->setObjectName(QStringLiteral("SSTabMain"));
    Place(m_SSTabMain, 4, 4, kDesignWidth - 8, kDesignHeight - 8);
    Anchored(m_SSTabMain, kGrowRight | kGrowDown);
    const std::array<const char*, 6> tabs{"  Main ",           " Cleaning  ", " Keep  ",
                                          "  Secure Deletion", " Advanced  ", " Plugins "};
    std::array<QWidget*, 6> pages{};
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        pages[i] = new QWidget;
        pages[i]->setObjectName(Q("SSTabMain_" + std::to_string(i)));
        m_SSTabMain->addTab(pages[i], Q(tabs[i]));
    }
    BuildMainTab(pages[0]);
    BuildCleaningTab(pages[1]);
    BuildKeepTab(pages[2]);
    BuildSecureDeletionTab(pages[3]);
    BuildAdvancedTab(pages[4]);
    BuildPluginsTab(pages[5]);
    BuildMenus();
    BindOptions();
    BindEngine();
    Relayout();

    // --- Run progress: counted as a run starts, before it takes the machine's run lock (the
    // preview that counts takes it too); drawn on a timer, which fires from the run's yields.
    m_ctx.cleaning.onStarting = [this] { BeginProgress(); };
    m_progressTimer = new QTimer(this);
    m_progressTimer->setObjectName(QStringLiteral("progressTimer"));
    m_progressTimer->setInterval(kProgressMs);
    connect(m_progressTimer, &QTimer::timeout, this, [this] { UpdateProgress(); });
    // --- end of run progress

    connect(m_SSTabMain, &QTabWidget::currentChanged, this, [this](int index) {
        if (!m_selectingTab)
            m_program.keepTab.SSTabMain_Click(index);
    });
    // The support link turns back from blue when the pointer moves over the tab control.
    m_SSTabMain->setMouseTracking(true);
    m_SSTabMain->installEventFilter(this);
    m_mainPage->setMouseTracking(true);
    m_mainPage->installEventFilter(this);

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { Unload(true); });
    }

    // The hot keys are watched for the window's whole life from its start (WatchHotKeys); the
    // timer is for a keyboard that can only be polled.
    m_HotKeyTimer = new QTimer(this);
    m_HotKeyTimer->setObjectName(QStringLiteral("HotKeyTimer"));
    m_HotKeyTimer->setInterval(HotKeys::kIntervalMilliseconds);
    connect(m_HotKeyTimer, &QTimer::timeout, this, [this] { HotKeyTimer_Timer(); });

    ApplyDescriptions();
    ApplyAccessKeys();
    // The plugin list's boxes in the palette's own colours, readable on a dark base.
    m_lstPlugins->setItemDelegate(new PaletteCheckDelegate(m_lstPlugins));
}

frmMain::~frmMain() {
    // The widgets outlive the engine's members by a moment: nothing may call back meanwhile.
    for (QObject* child : findChildren<QObject*>())
        child->blockSignals(true);
    for (ListBinding* binding : m_bindings)
        binding->Detach();
    if (m_logModel != nullptr)
        m_logModel->Detach();
    m_ctx.runControls.onChanged = nullptr;
    m_ctx.cleaning.onStarting = nullptr;
    m_program.engine.fileLists.onButtonsChanged = nullptr;
    m_program.engine.pluginList.onChanged = nullptr;
    m_ctx.run.processEvents = nullptr;
    StopWatchingHotKeys();
    if (m_pointerOverridden)
        QApplication::restoreOverrideCursor();
    if (m_tray != nullptr)
        m_tray->hide();
}

bool frmMain::Start(const std::string& startArgument) {
    // From here the log is the window's: what the keyboard tells as it opens goes there.
    WatchHotKeys();
    m_started = m_program.lifeCycle.Main(startArgument);
    if (m_started)
        RefreshOptions();
    return m_started;
}

// Scales and rounds to the nearest pixel by adding a half before the cut: 22 at a scale of 1.25 is
// 27.5 and gives 28. This suits the layout's values, which are zero or more.
int frmMain::Px(int designPixels) const {
    return static_cast<int>(designPixels * m_scale + 0.5);
}

// Position and size are design pixels relative to the widget's parent. Each of the four is rounded
// on its own, so neighbours can differ by a pixel at odd scales.
void frmMain::Place(QWidget* widget, int x, int y, int width, int height) const {
    widget->setGeometry(Px(x), Px(y), Px(width), Px(height));
}

xpcmdbutton* frmMain::Button(QWidget* parent, const char* name, const char* caption, int x, int y,
                             int width, int height) {
    auto* button = new xpcmdbutton(Q(caption), parent);
    button->setObjectName(Q(name));
    Place(button, x, y, width, height);
    return button;
}

xpcheckbox* frmMain::CheckBox(QWidget* parent, const std::string& name, const char* caption, int x,
                              int y, int width, int height) {
    auto* box = new xpcheckbox(Q(caption), parent);
    box->setObjectName(Q(name));
    Place(box, x, y, width, height);
    return box;
}

QListView* frmMain::ListView(QWidget* parent, const char* name, int x, int y, int width,
                             int height) {
    auto* view = new QListView(parent);
    view->setObjectName(Q(name));
    // Each click turns one row on or off without a modifier key, and the other rows keep their
    // state.
    view->setSelectionMode(QAbstractItemView::MultiSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view measure one row and use it for the rest, which keeps long lists quick. It
    // holds only as long as the rows are alike in height.
    view->setUniformItemSizes(true);
    // Long paths are cut in the middle, so the file name stays in sight; the tooltip has it all.
    view->setTextElideMode(Qt::ElideMiddle);
    // A view does not own its delegate; making the view its parent gets it deleted along with the
    // view.
    view->setItemDelegate(new FitWidthDelegate(view));
    Place(view, x, y, width, height);
    return view;
}

// Ties a view to one of the engine's lists. onUserSelection may be null when a selection needs no
// further work. The window owns the binding, and m_bindings remembers it so that the destructor
// can detach it in time.
void frmMain::Bind(QAbstractItemView* view, ListModel& list,
                   std::function<void()> onUserSelection) {
    m_bindings.push_back(new ListBinding(*view, list, std::move(onUserSelection), this));
}

xpcmdbutton* frmMain::MainRowButton(const char* name, const char* caption, int designWidth,
                                    int index) {
    xpcmdbutton* button = Button(m_mainButtonRow, name, caption, 0, 0, designWidth, 28);
    button->setFixedHeight(Px(28));
    button->setMaximumWidth(Px(designWidth));
    // Hidden, it keeps its place: the row does not shift when Stop comes and goes.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setRetainSizeWhenHidden(true);
    button->setSizePolicy(policy);
    m_mainButtons->insertItem(index, new DesignWidthItem(button, Px(designWidth)));
    return button;
}

void frmMain::BuildMainTab(QWidget* page) {
    m_mainPage = page;
    m_imgBanner = new QLabel(page);
    m_imgBanner->setObjectName(QStringLiteral("imgBanner"));
    Place(m_imgBanner, 4, 4, 557, 70);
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
    m_imgBanner->installEventFilter(this);
    Anchored(m_imgBanner, kGrowRight);

    // --- The row of main buttons, in a layout: Start, Stop in its place while a run goes, and
    // Preview; should the row be short of room at the design width, the buttons give some up. The gap in the middle takes what an enlarged
    // window adds.
    m_mainButtonRow = new QWidget(page);
    m_mainButtonRow->setObjectName(QStringLiteral("mainButtonRow"));
    Place(m_mainButtonRow, 8, 82, 549, 28);
    Anchored(m_mainButtonRow, kGrowRight);
    m_mainButtons = new QHBoxLayout(m_mainButtonRow);
    m_mainButtons->setContentsMargins(0, 0, 0, 0);
    m_mainButtons->setSpacing(Px(6));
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
    Place(m_LstLog, 6, 118, 555, 240);
    Anchored(m_LstLog, kGrowRight | kGrowDown);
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
    m_logModel = new TaskLogModel(m_ctx.taskLog, this);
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

    m_cmdSaveLog = Button(page, "cmdSaveLog", "Save Log", 8, 364, 90, 26);
    m_cmdClearLog = Button(page, "cmdClearLog", "Clear Log", 104, 364, 90, 26);
    Anchored(m_cmdSaveLog, kMoveDown);
    Anchored(m_cmdClearLog, kMoveDown);

    // --- Run progress, in the place of Save Log and Clear Log, which a run hides.
    m_prgRun = new QProgressBar(page);
    m_prgRun->setObjectName(QStringLiteral("prgRun"));
    m_prgRun->setRange(0, 100);
    m_prgRun->setFormat(QStringLiteral("%p %"));
    Place(m_prgRun, 6, 362, 555, 15);
    Anchored(m_prgRun, kMoveDown | kGrowRight);
    m_lblProgress = new QLabel(page);
    m_lblProgress->setObjectName(QStringLiteral("lblProgress"));
    Place(m_lblProgress, 8, 379, 551, 17);
    Anchored(m_lblProgress, kMoveDown | kGrowRight);
    m_prgRun->hide();
    m_lblProgress->hide();
    // --- end of run progress

    m_lblSupport = new QLabel(Q("Visit our site for support"), page);
    m_lblSupport->setObjectName(QStringLiteral("lblSupport"));
    Place(m_lblSupport, 8, 398, 260, 18);
    Anchored(m_lblSupport, kMoveDown);
    m_lblSupport->setCursor(Qt::PointingHandCursor);
    SetReadableText(*m_lblSupport, palette().color(QPalette::Active, QPalette::Highlight));
    m_lblSupport->installEventFilter(this);
}

void frmMain::BuildCleaningTab(QWidget* page) {
    Place(Heading(page, "Browser Settings"), 12, 8, 250, 20);
    Place(Heading(page, "Windows Settings"), 296, 8, 250, 20);
    // Each "Keep..." button is made right after its box, so Tab goes along the rows.
    const std::array<std::pair<const char*, void (KeepTab::*)()>, 3> keep{{
        {"cmdHistoryCust", &KeepTab::cmdHistoryCust_Click},
        {"cmdCookiesCust", &KeepTab::cmdCookiesCust_Click},
        {"cmdURLCust", &KeepTab::cmdURLCust_Click},
    }};
    // Counts the buttons made so far and picks the next entry of keep. This works because boxes 0,
    // 2 and 4 come up in that order and keep has three entries in the same order: history,
    // cookies, typed URLs.
    std::size_t keepMade = 0;
    const auto hasKeep = [](int index) { return index == 0 || index == 2 || index == 4; };
    auto box = [&](int index, int x, int y, int width) {
        const auto i = static_cast<std::size_t>(index);
        m_chkCleanSettings[i] =
            CheckBox(page, Indexed("chkCleanSettings", i), kCleanCaptions[i], x, y, width, 22);
        if (hasKeep(index)) {
            const auto& [name, click] = keep[keepMade];
            xpcmdbutton* button = Button(page, name, "Keep...", 212, y, 70, 22);
            // The handler's pointer is copied into the lambda, as the keep table is a local that
            // is gone by the time of a click.
            connect(button, &xpcmdbutton::Click, this,
                    [this, click = click] { (m_program.keepTab.*click)(); });
            m_keepButtons[keepMade++] = button;
        }
    };
    // Room on the right of the three boxes that have a "Keep..." button beside them.
    for (std::size_t k = 0; k < kBrowserBoxes.size(); ++k) {
        // The row depends on the place in the list, not on the index: box 15 stands ninth, k = 8,
        // and so goes to y = 32 + 8 x 26 = 240. A box of width 196 ends at 208, just before the
        // button at 212; one of 276 ends at 288, before the right column at 296.
        const int index = kBrowserBoxes[k];
        box(index, 12, 32 + static_cast<int>(k) * 26, hasKeep(index) ? 196 : 276);
    }
    for (std::size_t k = 0; k < kWindowsBoxes.size(); ++k)
        box(kWindowsBoxes[k], 296, 32 + static_cast<int>(k) * 26, 265);

    auto* selectAll = Button(page, "cmdSelectAll", "&Select All", 296, 230, 120, 28);
    auto* deselect = Button(page, "cmdDeselect", "&Deselect All", 424, 230, 120, 28);
    // The panel changes the values in OptionControls, not the check boxes, so they are shown again
    // afterwards.
    connect(selectAll, &xpcmdbutton::Click, this, [this] {
        m_ctx.panel.cmdSelectAll_Click();
        RefreshOptions();
    });
    connect(deselect, &xpcmdbutton::Click, this, [this] {
        m_ctx.panel.cmdDeselect_Click();
        RefreshOptions();
    });
}

void frmMain::BuildKeepTab(QWidget* page) {
    m_SSTabMore = new QTabWidget(page);
    m_SSTabMore->setObjectName(QStringLiteral("SSTabMore"));
    Place(m_SSTabMore, 6, 6, 555, 408);
    Anchored(m_SSTabMore, kGrowRight | kGrowDown);
    for (int i = 0; i < static_cast<int>(KeepPages().size()); ++i) {
        auto* inner = new QWidget;
        inner->setObjectName(Q(Indexed("SSTabMore", static_cast<std::size_t>(i))));
        m_SSTabMore->addTab(inner, Q(KeepPages()[static_cast<std::size_t>(i)].tab));
        BuildKeepPage(inner, i);
    }
}

void frmMain::BuildKeepPage(QWidget* page, int index) {
    const KeepPageLayout& layout = KeepPages()[static_cast<std::size_t>(index)];
    KeepLists& lists = m_program.engine.keepLists;
    KeepTab& keepTab = m_program.keepTab;

    QGroupBox* frame = Frame(page, layout.frameName, layout.frame);
    Place(frame, 6, 6, 537, 362);
    Anchored(frame, kGrowRight | kGrowDown);
    Place(Note(frame, (std::string("lbl") + layout.frameName).c_str(), layout.note), 12, 22, 513,
          34);
    auto* currentCaption = new QLabel(Q(layout.currentCaption), frame);
    currentCaption->setObjectName(Q(std::string("lbl") + layout.currentName));
    Place(currentCaption, 12, 60, 200, 18);
    auto* keptCaption = new QLabel(Q("Keep List"), frame);
    keptCaption->setObjectName(Q(std::string("lbl") + layout.keptName));
    Place(keptCaption, 326, 60, 200, 18);

    QListView* current = ListView(frame, layout.currentName, 12, 80, 200, 270);
    QListView* kept = ListView(frame, layout.keptName, 326, 80, 200, 270);
    // Taller with the window: more of each list in sight.
    Anchored(current, kGrowDown);
    Anchored(kept, kGrowDown);
    Bind(current, lists.*layout.current, nullptr);
    Bind(kept, lists.*layout.kept, nullptr);
    connect(current, &QAbstractItemView::doubleClicked, this,
            [&keepTab, click = layout.currentDblClick] { (keepTab.*click)(); });
    connect(kept, &QAbstractItemView::doubleClicked, this,
            [&keepTab, click = layout.keptDblClick] { (keepTab.*click)(); });

    int y = 110;
    for (const auto& command : layout.commands) {
        if (command.name == nullptr)
            break;
        xpcmdbutton* button = Button(frame, command.name, command.caption, 224, y, 90, 28);
        connect(button, &xpcmdbutton::Click, this,
                [&keepTab, click = command.click] { (keepTab.*click)(); });
        y += 36;
    }
}

void frmMain::BuildSecureDeletionTab(QWidget* page) {
    QGroupBox* level = Frame(page, "fraDelLevel", "Deletion Level");
    Place(level, 8, 4, 549, 150);
    for (std::size_t i = 0; i < m_optDelLevel.size(); ++i) {
        m_optDelLevel[i] = new QRadioButton(Q(kDelLevelCaptions[i]), level);
        m_optDelLevel[i]->setObjectName(Q(Indexed("optDelLevel", i)));
        Place(m_optDelLevel[i], 12, 22 + static_cast<int>(i) * 26, 250, 22);
    }
    Place(Note(level, "lblDelLevelNote",
               "This security level will be used for secure eradication of files/histories."),
          270, 20, 270, 40);
    // Overwriting in place reaches only the blocks the file now has.
    Place(Note(level, "lblDelLevelLimits",
               "Overwriting cannot reach old copies kept by SSDs, journaling or copy-on-write "
               "file systems, or snapshots."),
          270, 64, 270, 48);
    // The wipe of free space goes by the level above; under it, with what it is for.
    m_cmdWipeFreeSpace = Button(level, "cmdWipeFreeSpace", "Wipe Free Space", 12, 110, 150, 28);
    connect(m_cmdWipeFreeSpace, &xpcmdbutton::Click, this, [this] { cmdWipeFreeSpace_Click(); });
    QLabel* wipeNote = Note(level, "lblWipeFreeSpaceNote",
                            "Overwrites the drive's free space, where files deleted earlier may "
                            "still lie.");
    // Beside the button, on one line or two as the font makes it.
    wipeNote->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Place(wipeNote, 170, 108, 370, 32);

    struct ListFrame {
        const char* frameName;
        const char* title;
        int x;
        const char* list;
        const char* add;
        const char* addCaption;
        const char* remove;
        const char* removeCaption;
        const char* removeAll;
        const char* check;
        const char* checkCaption;
    };
    const std::array<ListFrame, 2> frames{{
        {"fraDirs", "Select Directories to Eradicate", 8, "lstDirs", "cmdAdd", "&Add Directory",
         "cmdRemove", "&Remove ", "cmdRemoveAll", "chkDelDirs",
         "Delete the directory list with every clean"},
        {"fraFiles", "Select Files to Eradicate", 286, "lstFiles", "cmdAddFile", "Add File",
         "cmdRemoveFile", "Remove ", "cmdRemoveAllFiles", "chkDelFiles",
         "Delete the file list with every clean"},
    }};
    FileLists& fileLists = m_program.engine.fileLists;
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const ListFrame& spec = frames[f];
        const bool dirs = f == 0;
        QGroupBox* frame = Frame(page, spec.frameName, spec.title);
        Place(frame, spec.x, 160, 271, 258);
        QListView* list = ListView(frame, spec.list, 8, 20, 255, 138);
        xpcmdbutton* add = Button(frame, spec.add, spec.addCaption, 8, 164, 122, 26);
        xpcmdbutton* remove = Button(frame, spec.remove, spec.removeCaption, 136, 164, 122, 26);
        xpcmdbutton* removeAll = Button(frame, spec.removeAll, "Remove &All", 8, 194, 122, 26);
        xpcheckbox* check = CheckBox(frame, spec.check, spec.checkCaption, 8, 226, 255, 22);
        // Taller with the window, the buttons staying under the list.
        Anchored(frame, kGrowDown);
        Anchored(list, kGrowDown);
        for (QWidget* below : std::initializer_list<QWidget*>{add, remove, removeAll, check})
            Anchored(below, kMoveDown);
        if (dirs) {
            Bind(list, m_program.engine.lstDirs, [&fileLists] { fileLists.lstDirs_Click(); });
            connect(add, &xpcmdbutton::Click, this, [this] { AddDirectory(); });
            connect(remove, &xpcmdbutton::Click, this,
                    [&fileLists] { fileLists.cmdRemove_Click(); });
            connect(removeAll, &xpcmdbutton::Click, this,
                    [&fileLists] { fileLists.cmdRemoveAll_Click(); });
            m_chkDelDirs = check;
            m_cmdRemove = remove;
            m_cmdRemoveAll = removeAll;
        } else {
            Bind(list, m_program.engine.lstFiles, [&fileLists] { fileLists.lstFiles_Click(); });
            connect(add, &xpcmdbutton::Click, this, [this] { AddFiles(); });
            connect(remove, &xpcmdbutton::Click, this,
                    [&fileLists] { fileLists.cmdRemoveFile_Click(); });
            connect(removeAll, &xpcmdbutton::Click, this,
                    [&fileLists] { fileLists.cmdRemoveAllFiles_Click(); });
            m_chkDelFiles = check;
            m_cmdRemoveFile = remove;
            m_cmdRemoveAllFiles = removeAll;
        }
    }
}

void frmMain::BuildAdvancedTab(QWidget* page) {
    QGroupBox* startup = Frame(page, "fraStartup", "Startup Options");
    Place(startup, 6, 4, 236, 160);
    for (std::size_t i = 0; i < m_chkStartup.size(); ++i) {
        m_chkStartup[i] = CheckBox(startup, Indexed("chkStartup", i), kStartupCaptions[i], 8,
                                   22 + static_cast<int>(i) * 26, 224, 22);
    }

    QGroupBox* hotkeys = Frame(page, "fraHotkey", "HotKey Options");
    Place(hotkeys, 246, 4, 313, 196);
    // Five rows from y = 22 in steps of 26 put the last at 126; it ends at 148, just above the
    // note at 154. A sixth would run into the note.
    for (std::size_t i = 0; i < m_chkHotkey.size(); ++i) {
        m_chkHotkey[i] = CheckBox(hotkeys, Indexed("chkHotkey", i), kHotkeyCaptions[i], 6,
                                  22 + static_cast<int>(i) * 26, 305, 22);
    }
    Place(Note(hotkeys, "lblHotkeyNote",
               "Press HotKey CTRL+ALT+H to perform above selected operations."),
          6, 154, 301, 34);

    QGroupBox* scheduling = Frame(page, "fraScheduling", "Scheduling Options");
    Place(scheduling, 8, 206, 549, 150);
    m_chkScheduling = CheckBox(scheduling, "chkScheduling", "Enable Scheduling", 10, 22, 200, 22);
    for (std::size_t i = 0; i < m_optScheduling.size(); ++i) {
        m_optScheduling[i] = new QRadioButton(Q(kSchedulingCaptions[i]), scheduling);
        m_optScheduling[i]->setObjectName(Q(Indexed("optScheduling", i)));
        Place(m_optScheduling[i], 28, 48 + static_cast<int>(i) * 26, 340, 22);
    }
    Place(Note(scheduling, "lblSchedulingNote",
               "Nimbrel will perform cleaning operations at the scheduled time."),
          10, 126, 529, 18);

    // The minutes box and its spinner sit in the blanks of the last option's caption, measured
    // in the font the caption is drawn with.
    QRadioButton* minutes = m_optScheduling[2];
    const QFontMetrics metrics(minutes->font());
    // The caption of a radio button starts after its round mark and a gap, both of which depend on
    // the style, so they are asked for and not assumed.
    const int indicator =
        minutes->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, minutes) +
        minutes->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, minutes);
    const QString caption = Q(kMinutesCaption);
    const QString prefix = Q(kMinutesPrefix);
    // Counts the blanks between the prefix and the word "Minutes". Changing their number in the
    // caption changes the room for the box with no other edit.
    const int blanks = static_cast<int>(caption.indexOf(QStringLiteral("Minutes"))) -
                       static_cast<int>(prefix.size());
    const int gapLeft = minutes->x() + indicator + metrics.horizontalAdvance(prefix);
    const int gapWidth = metrics.horizontalAdvance(QString(blanks, QLatin1Char(' ')));
    const int spinnerWidth = Px(16);
    // At scale 1, with a mark and gap of 20, a prefix 110 wide and blanks of 57, the box starts at
    // 28 + 20 + 110 = 158 and is 57 - 16 - 4 = 37 wide. The spinner runs from 195 to 211 and
    // leaves 4 pixels before the word at 215. Very narrow blanks still leave a box of 22.
    const int boxWidth = std::max(Px(22), gapWidth - spinnerWidth - Px(4));
    const int height = Px(22);

    m_txtminutes = new QLineEdit(scheduling);
    m_txtminutes->setObjectName(QStringLiteral("txtminutes"));
    // Two digits are enough, as the spinner beside the box goes up to 30.
    m_txtminutes->setMaxLength(2);
    m_txtminutes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_txtminutes->setGeometry(gapLeft, minutes->y(), boxWidth, height);

    m_VSUpDoun = new QScrollBar(Qt::Vertical, scheduling);
    m_VSUpDoun->setObjectName(QStringLiteral("VSUpDoun"));
    // Raising the minimum moves the value from 0 to 1 and emits valueChanged. BindOptions connects
    // later, so the panel does not take this for a user's change.
    m_VSUpDoun->setRange(1, 30);
    m_VSUpDoun->setSingleStep(1);
    m_VSUpDoun->setPageStep(1);
    m_VSUpDoun->setGeometry(gapLeft + boxWidth, minutes->y(), spinnerWidth, height);
}

void frmMain::BuildPluginsTab(QWidget* page) {
    QGroupBox* frame = Frame(page, "fraPlugins", "Application Plugins");
    Place(frame, 8, 4, 549, 412);
    Anchored(frame, kGrowRight | kGrowDown);
    Place(Note(frame, "lblPluginsNote", "Select plugins to eliminate program tracks. "), 10, 20,
          529, 18);
    m_lstPlugins = new QTreeWidget(frame);
    m_lstPlugins->setObjectName(QStringLiteral("lstPlugins"));
    m_lstPlugins->setHeaderLabels({Q("Plugin"), Q("Decription")});
    m_lstPlugins->setRootIsDecorated(false);
    Place(m_lstPlugins, 10, 42, 529, 320);
    m_lstPlugins->header()->resizeSection(0, Px(170));
    m_cmdDownload = Button(frame, "cmdDownload", "Update", 10, 372, 90, 28);
    m_cmdImport = Button(frame, "cmdImport", "Import", 106, 372, 90, 28);
    m_cmdSelectAllPlugins = Button(frame, "cmdSelectAllPlugins", "&Select All", 343, 372, 95, 28);
    m_cmdDeSelectAllPlugins =
        Button(frame, "cmdDeSelectAllPlugins", "&Deselect All", 444, 372, 95, 28);
    Anchored(m_lstPlugins, kGrowRight | kGrowDown);
    Anchored(m_cmdDownload, kMoveDown);
    Anchored(m_cmdImport, kMoveDown);
    Anchored(m_cmdSelectAllPlugins, kMoveDown | kMoveRight);
    Anchored(m_cmdDeSelectAllPlugins, kMoveDown | kMoveRight);
}

void frmMain::BuildMenus() {
    Automation& automation = m_program.automation;
    // Adds one entry, with a name for finding it and a handler. The menu owns the action, and the
    // handler goes away with the connection.
    const auto action = [this](QMenu* menu, const char* name, const char* caption,
                               std::function<void()> handler) {
        QAction* item = menu->addAction(Q(caption));
        item->setObjectName(Q(name));
        connect(item, &QAction::triggered, this, std::move(handler));
    };
    // These handlers are shared by the window menu and the tray menu, so the same command does the
    // same in both. They refer to the engine's automation object itself and stay valid after this
    // function has returned.
    const auto panic = [&automation] { automation.stealth.mnuPanic_Click(); };
    const auto hide = [&automation] { automation.stealth.mnuHideKestrel_Click(); };
    const auto minimiseAll = [&automation] { automation.system.mnuMinimizeWindows_Click(); };
    const auto logOff = [&automation] { automation.system.mnuLogoff_Click(); };
    const auto shutDown = [&automation] { automation.system.mnuShutDown_Click(); };

    m_mnuWindows = new QMenu(Q("Window"), this);
    m_mnuWindows->setObjectName(QStringLiteral("mnuWindows"));
    action(m_mnuWindows, "mnuPanic", "Hide Nimbrel and Minimize All Windows", panic);
    action(m_mnuWindows, "mnuHideKestrel", "Hide Nimbrel", hide);
    m_mnuWindows->addSeparator();
    action(m_mnuWindows, "mnuMinimizeWindows", "Minimize All Windows", minimiseAll);
    action(m_mnuWindows, "mnuLogoff", "Log Off User", logOff);
    action(m_mnuWindows, "mnuShutDown", "Shut Down Windows", shutDown);

    m_mnuRightClick = new QMenu(Q("Right Click Menu"), this);
    m_mnuRightClick->setObjectName(QStringLiteral("mnuRightClick"));
    action(m_mnuRightClick, "mnuOpen", "Open",
           [&automation] { automation.stealth.mnuOpen_Click(); });
    action(m_mnuRightClick, "mnuRCCleaning", "Perform Cleaning",
           [this] { m_program.lifeCycle.cmdStartCleaning_Click(); });
    m_mnuRightClick->addSeparator();
    action(m_mnuRightClick, "mnuRCHide", "Hide Nimbrel", hide);
    action(m_mnuRightClick, "mnuRCPanic", "Hide Nimbrel and Minimize All Windows", panic);
    action(m_mnuRightClick, "mnuRCMinAllWind", "Minimize All Windows", minimiseAll);
    action(m_mnuRightClick, "mnuRCLogoff", "Log Off User", logOff);
    action(m_mnuRightClick, "mnuRCShutDown", "Shutdown Windows", shutDown);
    m_mnuRightClick->addSeparator();
    QMenu* help = m_mnuRightClick->addMenu(Q("Help"));
    help->setObjectName(QStringLiteral("mnuRCHelp"));
    help->menuAction()->setObjectName(QStringLiteral("mnuRCHelpItem"));
    action(help, "mnuRCAbout", "&About", [this] { Call(showAbout); });
    action(help, "mnuRCHlpHElp", "&Help", [this] { Call(openHelp); });
    m_mnuRightClick->addSeparator();
    // Goes through close, as the Exit button does, so leaving from the tray menu also comes to
    // closeEvent and Unload.
    action(m_mnuRightClick, "mnuRCExit", "E&xit", [this] { close(); });

    m_mnuHelp = new QMenu(this);
    m_mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    // The hook is passed as a pointer to a member and read at the moment of the click. A function
    // that the creator sets after the constructor has run is therefore found, and one still unset
    // does nothing.
    const auto item = [this](const char* caption, std::function<void()> frmMain::*hook) {
        connect(m_mnuHelp->addAction(Q(caption)), &QAction::triggered, this,
                [this, hook] { Call(this->*hook); });
    };
    item("&Help", &frmMain::openHelp);
    m_mnuHelp->addSeparator();
    item("&Web Site", &frmMain::openWebSite);
    item("&Technical Support", &frmMain::openSupportMail);
    m_mnuHelp->addSeparator();
    item("&About...", &frmMain::showAbout);

    connect(m_cmdHelp, &xpcmdbutton::Click, this, [this] { m_mnuHelp->popup(QCursor::pos()); });
    connect(m_cmdMode, &xpcmdbutton::Click, this,
            [this] { m_mnuWindows->popup(QCursor::pos()); });
}

// Connects the option widgets to the panel in one pattern: store the value, call the handler,
// refresh. The handler may change other options or take the click back, which is why the whole set
// is shown again and not just the widget clicked.
void frmMain::BindOptions() {
    OptionControls& controls = m_ctx.controls;
    OptionsPanel& panel = m_ctx.panel;
    // A user's click: the control's new value into OptionControls, the handler, then every
    // control shown again as the handler left them.
    const auto check = [this](xpcheckbox* box, int* value, std::function<void()> handler) {
        // The box, the address of its value and the handler are copied into the connection. The
        // address points into m_ctx.controls, so the arrays there must stay in place while the
        // window lives.
        connect(box, &xpcheckbox::Click, this, [this, box, value, handler = std::move(handler)] {
            *value = box->Value();
            handler();
            RefreshOptions();
        });
    };
    for (std::size_t i = 0; i < m_chkCleanSettings.size(); ++i)
        check(m_chkCleanSettings[i], &controls.chkCleanSettings[i],
              [&panel, i] { panel.chkCleanSettings_Click(static_cast<int>(i)); });
    for (std::size_t i = 0; i < m_chkStartup.size(); ++i)
        check(m_chkStartup[i], &controls.chkStartup[i],
              [&panel, i] { panel.chkStartup_Click(static_cast<int>(i)); });
    for (std::size_t i = 0; i < m_chkHotkey.size(); ++i)
        check(m_chkHotkey[i], &controls.chkHotkey[i],
              [&panel, i] { panel.chkHotkey_Click(static_cast<int>(i)); });
    check(m_chkDelFiles, &controls.chkDelFiles, [&panel] { panel.chkDelFiles_Click(); });
    check(m_chkDelDirs, &controls.chkDelDirs, [&panel] { panel.chkDelDirs_Click(); });
    check(m_chkScheduling, &controls.chkScheduling, [&panel] { panel.chkScheduling_Click(); });

    for (std::size_t i = 0; i < m_optDelLevel.size(); ++i) {
        // The signal clicked comes from the user alone; setChecked in ShowOption does not emit it.
        // Each button knows its own number, which is stored before the panel is told.
        connect(m_optDelLevel[i], &QRadioButton::clicked, this, [this, i] {
            m_ctx.controls.optDelLevel = static_cast<int>(i);
            m_ctx.panel.optDelLevel_Click(static_cast<int>(i));
            RefreshOptions();
        });
    }
    for (std::size_t i = 0; i < m_optScheduling.size(); ++i) {
        connect(m_optScheduling[i], &QRadioButton::clicked, this, [this, i] {
            m_ctx.controls.optScheduling = static_cast<int>(i);
            m_ctx.panel.optScheduling_Click(static_cast<int>(i));
            RefreshOptions();
        });
    }
    // Unlike clicked, valueChanged also follows a change made in code. RefreshOptions blocks the
    // scroll bar's signals for this reason; otherwise setting the value there would come back
    // here.
    connect(m_VSUpDoun, &QScrollBar::valueChanged, this, [this](int value) {
        m_ctx.controls.VSUpDoun = value;
        m_ctx.panel.VSUpDoun_Change();
        RefreshOptions();
    });
    // What the user types stays in the box's state; the key-down and validate steps read it.
    connect(m_txtminutes, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_ctx.controls.txtminutes = text.toStdString(); });
    // Arrow keys and the loss of focus have no signal that can be answered with a decision, so
    // MinutesBoxEvent sees the box's events first.
    m_txtminutes->installEventFilter(this);
}

// Returns true when the event is dealt with and must not reach the line edit. Up and Down step the
// value through the panel and are used up; other keys and the loss of focus go on to the box.
bool frmMain::MinutesBoxEvent(QEvent* event) {
    OptionsPanel& panel = m_ctx.panel;
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        m_ctx.controls.txtminutes = m_txtminutes->text().toStdString();
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            panel.txtminutes_KeyDown(key->key() == Qt::Key_Up ? OptionsPanel::kKeyUp
                                                              : OptionsPanel::kKeyDown);
            RefreshOptions();
            return true;
        }
        // Any other key: the store takes the text as it is before the key's character goes in.
        // Qt's key numbers are not the platform's key codes ('&' is 38, the Up arrow's code), so
        // no other key is passed on as one.
        panel.txtminutes_KeyDown(0);
        return false;
    }
    // The check may itself take the focus away, by a message for example, and that would start a
    // second check inside the first. m_validatingMinutes stops this.
    if (event->type() == QEvent::FocusOut && !m_validatingMinutes) {
        // Only a move to another control of the window validates, as leaving the window does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // The box also loses the focus when it is disabled or when the window is hidden, and in
        // neither case has the user moved on to another control.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
            !m_txtminutes->isEnabled() || !isVisible())
            return false;
        m_ctx.controls.txtminutes = m_txtminutes->text().toStdString();
        m_validatingMinutes = true;
        // True means the text was not accepted and the focus should stay in the box. The refresh
        // comes after it, so that the box shows what the panel made of the text.
        const bool keepFocus = panel.txtminutes_Validate();
        m_validatingMinutes = false;
        RefreshOptions();
        // The focus is still on its way to the other control, so it is fetched back on the next
        // pass of the event loop. With the box as the timer's context the call is dropped if the
        // box is deleted first.
        if (keepFocus)
            QTimer::singleShot(0, m_txtminutes, [box = m_txtminutes] { box->setFocus(); });
    }
    return false;
}

void frmMain::BindEngine() {
    m_ctx.runControls.onChanged = [this] { RefreshRunControls(); };
    m_program.engine.fileLists.onButtonsChanged = [this] { RefreshListButtons(); };
    RefreshListButtons();

    connect(m_cmdStartCleaning, &xpcmdbutton::Click, this, [this] { cmdStartCleaning_Click(); });
    connect(m_cmdPreview, &xpcmdbutton::Click, this, [this] { cmdPreview_Click(); });
    // Stop asks first: the question stands over a log that shows every row of the run so far.
    connect(m_cmdAbort, &xpcmdbutton::Click, this, [this] {
        FlushLog();
        m_ctx.cleaning.cmdAbort_Click();
    });
    // Esc is Stop while there is a run to stop.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_ctx.cleaning.Running() && m_cmdAbort->isEnabled()) {
            FlushLog();
            m_ctx.cleaning.cmdAbort_Click();
        }
    });
    connect(m_cmdSaveLog, &xpcmdbutton::Click, this,
            [this] { m_program.logPanel.cmdSaveLog_Click(); });
    connect(m_cmdClearLog, &xpcmdbutton::Click, this,
            [this] { m_program.logPanel.cmdClearLog_Click(); });
    connect(m_cmdExit, &xpcmdbutton::Click, this, &QWidget::close);

    PluginList& plugins = m_program.engine.pluginList;
    plugins.onChanged = [this] { RefreshPlugins(); };
    RefreshPlugins();
    // Only a user's tick reaches here: the refill blocks the tree's signals.
    connect(m_lstPlugins, &QTreeWidget::itemChanged, this,
            [this, &plugins](QTreeWidgetItem* item, int column) {
                const int row = m_lstPlugins->indexOfTopLevelItem(item);
                if (column == 0 && row >= 0)
                    plugins.SetTicked(static_cast<std::size_t>(row),
                                      item->checkState(0) == Qt::Checked);
            });
    connect(m_cmdImport, &xpcmdbutton::Click, this, [this] { ImportPlugin(); });
    connect(m_cmdDownload, &xpcmdbutton::Click, this, [this] {
        if (openPage)
            openPage(m_ctx.platform.machine.ProgramFolder() + "/plugin.htm", true);
    });
    connect(m_cmdSelectAllPlugins, &xpcmdbutton::Click, this,
            [&plugins] { plugins.cmdSelectAllPlugins(); });
    connect(m_cmdDeSelectAllPlugins, &xpcmdbutton::Click, this,
            [&plugins] { plugins.cmdDeSelectAllPlugins(); });
}

// Copies the engine's option values to the widgets and never the other way. It can be called at
// any time and as often as wanted: it tells the panel nothing, because the signals of the widgets
// whose values it sets are blocked until it returns.
void frmMain::RefreshOptions() {
    const OptionControls& controls = m_ctx.controls;
    // The blockers must outlast the setters below, so they are collected here and let go together
    // at the end. Each gives its widget back the blocking state it had before, which matters when
    // one refresh runs inside another.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    const auto block = [&blockers](QObject* object) {
        blockers.push_back(std::make_unique<QSignalBlocker>(object));
    };
    for (std::size_t i = 0; i < m_chkCleanSettings.size(); ++i) {
        block(m_chkCleanSettings[i]);
        m_chkCleanSettings[i]->SetValue(controls.chkCleanSettings[i]);
    }
    for (std::size_t i = 0; i < m_chkStartup.size(); ++i) {
        block(m_chkStartup[i]);
        m_chkStartup[i]->SetValue(controls.chkStartup[i]);
    }
    for (std::size_t i = 0; i < m_chkHotkey.size(); ++i) {
        block(m_chkHotkey[i]);
        m_chkHotkey[i]->SetValue(controls.chkHotkey[i]);
    }
    for (xpcheckbox* box : {m_chkDelFiles, m_chkDelDirs, m_chkScheduling})
        block(box);
    m_chkDelFiles->SetValue(controls.chkDelFiles);
    m_chkDelDirs->SetValue(controls.chkDelDirs);
    m_chkScheduling->SetValue(controls.chkScheduling);
    for (QRadioButton* option : m_optDelLevel)
        block(option);
    // Shows no option at all for -1, and the radio buttons' signals are already blocked at this
    // point.
    ShowOption(m_optDelLevel, controls.optDelLevel);
    for (QRadioButton* option : m_optScheduling) {
        block(option);
        option->setEnabled(controls.optSchedulingEnabled);
    }
    ShowOption(m_optScheduling, controls.optScheduling);
    block(m_txtminutes);
    block(m_VSUpDoun);
    m_txtminutes->setText(Q(controls.txtminutes));
    m_VSUpDoun->setValue(controls.VSUpDoun);
    // The box and its spinner are switched together by one flag, while the scheduling options
    // above have a flag of their own.
    m_txtminutes->setEnabled(controls.minutesEnabled);
    m_VSUpDoun->setEnabled(controls.minutesEnabled);
    for (xpcmdbutton* button : m_keepButtons)
        button->setEnabled(controls.keepButtonsEnabled);
}

void frmMain::RefreshRunControls() {
    const RunControls& controls = m_ctx.runControls;
    m_cmdAbort->setVisible(controls.abortVisible);
    m_cmdAbort->setEnabled(controls.abortEnabled);
    m_cmdStartCleaning->setEnabled(controls.startEnabled);
    m_cmdPreview->setEnabled(controls.startEnabled);
    m_cmdWipeFreeSpace->setEnabled(controls.startEnabled && m_program.engine.wiper != nullptr);
    m_cmdSaveLog->setVisible(controls.logButtonsVisible);
    m_cmdClearLog->setVisible(controls.logButtonsVisible);
    m_runBusy = controls.busyPointer;
    ApplyPointer();
    // The log buttons are hidden exactly while a run writes the log.
    m_logModel->SetBatched(!controls.logButtonsVisible);
    ShowProgress(!controls.logButtonsVisible);
    // A close the user confirmed during a run happens once the run is over.
    if (m_program.lifeCycle.CloseAfterRun())
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!m_ctx.cleaning.Running())
                    close();
            },
            Qt::QueuedConnection);
}

// Only the button asks before the first run of a session; the tray, the hot key, the scheduler
// and start-up go straight to the run.
void frmMain::cmdStartCleaning_Click() {
    if (m_ctx.cleaning.Running() || !m_program.startConfirmation.Confirm(confirmStart))
        return;
    m_program.lifeCycle.cmdStartCleaning_Click();
}

void frmMain::cmdPreview_Click() {
    if (m_ctx.cleaning.Running() || !runPreview)
        return;
    std::optional<PreviewReport> report = runPreview();
    if (report && showPreview && showPreview(std::move(*report)))
        cmdStartCleaning_Click();
}

// The wipe asks first, and runs as a cleaning runs: the run lock held, Stop (and Esc, and closing
// the window) ending it, its progress under the log. It does not wait for a run elsewhere on the
// machine: the user who asked is told at once.
void frmMain::cmdWipeFreeSpace_Click() {
    if (m_ctx.cleaning.Running() || !m_program.engine.wiper)
        return;
    IMessageBox& messages = m_ctx.platform.messages;
    const std::string drive = m_ctx.platform.machine.DriveC();
    const auto agree = [&](const FreeSpaceWiper::Plan& plan, int passes) {
        if (plan.problem) {
            messages.Show("The file system holding " + drive + " cannot be looked at (" +
                              plan.problem.description + "): its free space is not wiped.",
                          "Wipe Free Space", MessageIcon::Exclamation, MessageButtons::Ok);
            return false;
        }
        const std::string question =
            FreeSpaceWiper::Question(plan, drive, passes, m_ctx.platform.locale.DecimalSeparator());
        if (messages.Show(question, "Wipe Free Space", MessageIcon::Question,
                          MessageButtons::YesNo) != MessageAnswer::Yes)
            return false;
        m_progress = RunProgress::OfWipe(FreeSpaceWiper::Goal(plan, passes));
        m_progressStartMs = progressClockMs();
        SelectTab(0); // where the progress and the rows show
        return true;
    };
    const bool waits = m_ctx.cleaning.WaitsForOtherRuns();
    m_ctx.cleaning.SetWaitForOtherRuns(false);
    const Engine::FreeSpaceRun made = m_program.engine.WipeFreeSpace(agree);
    m_ctx.cleaning.SetWaitForOtherRuns(waits);
    // A refused lock has said why in its own box.
    if (made.result == Engine::FreeSpaceRun::Result::NotRun && m_ctx.cleaning.Refusal().empty())
        messages.Show("Another cleaning of this machine is running: the free space is not wiped. "
                      "Wipe it once that cleaning is over.",
                      "Wipe Free Space", MessageIcon::Information, MessageButtons::Ok);
}

void frmMain::RefreshListButtons() {
    const ListButtons& buttons = m_program.engine.fileLists.Buttons();
    m_cmdRemoveAllFiles->setEnabled(buttons.cmdRemoveAllFiles);
    m_cmdRemoveFile->setEnabled(buttons.cmdRemoveFile);
    m_cmdRemoveAll->setEnabled(buttons.cmdRemoveAll);
    m_cmdRemove->setEnabled(buttons.cmdRemove);
}

// Throws the rows away and builds them again from the engine's items; no row is updated in place.
// The blocker keeps the ticks set here from going back to the engine as if the user had made them.
void frmMain::RefreshPlugins() {
    const QSignalBlocker blocker(m_lstPlugins);
    // Kept as a number because clear deletes the items. With no current item the result is -1, and
    // nothing is selected again afterwards.
    const int current = m_lstPlugins->indexOfTopLevelItem(m_lstPlugins->currentItem());
    m_lstPlugins->clear();
    QList<QTreeWidgetItem*> rows;
    for (const PluginItem& plugin : m_program.engine.pluginList.Items()) {
        auto* row = new QTreeWidgetItem({Q(plugin.text), Q(plugin.description)});
        // The row can be ticked and selected, but its texts cannot be edited, as the editable flag
        // is left out.
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        row->setCheckState(0, plugin.ticked ? Qt::Checked : Qt::Unchecked);
        rows.push_back(row);
    }
    m_lstPlugins->addTopLevelItems(rows);
    // Select All and a new import refill the rows: the user's place in the list stays.
    if (current >= 0 && current < m_lstPlugins->topLevelItemCount())
        m_lstPlugins->setCurrentItem(m_lstPlugins->topLevelItem(current));
}

void frmMain::ApplyPointer() {
    // One override at most, so every set is matched by exactly one restore.
    const bool busy = m_runBusy || m_viewBusy;
    // Qt stacks override cursors, so setting one twice would need two restores. If the view asks
    // for the wait pointer during a run, nothing changes here; when the view lets go, the run
    // still holds it, and the restore comes only when the run has ended as well.
    if (busy == m_pointerOverridden)
        return;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    m_pointerOverridden = busy;
}

void frmMain::AddDirectory() {
    std::string folder = browseForFolder ? browseForFolder() : std::string();
    // An empty path means that the choice was cancelled. It goes on to cmdAdd unchanged, and only
    // a chosen folder is passed through AddBackslash.
    if (!folder.empty())
        folder = AddBackslash(folder);
    m_program.engine.fileLists.cmdAdd(folder);
}

void frmMain::AddFiles() {
    const std::vector<std::string> paths = openFiles ? openFiles() : std::vector<std::string>();
    // The flag tells the engine whether anything was chosen, so a cancelled dialog arrives as
    // false with an empty list. ImportPlugin does the same with its single path.
    m_program.engine.fileLists.cmdAddFile(!paths.empty(), paths);
}

void frmMain::ImportPlugin() {
    const std::string path = openPluginFile ? openPluginFile() : std::string();
    m_program.engine.pluginList.cmdImport(!path.empty(), path);
}

// Begins dragging the window with the left button. The window system is asked to do the move
// first; if it takes over, m_dragging stays as it is and the mouse handlers have nothing to do.
void frmMain::StartMove(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (windowHandle() != nullptr && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    // Keeps the distance from the window's corner to the pointer. With the pointer at (500, 300)
    // and the frame at (420, 260) it is (80, 40), and a move to (510, 300) puts the window at
    // (430, 260). The frame's corner is used because move places the frame.
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void frmMain::mousePressEvent(QMouseEvent* event) {
    StartMove(event);
    QWidget::mousePressEvent(event);
}

void frmMain::mouseMoveEvent(QMouseEvent* event) {
    // The button is checked again on each move, so a release that went to another window does not
    // leave this one stuck to the pointer.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void frmMain::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_LstLog && event->type() == QEvent::Resize)
        FitLogColumns();
    if (watched == m_txtminutes)
        return MinutesBoxEvent(event) || QWidget::eventFilter(watched, event);
    if (watched == m_imgBanner) {
        if (event->type() == QEvent::MouseButtonPress) {
            StartMove(static_cast<QMouseEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::MouseMove && m_dragging) {
            mouseMoveEvent(static_cast<QMouseEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease)
            m_dragging = false;
    } else if (watched == m_lblSupport) {
        if (event->type() == QEvent::Enter) {
            SetReadableText(*m_lblSupport, Qt::blue);
        } else if (event->type() == QEvent::MouseButtonRelease &&
                   static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            Call(openGuide);
            return true;
        }
    } else if ((watched == m_SSTabMain || watched == m_mainPage) &&
               event->type() == QEvent::MouseMove) {
        SetReadableText(*m_lblSupport, palette().color(QPalette::Active, QPalette::Highlight));
    }
    return QWidget::eventFilter(watched, event);
}

void frmMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new palette (a dark desktop theme, say): the fixed colours are chosen again for it.
    if (event->type() == QEvent::PaletteChange)
        ReapplyReadableText(*this);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (IsIconic() && m_restoredOverIconicMap && m_mappedIconic.isValid() &&
        m_mappedIconic.elapsed() < kLateIconicReportMilliseconds) {
        // The window manager catching up with the iconic map: the restore stands, asked again.
        m_restoredOverIconicMap = false;
        m_mappedIconic.invalidate();
        setWindowState(windowState() & ~Qt::WindowMinimized);
        return;
    }
    if (m_started && !m_unloaded)
        m_program.automation.stealth.Form_Resize();
}

void frmMain::WatchHotKeys() {
    if (m_keyEvents != nullptr || m_HotKeyTimer->isActive())
        return;
    switch (m_keys.HowChangesCome()) {
    case IKeyState::Changes::Reported:
        // The window sleeps until a key moves anywhere on the display.
        m_keyEvents = new QSocketNotifier(static_cast<qintptr>(m_keys.ChangeDescriptor()),
                                          QSocketNotifier::Read, this);
        m_keyEvents->setObjectName(QStringLiteral("HotKeyEvents"));
        connect(m_keyEvents, &QSocketNotifier::activated, this, [this] { HotKeysChanged(); });
        // Events read in while the connection opened wait in memory, not on the descriptor.
        QMetaObject::invokeMethod(this, &frmMain::HotKeysChanged, Qt::QueuedConnection);
        break;
    case IKeyState::Changes::Polled:
        m_HotKeyTimer->start();
        break;
    case IKeyState::Changes::Never:
        break; // every key reads up for good; the keyboard has said why
    }
}

void frmMain::HotKeysChanged() {
    if (m_keyEvents == nullptr)
        return;
    const bool took = m_keys.TakeChange();
    if (m_keys.HowChangesCome() == IKeyState::Changes::Never) {
        // The display went away: its descriptor would read as ready for ever.
        StopWatchingHotKeys();
        return;
    }
    if (!took)
        return;
    // One change a look, in order. The rest are looked at next, also from inside a run this look
    // starts (its yields take posted calls), as the descriptor need not turn readable again.
    if (m_keys.ChangesWaiting())
        QMetaObject::invokeMethod(this, &frmMain::HotKeysChanged, Qt::QueuedConnection);
    m_program.automation.hotKeys.PollHotKeys();
}

void frmMain::StopWatchingHotKeys() {
    m_HotKeyTimer->stop();
    if (m_keyEvents != nullptr) {
        m_keyEvents->setEnabled(false);
        m_keyEvents->deleteLater();
        m_keyEvents = nullptr;
    }
}

void frmMain::HotKeyTimer_Timer() {
    // A timer is not fired again while its own tick runs, and a run started by the hot key runs
    // inside the tick: restarting first keeps the poll going through that run.
    m_HotKeyTimer->start();
    m_program.automation.hotKeys.HotKeyTimer_Timer();
    // A display lost for good leaves nothing to poll.
    if (m_keys.HowChangesCome() == IKeyState::Changes::Never)
        m_HotKeyTimer->stop();
}

void frmMain::timerScheduler_Timer() {
    m_program.automation.scheduling.timerScheduler_Timer();
}

void frmMain::closeEvent(QCloseEvent* event) {
    // Closed during a run, the window asks as Stop does; the session's end does not come here.
    if (m_ctx.cleaning.Running())
        FlushLog();
    if (m_started && !m_unloaded && !m_program.lifeCycle.QueryClose()) {
        event->ignore();
        return;
    }
    Unload(false);
    event->accept();
}

void frmMain::Unload(bool sessionEnding) {
    // A window that never started has no settings of its own to save.
    if (!m_started || m_unloaded)
        return;
    m_unloaded = true;
    StopWatchingHotKeys();
    m_program.lifeCycle.Form_QueryUnload(sessionEnding);
    m_program.lifeCycle.Form_Unload();
}

void frmMain::SetWindowIcons() {
    setWindowIcon(ProgramIcon());
}

void frmMain::ShowLoadingWindow() {
    Call(showLoading);
}

void frmMain::UnloadLoadingWindow() {
    Call(closeLoading);
    // The options were loaded just before the loading window goes.
    RefreshOptions();
}

void frmMain::CentreOnScreen() {
    const QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (target == nullptr)
        return;
    const QRect area = target->availableGeometry();
    // In a work area of 1920 x 1040 at the origin the centre is (959, 519); a window of 581 x 462
    // goes to (669, 288). Panels and task bars are left out of the area, so the window does not
    // end up centred behind one.
    move(area.center() - QPoint(width() / 2, height() / 2));
}

// Changes the tab for the engine without reporting it back. setCurrentIndex emits currentChanged
// before it returns, so the flag is needed only around that one call.
void frmMain::SelectTab(int index) {
    m_selectingTab = true;
    m_SSTabMain->setCurrentIndex(index);
    m_selectingTab = false;
}

void frmMain::SelectKeepPage(int index) {
    m_SSTabMore->setCurrentIndex(index);
}

// The engine's two widths share out the view as it was drawn. Here the status column is widened,
// if need be, to a whole stamp in the user's formats and font, and the task column takes the rest
// of the view beside its vertical scroll bar, so no horizontal one is needed; it does again
// whenever the view changes its width.
void frmMain::SetLogColumns(int /*taskTwips*/, int statusTwips) {
    const int asked = static_cast<int>(statusTwips * m_scale / kTwipsPerPixel + 0.5);
    m_logStatusWidth =
        std::max(asked, StampCellWidth(*m_LstLog, m_ctx.platform.clock, m_ctx.platform.locale));
    FitLogColumns();
}

void frmMain::FitLogColumns() {
    if (m_LstLog == nullptr || m_logStatusWidth <= 0)
        return;
    const int room = m_LstLog->width() - 2 * m_LstLog->frameWidth() -
                     m_LstLog->verticalScrollBar()->sizeHint().width();
    QHeaderView* header = m_LstLog->header();
    header->resizeSection(1, m_logStatusWidth);
    header->resizeSection(0, std::max(room - m_logStatusWidth, header->minimumSectionSize()));
    // The wrapped rows are measured again across the new width.
    m_logDelegate->WidthChanged();
}

// --- The window's growth: anchored controls follow its right and bottom edges.
void frmMain::Anchored(QWidget* widget, unsigned anchor) {
    m_anchored.push_back({widget, widget->geometry(), anchor});
}

void frmMain::Relayout() {
    const int dx = std::max(0, width() - Px(kDesignWidth));
    const int dy = std::max(0, height() - Px(kDesignHeight));
    for (const AnchoredControl& control : m_anchored) {
        QRect rect = control.design;
        if (control.anchor & kMoveRight)
            rect.translate(dx, 0);
        if (control.anchor & kMoveDown)
            rect.translate(0, dy);
        if (control.anchor & kGrowRight)
            rect.setWidth(rect.width() + dx);
        if (control.anchor & kGrowDown)
            rect.setHeight(rect.height() + dy);
        control.widget->setGeometry(rect);
    }
    // Laid out at once, shown or not, so the row is right before its first paint.
    if (m_mainButtons != nullptr)
        m_mainButtons->setGeometry(m_mainButtonRow->rect());
    FitLogColumns();
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}
// --- end of the window's growth

// --- Run progress.
void frmMain::BeginProgress() {
    // The run made while the session ends shows nothing, and need not be counted.
    const std::int64_t counted =
        countItems && !m_ctx.run.quiet ? countItems() : RunProgress::kNotCounted;
    m_progress = RunProgress(counted < 0 ? RunProgress::kNotCounted : counted);
    m_progressStartMs = progressClockMs();
}

void frmMain::ShowProgress(bool running) {
    if (running == m_progressShown)
        return;
    m_progressShown = running;
    m_prgRun->setVisible(running);
    m_lblProgress->setVisible(running);
    if (running) {
        m_titleBeforeRun = windowTitle();
        m_prgRun->setValue(0);
        UpdateProgress();
        m_progressTimer->start();
        return;
    }
    m_progressTimer->stop();
    m_lblProgress->clear();
    setWindowTitle(m_titleBeforeRun);
    if (m_tray != nullptr)
        m_tray->setToolTip(Q(kAppName));
}

void frmMain::UpdateProgress() {
    const ProgressFigures figures = m_progress.Read(m_ctx.run, progressClockMs() - m_progressStartMs);
    m_prgRun->setValue(figures.percent);
    QString line = Q(RunProgress::Text(figures, m_ctx.platform.locale.DecimalSeparator()));
    if (!figures.currentItem.empty()) {
        const QFontMetrics metrics(m_lblProgress->font());
        line += QStringLiteral(" - ");
        const int room = m_lblProgress->width() - metrics.horizontalAdvance(line);
        line += metrics.elidedText(Q(figures.currentItem), Qt::ElideMiddle, std::max(room, 0));
    }
    m_lblProgress->setText(line);
    const QString percent = QStringLiteral(" \u2013 %1 %").arg(figures.percent);
    setWindowTitle(Q(kAppName) + percent);
    if (m_tray != nullptr)
        m_tray->setToolTip(Q(kAppName) + percent);
}
// --- end of run progress

void frmMain::SetBusyPointer(bool busy) {
    m_viewBusy = busy;
    ApplyPointer();
}

// Makes the tray icon on the first call and afterwards only renews its picture and tooltip. The
// click handler is connected once with it, so repeated calls do not double the clicks.
void frmMain::FillTrayIcon() {
    if (m_tray == nullptr) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setObjectName(QStringLiteral("trayIcon"));
        // Left and right clicks arrive as the icon's button-up messages.
        connect(m_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    // A click becomes the mouse message that the stealth code expects. Other
                    // reasons, such as a double click or the middle button, are not passed on.
                    if (reason == QSystemTrayIcon::Trigger)
                        m_program.automation.stealth.TrayIcon_MouseMove(Stealth::WM_LBUTTONUP);
                    else if (reason == QSystemTrayIcon::Context)
                        m_program.automation.stealth.TrayIcon_MouseMove(Stealth::WM_RBUTTONUP);
                });
    }
    QIcon icon = ProgramIcon();
    // A tray icon without a picture would not be visible, so the style's computer icon steps in.
    if (icon.isNull())
        icon = style()->standardIcon(QStyle::SP_ComputerIcon);
    m_tray->setIcon(icon);
    m_tray->setToolTip(Q(kAppName));
}

void frmMain::AddTrayIcon() {
    if (m_tray == nullptr)
        FillTrayIcon();
    m_tray->show();
    m_trayIconRemoved = false;
}

void frmMain::RemoveTrayIcon() {
    if (m_tray != nullptr)
        m_tray->hide();
    m_trayIconRemoved = true;
}

bool frmMain::TrayAvailable() const {
    return trayAvailable ? trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void frmMain::PopupTrayMenu() {
    // popup returns at once and does not wait for a choice, so the caller's handler is finished
    // before a command of the menu runs.
    m_mnuRightClick->popup(QCursor::pos());
}

void frmMain::SetWindowState(WindowState state) {
    // Only the state is recorded: a hidden window stays hidden until it is shown.
    if (state == WindowState::Minimized)
        MinimizeWindow();
    else
        RestoreWindow();
}

void frmMain::ShowWindow() {
    // A minimised window is shown minimised; restoring it is a step of its own.
    if (!isVisible() && IsIconic())
        m_mappedIconic.start();
    show();
    if (!IsIconic()) {
        raise();
        activateWindow();
    }
    RefreshOptions();
}

void frmMain::HideWindow() {
    hide();
}

bool frmMain::IsWindowVisible() const {
    return isVisible();
}

bool frmMain::IsIconic() const {
    // Reads the recorded state and not what is on the screen, so a window that is hidden and
    // minimised counts as minimised too.
    return (windowState() & Qt::WindowMinimized) != 0;
}

void frmMain::RestoreWindow() {
    m_restoredOverIconicMap = m_mappedIconic.isValid();
    setWindowState(windowState() & ~Qt::WindowMinimized);
}

void frmMain::MinimizeWindow() {
    m_mappedIconic.invalidate();
    m_restoredOverIconicMap = false;
    setWindowState(windowState() | Qt::WindowMinimized);
}

void frmMain::SetForegroundWindow() {
    raise();
    activateWindow();
}

void frmMain::FlushLog() {
    if (m_logModel != nullptr)
        m_logModel->Flush();
}

void frmMain::ShowMessBox(const std::string& caption, const std::string& message,
                          const std::function<void(bool)>& onCheckClick) {
    FlushLog();
    if (showMessBox)
        showMessBox(caption, message, onCheckClick);
}

void frmMain::StealthHide() {
    hide();
}

void frmMain::SetTitle(const std::string& title) {
    setWindowTitle(Q(title));
}

std::string frmMain::SaveFileDialog(const std::string& filter, const std::string& pattern,
                                    const std::string& title) {
    // Without a function the answer is an empty path, the same as from a cancelled dialog.
    return saveFile ? saveFile(filter, pattern, title) : std::string();
}

void frmMain::CloseOtherWindows() {
    // Rejecting the box ends its exec in showMessBox, which then clears m_messBox. This window's
    // own box goes first, then the creator's other windows.
    if (m_messBox != nullptr)
        m_messBox->reject();
    Call(closeOtherWindows);
}

void frmMain::EndProgram() {
    // Queued, so the handler that asked for the end can finish before quit runs. It also works
    // before the event loop has started, where a direct quit would have no effect.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

// ---- A second start of the program. ----

bool frmMain::InStealth() const {
    return m_trayIconRemoved && !isVisible();
}

frmMain::SecondLaunch frmMain::OnSecondLaunch(bool show) {
    if (!m_started || m_unloaded)
        return SecondLaunch::Starting;
    if (InStealth())
        return SecondLaunch::Stealth;
    if (!show)
        return SecondLaunch::NotShown;
    m_program.automation.stealth.mnuOpen_Click();
    return SecondLaunch::Shown;
}

// ---- What each option does, and the access keys: applied once the window is built. ----

void frmMain::ApplyDescriptions() {
    const auto describe = [](QWidget* control, const char* text) { control->setToolTip(Q(text)); };
    for (std::size_t i = 0; i < m_chkCleanSettings.size(); ++i)
        describe(m_chkCleanSettings[i], OptionDescriptions::cleanSettings[i]);
    for (std::size_t i = 0; i < m_chkStartup.size(); ++i)
        describe(m_chkStartup[i], OptionDescriptions::startup[i]);
    for (std::size_t i = 0; i < m_chkHotkey.size(); ++i)
        describe(m_chkHotkey[i], OptionDescriptions::hotkeys[i]);
    for (std::size_t i = 0; i < m_optDelLevel.size(); ++i)
        describe(m_optDelLevel[i], OptionDescriptions::deletionLevels[i]);
    describe(m_chkDelDirs, OptionDescriptions::delDirs);
    describe(m_chkDelFiles, OptionDescriptions::delFiles);
    describe(m_chkScheduling, OptionDescriptions::scheduling);
    describe(m_cmdPreview, OptionDescriptions::preview);
    describe(m_cmdWipeFreeSpace, OptionDescriptions::wipeFreeSpace);
    for (std::size_t i = 0; i < m_optScheduling.size(); ++i)
        describe(m_optScheduling[i], OptionDescriptions::schedulingOptions[i]);
    // The Window menu's and the tray menu's actions on the program and the desktop.
    for (QMenu* menu : {m_mnuWindows, m_mnuRightClick}) {
        menu->setToolTipsVisible(true);
        for (QAction* action : menu->actions()) {
            if (const char* text =
                    OptionDescriptions::MenuAction(action->objectName().toUtf8().constData()))
                action->setToolTip(Q(text));
        }
    }
}

namespace {

QString WithoutAccessKey(QString caption) {
    return caption.remove(QLatin1Char('&'));
}

} // namespace

// Each tab shows the tab letters and its own controls' letters at once, so the letters are chosen
// tab by tab, none twice. Only the place of the "&" is chosen
// here: a caption whose text is not the one below is left as it is.
void frmMain::ApplyAccessKeys() {
    static constexpr std::array<const char*, 6> tabs{
        "  Mai&n ", " &Cleaning  ", " &Keep  ", "  Sec&ure Deletion", " Advanc&ed  ", " Plu&gins "};
    static constexpr std::array<const char*, 3> keepPages{"C&ookies", "&Typed URLs", "&IE History"};
    static constexpr std::pair<const char*, const char*> buttons[] = {
        // Main
        {"cmdStartCleaning", "&Start Cleaning >>"},
        {"cmdPreview", "Previe&w"},
        {"cmdAbort", "S&top (Esc)"},
        {"cmdSaveLog", "S&ave Log"},
        {"cmdClearLog", "C&lear Log"},
        // Keep: one row of buttons on each page
        {"cmdAddAll", "Add  A&ll"},
        {"cmdtURLaddall", "Add  A&ll"},
        {"cmdAddUrlAll", "Add  A&ll"},
        {"cmdRefreshCookies", "Re&fresh"},
        // Secure Deletion: the two frames' buttons side by side
        {"cmdRemoveAll", "Remove A&ll"},
        {"cmdAddFile", "Add &File"},
        {"cmdRemoveFile", "Rem&ove "},
        {"cmdRemoveAllFiles", "Re&move All"},
        {"cmdWipeFreeSpace", "&Wipe Free Space"},
    };
    const auto place = [](const QString& current, const char* wanted) {
        return WithoutAccessKey(current) == WithoutAccessKey(Q(wanted)) ? Q(wanted) : current;
    };
    for (int i = 0; i < m_SSTabMain->count() && i < static_cast<int>(tabs.size()); ++i)
        m_SSTabMain->setTabText(i,
                                place(m_SSTabMain->tabText(i), tabs[static_cast<std::size_t>(i)]));
    for (int i = 0; i < m_SSTabMore->count() && i < static_cast<int>(keepPages.size()); ++i)
        m_SSTabMore->setTabText(
            i, place(m_SSTabMore->tabText(i), keepPages[static_cast<std::size_t>(i)]));
    for (const auto& [name, caption] : buttons) {
        if (auto* button = findChild<QAbstractButton*>(Q(name)))
            button->setText(place(button->text(), caption));
    }
}

} // namespace nimbrel
