#pragma once

// Every choice the user makes, held in one record and kept in the settings store under
// "Nimbrel". A box's flag holds what the box shows: 0 clear, 1 ticked, 2 greyed (only an edited
// store holds that); only 1 is on. The stored texts ("1", "0", " 7" …) are read and written by
// LoadSettings and the two savers below, nowhere else.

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
    int NetHistory = 1;
    int IETempFiles = 1;
    int NetCookies = 1;
    int NetVisitedUrls = 1;
    int NetTypedUrls = 1;
    int IndexDatFiles = 1;
    int IEAutoComplete = 1;
    int IEAutopass = 1;
    int RecentDocs = 1;
    int RecBin = 1;
    int Clipboard = 1;
    int EmailHistory = 1;
    int RunHistory = 1;
    int FileFind = 1;
    int TempFiles = 1;
    int AOLVisited = 0;
    int AOLCache = 0;
    std::string CustomDirs = "0";  // carried: read and written back, nothing depends on it
    // The deletion level as stored: 0 (Standard), 7 (High) or 20 (Maximum). Standard writes one
    // pass, as its caption promises; its stored value stays 0, so settings kept from before keep
    // their level. PassesToWrite says what a level writes.
    std::int16_t NoOverWrites = 0;
    std::int16_t DelFiles = 1;     // on is exactly 1
    std::int16_t DelDirs = 1;

    // Section "Startup"
    int LoadStartup = 0;
    int LoadMin = 0;
    int Startup = 0;
    int Stealth = 0;

    // Section "Scheduling"
    int Shutdown = 0;   // clean when the desktop session ends
    int NoSchedule = 0; // 1 means scheduling is enabled
    // The kind chosen by the option buttons.
    bool ScheduleDay = false;
    bool ScheduleHour = false;
    bool ScheduleMinutes = false;
    std::string ScheduleMin = "10"; // the minutes box's text, as typed

    // Section "HotKeyActions"
    int Hide = 0;
    int PerformCleaning = 0;
    int MinimizeWindows = 0;
    int Logoff = 0;
    int HotKeyShutdown = 0; // stored as "Shutdown"

    // A flag of the record, as the run's gates name one.
    using Flag = int CleaningOptions::*;

    // Whether scheduled cleaning is on with a kind chosen, so the scheduler's timer runs.
    bool ScheduleArmed() const {
        return NoSchedule == 1 && (ScheduleHour || ScheduleDay || ScheduleMinutes);
    }

    // The flag shown by cleanerBoxes(i), chkStartup(i), chkHotkey(i).
    int& CleanSetting(int index);
    int& StartupSetting(int index);
    int& HotkeySetting(int index);

    // The index of cleanerBoxes that shows a flag; -1 for none.
    static int CleanSettingIndex(Flag flag);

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

// A box's flag from its stored text (already trimmed): "1" is ticked, a text the box reads as 2
// is greyed, anything else clear. And back: the number as text, "1", "0" or "2".
int FlagFromText(std::string_view text);
std::string FlagText(int flag);

} // namespace nimbrel
