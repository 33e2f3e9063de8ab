#pragma once

// Every choice the user makes, held in one record and kept in the settings store under
// "Nimbrel". Flags are the texts "1" and "0"; readers test for exactly "1".

#include "core/DiagnosticLog.h"
#include "core/Scheduler.h"
#include "core/SettingsStore.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbrel {

inline constexpr const char* kAppName = "Nimbrel";

struct CleaningOptions {
    // The overwrite passes of every secure deletion at the stored level: Standard (0, or anything
    // below one) writes one.
    int PassesToWrite() const { return NoOverWrites < 1 ? 1 : NoOverWrites; }

    // Section "EraseSettings"
    std::string NetHistory = "1";
    std::string IETempFiles = "1";
    std::string NetCookies = "1";
    std::string NetVisitedUrls = "1";
    std::string NetTypedUrls = "1";
    std::string IndexDatFiles = "1";
    std::string IEAutoComplete = "1";
    std::string IEAutopass = "1";
    std::string RecentDocs = "1";
    std::string RecBin = "1";
    std::string Clipboard = "1";
    std::string EmailHistory = "1";
    std::string RunHistory = "1";
    std::string FileFind = "1";
    std::string TempFiles = "1";
    std::string AOLVisited = "0";
    std::string AOLCache = "0";
    std::string CustomDirs = "0";  // carried: read and written back, nothing depends on it
    // The deletion level as stored: 0 (Standard), 7 (High) or 20 (Maximum). Standard writes one
    // pass, as its caption promises; its stored value stays 0, so settings kept from before keep
    // their level. PassesToWrite says what a level writes.
    std::int16_t NoOverWrites = 0;
    std::int16_t DelFiles = 1;     // on is exactly 1
    std::int16_t DelDirs = 1;

    // Section "Startup"
    std::string LoadStartup = "0";
    std::string LoadMin = "0";
    std::string Startup = "0";
    std::string Stealth = "0";

    // Section "Scheduling"
    std::string Shutdown = "0";   // clean when the desktop session ends
    std::string NoSchedule = "0"; // "1" means scheduling is enabled
    std::string ScheduleDay = "0";
    std::string ScheduleHour = "0";
    std::string ScheduleMinutes = "0";
    std::string ScheduleMin = "10";

    // Section "HotKeyActions"
    std::string Hide = "0";
    std::string PerformCleaning = "0";
    std::string MinimizeWindows = "0";
    std::string Logoff = "0";
    std::string HotKeyShutdown = "0"; // stored as "Shutdown"

    // The "EraseSettings" flag of a key name (matched without regard to case); null for none.
    std::string* EraseFlag(std::string_view key);
    const std::string* EraseFlag(std::string_view key) const;

    // The flag shown by chkCleanSettings(i), chkStartup(i), chkHotkey(i).
    std::string& CleanSetting(int index);
    std::string& StartupSetting(int index);
    std::string& HotkeySetting(int index);

    // The index of chkCleanSettings that shows the "EraseSettings" flag of a key name (matched
    // without regard to case); -1 for none.
    static int CleanSettingIndex(std::string_view key);

    static constexpr int kCleanSettingsCount = 17;
    static constexpr int kStartupCount = 5;
    static constexpr int kHotkeyCount = 5;
};

// Fills the record from the store (texts trimmed, numbers parsed) and arms the scheduler.
// A stored "DelFiles" or "DelDirs" that is not a whole number in the 16-bit range takes its
// default, and the fault is written to the diagnostic log.
void LoadSettings(CleaningOptions& options, const SettingsStore& store, Scheduler& scheduler,
                  DiagnosticLog& log);
void SaveEraseSettings(const CleaningOptions& options, SettingsStore& store);
// Writes the start-up, hot-key and scheduling values; applyLoadOnStartup runs right after
// "LoadStartup" is written, as the start-with-Windows entry follows it at once.
void SaveGeneralSettings(const CleaningOptions& options, SettingsStore& store,
                         const std::function<void()>& applyLoadOnStartup);

// The leading number of a text, as BASIC's Val reads it: leading blanks skipped, no number is 0.
double LeadingNumber(std::string_view text);
// Blanks removed at both ends.
std::string Trim(std::string_view text);

} // namespace nimbrel
