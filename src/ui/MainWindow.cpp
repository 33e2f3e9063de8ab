#include "ui/MainWindow.h"

#include "ui/AdvancedTab.h"
#include "ui/Artwork.h"
#include "ui/CleaningTab.h"
#include "ui/KeepListsTab.h"
#include "ui/MainTab.h"
#include "ui/MessageDialog.h"
#include "ui/OptionDescriptions.h"
#include "ui/PageBuilder.h"
#include "ui/PictureButton.h"
#include "ui/PluginsTab.h"
#include "ui/PreviewDialog.h"
#include "ui/ReadableColor.h"
#include "ui/SecureDeletionTab.h"
#include "ui/Support.h"
#include "ui/TrayController.h"

#include <algorithm>
#include <cstdlib>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QSessionManager>
#include <QShortcut>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

namespace nimbrel {
namespace {

// The form's design size in pixels at 96 dpi (8715 x 6930 twips).
constexpr int kDesignWidth = 581;
constexpr int kDesignHeight = 462;
constexpr int kTwipsPerPixel = 15;
constexpr double kDesignPointSize = 8.0;
// The longest a run goes between two looks at the window's events.
constexpr qint64 kYieldSliceMs = 20;
// How often a run's progress is shown again: often enough to see it move, seldom enough that
// drawing it costs the run nothing worth measuring.
constexpr int kProgressMs = 100;

void Call(const std::function<void()>& hook) {
    if (hook)
        hook();
}

// Design units are pixels at 96 dpi; the screen's scale is applied to them.
double ScreenScale() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->logicalDotsPerInch() / 96.0 : 1.0;
}

} // namespace

MainWindow::MainWindow(ModelRoot& model, DesktopServices desktop, IInstanceLock& instance)
    : MainWindow(nullptr, &model, desktop, instance) {}

MainWindow::MainWindow(PlatformServices services, DesktopServices desktop, IInstanceLock& instance,
                       bool startedWithArguments)
    : MainWindow(std::make_unique<ModelRoot>(
                     services, ModelRoot::LogFailure{.startedWithArguments = startedWithArguments,
                                                     .endProgram = [] { std::_Exit(1); }}),
                 nullptr, desktop, instance) {}

MainWindow::MainWindow(std::unique_ptr<ModelRoot> owned, ModelRoot* model, DesktopServices desktop,
                       IInstanceLock& instance)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_ownedModel(std::move(owned)), m_model(m_ownedModel ? *m_ownedModel : *model),
      m_ctx(m_model.ctx), m_program(m_model.MakeProgram(*this, instance, desktop)),
      m_build(std::make_unique<PageBuilder>(ScreenScale(), *this)), m_keys(desktop.keys) {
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
        MessageDialog box(isVisible() ? this : nullptr);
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
    m_build->Place(m_SSTabMain, 4, 4, kDesignWidth - 8, kDesignHeight - 8);
    m_build->Anchored(m_SSTabMain, PageBuilder::kGrowRight | PageBuilder::kGrowDown);
    // --- The six tabs, each a widget of its own; the window keeps their wiring.
    PageBuilder& build = *m_build;
    const auto showOptions = [this] { RefreshOptions(); };
    m_mainTab = new MainTab(
        build, m_program, [this] { Call(openGuide); }, m_SSTabMain);
    m_cleaningTab = new CleaningTab(build, m_program, showOptions, m_SSTabMain);
    m_keepTab = new KeepListsTab(build, m_program, m_SSTabMain);
    m_secureDeletionTab = new SecureDeletionTab(
        build, m_program,
        {.browseForFolder = [this] { return browseForFolder ? browseForFolder() : std::string(); },
         .openFiles = [this] { return openFiles ? openFiles() : std::vector<std::string>(); }},
        showOptions, m_SSTabMain);
    m_advancedTab = new AdvancedTab(build, m_program, showOptions, m_SSTabMain);
    m_pluginsTab = new PluginsTab(
        build, m_program,
        {.openPluginFile = [this] { return openPluginFile ? openPluginFile() : std::string(); },
         .openPage =
             [this](const std::string& path, bool maximised) {
                 if (openPage)
                     openPage(path, maximised);
             }},
        m_SSTabMain);
    const std::array<std::pair<QWidget*, const char*>, 6> tabs{{
        {m_mainTab, "  Main "},
        {m_cleaningTab, " Cleaning  "},
        {m_keepTab, " Keep  "},
        {m_secureDeletionTab, "  Secure Deletion"},
        {m_advancedTab, " Advanced  "},
        {m_pluginsTab, " Plugins "},
    }};
    for (const auto& [page, caption] : tabs)
        m_SSTabMain->addTab(page, Q(caption));
    // --- end of the tabs
    BuildMenus();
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
            m_program.keepTab.TabSelected(index);
    });
    // The support link turns back from blue when the pointer moves over the tab control; the
    // banner moves the window.
    m_SSTabMain->setMouseTracking(true);
    m_SSTabMain->installEventFilter(this);
    m_mainTab->Banner()->installEventFilter(this);

    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { Unload(true); });
    }

    // The hot keys are watched for the window's whole life from its start (WatchHotKeys); the
    // timer is for a keyboard that can only be polled.
    m_HotKeyTimer = new QTimer(this);
    m_HotKeyTimer->setObjectName(QStringLiteral("HotKeyTimer"));
    m_HotKeyTimer->setInterval(HotKeys::kIntervalMilliseconds);
    connect(m_HotKeyTimer, &QTimer::timeout, this, [this] { HotKeyTick(); });

    ApplyDescriptions();
    ApplyAccessKeys();
}

