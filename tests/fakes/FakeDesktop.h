#pragma once

// The keyboard and the desktop session as tests hold them: keys are held by name, and every
// request to the session is recorded in order.

#include "platform/IDesktopSession.h"
#include "platform/IKeyState.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace nimbrel::test {

class FakeKeyState : public IKeyState {
public:
    std::uint16_t GetAsyncKeyState(int virtualKey) override {
        ++reads;
        return held.count(virtualKey) != 0 ? 0x8000 : 0;
    }
    void Hold(std::initializer_list<int> keys) { held.insert(keys); }
    void ReleaseAll() { held.clear(); }

    std::set<int> held;
    int reads = 0;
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
