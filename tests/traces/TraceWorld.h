#pragma once

// The Netscape, Mozilla, Outlook Express and AOL cleaners wired as the program wires them, over
// real files in a scratch folder (the Linux file service) or the in-memory file system, with an
// in-memory registry. The machine folder is the scratch folder; its user is alice.

#include "core/Probes.h"
#include "core/RegistryLayer.h"
#include "erase/EraseWorld.h"
#include "fakes/FakeRegistry.h"
#include "fakes/FakeServices.h"
#include "platform/linux/ProfileFile.h"
#include "registry/RegKeyGuard.h"
#include "traces/AolCleaners.h"
#include "traces/NetscapeCleaners.h"
#include "traces/OutlookExpressMail.h"
#include "traces/ProfileSearch.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace nimbrel::test {

inline const std::string kProfile = "drive_c/Documents and Settings/alice";
inline const std::string kAppData = kProfile + "/Application Data";
inline const std::string kMozilla = kAppData + "/Mozilla/Profiles";

template <class Files> struct TraceWorld : World<Files> {
    TraceWorld() {
        this->machine.root = this->Root();
        this->machine.specialFolders[CSIDL_PROFILE] = this->Path(kProfile);
        this->machine.specialFolders[CSIDL_APPDATA] = this->Path(kAppData);
        this->machine.specialFolders[CSIDL_LOCAL_APPDATA] =
            this->Path(kProfile + "/Local Settings/Application Data");
        this->options.NoOverWrites = 7;
    }

    FakeRegistry registry{true};
    RegistryLayer reg{registry, this->run, this->log};
    ProfileFile profile{this->files, this->locale};
    Probes probes{this->machine, this->files, profile, this->log};
    ScriptedMessageBox messages;
    ProfileSearch search{this->files, this->run, this->locale, this->log};
    NetscapeCleaners netscape{
        NetscapeCleaners::Services{reg, probes, search, this->set, this->eraser, this->options,
                                   this->run, this->taskLog, this->log, this->clock, this->locale}};
    OutlookExpressMail outlookExpress{
        OutlookExpressMail::Services{probes, search, this->eraser, this->options, this->taskLog,
                                     this->log, this->clock, this->locale}};
    AolCleaners aol{AolCleaners::Services{reg, probes, this->files, this->set, messages, this->run,
                                          this->taskLog, this->log, this->clock, this->locale}};

    void SetText(HKEY root, const std::string& key, const std::string& name,
                 const std::string& text) {
        RegKeyGuard guard(registry);
        ASSERT_EQ(registry.CreateKey(root, key, guard.Out(), nullptr), ERROR_SUCCESS);
        std::vector<std::uint8_t> data(text.begin(), text.end());
        data.push_back(0);
        ASSERT_EQ(registry.SetValue(guard.Get(), name, REG_SZ, data), ERROR_SUCCESS);
    }
    // A folder below drive_c as Windows names it: "C:\Program Files\Netscape".
    static std::string Windows(const std::string& relative) {
        std::string path = "C:\\" + relative.substr(relative.rfind("drive_c/", 0) == 0 ? 8 : 0);
        for (char& c : path)
            c = c == '/' ? '\\' : c;
        return path;
    }
    // The Netscape 4 routes: the registered user's folder, and the second user's folder made
    // from the install folder ("...\Communicator" becomes "...\Users\<user>"), each a folder
    // below drive_c given as Windows writes it.
    void RegisterFirstRoute(const std::string& user, const std::string& folder) {
        RegisterFirstRouteAs(user, Windows(folder));
    }
    void RegisterFirstRouteAs(const std::string& user, const std::string& value) {
        SetText(HKEY_LOCAL_MACHINE, NetscapeCleaners::kUsersKey, "CurrentUser", user);
        SetText(HKEY_LOCAL_MACHINE, std::string(NetscapeCleaners::kUsersKey) + "\\" + user,
                "DirRoot", value);
    }
    void RegisterSecondRoute(HKEY root, const std::string& user, const std::string& install) {
        RegisterSecondRouteAs(root, user, Windows(install));
    }
    void RegisterSecondRouteAs(HKEY root, const std::string& user, const std::string& value) {
        SetText(root, std::string(NetscapeCleaners::kNavigatorKey) + "\\biff", "CurrentUser", user);
        SetText(root, std::string(NetscapeCleaners::kNavigatorKey) + "\\Main", "Install Directory",
                value);
    }
};

// A file service that fails as a broken system call would, for the paths named.
class ThrowingFiles : public LinuxFileSystem {
public:
    using LinuxFileSystem::LinuxFileSystem;
    FileInfo Inspect(const std::string& path) const override {
        Check(path);
        return LinuxFileSystem::Inspect(path);
    }
    FileError OpenFolder(const std::string& path, std::unique_ptr<IFolder>& folder) override {
        Check(path);
        return LinuxFileSystem::OpenFolder(path, folder);
    }
    void Check(const std::string& path) const {
        if (path.find(failOn) != std::string::npos)
            throw RunError(errnum::PermissionDenied, "Permission denied");
    }
    std::string failOn = "\x01";
};

using RealTraceWorld = TraceWorld<RealFiles>;
using MemoryTraceWorld = TraceWorld<MemoryFiles>;

} // namespace nimbrel::test