MainWindow::~MainWindow() {
    // The widgets outlive the engine's members by a moment: nothing may call back meanwhile.
    for (QObject* child : findChildren<QObject*>())
        child->blockSignals(true);
    m_build->DetachBindings();
    if (m_mainTab != nullptr)
        m_mainTab->DetachLog();
    m_ctx.runControls.onChanged = nullptr;
    m_ctx.cleaning.onStarting = nullptr;
    m_program.engine.fileLists.onButtonsChanged = nullptr;
    m_program.engine.pluginList.onChanged = nullptr;
    m_ctx.run.processEvents = nullptr;
    StopWatchingHotKeys();
    if (m_pointerOverridden)
        QApplication::restoreOverrideCursor();
    // The program has this window as its view, and the model that owns it outlives the window:
    // it goes with its view. Nothing calls it from here on, the widgets' signals being blocked.
    m_model.DropProgram();
}

bool MainWindow::Start(const std::string& startArgument) {
    // From here the log is the window's: what the keyboard tells as it opens goes there.
    WatchHotKeys();
    m_started = m_program.lifeCycle.Main(startArgument);
    if (m_started)
        RefreshOptions();
    return m_started;
}

int MainWindow::Px(int designPixels) const {
    return m_build->Px(designPixels);
}

QSystemTrayIcon* MainWindow::trayIcon() const {
    return m_tray->Icon();
}

void MainWindow::BuildMenus() {
    Automation& automation = m_program.automation;
    const auto action = [this](QMenu* menu, const char* name, const char* caption,
                               std::function<void()> handler) {
        QAction* item = menu->addAction(Q(caption));
        item->setObjectName(Q(name));
        connect(item, &QAction::triggered, this, std::move(handler));
    };

    m_mnuWindows = new QMenu(Q("Window"), this);
    m_mnuWindows->setObjectName(QStringLiteral("mnuWindows"));
    action(m_mnuWindows, "mnuPanic", "Hide Nimbrel and Minimize All Windows",
           [&automation] { automation.stealth.Panic(); });
    action(m_mnuWindows, "mnuHideKestrel", "Hide Nimbrel",
           [&automation] { automation.stealth.HideProgram(); });
    m_mnuWindows->addSeparator();
    action(m_mnuWindows, "mnuMinimizeWindows", "Minimize All Windows",
           [&automation] { automation.system.MinimizeWindows(); });
    action(m_mnuWindows, "mnuLogoff", "Log Off User",
           [&automation] { automation.system.LogOff(); });
    action(m_mnuWindows, "mnuShutDown", "Shut Down Windows",
           [&automation] { automation.system.ShutDown(); });

    // The tray's menu, made here so the window's menus keep their order.
    m_tray =
        std::make_unique<TrayController>(*this, m_program,
                                         TrayController::Hooks{.about = [this] { Call(showAbout); },
                                                               .help = [this] { Call(openHelp); }});

    m_mnuHelp = new QMenu(this);
    m_mnuHelp->setObjectName(QStringLiteral("mnuHelp"));
    const auto item = [this](const char* caption, std::function<void()> MainWindow::*hook) {
        connect(m_mnuHelp->addAction(Q(caption)), &QAction::triggered, this,
                [this, hook] { Call(this->*hook); });
    };
    item("&Help", &MainWindow::openHelp);
    m_mnuHelp->addSeparator();
    item("&Web Site", &MainWindow::openWebSite);
    item("&Technical Support", &MainWindow::openSupportMail);
    m_mnuHelp->addSeparator();
    item("&About...", &MainWindow::showAbout);

    connect(m_mainTab->HelpButton(), &PictureButton::Click, this,
            [this] { m_mnuHelp->popup(QCursor::pos()); });
    connect(m_mainTab->ModeButton(), &PictureButton::Click, this,
            [this] { m_mnuWindows->popup(QCursor::pos()); });
}

