#pragma once

// The keyboard as the hot-key poll reads it: the state of a key at this moment, wherever the
// keyboard focus is.

#include <cstdint>

namespace nimbrel {

// Virtual-key codes the poll asks about.
namespace vk {
inline constexpr int Shift = 0x10;
inline constexpr int Control = 0x11; // either Control key
inline constexpr int Menu = 0x12;    // either Alt key
inline constexpr int H = 72;
inline constexpr int U = 85;
} // namespace vk

class IKeyState {
public:
    virtual ~IKeyState() = default;
    // The key-state word: the high bit (0x8000) is set while the key is held down. A keyboard
    // whose state cannot be read reports every key as up.
    virtual std::uint16_t GetAsyncKeyState(int virtualKey) = 0;
};

} // namespace nimbrel
