#pragma once

// The Netscape 4 family (profiles registered in the registry) and Mozilla (profiles below the
// user's Application Data): their cache folders, history files, cookie files and deleted mail.
// Each cleaner gathers its list first, then erases it entry by entry.

#include "core/CleaningOptions.h"
#include "core/DiagnosticLog.h"
#include "core/Probes.h"
#include "core/RegistryLayer.h"
#include "core/RunState.h"
#include "core/TaskLog.h"
#include "erase/SecureEraser.h"
#include "erase/SetErasers.h"
#include "platform/IClock.h"
#include "platform/ILocale.h"
#include "traces/ProfileSearch.h"

#include <functional>
#include <string>
#include <vector>

namespace nimbrel {

class NetscapeCleaners {
public:
    struct Services {
        RegistryLayer& reg;
        Probes& probes;
        ProfileSearch& search;
        SetErasers& setErasers;
        SecureEraser& eraser;
        const CleaningOptions& options;
        RunState& run;
        TaskLog& taskLog;
        DiagnosticLog& log;
        const IClock& clock;
        const ILocale& locale;
    };

    static constexpr const char* kUsersKey = "Software\\Netscape\\Netscape Navigator\\Users";
    static constexpr const char* kNavigatorKey = "Software\\Netscape\\Netscape Navigator";
    static constexpr const char* kKeyNames[] = {"HKEY_CURRENT_USER\\", "HKEY_LOCAL_MACHINE\\"};

    // What sets one cleaner apart from the others.
    struct Kind {
        const char* name; // the procedure's name
        bool folders;     // cache folders, emptied and kept; otherwise files, erased
        std::vector<const char*> p1Names;
        std::vector<const char*> p2Names;
        const char* searchText; // sought in the Mozilla profiles tree
        bool machineWide;       // the second route's user and install folder from the machine
        const char* task;       // of the none and aborted rows
        const char* noneStatus;
        const char* abortedStatus;
        const char* clearedTask;
    };
    static const Kind kCache;
    static const Kind kUrls;
    static const Kind kCookies;
    static const Kind kMail;

    explicit NetscapeCleaners(Services services) : m_s(services) {}

    bool CleanCache() { return Clean(kCache); }
    bool CleanHistory() { return Clean(kUrls); }
    bool CleanCookies() { return Clean(kCookies); }
    bool CleanMail() { return Clean(kMail); }

    // The Mozilla profiles root, below the Application Data folder or else the profile folder's
    // "Application Data"; empty when the machine gives neither.
    std::string MozillaRoot();

private:
    bool Clean(const Kind& kind);
    // Runs one step of a cleaner: a failure is logged under the cleaner's name and the next step
    // goes on.
    void Step(const Kind& kind, const std::function<void()>& step);
    // what: the registry value that names the folder, for the log.
    void AddEntries(const std::string& folder, const std::string& what,
                    const std::vector<const char*>& names, std::vector<Candidate>& list);
    void Erase(const Kind& kind, const Candidate& entry);

    Services m_s;
};

} // namespace nimbrel