void MainWindow::BindEngine() {
    m_ctx.runControls.onChanged = [this] { RefreshRunControls(); };
    FileLists& fileLists = m_program.engine.fileLists;
    fileLists.onButtonsChanged = [this, &fileLists] {
        m_secureDeletionTab->ShowListButtons(fileLists.Buttons());
    };
    m_secureDeletionTab->ShowListButtons(fileLists.Buttons());

    connect(m_mainTab->StartButton(), &PictureButton::Click, this, [this] { StartCleaning(); });
    connect(m_mainTab->PreviewButton(), &PictureButton::Click, this, [this] { PreviewCleaning(); });
    // Stop asks first: the question stands over a log that shows every row of the run so far.
    connect(m_mainTab->AbortButton(), &PictureButton::Click, this, [this] {
        FlushLog();
        m_ctx.cleaning.AskToStop();
    });
    // Esc is Stop while there is a run to stop.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_ctx.cleaning.Running() && m_mainTab->AbortButton()->isEnabled()) {
            FlushLog();
            m_ctx.cleaning.AskToStop();
        }
    });
    connect(m_mainTab->ExitButton(), &PictureButton::Click, this, &QWidget::close);
    connect(m_secureDeletionTab->WipeButton(), &PictureButton::Click, this,
            [this] { WipeFreeSpace(); });

    m_program.engine.pluginList.onChanged = [this] { m_pluginsTab->ShowPlugins(); };
    m_pluginsTab->ShowPlugins();
}

void MainWindow::RefreshOptions() {
    const OptionControls& controls = m_ctx.controls;
    m_cleaningTab->ShowOptions(controls);
    m_secureDeletionTab->ShowOptions(controls);
    m_advancedTab->ShowOptions(controls);
}

