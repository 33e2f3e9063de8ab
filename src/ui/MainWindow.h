#pragma once

// The main window: binds its widgets to the engine's state and calls the engine's handlers. Every
// behaviour lives in the engine; what is here is layout, binding and the desktop's own services
// (dialogs, pointer, tray icon). The window holds the frame, the tabs widget, the menus and the
// wiring; each tab is a widget of its own (MainTab, CleaningTab, KeepListsTab, SecureDeletionTab,
// AdvancedTab, PluginsTab), and the tray icon with its menu is TrayController's.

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
#include <memory>
#include <optional>
#include <QPoint>
#include <QWidget>
#include <string>
#include <vector>

class QDialog;
class QMenu;
class QSocketNotifier;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace nimbrel {

class AdvancedTab;
class CleaningTab;
class KeepListsTab;
class MainTab;
class PageBuilder;
class PluginsTab;
class SecureDeletionTab;
class TrayController;

class MainWindow : public QWidget, public IMainWindowView {
    Q_OBJECT
public:
    // Over the model the caller made, which outlives the window: the window has it make the
    // program, once, and drops it again as it goes.
    MainWindow(ModelRoot& model, DesktopServices desktop, IInstanceLock& instance);
    // Over a model of its own, whose log's failure ends the program at once.
    MainWindow(PlatformServices services, DesktopServices desktop, IInstanceLock& instance,
               bool startedWithArguments);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The program's start: false when another instance runs (nothing is shown then).
    bool Start(const std::string& startArgument);

    // Shows at once every log row a run has added and the view still holds back for its next
    // frame: before anything is put in front of the log (a message box, Stop's question).
    void FlushLog();

    Program& program() { return m_program; }
    Context& context() { return m_ctx; }
    QSystemTrayIcon* trayIcon() const;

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
    // MessageDialog, modal; replaceable so tests need no dialog.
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
    void SchedulerTick();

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
    int Px(int designPixels) const;
    void Relayout();

    // The progress of a run: counted as it starts, shown from its yields at most every
    // kProgressMs while it goes, the title and the tray's tip given back after it.
    void BeginProgress();
    void ShowProgress(bool running);
    void UpdateProgress();

    void BuildMenus();
    void BindEngine();
    // Each option's tooltip (what it erases or does here), and the access keys of the tabs and
    // buttons; applied at the end of construction.
    void ApplyDescriptions();
    void ApplyAccessKeys();

    // The option controls of every tab as OptionControls holds them; signals are blocked
    // meanwhile, so setting a widget never runs a handler.
    void RefreshOptions();
    void RefreshRunControls();
    void ApplyPointer();

    void StartCleaning();
    void PreviewCleaning();
    void WipeFreeSpace();
    void HotKeyTick();
    void WatchHotKeys();
    void HotKeysChanged();
    void StopWatchingHotKeys();
    void StartMove(QMouseEvent* event);
    void Unload(bool sessionEnding);

    // Over owned when there is one, else over model.
    MainWindow(std::unique_ptr<ModelRoot> owned, ModelRoot* model, DesktopServices desktop,
               IInstanceLock& instance);

    std::unique_ptr<ModelRoot> m_ownedModel; // when the window made its own
    ModelRoot& m_model;
    Context& m_ctx;
    Program& m_program; // the model's, made by the window with itself as its view
    std::unique_ptr<PageBuilder> m_build;

    bool m_started = false;
    bool m_unloaded = false;
    bool m_selectingTab = false; // SelectTab from the engine: the keep tab's loaders stay idle
    bool m_runBusy = false;
    bool m_viewBusy = false;
    bool m_pointerOverridden = false;
    bool m_dragging = false;
    QPoint m_dragOffset;

    QTabWidget* m_SSTabMain = nullptr;
    MainTab* m_mainTab = nullptr;
    CleaningTab* m_cleaningTab = nullptr;
    KeepListsTab* m_keepTab = nullptr;
    SecureDeletionTab* m_secureDeletionTab = nullptr;
    AdvancedTab* m_advancedTab = nullptr;
    PluginsTab* m_pluginsTab = nullptr;

    QTimer* m_progressTimer = nullptr;
    RunProgress m_progress;
    std::int64_t m_progressStartMs = 0; // progressClockMs() as the run began
    bool m_progressShown = false;
    QString m_titleBeforeRun;

    QMenu* m_mnuWindows = nullptr;
    QMenu* m_mnuHelp = nullptr;
    std::unique_ptr<TrayController> m_tray;
    // The hot keys are watched one way: key events on the keyboard's descriptor where it reports
    // them, else HotKeyTimer's poll.
    IKeyState& m_keys;
    QTimer* m_HotKeyTimer = nullptr;
    QSocketNotifier* m_keyEvents = nullptr;
    QDialog* m_messBox = nullptr; // while MessageDialog is open
};

} // namespace nimbrel
