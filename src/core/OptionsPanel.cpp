#include "core/OptionsPanel.h"

#include <cmath>
#include <cstdio>

namespace nimbrel {
namespace {

constexpr int kIndexDatBox = 5;
constexpr int kMinutesOption = 2;

int FlagOf(int value) {
    return value == 1 ? 1 : 0;
}

// A number as the box shows it: whole numbers without a fraction.
std::string NumberText(double value) {
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

int CheckValue(int flag) {
    return flag == 1 || flag == 2 ? flag : 0;
}

void OptionsPanel::LoadEraseSettings() {
    for (int i = 0; i < CleaningOptions::kCleanSettingsCount; ++i)
        m_controls.cleanerBoxes[i] = CheckValue(m_options.CleanSetting(i));
    // Selecting an option button from code runs its handler, so the pass count ends as 0, 7 or 20.
    SelectDelLevel(m_options.NoOverWrites == 7 ? 1 : m_options.NoOverWrites == 20 ? 2 : 0);
    m_controls.chkDelFiles = CheckValue(m_options.DelFiles);
    m_controls.chkDelDirs = CheckValue(m_options.DelDirs);
}

void OptionsPanel::LoadGeneralSettings() {
    for (int i = 0; i < CleaningOptions::kStartupCount; ++i)
        m_controls.chkStartup[i] = CheckValue(m_options.StartupSetting(i));
    for (int i = 0; i < CleaningOptions::kHotkeyCount; ++i)
        m_controls.chkHotkey[i] = CheckValue(m_options.HotkeySetting(i));

    m_controls.chkScheduling = CheckValue(m_options.NoSchedule);
    ApplySchedulingBox();

    m_controls.optScheduling = -1;
    if (m_options.ScheduleDay) {
        SelectScheduling(0);
    } else if (m_options.ScheduleHour) {
        SelectScheduling(1);
    } else if (m_options.ScheduleMinutes) {
        // The box shows the stored count first, so the option's handler copies it back. A count
        // the spinner cannot show (only an edited store holds one) falls back to the loader's 10.
        const double minutes = std::nearbyint(LeadingNumber(m_options.ScheduleMin));
        m_controls.txtminutes =
            minutes >= 1 && minutes <= 30 ? std::to_string(static_cast<int>(minutes)) : "10";
        SelectScheduling(kMinutesOption);
    }

    const double boxed = std::nearbyint(LeadingNumber(m_controls.txtminutes));
    SetSpinner(boxed == 0 ? 10 : static_cast<int>(boxed));

    const bool enabled = m_controls.chkScheduling == 1;
    m_controls.optSchedulingEnabled = enabled;
    m_controls.minutesEnabled = enabled && m_controls.optScheduling == kMinutesOption;

    if (m_options.ScheduleArmed())
        m_scheduler.Enable();
}

void OptionsPanel::ApplyCleanerBox(int index) {
    int& flag = m_options.CleanSetting(index);
    flag = FlagOf(m_controls.cleanerBoxes.at(static_cast<std::size_t>(index)));
    if (index == kIndexDatBox && flag == 0 && m_hooks.withdrawLogoffScript)
        m_hooks.withdrawLogoffScript();
}

void OptionsPanel::ApplyStartupBox(int index) {
    m_options.StartupSetting(index) =
        FlagOf(m_controls.chkStartup.at(static_cast<std::size_t>(index)));
}

void OptionsPanel::ApplyHotKeyBox(int index) {
    m_options.HotkeySetting(index) =
        FlagOf(m_controls.chkHotkey.at(static_cast<std::size_t>(index)));
}

void OptionsPanel::ApplyFileListBox() {
    m_options.DelFiles = m_controls.chkDelFiles == 1 ? 1 : 0;
}

void OptionsPanel::ApplyFolderListBox() {
    m_options.DelDirs = m_controls.chkDelDirs == 1 ? 1 : 0;
}

void OptionsPanel::ApplyPassesChoice(int index) {
    static constexpr std::int16_t kPasses[] = {0, 7, 20};
    m_options.NoOverWrites = kPasses[index];
}

void OptionsPanel::SelectDelLevel(int index) {
    m_controls.optDelLevel = index;
    ApplyPassesChoice(index);
}

void OptionsPanel::SetAllCleanSettings(int value) {
    for (int i = 0; i < CleaningOptions::kCleanSettingsCount; ++i) {
        m_controls.cleanerBoxes[i] = value;
        ApplyCleanerBox(i);
    }
    m_run.Yield();
    m_controls.keepButtonsEnabled = value == 1;
}

void OptionsPanel::SelectAllCleaners() {
    SetAllCleanSettings(1);
}

void OptionsPanel::DeselectAllCleaners() {
    SetAllCleanSettings(0);
}

void OptionsPanel::ApplySchedulingBox() {
    if (m_controls.chkScheduling == 1) {
        m_options.NoSchedule = 1;
        m_controls.optSchedulingEnabled = true;
        if (m_controls.optScheduling == kMinutesOption)
            m_controls.minutesEnabled = true;
        m_scheduler.SwitchOn();
        m_scheduler.ScheduleTicks = 0;
    } else {
        m_scheduler.SwitchOff();
        m_options.NoSchedule = 0;
        m_controls.optSchedulingEnabled = false;
        m_controls.minutesEnabled = false;
    }
}

void OptionsPanel::ApplyScheduleChoice(int index) {
    m_options.ScheduleDay = index == 0;
    m_options.ScheduleHour = index == 1;
    m_options.ScheduleMinutes = index == kMinutesOption;
    m_controls.minutesEnabled = index == kMinutesOption;
    if (index == kMinutesOption)
        m_options.ScheduleMin = m_controls.txtminutes;
}

void OptionsPanel::SelectScheduling(int index) {
    m_controls.optScheduling = index;
    ApplyScheduleChoice(index);
}

void OptionsPanel::SetSpinner(int value) {
    value = value < 1 ? 1 : value > 30 ? 30 : value;
    if (value == m_controls.minutesStepper)
        return;
    m_controls.minutesStepper = value;
    ApplyMinutesStepper();
}

void OptionsPanel::ApplyMinutesStepper() {
    m_controls.txtminutes = std::to_string(m_controls.minutesStepper);
    m_options.ScheduleMin = m_controls.txtminutes;
}

void OptionsPanel::MinutesKeyDown(int keyCode) {
    const double minutes = LeadingNumber(m_controls.txtminutes);
    if (keyCode == kKeyUp && minutes < 30)
        m_controls.txtminutes = NumberText(minutes + 1);
    else if (keyCode == kKeyDown && minutes > 1)
        m_controls.txtminutes = NumberText(minutes - 1);
    m_options.ScheduleMin = m_controls.txtminutes;
}

bool OptionsPanel::MinutesOutOfRange() {
    const double minutes = LeadingNumber(m_controls.txtminutes);
    if (minutes > 30 || minutes < 1) {
        m_messages.Show("Enter value in range 1 to 30 only", "Value out of range",
                        MessageIcon::Information, MessageButtons::Ok);
        return true;
    }
    SetSpinner(static_cast<int>(std::nearbyint(minutes)));
    m_options.ScheduleMin = m_controls.txtminutes;
    return false;
}

} // namespace nimbrel