void MainWindow::RefreshRunControls() {
    const RunControls& controls = m_ctx.runControls;
    m_mainTab->ShowRunControls(controls);
    m_secureDeletionTab->WipeButton()->setEnabled(controls.startEnabled &&
                                                  m_program.engine.wiper != nullptr);
    m_runBusy = controls.busyPointer;
    ApplyPointer();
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
void MainWindow::StartCleaning() {
    if (m_ctx.cleaning.Running() || !m_program.startConfirmation.Confirm(confirmStart))
        return;
    m_program.lifeCycle.StartCleaning();
}

void MainWindow::PreviewCleaning() {
    if (m_ctx.cleaning.Running() || !runPreview)
        return;
    std::optional<PreviewReport> report = runPreview();
    if (report && showPreview && showPreview(std::move(*report)))
        StartCleaning();
}

// The wipe asks first, and runs as a cleaning runs: the run lock held, Stop (and Esc, and closing
// the window) ending it, its progress under the log. It does not wait for a run elsewhere on the
// machine: the user who asked is told at once.
void MainWindow::WipeFreeSpace() {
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

void MainWindow::ApplyPointer() {
    // One override at most, so every set is matched by exactly one restore.
    const bool busy = m_runBusy || m_viewBusy;
    if (busy == m_pointerOverridden)
        return;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    m_pointerOverridden = busy;
}

void MainWindow::StartMove(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    if (windowHandle() != nullptr && windowHandle()->startSystemMove())
        return;
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    StartMove(event);
    QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_mainTab->Banner()) {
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
    } else if (watched == m_SSTabMain && event->type() == QEvent::MouseMove) {
        m_mainTab->ResetSupportLink();
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new palette (a dark desktop theme, say): the fixed colours are chosen again for it.
    if (event->type() == QEvent::PaletteChange)
        ReapplyReadableText(*this);
    if (event->type() != QEvent::WindowStateChange)
        return;
    if (m_tray->TakeLateIconicReport())
        return;
    if (m_started && !m_unloaded)
        m_program.automation.stealth.WindowResized();
}

void MainWindow::WatchHotKeys() {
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
        QMetaObject::invokeMethod(this, &MainWindow::HotKeysChanged, Qt::QueuedConnection);
        break;
    case IKeyState::Changes::Polled:
        m_HotKeyTimer->start();
        break;
    case IKeyState::Changes::Never:
        break; // every key reads up for good; the keyboard has said why
    }
}

void MainWindow::HotKeysChanged() {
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
        QMetaObject::invokeMethod(this, &MainWindow::HotKeysChanged, Qt::QueuedConnection);
    m_program.automation.hotKeys.PollHotKeys();
}

void MainWindow::StopWatchingHotKeys() {
    m_HotKeyTimer->stop();
    if (m_keyEvents != nullptr) {
        m_keyEvents->setEnabled(false);
        m_keyEvents->deleteLater();
        m_keyEvents = nullptr;
    }
}

void MainWindow::HotKeyTick() {
    // A timer is not fired again while its own tick runs, and a run started by the hot key runs
    // inside the tick: restarting first keeps the poll going through that run.
    m_HotKeyTimer->start();
    m_program.automation.hotKeys.HotKeyTick();
    // A display lost for good leaves nothing to poll.
    if (m_keys.HowChangesCome() == IKeyState::Changes::Never)
        m_HotKeyTimer->stop();
}

void MainWindow::SchedulerTick() {
    m_program.automation.scheduling.SchedulerTick();
}

void MainWindow::closeEvent(QCloseEvent* event) {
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

void MainWindow::Unload(bool sessionEnding) {
    // A window that never started has no settings of its own to save.
    if (!m_started || m_unloaded)
        return;
    m_unloaded = true;
    StopWatchingHotKeys();
    m_program.lifeCycle.BeforeUnload(sessionEnding);
    m_program.lifeCycle.UnloadWindow();
}

void MainWindow::SetWindowIcons() {
    setWindowIcon(ProgramIcon());
}

void MainWindow::ShowLoadingWindow() {
    Call(showLoading);
}

void MainWindow::UnloadLoadingWindow() {
    Call(closeLoading);
    // The options were loaded just before the loading window goes.
    RefreshOptions();
}

void MainWindow::CentreOnScreen() {
    const QScreen* target = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (target == nullptr)
        return;
    const QRect area = target->availableGeometry();
    move(area.center() - QPoint(width() / 2, height() / 2));
}

void MainWindow::SelectTab(int index) {
    m_selectingTab = true;
    m_SSTabMain->setCurrentIndex(index);
    m_selectingTab = false;
}

void MainWindow::SelectKeepPage(int index) {
    m_keepTab->SelectPage(index);
}

// The engine's two widths share out the view as it was drawn. Here the status column is widened,
// if need be, to a whole stamp in the user's formats and font, and the task column takes the rest
// of the view beside its vertical scroll bar, so no horizontal one is needed; it does again
// whenever the view changes its width.
void MainWindow::SetLogColumns(int /*taskTwips*/, int statusTwips) {
    const int asked = static_cast<int>(statusTwips * m_build->Scale() / kTwipsPerPixel + 0.5);
    m_mainTab->SetLogStatusWidth(asked, m_ctx.platform.clock, m_ctx.platform.locale);
}

// --- The window's growth: anchored controls follow its right and bottom edges.
void MainWindow::Relayout() {
    const int dx = std::max(0, width() - Px(kDesignWidth));
    const int dy = std::max(0, height() - Px(kDesignHeight));
    m_build->Relayout(dx, dy);
    if (m_mainTab != nullptr) {
        m_mainTab->LayOutButtonRow();
        m_mainTab->FitLogColumns();
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}
// --- end of the window's growth

// --- Run progress.
void MainWindow::BeginProgress() {
    // The run made while the session ends shows nothing, and need not be counted.
    const std::int64_t counted =
        countItems && !m_ctx.run.quiet ? countItems() : RunProgress::kNotCounted;
    m_progress = RunProgress(counted < 0 ? RunProgress::kNotCounted : counted);
    m_progressStartMs = progressClockMs();
}

void MainWindow::ShowProgress(bool running) {
    if (running == m_progressShown)
        return;
    m_progressShown = running;
    m_mainTab->ShowProgressBar(running);
    if (running) {
        m_titleBeforeRun = windowTitle();
        UpdateProgress();
        m_progressTimer->start();
        return;
    }
    m_progressTimer->stop();
    setWindowTitle(m_titleBeforeRun);
    m_tray->SetTip(Q(kAppName));
}

void MainWindow::UpdateProgress() {
    const ProgressFigures figures =
        m_progress.Read(m_ctx.run, progressClockMs() - m_progressStartMs);
    m_mainTab->ShowProgressFigures(
        figures, Q(RunProgress::Text(figures, m_ctx.platform.locale.DecimalSeparator())));
    const QString percent = QStringLiteral(" \u2013 %1 %").arg(figures.percent);
    setWindowTitle(Q(kAppName) + percent);
    m_tray->SetTip(Q(kAppName) + percent);
}
// --- end of run progress

void MainWindow::SetBusyPointer(bool busy) {
    m_viewBusy = busy;
    ApplyPointer();
}

// --- The tray: TrayController's.
void MainWindow::FillTrayIcon() {
    m_tray->Fill();
}

void MainWindow::AddTrayIcon() {
    m_tray->Add();
}

void MainWindow::RemoveTrayIcon() {
    m_tray->Remove();
}

bool MainWindow::TrayAvailable() const {
    return trayAvailable ? trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
}

void MainWindow::PopupTrayMenu() {
    m_tray->PopupMenu();
}

void MainWindow::SetWindowState(WindowState state) {
    // Only the state is recorded: a hidden window stays hidden until it is shown.
    if (state == WindowState::Minimized)
        MinimizeWindow();
    else
        RestoreWindow();
}

void MainWindow::ShowWindow() {
    m_tray->ShowWindow();
    RefreshOptions();
}

void MainWindow::HideWindow() {
    hide();
}

bool MainWindow::IsWindowVisible() const {
    return isVisible();
}

bool MainWindow::IsIconic() const {
    return m_tray->IsIconic();
}

void MainWindow::RestoreWindow() {
    m_tray->RestoreWindow();
}

void MainWindow::MinimizeWindow() {
    m_tray->MinimizeWindow();
}
// --- end of the tray

void MainWindow::SetForegroundWindow() {
    raise();
    activateWindow();
}

void MainWindow::FlushLog() {
    if (m_mainTab != nullptr)
        m_mainTab->FlushLog();
}

void MainWindow::ShowMessBox(const std::string& caption, const std::string& message,
                             const std::function<void(bool)>& onCheckClick) {
    FlushLog();
    if (showMessBox)
        showMessBox(caption, message, onCheckClick);
}

void MainWindow::StealthHide() {
    hide();
}

void MainWindow::SetTitle(const std::string& title) {
    setWindowTitle(Q(title));
}

std::string MainWindow::SaveFileDialog(const std::string& filter, const std::string& pattern,
                                       const std::string& title) {
    return saveFile ? saveFile(filter, pattern, title) : std::string();
}

void MainWindow::CloseOtherWindows() {
    if (m_messBox != nullptr)
        m_messBox->reject();
    Call(closeOtherWindows);
}

void MainWindow::EndProgram() {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

// ---- A second start of the program. ----

bool MainWindow::InStealth() const {
    return m_tray->InStealth();
}

MainWindow::SecondLaunch MainWindow::OnSecondLaunch(bool show) {
    if (!m_started || m_unloaded)
        return SecondLaunch::Starting;
    if (InStealth())
        return SecondLaunch::Stealth;
    if (!show)
        return SecondLaunch::NotShown;
    m_program.automation.stealth.OpenWindow();
    return SecondLaunch::Shown;
}

// ---- What each option does, and the access keys: applied once the window is built. ----

void MainWindow::ApplyDescriptions() {
    m_cleaningTab->Describe();
    m_advancedTab->Describe();
    m_secureDeletionTab->Describe();
    m_mainTab->PreviewButton()->setToolTip(Q(OptionDescriptions::preview));
    // The Window menu's and the tray menu's actions on the program and the desktop.
    for (QMenu* menu : {m_mnuWindows, m_tray->Menu()}) {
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
void MainWindow::ApplyAccessKeys() {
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
    QTabWidget* keep = m_keepTab->Pages();
    for (int i = 0; i < keep->count() && i < static_cast<int>(keepPages.size()); ++i)
        keep->setTabText(i, place(keep->tabText(i), keepPages[static_cast<std::size_t>(i)]));
    for (const auto& [name, caption] : buttons) {
        if (auto* button = findChild<QAbstractButton*>(Q(name)))
            button->setText(place(button->text(), caption));
    }
}

} // namespace nimbrel
