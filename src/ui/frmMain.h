#pragma once

// The main window: binds its widgets to the engine's state and calls the engine's handlers. Every
// behaviour lives in the engine; what is here is layout, binding and the desktop's own services
// (dialogs, pointer, tray icon).

#include "automation/Automation.h"
#include "core/Context.h"
#include "core/RunProgress.h"
#include "platform/IInstanceLock.h"
#include "program/IMainWindowView.h"
#include "program/PreviewReport.h"
#include "program/Program.h"
#include "program/StartConfirmation.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <QElapsedTimer>
#include <QPoint>
#include <QWidget>
#include <string>
#include <vector>

class QAbstractItemView;
class QDialog;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QRadioButton;
class QScrollBar;
class QSocketNotifier;
class QSystemTrayIcon;
class QTabWidget;
class QTreeView;
class QTimer;
class QTreeWidget;

namespace nimbrel {

class ListBinding;
class TaskLogDelegate;
class TaskLogModel;
class xpcheckbox;
class xpcmdbutton;

class frmMain : public QWidget, public IMainWindowView {
    Q_OBJECT
public:
    frmMain(PlatformServices services, DesktopServices desktop, IInstanceLock& instance,
            bool startedWithArguments);
    ~frmMain() override;
    frmMain(const frmMain&) = delete;
    frmMain& operator=(const frmMain&) = delete;

    // The program's start: false when another instance runs (nothing is shown then).
    bool Start(const std::string& startArgument);

    // Shows at once every log row a run has added and the view still holds back for its next
    // frame: before anything is put in front of the log (a message box, Stop's question).
    void FlushLog();

    Program& program() { return m_program; }
    Context& context() { return m_ctx; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }

    // Set by whoever creates the window; each defaults to doing nothing.
    std::function<void()> showAbout = [] {};
    std::function<void()> showLoading = [] {};
    // The clock a run's time estimate goes by, in milliseconds from any fixed moment: a steady
    // clock, unless a test sets its own.
    std::function<std::int64_t()> progressClockMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    std::function<void()> closeLoading = [] {};
    std::function<void()> closeOtherWindows = [] {};
    std::function<void()> openGuide = [] {};       // "Visit our site for support"
    std::function<void()> openHelp = [] {};        // help menu "&Help"
    std::function<void()> openWebSite = [] {};     // help menu "&Web Site"
    std::function<void()> openSupportMail = [] {}; // help menu "&Technical Support"
    // The items (files deleted and registry keys removed) the run about to start will remove, by
    // a preview of it; negative when they cannot be counted. A run's progress is measured
    // against it. Unset, nothing is counted and the progress is an estimate.
    std::function<std::int64_t()> countItems;
    // Whether the desktop has a notification area; replaceable for tests.
    std::function<bool()> trayAvailable;
    // frmMessBox, modal; replaceable so tests need no dialog.
    std::function<void(const std::string& caption, const std::string& message,
                       const std::function<void(bool)>& onCheckClick)>
        showMessBox;

    // Preview: what Start would erase, with the options, lists and ticks as they stand on
    // screen; nothing when there is none (it has said why). Set by whoever creates the window,
    // which owns the platform a preview is made on; unset, the button does nothing.
    std::function<std::optional<PreviewReport>()> runPreview;
    // Shows a preview; true when "Start Cleaning" was chosen. Defaults to PreviewDialog.
    std::function<bool(PreviewReport)> showPreview;
    // The Start button's question before the first run of a session (StartConfirmation);
    // defaults to a message box with a "Don't ask again" tick.
    StartConfirmation::Ask confirmStart;

    // The dialogs, replaceable so tests need none; they default to the desktop's dialogs.
    // Empty when cancelled.
    std::function<std::string()> browseForFolder;
    std::function<std::vector<std::string>()> openFiles;
    std::function<std::string(const std::string& filter, const std::string& pattern,
                              const std::string& title)>
        saveFile;
    std::function<std::string()> openPluginFile; // "Import" on the Plugins tab
    // Opens a local page with the desktop ("Update" on the Plugins tab); defaults to OpenPage.
    std::function<void(const std::string& path, bool maximised)> openPage;

