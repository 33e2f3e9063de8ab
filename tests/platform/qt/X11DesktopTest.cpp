#include "platform/qt/X11Desktop.h"

#include "ScopedEnv.h"
#include "X11Display.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace nimbrel {
namespace {

using test::ScopedEnv;
using test::X11Display;

constexpr std::uint32_t kNormalState = 1, kIconicState = 3;

// The test's own client of the display: it makes windows and reads what became of them.
class Client {
public:
    explicit Client(const std::string& display)
        : m_connection(xcb_connect(display.c_str(), nullptr)) {
        if (!xcb_connection_has_error(m_connection))
            m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~Client() { xcb_disconnect(m_connection); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool Connected() const { return m_root != XCB_WINDOW_NONE; }
    xcb_window_t Root() const { return m_root; }

    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    // An ordinary window (or, with overrideRedirect, one no window manager handles), mapped when
    // asked; parent defaults to the root.
    xcb_window_t Window(bool map, bool overrideRedirect = false,
                        xcb_window_t parent = XCB_WINDOW_NONE) {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const std::uint32_t values[] = {overrideRedirect ? 1u : 0u};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window,
                          parent == XCB_WINDOW_NONE ? m_root : parent, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_OVERRIDE_REDIRECT, values);
        if (map)
            xcb_map_window(m_connection, window);
        Sync();
        return window;
    }

    std::vector<std::uint32_t> Property32(xcb_window_t window, xcb_atom_t property) {
        std::vector<std::uint32_t> items;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, property, XCB_ATOM_ANY, 0, 1024), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
            items.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return items;
    }

    void SetProperty32(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                       const std::vector<std::uint32_t>& items) {
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, window, property, type, 32,
                            static_cast<std::uint32_t>(items.size()), items.data());
        Sync();
    }

    // The window's WM_STATE (NormalState, IconicState), or nothing while it has none.
    std::optional<std::uint32_t> WmState(xcb_window_t window) {
        const xcb_atom_t wmState = Atom("WM_STATE");
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, wmState, wmState, 0, 2),
            nullptr);
        std::optional<std::uint32_t> state;
        if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4)
            state = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return state;
    }

    bool Viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    // Plays the window manager's part: requests sent to the root come to this client.
    void ListenOnRoot() {
        const std::uint32_t mask =
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        Sync();
    }

    struct Request {
        xcb_window_t window;
        xcb_atom_t type;
        std::uint32_t data0;
        bool operator==(const Request&) const = default;
    };

    // The client messages that reached this client so far. A round trip first: whatever was sent
    // before it (and MinimizeAllWindows has returned by then) arrives ahead of its reply.
    std::vector<Request> ClientMessages() {
        Sync();
        std::vector<Request> messages;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                messages.push_back({message->window, message->type, message->data.data32[0]});
            }
            std::free(event);
        }
        return messages;
    }

    void Sync() {
        std::free(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(X11Desktop, WithoutAnX11DisplayThereIsNothingToReport) {
    for (const std::optional<std::string>& display :
         {std::optional<std::string>(), std::optional<std::string>(""),
          std::optional<std::string>(":9876")}) {
        SCOPED_TRACE(display.value_or("unset"));
        const ScopedEnv env("DISPLAY", display);
        X11Desktop desktop;
        EXPECT_EQ(desktop.MinimizeAllWindows(), "");
        EXPECT_EQ(desktop.MinimizeAllWindows(), "");
    }
}

// openbox manages two ordinary windows; each way of minimising leaves neither on the screen.
class X11DesktopUnderOpenbox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_display.Error(), "");
        m_env.emplace("DISPLAY", m_display.Name());
        ASSERT_TRUE(m_client.Connected());
        m_windows = {m_client.Window(true), m_client.Window(true)};
        for (const xcb_window_t window : m_windows) {
            ASSERT_TRUE(WaitUntil([&] { return m_client.WmState(window) == kNormalState; }))
                << "openbox did not take window " << window << "\n"
                << m_display.Output();
            ASSERT_TRUE(m_client.Viewable(window));
        }
    }

    X11Display m_display{X11Display::WindowManager::Openbox};
    Client m_client{m_display.Name()};
    std::optional<ScopedEnv> m_env;
    std::vector<xcb_window_t> m_windows;
};

