#pragma once

// The keyboard and the desktop session as tests hold them: keys are held by name, and every
// request to the session is recorded in order.

#include "platform/IDesktopSession.h"
#include "platform/IKeyState.h"

#include <deque>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace nimbrel::test {

// Polled by default, as a display without key events is. After ReportChanges the changes come as
// a display's key events do: a byte on a pipe wakes the watcher, and TakeChange steps through them.
class FakeKeyState : public IKeyState {
public:
    FakeKeyState() = default;
    FakeKeyState(const FakeKeyState&) = delete;
    FakeKeyState& operator=(const FakeKeyState&) = delete;
    ~FakeKeyState() override {
        for (const int end : m_pipe)
            if (end >= 0)
                ::close(end);
    }

    std::uint16_t GetAsyncKeyState(int virtualKey) override {
        ++reads;
        return held.count(virtualKey) != 0 ? 0x8000 : 0;
    }
    void Hold(std::initializer_list<int> keys) { held.insert(keys); }
    void ReleaseAll() { held.clear(); }

    void ReportChanges() {
        if (::pipe2(m_pipe, O_NONBLOCK | O_CLOEXEC) == 0)
            changes = Changes::Reported;
    }
    // Reported: the keys held after the next key event, in the order given.
    void Change(std::set<int> now) {
        waiting.push_back(std::move(now));
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(m_pipe[1], &byte, 1);
    }
    Changes HowChangesCome() override { return changes; }
    int ChangeDescriptor() override { return changes == Changes::Reported ? m_pipe[0] : -1; }
    bool TakeChange() override {
        char bytes[64];
        while (::read(m_pipe[0], bytes, sizeof bytes) > 0) {
        }
        if (waiting.empty())
            return false;
        held = waiting.front();
        waiting.pop_front();
        ++takes;
        return true;
    }
    bool ChangesWaiting() const override { return !waiting.empty(); }

    std::set<int> held;
    int reads = 0;
    Changes changes = Changes::Polled;
    std::deque<std::set<int>> waiting;
    int takes = 0;

private:
    int m_pipe[2] = {-1, -1};
};

class FakeDesktopSession : public IDesktopSession {
public:
    std::string MinimizeAllWindows() override {
        Record("minimise all");
        if (onMinimize)
            onMinimize();
        return minimizeFailure;
    }
    void ExitWindowsEx(std::uint32_t flags) override { Record("exit " + std::to_string(flags)); }
    void EnableShutdownPrivilege() override { Record("privilege"); }
    bool RegisterServiceProcess(std::uint32_t processId, std::uint32_t type) override {
        Record("register " + std::to_string(processId) + " " + std::to_string(type));
        return registerSucceeds;
    }
    std::uint32_t GetCurrentProcessId() const override { return 4242; }

    std::vector<std::string> calls;
    std::vector<std::string>* alsoInto = nullptr; // a test's list of everything, in order
    std::string minimizeFailure;
    bool registerSucceeds = true;
    std::function<void()> onMinimize;

private:
    void Record(const std::string& call) {
        calls.push_back(call);
        if (alsoInto != nullptr)
            alsoInto->push_back(call);
    }
};

} // namespace nimbrel::test
