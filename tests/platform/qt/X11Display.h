#pragma once

#include "ChildProcess.h"
#include "TestHome.h"

#include <string>
#include <vector>

namespace nimbrel::test {

// An X server of the test's own (Xvfb, on a display number nobody uses), with a window manager
// (openbox) if asked, both stopped again when the object goes. Nothing here sets DISPLAY for the
// test process: the code under test is pointed at Name() with a ScopedEnv.
class X11Display {
public:
    enum class WindowManager { None, Openbox };

    explicit X11Display(WindowManager windowManager = WindowManager::None);
    ~X11Display();
    X11Display(const X11Display&) = delete;
    X11Display& operator=(const X11Display&) = delete;

    // Empty once the server is up and, if one was asked for, the window manager has taken the
    // screen; otherwise what went wrong, with the helpers' output.
    const std::string& Error() const { return m_error; }
    // ":N"
    const std::string& Name() const { return m_name; }

    // What Xvfb and the window manager have written so far, for a failing test's message.
    std::string Output() const;

    // Runs a program against this display to its end (xdotool, say).
    ToolRun Run(const std::vector<std::string>& argv) const;

private:
    bool StartServer();
    bool StartWindowManager();
    void Fail(const std::string& what);

    TempDir m_folder; // the helpers' output
    std::string m_name;
    std::string m_error;
    ChildProcess m_server;
    ChildProcess m_windowManager;
};

} // namespace nimbrel::test
