#include "platform/qt/X11Desktop.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace nimbrel {
namespace {

constexpr std::uint32_t kIconicState = 3; // ICCCM

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

class Connection {
public:
    Connection() {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            return;
        m_name = display;
        m_connection = xcb_connect(display, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~Connection() {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    explicit operator bool() const { return m_connection != nullptr; }
    xcb_connection_t* get() const { return m_connection; }
    xcb_window_t root() const { return m_root; }
    const std::string& name() const { return m_name; }

    xcb_atom_t Atom(const char* name) const {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // A property of 32-bit items (atoms, windows, cardinals); empty when the window lacks it.
    std::vector<std::uint32_t> Property32(xcb_window_t window, xcb_atom_t property,
                                          xcb_atom_t type) const {
        std::vector<std::uint32_t> items;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, property, type, 0, UINT32_MAX / 4), nullptr));
        if (!reply || reply->format != 32)
            return items;
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        items.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
        return items;
    }

private:
    std::string m_name;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_WINDOW_NONE;
};

// A client message to the root window, the way the window manager listens for requests.
xcb_void_cookie_t SendToRoot(const Connection& x, xcb_window_t window, xcb_atom_t type,
                             std::uint32_t data0) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = data0;
    return xcb_send_event_checked(x.get(), 0, x.root(),
                                  XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                                      XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                                  reinterpret_cast<const char*>(&event));
}

// The requests are checked together at the end; the first error is the one reported.
std::string Outcome(const Connection& x, const std::vector<xcb_void_cookie_t>& sent) {
    std::string failure;
    for (const xcb_void_cookie_t cookie : sent) {
        Reply<xcb_generic_error_t> error(xcb_request_check(x.get(), cookie));
        if (error && failure.empty())
            failure = "The X11 display \"" + x.name() + "\" refused the request to minimise the " +
                      "windows (X error " + std::to_string(error->error_code) + ").";
    }
    if (xcb_connection_has_error(x.get()))
        return "The connection to the X11 display \"" + x.name() +
               "\" broke while asking it to minimise the windows.";
    return failure;
}

// The window a client put on the screen: a reparenting window manager puts a frame of its own
// around it, and only the client's window carries WM_STATE.
xcb_window_t ClientWindow(const Connection& x, xcb_window_t window, xcb_atom_t wmState,
                          int depth = 0) {
    Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(
        x.get(), xcb_get_property(x.get(), 0, window, wmState, XCB_ATOM_ANY, 0, 0), nullptr));
    if (state && state->type != XCB_ATOM_NONE)
        return window;
    if (depth == 2) // frames nest their client a level or two down
        return XCB_WINDOW_NONE;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr));
    if (!tree)
        return XCB_WINDOW_NONE;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (const xcb_window_t client = ClientWindow(x, children[i], wmState, depth + 1))
            return client;
    }
    return XCB_WINDOW_NONE;
}

// Without _NET_CLIENT_LIST: the mapped top-level windows the window manager may manage (an
// override-redirect window is none of its business), each by its client's window.
std::vector<xcb_window_t> TopLevelWindows(const Connection& x) {
    std::vector<xcb_window_t> windows;
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), x.root()), nullptr));
    if (!tree)
        return windows;
    const xcb_atom_t wmState = x.Atom("WM_STATE");
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            x.get(), xcb_get_window_attributes(x.get(), children[i]), nullptr));
        if (!attributes || attributes->override_redirect ||
            attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const xcb_window_t client = ClientWindow(x, children[i], wmState);
        windows.push_back(client != XCB_WINDOW_NONE ? client : children[i]);
    }
    return windows;
}

std::string Iconify(const Connection& x) {
    std::vector<std::uint32_t> windows =
        x.Property32(x.root(), x.Atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW);
    if (windows.empty())
        windows = TopLevelWindows(x);
    const xcb_atom_t changeState = x.Atom("WM_CHANGE_STATE");
    std::vector<xcb_void_cookie_t> sent;
    for (const xcb_window_t window : windows)
        sent.push_back(SendToRoot(x, window, changeState, kIconicState));
    xcb_flush(x.get());
    return Outcome(x, sent);
}

} // namespace

std::string X11Desktop::MinimizeAllWindows() {
    const Connection x;
    if (!x)
        return "";
    return Iconify(x);
}

} // namespace nimbrel
