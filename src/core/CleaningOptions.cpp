#include "core/CleaningOptions.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace nimbrel {
namespace {

using Field = std::string CleaningOptions::*;

struct NamedFlag {
    const char* key;
    Field field;
};

// chkCleanSettings(0..16), in index order.
constexpr std::array<NamedFlag, CleaningOptions::kCleanSettingsCount> kCleanSettings{{
    {"NetHistory", &CleaningOptions::NetHistory},
    {"IETempFiles", &CleaningOptions::IETempFiles},
    {"NetCookies", &CleaningOptions::NetCookies},
    {"NetVisitedUrls", &CleaningOptions::NetVisitedUrls},
    {"NetTypedUrls", &CleaningOptions::NetTypedUrls},
    {"IndexDatFiles", &CleaningOptions::IndexDatFiles},
    {"IEAutoComplete", &CleaningOptions::IEAutoComplete},
    {"IEAutopass", &CleaningOptions::IEAutopass},
    {"RecentDocs", &CleaningOptions::RecentDocs},
    {"RecBin", &CleaningOptions::RecBin},
    {"Clipboard", &CleaningOptions::Clipboard},
    {"EmailHistory", &CleaningOptions::EmailHistory},
    {"RunHistory", &CleaningOptions::RunHistory},
    {"FileFind", &CleaningOptions::FileFind},
    {"TempFiles", &CleaningOptions::TempFiles},
    {"AOLVisited", &CleaningOptions::AOLVisited},
    {"AOLCache", &CleaningOptions::AOLCache},
}};

// chkStartup(0..4) and chkHotkey(0..4).
constexpr std::array<Field, CleaningOptions::kStartupCount> kStartup{
    &CleaningOptions::LoadStartup, &CleaningOptions::LoadMin, &CleaningOptions::Shutdown,
    &CleaningOptions::Startup, &CleaningOptions::Stealth};
constexpr std::array<Field, CleaningOptions::kHotkeyCount> kHotkey{
    &CleaningOptions::Hide, &CleaningOptions::PerformCleaning, &CleaningOptions::MinimizeWindows,
    &CleaningOptions::Logoff, &CleaningOptions::HotKeyShutdown};

struct StoredText {
    const char* section;
    const char* key;
    const char* defaultValue;
    Field field;
};

// The text-valued keys, in the order the loader reads them (the numbers follow "CustomDirs").
constexpr StoredText kLoadBeforeNumbers[] = {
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
constexpr StoredText kLoadAfterNumbers[] = {
    {"Scheduling", "NoSchedule", "0", &CleaningOptions::NoSchedule},
    {"Scheduling", "ScheduleHour", "0", &CleaningOptions::ScheduleHour},
    {"Scheduling", "ScheduleDay", "0", &CleaningOptions::ScheduleDay},
    {"Scheduling", "ScheduleMinutes", "0", &CleaningOptions::ScheduleMinutes},
    {"Scheduling", "ScheduleMin", "10", &CleaningOptions::ScheduleMin},
};

bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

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

std::string Trim(std::string_view text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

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

std::string* CleaningOptions::EraseFlag(std::string_view key) {
    return const_cast<std::string*>(std::as_const(*this).EraseFlag(key));
}

const std::string* CleaningOptions::EraseFlag(std::string_view key) const {
    for (const auto& flag : kCleanSettings) {
        if (SameNoCase(flag.key, key))
            return &(this->*flag.field);
    }
    if (SameNoCase(key, "CustomDirs"))
        return &CustomDirs;
    return nullptr;
}

int CleaningOptions::CleanSettingIndex(std::string_view key) {
    for (std::size_t i = 0; i < kCleanSettings.size(); ++i) {
        if (SameNoCase(kCleanSettings[i].key, key))
            return static_cast<int>(i);
    }
    return -1;
}

std::string& CleaningOptions::CleanSetting(int index) {
    return this->*kCleanSettings.at(static_cast<std::size_t>(index)).field;
}

std::string& CleaningOptions::StartupSetting(int index) {
    return this->*kStartup.at(static_cast<std::size_t>(index));
}

std::string& CleaningOptions::HotkeySetting(int index) {
    return this->*kHotkey.at(static_cast<std::size_t>(index));
}

void LoadSettings(CleaningOptions& options, const SettingsStore& store, Scheduler& scheduler,
                  DiagnosticLog& log) {
    auto read = [&](const StoredText& entry) {
        options.*entry.field =
            Trim(store.GetSetting(kAppName, entry.section, entry.key, entry.defaultValue));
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

    if (options.NoSchedule == "1") {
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
    save("RecentDocs", o.RecentDocs);
    save("RunHistory", o.RunHistory);
    save("NetHistory", o.NetHistory);
    save("IEAutoComplete", o.IEAutoComplete);
    save("IEAutoPass", o.IEAutopass);
    save("IETempFiles", o.IETempFiles);
    save("NetCookies", o.NetCookies);
    save("NetVisitedUrls", o.NetVisitedUrls);
    save("NetTypedUrls", o.NetTypedUrls);
    save("EmailHistory", o.EmailHistory);
    save("FileFind", o.FileFind);
    save("RecBin", o.RecBin);
    save("TempFiles", o.TempFiles);
    save("AOLVisited", o.AOLVisited);
    save("AOLCache", o.AOLCache);
    save("Clipboard", o.Clipboard);
    save("CustomDirs", o.CustomDirs);
    save("NoOverWrites", " " + std::to_string(o.NoOverWrites));
    save("IndexDatFiles", o.IndexDatFiles);
    save("DelDirs", std::to_string(o.DelDirs));
    save("DelFiles", std::to_string(o.DelFiles));
}

void SaveGeneralSettings(const CleaningOptions& o, SettingsStore& store,
                         const std::function<void()>& applyLoadOnStartup) {
    auto save = [&](const char* section, const char* key, const std::string& value) {
        store.SaveSetting(kAppName, section, key, value);
    };
    save("Startup", "LoadStartup", o.LoadStartup);
    if (applyLoadOnStartup)
        applyLoadOnStartup();
    save("Startup", "LoadMin", o.LoadMin);
    save("Startup", "Startup", o.Startup);
    save("Startup", "Stealth", o.Stealth);
    save("Scheduling", "Shutdown", o.Shutdown);
    save("HotKeyActions", "Hide", o.Hide);
    save("HotKeyActions", "PerformCleaning", o.PerformCleaning);
    save("HotKeyActions", "MinimizeWindows", o.MinimizeWindows);
    save("HotKeyActions", "Logoff", o.Logoff);
    save("HotKeyActions", "Shutdown", o.HotKeyShutdown);
    save("Scheduling", "NoSchedule", o.NoSchedule);
    save("Scheduling", "ScheduleHour", o.ScheduleHour);
    save("Scheduling", "ScheduleDay", o.ScheduleDay);
    save("Scheduling", "ScheduleMinutes", o.ScheduleMinutes);
    save("Scheduling", "ScheduleMin", o.ScheduleMin);
}

} // namespace nimbrel
