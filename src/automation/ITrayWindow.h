#pragma once

// The main window as hiding, the tray icon and the hot keys see it.

#include <functional>
#include <string>

namespace nimbrel {

enum class WindowState { Normal, Minimized };

class ITrayWindow {
public:
    virtual ~ITrayWindow() = default;

    // The notification-area icon; a second add or a delete of an absent icon does no harm.
    virtual void AddTrayIcon() = 0;
    virtual void RemoveTrayIcon() = 0;
    // Whether the desktop has a notification area to hold the icon.
    virtual bool TrayAvailable() const = 0;
    virtual void PopupTrayMenu() = 0;

    // Records the state; a hidden window stays hidden.
    virtual void SetWindowState(WindowState state) = 0;
    virtual void ShowWindow() = 0;
    virtual void HideWindow() = 0;
    virtual bool IsWindowVisible() const = 0;
    virtual bool IsIconic() const = 0;
    // The system menu's Restore and Minimize.
    virtual void RestoreWindow() = 0;
    virtual void MinimizeWindow() = 0;
    virtual void SetForegroundWindow() = 0;

    // MessageDialog, modal: the caption, the message, and "Don't show this message again." whose
    // every click is reported at once.
    virtual void ShowMessBox(const std::string& caption, const std::string& message,
                             const std::function<void(bool ticked)>& onCheckClick) = 0;
};

} // namespace nimbrel
