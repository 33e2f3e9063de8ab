#pragma once

#include "platform/IKeyState.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct xcb_connection_t;

namespace nimbrel {

// The keys the X server holds down, whichever window has the focus. Keys sent by other programs
// through the XTEST extension count as well, as they do for the server itself.
//
// The server is not asked at every read: where it has the X Input extension 2.1 or later, the
// key map is read once and then kept up to date from the raw key events the server sends to
// every client that asks (whatever the focus and grabs). Those changes are reported: the
// connection's descriptor turns readable when they come, so the window sleeps until a key moves,
// and TakeChange steps through them a press at a time. Without the extension the keys can only be
// polled, each poll reading the map, and onUnavailable is told so, once.
//
// The connection is opened from $DISPLAY at the first read (or HowChangesCome). Where there is no
// X11 key state to read (no display, as in a Wayland session; the server refuses the connection
// or goes away later), every key reads as up and onUnavailable is told why, once for the object's
// life.
class X11KeyState : public IKeyState {
public:
    // How the key map is kept: from the raw key events where the server has them, or by reading
    // it at every poll (what a server without the extension leaves).
    enum class Reading { FollowEvents, QueryEachPoll };

    explicit X11KeyState(std::function<void(const std::string& why)> onUnavailable,
                         Reading reading = Reading::FollowEvents);
    ~X11KeyState() override;
    X11KeyState(const X11KeyState&) = delete;
    X11KeyState& operator=(const X11KeyState&) = delete;

    std::uint16_t GetAsyncKeyState(int virtualKey) override;
    Changes HowChangesCome() override;
    int ChangeDescriptor() override;
    bool TakeChange() override;
    bool ChangesWaiting() const override { return !m_waiting.empty(); }
    // Whether the map is being kept from the server's key events (known after the first read).
    bool FollowingEvents() const { return m_following; }

private:
    enum class State { NotConnected, Connected, Unavailable };

    bool Connect();
    bool ReadKeymap();
    bool ReadMapping();
    bool FollowKeyEvents();
    // Moves the key events the server has sent into m_waiting; false once the connection is lost.
    bool GatherEvents();
    void Apply(std::uint8_t keycode, bool press);
    void GiveUp(const std::string& why);
    const std::vector<std::uint8_t>* KeycodesOf(int virtualKey) const;

    std::function<void(const std::string&)> m_onUnavailable;
    Reading m_reading;
    State m_state = State::NotConnected;
    std::string m_display;
    xcb_connection_t* m_connection = nullptr;
    // The keycodes that carry each virtual key's keysyms in the server's keyboard mapping.
    std::vector<std::uint8_t> m_control, m_menu, m_shift, m_h, m_u;
    // The server's key bit map (bit k of the map is keycode k) and when it was read.
    std::array<std::uint8_t, 32> m_keys{};
    std::chrono::steady_clock::time_point m_readAt;
    bool m_haveKeys = false;
    // Following the raw key events: the extension's opcode, and the sequence number of the key
    // map read that events before it are already part of.
    bool m_following = false;
    std::uint8_t m_inputOpcode = 0;
    std::uint32_t m_mapSequence = 0;
    // Key events taken from the connection and not yet in the map: keycode and whether pressed.
    std::deque<std::pair<std::uint8_t, bool>> m_waiting;
    // Whether the owner steps through the changes with TakeChange (reads then take none).
    bool m_stepped = false;
};

} // namespace nimbrel
