#pragma once

#include "platform/IMachine.h"

#include <map>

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
    std::string UserSid() const override { return "S-1-5-21-1-2-3-1000"; }
    std::optional<AccountSid> LookupAccountName(const std::string& system,
                                                const std::string& name) const override {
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
};

} // namespace nimbrel::test
