#pragma once

// Small fakes: message boxes that answer from a script, an autostart entry and a profile reader
// held in memory.

#include "platform/IAutostart.h"
#include "platform/IMessageBox.h"
#include "platform/IProfile.h"

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace nimbrel::test {

class ScriptedMessageBox : public IMessageBox {
public:
    struct Shown {
        std::string text;
        std::string title;
        MessageIcon icon;
        MessageButtons buttons;
    };
    MessageAnswer Show(const std::string& text, const std::string& title, MessageIcon icon,
                       MessageButtons buttons) override {
        shown.push_back({text, title, icon, buttons});
        if (onShow)
            onShow();
        if (!answers.empty()) {
            const MessageAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    std::vector<Shown> shown;
    std::deque<MessageAnswer> answers;
    std::function<void()> onShow;
};

class FakeAutostart : public IAutostart {
public:
    bool SetEnabled(bool on) override {
        if (fail)
            return false;
        enabled = on;
        return true;
    }
    bool enabled = false;
    bool fail = false;
};

class FakeProfile : public IProfile {
public:
    std::string Get(const std::string& section, const std::string& key, const std::string& def,
                    const std::string& path) const override {
        const auto it = values.find(path + "|" + section + "|" + key);
        return it == values.end() ? def : it->second;
    }
    bool Set(const std::string& section, const std::string& key, const std::string& value,
             const std::string& path) override {
        values[path + "|" + section + "|" + key] = value;
        return true;
    }
    std::map<std::string, std::string> values;
};

} // namespace nimbrel::test
