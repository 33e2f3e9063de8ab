#include "X11Display.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <thread>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace nimbrel::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(15);

using Clock = std::chrono::steady_clock;

class Connection {
public:
    explicit Connection(const std::string& display) : m_c(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(m_c))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
    }
    ~Connection() { xcb_disconnect(m_c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Ok() const { return m_root != XCB_WINDOW_NONE && !xcb_connection_has_error(m_c); }
    xcb_connection_t* get() const { return m_c; }
    xcb_window_t Root() const { return m_root; }

    xcb_atom_t Atom(const char* name) const {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    std::vector<std::uint32_t> Property32(xcb_window_t window, const char* name) const {
        std::vector<std::uint32_t> items;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, window, Atom(name), XCB_ATOM_ANY, 0, 1024), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            items.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return items;
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// openbox names its check window on the root (as the desktop standards ask) before it takes
// requests to map windows, and a window mapped in between is never managed. So a window is
// mapped until it is managed (it is given WM_STATE), then destroyed, and the test starts once the
// window manager has let it go.
bool ManagesWindows(const std::string& display, Clock::time_point deadline,
                    const std::function<bool()>& running) {
    const Connection x(display);
    if (!x.Ok())
        return false;
    while (x.Property32(x.Root(), "_NET_SUPPORTING_WM_CHECK").empty()) {
        if (!running() || Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const xcb_window_t probe = xcb_generate_id(x.get());
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, probe, x.Root(), 0, 0, 10, 10, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    bool managed = false;
    while (!managed && running() && Clock::now() < deadline) {
        xcb_map_window(x.get(), probe);
        xcb_flush(x.get());
        const auto retry = Clock::now() + std::chrono::milliseconds(300);
        while (!managed && Clock::now() < retry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            managed = !x.Property32(probe, "WM_STATE").empty();
        }
    }
    xcb_destroy_window(x.get(), probe);
    xcb_flush(x.get());
    if (!managed)
        return false;
    for (;;) {
        const auto clients = x.Property32(x.Root(), "_NET_CLIENT_LIST");
        if (std::find(clients.begin(), clients.end(), probe) == clients.end())
            return true;
        if (!running() || Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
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
    m_error = what + "\n" + Output();
}

std::string X11Display::Output() const {
    return "--- Xvfb:\n" + ReadFile(m_folder / "Xvfb.log") + "--- openbox:\n" +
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
    // The test's home has no openbox configuration or themes: it takes the system's.
    options.env = {{"DISPLAY", m_name},
                   {"XDG_CONFIG_DIRS", "/etc/xdg"},
                   {"XDG_DATA_DIRS", "/usr/local/share:/usr/share"}};
    m_windowManager = ChildProcess({"openbox", "--sm-disable"}, options);
    if (ManagesWindows(m_name, Clock::now() + kStartTimeout,
                       [this] { return m_windowManager.Running(); }))
        return true;
    Fail("openbox did not take the screen of " + m_name);
    return false;
}

ToolRun X11Display::Run(const std::vector<std::string>& argv) const {
    return RunTool(argv, {{"DISPLAY", m_name}});
}

} // namespace nimbrel::test
