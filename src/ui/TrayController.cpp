#include "ui/TrayController.h"

#include "ui/Artwork.h"
#include "ui/PageBuilder.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QWidget>
#include <utility>

namespace nimbrel {

TrayController::TrayController(QWidget& window, Program& program, Hooks hooks)
    : m_window(window), m_program(program) {
    Automation& automation = program.automation;
    const auto action = [&window](QMenu* menu, const char* name, const char* caption,
                                  std::function<void()> handler) {
        QAction* item = menu->addAction(Q(caption));
        item->setObjectName(Q(name));
        QObject::connect(item, &QAction::triggered, &window, std::move(handler));
    };
    const auto panic = [&automation] { automation.stealth.Panic(); };
    const auto hide = [&automation] { automation.stealth.HideProgram(); };
    const auto minimiseAll = [&automation] { automation.system.MinimizeWindows(); };
    const auto logOff = [&automation] { automation.system.LogOff(); };
    const auto shutDown = [&automation] { automation.system.ShutDown(); };

    m_mnuRightClick = new QMenu(Q("Right Click Menu"), &window);
    m_mnuRightClick->setObjectName(QStringLiteral("mnuRightClick"));
    action(m_mnuRightClick, "mnuOpen", "Open", [&automation] { automation.stealth.OpenWindow(); });
    action(m_mnuRightClick, "mnuRCCleaning", "Perform Cleaning",
           [&program] { program.lifeCycle.StartCleaning(); });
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
    action(help, "mnuRCAbout", "&About", std::move(hooks.about));
    action(help, "mnuRCHlpHElp", "&Help", std::move(hooks.help));
    m_mnuRightClick->addSeparator();
    action(m_mnuRightClick, "mnuRCExit", "E&xit", [&window] { window.close(); });
}

TrayController::~TrayController() {
    // The icon leaves the notification area with the window.
    if (m_tray != nullptr)
        m_tray->hide();
}

void TrayController::Fill() {
    if (m_tray == nullptr) {
        m_tray = new QSystemTrayIcon(&m_window);
        m_tray->setObjectName(QStringLiteral("trayIcon"));
        // Left and right clicks arrive as the icon's button-up messages.
        Stealth& stealth = m_program.automation.stealth;
        QObject::connect(m_tray, &QSystemTrayIcon::activated, &m_window,
                         [&stealth](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger)
                                 stealth.TrayIconMessage(Stealth::WM_LBUTTONUP);
                             else if (reason == QSystemTrayIcon::Context)
                                 stealth.TrayIconMessage(Stealth::WM_RBUTTONUP);
                         });
    }
    QIcon icon = ProgramIcon();
    if (icon.isNull())
        icon = m_window.style()->standardIcon(QStyle::SP_ComputerIcon);
    m_tray->setIcon(icon);
    m_tray->setToolTip(Q(kAppName));
}

void TrayController::Add() {
    if (m_tray == nullptr)
        Fill();
    m_tray->show();
    m_iconRemoved = false;
}

void TrayController::Remove() {
    if (m_tray != nullptr)
        m_tray->hide();
    m_iconRemoved = true;
}

void TrayController::PopupMenu() {
    m_mnuRightClick->popup(QCursor::pos());
}

void TrayController::SetTip(const QString& tip) {
    if (m_tray != nullptr)
        m_tray->setToolTip(tip);
}

bool TrayController::InStealth() const {
    return m_iconRemoved && !m_window.isVisible();
}

void TrayController::ShowWindow() {
    // A minimised window is shown minimised; restoring it is a step of its own.
    if (!m_window.isVisible() && IsIconic())
        m_mappedIconic.start();
    m_window.show();
    if (!IsIconic()) {
        m_window.raise();
        m_window.activateWindow();
    }
}

void TrayController::RestoreWindow() {
    m_restoredOverIconicMap = m_mappedIconic.isValid();
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
}

void TrayController::MinimizeWindow() {
    m_mappedIconic.invalidate();
    m_restoredOverIconicMap = false;
    m_window.setWindowState(m_window.windowState() | Qt::WindowMinimized);
}

bool TrayController::IsIconic() const {
    return (m_window.windowState() & Qt::WindowMinimized) != 0;
}

bool TrayController::TakeLateIconicReport() {
    if (!IsIconic() || !m_restoredOverIconicMap || !m_mappedIconic.isValid() ||
        m_mappedIconic.elapsed() >= kLateIconicReportMilliseconds)
        return false;
    // The window manager catching up with the iconic map: the restore stands, asked again.
    m_restoredOverIconicMap = false;
    m_mappedIconic.invalidate();
    m_window.setWindowState(m_window.windowState() & ~Qt::WindowMinimized);
    return true;
}

} // namespace nimbrel
