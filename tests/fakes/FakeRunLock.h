#pragma once

#include "platform/IRunLock.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace nimbrel::test {

// A run lock that answers from a script: each Take gives the next scripted answer (free once the
// script is done), and the lock is counted as held between a Taken and the Release after it.
class FakeRunLock : public IRunLock {
public:
    Result Take(int waitMs, std::string& problem) override {
        waits.push_back(waitMs);
        if (onTake)
            onTake();
        Result result = Result::Taken;
        if (!answers.empty()) {
            result = answers.front();
            answers.pop_front();
        }
        problem = result == Result::Failed    ? failure
                  : result == Result::Refused ? refusal
                                              : std::string();
        if (result == Result::Taken)
            held = true;
        return result;
    }
    void Release() override {
        if (held)
            ++releases;
        held = false;
    }

    std::deque<Result> answers;
    std::string failure = "cannot open /machine/.run.lock: Permission denied";
    std::string refusal = "Wine is running in the prefix /machine";
    std::function<void()> onTake;
    std::vector<int> waits; // the time each Take was allowed to wait, in order
    bool held = false;
    int releases = 0;
};

} // namespace nimbrel::test