    // IMainWindowView
    void SetWindowIcons() override;
    void ShowLoadingWindow() override;
    void UnloadLoadingWindow() override;
    void CentreOnScreen() override;
    void SelectTab(int index) override;
    void SelectKeepPage(int index) override;
    void SetLogColumns(int taskTwips, int statusTwips) override;
    void SetBusyPointer(bool busy) override;
    void FillTrayIcon() override;
    void AddTrayIcon() override;
    void RemoveTrayIcon() override;
    bool TrayAvailable() const override;
    void PopupTrayMenu() override;
    void SetWindowState(WindowState state) override;
    void ShowWindow() override;
    void HideWindow() override;
    bool IsWindowVisible() const override;
    bool IsIconic() const override;
    void RestoreWindow() override;
    void MinimizeWindow() override;
    void SetForegroundWindow() override;
    void ShowMessBox(const std::string& caption, const std::string& message,
                     const std::function<void(bool)>& onCheckClick) override;
    void StealthHide() override;
    void SetTitle(const std::string& title) override;
    std::string SaveFileDialog(const std::string& filter, const std::string& pattern,
                               const std::string& title) override;
    void CloseOtherWindows() override;
    void EndProgram() override;

    // The scheduler's timer tick.
    void timerScheduler_Timer();

    // A second start of the program while this one runs. show: it asks for the window (not
    // started with "m"). The window is brought forward as the tray's "Open" does, unless the
    // program is in stealth mode (hidden with its tray icon gone), where it stays hidden.
    enum class SecondLaunch { Shown, Stealth, NotShown, Starting };
    SecondLaunch OnSecondLaunch(bool show);
    // Hidden with no tray icon: by the hot key, the "Hide" menus or the start-up option.
    bool InStealth() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Design units are pixels at 96 dpi; the screen's scale is applied here.
    int Px(int designPixels) const;
    void Place(QWidget* widget, int x, int y, int width, int height) const;
    xpcmdbutton* Button(QWidget* parent, const char* name, const char* caption, int x, int y,
                        int width, int height);
    xpcheckbox* CheckBox(QWidget* parent, const std::string& name, const char* caption, int x,
                         int y, int width, int height);

    // The window grows from its design size: each anchored control follows the right and bottom
    // edges as it was told, the others keep their places.
    enum Anchor : unsigned {
        kGrowRight = 1, // the right edge follows the window's
        kGrowDown = 2,  // the bottom edge follows the window's
        kMoveRight = 4, // the whole control follows the right edge
        kMoveDown = 8,  // the whole control follows the bottom edge
    };
    void Anchored(QWidget* widget, unsigned anchor);
    void Relayout();

    // The progress of a run: counted as it starts, shown from its yields at most every
    // kProgressMs while it goes, the title and the tray's tip given back after it.
    void BeginProgress();
    void ShowProgress(bool running);
    void UpdateProgress();
    // The task column takes what the status column leaves of the view.
    void FitLogColumns();

    // A button of the row of main buttons, at index (-1: the end) in m_mainButtons.
    xpcmdbutton* MainRowButton(const char* name, const char* caption, int designWidth,
                               int index = -1);
    void BuildMainTab(QWidget* page);
    void BuildCleaningTab(QWidget* page);
    void BuildKeepTab(QWidget* page);
    void BuildKeepPage(QWidget* page, int index);
    void BuildSecureDeletionTab(QWidget* page);
    void BuildAdvancedTab(QWidget* page);
    void BuildPluginsTab(QWidget* page);
    void BuildMenus();
    void BindOptions();
    void BindEngine();
    // Each option's tooltip (what it erases or does here), and the access keys of the tabs and
    // buttons; applied at the end of construction.
    void ApplyDescriptions();
    void ApplyAccessKeys();

    QListView* ListView(QWidget* parent, const char* name, int x, int y, int width, int height);
    void Bind(QAbstractItemView* view, ListModel& list, std::function<void()> onUserSelection);

    // The option controls as OptionControls holds them; signals are blocked meanwhile, so
    // setting a widget never runs a handler.
    void RefreshOptions();
    void RefreshRunControls();
    void RefreshListButtons();
    void RefreshPlugins();
    void ApplyPointer();

    void cmdStartCleaning_Click();
    void cmdPreview_Click();
    void cmdWipeFreeSpace_Click();
    void AddDirectory();
    void AddFiles();
    void ImportPlugin();
    void HotKeyTimer_Timer();
    void WatchHotKeys();
    void HotKeysChanged();
    void StopWatchingHotKeys();
    bool MinutesBoxEvent(QEvent* event);
    void StartMove(QMouseEvent* event);
    void Unload(bool sessionEnding);

    bool m_startedWithArguments;
    Context m_ctx;
    Program m_program;
    double m_scale = 1.0;

