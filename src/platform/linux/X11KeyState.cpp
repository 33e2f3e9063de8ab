#include "platform/linux/X11KeyState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <xcb/xcb.h>

namespace nimbrel {
namespace {

// Keysyms, from the X11 keysym table.
constexpr xcb_keysym_t kShiftL = 0xffe1, kShiftR = 0xffe2;
constexpr xcb_keysym_t kControlL = 0xffe3, kControlR = 0xffe4;
constexpr xcb_keysym_t kMetaL = 0xffe7, kMetaR = 0xffe8;
constexpr xcb_keysym_t kAltL = 0xffe9, kAltR = 0xffea;
// Keysyms of these letters equal their character codes. Both cases are listed because a keycode
// may carry either.
constexpr xcb_keysym_t kLowerH = 'h', kUpperH = 'H', kLowerU = 'u', kUpperU = 'U';

// The poll asks for six keys at a time, every 10 ms. One QueryKeymap round trip answers all six:
// a map read less than this long ago is still the keyboard of this poll, and the next poll, 10 ms
// on, always reads afresh.
constexpr auto kReuseKeymapFor = std::chrono::milliseconds(2);

const char* const kCannotSee = "the hot keys CTRL+ALT+H and CTRL+ALT+U cannot be seen";

std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The mapping is one flat table: keysyms_per_keycode entries for each keycode, starting at
// min_keycode. An empty result means no key carries the keysyms, so that virtual key reads as up.
std::vector<std::uint8_t> KeycodesCarrying(const xcb_setup_t* setup,
                                           const xcb_get_keyboard_mapping_reply_t* mapping,
                                           std::initializer_list<xcb_keysym_t> wanted) {
    std::vector<std::uint8_t> keycodes;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    const int count = xcb_get_keyboard_mapping_keysyms_length(mapping);
    const int perKeycode = mapping->keysyms_per_keycode;
    if (perKeycode == 0)
        return keycodes;
    // Any group and level: a layout may put the key anywhere on its keycode.
    for (int i = 0; i < count; ++i) {
        if (std::find(wanted.begin(), wanted.end(), keysyms[i]) == wanted.end())
            continue;
        // With min_keycode 8 and 7 keysyms per keycode, entry 210 belongs to keycode 8 + 210 / 7 =
        // 38.
        const int keycode = setup->min_keycode + i / perKeycode;
        // One keycode often carries several of the wanted keysyms, such as "h" and "H", and is
        // kept once.
        if (keycode <= setup->max_keycode &&
            std::find(keycodes.begin(), keycodes.end(), keycode) == keycodes.end())
            keycodes.push_back(static_cast<std::uint8_t>(keycode));
    }
    return keycodes;
}

} // namespace

X11KeyState::X11KeyState(std::function<void(const std::string& why)> onUnavailable)
    : m_onUnavailable(std::move(onUnavailable)) {}

X11KeyState::~X11KeyState() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint16_t X11KeyState::GetAsyncKeyState(int virtualKey) {
    // A pointer, not a copy: ReadKeymap below may refill the list when the keyboard mapping
    // changes, and the loop must see the new keycodes. An unknown key returns before any
    // connection is made.
    const std::vector<std::uint8_t>* keycodes = KeycodesOf(virtualKey);
    if (!keycodes)
        return 0;
    if (m_state == State::NotConnected && !Connect())
        return 0;
    if (m_state != State::Connected || !ReadKeymap())
        return 0;
    for (const std::uint8_t keycode : *keycodes) {
        // Keycode 38 is bit 6 of byte 4. The result is the "down now" bit of the Windows call of
        // this name; its low bit is not set here.
        if (m_keys[keycode / 8] & (1u << (keycode % 8)))
            return 0x8000;
    }
    return 0;
}

const std::vector<std::uint8_t>* X11KeyState::KeycodesOf(int virtualKey) const {
    switch (virtualKey) {
    case vk::Control:
        return &m_control;
    case vk::Menu:
        return &m_menu;
    case vk::Shift:
        return &m_shift;
    case vk::H:
        return &m_h;
    case vk::U:
        return &m_u;
    default:
        return nullptr;
    }
}

bool X11KeyState::Connect() {
    m_display = Getenv("DISPLAY");
    if (m_display.empty()) {
        if (!Getenv("WAYLAND_DISPLAY").empty())
            GiveUp(std::string("This is a Wayland session without an X11 display: ") + kCannotSee +
                   ".");
        else
            GiveUp(std::string("There is no X11 display (DISPLAY is not set): ") + kCannotSee +
                   ".");
        return false;
    }
    m_connection = xcb_connect(m_display.c_str(), nullptr);
    if (xcb_connection_has_error(m_connection)) {
        GiveUp("Cannot connect to the X11 display \"" + m_display + "\": " + kCannotSee + ".");
        return false;
    }

    // The keyboard mapping, read once: which keycodes carry the keys the poll asks about.
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    const auto cookie = xcb_get_keyboard_mapping(
        m_connection, setup->min_keycode,
        static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1));
    xcb_get_keyboard_mapping_reply_t* mapping =
        xcb_get_keyboard_mapping_reply(m_connection, cookie, nullptr);
    if (!mapping) {
        GiveUp("Cannot read the keyboard mapping of the X11 display \"" + m_display +
               "\": " + kCannotSee + ".");
        return false;
    }
    m_control = KeycodesCarrying(setup, mapping, {kControlL, kControlR});
    // Some layouts put Meta on the Alt keys.
    m_menu = KeycodesCarrying(setup, mapping, {kAltL, kAltR, kMetaL, kMetaR});
    m_shift = KeycodesCarrying(setup, mapping, {kShiftL, kShiftR});
    m_h = KeycodesCarrying(setup, mapping, {kLowerH, kUpperH});
    m_u = KeycodesCarrying(setup, mapping, {kLowerU, kUpperU});
    std::free(mapping);
    m_state = State::Connected;
    return true;
}

bool X11KeyState::ReadKeymap() {
    const auto now = std::chrono::steady_clock::now();
    if (m_haveKeys && now - m_readAt < kReuseKeymapFor)
        return true;
    xcb_generic_error_t* error = nullptr;
    xcb_query_keymap_reply_t* reply =
        xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), &error);
    std::free(error);
    if (!reply) {
        GiveUp("The connection to the X11 display \"" + m_display + "\" was lost: " + kCannotSee +
               " any more.");
        return false;
    }
    static_assert(sizeof reply->keys == std::tuple_size_v<decltype(m_keys)>);
    std::memcpy(m_keys.data(), reply->keys, m_keys.size());
    std::free(reply);
    m_readAt = now;
    m_haveKeys = true;
    return true;
}

// The state is settled before the callback runs, so a key read from inside it just returns 0.
// Nulling m_connection keeps the destructor from disconnecting again.
void X11KeyState::GiveUp(const std::string& why) {
    if (m_connection) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
    m_state = State::Unavailable;
    m_haveKeys = false;
    if (m_onUnavailable)
        m_onUnavailable(why);
}

} // namespace nimbrel
