#pragma once

// Hiding and showing the program: the window, its tray icon, the Windows 9x task-list entry, the
// stealth message, and the menu and tray handlers that lead there.

#include "automation/ITrayWindow.h"
#include "automation/SystemActions.h"
#include "core/DiagnosticLog.h"
#include "core/SettingsStore.h"
#include "platform/IDesktopSession.h"

#include <string>

namespace nimbrel {

class Stealth {
public:
    // The tray icon's mouse messages, as its callback reports them.
    static constexpr int WM_LBUTTONUP = 514;
    static constexpr int WM_RBUTTONUP = 517;

    // osDescription is read at each use: it is found during start-up, after this is made.
    Stealth(ITrayWindow& window, IDesktopSession& session, SettingsStore& settings,
            DiagnosticLog& log, SystemActions& actions, const std::string& osDescription)
        : m_window(window), m_session(session), m_settings(settings), m_log(log),
          m_actions(actions), m_osDescription(osDescription) {}

    void HideProg();
    void UnHideProg();
    // Each step runs whatever the one before did.
    void RestoreMainWindow();
    void HideMainWindow();

    // "Hide Nimbrel", "Hide Nimbrel and Minimize All Windows", "Open".
    void HideProgram();
    void Panic();
    void OpenWindow();

    // The tray icon's callback with its mouse message.
    void TrayIconMessage(int message);
    // Minimised means in the tray.
    void WindowResized();

private:
    bool RegistersServiceProcess() const;
    // RegisterServiceProcess with the current process; a failure is logged under procedure.
    void ListInTaskList(bool listed, const char* procedure);

    ITrayWindow& m_window;
    IDesktopSession& m_session;
    SettingsStore& m_settings;
    DiagnosticLog& m_log;
    SystemActions& m_actions;
    const std::string& m_osDescription;
};

} // namespace nimbrel
