#include "core/CleaningOptions.h"

#include "text/Text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

namespace nimbrel {
namespace {

using Field = CleaningOptions::Flag;

// cleanerBoxes(0..16), in index order.
constexpr std::array<Field, CleaningOptions::kCleanSettingsCount> kCleanSettings{{
    &CleaningOptions::NetHistory,
    &CleaningOptions::IETempFiles,
    &CleaningOptions::NetCookies,
    &CleaningOptions::NetVisitedUrls,
    &CleaningOptions::NetTypedUrls,
    &CleaningOptions::IndexDatFiles,
    &CleaningOptions::IEAutoComplete,
    &CleaningOptions::IEAutopass,
    &CleaningOptions::RecentDocs,
    &CleaningOptions::RecBin,
    &CleaningOptions::Clipboard,
    &CleaningOptions::EmailHistory,
    &CleaningOptions::RunHistory,
    &CleaningOptions::FileFind,
    &CleaningOptions::TempFiles,
    &CleaningOptions::AOLVisited,
    &CleaningOptions::AOLCache,
}};

// chkStartup(0..4) and chkHotkey(0..4).
constexpr std::array<Field, CleaningOptions::kStartupCount> kStartup{
    &CleaningOptions::LoadStartup, &CleaningOptions::LoadMin, &CleaningOptions::Shutdown,
    &CleaningOptions::Startup, &CleaningOptions::Stealth};
constexpr std::array<Field, CleaningOptions::kHotkeyCount> kHotkey{
    &CleaningOptions::Hide, &CleaningOptions::PerformCleaning, &CleaningOptions::MinimizeWindows,
    &CleaningOptions::Logoff, &CleaningOptions::HotKeyShutdown};

// A stored text and the field it is read into.
struct StoredText {
    const char* section;
    const char* key;
    const char* defaultValue;
    std::variant<Field, bool CleaningOptions::*, std::string CleaningOptions::*> field;
};

// The flags and texts, in the order the loader reads them (the numbers follow "CustomDirs").
const StoredText kLoadBeforeNumbers[] = {
    {"Startup", "LoadMin", "0", &CleaningOptions::LoadMin},
    {"Startup", "LoadStartup", "0", &CleaningOptions::LoadStartup},
    {"Startup", "Startup", "0", &CleaningOptions::Startup},
    {"Startup", "Stealth", "0", &CleaningOptions::Stealth},
    {"Scheduling", "Shutdown", "0", &CleaningOptions::Shutdown},
    {"HotKeyActions", "Hide", "0", &CleaningOptions::Hide},
    {"HotKeyActions", "PerformCleaning", "0", &CleaningOptions::PerformCleaning},
    {"HotKeyActions", "MinimizeWindows", "0", &CleaningOptions::MinimizeWindows},
    {"HotKeyActions", "Logoff", "0", &CleaningOptions::Logoff},
    {"HotKeyActions", "Shutdown", "0", &CleaningOptions::HotKeyShutdown},
    {"EraseSettings", "NetHistory", "1", &CleaningOptions::NetHistory},
    {"EraseSettings", "IETempFiles", "1", &CleaningOptions::IETempFiles},
    {"EraseSettings", "NetCookies", "1", &CleaningOptions::NetCookies},
    {"EraseSettings", "NetVisitedUrls", "1", &CleaningOptions::NetVisitedUrls},
    {"EraseSettings", "NetTypedUrls", "1", &CleaningOptions::NetTypedUrls},
    {"EraseSettings", "IndexDatFiles", "1", &CleaningOptions::IndexDatFiles},
    {"EraseSettings", "IEAutoComplete", "1", &CleaningOptions::IEAutoComplete},
    {"EraseSettings", "IEAutopass", "1", &CleaningOptions::IEAutopass},
    {"EraseSettings", "RecentDocs", "1", &CleaningOptions::RecentDocs},
    {"EraseSettings", "RecBin", "1", &CleaningOptions::RecBin},
    {"EraseSettings", "Clipboard", "1", &CleaningOptions::Clipboard},
    {"EraseSettings", "EmailHistory", "1", &CleaningOptions::EmailHistory},
    {"EraseSettings", "RunHistory", "1", &CleaningOptions::RunHistory},
    {"EraseSettings", "FileFind", "1", &CleaningOptions::FileFind},
    {"EraseSettings", "TempFiles", "1", &CleaningOptions::TempFiles},
    {"EraseSettings", "AOLVisited", "0", &CleaningOptions::AOLVisited},
    {"EraseSettings", "AOLCache", "0", &CleaningOptions::AOLCache},
    {"EraseSettings", "CustomDirs", "0", &CleaningOptions::CustomDirs},
};
const StoredText kLoadAfterNumbers[] = {
    {"Scheduling", "NoSchedule", "0", &CleaningOptions::NoSchedule},
    {"Scheduling", "ScheduleHour", "0", &CleaningOptions::ScheduleHour},
    {"Scheduling", "ScheduleDay", "0", &CleaningOptions::ScheduleDay},
    {"Scheduling", "ScheduleMinutes", "0", &CleaningOptions::ScheduleMinutes},
    {"Scheduling", "ScheduleMin", "10", &CleaningOptions::ScheduleMin},
};

// A stored whole number for DelFiles/DelDirs; its default, with a logged fault, otherwise.
std::int16_t WholeNumberSetting(const std::string& key, const std::string& stored,
                                std::int16_t fallback, DiagnosticLog& log) {
    const std::string text = Trim(stored);
    long value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    const bool whole = !text.empty() && ec != std::errc::invalid_argument && end == last;
    const bool inRange = whole && ec == std::errc() &&
                         value >= std::numeric_limits<std::int16_t>::min() &&
                         value <= std::numeric_limits<std::int16_t>::max();
    if (inRange)
        return static_cast<std::int16_t>(value);
    log.SetProcedure("LoadSettings");
    log.Write(whole ? errnum::Overflow : errnum::TypeMismatch,
              std::string(whole ? "Overflow" : "Type mismatch") + ": the stored " + key + " \"" +
                  stored + "\" is not a whole number; its default " + std::to_string(fallback) +
                  " is used",
              0);
    return fallback;
}

} // namespace

double LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    std::string number;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        number += text[i++];
    bool digits = false;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        number += text[i++];
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            number += text[i++];
            digits = true;
        }
    }
    if (!digits)
        return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::string exponent = "e";
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '-' || text[j] == '+'))
            exponent += text[j++];
        bool expDigits = false;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            exponent += text[j++];
            expDigits = true;
        }
        if (expDigits)
            number += exponent;
    }
    const double value = std::strtod(number.c_str(), nullptr);
    return std::isfinite(value) ? value : 0.0;
}

