#include "X11Display.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace nimbrel::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(15);

// Whether a window manager has taken the screen: the desktop standards have it name a window of
// its own on the root window.
bool HasWindowManager(const std::string& display) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(connection)) {
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 1, std::strlen(name), name), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE) {
            const xcb_window_t root =
                xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
            xcb_get_property_reply_t* property = xcb_get_property_reply(
                connection,
                xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
            found = property && xcb_get_property_value_length(property) == 4;
            std::free(property);
        }
        std::free(atom);
    }
    xcb_disconnect(connection);
    return found;
}

} // namespace

X11Display::X11Display(WindowManager windowManager) {
    if (StartServer() && windowManager == WindowManager::Openbox)
        StartWindowManager();
}

X11Display::~X11Display() {
    // The window manager first, so that it does not see its server go away under it.
    m_windowManager.Stop();
    m_server.Stop();
}

void X11Display::Fail(const std::string& what) {
    m_error = what + "\n--- Xvfb:\n" + ReadFile(m_folder / "Xvfb.log") + "\n--- openbox:\n" +
              ReadFile(m_folder / "openbox.log");
}

bool X11Display::StartServer() {
    // Xvfb picks a free display number itself and writes it to the descriptor once it accepts
    // connections. Without -noreset it would start afresh whenever its last client left, keys
    // held down by xdotool and windows included.
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        Fail("no pipe for Xvfb");
        return false;
    }
    ChildOptions options;
    options.log = m_folder / "Xvfb.log";
    options.passAsFd3 = ready[1];
    m_server = ChildProcess(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"},
        options);
    ::close(ready[1]);
    const auto number = m_server.Started() ? ReadLine(ready[0], kStartTimeout) : std::nullopt;
    ::close(ready[0]);
    if (!number || number->empty()) {
        Fail("Xvfb did not start");
        return false;
    }
    m_name = ":" + *number;
    return true;
}

bool X11Display::StartWindowManager() {
    ChildOptions options;
    options.log = m_folder / "openbox.log";
    options.env = {{"DISPLAY", m_name}};
    m_windowManager = ChildProcess({"openbox", "--sm-disable"}, options);
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (m_windowManager.Running()) {
        if (HasWindowManager(m_name))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Fail("openbox did not take the screen of " + m_name);
    return false;
}

ToolRun X11Display::Run(const std::vector<std::string>& argv) const {
    return RunTool(argv, {{"DISPLAY", m_name}});
}

} // namespace nimbrel::test