TEST_F(X11DesktopUnderOpenbox, MinimizeAllWindowsIconifiesThemAll) {
    X11Desktop desktop;
    EXPECT_EQ(desktop.MinimizeAllWindows(), "");
    for (const xcb_window_t window : m_windows) {
        EXPECT_TRUE(WaitUntil([&] { return m_client.WmState(window) == kIconicState; }))
            << "window " << window << " is in state " << m_client.WmState(window).value_or(0);
        EXPECT_FALSE(m_client.Viewable(window));
    }
}

// Without a window manager the test plays its part, listening on the root window, and sees
// exactly the requests a window manager would be sent.
class X11DesktopRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(m_display.Error(), "");
        m_env.emplace("DISPLAY", m_display.Name());
        ASSERT_TRUE(m_client.Connected());
    }

    X11Display m_display;
    Client m_client{m_display.Name()};
    std::optional<ScopedEnv> m_env;
};

// "Showing the desktop" hides windows without minimising them: even where it is offered, each
// window is iconified instead.
TEST_F(X11DesktopRequests, IconifiesEvenWhereTheWindowManagerCouldShowTheDesktop) {
    const xcb_window_t window = m_client.Window(true);
    const xcb_atom_t showing = m_client.Atom("_NET_SHOWING_DESKTOP");
    const xcb_atom_t changeState = m_client.Atom("WM_CHANGE_STATE");
    m_client.SetProperty32(m_client.Root(), m_client.Atom("_NET_SUPPORTED"), XCB_ATOM_ATOM,
                           {m_client.Atom("_NET_CLIENT_LIST"), showing});
    m_client.SetProperty32(m_client.Root(), m_client.Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW,
                           {window});
    m_client.ListenOnRoot();

    X11Desktop desktop;
    EXPECT_EQ(desktop.MinimizeAllWindows(), "");
    using Request = Client::Request;
    EXPECT_EQ(m_client.ClientMessages(),
              (std::vector<Request>{{window, changeState, kIconicState}}));
}

TEST_F(X11DesktopRequests, IconifiesTheWindowsOfTheClientList) {
    const xcb_window_t listed1 = m_client.Window(true), listed2 = m_client.Window(false);
    m_client.Window(true); // not the window manager's: left alone
    const xcb_atom_t changeState = m_client.Atom("WM_CHANGE_STATE");
    // A window manager without "show the desktop".
    m_client.SetProperty32(m_client.Root(), m_client.Atom("_NET_SUPPORTED"), XCB_ATOM_ATOM,
                           {m_client.Atom("_NET_CLIENT_LIST")});
    m_client.SetProperty32(m_client.Root(), m_client.Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW,
                           {listed1, listed2});
    m_client.ListenOnRoot();

    X11Desktop desktop;
    EXPECT_EQ(desktop.MinimizeAllWindows(), "");
    using Request = Client::Request;
    EXPECT_EQ(m_client.ClientMessages(),
              (std::vector<Request>{{listed1, changeState, kIconicState},
                                    {listed2, changeState, kIconicState}}));
}

// No _NET_CLIENT_LIST: the mapped top-level windows are iconified, each by its client's window
// where a frame holds it; override-redirect and unmapped windows are left alone.
TEST_F(X11DesktopRequests, WithoutAClientListIconifiesTheMappedTopLevelWindows) {
    const xcb_window_t plain = m_client.Window(true);
    const xcb_window_t frame = m_client.Window(true);
    const xcb_window_t framed = m_client.Window(true, false, frame);
    const xcb_atom_t wmState = m_client.Atom("WM_STATE");
    m_client.SetProperty32(framed, wmState, wmState, {kNormalState, XCB_WINDOW_NONE});
    m_client.Window(true, true); // a menu, say
    m_client.Window(false);      // withdrawn
    const xcb_atom_t changeState = m_client.Atom("WM_CHANGE_STATE");
    m_client.ListenOnRoot();

    X11Desktop desktop;
    EXPECT_EQ(desktop.MinimizeAllWindows(), "");
    using Request = Client::Request;
    // In stacking order, bottom first, as the server lists the root's children.
    EXPECT_EQ(m_client.ClientMessages(),
              (std::vector<Request>{{plain, changeState, kIconicState},
                                    {framed, changeState, kIconicState}}));
}

} // namespace
} // namespace nimbrel