int FlagFromText(std::string_view text) {
    if (text == "1")
        return 1;
    // A box is given the text's number: 2 shows greyed; that and every other text is off.
    return LeadingNumber(text) == 2.0 ? 2 : 0;
}

std::string FlagText(int flag) {
    return std::to_string(flag);
}

int CleaningOptions::CleanSettingIndex(Flag flag) {
    for (std::size_t i = 0; i < kCleanSettings.size(); ++i) {
        if (kCleanSettings[i] == flag)
            return static_cast<int>(i);
    }
    return -1;
}

int& CleaningOptions::CleanSetting(int index) {
    return this->*kCleanSettings.at(static_cast<std::size_t>(index));
}

int& CleaningOptions::StartupSetting(int index) {
    return this->*kStartup.at(static_cast<std::size_t>(index));
}

int& CleaningOptions::HotkeySetting(int index) {
    return this->*kHotkey.at(static_cast<std::size_t>(index));
}

void LoadSettings(CleaningOptions& options, const SettingsStore& store, Scheduler& scheduler,
                  DiagnosticLog& log) {
    auto read = [&](const StoredText& entry) {
        const std::string text =
            Trim(store.GetSetting(kAppName, entry.section, entry.key, entry.defaultValue));
        std::visit(
            [&](auto field) {
                using Type = std::remove_reference_t<decltype(options.*field)>;
                if constexpr (std::is_same_v<Type, int>)
                    options.*field = FlagFromText(text);
                else if constexpr (std::is_same_v<Type, bool>)
                    options.*field = text == "1"; // an option button: only "1" selects it
                else
                    options.*field = text;
            },
            entry.field);
    };
    for (const auto& entry : kLoadBeforeNumbers)
        read(entry);

    // A pass count beyond the 16-bit range cannot be a level: it reads as no passes.
    const double passes = std::nearbyint(
        LeadingNumber(store.GetSetting(kAppName, "EraseSettings", "NoOverWrites", "0")));
    options.NoOverWrites = passes >= std::numeric_limits<std::int16_t>::min() &&
                                   passes <= std::numeric_limits<std::int16_t>::max()
                               ? static_cast<std::int16_t>(passes)
                               : 0;
    options.DelFiles = WholeNumberSetting(
        "DelFiles", store.GetSetting(kAppName, "EraseSettings", "DelFiles", "1"), 1, log);
    options.DelDirs = WholeNumberSetting(
        "DelDirs", store.GetSetting(kAppName, "EraseSettings", "DelDirs", "1"), 1, log);

    for (const auto& entry : kLoadAfterNumbers)
        read(entry);

    if (options.NoSchedule == 1) {
        scheduler.SwitchOn();
        scheduler.ScheduleTicks = 0;
    } else {
        scheduler.SwitchOff();
    }
}

