#include "automation/Stealth.h"

#include "core/CleaningOptions.h"

namespace nimbrel {

bool Stealth::RegistersServiceProcess() const {
    // Only Windows 95, 98 and Me list processes in a task list a program can leave.
    for (const char* family : {"Millennium", "Windows 98", "Windows 95"}) {
        if (m_osDescription.find(family) != std::string::npos)
            return true;
    }
    return false;
}

void Stealth::ListInTaskList(bool listed, const char* procedure) {
    if (!RegistersServiceProcess())
        return;
    if (!m_session.RegisterServiceProcess(m_session.GetCurrentProcessId(), listed ? 0 : 1)) {
        m_log.SetProcedure(procedure);
        m_log.Write(errnum::InternalError,
                    listed ? "The process could not return to the task list"
                           : "The process could not leave the task list",
                    0);
    }
}

void Stealth::HideProg() {
    ListInTaskList(false, "HideProg");
}

void Stealth::UnHideProg() {
    ListInTaskList(true, "UnHideProg");
}

void Stealth::RestoreMainWindow() {
    if (!m_window.IsWindowVisible())
        m_window.ShowWindow();
    if (m_window.IsIconic())
        m_window.RestoreWindow();
    m_window.SetForegroundWindow();
    m_window.SetWindowState(WindowState::Normal);
}

void Stealth::HideMainWindow() {
    if (m_window.IsWindowVisible())
        m_window.HideWindow();
    if (!m_window.IsIconic())
        m_window.MinimizeWindow();
}

void Stealth::HideProgram() {
    HideProg();
    m_window.RemoveTrayIcon();
    m_window.HideWindow();
    if (m_settings.GetSetting(kAppName, "Startup", "DonotShowMessBox", "0") != "0")
        return;
    m_window.ShowMessBox(
        "HotKey Information",
        std::string(kAppName) + " is now in stealth mode.\r\n" + " Press CTRL+ALT+U To unhide",
        [this](bool ticked) {
            m_settings.SaveSetting(kAppName, "Startup", "DonotShowMessBox", ticked ? "1" : "0");
        });
}

void Stealth::Panic() {
    // The message box is modal: the windows are minimised once the user has closed it.
    HideProgram();
    m_actions.MinimizeWindows();
}

void Stealth::OpenWindow() {
    m_window.SetWindowState(WindowState::Normal);
    if (!m_window.IsWindowVisible())
        m_window.ShowWindow();
    m_window.SetForegroundWindow();
}

void Stealth::TrayIconMessage(int message) {
    if (message == WM_LBUTTONUP) {
        OpenWindow(); // the same three steps as "Open"
    } else if (message == WM_RBUTTONUP) {
        // A window shown normally has its own menus; the tray menu is for the program in the tray.
        if (m_window.IsIconic())
            m_window.PopupTrayMenu();
    }
}

void Stealth::WindowResized() {
    // Without a notification area a hidden window could not be brought back with the mouse:
    // there it stays minimised on the task bar.
    if (m_window.IsIconic() && m_window.TrayAvailable())
        m_window.HideWindow();
}

} // namespace nimbrel
