#pragma once

// A whole engine context over fakes and an in-memory registry: what the core tests drive.

#include "core/Context.h"
#include "fakes/FakePlatform.h"

#include <sstream>
#include <string>
#include <vector>

namespace nimbrel::test {

struct CoreWorld : FakePlatform {
    explicit CoreWorld(bool ntFamily = true) : FakePlatform(ntFamily) {}

    std::vector<FileError> logFailures;
    // What the context asked of the subsystems a model root would build over it.
    int pluginSettingsSaves = 0;
    int logoffScriptWithdrawals = 0;

    Context ctx{Services(), [this](const FileError& failure) { logFailures.push_back(failure); },
                Context::Hooks{.savePluginSettings = [this] { ++pluginSettingsSaves; },
                               .withdrawLogoffScript = [this] { ++logoffScriptWithdrawals; }}};

    std::string ErrorLogPath() const { return machine.programFolder + "/error.log"; }
    std::string ErrorLog() const { return files.Text(ErrorLogPath()); }
    // The records' bodies: each CR LF terminated line with its time text and TAB taken off.
    std::vector<std::string> LogBodies() const {
        std::vector<std::string> bodies;
        const std::string log = ErrorLog();
        std::size_t start = 0;
        while (start < log.size()) {
            std::size_t end = log.find("\r\n", start);
            if (end == std::string::npos)
                end = log.size();
            const std::string line = log.substr(start, end - start);
            const auto tab = line.find('\t');
            bodies.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
            start = end + 2;
        }
        return bodies;
    }
    void Store(const std::string& section, const std::string& key, const std::string& value) {
        ctx.settings.SaveSetting("Nimbrel", section, key, value);
    }
    std::string Stored(const std::string& section, const std::string& key) {
        return ctx.settings.GetSetting("Nimbrel", section, key, "<absent>");
    }
};

} // namespace nimbrel::test
