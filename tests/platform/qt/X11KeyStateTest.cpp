/*
 * Exercises X11KeyState end to end: a private X server takes key presses from xdotool, and the
 * reader under test must report the same keys as down. DISPLAY is pointed at that server, or at
 * nothing usable, before a reader is built, because the reader finds its display through the
 * environment. The keys that read down are collected as a set of names and compared with the
 * expected set, while a recorder gathers the reasons the reader gives for failing. Besides plain
 * reads, the tests cover a missing or vanished server and the descriptor that lets a program sleep
 * until a key changes.
 */
#include "platform/qt/X11KeyState.h"

#include "ScopedEnv.h"
#include "X11Display.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace nimbrel {
namespace {

using test::ScopedEnv;
using test::X11Display;

// The only keys the tests look at; a key outside this table would go unnoticed even if it read
// down. Each modifier has a single entry, so its left and right keys are expected to show under
// one name.
const std::vector<std::pair<int, const char*>> kKeys = {
    {vk::Control, "Control"}, {vk::Menu, "Menu"}, {vk::Shift, "Shift"}, {vk::H, "H"}, {vk::U, "U"},
};

// The keys that read down, by name.
std::set<std::string> Down(X11KeyState& keys) {
    std::set<std::string> down;
    for (const auto& [key, name] : kKeys) {
        // Only the top bit may be set. A value such as 0x8001 fails the expectation, yet the key
        // still enters the set, so the comparison that follows stays meaningful.
        const std::uint16_t state = keys.GetAsyncKeyState(key);
        EXPECT_TRUE(state == 0 || state == 0x8000) << name << " reads " << state;
        if (state & 0x8000)
            down.insert(name);
    }
    return down;
}

// The server takes the key events from xdotool's connection, the state from ours: the two are
// not ordered, so the state is read until it matches or a few seconds have passed.
std::set<std::string> DownOnceSettled(X11KeyState& keys, const std::set<std::string>& expected) {
    // On a timeout the last set read is returned rather than an error, so the caller's comparison
    // fails and prints which keys differed. With an empty expected set this waits for every key to
    // be released.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::set<std::string> down = Down(keys);
    while (down != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        down = Down(keys);
    }
    return down;
}

// Collects what the reader reports. The callback holds a pointer to this object, so it has to stay
// in place and outlive the reader; the tests declare it first, which destroys it last.
struct Reasons {
    std::vector<std::string> seen;
    std::function<void(const std::string&)> Callback() {
        return [this](const std::string& why) { seen.push_back(why); };
    }
};

class X11KeyStateReading : public ::testing::TestWithParam<X11KeyState::Reading> {};

// Both ways of reading must give the same answers, so the test below runs once for each.
INSTANTIATE_TEST_SUITE_P(BothWays, X11KeyStateReading,
                         ::testing::Values(X11KeyState::Reading::FollowEvents,
                                           X11KeyState::Reading::QueryEachPoll));

TEST_P(X11KeyStateReading, ReadsTheKeysTheServerHoldsDown) {
    const X11Display display;
    ASSERT_EQ(display.Error(), "");
    const ScopedEnv env("DISPLAY", display.Name());
    // A key held before the first read counts from that read on.
    ASSERT_EQ(display.Run({"xdotool", "keydown", "Control_L"}).exitCode, 0);
    Reasons reasons;
    X11KeyState keys(reasons.Callback(), GetParam());
    EXPECT_EQ(DownOnceSettled(keys, {"Control"}), std::set<std::string>{"Control"});
    EXPECT_EQ(keys.FollowingEvents(), GetParam() == X11KeyState::Reading::FollowEvents);
    ASSERT_EQ(display.Run({"xdotool", "keyup", "Control_L"}).exitCode, 0);
    // Every case below assumes it starts with no key down, hence an assertion that stops the test.
    ASSERT_EQ(DownOnceSettled(keys, {}), std::set<std::string>{});

    struct Case {
        const char* held;
        std::set<std::string> down;
    };
    // Left and right variants must be told apart by neither name nor count: Control_R alone gives
    // just Control, and Shift_R+ctrl+alt+u gives four names.
    const Case cases[] = {
        {"ctrl+alt+h", {"Control", "Menu", "H"}},
        {"Control_R", {"Control"}},
        {"Alt_R", {"Menu"}},
        {"shift+u", {"Shift", "U"}},
        {"Shift_R+ctrl+alt+u", {"Shift", "Control", "Menu", "U"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        const auto pressed = display.Run({"xdotool", "keydown", c.held});
        ASSERT_EQ(pressed.exitCode, 0) << pressed.output;
        EXPECT_EQ(DownOnceSettled(keys, c.down), c.down);
        const auto released = display.Run({"xdotool", "keyup", c.held});
        ASSERT_EQ(released.exitCode, 0) << released.output;
        // Server and reader are shared by all the cases, so a key still down here would turn up in
        // the next case's set.
        EXPECT_EQ(DownOnceSettled(keys, {}), std::set<std::string>{});
    }
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(reasons.seen.empty()) << reasons.seen.front();
}

TEST(X11KeyState, WithoutAnX11DisplayEveryKeyIsUpAndTheReasonIsGivenOnce) {
    struct Case {
        const char* name;
        std::optional<std::string> display, wayland;
        const char* reasonMentions;
    };
    // An unset DISPLAY and an empty one must give the same reason. With DISPLAY unset but
    // WAYLAND_DISPLAY set, the reason has to mention Wayland.
    const Case cases[] = {
        {"no display", std::nullopt, std::nullopt, "DISPLAY is not set"},
        {"empty display", "", std::nullopt, "DISPLAY is not set"},
        {"Wayland", std::nullopt, "wayland-0", "Wayland"},
        {"refused", ":9876", std::nullopt, "Cannot connect to the X11 display \":9876\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv display("DISPLAY", c.display);
        // Set in every case, even to nothing, so that the session running the tests cannot change
        // the reason.
        const ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        Reasons reasons;
        X11KeyState keys(reasons.Callback());
        EXPECT_TRUE(reasons.seen.empty()); // nothing is tried before the first read
        // Many polls, since the single reason expected afterwards must hold however often the keys
        // are read.
        for (int poll = 0; poll < 200; ++poll)
            ASSERT_EQ(Down(keys), std::set<std::string>{});
        ASSERT_EQ(reasons.seen.size(), 1u);
        const std::string& why = reasons.seen.front();
        EXPECT_NE(why.find(c.reasonMentions), std::string::npos) << why;
        EXPECT_NE(why.find("CTRL+ALT+H"), std::string::npos) << why;
        EXPECT_NE(why.find("CTRL+ALT+U"), std::string::npos) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
    }
}

TEST(X11KeyState, AServerThatGoesAwayLeavesEveryKeyUpAndIsReportedOnce) {
    // Held in an optional so that the server can be ended in mid-test while the reader lives on.
    std::optional<X11Display> display(std::in_place);
    ASSERT_EQ(display->Error(), "");
    const ScopedEnv env("DISPLAY", display->Name());
    Reasons reasons;
    X11KeyState keys(reasons.Callback());
    ASSERT_EQ(display->Run({"xdotool", "keydown", "ctrl"}).exitCode, 0);
    ASSERT_EQ(DownOnceSettled(keys, {"Control"}), std::set<std::string>{"Control"});
    ASSERT_TRUE(reasons.seen.empty());

    display.reset(); // the server ends with the key still held
    // No settling time is allowed: the first read after the server ends must already show Control
    // up.
    for (int poll = 0; poll < 200; ++poll)
        ASSERT_EQ(Down(keys), std::set<std::string>{});
    ASSERT_EQ(reasons.seen.size(), 1u);
    EXPECT_NE(reasons.seen.front().find("was lost"), std::string::npos) << reasons.seen.front();
    EXPECT_NE(reasons.seen.front().find("CTRL+ALT+H"), std::string::npos);
}

// Whether the descriptor turns readable within the time given.
bool ReadableWithin(int descriptor, int milliseconds) {
    // poll also returns 1 for a hang-up or an error, so a closed connection counts as readable. A
    // timeout (0) or a failed call (-1) gives false.
    pollfd watch{descriptor, POLLIN, 0};
    return ::poll(&watch, 1, milliseconds) == 1;
}

TEST(X11KeyState, KeyEventsWakeTheDescriptorAndAreTakenOnePressAtATime) {
    std::optional<X11Display> display(std::in_place);
    ASSERT_EQ(display->Error(), "");
    const ScopedEnv env("DISPLAY", display->Name());
    Reasons reasons;
    X11KeyState keys(reasons.Callback());
    ASSERT_EQ(keys.HowChangesCome(), IKeyState::Changes::Reported);
    const int descriptor = keys.ChangeDescriptor();
    ASSERT_GE(descriptor, 0);
    // Takes whatever is already waiting, so that the quiet check below starts from nothing
    // pending.
    while (keys.TakeChange()) {
    }
    // No key moves: nothing to wake for.
    EXPECT_FALSE(ReadableWithin(descriptor, 300));
    EXPECT_FALSE(keys.TakeChange());

    // The whole combination pressed and let go before the program looks: the looks still find the
    // moment all three were down, once, and end with every key up.
    ASSERT_EQ(display->Run({"xdotool", "key", "ctrl+alt+h"}).exitCode, 0);
    ASSERT_TRUE(ReadableWithin(descriptor, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // all six events in
    std::vector<std::set<std::string>> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Looks until one finds every key up. The presses build up {Control}, {Control, Menu},
    // {Control, Menu, H}, and the releases shrink the set to {}, so the full set should appear
    // exactly once. The short wait in the else branch keeps the deadline checked.
    while ((seen.empty() || !seen.back().empty()) && std::chrono::steady_clock::now() < deadline) {
        if (keys.TakeChange())
            seen.push_back(Down(keys));
        else
            ReadableWithin(descriptor, 100);
    }
    const std::set<std::string> all{"Control", "Menu", "H"};
    EXPECT_EQ(std::count(seen.begin(), seen.end(), all), 1) << seen.size() << " looks";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), std::set<std::string>{});
    EXPECT_FALSE(keys.ChangesWaiting());
    // Reads between the looks take nothing themselves.
    ASSERT_EQ(display->Run({"xdotool", "keydown", "ctrl"}).exitCode, 0);
    ASSERT_TRUE(ReadableWithin(descriptor, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The press has reached the descriptor, but the state moves only when the change is taken:
    // Control is still up here and down after TakeChange.
    EXPECT_EQ(Down(keys), std::set<std::string>{});
    ASSERT_TRUE(keys.TakeChange());
    EXPECT_EQ(Down(keys), std::set<std::string>{"Control"});
    EXPECT_TRUE(reasons.seen.empty()) << reasons.seen.front();

    // The server gone, the descriptor is ready at once; the look reports the loss, once, and there
    // is nothing to wait for any more.
    display.reset();
    ASSERT_TRUE(ReadableWithin(descriptor, 5000));
    // The descriptor woke for the end of the connection, not for a key, so there is no change to
    // take.
    EXPECT_FALSE(keys.TakeChange());
    EXPECT_EQ(keys.HowChangesCome(), IKeyState::Changes::Never);
    EXPECT_EQ(keys.ChangeDescriptor(), -1);
    EXPECT_EQ(Down(keys), std::set<std::string>{});
    ASSERT_EQ(reasons.seen.size(), 1u);
    EXPECT_NE(reasons.seen.front().find("was lost"), std::string::npos) << reasons.seen.front();
}

TEST(X11KeyState, HowChangesComeOpensTheConnectionAndTellsWhatTheReadsWould) {
    struct Case {
        const char* name;
        std::optional<std::string> display;
        X11KeyState::Reading reading;
        IKeyState::Changes changes;
        std::size_t reasons;
    };
    const X11Display display;
    ASSERT_EQ(display.Error(), "");
    const Case cases[] = {
        {"raw key events", display.Name(), X11KeyState::Reading::FollowEvents,
         IKeyState::Changes::Reported, 0},
        {"read at each poll", display.Name(), X11KeyState::Reading::QueryEachPoll,
         IKeyState::Changes::Polled, 0},
        {"no display", std::nullopt, X11KeyState::Reading::FollowEvents, IKeyState::Changes::Never,
         1},
        {"refused", ":9876", X11KeyState::Reading::FollowEvents, IKeyState::Changes::Never, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv env("DISPLAY", c.display);
        // Cleared so that the result depends on DISPLAY alone.
        const ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
        Reasons reasons;
        X11KeyState keys(reasons.Callback(), c.reading);
        EXPECT_EQ(keys.HowChangesCome(), c.changes);
        // Asked again to show that the answer is stable and that a failure is not reported a
        // second time.
        EXPECT_EQ(keys.HowChangesCome(), c.changes);
        EXPECT_EQ(keys.ChangeDescriptor() >= 0, c.changes == IKeyState::Changes::Reported);
        EXPECT_EQ(reasons.seen.size(), c.reasons);
        EXPECT_EQ(Down(keys), std::set<std::string>{});
        EXPECT_EQ(reasons.seen.size(), c.reasons) << "told twice";
    }
}

} // namespace
} // namespace nimbrel
