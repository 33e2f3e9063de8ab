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

    // How a change of the keys is learnt of.
    enum class Changes {
        Polled,   // only by reading again: the keys are read on a timer
        Reported, // ChangeDescriptor turns readable when key events come; TakeChange takes them
        Never,    // the keys cannot be read (every key reads up): there is nothing to wait for
    };
    // May open the keyboard's connection, so the first call tells what the reads would.
    virtual Changes HowChangesCome() { return Changes::Polled; }
    // Reported changes: the descriptor that turns readable when key events arrive.
    virtual int ChangeDescriptor() { return -1; }
    // Reported changes: brings the keys read up to the next change that came, one key press at a
    // time (with the releases before it), so no combination goes by unseen between two looks.
    // False when nothing was waiting. Once it has been called, reads show only what it took.
    virtual bool TakeChange() { return false; }
    // Whether changes taken in from the descriptor still wait for TakeChange.
    virtual bool ChangesWaiting() const { return false; }
};

} // namespace nimbrel