    bool m_started = false;
    bool m_unloaded = false;
    bool m_selectingTab = false; // SelectTab from the engine: the keep tab's loaders stay idle
    bool m_runBusy = false;
    bool m_viewBusy = false;
    bool m_pointerOverridden = false;
    bool m_dragging = false;
    bool m_validatingMinutes = false;
    bool m_trayIconRemoved = false;
    QPoint m_dragOffset;
    // A hidden window shown while minimised is mapped iconic, and the window manager reports that
    // state only after the restore that follows it was asked for: that one late report is no
    // minimising by the user, and must not send the window back to the tray.
    static constexpr qint64 kLateIconicReportMilliseconds = 2000;
    QElapsedTimer m_mappedIconic;
    bool m_restoredOverIconicMap = false;

    QTabWidget* m_SSTabMain = nullptr;
    QTabWidget* m_SSTabMore = nullptr;
    QWidget* m_mainPage = nullptr;

    QLabel* m_imgBanner = nullptr;
    xpcmdbutton* m_cmdStartCleaning = nullptr;
    xpcmdbutton* m_cmdAbort = nullptr;
    xpcmdbutton* m_cmdPreview = nullptr;
    xpcmdbutton* m_cmdHelp = nullptr;
    xpcmdbutton* m_cmdMode = nullptr;
    xpcmdbutton* m_cmdExit = nullptr;
    // The row of main buttons: Start and Stop on the left, Help, Mode and Exit on the right; a
    // button that goes with Start is inserted beside it.
    QWidget* m_mainButtonRow = nullptr;
    QHBoxLayout* m_mainButtons = nullptr;
    QTreeView* m_LstLog = nullptr;
    TaskLogModel* m_logModel = nullptr;
    TaskLogDelegate* m_logDelegate = nullptr;
    int m_logStatusWidth = 0;
    bool m_logFollows = true; // the log was at its end when rows came: it follows them
    // Under the log during a run, where Save Log and Clear Log are the rest of the time.
    QProgressBar* m_prgRun = nullptr;
    QLabel* m_lblProgress = nullptr;
    QTimer* m_progressTimer = nullptr;
    RunProgress m_progress;
    std::int64_t m_progressStartMs = 0; // progressClockMs() as the run began
    bool m_progressShown = false;
    QString m_titleBeforeRun;
    xpcmdbutton* m_cmdSaveLog = nullptr;
    xpcmdbutton* m_cmdClearLog = nullptr;
    QLabel* m_lblSupport = nullptr;

    std::array<xpcheckbox*, CleaningOptions::kCleanSettingsCount> m_chkCleanSettings{};
    std::array<xpcmdbutton*, 3> m_keepButtons{}; // cmdHistoryCust, cmdCookiesCust, cmdURLCust

    std::array<QRadioButton*, 3> m_optDelLevel{};
    xpcheckbox* m_chkDelDirs = nullptr;
    xpcheckbox* m_chkDelFiles = nullptr;
    xpcmdbutton* m_cmdRemove = nullptr;
    xpcmdbutton* m_cmdRemoveAll = nullptr;
    xpcmdbutton* m_cmdRemoveFile = nullptr;
    xpcmdbutton* m_cmdRemoveAllFiles = nullptr;
    xpcmdbutton* m_cmdWipeFreeSpace = nullptr;

    std::array<xpcheckbox*, CleaningOptions::kStartupCount> m_chkStartup{};
    std::array<xpcheckbox*, CleaningOptions::kHotkeyCount> m_chkHotkey{};
    xpcheckbox* m_chkScheduling = nullptr;
    std::array<QRadioButton*, 3> m_optScheduling{};
    QLineEdit* m_txtminutes = nullptr;
    QScrollBar* m_VSUpDoun = nullptr;

    QTreeWidget* m_lstPlugins = nullptr;
    xpcmdbutton* m_cmdDownload = nullptr;
    xpcmdbutton* m_cmdImport = nullptr;
    xpcmdbutton* m_cmdSelectAllPlugins = nullptr;
    xpcmdbutton* m_cmdDeSelectAllPlugins = nullptr;

    QMenu* m_mnuWindows = nullptr;
    QMenu* m_mnuHelp = nullptr;
    QMenu* m_mnuRightClick = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    // The hot keys are watched one way: key events on the keyboard's descriptor where it reports
    // them, else HotKeyTimer's poll.
    IKeyState& m_keys;
    QTimer* m_HotKeyTimer = nullptr;
    QSocketNotifier* m_keyEvents = nullptr;
    QDialog* m_messBox = nullptr; // while frmMessBox is open

    std::vector<ListBinding*> m_bindings;

    struct AnchoredControl {
        QWidget* widget;
        QRect design;
        unsigned anchor;
    };
    std::vector<AnchoredControl> m_anchored;
};

} // namespace nimbrel