void SaveEraseSettings(const CleaningOptions& o, SettingsStore& store) {
    auto save = [&](const char* key, const std::string& value) {
        store.SaveSetting(kAppName, "EraseSettings", key, value);
    };
    auto saveFlag = [&](const char* key, int flag) { save(key, FlagText(flag)); };
    saveFlag("RecentDocs", o.RecentDocs);
    saveFlag("RunHistory", o.RunHistory);
    saveFlag("NetHistory", o.NetHistory);
    saveFlag("IEAutoComplete", o.IEAutoComplete);
    saveFlag("IEAutoPass", o.IEAutopass);
    saveFlag("IETempFiles", o.IETempFiles);
    saveFlag("NetCookies", o.NetCookies);
    saveFlag("NetVisitedUrls", o.NetVisitedUrls);
    saveFlag("NetTypedUrls", o.NetTypedUrls);
    saveFlag("EmailHistory", o.EmailHistory);
    saveFlag("FileFind", o.FileFind);
    saveFlag("RecBin", o.RecBin);
    saveFlag("TempFiles", o.TempFiles);
    saveFlag("AOLVisited", o.AOLVisited);
    saveFlag("AOLCache", o.AOLCache);
    saveFlag("Clipboard", o.Clipboard);
    save("CustomDirs", o.CustomDirs);
    save("NoOverWrites", " " + std::to_string(o.NoOverWrites));
    saveFlag("IndexDatFiles", o.IndexDatFiles);
    save("DelDirs", std::to_string(o.DelDirs));
    save("DelFiles", std::to_string(o.DelFiles));
}

void SaveGeneralSettings(const CleaningOptions& o, SettingsStore& store,
                         const std::function<void()>& applyLoadOnStartup) {
    auto save = [&](const char* section, const char* key, const std::string& value) {
        store.SaveSetting(kAppName, section, key, value);
    };
    auto saveFlag = [&](const char* section, const char* key, int flag) {
        save(section, key, FlagText(flag));
    };
    auto saveChoice = [&](const char* section, const char* key, bool chosen) {
        save(section, key, chosen ? "1" : "0");
    };
    saveFlag("Startup", "LoadStartup", o.LoadStartup);
    if (applyLoadOnStartup)
        applyLoadOnStartup();
    saveFlag("Startup", "LoadMin", o.LoadMin);
    saveFlag("Startup", "Startup", o.Startup);
    saveFlag("Startup", "Stealth", o.Stealth);
    saveFlag("Scheduling", "Shutdown", o.Shutdown);
    saveFlag("HotKeyActions", "Hide", o.Hide);
    saveFlag("HotKeyActions", "PerformCleaning", o.PerformCleaning);
    saveFlag("HotKeyActions", "MinimizeWindows", o.MinimizeWindows);
    saveFlag("HotKeyActions", "Logoff", o.Logoff);
    saveFlag("HotKeyActions", "Shutdown", o.HotKeyShutdown);
    saveFlag("Scheduling", "NoSchedule", o.NoSchedule);
    saveChoice("Scheduling", "ScheduleHour", o.ScheduleHour);
    saveChoice("Scheduling", "ScheduleDay", o.ScheduleDay);
    saveChoice("Scheduling", "ScheduleMinutes", o.ScheduleMinutes);
    save("Scheduling", "ScheduleMin", o.ScheduleMin);
}

} // namespace nimbrel
