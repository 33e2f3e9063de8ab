/*
 * Stands in for small desktop services, holding in public members what a test sets beforehand and
 * reads afterwards. Calls leave their trace in vectors, counters and flags, or change the value
 * held. The hooks onShow and onClearRecent run inside the call, after it has been recorded, so a
 * test can act while the program is still waiting for the answer.
 */
#pragma once

// Small fakes: message boxes that answer from a script, an autostart entry and a profile reader
// held in memory.

#include "platform/IAutostart.h"
#include "platform/IClipboard.h"
#include "platform/IMessageBox.h"
#include "platform/IProfile.h"
#include "platform/IShell.h"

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
        // The box is recorded before the hook runs, and the answer is picked after it. The hook
        // can therefore look at the box in shown.back() and still queue the answer for it.
        shown.push_back({text, title, icon, buttons});
        if (onShow)
            onShow();
        if (!answers.empty()) {
            const MessageAnswer answer = answers.front();
            answers.pop_front();
            return answer;
        }
        // With the script used up, a question is declined and every other box gets Ok, so an
        // unexpected YesNo box does not agree to anything.
        return buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
    }
    std::vector<Shown> shown;
    std::deque<MessageAnswer> answers;
    std::function<void()> onShow;
};

class FakeAutostart : public IAutostart {
public:
    bool SetEnabled(bool on) override {
        // A failed change leaves enabled as it was.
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
        // Path, section and key are joined into one map key, such as /m/a.ini|Main|Size, and must
        // match exactly, letter case included. A key stored with an empty value gives that empty
        // value, not def.
        const auto it = values.find(path + "|" + section + "|" + key);
        return it == values.end() ? def : it->second;
    }
    std::vector<ProfileKey> GetSection(const std::string& section,
                                       const std::string& path) const override {
        std::vector<ProfileKey> keys;
        const std::string head = path + "|" + section + "|";
        // Keys of one section share the head and so lie side by side in the sorted map. The walk
        // starts at the first of them and stops at the first other prefix. They come out in key
        // order, not in the order they were set.
        for (auto it = values.lower_bound(head);
             it != values.end() && it->first.compare(0, head.size(), head) == 0; ++it)
            keys.push_back(ProfileKey{it->first.substr(head.size()), it->second});
        return keys;
    }
    bool Set(const std::string& section, const std::string& key, const std::string& value,
             const std::string& path) override {
        values[path + "|" + section + "|" + key] = value;
        return true;
    }
    std::map<std::string, std::string> values;
};

// Records what the shell was asked to do.
class FakeShell : public IShell {
public:
    struct Started {
        std::string program;
        std::vector<std::string> arguments;
        std::string workingDirectory;
    };
    bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& workingDirectory) override {
        // The request is recorded even when the start is to fail, which is the default.
        started.push_back({program, arguments, workingDirectory});
        return startSucceeds;
    }
    void ClearRecentDocuments() override {
        ++recentCleared;
        if (onClearRecent)
            onClearRecent();
    }
    long EmptyRecycleBin(const std::string& rootPath, unsigned flags) override {
        emptied.push_back({rootPath, flags});
        return 0;
    }
    std::vector<Started> started;
    bool startSucceeds = false;
    int recentCleared = 0;
    std::function<void()> onClearRecent; // what the shell does to the registry meanwhile
    std::vector<std::pair<std::string, unsigned>> emptied;
};

class FakeClipboard : public IClipboard {
public:
    bool Open() override {
        opened = true;
        return true;
    }
    bool Empty() override {
        // Emptying works only between Open and Close. Open succeeds even while held is set, so a
        // clipboard in use shows itself here, and text then stays as it was.
        if (!opened || held)
            return false;
        text.clear();
        return true;
    }
    void Close() override { opened = false; }
    bool opened = false;
    bool held = false; // another program holds it open
    std::string text = "copied secret";
};

} // namespace nimbrel::test
