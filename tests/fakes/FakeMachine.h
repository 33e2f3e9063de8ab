/*
 * Answers questions about the machine from public fields and fixed strings, so a test can change a
 * field between calls and the next call sees it. An unset optional or a name missing from a map
 * comes back as nullopt. FromWindowsPath and ToWindowsPath translate between drive C: and driveC.
 * The default folder fields spell out the same prefix as driveC, so a test that moves driveC has
 * to move them too.
 */
#pragma once

#include "platform/IMachine.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace nimbrel::test {

// A machine whose answers a test sets field by field.
class FakeMachine : public IMachine {
public:
    std::optional<VersionRecord> Version() const override { return version; }
    std::optional<std::string> Environment(const std::string& name) const override {
        const auto it = environment.find(name);
        return it == environment.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::optional<std::string> UserName() const override { return userName; }
    std::string ComputerName() const override { return "WORKSTATION"; }
    // The text form of the default sid below. It is fixed, so a test that changes sid leaves this
    // as it is.
    std::string UserSid() const override { return "S-1-5-21-1-2-3-1000"; }
    std::optional<AccountSid> LookupAccountName(const std::string& system,
                                                const std::string& name) const override {
        // The account is found only under the exact user name, letter case included, and only on
        // this computer, which an empty system also means. Clearing userName makes every lookup
        // fail, whatever sid holds.
        if (!userName || name != *userName || (system != "WORKSTATION" && !system.empty()))
            return std::nullopt;
        return sid;
    }
    std::optional<std::string> SpecialFolder(int csidl) const override {
        const auto it = specialFolders.find(csidl);
        return it == specialFolders.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::string WindowsFolder() const override { return windowsFolder; }
    std::string TempFolder() const override { return tempFolder; }
    std::string ProgramFolder() const override { return programFolder; }
    std::string ExecutableBaseName() const override { return "nimbrel"; }
    std::string DriveC() const override { return driveC; }
    std::string Root() const override { return root; }
    std::string RegistryFolder() const override { return registryFolder; }
    // Drive C: only, found by the text alone: nothing on disk is looked at.
    HostPath FromWindowsPath(const std::string& windowsPath) const override {
        // A hook that is set replaces the whole translation below.
        if (fromWindowsPath)
            return fromWindowsPath(windowsPath);
        // Text from the first NUL on is dropped, as a C string would end there.
        const std::string text = windowsPath.substr(0, windowsPath.find('\0'));
        std::string rest;
        // The slash after the colon is required and stays in rest: C:\a gives \a, while C:a is
        // refused.
        if (text.size() >= 3 && (text[0] == 'C' || text[0] == 'c') && text[1] == ':' &&
            (text[2] == '\\' || text[2] == '/'))
            rest = text.substr(2);
        else if (text.compare(0, driveC.size() + 1, driveC + "/") == 0 || text == driveC)
            rest = text.substr(driveC.size());
        else
            return HostPath{{}, "is not on drive C:"};
        std::vector<std::string> names;
        std::string name;
        // One step past the end stores the last name as well. Doubled slashes and "." add nothing,
        // and ".." at the top stays there, so C:\a\..\..\b ends as driveC/b.
        for (std::size_t i = 0; i <= rest.size(); ++i) {
            if (i < rest.size() && rest[i] != '\\' && rest[i] != '/') {
                name += rest[i];
                continue;
            }
            if (name == "..") {
                if (!names.empty())
                    names.pop_back();
            } else if (!name.empty() && name != ".") {
                names.push_back(name);
            }
            name.clear();
        }
        std::string host = driveC;
        for (const std::string& n : names)
            host += "/" + n;
        return HostPath{host, {}};
    }
    std::optional<std::string> ToWindowsPath(const std::string& hostPath) const override {
        if (hostPath != driveC && hostPath.compare(0, driveC.size() + 1, driveC + "/") != 0)
            return std::nullopt;
        std::string text = "C:\\" + hostPath.substr(std::min(hostPath.size(), driveC.size() + 1));
        for (char& c : text)
            c = c == '/' ? '\\' : c;
        return text;
    }
    unsigned AnsiCodePage() const override { return codePage; }

    std::optional<VersionRecord> version = VersionRecord{};
    std::map<std::string, std::string> environment{{"OS", "Windows_NT"}};
    std::optional<std::string> userName = std::string("alice");
    std::map<int, std::string> specialFolders;
    std::string windowsFolder = "/machine/drive_c/WINDOWS";
    std::string tempFolder = "/machine/drive_c/Temp/";
    std::optional<AccountSid> sid = AccountSid{1, {0, 0, 0, 0, 0, 5}, {21, 1, 2, 3, 1000}};
    std::string driveC = "/machine/drive_c";
    std::string programFolder = "/machine/drive_c/Program Files/Nimbrel";
    std::string root = "/machine";
    std::string registryFolder = "/machine/registry";
    unsigned codePage = 65001;
    // The machine's own door, where a test has real drives to find paths on.
    std::function<HostPath(const std::string&)> fromWindowsPath;
};

} // namespace nimbrel::test
