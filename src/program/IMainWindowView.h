#pragma once

// What the life cycle and the handlers ask of the main window. The Qt window implements it; tests
// record the calls.

#include "automation/ITrayWindow.h"

#include <string>

namespace nimbrel {

class IMainWindowView : public ITrayWindow {
public:
    virtual void SetWindowIcons() = 0;
    virtual void ShowLoadingWindow() = 0;
    virtual void UnloadLoadingWindow() = 0;
    virtual void CentreOnScreen() = 0;
    // SSTabMain: 0 "  Main ", 1 " Cleaning  ", 2 " Keep  ", 3 "  Secure Deletion", 4 " Advanced  ",
    // 5 " Plugins ". Selecting tab 2 from here does not run the keep tab's loaders.
    virtual void SelectTab(int index) = 0;
    virtual void SelectKeepPage(int index) = 0; // SSTabMore: 0 Cookies, 1 Typed URLs, 2 IE History
    virtual void SetLogColumns(int taskTwips, int statusTwips) = 0;
    virtual void SetBusyPointer(bool busy) = 0; // the screen's pointer, outside a run

    // The notification-area icon, made once.
    virtual void FillTrayIcon() = 0;

    // Stealth: hidden without a trace on the desktop (brought back by CTRL+ALT+U).
    virtual void StealthHide() = 0;
    virtual void SetTitle(const std::string& title) = 0;

    // The save-file dialog; empty when cancelled.
    virtual std::string SaveFileDialog(const std::string& filter, const std::string& pattern,
                                       const std::string& title) = 0;

    // Closes the About box, the message form and the loading window.
    virtual void CloseOtherWindows() = 0;
    virtual void EndProgram() = 0;
};

} // namespace nimbrel
