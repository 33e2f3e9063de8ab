#pragma once

#include "platform/IKeyState.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace nimbrel {

// The keys the X server holds down, whichever window has the focus. Keys sent by other programs
// through the XTEST extension count as well, as they do for the server itself.
//
// The connection is opened from $DISPLAY at the first read. Where there is no X11 key state to
// read (no display, as in a Wayland session; the server refuses the connection or goes away
// later), every key reads as up and onUnavailable is told why, once for the object's life.
class X11KeyState : public IKeyState {
public:
    explicit X11KeyState(std::function<void(const std::string& why)> onUnavailable);
    ~X11KeyState() override;
    X11KeyState(const X11KeyState&) = delete;
    X11KeyState& operator=(const X11KeyState&) = delete;

    std::uint16_t GetAsyncKeyState(int virtualKey) override;

private:
    enum class State { NotConnected, Connected, Unavailable };

    bool Connect();
    bool ReadKeymap();
    void GiveUp(const std::string& why);
    const std::vector<std::uint8_t>* KeycodesOf(int virtualKey) const;

    std::function<void(const std::string&)> m_onUnavailable;
    State m_state = State::NotConnected;
    std::string m_display;
    xcb_connection_t* m_connection = nullptr;
    // The keycodes that carry each virtual key's keysyms in the server's keyboard mapping.
    std::vector<std::uint8_t> m_control, m_menu, m_shift, m_h, m_u;
    // The server's key bit map (bit k of the map is keycode k) and when it was read.
    std::array<std::uint8_t, 32> m_keys{};
    std::chrono::steady_clock::time_point m_readAt;
    bool m_haveKeys = false;
};

} // namespace nimbrel
