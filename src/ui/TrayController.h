#pragma once

// The program's place in the notification area: the tray icon, its menu, and the window's going
// to the tray and coming back. A hidden window shown while minimised is mapped iconic, and the
// window manager reports that state only after the restore that follows it was asked for: that
// one late report is no minimising by the user, and must not send the window back to the tray.

#include "program/Program.h"

#include <functional>
#include <QElapsedTimer>
#include <QString>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace nimbrel {

class TrayController {
public:
    // The Help submenu's items; each is looked up when chosen.
    struct Hooks {
        std::function<void()> about;
        std::function<void()> help;
    };
    // window: the main window, parent of the icon and the menu, closed by "E&xit".
    TrayController(QWidget& window, Program& program, Hooks hooks);
    TrayController(const TrayController&) = delete;
    TrayController& operator=(const TrayController&) = delete;
    ~TrayController();

    QSystemTrayIcon* Icon() const { return m_tray; }
    QMenu* Menu() const { return m_mnuRightClick; }

    // The icon made (once) and given its picture and tip; shown and hidden.
    void Fill();
    void Add();
    void Remove();
    void PopupMenu();
    // The icon's tip; nothing while there is no icon.
    void SetTip(const QString& tip);
    // Hidden with no tray icon: by the hot key, the "Hide" menus or the start-up option.
    bool InStealth() const;

    // The window shown, restored, minimised; a minimised window is shown minimised.
    void ShowWindow();
    void RestoreWindow();
    void MinimizeWindow();
    bool IsIconic() const;
    // On a change of the window's state: true when it is the window manager's late iconic report
    // of a window just restored (the restore is asked again), which is no user's minimising.
    bool TakeLateIconicReport();

private:
    static constexpr qint64 kLateIconicReportMilliseconds = 2000;

    QWidget& m_window;
    Program& m_program;
    QMenu* m_mnuRightClick = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    bool m_iconRemoved = false;
    QElapsedTimer m_mappedIconic;
    bool m_restoredOverIconicMap = false;
};

} // namespace nimbrel
