#include "platform/qt/X11KeyState.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace nimbrel {
namespace {

// Keysyms, from the X11 keysym table.
constexpr xcb_keysym_t kShiftL = 0xffe1, kShiftR = 0xffe2;
constexpr xcb_keysym_t kControlL = 0xffe3, kControlR = 0xffe4;
constexpr xcb_keysym_t kMetaL = 0xffe7, kMetaR = 0xffe8;
constexpr xcb_keysym_t kAltL = 0xffe9, kAltR = 0xffea;
constexpr xcb_keysym_t kLowerH = 'h', kUpperH = 'H', kLowerU = 'u', kUpperU = 'U';

// The poll asks for six keys at a time, every 10 ms. One look at the server's key map (the events
// taken, or without them a QueryKeymap round trip) answers all six: a look less than this long ago
// is still the keyboard of this poll, and the next poll, 10 ms on, always looks afresh.
constexpr auto kReuseKeymapFor = std::chrono::milliseconds(2);

const char* const kCannotSee = "the hot keys CTRL+ALT+H and CTRL+ALT+U cannot be seen";

std::string Getenv(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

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
        const int keycode = setup->min_keycode + i / perKeycode;
        if (keycode <= setup->max_keycode &&
            std::find(keycodes.begin(), keycodes.end(), keycode) == keycodes.end())
            keycodes.push_back(static_cast<std::uint8_t>(keycode));
    }
    return keycodes;
}

} // namespace

X11KeyState::X11KeyState(std::function<void(const std::string& why)> onUnavailable, Reading reading)
    : m_onUnavailable(std::move(onUnavailable)), m_reading(reading) {}

X11KeyState::~X11KeyState() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint16_t X11KeyState::GetAsyncKeyState(int virtualKey) {
    const std::vector<std::uint8_t>* keycodes = KeycodesOf(virtualKey);
    if (!keycodes)
        return 0;
    if (m_state == State::NotConnected && !Connect())
        return 0;
    if (m_state != State::Connected || !ReadKeymap())
        return 0;
    for (const std::uint8_t keycode : *keycodes) {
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

    if (!ReadMapping())
        return false;
    m_state = State::Connected;
    m_following = m_reading == Reading::FollowEvents && FollowKeyEvents();
    if (m_reading == Reading::FollowEvents && !m_following && m_onUnavailable)
        m_onUnavailable("The X11 display \"" + m_display +
                        "\" sends no raw key events (X Input 2.1): the hot keys CTRL+ALT+H and "
                        "CTRL+ALT+U are read every 10 ms instead.");
    return true;
}

bool X11KeyState::ReadMapping() {
    // Which keycodes carry the keys the poll asks about.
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
    return true;
}

bool X11KeyState::FollowKeyEvents() {
    const xcb_query_extension_reply_t* extension =
        xcb_get_extension_data(m_connection, &xcb_input_id);
    if (extension == nullptr || !extension->present)
        return false;
    xcb_input_xi_query_version_reply_t* version = xcb_input_xi_query_version_reply(
        m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr);
    // Raw events reach every client that selects them on the root window from version 2.1 on.
    const bool raw =
        version != nullptr && (version->major_version > 2 ||
                               (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!raw)
        return false;
    m_inputOpcode = extension->major_opcode;

    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    xcb_input_xi_select_events(m_connection, root, 1, &mask.head);
    // The map read after the selection: events from before it are already in the map.
    const xcb_query_keymap_cookie_t cookie = xcb_query_keymap(m_connection);
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(m_connection, cookie, nullptr);
    if (reply == nullptr)
        return false;
    std::memcpy(m_keys.data(), reply->keys, m_keys.size());
    std::free(reply);
    m_mapSequence = cookie.sequence;
    m_haveKeys = true;
    return true;
}

bool X11KeyState::GatherEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            const bool press = generic->event_type == XCB_INPUT_RAW_KEY_PRESS;
            const bool release = generic->event_type == XCB_INPUT_RAW_KEY_RELEASE;
            // Sequence numbers wrap: "not before the map" is a signed difference.
            const bool afterMap =
                static_cast<std::int32_t>(generic->full_sequence - m_mapSequence) >= 0;
            if (generic->extension == m_inputOpcode && (press || release) && afterMap) {
                const auto* key = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(event);
                if (key->detail < m_keys.size() * 8)
                    m_waiting.emplace_back(static_cast<std::uint8_t>(key->detail), press);
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            std::free(event);
            if (!ReadMapping())
                return false;
            continue;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection)) {
        GiveUp("The connection to the X11 display \"" + m_display + "\" was lost: " + kCannotSee +
               " any more.");
        return false;
    }
    return true;
}

void X11KeyState::Apply(std::uint8_t keycode, bool press) {
    const auto bit = static_cast<std::uint8_t>(1u << (keycode % 8));
    if (press)
        m_keys[keycode / 8] |= bit;
    else
        m_keys[keycode / 8] &= static_cast<std::uint8_t>(~bit);
}

IKeyState::Changes X11KeyState::HowChangesCome() {
    if (m_state == State::NotConnected)
        Connect();
    if (m_state != State::Connected)
        return Changes::Never;
    return m_following ? Changes::Reported : Changes::Polled;
}

int X11KeyState::ChangeDescriptor() {
    if (HowChangesCome() != Changes::Reported)
        return -1;
    return xcb_get_file_descriptor(m_connection);
}

bool X11KeyState::TakeChange() {
    if (m_state != State::Connected || !m_following)
        return false;
    m_stepped = true;
    if (!GatherEvents())
        return false;
    // Up to and with the next press: a press is what makes a combination go down, and releases
    // taken together with it cannot hide one.
    bool took = false;
    while (!m_waiting.empty()) {
        const auto [keycode, press] = m_waiting.front();
        m_waiting.pop_front();
        Apply(keycode, press);
        took = true;
        if (press)
            break;
    }
    m_readAt = std::chrono::steady_clock::now();
    return took;
}

bool X11KeyState::ReadKeymap() {
    const auto now = std::chrono::steady_clock::now();
    if (m_haveKeys && now - m_readAt < kReuseKeymapFor)
        return true;
    if (m_following) {
        // Stepped by the owner, the map is what TakeChange brought it to.
        if (m_stepped)
            return true;
        if (!GatherEvents())
            return false;
        for (const auto& [keycode, press] : m_waiting)
            Apply(keycode, press);
        m_waiting.clear();
        m_readAt = now;
        return true;
    }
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

void X11KeyState::GiveUp(const std::string& why) {
    if (m_connection) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
    }
    m_state = State::Unavailable;
    m_haveKeys = false;
    m_waiting.clear();
    if (m_onUnavailable)
        m_onUnavailable(why);
}

} // namespace nimbrel
